// SPDX-License-Identifier: MIT
#include <QtTest>

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>

#include "app/frmSplash.h"
#include "config/CONFIG1.h"
#include "config/CONFIG2.h"
#include "config/dialog_status.h"
#include "config/param_map.h"
#include "core/clock.h"
#include "core/language.h"
#include "core/status_board.h"
#include "fixtures/test_meter.h"
#include "link/link_rules.h"
#include "mainwin/ssqx.h"
#include "ui/ui_style.h"

// Every text of the windows, in the language this process speaks (Chinese
// by default, English under LANGUAGE=en: ctest runs both), fits the room its
// control gives it, measured with the control's own font. The texts are read
// from the accessibility tree (QAccessible, the names an assistive tool
// reads); the room is the control's own: a label's contents, a button's or a
// radio button's text area by the style, a frame's caption within the frame,
// a tab within its bar, an entry within its list's popup. In English no text
// has a Chinese character (it would be one without a translation).
namespace {

struct Misfit {
    QString control;
    QString text;
    int needed;
    int room;
};

// The meter's own fixed code texts that are wider than their read-back label:
// the label shows their start. (The English of the last one is shorter.)
bool fixedWiderText(const QString& text)
{
    static const QStringList texts = {QStringLiteral("0-(0MA20,0MA10,0V10,0V5)"), QStringLiteral("0-DC 5A/1A /75MV"),
                                      QStringLiteral("0-DC 5A/100MV，AC 5A")};
    return texts.contains(text);
}

QString describe(const QList<Misfit>& misfits)
{
    QStringList lines;
    for (const Misfit& m : misfits)
        lines << (m.needed == 0 && m.room == 0 ? QStringLiteral("%1 \"%2\"").arg(m.control, m.text)
                                               : QStringLiteral("%1 \"%2\": needs %3 px, has %4")
                                                     .arg(m.control, m.text)
                                                     .arg(m.needed)
                                                     .arg(m.room));
    return lines.join(u'\n');
}

QString nameOf(const QWidget* w)
{
    QString name = w->objectName();
    for (const QWidget* p = w->parentWidget(); p && p->objectName().isEmpty() == false && !p->isWindow();
         p = p->parentWidget())
        name = p->objectName() + u'/' + name;
    return name.isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : name;
}

// An English window shows no Chinese: a text with Chinese characters there has
// no translation.
void checkLanguage(const QString& control, const QString& text, QList<Misfit>& out)
{
    static const QRegularExpression chinese(
        QStringLiteral("[\\x{3000}-\\x{303f}\\x{4e00}-\\x{9fff}\\x{ff00}-\\x{ffef}]"));
    if (currentLanguage() == Language::English && text.contains(chinese))
        out.push_back({control + QStringLiteral(" (Chinese in an English window)"), text, 0, 0});
}

// The room of a label's text: one line in its contents, or, for a wrapping
// label, the contents' width and height.
void checkLabel(const QLabel* l, const QString& text, QList<Misfit>& out)
{
    if (text.isEmpty())
        return;
    // The fixed Chinese captions may be set a little smaller to fit; an English
    // caption gets a shorter wording instead.
    const QVariant designed = l->property(kShrunkFromProperty);
    if (currentLanguage() == Language::English && designed.isValid()) {
        QFont f = l->font();
        f.setPointSizeF(designed.toDouble());
        out.push_back({nameOf(l) + QStringLiteral(" (set smaller)"), text, QFontMetrics(f).horizontalAdvance(text),
                       l->contentsRect().width()});
    }
    const QFontMetrics fm(l->font());
    const QRect room = l->contentsRect().adjusted(l->margin(), l->margin(), -l->margin(), -l->margin());
    if (l->wordWrap()) {
        const QRect needed = fm.boundingRect(room, int(l->alignment()) | Qt::TextWordWrap, text);
        if (needed.width() > room.width())
            out.push_back({nameOf(l), text, needed.width(), room.width()});
        else if (needed.height() > room.height())
            out.push_back({nameOf(l) + QStringLiteral(" (height)"), text, needed.height(), room.height()});
        return;
    }
    const int needed = fm.horizontalAdvance(text);
    if (needed > room.width())
        out.push_back({nameOf(l), text, needed, room.width()});
}

void checkButton(const QAbstractButton* b, const QString& text, QList<Misfit>& out)
{
    const QFontMetrics fm(b->font());
    QRect room;
    if (const auto* radio = qobject_cast<const QRadioButton*>(b)) {
        QStyleOptionButton opt;
        opt.initFrom(radio);
        opt.text = text;
        room = radio->style()->subElementRect(QStyle::SE_RadioButtonContents, &opt, radio);
    } else {
        QStyleOptionButton opt;
        opt.initFrom(b);
        opt.text = text;
        room = b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b);
    }
    const int needed = fm.horizontalAdvance(text);
    if (needed > room.width())
        out.push_back({nameOf(b), text, needed, room.width()});
}

