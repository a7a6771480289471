// SPDX-License-Identifier: MIT
#include "mainwin/trend_area.h"

#include <QCoreApplication>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

#include "core/twips.h"
#include "mainwin/chart_surface.h"
#include "trend/trend_chart.h"
#include "ui/controls.h"
#include "ui/ui_style.h"

// Builds the widgets of the trend area and hands out pointers to them. The build steps run on one
// local TrendArea and store each pointer in its fields, which is then returned by value; copying
// it copies pointers, not widgets. The widgets hang under `window` or under a frame made here, so
// the struct deletes nothing itself. The Y-axis frame must exist before the scale editor, which
// reads Frame2_0 as its parent. controls() comes after build(), since before it the pointers are
// null.
TrendArea TrendArea::build(QWidget* window)
{
    TrendArea a;
    a.buildRulerSlider(window);
    a.buildYAxisFrame(window);
    a.buildScaleEditor();
    a.buildChartFrame(window);
    a.buildTimeLabels(window);
    a.buildFunctionButtons(window);
    return a;
}

// The slider starts at 0 and disabled, so it takes no mouse or key input until other code enables
// it.
void TrendArea::buildRulerSlider(QWidget* window)
{
    TrendArea& a = *this;
    a.hc = new QSlider(Qt::Horizontal, window);
    a.hc->setObjectName(QStringLiteral("hc"));
    a.hc->setGeometry(twRect(1500, 2010, 12255, 285));
    // The ends lie one past 0..12000 on either side, so value() can be -1 or 12001 and readers
    // must allow for both.
    a.hc->setRange(-1, 12001);
    a.hc->setValue(0);
    // Starting steps only: TrendNavigation::zoomTo() sets both again from the zoom level.
    a.hc->setSingleStep(50);
    a.hc->setPageStep(50);
    a.hc->setTickPosition(QSlider::NoTicks);
    a.hc->setEnabled(false);
    a.hc->setFocusPolicy(Qt::ClickFocus);
}

