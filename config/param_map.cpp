// SPDX-License-Identifier: MIT
#include "config/param_map.h"

#include "core/numtext.h"

#include <QCoreApplication>

#include <cmath>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

// A text of the maps in the program's language.
QString tx(const char* source)
{
    // The context must be the one named in the QT_TRANSLATE_NOOP markers, or the lookup misses.
    // Without a translation Qt returns the source text.
    return QCoreApplication::translate("ParamMap", source);
}

// Builds a row whose value is picked from a list. i must equal the row's place in ParamMap::rows,
// because Combo() and pageRows() hand on the index while other code goes by the place. Without
// texts, the rule must be one that formats the number itself, as the display mode does with
// Integer.
ParamRow listRow(int i, int page, int row, int label, const QString& caption, int combo, QStringList entries,
                 int startEntry, ReadBackRule rule, std::vector<CodeText> texts = {})
{
    ParamRow r;
    r.index = i;
    r.page = page;
    r.row = row;
    r.captionLabel = label;
    r.caption = caption;
    r.kind = ParamKind::List;
    r.comboNumber = combo;
    r.entries = std::move(entries);
    r.startEntry = startEntry;
    r.readBack = rule;
    r.codeTexts = std::move(texts);
    return r;
}

// Builds a row with a text box. Both bounds are allowed values and apply to the number as typed,
// before rounding.
ParamRow numericRow(int i, int page, int row, int label, const QString& caption, double lower, double upper,
                    ReadBackRule rule)
{
    ParamRow r;
    r.index = i;
    r.page = page;
    r.row = row;
    r.captionLabel = label;
    r.caption = caption;
    r.kind = ParamKind::Numeric;
    r.lower = lower;
    r.upper = upper;
    r.readBack = rule;
    return r;
}

