// SPDX-License-Identifier: MIT
// The configuration dialogs against a scripted link: load state, layout, the
// read-back, answered later by the link, the writes, the return and the refused close.
#include "config/CONFIG1.h"
#include "config/CONFIG2.h"
#include "config/dialog_layout.h"
#include "core/meter_tables.h"
#include "core/twips.h"
#include "fixtures/fake_link.h"
#include "fixtures/launcher.h"
#include "fixtures/link_waits.h"
#include "ui/ui_style.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>
#include <memory>

using namespace Qt::StringLiterals;

// Drives the two configuration dialogs through the launcher, with a scripted link in place of the
// meter, and checks what they show, send and store. Before each test init() builds the readings,
// the fake link, a stand-by main window and the launcher over them; cleanup() takes them down
// again. Most tests load a dialog with its timer stopped, set the fake's registers or failures,
// start a read-back or press a row's button, and wait for the answer. They then compare the calls
// the fake recorded with the labels, the status field and the register buffer. Those buffers
// outlive the dialogs, so they are zeroed before each test.
Q_DECLARE_METATYPE(LinkCondition)

namespace {

// Port and slave differ, so a call that swapped them would fail the comparisons. The slave number
// also appears in the expected status texts, such as 从站7无应答, so changing it means changing those
// texts.
constexpr int32_t kPort = 3;
constexpr int32_t kSlave = 7;

// Gives null while that dialog is not loaded. Any model but 2 means CONFIG1. The casts give both
// branches of the conditional the same pointer type.
ConfigDialog* dialogOf(int model)
{
    return model == 2 ? static_cast<ConfigDialog*>(testLauncher()->config2())
                      : static_cast<ConfigDialog*>(testLauncher()->config1());
}

// Returns a reference to the buffer itself, which can be reached without a dialog being open.
ConfigDialog::Registers& registersOf(int model)
{
    return model == 2 ? CONFIG2::storedRegisters() : CONFIG1::storedRegisters();
}

// Deletes what deleteLater() left behind.
void flushDeletes()
{
    // A null receiver means every object. Deferred deletes normally wait for the event loop, which
    // a test function does not return to, and naming the event type keeps other posted events from
    // running here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Sets a row's input the way an operator would: typed into the box.
void typeInto(ConfigDialog* d, int i, const QString& text)
{
    // A row has either a text box or a list, and D_4wT() gives null for a list row. Both are
    // emptied first, because a list starts with an entry already in its edit field and the keys
    // would be added to that text.
    if (QLineEdit* box = d->D_4wT(i)) {
        box->clear();
        QTest::keyClicks(box, text);
    } else {
        QComboBox* combo = d->comboOf(i);
        combo->lineEdit()->clear();
        QTest::keyClicks(combo->lineEdit(), text);
    }
}

// A real click, so a disabled button ignores it as it would for an operator.
void press(QPushButton* button)
{
    QTest::mouseClick(button, Qt::LeftButton);
}

} // namespace

// Qt Test calls the private slots by name: initTestCase() once, init() and cleanup() around each
// test function and each of its data rows. A slot ending in _data supplies the rows for the one
// with the same name.
class TestConfigDialog : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { installFontSubstitutions(); }
    void init();
    void cleanup();

    void loadState_data();
    void loadState();
    void layoutFollowsTheTables_data();
    void layoutFollowsTheTables();
    void readBackInFourBlocks();
    void failedReadsLeaveTheLabelsEmpty();
    void codeWithoutTextKeepsTheLabel();
    void writes_data();
    void writes();
    void unwrittenIsRepeatedOnceThenSaid_data();
    void unwrittenIsRepeatedOnceThenSaid();
    void ticksWhileAnswersAreAwaitedDoNothing();
    void aWriteDuringAReadBackGoesOutAfterIt();
    void returnWhileAReadBackIsAwaitedIsSafe();
    void dialogDeletedDuringALinkCallIsNotTouched();
    void frameCloseRefusedAndEscIgnored();
    void returnShowsTheMainWindowAndReopenKeepsRegisters();
    void secondModelBrightnessRowIsDead();
    void secondModelRowsOnTheTransmitterPage();
    void eachDialogKeepsItsOwnRegisters();
    void timerDrivesTheReadBack();

private:
    std::unique_ptr<MeterTables> readings_; // the meter's: its port and slave, the pending value
    std::unique_ptr<FakeLink> fake_;
    std::unique_ptr<QWidget> main_;
    ConfigDialog* open(int model);
};

// The launcher is built last because it is handed the window, the readings and the link. Without
// zeroing the stored registers, values read in one test would still be there in the next.
void TestConfigDialog::init()
{
    readings_ = std::make_unique<MeterTables>();
    readings_->LinkParams[LinkPort] = kPort;
    readings_->LinkParams[LinkSlave] = kSlave;
    CONFIG1::storedRegisters().fill(0);
    CONFIG2::storedRegisters().fill(0);
    fake_ = std::make_unique<FakeLink>();
    main_ = std::make_unique<QWidget>();
    main_->setWindowTitle(u"main"_s);
    main_->resize(200, 100);
    testLauncher() = std::make_unique<ConfigLauncher>(main_.get(), *readings_, *fake_);
    main_->show();
}

