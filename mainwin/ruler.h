#pragma once

#include <QColor>

class QLabel;

// Background colours of the readout labels the ruler paints yellow.
namespace rulercolours {
inline QColor clockNormal() { return QColor(0x80, 0xFF, 0x80); }
inline QColor valueNormal() { return QColor(0xFF, 0xC0, 0xFF); }
inline QColor readout() { return QColor(0xFF, 0xFF, 0x00); }
inline QColor shortMarkOn() { return QColor(0xFF, 0xFF, 0x00); }
inline QColor shortMarkOff() { return QColor(0x00, 0xFF, 0x00); }
inline QColor fullLine() { return QColor(0xC0, 0x00, 0xC0); }
} // namespace rulercolours

// Sets a label's background colour. A label styled by a style sheet gets its
// background-color entry replaced (or one added); otherwise its palette is used.
void setLabelBackground(QLabel* label, const QColor& colour);
// The background colour set by setLabelBackground (or the palette's).
QColor labelBackground(const QLabel* label);