void checkFrame(const QGroupBox* g, const QString& text, QList<Misfit>& out)
{
    if (text.isEmpty())
        return;
    QStyleOptionGroupBox opt;
    opt.initFrom(g);
    opt.text = text;
    opt.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
    opt.lineWidth = 1;
    opt.textAlignment = g->alignment();
    const QRect label = g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
    // The caption's rect is laid out for the whole text; it must stay inside the frame.
    const QFontMetrics fm(g->font());
    const int room = g->width() - label.left();
    if (label.right() >= g->width())
        out.push_back({nameOf(g), text, fm.horizontalAdvance(text), room});
}

void checkTabs(const QTabBar* bar, QList<Misfit>& out)
{
    // The tabs at the width their texts ask, side by side, within the tab control.
    const int room = bar->parentWidget()->width() - bar->x();
    if (bar->sizeHint().width() > room)
        out.push_back({nameOf(bar), QStringList(bar->tabText(0)).join(u' '), bar->sizeHint().width(), room});
    const QFontMetrics fm(bar->font());
    for (int i = 0; i < bar->count(); ++i) {
        checkLanguage(nameOf(bar), bar->tabText(i), out);
        const int needed = fm.horizontalAdvance(bar->tabText(i));
        if (bar->tabRect(i).width() <= needed)
            out.push_back(
                {nameOf(bar) + QStringLiteral("[%1]").arg(i), bar->tabText(i), needed, bar->tabRect(i).width()});
    }
}

// A list's entries in its popup (which the style may widen for them).
void checkListEntries(QComboBox* list, QList<Misfit>& out)
{
    if (list->count() == 0 || !list->isEnabled())
        return;
    list->showPopup();
    QAbstractItemView* view = list->view();
    const QRect viewport = view->viewport()->rect();
    for (int i = 0; i < list->count(); ++i) {
        checkLanguage(nameOf(list), list->itemText(i), out);
        const QModelIndex index = list->model()->index(i, 0);
        const int needed = view->sizeHintForIndex(index).width();
        if (needed > viewport.width())
            out.push_back({nameOf(list) + QStringLiteral("[%1]").arg(i), list->itemText(i), needed, viewport.width()});
    }
    list->hidePopup();
}

// Walks the accessibility tree of `window` and checks every visible control's text.
void walk(QAccessibleInterface* node, QList<Misfit>& out, int& seen)
{
    if (!node || !node->isValid())
        return;
    auto* w = qobject_cast<QWidget*>(node->object());
    if (w && !w->isVisible())
        return;
    const QString name = node->text(QAccessible::Name);
    if (w) {
        checkLanguage(nameOf(w), name, out);
        if (const auto* l = qobject_cast<const QLabel*>(w)) {
            checkLabel(l, name, out);
            seen += name.isEmpty() ? 0 : 1;
        } else if (const auto* b = qobject_cast<const QAbstractButton*>(w)) {
            checkButton(b, name, out);
            ++seen;
        } else if (const auto* g = qobject_cast<const QGroupBox*>(w)) {
            checkFrame(g, name, out);
            seen += name.isEmpty() ? 0 : 1;
        } else if (const auto* bar = qobject_cast<const QTabBar*>(w)) {
            QCOMPARE_GE(node->childCount(), bar->count()); // the tabs are in the tree too
            checkTabs(bar, out);
            seen += bar->count();
            return;
        } else if (auto* list = qobject_cast<QComboBox*>(w)) {
            checkListEntries(list, out);
            seen += list->count();
        }
    }
    for (int i = 0; i < node->childCount(); ++i)
        walk(node->child(i), out, seen);
}

QList<Misfit> misfitsOf(QWidget* window, int* seen = nullptr)
{
    QList<Misfit> out;
    int count = 0;
    walk(QAccessible::queryAccessibleInterface(window), out, count);
    if (seen)
        *seen = count;
    return out;
}