void TestConfigDialog::cleanup()
{
    // Deleting null is harmless, so this works whether a test left a dialog open or not. A dialog
    // closed by its return button is no longer known to the launcher and goes with flushDeletes().
    delete testLauncher()->config1();
    delete testLauncher()->config2();
    flushDeletes();
    QVERIFY(!testLauncher()->config1());
    QVERIFY(!testLauncher()->config2());
    // The launcher goes before the window, link and readings it was given.
    testLauncher().reset();
    main_.reset();
    fake_.reset();
    readings_.reset();
}

// Loads a dialog and stops its one-second timer before events can run, so that no tick adds calls
// to those a test counts. Tests about the timer call the launcher directly instead.
ConfigDialog* TestConfigDialog::open(int model)
{
    testLauncher()->open(model);
    ConfigDialog* d = dialogOf(model);
    if (d)
        d->Timer1().stop(); // the tests call the read-back themselves
    return d;
}

void TestConfigDialog::loadState_data()
{
    QTest::addColumn<int>("model");
    QTest::newRow("CONFIG1") << 1;
    QTest::newRow("CONFIG2") << 2;
}

void TestConfigDialog::loadState()
{
    QFETCH(int, model);
    // Not through open(), which would stop the timer that is checked below.
    testLauncher()->open(model);
    ConfigDialog* d = dialogOf(model);
    QVERIFY(d);
    QVERIFY(!main_->isVisible());
    QVERIFY(d->isVisible());
    QVERIFY(!d->isModal());
    QCOMPARE(d->objectName(), model == 1 ? u"CONFIG1"_s : u"CONFIG2"_s);
    QCOMPARE(d->windowTitle(), u"功能配置"_s);
    // The value is -1 while closing is refused and 0 once the return button was pressed. The cast
    // is there because QCOMPARE wants the same type on both sides.
    QCOMPARE(d->CloseBlocked(), int16_t(-1));
    QVERIFY(d->Timer1().isActive());
    QCOMPARE(d->Timer1().interval(), 1000);
    QVERIFY(fake_->calls.empty()); // nothing is read at load

    QTabWidget* tabs = d->SSTab1();
    QCOMPARE(tabs->objectName(), u"SSTab1"_s);
    QCOMPARE(tabs->count(), 4);
    for (int p = 0; p < 4; ++p)
        QCOMPARE(tabs->tabText(p), pageTitles()[p]);
    QCOMPARE(tabs->currentIndex(), int(PageTransmitters));

    const ParamMap& map = d->map();
    for (const ParamRow& p : map.rows) {
        const int i = p.index;
        QCOMPARE(d->Command3(i)->objectName(), QStringLiteral("Command3(%1)").arg(i));
        QCOMPARE(d->Command3(i)->text(), u"修改"_s);
        QCOMPARE(d->D_4WRW(i)->objectName(), QStringLiteral("D_4WRW(%1)").arg(i));
        QCOMPARE(d->D_4WRW(i)->text(), QString());
        QCOMPARE(d->Label1(p.captionLabel)->text(), p.caption);
        QCOMPARE(d->Label1(p.captionLabel)->objectName(), QStringLiteral("Label1(%1)").arg(p.captionLabel));
        QCOMPARE(d->Command3(i)->parentWidget(), tabs->widget(p.page));
        // Three sorts of row: a numeric one has a text box and no list, a disabled one has an
        // empty list, and any other list row has an editable list filled from the table.
        if (p.kind == ParamKind::Numeric) {
            QVERIFY(!d->comboOf(i));
            QCOMPARE(d->D_4wT(i)->objectName(), QStringLiteral("D_4wT(%1)").arg(i));
            QCOMPARE(d->D_4wT(i)->text(), QString());
        } else if (p.disabled) {
            QCOMPARE(d->comboOf(i)->count(), 0);
        } else {
            QComboBox* combo = d->comboOf(i);
            QVERIFY(!d->D_4wT(i));
            QCOMPARE(combo->objectName(), p.comboName());
            QVERIFY(combo->isEditable());
            QCOMPARE(combo->count(), p.entries.size());
            for (int e = 0; e < combo->count(); ++e)
                QCOMPARE(combo->itemText(e), p.entries[e]);
            // Lists start on their first entry except row 22, which starts on "1:9600 ". The
            // trailing space belongs to the text.
            QCOMPARE(combo->currentText(), p.index == 22 ? u"1:9600 "_s : p.entries.first());
        }
    }
    QCOMPARE(d->findChild<QComboBox*>(u"Combo19"_s)->currentText(), u"1:9600 "_s);
    QCOMPARE(d->Command11()->objectName(), u"Command11"_s);
    QCOMPARE(d->Command11()->text(), u" Esc 返回"_s);
    QCOMPARE(d->Command11()->palette().color(QPalette::Button), QColor(0xFF, 0x00, 0x00));
    QCOMPARE(d->palette().color(QPalette::Window), QColor(0xC0, 0xC0, 0xC0));
    QCOMPARE(d->D_4WRW(0)->palette().color(QPalette::Window), QColor(0xFF, 0xFF, 0xFF));
    QCOMPARE(d->font().family(), u"宋体"_s);
    QCOMPARE(d->font().pointSizeF(), 10.5);
    QVERIFY(d->font().bold() && d->font().italic());
    QVERIFY(d->Label1(0)->font().pointSizeF() <= 9.0 && d->Label1(0)->font().italic());
    // Only the first model has the hint label. For the second, both the accessor and a search by
    // object name must find nothing.
    if (model == 1) {
        QVERIFY(d->Label2());
        QCOMPARE(d->Label2()->text(), u"8421码组合，默认全显示=31 。"_s);
        QCOMPARE(d->Label2()->parentWidget(), tabs->widget(PageInput));
    } else {
        QVERIFY(!d->Label2());
        QVERIFY(!d->findChild<QLabel*>(u"Label2"_s));
    }
}

