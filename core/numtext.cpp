// SPDX-License-Identifier: MIT
#include "core/numtext.h"

#include <QLocale>
#include <cmath>
#include <limits>

double leadingNumber(const QString& text)
{
    // Collect the characters that count, skipping blanks wherever they stand.
    QString s;
    s.reserve(text.size());
    for (QChar c : text) {
        if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r')
            continue;
        s.append(c);
    }

    qsizetype i = 0;
    const qsizetype n = s.size();
    QString number;
    if (i < n && (s[i] == u'+' || s[i] == u'-')) {
        number.append(s[i]);
        ++i;
    }
    bool digits = false;
    bool point = false;
    while (i < n) {
        QChar c = s[i];
        if (c >= u'0' && c <= u'9') {
            number.append(c);
            digits = true;
        } else if (c == u'.' && !point) {
            number.append(c);
            point = true;
        } else {
            break;
        }
        ++i;
    }
    if (!digits)
        return 0.0;
    // Exponent only when digits follow it; otherwise the number ends before the E.
    if (i < n && (s[i] == u'E' || s[i] == u'e')) {
        qsizetype j = i + 1;
        QString exp = QStringLiteral("e");
        if (j < n && (s[j] == u'+' || s[j] == u'-')) {
            exp.append(s[j]);
            ++j;
        }
        qsizetype expDigits = 0;
        while (j < n && s[j] >= u'0' && s[j] <= u'9') {
            exp.append(s[j]);
            ++j;
            ++expDigits;
        }
        if (expDigits > 0)
            number.append(exp);
    }
    bool ok = false;
    double v = QLocale::c().toDouble(number, &ok);
    if (!ok) {
        // Out of range for a double: keep the sign, saturate.
        const bool negative = number.startsWith(u'-');
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    return v;
}

double roundHalfEven(double v)
{
    if (!std::isfinite(v))
        return v;
    return std::nearbyint(v); // default rounding mode: to nearest, ties to even
}

std::optional<int32_t> roundToInt32(double v)
{
    if (!std::isfinite(v))
        return std::nullopt;
    const double r = roundHalfEven(v);
    if (r < double(std::numeric_limits<int32_t>::min()) || r > double(std::numeric_limits<int32_t>::max()))
        return std::nullopt;
    return static_cast<int32_t>(r);
}

namespace {
const QDate kEpoch(1899, 12, 30);
}

double dateSerial(const QDate& d)
{
    return double(kEpoch.daysTo(d));
}

QDate dateFromSerial(double serial)
{
    if (!std::isfinite(serial) || std::fabs(serial) > 3.0e6)
        return QDate();
    return kEpoch.addDays(qint64(std::floor(serial)));
}

double dayFraction(const QTime& t)
{
    return double(t.hour() * 3600 + t.minute() * 60 + t.second()) / 86400.0;
}

QTime timeFromFraction(double fraction)
{
    if (!std::isfinite(fraction))
        return QTime();
    double frac = fraction - std::floor(fraction);
    qint64 secs = qint64(roundHalfEven(frac * 86400.0)) % 86400;
    return QTime(0, 0).addSecs(int(secs));
}

QString timeText(double fraction)
{
    const QTime t = timeFromFraction(fraction);
    return t.isValid() ? t.toString(QStringLiteral("HH:mm:ss")) : QString();
}

QString dateText(double serial)
{
    if (serial == 0.0)
        return timeText(0.0);
    const QDate d = dateFromSerial(serial);
    if (!d.isValid())
        return QString();
    const QLocale loc = QLocale::system();
    if (loc.language() == QLocale::C)
        return d.toString(QStringLiteral("yyyy/MM/dd"));
    return loc.toString(d, QLocale::ShortFormat);
}

QString momentText(double value)
{
    if (!std::isfinite(value))
        return QString();
    if (value >= 0.0 && value < 1.0)
        return timeText(value);
    if (value == std::floor(value))
        return dateText(value);
    return dateText(std::floor(value)) + u' ' + timeText(value - std::floor(value));
}

QString valueText(float v)
{
    if (std::isnan(v))
        return QStringLiteral("NaN");
    if (std::isinf(v))
        return v > 0 ? QStringLiteral("+∞") : QStringLiteral("-∞");
    QLocale loc = QLocale::system();
    loc.setNumberOptions(QLocale::OmitGroupSeparator);
    if (v == 0.0f)
        return QStringLiteral("0");
    return loc.toString(double(v), 'g', 7);
}