// Rows are stored by parameter number, which also fixes the register element each one is read
// from; page and row alone decide where it appears.
ParamMap buildFirstModel()
{
    const QStringList alarmTypes{
        tx(QT_TRANSLATE_NOOP("ParamMap", "0:无报警")), tx(QT_TRANSLATE_NOOP("ParamMap", "1:电压报警 ")),
        tx(QT_TRANSLATE_NOOP("ParamMap", "2:电流报警 ")), tx(QT_TRANSLATE_NOOP("ParamMap", "3:功率报警 "))};
    // Read-back texts are kept apart from the list entries: an entry carries its code in front for
    // writing, while these are looked up by the code the meter returns.
    const std::vector<CodeText> alarmTexts{{0, tx(QT_TRANSLATE_NOOP("ParamMap", "无报警"))},
                                           {1, tx(QT_TRANSLATE_NOOP("ParamMap", "电压报警"))},
                                           {2, tx(QT_TRANSLATE_NOOP("ParamMap", "电流报警"))},
                                           {3, tx(QT_TRANSLATE_NOOP("ParamMap", "功率报警"))}};
    const QStringList outputTypes{u"0:0MA10,0MA20,0V5,0V10 "_s, u"1:4MA20,1V5"_s};
    const std::vector<CodeText> outputTexts{{0, u"0-(0MA20,0MA10,0V10,0V5)"_s}, {1, u"1-(4MA20,1V5)"_s}};
    const QStringList quantities{tx(QT_TRANSLATE_NOOP("ParamMap", "0:电压")),
                                 tx(QT_TRANSLATE_NOOP("ParamMap", "1:电流 ")),
                                 tx(QT_TRANSLATE_NOOP("ParamMap", "2:功率 "))};
    const std::vector<CodeText> quantityTexts{{0, tx(QT_TRANSLATE_NOOP("ParamMap", "电压"))},
                                              {1, tx(QT_TRANSLATE_NOOP("ParamMap", "电流"))},
                                              {2, tx(QT_TRANSLATE_NOOP("ParamMap", "功率"))}};

    QStringList filters;
    std::vector<CodeText> filterTexts;
    for (int n = 0; n <= 9; ++n) {
        // Levels 0 and 4 are the two entries without a trailing blank.
        const QString level = tx(QT_TRANSLATE_NOOP("ParamMap", "%1级滤波")).arg(n);
        // Level 1 gives the entry "1:1级滤波 " and level 4 gives "4:4级滤波"; the read-back text is the
        // same without prefix and blank.
        filters << QStringLiteral("%1:").arg(n) + level + (n == 0 || n == 4 ? QString() : QStringLiteral(" "));
        filterTexts.push_back({n, level});
    }

    const auto H = ReadBackRule::Hundredths;
    const auto I = ReadBackRule::Integer;
    const auto C = ReadBackRule::Code;

    ParamMap m;
    m.model = 1;
    m.hintLabel = true;
    auto& r = m.rows;
    r[0] =
        listRow(0, PageRelays, 1, 0, tx(QT_TRANSLATE_NOOP("ParamMap", "报警一类型")), 22, alarmTypes, 0, C, alarmTexts);
    r[1] = numericRow(1, PageRelays, 2, 1, tx(QT_TRANSLATE_NOOP("ParamMap", "报警1吸合值")), 0, 12000, H);
    r[2] = numericRow(2, PageRelays, 3, 2, tx(QT_TRANSLATE_NOOP("ParamMap", "报警1释放值")), 0, 12000, H);
    r[3] =
        listRow(3, PageRelays, 4, 8, tx(QT_TRANSLATE_NOOP("ParamMap", "报警二类型")), 23, alarmTypes, 0, C, alarmTexts);
    r[4] = numericRow(4, PageRelays, 5, 7, tx(QT_TRANSLATE_NOOP("ParamMap", "报警2吸合值")), 0, 12000, H);
    r[5] = numericRow(5, PageRelays, 6, 6, tx(QT_TRANSLATE_NOOP("ParamMap", "报警2释放值")), 0, 12000, H);
    r[6] = listRow(6, PageTransmitters, 2, 26, tx(QT_TRANSLATE_NOOP("ParamMap", "变送1类型")), 1, outputTypes, 0, C,
                   outputTexts);
    // Parameter order and screen order differ here: from the top, the first transmitter shows
    // parameters 9, 6, 8 and 7.
    r[7] = numericRow(7, PageTransmitters, 4, 9, tx(QT_TRANSLATE_NOOP("ParamMap", "变送1下限值")), 0, 12000, H);
    r[8] = numericRow(8, PageTransmitters, 3, 10, tx(QT_TRANSLATE_NOOP("ParamMap", "变送1上限值")), 0, 12000, H);
    r[9] = listRow(9, PageTransmitters, 1, 11, tx(QT_TRANSLATE_NOOP("ParamMap", "变送1内容")), 8, quantities, 0, C,
                   quantityTexts);
    r[10] = listRow(10, PageTransmitters, 6, 3, tx(QT_TRANSLATE_NOOP("ParamMap", "变送2类型")), 2, outputTypes, 0, C,
                    outputTexts);
    r[11] = numericRow(11, PageTransmitters, 8, 16, tx(QT_TRANSLATE_NOOP("ParamMap", "变送2下限值")), 0, 12000, H);
    r[12] = numericRow(12, PageTransmitters, 7, 5, tx(QT_TRANSLATE_NOOP("ParamMap", "变送2上限值")), 0, 12000, H);
    r[13] = listRow(13, PageTransmitters, 5, 4, tx(QT_TRANSLATE_NOOP("ParamMap", "变送2内容")), 3, quantities, 0, C,
                    quantityTexts);
    // The codes are powers of two, not list positions: the fifth entry has code 16. Sums can be
    // typed, and 1 + 2 + 4 + 8 + 16 = 31 selects all five. With so many possible sums, the
    // read-back shows the plain number instead of a text.
    r[14] = listRow(14, PageInput, 1, 13, tx(QT_TRANSLATE_NOOP("ParamMap", "显示模式")), 4,
                    {tx(QT_TRANSLATE_NOOP("ParamMap", "1:功率")), tx(QT_TRANSLATE_NOOP("ParamMap", "2:电压 ")),
                     tx(QT_TRANSLATE_NOOP("ParamMap", "4:电流 ")), tx(QT_TRANSLATE_NOOP("ParamMap", "8:电能1")),
                     tx(QT_TRANSLATE_NOOP("ParamMap", "16:电能2 "))},
                    0, I);
    r[15] =
        listRow(15, PageInput, 2, 17, tx(QT_TRANSLATE_NOOP("ParamMap", "数字滤波")), 15, filters, 0, C, filterTexts);
    // The codes start at 1 here, while the start entry 0 is still a list position and shows
    // "1:一级亮度".
    r[16] = listRow(16, PageInput, 3, 12, tx(QT_TRANSLATE_NOOP("ParamMap", "显示亮度")), 11,
                    {tx(QT_TRANSLATE_NOOP("ParamMap", "1:一级亮度")), tx(QT_TRANSLATE_NOOP("ParamMap", "2:二级亮度 ")),
                     tx(QT_TRANSLATE_NOOP("ParamMap", "3:三级亮度 "))},
                    0, C,
                    {{1, tx(QT_TRANSLATE_NOOP("ParamMap", "1级亮度"))},
                     {2, tx(QT_TRANSLATE_NOOP("ParamMap", "2级亮度"))},
                     {3, tx(QT_TRANSLATE_NOOP("ParamMap", "3级亮度"))}});
    r[17] = listRow(17, PageInput, 4, 15, tx(QT_TRANSLATE_NOOP("ParamMap", "电压量程")), 12,
                    {u"0:DC AC 500V"_s, u"1:DC AC 100V "_s}, 0, C, {{0, u"0-DC AC 500V"_s}, {1, u"1-DC AC 100V"_s}});
    r[18] = numericRow(18, PageInput, 5, 19, tx(QT_TRANSLATE_NOOP("ParamMap", "电压上限")), 0, 9999, I);
    r[19] = listRow(19, PageInput, 6, 14, tx(QT_TRANSLATE_NOOP("ParamMap", "电流量程")), 17,
                    {u"0:DC 5A/100MV,AC 5A"_s, u"1:DC 5V "_s}, 0, C, {{0, u"0-DC 5A/1A /75MV"_s}, {1, u"1-DC 5V"_s}});
    r[20] = numericRow(20, PageInput, 7, 18, tx(QT_TRANSLATE_NOOP("ParamMap", "电流上限")), 0, 9999, I);
    // Modbus gives single slaves the addresses 1 to 247; 0 is the broadcast address, hence the
    // lower bound of 1.
    r[21] = numericRow(21, PageCommunication, 1, 20, tx(QT_TRANSLATE_NOOP("ParamMap", "通讯地址")), 1, 247, I);
    r[22] = listRow(22, PageCommunication, 2, 21, tx(QT_TRANSLATE_NOOP("ParamMap", "波特率")), 19,
                    {u"0:4800"_s, u"1:9600 "_s, u"2:19200 "_s}, 1, C,
                    {{0, u"0-4800"_s}, {1, u"1-9600"_s}, {2, u"2-19200"_s}});
    r[23] = listRow(23, PageCommunication, 3, 22, tx(QT_TRANSLATE_NOOP("ParamMap", "校验方式")), 20,
                    {tx(QT_TRANSLATE_NOOP("ParamMap", "0:无校验")), tx(QT_TRANSLATE_NOOP("ParamMap", "1:奇校验 ")),
                     tx(QT_TRANSLATE_NOOP("ParamMap", "2:偶校验 "))},
                    0, C,
                    {{0, tx(QT_TRANSLATE_NOOP("ParamMap", "0-无校验"))},
                     {1, tx(QT_TRANSLATE_NOOP("ParamMap", "1-奇校验"))},
                     {2, tx(QT_TRANSLATE_NOOP("ParamMap", "2-偶校验"))}});
    r[24] = numericRow(24, PageCommunication, 4, 23, tx(QT_TRANSLATE_NOOP("ParamMap", "通讯延迟")), 0, 60, I);
    r[25] = listRow(25, PageInput, 8, 24, tx(QT_TRANSLATE_NOOP("ParamMap", "定显轮显切换")), 5,
                    {tx(QT_TRANSLATE_NOOP("ParamMap", "0:定显")), tx(QT_TRANSLATE_NOOP("ParamMap", "1:轮显 "))}, 0, C,
                    {{0, tx(QT_TRANSLATE_NOOP("ParamMap", "定显"))}, {1, tx(QT_TRANSLATE_NOOP("ParamMap", "轮显"))}});
    r[26] =
        listRow(26, PageInput, 9, 25, tx(QT_TRANSLATE_NOOP("ParamMap", "单位切换")), 6,
                {tx(QT_TRANSLATE_NOOP("ParamMap", "0:自动切换")), tx(QT_TRANSLATE_NOOP("ParamMap", "1:固定KW "))}, 0, C,
                {{0, tx(QT_TRANSLATE_NOOP("ParamMap", "自动切换"))}, {1, tx(QT_TRANSLATE_NOOP("ParamMap", "固定KW"))}});

    // Combo5, Combo6, Combo22, Combo23, Combo8, Combo1, Combo3, Combo2, Combo15,
    // Combo11, Combo12, Combo17, Combo19, Combo20, Combo4
    m.fillOrder = {25, 26, 0, 3, 9, 6, 13, 10, 15, 16, 17, 19, 22, 23, 14};
    return m;
}

