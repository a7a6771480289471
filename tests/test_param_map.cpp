// SPDX-License-Identifier: MIT
// The parameter maps of both models and their read-back and write rules, without windows.
#include "config/param_map.h"

#include <QSet>
#include <QtTest>
#include <limits>

using namespace Qt::StringLiterals;

// The expected column of writeRules carries an optional through Qt's meta-type system, which QTest
// uses to store and fetch table cells. The macro has to stand at global scope, outside the
// anonymous namespace below.
Q_DECLARE_METATYPE(std::optional<int32_t>)

namespace {
// Stands in a table for an empty result of readBackText, so that one QString column can hold both
// cases. It must differ from the real read-back texts, or a missing text would compare equal to a
// shown one.
const QString kUnchanged = u"<unchanged>"_s;
}

// Checks the parameter maps mostly by data table: a slot pairs with the _data function of the same
// name, which QtTest runs first and whose rows it then feeds in one at a time through QFETCH. Rows
// address a parameter by model number, 1 or 2, and by its zero-based index into ParamMap::rows,
// one less than its register number. The last two slots have no table and walk whole maps instead.
// The class has no fields, so no slot depends on what another left behind.
class TestParamMap : public QObject {
    Q_OBJECT
private slots:
    void readBackTexts_data();
    void readBackTexts();
    void hundredthsText_data();
    void hundredthsText();
    void writeRules_data();
    void writeRules();
    void listEntriesAndTrailingBlanks_data();
    void listEntriesAndTrailingBlanks();
    void pagesFromTheTop_data();
    void pagesFromTheTop();
    void secondModelDiffersOnlyInItsRows();
    void namesAreUniqueAndComplete();
};

// Expected is the text shown for a code, or kUnchanged where the code has none. These texts are
// separate from the list entries: index 6 shows code 0 as "0-(0MA20,..." while its entry in the
// list begins "0:0MA10".
void TestParamMap::readBackTexts_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("expected");

    QTest::newRow("alarm 1 type 0") << 1 << 0 << 0 << u"无报警"_s;
    QTest::newRow("alarm 2 type 3") << 1 << 3 << 3 << u"功率报警"_s;
    // The alarm lists number their entries 0 to 3, so 4 is the first code past the end and -1 the
    // first before the start. Neither may yield a text.
    QTest::newRow("alarm type 4 keeps") << 1 << 0 << 4 << kUnchanged;
    QTest::newRow("alarm type -1 keeps") << 1 << 3 << -1 << kUnchanged;
    // Indexes 1, 2 and 7 are shown in hundredths with trailing zeros dropped: 12000 becomes 120
    // and 5 becomes 0.05. Index 18 further down shows its number as it stands.
    QTest::newRow("pick-up 12000") << 1 << 1 << 12000 << u"120"_s;
    QTest::newRow("release 12345") << 1 << 2 << 12345 << u"123.45"_s;
    QTest::newRow("transmitter lower 5") << 1 << 7 << 5 << u"0.05"_s;
    QTest::newRow("output type 0") << 1 << 6 << 0 << u"0-(0MA20,0MA10,0V10,0V5)"_s;
    QTest::newRow("output type 1") << 1 << 10 << 1 << u"1-(4MA20,1V5)"_s;
    QTest::newRow("output type 2 keeps") << 1 << 10 << 2 << kUnchanged;
    QTest::newRow("quantity 2") << 1 << 9 << 2 << u"功率"_s;
    QTest::newRow("quantity 1") << 1 << 13 << 1 << u"电流"_s;
    // 31 is not a list entry but the sum 1+2+4+8+16 of the entries, so the bare number is shown
    // instead of an entry's text.
    QTest::newRow("display mode 31") << 1 << 14 << 31 << u"31"_s;
    QTest::newRow("filter 0") << 1 << 15 << 0 << u"0级滤波"_s;
    QTest::newRow("filter 9") << 1 << 15 << 9 << u"9级滤波"_s;
    QTest::newRow("filter 10 keeps") << 1 << 15 << 10 << kUnchanged;
    // Brightness is numbered from 1, unlike the filter list above, so 0 has no text here.
    QTest::newRow("brightness 0 keeps") << 1 << 16 << 0 << kUnchanged;
    QTest::newRow("brightness 1") << 1 << 16 << 1 << u"1级亮度"_s;
    QTest::newRow("brightness 3") << 1 << 16 << 3 << u"3级亮度"_s;
    QTest::newRow("voltage range 1") << 1 << 17 << 1 << u"1-DC AC 100V"_s;
    QTest::newRow("voltage upper 9999") << 1 << 18 << 9999 << u"9999"_s;
    QTest::newRow("current range 0, first model") << 1 << 19 << 0 << u"0-DC 5A/1A /75MV"_s;
    QTest::newRow("current range 0, second model") << 2 << 19 << 0 << u"0-DC 5A/100MV，AC 5A"_s;
    QTest::newRow("current range 1, second model") << 2 << 19 << 1 << u"1-DC 5V"_s;
    QTest::newRow("address 247") << 1 << 21 << 247 << u"247"_s;
    QTest::newRow("baud 0") << 1 << 22 << 0 << u"0-4800"_s;
    QTest::newRow("baud 2") << 1 << 22 << 2 << u"2-19200"_s;
    QTest::newRow("parity 1") << 1 << 23 << 1 << u"1-奇校验"_s;
    QTest::newRow("delay negative") << 1 << 24 << -3 << u"-3"_s;
    QTest::newRow("display switching 1") << 1 << 25 << 1 << u"轮显"_s;
    QTest::newRow("display switching 0, second model") << 2 << 25 << 0 << u"定显"_s;
    QTest::newRow("unit 1") << 1 << 26 << 1 << u"固定KW"_s;
    // The same code gives a text on the first model. Row 16 is disabled on the second, and its
    // read-back leaves the display as it was.
    QTest::newRow("second model brightness 1 never shown") << 2 << 16 << 1 << kUnchanged;
    QTest::newRow("second model display mode 1") << 2 << 14 << 1 << u"1"_s;
}

