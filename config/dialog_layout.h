// SPDX-License-Identifier: MIT
#pragma once

#include "config/param_map.h"

#include <QRect>
#include <QSize>

// Places and sizes of a configuration dialog's controls in layout units
// (1/1440 inch). Row controls are relative to the tab control SSTab1, the
// tab control and the return button to the dialog's client area.

struct DialogGeometry {
    QSize client;       // client area
    QRect tabControl;   // SSTab1
    QRect returnButton; // Command11
    QRect statusField;  // what the meter did not answer, right of the return button
};

// The controls of one parameter row.
struct RowGeometry {
    QRect caption;  // Label1(k)
    QRect readBack; // D_4WRW(i)
    QRect input;    // ComboN (its width; 300 high) or D_4wT(i)
    QRect button;   // Command3(i)
};

DialogGeometry dialogGeometry(int model);
RowGeometry rowGeometry(const ParamMap& map, int index);
// The display-mode hint Label2 on page "输入".
QRect hintLabelGeometry();
