// SPDX-License-Identifier: MIT
#include "config/dialog_layout.h"

namespace {

// Left edges of a page column's controls.
struct Columns {
    int caption;
    int readBack;
    int combo;
    int comboWidth;
    int textBox;
    int listButton;
    int numericButton;
};

constexpr Columns kColumns[kPageCount] = {
    {180, 1200, 2850, 2265, 2820, 5220, 4200}, // 继电器
    {300, 1320, 2970, 2115, 2940, 5310, 5310}, // 变送
    {210, 1230, 2880, 1995, 2880, 5040, 5040}, // 输入
    {330, 1350, 3000, 1965, 3000, 5160, 5160}, // 通讯
};
// The second column of page "变送" (second model only).
constexpr Columns kSecondColumn = {6390, 7410, 9060, 2115, 9060, 11400, 11400};

// Tops of the buttons, row by row from the top of each page.
constexpr int kButtonTops[kPageCount][9] = {
    {780, 1410, 2025, 2700, 3330, 3930, 0, 0, 0},
    {750, 1260, 1770, 2295, 2910, 3420, 3930, 4455, 0},
    {660, 1290, 1920, 2550, 3210, 3900, 4620, 5340, 5940},
    {690, 1200, 1710, 2220, 0, 0, 0, 0, 0},
};

// The other controls of a row stand a little lower than its button.
constexpr int kCaptionDrop = 90;
constexpr int kControlDrop = 30;

constexpr int kCaptionWidth = 1005;
constexpr int kWideCaptionWidth = 1155; // parameters 25 and 26 on page "输入"
constexpr int kWideCaptionLeft = 60;
constexpr int kCaptionHeight = 255;
constexpr int kReadBackWidth = 1545;
constexpr int kReadBackHeight = 285;
constexpr int kComboHeight = 300;
constexpr int kTextBoxWidth = 1215;
constexpr int kTextBoxHeight = 315;
constexpr int kButtonWidth = 915;
constexpr int kButtonHeight = 405;

} // namespace

DialogGeometry dialogGeometry(int model)
{
    if (model == 2)
        return {QSize(12570, 6000), QRect(30, 0, 12495, 5325), QRect(5400, 5430, 1410, 435),
                QRect(6930, 5370, 5580, 570)};
    return {QSize(12405, 7320), QRect(30, 0, 12375, 6645), QRect(5430, 6780, 1410, 435), QRect(6960, 6705, 5385, 570)};
}

RowGeometry rowGeometry(const ParamMap& map, int index)
{
    const ParamRow& p = map.rows[size_t(index)];
    const Columns& c = p.column == 1 ? kSecondColumn : kColumns[p.page];
    const int top = kButtonTops[p.page][p.row - 1];

    RowGeometry g;
    const bool wideCaption = p.page == PageInput && (index == 25 || index == 26);
    g.caption = QRect(wideCaption ? kWideCaptionLeft : c.caption, top + kCaptionDrop,
                      wideCaption ? kWideCaptionWidth : kCaptionWidth, kCaptionHeight);
    g.readBack = QRect(c.readBack, top + kControlDrop, kReadBackWidth, kReadBackHeight);
    if (p.kind == ParamKind::List) {
        g.input = QRect(c.combo, top + kControlDrop, c.comboWidth, kComboHeight);
        g.button = QRect(c.listButton, top, kButtonWidth, kButtonHeight);
    } else {
        g.input = QRect(c.textBox, top + kControlDrop, kTextBoxWidth, kTextBoxHeight);
        g.button = QRect(c.numericButton, top, kButtonWidth, kButtonHeight);
    }
    return g;
}

QRect hintLabelGeometry()
{
    return QRect(6270, 750, 5445, 285);
}
