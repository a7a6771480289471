// SPDX-License-Identifier: MIT
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <cmath>

// Layout units: 1/1440 inch, 15 to a logical pixel at 96 dpi. Every window
// converts through here; Qt's device-pixel ratio takes care of high-DPI screens.
constexpr int kTwipsPerPixel = 15;

constexpr int twToPx(int twips)
{
    // nearest pixel, halves away from zero (layout only; no drawing rule depends on it)
    return twips >= 0 ? (twips + kTwipsPerPixel / 2) / kTwipsPerPixel
                      : -((-twips + kTwipsPerPixel / 2) / kTwipsPerPixel);
}

inline QRect twRect(int x, int y, int w, int h)
{
    return QRect(twToPx(x), twToPx(y), twToPx(w), twToPx(h));
}
inline QSize twSize(int w, int h)
{
    return QSize(twToPx(w), twToPx(h));
}
inline QPoint twPoint(int x, int y)
{
    return QPoint(twToPx(x), twToPx(y));
}
