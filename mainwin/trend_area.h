// SPDX-License-Identifier: MIT
#pragma once

#include <array>

#include "mainwin/trend.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QWidget;
class ChartSurface;

// The main window's trend area: the ruler slider, the Y-axis frame, the chart
// frame and surface, the time and date labels and the function buttons, made
// by build() as the main window lays them out.
struct TrendArea {
    QSlider* hc = nullptr;                  // ruler slider
    QGroupBox* Frame2_0 = nullptr;          // Y-axis frame, Frame2(0)
    std::array<QLabel*, 6> Label5{};        // Y-scale labels, bottom to top
    std::array<QLabel*, 6> Label6{};        // fixed 20..120 labels
    std::array<QLabel*, 3> Label8{};        // legends PV, OP, SV
    QLabel* Label9 = nullptr;               // "Y刻度"
    QLabel* Label11 = nullptr;              // "量程"
    QLineEdit* YKD = nullptr;               // scale editor text box
    QWidget* pt0 = nullptr;                 // chart frame
    ChartSurface* pt = nullptr;             // drawing surface
    std::array<QLabel*, 9> Label4{};        // time labels under the chart
    std::array<QLabel*, 9> Label7{};        // date labels under the chart
    QGroupBox* Frame3 = nullptr;            // "功能"
    std::array<QPushButton*, 27> Command{}; // Command2..Command8 and Command26 at their numbers

    // Makes the area's controls in `window`.
    static TrendArea build(QWidget* window);

    // The trend's controls that this area holds; the caller adds the rest
    // (D_3W, the clock labels, the display timer).
    TrendControls controls() const;

private:
    // The steps of build(), in their order (the scale editor lies in the Y-axis frame).
    void buildRulerSlider(QWidget* window);
    void buildYAxisFrame(QWidget* window);
    void buildScaleEditor();
    void buildChartFrame(QWidget* window);
    void buildTimeLabels(QWidget* window);
    void buildFunctionButtons(QWidget* window);
};
