// SPDX-License-Identifier: MIT
#include "core/numtext.h"

#include <QLocale>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

// Converts between numbers and the texts that stand for them. leadingNumber reads a double out of
// free text, and roundToInt32 narrows a double to an integer through roundHalfEven. A moment is
// one double: its whole part counts days from kEpoch, its fraction is the time of day, and
// momentText shares it out between dateText and timeText. valueText and shortestFloatText both
// format with std::to_chars, which ignores the locale; only valueText then passes its result
// through localised. No function keeps state between calls.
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
    // A lone sign or point ends here as 0, so the conversion below has at least one digit to work
    // on.
    if (!digits)
        return 0.0;
    // Exponent only when digits follow it; otherwise the number ends before the E.
    if (i < n && (s[i] == u'E' || s[i] == u'e')) {
        // The exponent is collected apart, by j and exp, and joined only once a digit is found:
        // "5e+" stays 5.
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
    // The range is tested after rounding: 2147483647.4 becomes 2147483647 and fits, 2147483647.5
    // goes to the even 2147483648 and is refused. A double holds both limits exactly, and the cast
    // below is defined only within them.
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
    // The bound is roughly 8200 years either side of day 0. The invalid date returned beyond it
    // makes dateText give an empty text.
    if (!std::isfinite(serial) || std::fabs(serial) > 3.0e6)
        return QDate();
    // Floor, not truncation, keeps negative serials in step with timeFromFraction: -0.25 is day -1
    // at 18:00.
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
    // Rounding can reach a full 86400, as for 0.999999; the remainder turns that into 0, midnight.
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
    // Day 0 stands for a bare time, so it shows 00:00:00 instead of a date in 1899.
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
    // This test must come before the whole-number test, because 0 passes both and has to show as a
    // time.
    if (value >= 0.0 && value < 1.0)
        return timeText(value);
    if (value == std::floor(value))
        return dateText(value);
    // The floor cannot be 0 here, so dateText does not take its day-0 branch: 1.5 gives the date
    // of day 1, then 12:00:00.
    return dateText(std::floor(value)) + u' ' + timeText(value - std::floor(value));
}

namespace {
// A text made with the C locale's characters in the user's locale: decimal
// point, signs and the exponent letter.
QString localised(const char* text, const QLocale& loc)
{
    QString out;
    for (const char* c = text; *c; ++c) {
        switch (*c) {
        case '.':
            out += loc.decimalPoint();
            break;
        case '-':
            out += loc.negativeSign();
            break;
        case '+':
            out += loc.positiveSign();
            break;
        case 'e':
            out += loc.exponential();
            break;
        default:
            // Digits pass through unchanged, so a locale with its own numerals still shows 0 to 9.
            out += QLatin1Char(*c);
        }
    }
    return out;
}
} // namespace

QString valueText(float v)
{
    if (std::isnan(v))
        return QStringLiteral("NaN");
    if (std::isinf(v))
        return v > 0 ? QStringLiteral("+∞") : QStringLiteral("-∞");
    if (v == 0.0f)
        return QStringLiteral("0");
    const QLocale loc = QLocale::system();

    // The value to seven significant digits: "d.dddddde[+-]XX".
    char sci[32];
    const auto rounded = std::to_chars(sci, sci + sizeof sci, double(v), std::chars_format::scientific, 6);
    *rounded.ptr = '\0';
    const char* e = std::strchr(sci, 'e');
    // The exponent is read from the rounded text so that a carry counts: 0.01 in single precision
    // is about 9.9999998e-03, which rounds to 1.000000e-02 and gives -2.
    const int exponent = e ? std::atoi(e + 1) : 0;

    if (exponent < -5 || exponent > 6) {
        // Outside 0.00001 .. 9999999: the shortest exponent form that reads back
        // as the same single-precision value.
        char shortest[32];
        // v goes in as a float here; widened to double, it would come out with digits that single
        // precision does not need.
        const auto r = std::to_chars(shortest, shortest + sizeof shortest, v, std::chars_format::scientific);
        *r.ptr = '\0';
        return localised(shortest, loc);
    }

    // Plain decimals: the seven digits placed by the exponent, trailing zeros dropped.
    std::string digits;
    // Stopping at e keeps the exponent's digits out of the seven.
    for (const char* c = sci; c != e; ++c)
        if (*c >= '0' && *c <= '9')
            digits += *c;
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    std::string text = v < 0 ? "-" : "";
    if (exponent < 0) {
        text += "0.";
        // 0.05 arrives as 5.000000e-02: digits is "5", one zero follows the point, and the text is
        // "0.05".
        text.append(size_t(-exponent - 1), '0');
        text += digits;
    } else {
        const size_t whole = size_t(exponent) + 1;
        // 1200 has digits "12" and whole 4, so two zeros are added back; 123.5 has "1235" and
        // whole 3, so the point goes after the third digit.
        if (digits.size() <= whole) {
            text += digits;
            text.append(whole - digits.size(), '0');
        } else {
            text += digits.substr(0, whole);
            text += '.';
            text += digits.substr(whole);
        }
    }
    return localised(text.c_str(), loc);
}

QByteArray shortestFloatText(float v)
{
    char buf[64];
    // Without a format argument to_chars picks the shorter of plain and exponent form. It writes
    // no terminator, so the length comes from r.ptr.
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return QByteArray(buf, int(r.ptr - buf));
}
