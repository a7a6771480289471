// SPDX-License-Identifier: MIT
// Both configuration dialogs end to end: the real link over a pseudo-terminal
// to the simulated meter; values typed or chosen, "修改" pressed, read back.
#include "app/startup.h"
#include "config/CONFIG1.h"
#include "config/CONFIG2.h"
#include "core/meter_tables.h"
#include "fixtures/launcher.h"
#include "fixtures/link_waits.h"
#include "fixtures/meter_process.h"
#include "headless/options.h"
#include "link/libmodbus_link.h"
#include "link/modbus_link.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

constexpr int kPortNumber = 1;

ConfigDialog* dialogOf(int model)
{
    return model == 2 ? static_cast<ConfigDialog*>(testLauncher()->config2())
                      : static_cast<ConfigDialog*>(testLauncher()->config1());
}

void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void press(QPushButton* button)
{
    QTest::mouseClick(button, Qt::LeftButton);
}

// Sets a row's input as an operator would: "#N" picks entry N of the list,
// anything else is typed into the box.
void setInput(ConfigDialog* d, int i, const QString& input)
{
    if (QLineEdit* box = d->D_4wT(i)) {
        box->clear();
        QTest::keyClicks(box, input);
        return;
    }
    QComboBox* combo = d->comboOf(i);
    if (input.startsWith(u'#')) {
        combo->setCurrentIndex(input.mid(1).toInt());
    } else {
        combo->lineEdit()->clear();
        // key clicks carry Latin-1 only; other characters arrive as an input method would put them
        bool latin = std::all_of(input.begin(), input.end(), [](QChar c) { return c.unicode() < 0x80; });
        if (latin)
            QTest::keyClicks(combo->lineEdit(), input);
        else
            combo->lineEdit()->insert(input);
    }
}

} // namespace

class TestConfigMeter : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void everyRowWritesAndReadsBack_data();
    void everyRowWritesAndReadsBack();
    void numericLimits_data();
    void numericLimits();
    void listRowsSendTheirNumber_data();
    void listRowsSendTheirNumber();
    void refusedWriteIsSentTwice();
    void closedLinkShowsNothingAndWritesNothing();
    void silentMeterShowsNothingAndWritesNothing();
    void secondModelBrightnessRowStaysEmpty();
    void slowMeterTicksDoNotOverlap();
    void returnWhileAReadWaitsIsSafe();

private:
    // Writes lines of the meter log after `from` for holding register `reg`.
    QStringList writesTo(int reg, qsizetype from) const;
    ConfigDialog* open(int model);

    std::unique_ptr<MeterProcess> meter_;
    MeterTables readings_; // the meter's: its port and slave, the pending value
    StatusBoard board_;
    std::unique_ptr<LibmodbusLink> link_;
    std::unique_ptr<QWidget> main_;
};

void TestConfigMeter::initTestCase()
{
    meter_ = std::make_unique<MeterProcess>(QStringList{u"--fixed"_s});
    QVERIFY2(meter_->start(), qPrintable(meter_->errorString()));
    appOptions().ports[kPortNumber] = meter_->linkPath();
    link_ = std::make_unique<LibmodbusLink>(programLinkSetup(board_));
    readings_.LinkParams[LinkPort] = kPortNumber;
    readings_.LinkParams[LinkBaudCode] = 1;
    readings_.LinkParams[LinkParityCode] = 0;
    readings_.LinkParams[LinkSlave] = 1;
    link_->OpenPort_Modbus(kPortNumber, 1, 0);
}

void TestConfigMeter::cleanupTestCase()
{
    link_->ClosePort_Modbus(kPortNumber);
    link_.reset();
    meter_.reset();
}

void TestConfigMeter::init()
{
    main_ = std::make_unique<QWidget>();
    testLauncher() = std::make_unique<ConfigLauncher>(main_.get(), readings_, *link_);
    main_->show();
}