void TestConfigDialog::layoutFollowsTheTables_data()
{
    loadState_data();
}

void TestConfigDialog::layoutFollowsTheTables()
{
    QFETCH(int, model);
    ConfigDialog* d = open(model);
    // The window must be on the screen before positions are measured, since Qt may still lay out
    // widgets while it is being shown.
    QVERIFY(QTest::qWaitForWindowExposed(d));
    const DialogGeometry g = dialogGeometry(model);
    QCOMPARE(d->size(), twSize(g.client.width(), g.client.height()));
    QCOMPARE(d->SSTab1()->geometry(),
             twRect(g.tabControl.x(), g.tabControl.y(), g.tabControl.width(), g.tabControl.height()));
    QCOMPARE(d->Command11()->geometry(),
             twRect(g.returnButton.x(), g.returnButton.y(), g.returnButton.width(), g.returnButton.height()));

    // The table's rectangles are in twips and relative to the tab control, while a widget's own
    // position is relative to its parent. Hence the mapping to SSTab1 and the conversion to
    // pixels. A mismatch is logged because QVERIFY alone would only report false.
    auto placedAt = [&](QWidget* w, const QRect& twips) {
        const QRect expected = twRect(twips.x(), twips.y(), twips.width(), twips.height());
        const QRect actual(w->mapTo(d->SSTab1(), QPoint(0, 0)), w->size());
        if (actual != expected)
            qWarning() << w->objectName() << actual << expected;
        return actual == expected;
    };
    for (int page = 0; page < 4; ++page) {
        // Each page is brought to the front and events are run before measuring, as a tab page
        // that was never shown need not have its final size yet.
        d->SSTab1()->setCurrentIndex(page);
        QCoreApplication::processEvents();
        for (int i : pageRows(d->map(), page)) {
            // The row number serves as the position in the table as well, so rows must stay stored
            // in index order.
            const ParamRow& p = d->map().rows[size_t(i)];
            const RowGeometry r = rowGeometry(d->map(), i);
            QVERIFY(placedAt(d->Label1(p.captionLabel), r.caption));
            QVERIFY(placedAt(d->D_4WRW(i), r.readBack));
            QVERIFY(placedAt(d->Command3(i), r.button));
            QVERIFY(placedAt(p.kind == ParamKind::List ? static_cast<QWidget*>(d->comboOf(i)) : d->D_4wT(i), r.input));
            // within the tab control
            QVERIFY(d->SSTab1()->rect().contains(
                QRect(d->Command3(i)->mapTo(d->SSTab1(), QPoint(0, 0)), d->Command3(i)->size())));
        }
        if (page == PageInput && d->Label2())
            QVERIFY(placedAt(d->Label2(), hintLabelGeometry()));
    }
}

// Registers 1 to 32 are read in four requests of eight, starting at 1, 9, 17 and 25. Buffer index
// i and row i belong to register i + 1.
void TestConfigDialog::readBackInFourBlocks()
{
    ConfigDialog* d = open(1);
    for (int r = 1; r <= 32; ++r)
        fake_->holding[size_t(r)] = r % 2; // codes 0 and 1 have texts on every code row
    // Register 2 is row 1, which shows two decimals: 12345 becomes 123.45. Register 15 holds a
    // number with no list entry of its own to match by position, and 31 is shown as it stands.
    fake_->holding[2] = 12345;
    fake_->holding[15] = 31;
    fake_->holding[17] = 2;

    // readBack() returns before the link has answered, so the labels must still be empty here and
    // are only compared after dialogAnswered().
    d->readBack();
    // Nothing is shown before the answer is in.
    QVERIFY(d->awaitingLink());
    QCOMPARE(d->D_4WRW(7)->text(), QString());
    QVERIFY(dialogAnswered(d));

    const auto reads = fake_->callsOf(u"Get_4X_D8"_s);
    QCOMPARE(int(reads.size()), 4);
    for (int b = 0; b < 4; ++b) {
        QCOMPARE(reads[size_t(b)].reg, 1 + 8 * b);
        QCOMPARE(reads[size_t(b)].port, kPort);
        QCOMPARE(reads[size_t(b)].slave, kSlave);
    }
    QCOMPARE(fake_->countOf(u"Set_4X_D1"_s), 0);
    for (int i = 0; i < kParamCount; ++i) {
        QCOMPARE(d->SetupRegisters()[size_t(i)], fake_->holding[size_t(i + 1)]);
        // value() throws when a code has no text, so each code set above must be one its row
        // knows.
        QCOMPARE(d->D_4WRW(i)->text(), readBackText(d->map().rows[size_t(i)], fake_->holding[size_t(i + 1)]).value());
    }
    QCOMPARE(d->D_4WRW(1)->text(), u"123.45"_s);
    QCOMPARE(d->D_4WRW(14)->text(), u"31"_s);
    // Index 31 is register 32, the last one read. The entry after it must stay 0, which shows that
    // the fourth block does not run past its end.
    QCOMPARE(CONFIG1::storedRegisters()[31], fake_->holding[32]);
    QCOMPARE(CONFIG1::storedRegisters()[32], 0);
}