// The second model differs from the first in five rows and in its fill order.
ParamMap buildSecondModel()
{
    // Works on a copy, so whatever is not changed below is the same in both models, and a change
    // to a row of the first model carries over to this one.
    ParamMap m = buildFirstModel();
    m.model = 2;
    m.hintLabel = false;
    auto& r = m.rows;

    // The codes are now plain choices 0 to 2. The Integer rule is inherited, so the read-back
    // still shows the bare number.
    r[14].entries = {tx(QT_TRANSLATE_NOOP("ParamMap", "0:电压电流功率频率")),
                     tx(QT_TRANSLATE_NOOP("ParamMap", "1:电能1，电能2 ")),
                     tx(QT_TRANSLATE_NOOP("ParamMap", "2:轮显 "))};
    r[14].startEntry = 0;

    // The row keeps its place so that the parameters after it keep their numbers and registers.
    // Its list is left out of the fill order below.
    r[16].disabled = true;

    r[19].entries = {u"0:DC 5A/75MV,AC 5A"_s, u"1:DC 5V "_s};
    r[19].codeTexts = {{0, tx(QT_TRANSLATE_NOOP("ParamMap", "0-DC 5A/100MV，AC 5A"))}, {1, u"1-DC 5V"_s}};

    r[25].caption = tx(QT_TRANSLATE_NOOP("ParamMap", "显示切换"));
    // Moves the row to the right-hand column of the transmitter page. Row 1 there has the same
    // height as row 1 on the left: its button is at (11400, 750) in layout units.
    r[25].page = PageTransmitters;
    r[25].column = 1;
    r[25].row = 1;

    r[26].page = PageTransmitters;
    r[26].column = 1;
    r[26].row = 2;

    // Combo22, Combo23, Combo8, Combo1, Combo3, Combo2, Combo15, Combo12, Combo17,
    // Combo19, Combo20, Combo4, Combo5, Combo6 (Combo11 stays empty)
    m.fillOrder = {0, 3, 9, 6, 13, 10, 15, 17, 19, 22, 23, 14, 25, 26};
    return m;
}

} // namespace

