// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QFont>

class QWidget;

// Makes "宋体" (and the other Windows font names the windows use) resolve to an
// installed CJK font, so captions never show boxes. Call once after QApplication.
void installFontSubstitutions();
// The family "宋体" resolves to (empty when no CJK font is installed).
QString cjkFamily();

// "宋体" at `pointSize` pt.
QFont songti(double pointSize, bool bold = false, bool italic = false);

// Background and text colour of a control, through its palette (the ruler and
// the live panel change backgrounds at run time the same way).
void setBackground(QWidget* w, const QColor& c);
QColor background(const QWidget* w);
void setTextColour(QWidget* w, const QColor& c);
QColor textColour(const QWidget* w);

class QLabel;
// Lowers the font of a label step by step (not below `minimumPointSize`) until its
// text fits its width, so that no caption is cut off with the fonts of this system.
// A label it lowered keeps its designed point size in the property kShrunkFromProperty:
// the window's fixed Chinese captions may need it, an English caption never does (it
// gets a shorter wording instead).
void shrinkToFit(QLabel* label, double minimumPointSize = 7.0);
inline constexpr const char* kShrunkFromProperty = "shrunkFromPointSize";
// A wrapping label whose text changes (a status field): its font at `pointSize`,
// or lower step by step (not below `minimumPointSize`) until all its lines fit
// its height.
void fitWrappedText(QLabel* label, double pointSize, double minimumPointSize = 7.0);