void TestParamMap::readBackTexts()
{
    QFETCH(int, model);
    QFETCH(int, index);
    QFETCH(int, value);
    QFETCH(QString, expected);
    const auto text = readBackText(paramMap(model).rows[size_t(index)], value);
    // An empty optional turns into kUnchanged, so a code that wrongly gets a text fails just as a
    // wrong text does.
    QCOMPARE(text.value_or(kUnchanged), expected);
}

// The value counts hundredths. Trailing zeros are dropped, and the point with them when no
// decimals are left: 12010 becomes 120.1 and 5000 becomes 50.
void TestParamMap::hundredthsText_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("0") << 0 << u"0"_s;
    QTest::newRow("10") << 10 << u"0.1"_s;
    QTest::newRow("100") << 100 << u"1"_s;
    QTest::newRow("5000") << 5000 << u"50"_s;
    QTest::newRow("12010") << 12010 << u"120.1"_s;
    // In integer division -5 / 100 is 0, which has lost the sign, so the minus can't simply come
    // from the whole part.
    QTest::newRow("-5") << -5 << u"-0.05"_s;
    QTest::newRow("-12345") << -12345 << u"-123.45"_s;
    QTest::newRow("65535") << 65535 << u"655.35"_s;
    QTest::newRow("int max") << std::numeric_limits<int32_t>::max() << u"21474836.47"_s;
    // The magnitude 2147483648 doesn't fit in int32_t, so negating this value in 32 bits would
    // overflow.
    QTest::newRow("int min") << std::numeric_limits<int32_t>::min() << u"-21474836.48"_s;
}

void TestParamMap::hundredthsText()
{
    QFETCH(int, value);
    QFETCH(QString, expected);
    // The slot has the same name as the tested function and hides it inside the class, so the free
    // function needs the leading ::.
    QCOMPARE(::hundredthsText(value), expected);
}