// The order must follow the page numbers, since the dialog gives title p to page p.
QStringList pageTitles()
{
    return {tx(QT_TRANSLATE_NOOP("ParamMap", "继电器")), tx(QT_TRANSLATE_NOOP("ParamMap", "变送")),
            tx(QT_TRANSLATE_NOOP("ParamMap", "输入")), tx(QT_TRANSLATE_NOOP("ParamMap", "通讯"))};
}

QString hintLabelText()
{
    return tx(QT_TRANSLATE_NOOP("ParamMap", "8421码组合，默认全显示=31 。"));
}

// Built on first use and then kept, so dialogs can hold a reference to it. The texts are
// translated at that moment; a translator installed later does not change them.
const ParamMap& firstModelMap()
{
    static const ParamMap m = buildFirstModel();
    return m;
}

const ParamMap& secondModelMap()
{
    static const ParamMap m = buildSecondModel();
    return m;
}

// Any number other than 2 yields the first model's map, so an unknown model is not reported.
const ParamMap& paramMap(int model)
{
    return model == 2 ? secondModelMap() : firstModelMap();
}

// Lists the left column from top to bottom, then the right one. For the transmitter page of the
// second model this gives 9, 6, 8, 7, 13, 10, 12, 11, 25, 26. Row numbers without a parameter are
// passed over.
std::vector<int> pageRows(const ParamMap& map, int page)
{
    std::vector<int> out;
    for (int column = 0; column <= 1; ++column)
        for (int row = 1; row <= kParamCount; ++row)
            for (const ParamRow& p : map.rows)
                if (p.page == page && p.column == column && p.row == row)
                    out.push_back(p.index);
    return out;
}

