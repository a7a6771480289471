// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QTime>
#include <cstdint>
#include <optional>

// Text and number rules shared by every window.

// Leading number of a text: blanks, tabs and line feeds are ignored wherever they
// stand; then an optional sign, digits with at most one decimal point and an
// optional exponent (E, optional sign, digits) are read up to the first character
// that cannot continue the number. A text that yields no digits gives 0.
// "2:电流报警 " -> 2, "1 2" -> 12, "COM3" -> 0, "1.5E2" -> 150.
double leadingNumber(const QString& text);

// Nearest whole number, a half going to the even neighbour (2.5 -> 2, 3.5 -> 4).
// NaN and infinities come back unchanged.
double roundHalfEven(double v);

// roundHalfEven(v) as a signed 32-bit integer, or nothing when it does not fit
// (or v is NaN or infinite).
std::optional<int32_t> roundToInt32(double v);

// Date serial: whole days counted from 30 December 1899 (day 0).
double dateSerial(const QDate& d);
QDate dateFromSerial(double serial);
// Day fraction: time of day to the whole second as a fraction of a day (0.5 is noon).
double dayFraction(const QTime& t);
// Time of day of a fraction, rounded to the nearest second.
QTime timeFromFraction(double fraction);

// Text of a moment value: 0 and values between 0 and 1 as a time "HH:MM:SS",
// whole numbers as a date in the system's short form, others as date and time.
QString momentText(double value);
// The time text and the date text on their own.
QString timeText(double fraction);
QString dateText(double serial);

// Live-panel text of a reading: the value to at most seven significant digits
// in plain decimals (no trailing zeros, no group separator, a zero before the
// separator below 1, the user's decimal separator) while those digits lie from
// 0.00001 up to 9999999 (0.00005 -> "0.00005", 1234567 -> "1234567"); outside
// that range the shortest exponent form that reads back as the same
// single-precision value (1e-40 -> "1e-40", 3.4e38 -> "3.4e+38").
// Zero gives "0"; NaN and infinities give "NaN", "+∞", "-∞".
QString valueText(float v);

// The shortest decimal text that reads back as exactly `v` in single
// precision ("220.1", "0.1", "1e-07"), for files and messages; `v` must be
// finite (each format has its own word for NaN and the infinities).
QByteArray shortestFloatText(float v);
