// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QRect>
#include <QString>

class QGroupBox;
class QLabel;
class QPushButton;
class QWidget;

// Makers of the controls of the windows, placed in twips by the caller.

// "Label5(3)" from "Label5" and 3: the objectName of a member of a control array.
QString indexed(const char* name, int i);

// A label with black text (not the caption colour of the frame around it).
QLabel* makeLabel(QWidget* parent, const QString& name, const QString& text, QRect geometry);
// A push button named "CommandN" in "宋体" 10.5 pt that is never a default button.
QPushButton* makeCommand(QWidget* parent, int number, const QString& text, QRect geometry);
// A frame with a caption.
QGroupBox* makeFrame(QWidget* parent, const QString& name, const QString& title, QRect geometry);
// Frame captions take their own colour; the controls inside keep the default text colour.
void setFrameCaptionColour(QGroupBox* frame, const QColor& c);
// The open list of every drop-down list in `window` is at least as wide as its
// widest entry (the list itself keeps its place and size).
void widenListPopups(QWidget* window);