void TestConfigMeter::cleanup()
{
    delete testLauncher()->config1();
    delete testLauncher()->config2();
    flushDeletes();
    testLauncher().reset();
    main_.reset();
}

ConfigDialog* TestConfigMeter::open(int model)
{
    testLauncher()->open(model);
    ConfigDialog* d = dialogOf(model);
    d->Timer1().stop(); // the test ticks itself
    return d;
}

QStringList TestConfigMeter::writesTo(int reg, qsizetype from) const
{
    QStringList out;
    const QStringList lines = meter_->logLines();
    for (qsizetype k = from; k < lines.size(); ++k)
        if (lines[k].startsWith(QStringLiteral("6 %1 1 ").arg(reg)))
            out << lines[k];
    return out;
}

void TestConfigMeter::everyRowWritesAndReadsBack_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("before");    // register value set in the meter first
    QTest::addColumn<QString>("input"); // "#N" = entry N of the list, else typed
    QTest::addColumn<int>("written");
    QTest::addColumn<QString>("shown");

    struct Case {
        int index;
        int before;
        const char16_t* input;
        int written;
        const char16_t* shown;
    };
    const Case first[kParamCount] = {
        {0, 0, u"#2", 2, u"电流报警"},
        {1, 0, u"12000", 12000, u"120"},
        {2, 0, u"5000", 5000, u"50"},
        {3, 0, u"#3", 3, u"功率报警"},
        {4, 0, u"2.5", 2, u"0.02"},
        {5, 0, u"3.5", 4, u"0.04"},
        {6, 0, u"#1", 1, u"1-(4MA20,1V5)"},
        {7, 0, u"1234", 1234, u"12.34"},
        {8, 0, u"12000", 12000, u"120"},
        {9, 0, u"#2", 2, u"功率"},
        {10, 0, u"#1", 1, u"1-(4MA20,1V5)"},
        {11, 0, u"100", 100, u"1"},
        {12, 0, u"9000", 9000, u"90"},
        {13, 0, u"#1", 1, u"电流"},
        {14, 1, u"31", 31, u"31"},
        {15, 0, u"#7", 7, u"7级滤波"},
        {16, 1, u"#2", 3, u"3级亮度"},
        {17, 0, u"#1", 1, u"1-DC AC 100V"},
        {18, 0, u"9999", 9999, u"9999"},
        {19, 0, u"#1", 1, u"1-DC 5V"},
        {20, 0, u"500", 500, u"500"},
        {21, 1, u"246.6", 247, u"247"},
        {22, 1, u"#2", 2, u"2-19200"},
        {23, 0, u"#1", 1, u"1-奇校验"},
        {24, 0, u"5", 5, u"5"},
        {25, 0, u"#1", 1, u"轮显"},
        {26, 0, u"#1", 1, u"固定KW"},
    };
    for (const Case& c : first)
        QTest::addRow("CONFIG1 row %d", c.index)
            << 1 << c.index << c.before << QString::fromUtf16(c.input) << c.written << QString::fromUtf16(c.shown);

    // The second model: the same rows but for its own lists and texts; the
    // brightness row sends nothing and shows nothing.
    const Case second[kParamCount] = {
        {0, 3, u"#1", 1, u"电压报警"},
        {1, 500, u"0.4", 0, u"0"},
        {2, 0, u"12345", -1, u"0"},
        {3, 1, u"#0", 0, u"无报警"},
        {4, 0, u"1", 1, u"0.01"},
        {5, 0, u"11999.5", 12000, u"120"},
        {6, 0, u"#1", 1, u"1-(4MA20,1V5)"},
        {7, 0, u"5000", 5000, u"50"},
        {8, 0, u"6000", 6000, u"60"},
        {9, 0, u"#1", 1, u"电流"},
        {10, 1, u"#0", 0, u"0-(0MA20,0MA10,0V10,0V5)"},
        {11, 0, u"10", 10, u"0.1"},
        {12, 0, u"12000", 12000, u"120"},
        {13, 0, u"#2", 2, u"功率"},
        {14, 2, u"#1", 1, u"1"},
        {15, 0, u"#9", 9, u"9级滤波"},
        {16, 2, u"", -1, u""},
        {17, 1, u"#0", 0, u"0-DC AC 500V"},
        {18, 0, u"220", 220, u"220"},
        {19, 1, u"#0", 0, u"0-DC 5A/100MV，AC 5A"},
        {20, 0, u"9999", 9999, u"9999"},
        {21, 1, u"2", 2, u"2"},
        {22, 1, u"#0", 0, u"0-4800"},
        {23, 0, u"#2", 2, u"2-偶校验"},
        {24, 5, u"", 0, u"0"},
        {25, 0, u"#1", 1, u"轮显"},
        {26, 0, u"#1", 1, u"固定KW"},
    };
    for (const Case& c : second)
        QTest::addRow("CONFIG2 row %d", c.index)
            << 2 << c.index << c.before << QString::fromUtf16(c.input) << c.written << QString::fromUtf16(c.shown);
}