void TestConfigDialog::failedReadsLeaveTheLabelsEmpty()
{
    // A block without an answer shows nothing as the meter's setting: not the
    // texts for 0, not what an earlier tick read.
    ConfigDialog* d = open(1);
    QCOMPARE(d->statusField()->text(), QString());
    // Two settings work together: readsFail makes the reads fail, and linkCondition decides how
    // the status field words it.
    fake_->linkCondition = LinkCondition::NoAnswer;
    fake_->readsFail = true;
    QVERIFY(readBackNow(d));
    // All four blocks are still asked for although the first one failed.
    QCOMPARE(fake_->countOf(u"Get_4X_D8"_s), 4);
    for (int i = 0; i < kParamCount; ++i)
        QCOMPARE(d->D_4WRW(i)->text(), QString());
    // When no block was answered the message names no registers; when only some failed, as further
    // down, it lists their ranges.
    QCOMPARE(d->statusField()->text(), u"从站7无应答：设置未读到"_s);

    fake_->readsFail = false;
    fake_->linkCondition = LinkCondition::Answering;
    // Registers 1, 10 and 23 belong to rows 0, 9 and 22. Row 26 has no value set here, yet its
    // label must show a text again once its block is answered.
    fake_->holding[1] = 2;
    fake_->holding[10] = 1;
    fake_->holding[23] = 2;
    QVERIFY(readBackNow(d));
    QCOMPARE(d->D_4WRW(0)->text(), u"电流报警"_s);
    QCOMPARE(d->D_4WRW(9)->text(), u"电流"_s);
    QCOMPARE(d->D_4WRW(26)->text(), u"自动切换"_s);
    QCOMPARE(d->statusField()->text(), QString());

    // Two blocks of a tick go unanswered: their labels are emptied, the
    // others show what was read.
    fake_->duringCall = [&](const FakeLink::Call& c) {
        // The hook takes effect on the very call it is run for. Block 1 is answered, 9 fails, 17
        // is answered and 25 fails, so rows 8 to 15 and 24 to 31 lose their texts while rows 0 and
        // 22 keep theirs.
        fake_->readsFail = c.reg == 9 || c.reg == 25;
        fake_->linkCondition = fake_->readsFail ? LinkCondition::NoAnswer : LinkCondition::Answering;
    };
    QVERIFY(readBackNow(d));
    fake_->duringCall = {};
    QCOMPARE(d->D_4WRW(0)->text(), u"电流报警"_s);
    QCOMPARE(d->D_4WRW(22)->text(), u"2-19200"_s);
    for (int i : {8, 9, 15, 24, 25, 26})
        QCOMPARE(d->D_4WRW(i)->text(), QString());
    QCOMPARE(d->statusField()->text(), u"从站7无应答：寄存器9～16、25～32未读到"_s);
    QCOMPARE(d->SetupRegisters()[9], 1); // the buffer keeps what was read last
}

// An answered code that the row has no text for is not a failed read: the label keeps its last
// text, while the buffer takes the new code.
void TestConfigDialog::codeWithoutTextKeepsTheLabel()
{
    ConfigDialog* d = open(1);
    fake_->holding[1] = 1;
    fake_->holding[17] = 3;
    QVERIFY(readBackNow(d));
    QCOMPARE(d->D_4WRW(0)->text(), u"电压报警"_s);
    QCOMPARE(d->D_4WRW(16)->text(), u"3级亮度"_s);
    // The alarm types run from 0 to 3 and brightness starts at 1, so 4 and 0 have no text on these
    // two rows.
    fake_->holding[1] = 4;
    fake_->holding[17] = 0;
    QVERIFY(readBackNow(d));
    QCOMPARE(d->D_4WRW(0)->text(), u"电压报警"_s);
    QCOMPARE(d->D_4WRW(16)->text(), u"3级亮度"_s);
    QCOMPARE(d->SetupRegisters()[0], 4);
}

