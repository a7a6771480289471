// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>

// The colours of the trend's readouts and ruler, in one place for the main
// window (which paints the fields first) and the ruler (which paints them
// yellow and back).
namespace trendpalette {
// Background of the live value fields D_3W (and the model field).
inline QColor valueBackground()
{
    return QColor(0xFF, 0xC0, 0xFF);
}
// Background of the clock labels Label2(9) and Label2(10).
inline QColor clockBackground()
{
    return QColor(0x80, 0xFF, 0x80);
}
// Background of the fields while they read out the point under the ruler.
inline QColor readoutBackground()
{
    return QColor(0xFF, 0xFF, 0x00);
}
// Line1 as the short mark at the left edge: ruler on, ruler off.
inline QColor rulerMarkOn()
{
    return QColor(0xFF, 0xFF, 0x00);
}
inline QColor rulerMarkOff()
{
    return QColor(0x00, 0xFF, 0x00);
}
// Line1 as the ruler across the chart.
inline QColor rulerLine()
{
    return QColor(0xC0, 0x00, 0xC0);
}
} // namespace trendpalette