void TestConfigMeter::everyRowWritesAndReadsBack()
{
    QFETCH(int, model);
    QFETCH(int, index);
    QFETCH(int, before);
    QFETCH(QString, input);
    QFETCH(int, written);
    QFETCH(QString, shown);
    const int reg = index + 1;
    QVERIFY(meter_->command(QStringLiteral("holding %1 %2").arg(reg).arg(before)));

    ConfigDialog* d = open(model);
    d->SSTab1()->setCurrentIndex(d->map().rows[size_t(index)].page);
    QVERIFY(readBackNow(d));
    const QString shownBefore = d->D_4WRW(index)->text();
    if (written >= 0)
        QVERIFY2(shownBefore != shown, qPrintable(shownBefore)); // the write must change the label

    const qsizetype mark = meter_->logLines().size();
    if (!input.isEmpty())
        setInput(d, index, input);
    if (d->Command3(index)->isEnabled())
        QTest::mouseClick(d->Command3(index), Qt::LeftButton);
    QVERIFY(readBackNow(d));
    QVERIFY(meter_->waitForLogLines(int(mark) + 4)); // the four block reads after it

    const QStringList writes = writesTo(reg, mark);
    if (written < 0) {
        QVERIFY2(writes.isEmpty(), qPrintable(writes.join(u'/')));
    } else {
        QCOMPARE(writes, QStringList{QStringLiteral("6 %1 1 ok %2").arg(reg).arg(written)});
        QCOMPARE(d->SetupRegisters()[size_t(index)], written);
    }
    QCOMPARE(d->D_4WRW(index)->text(), shown);
}

void TestConfigMeter::numericLimits_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("written"); // -1: nothing sent
    QTest::addColumn<QString>("shown");

    QTest::newRow("pick-up 12000") << 1 << u"12000"_s << 12000 << u"120"_s;
    QTest::newRow("pick-up 12000.01") << 1 << u"12000.01"_s << -1 << u"0.07"_s;
    QTest::newRow("pick-up -0.2") << 1 << u"-0.2"_s << -1 << u"0.07"_s;
    QTest::newRow("pick-up 0.4") << 1 << u"0.4"_s << 0 << u"0"_s;
    QTest::newRow("pick-up 2.5") << 1 << u"2.5"_s << 2 << u"0.02"_s;
    QTest::newRow("pick-up 3.5") << 1 << u"3.5"_s << 4 << u"0.04"_s;
    QTest::newRow("pick-up empty") << 1 << u""_s << 0 << u"0"_s;
    QTest::newRow("address 0") << 21 << u"0"_s << -1 << u"7"_s;
    QTest::newRow("address 248") << 21 << u"248"_s << -1 << u"7"_s;
    QTest::newRow("address 0.6") << 21 << u"0.6"_s << -1 << u"7"_s;
    QTest::newRow("address empty") << 21 << u""_s << -1 << u"7"_s;
    QTest::newRow("address 246.6") << 21 << u"246.6"_s << 247 << u"247"_s;
    QTest::newRow("delay 60") << 24 << u"60"_s << 60 << u"60"_s;
    QTest::newRow("delay 61") << 24 << u"61"_s << -1 << u"7"_s;
    QTest::newRow("delay empty") << 24 << u""_s << 0 << u"0"_s;
    QTest::newRow("voltage upper empty") << 18 << u""_s << 0 << u"0"_s;
}