void TestConfigDialog::writes_data()
{
    // Besides "<entry N>" the text may be "<start>", which leaves the input as it was loaded.
    QTest::addColumn<int>("model");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("text"); // typed into the row's input; "<entry N>" picks entry N
    QTest::addColumn<int>("expected"); // value written, or -1 for nothing sent

    QTest::newRow("alarm type entry 2") << 1 << 0 << u"<entry 2>"_s << 2;
    // The value sent is not the list position. Brightness entry 0 writes 1, and entry 4 of the
    // display mode below writes 16.
    QTest::newRow("brightness entry 0 writes 1") << 1 << 16 << u"<entry 0>"_s << 1;
    QTest::newRow("display mode entry 16") << 1 << 14 << u"<entry 4>"_s << 16;
    QTest::newRow("display mode typed 31") << 1 << 14 << u"31"_s << 31;
    // A list row also takes typed text. Without digits it writes 0, a negative number goes out as
    // it is, and one too large for 32 bits sends nothing.
    QTest::newRow("list text without digits") << 1 << 15 << u"abc"_s << 0;
    QTest::newRow("list -5") << 1 << 23 << u"-5"_s << -5;
    QTest::newRow("list beyond 32 bits") << 1 << 22 << u"99999999999"_s << -1;
    QTest::newRow("baud start entry") << 1 << 22 << u"<start>"_s << 1;
    QTest::newRow("pick-up 12000") << 1 << 1 << u"12000"_s << 12000;
    // The limit is checked before rounding: 12000.01 would round to the allowed 12000 and -0.2 to
    // 0, yet both are refused. Values in range are rounded, 3.5 to 4 and 246.6 to 247.
    QTest::newRow("pick-up 12000.01") << 1 << 1 << u"12000.01"_s << -1;
    QTest::newRow("release -0.2") << 1 << 2 << u"-0.2"_s << -1;
    QTest::newRow("transmitter 3.5") << 1 << 7 << u"3.5"_s << 4;
    QTest::newRow("address 246.6") << 1 << 21 << u"246.6"_s << 247;
    // An empty box is refused for the address but writes 0 for the delay.
    QTest::newRow("address empty") << 1 << 21 << u""_s << -1;
    QTest::newRow("delay empty") << 1 << 24 << u""_s << 0;
    QTest::newRow("delay 61") << 1 << 24 << u"61"_s << -1;
    QTest::newRow("second display mode entry 1") << 2 << 14 << u"<entry 1>"_s << 1;
    QTest::newRow("second display switching writes register 26") << 2 << 25 << u"<entry 1>"_s << 1;
    QTest::newRow("second unit writes register 27") << 2 << 26 << u"<entry 1>"_s << 1;
    QTest::newRow("second address 248") << 2 << 21 << u"248"_s << -1;
    QTest::newRow("second upper 9999") << 2 << 20 << u"9999"_s << 9999;
}

void TestConfigDialog::writes()
{
    QFETCH(int, model);
    QFETCH(int, index);
    QFETCH(QString, text);
    QFETCH(int, expected);
    ConfigDialog* d = open(model);
    d->SSTab1()->setCurrentIndex(d->map().rows[size_t(index)].page);
    // Marker values that no row of the data writes, so a pending value that was left alone can be
    // told from one that was set.
    readings_->LinkParams[PendingChoice] = 777;
    readings_->LinkParams[PendingNumber] = 888;

    QString shownBefore;
    if (text.startsWith(u"<entry ")) {
        // Character 7 of "<entry 2>" is the digit, so only entries 0 to 9 can be picked this way.
        d->comboOf(index)->setCurrentIndex(text.mid(7, 1).toInt());
    } else if (text != u"<start>") {
        typeInto(d, index, text);
    }
    // Taken after the input was made and before the press, to show that the press neither
    // reformats nor clears it: 3.5 stays 3.5 although 4 is sent.
    shownBefore = d->D_4wT(index) ? d->D_4wT(index)->text() : d->comboOf(index)->currentText();
    press(d->Command3(index));
    QVERIFY(dialogAnswered(d));

    const auto writes = fake_->callsOf(u"Set_4X_D1"_s);
    const bool list = d->map().rows[size_t(index)].kind == ParamKind::List;
    if (expected == -1) {
        QVERIFY(writes.empty());
        QCOMPARE(readings_->LinkParams[PendingChoice], 777);
        QCOMPARE(readings_->LinkParams[PendingNumber], 888);
    } else {
        QCOMPARE(int(writes.size()), 1);
        QCOMPARE(writes[0].reg, index + 1);
        QCOMPARE(writes[0].value, expected);
        QCOMPARE(writes[0].port, kPort);
        QCOMPARE(writes[0].slave, kSlave);
        // A list row sets only PendingChoice and a numeric row only PendingNumber; the other must
        // still hold its marker.
        QCOMPARE(readings_->LinkParams[list ? PendingChoice : PendingNumber], expected);
        QCOMPARE(readings_->LinkParams[list ? PendingNumber : PendingChoice], list ? 888 : 777);
    }
    // the press changes nothing on the screen
    QCOMPARE(d->D_4wT(index) ? d->D_4wT(index)->text() : d->comboOf(index)->currentText(), shownBefore);
    QCOMPARE(d->D_4WRW(index)->text(), QString());
    QCOMPARE(d->statusField()->text(), QString()); // a write that was taken says nothing
    // A write does not trigger a read of its own, so the row's label stays empty until the next
    // read-back.
    QCOMPARE(fake_->countOf(u"Get_4X_D8"_s), 0);
}