// Expected is the number to write, or none when nothing may be written. Zero and none are
// different results: a list text without digits gives 0, while a number outside the limits gives
// none.
void TestParamMap::writeRules_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<int32_t>>("expected");
    const std::optional<int32_t> none;
    using V = std::optional<int32_t>;

    // List rows: the leading number, rounded, no range check.
    QTest::newRow("alarm entry") << 1 << 0 << u"2:电流报警 "_s << V(2);
    QTest::newRow("display-mode entry 16") << 1 << 14 << u"16:电能2 "_s << V(16);
    QTest::newRow("display-mode typed 31") << 1 << 14 << u"31"_s << V(31);
    // This entry sits at position 0 of its list, so the number has to come from the text and not
    // from the position.
    QTest::newRow("brightness entry writes its number") << 1 << 16 << u"1:一级亮度"_s << V(1);
    QTest::newRow("no digits") << 1 << 15 << u"abc"_s << V(0);
    QTest::newRow("empty list text") << 1 << 22 << u""_s << V(0);
    QTest::newRow("typed -5") << 1 << 23 << u"-5"_s << V(-5);
    // Blanks are skipped inside a number too, so the digits join into 12 instead of the scan
    // ending after 1.
    QTest::newRow("blank between digits") << 1 << 25 << u"1 2"_s << V(12);
    // Together with the next row this fixes halves to the even neighbour: 2.5 goes down to 2 and
    // 3.5 up to 4. Rounding halves upward would pass the second row and fail this one.
    QTest::newRow("list 2.5") << 1 << 26 << u"2.5"_s << V(2);
    QTest::newRow("list 3.5") << 1 << 26 << u"3.5"_s << V(4);
    QTest::newRow("list int max") << 1 << 9 << u"2147483647"_s << V(2147483647);
    // One above the largest int32_t. It has to be refused before the conversion, because
    // converting an out-of-range double to an integer is undefined in C++.
    QTest::newRow("list beyond 32 bits") << 1 << 9 << u"2147483648"_s << none;
    QTest::newRow("list exponent beyond 32 bits") << 1 << 9 << u"1E10"_s << none;
    // 1E10 above is a finite double that is too large for the target, while 1E999 exceeds double
    // itself. Both have to end in none.
    QTest::newRow("list overflowing double") << 1 << 9 << u"1E999"_s << none;
    QTest::newRow("second model display mode") << 2 << 14 << u"1:电能1，电能2 "_s << V(1);
    // The text would parse as 2, but the row is disabled on this model and that outweighs what the
    // text says.
    QTest::newRow("second model disabled brightness") << 2 << 16 << u"2:二级亮度 "_s << none;
    QTest::newRow("second model display switching") << 2 << 25 << u"1:轮显 "_s << V(1);

    // Numeric rows: limits tested before rounding, then rounded.
    QTest::newRow("pick-up 12000") << 1 << 1 << u"12000"_s << V(12000);
    // Rounding first would make this 12000 and let it through; in the same way -0.2 below would
    // become 0.
    QTest::newRow("pick-up 12000.01") << 1 << 1 << u"12000.01"_s << none;
    QTest::newRow("pick-up -0.2") << 1 << 2 << u"-0.2"_s << none;
    QTest::newRow("pick-up 0.4") << 1 << 4 << u"0.4"_s << V(0);
    QTest::newRow("pick-up 2.5") << 1 << 5 << u"2.5"_s << V(2);
    QTest::newRow("pick-up 3.5") << 1 << 7 << u"3.5"_s << V(4);
    QTest::newRow("transmitter 5000") << 1 << 8 << u"5000"_s << V(5000);
    QTest::newRow("transmitter 1.2E4") << 1 << 11 << u"1.2E4"_s << V(12000);
    QTest::newRow("transmitter huge exponent") << 1 << 12 << u"1E999"_s << none;
    QTest::newRow("transmitter -1E999") << 1 << 12 << u"-1E999"_s << none;
    QTest::newRow("voltage upper 9999") << 1 << 18 << u"9999"_s << V(9999);
    QTest::newRow("voltage upper 10000") << 1 << 18 << u"10000"_s << none;
    QTest::newRow("current upper 9999.4") << 1 << 20 << u"9999.4"_s << none;
    QTest::newRow("address 0") << 1 << 21 << u"0"_s << none;
    QTest::newRow("address 1") << 1 << 21 << u"1"_s << V(1);
    QTest::newRow("address 247") << 1 << 21 << u"247"_s << V(247);
    QTest::newRow("address 248") << 1 << 21 << u"248"_s << none;
    // 246.6 lies within 1 to 247 and then rounds up to 247. In the next row 0.6 would round to 1,
    // but it is below the lower limit before rounding and is refused.
    QTest::newRow("address 246.6") << 1 << 21 << u"246.6"_s << V(247);
    QTest::newRow("address 0.6") << 1 << 21 << u"0.6"_s << none;
    // A text without a number counts as 0, which is below the lower address limit of 1. The delay
    // and pick-up rows further down accept 0, so the same empty text writes 0 there.
    QTest::newRow("address empty") << 1 << 21 << u""_s << none;
    QTest::newRow("address text") << 2 << 21 << u"abc"_s << none;
    QTest::newRow("delay 60") << 1 << 24 << u"60"_s << V(60);
    QTest::newRow("delay 61") << 1 << 24 << u"61"_s << none;
    QTest::newRow("delay empty") << 1 << 24 << u""_s << V(0);
    QTest::newRow("pick-up empty") << 1 << 1 << u""_s << V(0);
    // The scan skips the blanks and stops at the letter, which leaves 5000.
    QTest::newRow("pick-up with unit") << 1 << 1 << u" 50 00A"_s << V(5000);
    QTest::newRow("second model delay 61") << 2 << 24 << u"61"_s << none;
}