void TestConfigMeter::numericLimits()
{
    QFETCH(int, index);
    QFETCH(QString, typed);
    QFETCH(int, written);
    QFETCH(QString, shown);
    const int reg = index + 1;
    QVERIFY(meter_->command(QStringLiteral("holding %1 7").arg(reg)));
    ConfigDialog* d = open(1);
    QVERIFY(readBackNow(d));
    const qsizetype mark = meter_->logLines().size();
    setInput(d, index, typed);
    QTest::mouseClick(d->Command3(index), Qt::LeftButton);
    QVERIFY(dialogAnswered(d));
    QVERIFY(readBackNow(d));
    QVERIFY(meter_->waitForLogLines(int(mark) + 4));
    const QStringList writes = writesTo(reg, mark);
    if (written < 0)
        QVERIFY2(writes.isEmpty(), qPrintable(writes.join(u'/')));
    else
        QCOMPARE(writes, QStringList{QStringLiteral("6 %1 1 ok %2").arg(reg).arg(written)});
    QCOMPARE(d->D_4WRW(index)->text(), shown);
    QCOMPARE(d->D_4wT(index)->text(), typed);    // the box keeps what was typed
    QVERIFY(meter_->command(u"holding 25 0"_s)); // answers on time again
}

void TestConfigMeter::listRowsSendTheirNumber_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expectedLog"); // the write lines the meter logs, '/' between them
    QTest::addColumn<QString>("shown");

    QTest::newRow("display mode typed 31") << 14 << u"31"_s << u"6 15 1 ok 31"_s << u"31"_s;
    QTest::newRow("display mode entry 16") << 14 << u"16:电能2 "_s << u"6 15 1 ok 16"_s << u"16"_s;
    QTest::newRow("filter text without digits writes 0") << 15 << u"无"_s << u"6 16 1 ok 0"_s << u"0级滤波"_s;
    // -5 goes out as the 16-bit pattern of -5; the meter refuses it, so it is sent twice
    QTest::newRow("parity -5") << 23 << u"-5"_s << u"6 24 1 ex3 65531/6 24 1 ex3 65531"_s << u"1-奇校验"_s;
}

void TestConfigMeter::listRowsSendTheirNumber()
{
    QFETCH(int, index);
    QFETCH(QString, typed);
    QFETCH(QString, expectedLog);
    QFETCH(QString, shown);
    const int reg = index + 1;
    QVERIFY(meter_->command(QStringLiteral("holding %1 1").arg(reg)));
    ConfigDialog* d = open(1);
    QVERIFY(readBackNow(d));
    const qsizetype mark = meter_->logLines().size();
    setInput(d, index, typed);
    QTest::mouseClick(d->Command3(index), Qt::LeftButton);
    QVERIFY(dialogAnswered(d));
    QVERIFY(readBackNow(d));
    QVERIFY(meter_->waitForLogLines(int(mark) + 4));
    QCOMPARE(writesTo(reg, mark).join(u'/'), expectedLog);
    QCOMPARE(d->D_4WRW(index)->text(), shown);
    QCOMPARE(d->comboOf(index)->currentText(), typed);
}