void TestConfigDialog::unwrittenIsRepeatedOnceThenSaid_data()
{
    QTest::addColumn<QList<int>>("results");
    QTest::addColumn<LinkCondition>("condition"); // the link's after the last write
    QTest::addColumn<int>("sent");
    QTest::addColumn<QString>("said");
    const LinkCondition answering = LinkCondition::Answering;
    // The results answer the writes in order. A result of -8888 makes the dialog send once more,
    // while -1 is neither repeated nor reported.
    QTest::newRow("taken") << QList<int>{0} << answering << 1 << QString();
    QTest::newRow("other failure") << QList<int>{-1} << answering << 1 << QString();
    QTest::newRow("not written then taken") << QList<int>{-8888, 0} << answering << 2 << QString();
    // Three failures are queued but only two writes may go out, which shows that the repeat is not
    // itself repeated.
    QTest::newRow("no answer twice") << QList<int>{-8888, -8888, -8888} << LinkCondition::NoAnswer << 2
                                     << u"从站7无应答：报警2吸合值未写入"_s;
    QTest::newRow("refused twice") << QList<int>{-8888, -8888} << LinkCondition::Exception << 2
                                   << u"从站7拒绝写入：报警2吸合值未写入"_s;
}

void TestConfigDialog::unwrittenIsRepeatedOnceThenSaid()
{
    QFETCH(QList<int>, results);
    QFETCH(LinkCondition, condition);
    QFETCH(int, sent);
    QFETCH(QString, said);
    ConfigDialog* d = open(1);
    for (int r : results)
        fake_->writeResults.push_back(r);
    // Set before the press, since the message is worded from the link's condition: NoAnswer gives
    // 无应答 and Exception gives 拒绝写入.
    fake_->linkCondition = condition;
    d->SSTab1()->setCurrentIndex(PageRelays);
    typeInto(d, 4, u"5000"_s);
    press(d->Command3(4));
    QVERIFY(dialogAnswered(d));
    const auto writes = fake_->callsOf(u"Set_4X_D1"_s);
    QCOMPARE(int(writes.size()), sent);
    for (const auto& w : writes) {
        QCOMPARE(w.reg, 5);
        QCOMPARE(w.value, 5000);
        QCOMPARE(w.port, kPort);
        QCOMPARE(w.slave, kSlave);
    }
    QCOMPARE(d->statusField()->text(), said);
    QCOMPARE(d->D_4wT(4)->text(), u"5000"_s);
    QCOMPARE(fake_->countOf(u"Get_4X_D8"_s), 0);

    // The next write that is taken ends the message.
    fake_->writeResults.clear();
    fake_->linkCondition = LinkCondition::Answering;
    press(d->Command3(4));
    QVERIFY(dialogAnswered(d));
    QCOMPARE(d->statusField()->text(), QString());
}

void TestConfigDialog::ticksWhileAnswersAreAwaitedDoNothing()
{
    ConfigDialog* d = open(1);
    d->readBack();
    // The second call is dropped, not queued: four reads are counted, not eight.
    d->readBack(); // as a timer tick would while the first one's answer is awaited
    QVERIFY(dialogAnswered(d));
    QCOMPARE(fake_->countOf(u"Get_4X_D8"_s), 4);
    // and the next tick runs normally
    QVERIFY(readBackNow(d));
    QCOMPARE(fake_->countOf(u"Get_4X_D8"_s), 8);

    // A tick that comes while a write waits for the meter does not start a
    // read-back of its own.
    fake_->calls.clear();
    // The first result forces a repeat, so the hook tries to start a read-back during both sends,
    // and a further try follows the press. None of them may lead to a read.
    fake_->writeResults = {-8888, 0};
    fake_->duringCall = [&](const FakeLink::Call& c) {
        if (c.op == u"Set_4X_D1"_s)
            d->readBack();
    };
    d->SSTab1()->setCurrentIndex(PageRelays);
    press(d->Command3(0));
    d->readBack();
    QVERIFY(dialogAnswered(d));
    fake_->duringCall = {};
    QCOMPARE(fake_->countOf(u"Get_4X_D8"_s), 0);
    QCOMPARE(fake_->countOf(u"Set_4X_D1"_s), 2);
    QVERIFY(readBackNow(d));
    QCOMPARE(fake_->countOf(u"Get_4X_D8"_s), 4);
}

// A press during a read-back is neither lost nor sent in between: the write waits until all four
// blocks are done.
void TestConfigDialog::aWriteDuringAReadBackGoesOutAfterIt()
{
    ConfigDialog* d = open(1);
    d->SSTab1()->setCurrentIndex(PageInput);
    typeInto(d, 14, u"31"_s);
    d->readBack();
    press(d->Command3(14)); // while the read-back's answer is awaited
    QVERIFY(dialogAnswered(d));
    QStringList ops;
    for (const auto& c : fake_->calls)
        ops << c.op + QString::number(c.reg);
    // Each string is the operation followed by its register, so Get_4X_D817 is Get_4X_D8 at 17 and
    // Set_4X_D115 is Set_4X_D1 at 15.
    QCOMPARE(ops,
             (QStringList{u"Get_4X_D81"_s, u"Get_4X_D89"_s, u"Get_4X_D817"_s, u"Get_4X_D825"_s, u"Set_4X_D115"_s}));
    QVERIFY(readBackNow(d));
    QCOMPARE(d->D_4WRW(14)->text(), u"31"_s); // the read-back after the write shows it
}

