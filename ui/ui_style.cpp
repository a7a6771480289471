// SPDX-License-Identifier: MIT
#include "ui/ui_style.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QLabel>
#include <QPalette>
#include <QStringList>
#include <QWidget>

namespace {
// Tries the preferred families in their listed order, then takes the first installed family that
// supports Simplified Chinese. The result is empty when neither search finds one.
QString findCjkFamily()
{
    const QStringList preferred = {QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("WenQuanYi Zen Hei"),
                                   QStringLiteral("Noto Sans CJK SC"),    QStringLiteral("Noto Serif CJK SC"),
                                   QStringLiteral("AR PL UMing CN"),      QStringLiteral("Droid Sans Fallback")};
    const QStringList families = QFontDatabase::families();
    for (const QString& f : preferred)
        if (families.contains(f, Qt::CaseInsensitive))
            return f;
    for (const QString& f : families)
        if (QFontDatabase::writingSystems(f).contains(QFontDatabase::SimplifiedChinese))
            return f;
    return QString();
}
} // namespace

QString cjkFamily()
{
    // The search runs once, on the first call, and its result is kept, so the application object
    // must exist by then and fonts added later are not noticed.
    static const QString family = findCjkFamily();
    return family;
}

void installFontSubstitutions()
{
    // The artwork lives in the static library; make sure its resources are linked in.
    Q_INIT_RESOURCE(vx7310);
    const QString cjk = cjkFamily();
    // Without a CJK family no substitute is registered for the two Chinese font names; the Arial
    // entry below does not depend on it.
    if (!cjk.isEmpty()) {
        QFont::insertSubstitution(QStringLiteral("宋体"), cjk); // untranslated: a font family
        QFont::insertSubstitution(QStringLiteral("SimSun"), cjk);
    }
    QFont::insertSubstitutions(QStringLiteral("Arial"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
}

QFont songti(double pointSize, bool bold, bool italic)
{
    QFont f(QStringLiteral("宋体")); // untranslated: a font family
    f.setPointSizeF(pointSize);
    f.setBold(bold);
    f.setItalic(italic);
    return f;
}

void setBackground(QWidget* w, const QColor& c)
{
    // The ticks set the same colours again and again; an unchanged one costs nothing.
    if (w->autoFillBackground() && w->palette().color(QPalette::Window) == c && w->palette().color(QPalette::Base) == c)
        return;
    QPalette p = w->palette();
    p.setColor(QPalette::Window, c);
    // Entry fields paint their background from Base and plain widgets from Window, so both are set
    // and one call suits either kind.
    p.setColor(QPalette::Base, c);
    w->setPalette(p);
    // A label does not paint its palette background unless this is on.
    w->setAutoFillBackground(true);
}

QColor background(const QWidget* w)
{
    return w->palette().color(QPalette::Window);
}

void setTextColour(QWidget* w, const QColor& c)
{
    QPalette p = w->palette();
    // Labels draw with WindowText and entry fields with Text; textColour reads back only the
    // first.
    p.setColor(QPalette::WindowText, c);
    p.setColor(QPalette::Text, c);
    w->setPalette(p);
}

QColor textColour(const QWidget* w)
{
    return w->palette().color(QPalette::WindowText);
}

void shrinkToFit(QLabel* label, double minimumPointSize)
{
    QFont f = label->font();
    const double designed = f.pointSizeF();
    const double available = label->contentsRect().width() - 1;
    // From 9 pt with a minimum of 7, the sizes 9, 8.5, 8 and 7.5 are measured in turn; 7 is then
    // kept even if the text is still too wide.
    while (f.pointSizeF() > minimumPointSize && QFontMetricsF(f).horizontalAdvance(label->text()) > available)
        f.setPointSizeF(f.pointSizeF() - 0.5);
    label->setFont(f);
    if (f.pointSizeF() < designed)
        label->setProperty(kShrunkFromProperty, designed);
}

void fitWrappedText(QLabel* label, double pointSize, double minimumPointSize)
{
    QFont f = label->font();
    // Each call starts again from the full size, so a shorter text gets its larger font back.
    f.setPointSizeF(pointSize);
    const int m = label->margin();
    // A label's margin lies inside its contents rectangle, so it is taken off on all four sides to
    // get the area the text can use.
    const QRect room = label->contentsRect().adjusted(m, m, -m, -m);
    const auto fits = [&](const QFont& font) {
        const QRect needed =
            QFontMetrics(font).boundingRect(room, int(label->alignment()) | Qt::TextWordWrap, label->text());
        // Only the height is compared: wrapping keeps lines within the width, except for a single
        // word that is wider than the room.
        return needed.height() <= room.height();
    };
    while (f.pointSizeF() > minimumPointSize && !fits(f))
        f.setPointSizeF(f.pointSizeF() - 0.5);
    if (f != label->font())
        label->setFont(f);
}