void TestConfigMeter::refusedWriteIsSentTwice()
{
    QString before;
    QVERIFY(meter_->command(u"stats"_s, &before));
    ConfigDialog* d = open(1);
    d->SSTab1()->setCurrentIndex(PageRelays);
    const qsizetype mark = meter_->logLines().size();
    setInput(d, 0, u"9:无此类型"_s); // the meter knows alarm types 0 to 3 only
    QTest::mouseClick(d->Command3(0), Qt::LeftButton);
    QVERIFY(dialogAnswered(d));
    QVERIFY(meter_->waitForLogLines(int(mark) + 2));
    QCOMPARE(writesTo(1, mark), (QStringList{u"6 1 1 ex3 9"_s, u"6 1 1 ex3 9"_s}));
    QCOMPARE(readings_.LinkParams[PendingChoice], 9);
    // the meter's own count of writes moved on by two
    QString after;
    QVERIFY(meter_->command(u"stats"_s, &after));
    auto writesIn = [](const QString& stats) {
        const auto m = QRegularExpression(u"writes=(\\d+)"_s).match(stats);
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    };
    QCOMPARE(writesIn(after) - writesIn(before), 2);
    QCOMPARE(d->statusField()->text(), u"从站1拒绝写入：报警一类型未写入"_s);
}

void TestConfigMeter::closedLinkShowsNothingAndWritesNothing()
{
    // Registers read while the link was open stay in the buffer; a closed
    // link shows none of them, nor the texts for 0.
    CONFIG1::storedRegisters().fill(0);
    QVERIFY(meter_->command(u"holding 1 2"_s));
    ConfigDialog* d = open(1);
    QVERIFY(readBackNow(d));
    QCOMPARE(d->D_4WRW(0)->text(), u"电流报警"_s);
    press(d->Command11());
    flushDeletes();

    link_->ClosePort_Modbus(kPortNumber);
    const qsizetype mark = meter_->logLines().size();
    d = open(1);
    QVERIFY(readBackNow(d));
    for (int i = 0; i < kParamCount; ++i)
        QCOMPARE(d->D_4WRW(i)->text(), QString());
    QCOMPARE(d->SetupRegisters()[0], 2);
    QCOMPARE(d->statusField()->text(), u"端口未打开：设置未读到"_s);
    d->SSTab1()->setCurrentIndex(PageRelays);
    setInput(d, 0, u"#1"_s);
    QTest::mouseClick(d->Command3(0), Qt::LeftButton);
    QVERIFY(dialogAnswered(d));
    QCOMPARE(d->statusField()->text(), u"端口未打开：设置未读到；端口未打开：报警一类型未写入"_s);

    link_->OpenPort_Modbus(kPortNumber, 1, 0);
    // Nothing reached the meter: the only line since is the marker's, sent after the reopening.
    QVERIFY(meter_->markLog(*link_, kPortNumber, 1));
    const QStringList after = meter_->logLines().mid(mark);
    QCOMPARE(after.size(), 1);
    QCOMPARE(after[0].section(u' ', 0, 2), MeterProcess::kLogMarker);
    // Once the meter answers, the labels and the status say what holds.
    QVERIFY(readBackNow(d));
    QCOMPARE(d->D_4WRW(0)->text(), u"电流报警"_s);
    QCOMPARE(d->statusField()->text(), u"端口未打开：报警一类型未写入"_s);
}

void TestConfigMeter::silentMeterShowsNothingAndWritesNothing()
{
    QVERIFY(meter_->command(u"holding 22 9"_s));
    ConfigDialog* d = open(1);
    QVERIFY(readBackNow(d));
    QCOMPARE(d->D_4WRW(21)->text(), u"9"_s);

    QVERIFY(meter_->command(u"silent"_s));
    const qsizetype mark = meter_->logLines().size();
    QVERIFY(readBackNow(d));
    for (int i = 0; i < kParamCount; ++i)
        QCOMPARE(d->D_4WRW(i)->text(), QString());
    QCOMPARE(d->statusField()->text(), u"从站1无应答：设置未读到"_s);

    d->SSTab1()->setCurrentIndex(PageCommunication);
    setInput(d, 21, u"12"_s);
    QTest::mouseClick(d->Command3(21), Qt::LeftButton);
    QVERIFY(dialogAnswered(d));
    QVERIFY(meter_->waitForLogLines(int(mark) + 6));
    // Sent twice, taken never: the meter kept its address.
    QCOMPARE(writesTo(22, mark), (QStringList{u"6 22 1 silent 12"_s, u"6 22 1 silent 12"_s}));
    QCOMPARE(d->statusField()->text(), u"从站1无应答：设置未读到；从站1无应答：通讯地址未写入"_s);
    QCOMPARE(d->D_4wT(21)->text(), u"12"_s);

    QVERIFY(meter_->command(u"normal"_s));
    QVERIFY(readBackNow(d));
    QCOMPARE(d->D_4WRW(21)->text(), u"9"_s);
    QCOMPARE(d->statusField()->text(), u"从站1无应答：通讯地址未写入"_s);
}