void TestParamMap::writeRules()
{
    QFETCH(int, model);
    QFETCH(int, index);
    QFETCH(QString, text);
    QFETCH(std::optional<int32_t>, expected);
    // Comparing whole optionals checks presence as well as value, so a refused text can't pass for
    // a written 0.
    QCOMPARE(writeValue(paramMap(model).rows[size_t(index)], text), expected);
}

void TestParamMap::listEntriesAndTrailingBlanks_data()
{
    // Per list: model, parameter, the numbers n of its entries in order, the n
    // whose entry ends with one blank, and the start entry.
    QTest::addColumn<int>("model");
    QTest::addColumn<int>("index");
    QTest::addColumn<QList<int>>("numbers");
    QTest::addColumn<QList<int>>("blankEnded");
    QTest::addColumn<QString>("start");

    QTest::newRow("alarm 1") << 1 << 0 << QList<int>{0, 1, 2, 3} << QList<int>{1, 2, 3} << u"0:无报警"_s;
    QTest::newRow("alarm 2") << 1 << 3 << QList<int>{0, 1, 2, 3} << QList<int>{1, 2, 3} << u"0:无报警"_s;
    // The blank ends entry 0 here, the reverse of the other two-entry lists, where it ends entry
    // 1.
    QTest::newRow("output 1") << 1 << 6 << QList<int>{0, 1} << QList<int>{0} << u"0:0MA10,0MA20,0V5,0V10 "_s;
    QTest::newRow("output 2") << 1 << 10 << QList<int>{0, 1} << QList<int>{0} << u"0:0MA10,0MA20,0V5,0V10 "_s;
    QTest::newRow("quantity 1") << 1 << 9 << QList<int>{0, 1, 2} << QList<int>{1, 2} << u"0:电压"_s;
    QTest::newRow("quantity 2") << 1 << 13 << QList<int>{0, 1, 2} << QList<int>{1, 2} << u"0:电压"_s;
    // The entry numbers are powers of two and differ from the positions 0 to 4, so this list
    // catches code that mixes up the two.
    QTest::newRow("display mode") << 1 << 14 << QList<int>{1, 2, 4, 8, 16} << QList<int>{2, 4, 16} << u"1:功率"_s;
    QTest::newRow("filter") << 1 << 15 << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9} << QList<int>{1, 2, 3, 5, 6, 7, 8, 9}
                            << u"0:0级滤波"_s;
    QTest::newRow("brightness") << 1 << 16 << QList<int>{1, 2, 3} << QList<int>{2, 3} << u"1:一级亮度"_s;
    QTest::newRow("voltage range") << 1 << 17 << QList<int>{0, 1} << QList<int>{1} << u"0:DC AC 500V"_s;
    QTest::newRow("current range") << 1 << 19 << QList<int>{0, 1} << QList<int>{1} << u"0:DC 5A/100MV,AC 5A"_s;
    // The start entry is the second one, so a start position left at 0 would fail here.
    QTest::newRow("baud") << 1 << 22 << QList<int>{0, 1, 2} << QList<int>{1, 2} << u"1:9600 "_s;
    QTest::newRow("parity") << 1 << 23 << QList<int>{0, 1, 2} << QList<int>{1, 2} << u"0:无校验"_s;
    QTest::newRow("display switching") << 1 << 25 << QList<int>{0, 1} << QList<int>{1} << u"0:定显"_s;
    QTest::newRow("unit") << 1 << 26 << QList<int>{0, 1} << QList<int>{1} << u"0:自动切换"_s;
    QTest::newRow("second display mode") << 2 << 14 << QList<int>{0, 1, 2} << QList<int>{1, 2}
                                         << u"0:电压电流功率频率"_s;
    QTest::newRow("second current range") << 2 << 19 << QList<int>{0, 1} << QList<int>{1} << u"0:DC 5A/75MV,AC 5A"_s;
    QTest::newRow("second baud") << 2 << 22 << QList<int>{0, 1, 2} << QList<int>{1, 2} << u"1:9600 "_s;
    QTest::newRow("second display switching") << 2 << 25 << QList<int>{0, 1} << QList<int>{1} << u"0:定显"_s;
}

