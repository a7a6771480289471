// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>

// Background colours of the readout labels the ruler paints yellow.
namespace rulercolours {
inline QColor clockNormal()
{
    return QColor(0x80, 0xFF, 0x80);
}
inline QColor valueNormal()
{
    return QColor(0xFF, 0xC0, 0xFF);
}
inline QColor readout()
{
    return QColor(0xFF, 0xFF, 0x00);
}
inline QColor shortMarkOn()
{
    return QColor(0xFF, 0xFF, 0x00);
}
inline QColor shortMarkOff()
{
    return QColor(0x00, 0xFF, 0x00);
}
inline QColor fullLine()
{
    return QColor(0xC0, 0x00, 0xC0);
}
} // namespace rulercolours