// Positions below are relative to the frame, not to the window, because the labels are its
// children.
void TrendArea::buildYAxisFrame(QWidget* window)
{
    TrendArea& a = *this;
    QGroupBox* frame20 = makeFrame(window, QStringLiteral("Frame2(0)"), QString(), twRect(60, 2010, 1275, 7845));
    a.Frame2_0 = frame20;
    frame20->setFont(songti(10.5, true, true));
    setFrameCaptionColour(frame20, QColor(0, 0, 0x80));
    const int scaleY[6] = {6390, 5160, 3900, 2670, 1440, 210};
    const int fixedY[6] = {6600, 5400, 4140, 2910, 1680, 420};
    // Index 0 is the lowest pair and y shrinks as i grows: i = 0 puts "100" at 6390 with "20" at
    // 6600, i = 5 puts "600" at 210 with "120" at 420. The Label5 texts are starting values that
    // TrendScale::updateScaleLabels() replaces; nothing here ties Label6 to the scale.
    for (int i = 0; i < 6; ++i) {
        a.Label5[i] =
            makeLabel(frame20, indexed("Label5", i), QString::number(100 * (i + 1)), twRect(90, scaleY[i], 1080, 285));
        a.Label5[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        a.Label5[i]->setFont(songti(10.5, true, true));
        setTextColour(a.Label5[i], QColor(0xFF, 0, 0));
        a.Label6[i] =
            makeLabel(frame20, indexed("Label6", i), QString::number(20 * (i + 1)), twRect(90, fixedY[i], 1095, 225));
        a.Label6[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        a.Label6[i]->setFont(songti(9, true, true));
        setTextColour(a.Label6[i], QColor(0, 0, 0xFF));
    }
    a.Label11 = makeLabel(frame20, QStringLiteral("Label11"), QCoreApplication::translate("TrendArea", "量程"),
                          twRect(90, 3090, 405, 675));
    a.Label11->setWordWrap(true);
    a.Label11->setFont(songti(12, true, true));
    setTextColour(a.Label11, QColor(0xFF, 0, 0));
    const QString legends[3] = {QStringLiteral("PV"), QStringLiteral("OP"), QStringLiteral("SV")};
    const QColor legendColours[3] = {QColor(0xFF, 0, 0), QColor(0, 0, 0xFF), QColor(0, 0x80, 0)};
    const int legendY[3] = {6990, 7230, 7470};
    const int legendW[3] = {495, 465, 465};
    for (int i = 0; i < 3; ++i) {
        a.Label8[i] = makeLabel(frame20, indexed("Label8", i), legends[i], twRect(90, legendY[i], legendW[i], 225));
        a.Label8[i]->setFont(songti(9, true, true));
        setTextColour(a.Label8[i], legendColours[i]);
        // Only PV shows at first; OP and SV exist but stay hidden until other code shows them.
        a.Label8[i]->setVisible(i == 0);
    }
}

// Needs Frame2_0 from buildYAxisFrame(). The editor's lowest part, the button, ends at 990 + 315 =
// 1305, just above Label5[4] at 1440.
void TrendArea::buildScaleEditor()
{
    TrendArea& a = *this;
    QGroupBox* frame20 = a.Frame2_0;
    a.Label9 = makeLabel(frame20, QStringLiteral("Label9"), QCoreApplication::translate("TrendArea", "Y刻度"),
                         twRect(90, 660, 495, 225));
    a.Label9->setFont(songti(9));
    a.YKD = new QLineEdit(frame20);
    a.YKD->setObjectName(QStringLiteral("YKD"));
    a.YKD->setGeometry(twRect(540, 630, 615, 285));
    a.YKD->setFont(songti(9, true, true));
    setBackground(a.YKD, Qt::white);
    QPushButton* edit =
        makeCommand(frame20, 26, QCoreApplication::translate("TrendArea", "修改Y刻度"), twRect(120, 990, 1065, 315));
    edit->setFont(songti(9));
    a.Command[26] = edit;
    // Hidden explicitly, so showing the parent window does not bring them up;
    // TrendScale::OpenScaleEditor() does that.
    a.Label9->hide();
    a.YKD->hide();
    edit->hide();
}

// The surface is a child of the frame and moves with it. It spans 30 to 7442 of the frame's 7510
// height, which leaves the box line visible around it.
void TrendArea::buildChartFrame(QWidget* window)
{
    TrendArea& a = *this;
    auto* pt0 = new QFrame(window);
    a.pt0 = pt0;
    pt0->setObjectName(QStringLiteral("pt0"));
    pt0->setFrameShape(QFrame::Box);
    pt0->setGeometry(twRect(1620, 2310, 12050, 7510));
    setBackground(pt0, QColor(0xC0, 0xC0, 0xFF));
    a.pt = new ChartSurface(pt0);
    a.pt->setObjectName(QStringLiteral("pt"));
    a.pt->setGeometry(twRect(0, 30, 12035, 7412));
    a.pt->clearImage(trendchart::surfaceBackground());
}

// Times and dates are placeholders until real samples are shown. Column i pairs Label4[i] with
// Label7[i], so both arrays must keep the same order.
void TrendArea::buildTimeLabels(QWidget* window)
{
    TrendArea& a = *this;
    const int timeX[9] = {1155, 2655, 4155, 5655, 7155, 8655, 10155, 11670, 13140};
    const int dateX[9] = {1050, 2550, 4050, 5550, 7050, 8550, 10050, 11580, 13050};
    for (int i = 0; i < 9; ++i) {
        // Even the lower times end at 10065 + 225 = 10290, above the dates at 10320.
        const int y = (i == 1 || i == 2) ? 10065 : 10050;
        a.Label4[i] =
            makeLabel(window, indexed("Label4", i), QStringLiteral("00:00:00"), twRect(timeX[i], y, 1200, 225));
        a.Label4[i]->setFont(songti(10.5, true));
        setTextColour(a.Label4[i], QColor(0x40, 0x40, 0x40));
        a.Label7[i] =
            makeLabel(window, indexed("Label7", i), QStringLiteral("2001/07/19"), twRect(dateX[i], 10320, 1500, 285));
        a.Label7[i]->setFont(songti(10.5, true, true));
        setTextColour(a.Label7[i], QColor(0x40, 0x40, 0x40));
    }
}

void TrendArea::buildFunctionButtons(QWidget* window)
{
    TrendArea& a = *this;
    a.Frame3 = makeFrame(window, QStringLiteral("Frame3"), QCoreApplication::translate("TrendArea", "功能"),
                         twRect(13920, 2130, 1395, 7695));
    // The first number is the index in Command, the row is the place on screen, and the two
    // differ: F1 in the top row is Command[4], F3 in the third is Command[2]. QT_TRANSLATE_NOOP
    // only marks the text for extraction; the translation happens in the loop, with the same
    // context.
    const std::pair<int, const char*> buttons[7] = {
        {4, QT_TRANSLATE_NOOP("TrendArea", "F1 缩小")}, {3, QT_TRANSLATE_NOOP("TrendArea", "F2 放大")},
        {2, QT_TRANSLATE_NOOP("TrendArea", "F3 打印")}, {5, QT_TRANSLATE_NOOP("TrendArea", "F4 标尺")},
        {6, QT_TRANSLATE_NOOP("TrendArea", "F5 选择")}, {7, QT_TRANSLATE_NOOP("TrendArea", "F6 左移")},
        {8, QT_TRANSLATE_NOOP("TrendArea", "F7 右移")}};
    const int buttonY[7] = {300, 1425, 2550, 3675, 4800, 5925, 7050};
    for (int i = 0; i < 7; ++i)
        a.Command[size_t(buttons[i].first)] =
            makeCommand(a.Frame3, buttons[i].first, QCoreApplication::translate("TrendArea", buttons[i].second),
                        twRect(150, buttonY[i], 1095, 405));
    // These two start disabled, so other code must enable them before they can be clicked.
    a.Command[2]->setEnabled(false);
    a.Command[6]->setEnabled(false);
}

// Passes on the same pointers, without ownership. The frames, Label6, Label8 and Label11 are left
// out, so users of the result cannot reach them through it.
TrendControls TrendArea::controls() const
{
    TrendControls c;
    c.pt0 = pt0;
    c.pt = pt;
    c.Label4 = Label4;
    c.Label7 = Label7;
    c.Label5 = Label5;
    c.Label9 = Label9;
    c.YKD = YKD;
    c.Command26 = Command[26];
    c.hc = hc;
    c.Command2 = Command[2];
    c.Command3 = Command[3];
    c.Command4 = Command[4];
    c.Command5 = Command[5];
    c.Command6 = Command[6];
    c.Command7 = Command[7];
    c.Command8 = Command[8];
    return c;
}