void TestConfigMeter::secondModelBrightnessRowStaysEmpty()
{
    QVERIFY(meter_->command(u"holding 17 2"_s));
    QVERIFY(meter_->command(u"holding 20 0"_s));
    ConfigDialog* d = open(2);
    QVERIFY(readBackNow(d));
    QVERIFY(readBackNow(d));
    QCOMPARE(d->SetupRegisters()[16], 2);
    QCOMPARE(d->D_4WRW(16)->text(), QString());
    QCOMPARE(d->comboOf(16)->count(), 0);
    QVERIFY(!d->Command3(16)->isEnabled());
    QCOMPARE(d->D_4WRW(19)->text(), u"0-DC 5A/100MV，AC 5A"_s);
}

void TestConfigMeter::slowMeterTicksDoNotOverlap()
{
    // Answers 300 ms late: a tick's four reads take longer than the timer's
    // second, so ticks come while the previous one still waits.
    QVERIFY(meter_->command(u"late 1 300"_s));
    const qsizetype mark = meter_->logLines().size();
    testLauncher()->open(1);
    ConfigDialog* d = dialogOf(1);
    QTRY_VERIFY_WITH_TIMEOUT(meter_->logLines().size() >= mark + 9, 30000);
    d->Timer1().stop();
    QVERIFY(meter_->command(u"normal"_s));
    // Every read of the ticks is in the log ahead of the marker.
    QVERIFY(meter_->markLog(*link_, kPortNumber, 1));
    QStringList firsts;
    const QStringList lines = meter_->logLines();
    for (qsizetype k = mark; k < lines.size() && !lines[k].startsWith(MeterProcess::kLogMarker + u' '); ++k)
        if (lines[k].startsWith(u"3 "_s))
            firsts << lines[k].section(u' ', 1, 1);
    QVERIFY(firsts.size() >= 8);
    for (qsizetype k = 0; k < firsts.size(); ++k)
        QCOMPARE(firsts[k], QString::number(1 + 8 * (k % 4)));
}

void TestConfigMeter::returnWhileAReadWaitsIsSafe()
{
    QVERIFY(meter_->command(u"late 1 300"_s));
    ConfigDialog* d = open(1);
    QPointer<ConfigDialog> watch(d);
    const qsizetype mark = meter_->logLines().size();
    d->readBack();
    // The first block waits for its late answer meanwhile.
    QTimer::singleShot(0, d, [d] { QTest::mouseClick(d->Command11(), Qt::LeftButton); });
    QTRY_VERIFY(!testLauncher()->config1());
    QVERIFY(main_->isVisible());
    flushDeletes();
    QVERIFY(!watch);
    QVERIFY(meter_->command(u"normal"_s));
    QVERIFY(meter_->markLog(*link_, kPortNumber, 1));
    // At most the block that was under way, then the marker.
    const QStringList after = meter_->logLines().mid(mark);
    QVERIFY2(after.size() <= 2, qPrintable(after.join(u'/')));
    if (after.size() == 2)
        QCOMPARE(after[0].section(u' ', 0, 2), u"3 1 8"_s);
    QCOMPARE(after.last().section(u' ', 0, 2), MeterProcess::kLogMarker);
}

QTEST_MAIN(TestConfigMeter)
#include "test_config_meter.moc"