void TestConfigDialog::returnWhileAReadBackIsAwaitedIsSafe()
{
    ConfigDialog* d = open(1);
    QPointer<ConfigDialog> watch(d);
    d->readBack();
    press(d->Command11());
    // Only deferred deletes run here, so the dialog is gone before the event loop gets a chance to
    // send the first block.
    flushDeletes();
    QVERIFY(!watch);
    QVERIFY(!testLauncher()->config1());
    QVERIFY(main_->isVisible());
    // The read-back ended with the dialog: none of its blocks went out.
    QCoreApplication::processEvents();
    QCOMPARE(fake_->countOf(u"Get_4X_D8"_s), 0);
}

void TestConfigDialog::dialogDeletedDuringALinkCallIsNotTouched()
{
    // A link that lets events run can see the dialog unloaded and deleted
    // while a read or a write waits for the meter.
    ConfigDialog* d = open(1);
    QPointer<ConfigDialog> watch(d);
    // The hook runs inside the link call. It checks watch because the repeated write calls it
    // again after the dialog is gone. Deleting directly after the return button is allowed, as Qt
    // drops the pending deferred delete with the object.
    fake_->duringCall = [&](const FakeLink::Call&) {
        if (watch) {
            press(watch->Command11());
            delete watch.data();
        }
    };
    d->readBack();
    QTRY_VERIFY(!watch);
    // The dialog vanished during block 1, so the other three are not requested. A write behaves
    // differently below: its repeat is still sent.
    QCOMPARE(fake_->countOf(u"Get_4X_D8"_s), 1);
    QVERIFY(main_->isVisible());

    d = open(1);
    // The hook holds watch by reference, so pointing it at the new dialog arms the same hook for
    // the write.
    watch = d;
    fake_->calls.clear();
    fake_->writeResults = {-8888, -8888};
    d->SSTab1()->setCurrentIndex(PageRelays);
    typeInto(d, 1, u"100"_s);
    press(d->Command3(1));
    QTRY_VERIFY(!watch);
    // the repeat still goes out with the value of the press
    const auto writes = fake_->callsOf(u"Set_4X_D1"_s);
    QCOMPARE(int(writes.size()), 2);
    QCOMPARE(writes[1].reg, 2);
    QCOMPARE(writes[1].value, 100);
    // The hook refers to the local watch, while the fake lives on until cleanup(), so it is
    // removed before this function ends.
    fake_->duringCall = {};
}

void TestConfigDialog::frameCloseRefusedAndEscIgnored()
{
    ConfigDialog* d = open(1);
    QVERIFY(QTest::qWaitForWindowExposed(d));
    // close() returns false when the close event is refused.
    QVERIFY(!d->close());
    QVERIFY(d->isVisible());
    QTest::keyClick(d, Qt::Key_Escape);
    // A key that a child does not use is passed up to its parent, so Esc is tried from a text box
    // and a list as well as on the dialog itself.
    d->D_4wT(7)->setFocus();
    QTest::keyClick(d->D_4wT(7), Qt::Key_Escape);
    QTest::keyClick(d->comboOf(9), Qt::Key_Escape);
    QCoreApplication::processEvents();
    QVERIFY(d->isVisible());
    QCOMPARE(d->CloseBlocked(), int16_t(-1));
    QVERIFY(!main_->isVisible());
    QVERIFY(fake_->calls.empty());
    QCOMPARE(testLauncher()->config1(), static_cast<CONFIG1*>(d));
}

void TestConfigDialog::returnShowsTheMainWindowAndReopenKeepsRegisters()
{
    ConfigDialog* d = open(1);
    fake_->holding[1] = 2;
    fake_->holding[22] = 99;
    QVERIFY(readBackNow(d));
    // These inputs are changed only to show that they do not survive: after reopening, the list is
    // back on its first entry and the box is empty.
    d->comboOf(0)->setCurrentIndex(3);
    d->D_4wT(1)->setText(u"5"_s);
    QPointer<ConfigDialog> watch(d);
    press(d->Command11());
    // The dialog can still be used here, because the return button hides it and makes the launcher
    // forget it, but the deletion waits for flushDeletes().
    QCOMPARE(d->CloseBlocked(), int16_t(0));
    QVERIFY(!d->isVisible());
    QVERIFY(!d->Timer1().isActive());
    QVERIFY(main_->isVisible());
    QVERIFY(!testLauncher()->config1());
    flushDeletes();
    QVERIFY(!watch);

    // reopened: loaded afresh, but the registers of the first opening remain
    d = open(1);
    QVERIFY(!main_->isVisible());
    QCOMPARE(d->comboOf(0)->currentText(), u"0:无报警"_s);
    QCOMPARE(d->D_4wT(1)->text(), QString());
    QCOMPARE(d->D_4WRW(0)->text(), QString());
    // A read that fails shows nothing, not what the first opening read.
    fake_->readsFail = true;
    QVERIFY(readBackNow(d));
    QCOMPARE(d->D_4WRW(0)->text(), QString());
    QCOMPARE(d->D_4WRW(21)->text(), QString());
    // The buffer still holds 2 and 99 from the first opening although the labels are empty, so a
    // label must not be filled from the buffer after a failed read.
    QCOMPARE(d->SetupRegisters()[0], 2);
    QCOMPARE(d->SetupRegisters()[21], 99);
    fake_->readsFail = false;
    QVERIFY(readBackNow(d));
    QCOMPARE(d->D_4WRW(0)->text(), u"电流报警"_s);
    QCOMPARE(d->D_4WRW(21)->text(), u"99"_s);
    // opening again while loaded shows the same dialog
    testLauncher()->open(1);
    QCOMPARE(dialogOf(1), d);
}