QString hundredthsText(int32_t value)
{
    // Integer arithmetic, so that every value prints exactly.
    const int64_t v = value;
    // Taken in 64 bits, because the magnitude of the smallest 32-bit value does not fit in 32
    // bits.
    const int64_t magnitude = std::llabs(v);
    const int64_t whole = magnitude / 100;
    const int64_t cents = magnitude % 100;
    // The sign comes from the value and not from the whole part, which would lose it for small
    // numbers: -5 has the whole part 0 and prints as "-0.05".
    QString text = (v < 0 ? QStringLiteral("-") : QString()) + QString::number(whole);
    if (cents != 0) {
        // Padded to two digits, so 1205 prints as "12.05" and not "12.5". One trailing zero is
        // then dropped, so 1250 gives "12.5"; 1200 skips this block and gives "12".
        QString fraction = QStringLiteral("%1").arg(cents, 2, 10, QLatin1Char('0'));
        if (fraction.endsWith(u'0'))
            fraction.chop(1);
        text += u'.' + fraction;
    }
    return text;
}

// An empty result means there is nothing to show, and showBlock() then leaves the label as it is.
std::optional<QString> readBackText(const ParamRow& row, int32_t value)
{
    if (row.disabled)
        return std::nullopt;
    switch (row.readBack) {
    case ReadBackRule::Hundredths:
        return hundredthsText(value);
    case ReadBackRule::Integer:
        return QString::number(value);
    case ReadBackRule::Code:
        // Only an exact match counts: alarm type 4 has no text and gives no result.
        for (const CodeText& c : row.codeTexts)
            if (c.value == value)
                return c.text;
        return std::nullopt;
    }
    return std::nullopt;
}

// No range or list check is made, so a typed number that is not among the entries is passed on as
// well.
std::optional<int32_t> listWriteValue(const QString& text)
{
    return roundToInt32(leadingNumber(text));
}

// The range is tested before rounding, so 247.4 is refused for an upper bound of 247 even though
// the nearest integer would fit.
std::optional<int32_t> numericWriteValue(const QString& text, double lower, double upper)
{
    const double v = leadingNumber(text);
    // NaN fails both comparisons and is refused with the out-of-range numbers.
    if (!(v >= lower && v <= upper))
        return std::nullopt;
    return roundToInt32(v);
}

// Picks the conversion by the row's kind. An empty result tells writeParameter() to send nothing.
std::optional<int32_t> writeValue(const ParamRow& row, const QString& inputText)
{
    if (row.disabled)
        return std::nullopt;
    if (row.kind == ParamKind::List)
        return listWriteValue(inputText);
    return numericWriteValue(inputText, row.lower, row.upper);
}