// The longest status texts a dialog can show: every failure cause, with the
// widest slave number, for a read of some blocks and for the longest caption.
QStringList dialogStatusTexts(const ParamMap& map)
{
    QString longestCaption;
    for (const ParamRow& r : map.rows)
        if (r.caption.size() > longestCaption.size())
            longestCaption = r.caption;
    QStringList texts;
    const LinkCondition conditions[] = {LinkCondition::Closed,       LinkCondition::InUse,     LinkCondition::Lost,
                                        LinkCondition::InvalidSlave, LinkCondition::Exception, LinkCondition::BadAnswer,
                                        LinkCondition::WrongSlave,   LinkCondition::NoAnswer};
    for (const LinkCondition c : conditions) {
        const QString read = readBackFailureText({true, false, true, true}, c, 247);
        const QString write = writeFailureText(c, 247, longestCaption);
        texts << read << write << read + QCoreApplication::translate("ConfigDialog", "；") + write;
    }
    return texts;
}

} // namespace

Q_DECLARE_METATYPE(LinkStatus)

class TestTextFit : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir_;
    FakeClock clock_{QDateTime(QDate(2027, 12, 28), QTime(18, 15, 0))};
    TestMeter meter_;

private slots:
    void initTestCase()
    {
        // As the window program starts: its style, fonts and language.
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        installFontSubstitutions();
        QApplication::setFont(songti(9));
        useLanguage(languageFromEnvironment(), {QStringLiteral("logger"), QStringLiteral("window")});
        qInfo("language: %s", qPrintable(languageCode(currentLanguage())));
        setAppClock(&clock_);
        ssqx::setExitHook([] {});
    }
    void cleanupTestCase() { setAppClock(nullptr); }

    // The main window in every state of its texts: the panel's states off and
    // on, the ruler on, the scale editor shown.
    void mainWindow()
    {
        ssqx w(dir_.filePath(QStringLiteral("samples.db")), meter_.window());
        w.Timer1.stop();
        w.Timer2.stop();
        w.Timer3.stop();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.clockTick();

        int seen = 0;
        for (const int16_t state : {int16_t(0), int16_t(-1)}) {
            meter_.readings.CoilStates = {state, state};
            meter_.readings.InputStates = {state, state};
            w.displayTick();
            const QList<Misfit> misfits = misfitsOf(&w, &seen);
            QVERIFY2(misfits.isEmpty(), qPrintable(describe(misfits)));
        }
        QCOMPARE_GE(seen, 60); // the tree did reach the controls

        w.Command(5)->click(); // the ruler on: "F4 复原"
        QList<Misfit> misfits = misfitsOf(&w);
        QVERIFY2(misfits.isEmpty(), qPrintable(describe(misfits)));
        w.Command(5)->click();

        for (QWidget* hidden : {static_cast<QWidget*>(w.findChild<QLabel*>(QStringLiteral("Label9"))),
                                static_cast<QWidget*>(w.Command(26))})
            hidden->show();
        misfits = misfitsOf(&w);
        QVERIFY2(misfits.isEmpty(), qPrintable(describe(misfits)));
    }

    // The main window's status field with its longest texts: a link's state
    // (its own words, from the link's rules), the notes of a file the window
    // views and the broker's, all at once.
    void statusField_data()
    {
        QTest::addColumn<LinkStatus>("link");
        const QString device = QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
        const auto on = [](LinkCondition condition, const QString& device, int errorCode = 0) {
            LinkStatus s;
            s.condition = condition;
            s.port = 20;
            s.device = device;
            s.slave = 247;
            s.errorCode = errorCode;
            return s;
        };
        LinkStatus shared = on(LinkCondition::Lost, device);
        shared.failures = 9999;
        shared.holderPid = 4194304;
        shared.holderName = QStringLiteral("vx7310-logger");
        shared.shareLine = QStringLiteral("workshop-east");
        QTest::newRow("share lost") << shared;
        shared.condition = LinkCondition::Answering;
        QTest::newRow("share answering") << shared;
        LinkStatus inUse = on(LinkCondition::InUse, device);
        inUse.holderPid = 4194304;
        inUse.holderName = QStringLiteral("vx7310-logger");
        QTest::newRow("in use") << inUse;
        LinkStatus failed = on(LinkCondition::Exception, device, 4);
        failed.failures = 9999;
        QTest::newRow("exception") << failed;
        failed.condition = LinkCondition::WrongSlave;
        failed.errorCode = 246;
        QTest::newRow("wrong slave") << failed;
        LinkStatus tcp = on(LinkCondition::Answering, QStringLiteral("tcp://192.168.100.200:50200"));
        tcp.failures = 9999;
        tcp.reconnects = 9999;
        QTest::newRow("gateway") << tcp;
    }
    void statusField()
    {
        QFETCH(LinkStatus, link);
        ssqx w(dir_.filePath(QStringLiteral("status.db")), meter_.window());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto* status = w.findChild<QLabel*>(QStringLiteral("StatusField"));
        QVERIFY(status);
        const auto ssqxText = [](const char* source) { return QCoreApplication::translate("ssqx", source); };
        const QString moment = QStringLiteral("12-28-2027 18:15:00");
        QList<Misfit> misfits;
        meter_.board.setLink(linkStatusText(link), StatusLevel::Error);
        meter_.board.setBroker(QCoreApplication::translate("ProgramWindows", "MQTT 由记录此数据库的程序发布"),
                               StatusLevel::Info);
        for (const char* viewing :
             {"另一个程序正在记录此数据库，本窗口只查看", "记录此数据库的程序已停止，本窗口只查看，不记录"})
            for (const QString& note :
                 {ssqxText("面板显示 %1 存储的样本").arg(moment),
                  ssqxText("%1 存储的样本无测量值，面板为空").arg(moment), ssqxText("文件中尚无样本，面板为空")}) {
                meter_.board.setDatabase(ssqxText(viewing) + ssqxText("；") + note, StatusLevel::Info);
                checkLabel(status, status->text(), misfits);
                checkLanguage(nameOf(status), status->text(), misfits);
            }
        meter_.board.resetForTest();
        QVERIFY2(misfits.isEmpty(), qPrintable(describe(misfits)));
    }

    void dialogs_data()
    {
        QTest::addColumn<int>("model");
        QTest::newRow("7310") << 1;
        QTest::newRow("73HX") << 2;
    }
    // Every page of both dialogs, the read-back texts of every code and the
    // longest status texts.
    void dialogs()
    {
        QFETCH(int, model);
        std::unique_ptr<ConfigDialog> d;
        if (model == 1)
            d = std::make_unique<CONFIG1>(meter_.readings, meter_.closed);
        else
            d = std::make_unique<CONFIG2>(meter_.readings, meter_.closed);
        d->show();
        QVERIFY(QTest::qWaitForWindowExposed(d.get()));
        auto* tabs = d->findChild<QTabWidget*>(QStringLiteral("SSTab1"));
        QVERIFY(tabs);
        const ParamMap& map = paramMap(model);

        for (int page = 0; page < tabs->count(); ++page) {
            tabs->setCurrentIndex(page);
            QTRY_VERIFY(tabs->currentWidget()->isVisible());
            QList<Misfit> misfits;
            for (int i : pageRows(map, page)) {
                // Each text the row's read-back label can show.
                QLabel* readBack = d->D_4WRW(i);
                for (const CodeText& c : map.rows[size_t(i)].codeTexts) {
                    if (fixedWiderText(c.text))
                        continue;
                    readBack->setText(c.text);
                    checkLabel(readBack, c.text, misfits);
                    checkLanguage(nameOf(readBack), c.text, misfits);
                }
                readBack->clear();
            }
            misfits += misfitsOf(d.get());
            QVERIFY2(misfits.isEmpty(), qPrintable(QStringLiteral("page %1:\n").arg(page) + describe(misfits)));
        }

        auto* status = d->findChild<QLabel*>(QStringLiteral("StatusField"));
        QVERIFY(status);
        for (const QString& text : dialogStatusTexts(map)) {
            QList<Misfit> misfits;
            checkLabel(status, text, misfits);
            checkLanguage(nameOf(status), text, misfits);
            QVERIFY2(misfits.isEmpty(), qPrintable(describe(misfits)));
        }
    }

    void splash()
    {
        frmSplash::setStartUpAction({});
        auto* s = new frmSplash;
        s->Timer2.stop();
        s->show();
        QVERIFY(QTest::qWaitForWindowExposed(s));
        const QList<Misfit> misfits = misfitsOf(s);
        QVERIFY2(misfits.isEmpty(), qPrintable(describe(misfits)));
        delete s;
    }
};

QTEST_MAIN(TestTextFit)
#include "test_text_fit.moc"