void TestConfigDialog::secondModelBrightnessRowIsDead()
{
    ConfigDialog* d = open(2);
    QComboBox* combo = d->Combo(11);
    QVERIFY(combo);
    QCOMPARE(combo, d->comboOf(16));
    QCOMPARE(combo->count(), 0);
    QVERIFY(!combo->isEnabled());
    QVERIFY(!d->Command3(16)->isEnabled());
    QVERIFY(!d->D_4WRW(16)->isEnabled());
    QVERIFY(!d->Label1(12)->isEnabled());
    QCOMPARE(d->Label1(12)->text(), u"显示亮度"_s);

    // On the first model code 2 has a brightness text; here the label must stay empty though the
    // register is read into the buffer.
    fake_->holding[17] = 2;
    fake_->holding[20] = 0;
    QVERIFY(readBackNow(d));
    QCOMPARE(d->SetupRegisters()[16], 2); // register 17 is still read
    QCOMPARE(d->D_4WRW(16)->text(), QString());
    QCOMPARE(d->D_4WRW(19)->text(), u"0-DC 5A/100MV，AC 5A"_s);
    d->SSTab1()->setCurrentIndex(PageInput);
    press(d->Command3(16));
    // Qt already keeps a click from reaching a disabled button, so the method is also called
    // directly to show that it refuses this row by itself.
    d->writeParameter(16);
    QCOMPARE(fake_->countOf(u"Set_4X_D1"_s), 0);
    QCOMPARE(d->comboOf(19)->itemText(0), u"0:DC 5A/75MV,AC 5A"_s);
    QCOMPARE(d->comboOf(14)->currentText(), u"0:电压电流功率频率"_s);
}

void TestConfigDialog::secondModelRowsOnTheTransmitterPage()
{
    ConfigDialog* d = open(2);
    QWidget* page = d->SSTab1()->widget(PageTransmitters);
    for (int i : {25, 26}) {
        QCOMPARE(d->Command3(i)->parentWidget(), page);
        QCOMPARE(d->comboOf(i)->parentWidget(), page);
        QCOMPARE(d->D_4WRW(i)->parentWidget(), page);
        QVERIFY(d->Command3(i)->isEnabled());
    }
    // Caption labels are not numbered like the rows: row 25 has Label1(24) and row 26 has
    // Label1(25), which is why the table carries captionLabel.
    QCOMPARE(d->Label1(24)->text(), u"显示切换"_s);
    QCOMPARE(d->Label1(25)->text(), u"单位切换"_s);
    QCOMPARE(d->Label1(24)->parentWidget(), page);
    fake_->holding[26] = 1;
    fake_->holding[27] = 1;
    QVERIFY(readBackNow(d));
    QCOMPARE(d->D_4WRW(25)->text(), u"轮显"_s);
    QCOMPARE(d->D_4WRW(26)->text(), u"固定KW"_s);
}

void TestConfigDialog::eachDialogKeepsItsOwnRegisters()
{
    ConfigDialog* first = open(1);
    fake_->holding[1] = 3;
    fake_->holding[20] = 1;
    QVERIFY(readBackNow(first));
    QCOMPARE(first->D_4WRW(0)->text(), u"功率报警"_s);
    press(first->Command11());

    // With the reads failing, anything shown or stored by the second dialog could only have come
    // from the first one's registers.
    fake_->readsFail = true;
    ConfigDialog* second = open(2);
    QVERIFY(readBackNow(second));
    QCOMPARE(second->D_4WRW(0)->text(), QString());
    QCOMPARE(second->D_4WRW(19)->text(), QString());
    QCOMPARE(CONFIG2::storedRegisters()[0], 0);
    QCOMPARE(CONFIG1::storedRegisters()[0], 3);
    QVERIFY(&registersOf(1) != &registersOf(2));
}

void TestConfigDialog::timerDrivesTheReadBack()
{
    fake_->holding[23] = 2;
    testLauncher()->open(1);
    ConfigDialog* d = dialogOf(1);
    // The timer is left running here. With a tick each second, 20 seconds leaves ample room on a
    // slow machine, and the wait ends as soon as the text appears.
    QTRY_COMPARE_WITH_TIMEOUT(d->D_4WRW(22)->text(), u"2-19200"_s, 20000);
    // At least four, not exactly four, since another tick may have begun by the time this is
    // counted.
    QVERIFY(fake_->countOf(u"Get_4X_D8"_s) >= 4);
    QCOMPARE(fake_->callsOf(u"Get_4X_D8"_s)[0].reg, 1);
}

QTEST_MAIN(TestConfigDialog)
#include "test_config_dialog.moc"