void TestParamMap::listEntriesAndTrailingBlanks()
{
    QFETCH(int, model);
    QFETCH(int, index);
    QFETCH(QList<int>, numbers);
    QFETCH(QList<int>, blankEnded);
    QFETCH(QString, start);
    const ParamRow& row = paramMap(model).rows[size_t(index)];
    QCOMPARE(row.kind, ParamKind::List);
    // This has to pass before the loop, which indexes numbers by entry position; QCOMPARE leaves
    // the function on a mismatch.
    QCOMPARE(row.entries.size(), numbers.size());
    for (qsizetype e = 0; e < row.entries.size(); ++e) {
        const QString& entry = row.entries[e];
        // The colon is part of the prefix, since without it "16:" would pass for entry 1.
        QVERIFY2(entry.startsWith(QStringLiteral("%1:").arg(numbers[e])), qPrintable(entry));
        QCOMPARE(entry.endsWith(u' '), blankEnded.contains(numbers[e]));
        // With the check above, this limits an entry to one trailing blank.
        QVERIFY2(!entry.endsWith(u"  "_s) && !entry.contains(u'\t'), qPrintable(entry));
        // the entry writes its own number
        QCOMPARE(listWriteValue(entry), std::optional<int32_t>(numbers[e]));
    }
    // startEntry is a position, not an entry number: for the first model's display mode, position
    // 0 holds entry 1. Reading through value() makes a position outside the list a failed
    // comparison rather than an invalid access.
    QCOMPARE(row.entries.value(row.startEntry), start);
    for (const CodeText& c : row.codeTexts)
        QVERIFY2(!c.text.endsWith(u' '), qPrintable(c.text));
}

// The rows column lists parameter indexes from the top of the page down, which need not be index
// order: the 变送 page starts 9, 6, 8, 7.
void TestParamMap::pagesFromTheTop_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<int>("page");
    QTest::addColumn<std::vector<int>>("rows");
    QTest::newRow("first 继电器") << 1 << int(PageRelays) << std::vector<int>{0, 1, 2, 3, 4, 5};
    QTest::newRow("first 变送") << 1 << int(PageTransmitters) << std::vector<int>{9, 6, 8, 7, 13, 10, 12, 11};
    QTest::newRow("first 输入") << 1 << int(PageInput) << std::vector<int>{14, 15, 16, 17, 18, 19, 20, 25, 26};
    QTest::newRow("first 通讯") << 1 << int(PageCommunication) << std::vector<int>{21, 22, 23, 24};
    QTest::newRow("second 继电器") << 2 << int(PageRelays) << std::vector<int>{0, 1, 2, 3, 4, 5};
    // Parameters 25 and 26 stand at the end of this page on the second model, so its 输入 page below
    // stops at 20.
    QTest::newRow("second 变送") << 2 << int(PageTransmitters) << std::vector<int>{9, 6, 8, 7, 13, 10, 12, 11, 25, 26};
    QTest::newRow("second 输入") << 2 << int(PageInput) << std::vector<int>{14, 15, 16, 17, 18, 19, 20};
    QTest::newRow("second 通讯") << 2 << int(PageCommunication) << std::vector<int>{21, 22, 23, 24};
}

