// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// The set-up register maps of the two meter models, as data, and the rules
// that turn a register value into a read-back text and an operator's text into
// the value that a write sends. No widgets here.

constexpr int kParamCount = 27;          // parameters 0..26, parameter i in holding register i + 1
constexpr int kSetupRegisterCount = 101; // SetupRegisters elements 0..100
constexpr int kReadBackRegisters = 32;   // registers 1..32 are read, in four blocks of eight
constexpr int kReadBackBlock = 8;

// Pages of the tab control, in their order.
enum ConfigPage : int { PageRelays = 0, PageTransmitters = 1, PageInput = 2, PageCommunication = 3 };
constexpr int kPageCount = 4;

enum class ParamKind { List, Numeric };
enum class ReadBackRule { Code, Hundredths, Integer };

// One register value and the read-back text that stands for it.
struct CodeText {
    int32_t value;
    QString text;
};

// One parameter row of a configuration dialog.
struct ParamRow {
    int index = 0;         // i: shared by Command3(i), D_4WRW(i) and D_4wT(i)
    int page = PageRelays; // page of the tab control
    int row = 1;           // row on its page, counted from 1 at the top
    int column = 0;        // 0 = the page's first column, 1 = a second column to its right
    int captionLabel = 0;  // k of the caption label Label1(k)
    QString caption;
    ParamKind kind = ParamKind::List;
    int comboNumber = 0; // N of ComboN on a list row
    QStringList entries; // list row: entries in fill order
    int startEntry = 0;  // list row: entry shown after filling
    double lower = 0.0;  // numeric row: limits, both ends included
    double upper = 0.0;
    ReadBackRule readBack = ReadBackRule::Integer;
    std::vector<CodeText> codeTexts; // code rule: register value -> text
    bool disabled = false;           // row shown greyed: never filled, never set, never written

    int registerNumber() const { return index + 1; }
    QString comboName() const { return QStringLiteral("Combo%1").arg(comboNumber); }
};

// The whole map of one model.
struct ParamMap {
    int model = 1;
    std::array<ParamRow, kParamCount> rows;
    std::vector<int> fillOrder; // list rows in the order their boxes are filled at load
    bool hintLabel = false;     // the display-mode hint Label2 on page "输入"
};

// Texts of the tab pages, in page order.
QStringList pageTitles();
// Caption of the hint label Label2 next to the display-mode row.
QString hintLabelText();

// The first model (7310) and the second model (73HX, built from the first by its differences).
const ParamMap& firstModelMap();
const ParamMap& secondModelMap();
// firstModelMap() for 1, secondModelMap() for 2.
const ParamMap& paramMap(int model);

// Parameters of a page, from its top row down (first column before second).
std::vector<int> pageRows(const ParamMap& map, int page);

// A register value divided by 100 in the shortest decimal form: 12000 -> "120",
// 12345 -> "123.45", 5 -> "0.05", -5 -> "-0.05".
QString hundredthsText(int32_t value);

// The label text for a register value under the row's read-back rule; nothing
// when the value has no text (the label then keeps what it shows).
std::optional<QString> readBackText(const ParamRow& row, int32_t value);

// Value sent by a list row for the box's text: its leading number, rounded;
// nothing when that does not fit a signed 32-bit integer.
std::optional<int32_t> listWriteValue(const QString& text);

// Value sent by a numeric row for the text box's text: its leading number, only
// when it lies within [lower, upper] (tested before rounding), then rounded.
std::optional<int32_t> numericWriteValue(const QString& text, double lower, double upper);

// The value a press of the row's button sends for the text of its input, or
// nothing when the press sends nothing (refused number, disabled row).
std::optional<int32_t> writeValue(const ParamRow& row, const QString& inputText);