void TestParamMap::pagesFromTheTop()
{
    QFETCH(int, model);
    QFETCH(int, page);
    QFETCH(std::vector<int>, rows);
    // Vectors compare position by position, so a wrong order fails as well as a missing or extra
    // row.
    QCOMPARE(pageRows(paramMap(model), page), rows);
}

// Walks both maps in step. Fields that the models must share are compared one by one; the
// remaining ones are folded into a single flag and held against a list of the indexes allowed to
// differ.
void TestParamMap::secondModelDiffersOnlyInItsRows()
{
    const ParamMap& a = firstModelMap();
    const ParamMap& b = secondModelMap();
    int listRows = 0;
    for (int i = 0; i < kParamCount; ++i) {
        const ParamRow& x = a.rows[size_t(i)];
        const ParamRow& y = b.rows[size_t(i)];
        QCOMPARE(x.index, i);
        QCOMPARE(y.registerNumber(), i + 1);
        // The bool adds 0 or 1. Counting the first map is enough, because the kinds are compared
        // as equal right after.
        listRows += x.kind == ParamKind::List;
        // register, caption label, input, limits and read-back rule hold on every row
        QCOMPARE(y.kind, x.kind);
        QCOMPARE(y.comboNumber, x.comboNumber);
        QCOMPARE(y.captionLabel, x.captionLabel);
        QCOMPARE(y.lower, x.lower);
        QCOMPARE(y.upper, x.upper);
        QCOMPARE(y.readBack, x.readBack);
        const bool differs = i == 14 || i == 16 || i == 19 || i == 25 || i == 26;
        // Code texts enter by their count; samples of their wording are checked in readBackTexts.
        const bool same = x.caption == y.caption && x.entries == y.entries && x.startEntry == y.startEntry &&
                          x.page == y.page && x.row == y.row && x.column == y.column && x.disabled == y.disabled &&
                          x.codeTexts.size() == y.codeTexts.size();
        // Passes when exactly one flag is set, so it fails for an unlisted difference and also for
        // a listed row that has become identical. The message gives the index.
        QVERIFY2(same != differs, qPrintable(QString::number(i)));
    }
    QCOMPARE(listRows, 15);
    QVERIFY(a.hintLabel);
    QVERIFY(!b.hintLabel);
    QVERIFY(b.rows[16].disabled);
    QCOMPARE(b.rows[25].caption, u"显示切换"_s);
    QCOMPARE(b.rows[25].entries, a.rows[25].entries);
    QCOMPARE(b.rows[26].caption, u"单位切换"_s);
    // Fill orders: every list row once, the second model without the brightness box.
    QCOMPARE(int(a.fillOrder.size()), 15);
    QCOMPARE(int(b.fillOrder.size()), 14);
    QVERIFY(std::find(b.fillOrder.begin(), b.fillOrder.end(), 16) == b.fillOrder.end());
}

void TestParamMap::namesAreUniqueAndComplete()
{
    for (int model : {1, 2}) {
        // Fresh sets for each model, because both use the same label numbers. A set drops
        // duplicates, so a repeated name shows up as a size that is too small.
        QSet<int> labels;
        QSet<QString> combos;
        for (const ParamRow& p : paramMap(model).rows) {
            labels.insert(p.captionLabel);
            if (p.kind == ParamKind::List)
                combos.insert(p.comboName());
        }
        QCOMPARE(labels.size(), kParamCount); // Label1(0) .. Label1(26), each once
        // The size check before it ensures that the set isn't empty, so the iterator may be
        // dereferenced.
        QCOMPARE(*std::max_element(labels.begin(), labels.end()), kParamCount - 1);
        QCOMPARE(combos.size(), 15);
    }
    // The outer parentheses keep the commas inside the braces from being read as macro argument
    // separators.
    QCOMPARE(pageTitles(), (QStringList{u"继电器"_s, u"变送"_s, u"输入"_s, u"通讯"_s}));
    QCOMPARE(hintLabelText(), u"8421码组合，默认全显示=31 。"_s);
}

// Runs the slots without an application object, so nothing tested here may rely on an event loop.
QTEST_APPLESS_MAIN(TestParamMap)
#include "test_param_map.moc"
