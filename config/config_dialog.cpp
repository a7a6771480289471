// SPDX-License-Identifier: MIT
#include "config/config_dialog.h"

#include "config/dialog_layout.h"
#include "config/dialog_status.h"
#include "core/meter_tables.h"
#include "core/twips.h"
#include "link/modbus_link.h"
#include "ui/controls.h"
#include "ui/ui_style.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStringList>
#include <QTabWidget>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Builds a configuration window from a parameter map and keeps it in step with the meter. The
// constructor creates the tab pages and rows, fills the lists and starts a timer whose ticks send
// a read-back through the link; the answers land in the model's register buffer and from there in
// the labels. The edit buttons send single-register writes, and while one is pending no new
// read-back starts. Failures of both paths are kept as two notes that showStatus() joins.
// returnToMain() ends it all: it stops the timer, lets the close through and schedules the
// deletion.
const QColor kWindowColour(0xC0, 0xC0, 0xC0);
const QColor kReadBackColour(0xFF, 0xFF, 0xFF);
const QColor kReturnColour(0xFF, 0x00, 0x00);
const QColor kGreyedText(0x80, 0x80, 0x80);
const QColor kFailureText(0xC0, 0x00, 0x00);

} // namespace

ConfigDialog::ConfigDialog(const ParamMap& map, Registers& setupRegisters, MeterTables& readings, ModbusLink& link,
                           QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      map_(map), registers_(&setupRegisters), readings_(readings), link_(link)
{
    // Closing this window never ends the program; only the main window does.
    setAttribute(Qt::WA_QuitOnClose, false);
    closeBlocked_ = kFlagSet;
    // The window comes first, because fillLists() works on the combo boxes that buildRow()
    // creates.
    buildWindow();
    fillLists();

    timer_.setObjectName(u"Timer1"_s);
    timer_.setInterval(1000);
    // The first tick comes a second after construction, so the read-back labels start out empty.
    connect(&timer_, &QTimer::timeout, this, &ConfigDialog::readBack);
    timer_.start();
}

ConfigDialog::~ConfigDialog()
{
    // The dialog can also be deleted without its return button, as ConfigLauncher's destructor
    // does, so a read-back in flight is cancelled here too.
    readBackJob_.cancel();
}

void ConfigDialog::buildWindow()
{
    const DialogGeometry geometry = dialogGeometry(map_.model);
    setObjectName(map_.model == 2 ? u"CONFIG2"_s : u"CONFIG1"_s);
    setWindowTitle(tr("功能配置"));
    setFixedSize(twSize(geometry.client.width(), geometry.client.height()));
    setFont(songti(10.5, true, true));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kWindowColour);
    // Greyed controls stay readable on the grey window.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        pal.setColor(QPalette::Disabled, role, kGreyedText);
    setPalette(pal);
    setAutoFillBackground(true);

    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(u"SSTab1"_s);
    const QRect t = geometry.tabControl;
    tabs_->setGeometry(twRect(t.x(), t.y(), t.width(), t.height()));
    const QStringList titles = pageTitles();
    for (int p = 0; p < kPageCount; ++p) {
        auto* page = new QWidget;
        page->setObjectName(QStringLiteral("SSTab1Page%1").arg(p));
        page->setAutoFillBackground(true);
        // Installed before addTab(), so that the filter also sees the geometry the tab control
        // gives the page. No row exists at that point, and placePage() then has nothing to move.
        page->installEventFilter(this);
        // The page number serves both as index here and as tab index, so pages must be added in
        // the order of their numbers.
        pages_[size_t(p)] = page;
        tabs_->addTab(page, titles[p]);
    }

    for (int i = 0; i < kParamCount; ++i)
        buildRow(i);

    if (map_.hintLabel) {
        hint_ = new QLabel(hintLabelText(), pages_[PageInput]);
        hint_->setObjectName(u"Label2"_s);
        // Kept with the rows of its page, so placePage() moves the hint together with them.
        placed_[PageInput].push_back({hint_, hintLabelGeometry()});
    }

    returnButton_ = new QPushButton(tr(" Esc 返回"), this);
    returnButton_->setObjectName(u"Command11"_s);
    returnButton_->setFont(songti(10.5, false, true));
    QPalette red = returnButton_->palette();
    red.setColor(QPalette::Button, kReturnColour);
    returnButton_->setPalette(red);
    returnButton_->setAutoFillBackground(true);
    const QRect r = geometry.returnButton;
    // Placed once in window coordinates: the button is a child of the window, not of a tab page,
    // so placePage() has no part in it.
    returnButton_->setGeometry(twRect(r.x(), r.y(), r.width(), r.height()));
    connect(returnButton_, &QPushButton::clicked, this, &ConfigDialog::returnToMain);

    statusField_ = new QLabel(this);
    statusField_->setObjectName(u"StatusField"_s);
    statusField_->setFont(songti(9));
    statusField_->setWordWrap(true);
    statusField_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setTextColour(statusField_, kFailureText);
    const QRect sf = geometry.statusField;
    statusField_->setGeometry(twRect(sf.x(), sf.y(), sf.width(), sf.height()));

    // A first placement; each page is placed again once the tab control has
    // laid it out (see eventFilter).
    for (QWidget* page : pages_)
        placePage(page);
    // No caption is cut off with the fonts of this system.
    for (QLabel* caption : captionLabels_)
        if (caption)
            shrinkToFit(caption);
    tabs_->setCurrentIndex(PageTransmitters);
}

// Creates the four controls of parameter i and records their layout places in placed_ without
// setting a geometry; placePage() does that, as it knows the page's offset inside the tab control.
// The pages must exist already.
void ConfigDialog::buildRow(int i)
{
    const ParamRow& p = map_.rows[size_t(i)];
    QWidget* page = pages_[size_t(p.page)];
    const RowGeometry g = rowGeometry(map_, i);
    auto& placed = placed_[size_t(p.page)];

    auto* caption = new QLabel(p.caption, page);
    caption->setObjectName(indexed("Label1", p.captionLabel));
    caption->setFont(songti(9, false, true));
    // Captions are filed by label number, the other controls by parameter number. Parameter 3 of
    // the first model has caption label 8, so its caption is captionLabels_[8] while its button is
    // buttons_[3].
    captionLabels_[size_t(p.captionLabel)] = caption;
    placed.push_back({caption, g.caption});

    auto* readBackLabel = new QLabel(page);
    readBackLabel->setObjectName(indexed("D_4WRW", i));
    readBackLabel->setFont(songti(10.5, false, true));
    readBackLabel->setFrameShape(QFrame::Box);
    readBackLabel->setLineWidth(1);
    setBackground(readBackLabel, kReadBackColour);
    readBackLabels_[size_t(i)] = readBackLabel;
    placed.push_back({readBackLabel, g.readBack});

    QWidget* input = nullptr;
    if (p.kind == ParamKind::List) {
        auto* combo = new QComboBox(page);
        combo->setObjectName(p.comboName());
        combo->setFont(songti(9, false, true));
        // Lets the operator type a number that is not in the list. It also creates the line edit
        // that fillLists() and the handler below use without a null check.
        combo->setEditable(true);
        // The list stays as filled, and what the operator types stays as typed.
        combo->setInsertPolicy(QComboBox::NoInsert);
        combo->setCompleter(nullptr);
        // This blank remains in a combo box that fillLists() skips, such as that of parameter 16
        // in the second model.
        combo->setEditText(u" "_s);
        // A chosen entry is shown from its start, where its number stands.
        connect(combo, &QComboBox::activated, combo, [combo](int) { combo->lineEdit()->setCursorPosition(0); });
        combos_[size_t(i)] = combo;
        input = combo;
    } else {
        auto* box = new QLineEdit(page);
        box->setObjectName(indexed("D_4wT", i));
        // For each parameter just one of textBoxes_ and combos_ is set, by its kind; the other
        // entry stays null.
        textBoxes_[size_t(i)] = box;
        input = box;
    }
    placed.push_back({input, g.input});

    auto* button = new QPushButton(tr("修改"), page);
    button->setObjectName(indexed("Command3", i));
    buttons_[size_t(i)] = button;
    placed.push_back({button, g.button});
    connect(button, &QPushButton::clicked, this, [this, i] { writeParameter(i); });

    // A disabled row is still built, so the arrays have no gaps and the row is seen greyed.
    // Reading and writing skip it by the same flag.
    if (p.disabled) {
        caption->setEnabled(false);
        readBackLabel->setEnabled(false);
        input->setEnabled(false);
        button->setEnabled(false);
    }
}

// Fills the lists in the map's order and shows each start entry. startEntry is a position in the
// list: the baud rate has 1, which shows the second entry, 9600.
void ConfigDialog::fillLists()
{
    for (int i : map_.fillOrder) {
        const ParamRow& p = map_.rows[size_t(i)];
        QComboBox* combo = combos_[size_t(i)];
        if (!combo || p.disabled)
            continue;
        combo->addItems(p.entries);
        if (p.startEntry >= 0 && p.startEntry < p.entries.size()) {
            combo->setCurrentIndex(p.startEntry);
            combo->setEditText(p.entries[p.startEntry]);
            combo->lineEdit()->setCursorPosition(0);
        }
    }
}

// Sets the geometry of everything recorded for one page. It can run any number of times, since it
// starts from the recorded layout units and not from the current positions.
void ConfigDialog::placePage(QWidget* page)
{
    const auto it = std::find(pages_.begin(), pages_.end(), page);
    if (it == pages_.end())
        return;
    // Row places are given relative to the tab control, tab row included.
    const QPoint offset = page->parentWidget() ? page->mapTo(tabs_, QPoint(0, 0)) : QPoint(0, 0);
    for (const Placed& p : placed_[size_t(it - pages_.begin())]) {
        if (!p.widget)
            continue;
        const QRect r = p.twips;
        // Converts to pixels first, then from tab control to page coordinates. With the page at
        // (2, 25) in the tab control, a control meant for (100, 60) goes to (98, 35) on the page.
        p.widget->setGeometry(twRect(r.x(), r.y(), r.width(), r.height()).translated(-offset));
    }
}

// Places a page again whenever it is moved, resized or shown. The event is only observed: the base
// class's result is returned, so the page still receives it.
bool ConfigDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::Show) {
        if (auto* page = qobject_cast<QWidget*>(watched))
            placePage(page);
    }
    return QWidget::eventFilter(watched, event);
}

QPushButton* ConfigDialog::Command3(int i) const
{
    return i >= 0 && i < kParamCount ? buttons_[size_t(i)] : nullptr;
}

QLabel* ConfigDialog::D_4WRW(int i) const
{
    return i >= 0 && i < kParamCount ? readBackLabels_[size_t(i)] : nullptr;
}

QLineEdit* ConfigDialog::D_4wT(int i) const
{
    return i >= 0 && i < kParamCount ? textBoxes_[size_t(i)] : nullptr;
}

QLabel* ConfigDialog::Label1(int k) const
{
    return k >= 0 && k < kParamCount ? captionLabels_[size_t(k)] : nullptr;
}

QComboBox* ConfigDialog::comboOf(int i) const
{
    return i >= 0 && i < kParamCount ? combos_[size_t(i)] : nullptr;
}

// Searches by the number in the combo box's name, which differs from the parameter number: in both
// maps Combo(22) belongs to parameter 0, while comboOf(22) is the box of parameter 22, Combo19.
QComboBox* ConfigDialog::Combo(int n) const
{
    for (const ParamRow& p : map_.rows)
        if (p.kind == ParamKind::List && p.comboNumber == n)
            return combos_[size_t(p.index)];
    return nullptr;
}

void ConfigDialog::readBack()
{
    // One tick at a time, and none while a write of this dialog waits for the meter.
    if (unloaded_ || readBackRunning_ || writesInFlight_ > 0)
        return;
    // Set before the batch is submitted and cleared in readBackAnswered(), so ticks in between
    // return early and batches do not pile up.
    readBackRunning_ = true;
    LinkBatch batch;
    batch.port = readings_.LinkParams[LinkPort];
    batch.slave = readings_.LinkParams[LinkSlave];
    // The register numbers start at 1: block 0 asks from register 1, block 2 from 2 * 8 + 1 = 17.
    for (int block = 0; block < kReadBackRegisters / kReadBackBlock; ++block)
        batch.requests.push_back({LinkRequest::Op::Holdings8, block * kReadBackBlock + 1});
    // Copied before the batch is moved away. A failure text then names the slave that was asked,
    // even if LinkParams has changed by the time the answer comes.
    const int32_t slave = batch.slave;
    readBackJob_ = link_.submit(std::move(batch), this, [this, slave](const std::vector<LinkAnswer>& answers, bool) {
        readBackAnswered(answers, slave);
    });
}

// Takes the answers of one tick block by block, so one failed block does not keep the others from
// being shown. After an unload it touches neither buffer nor labels.
void ConfigDialog::readBackAnswered(const std::vector<LinkAnswer>& answers, int32_t slave)
{
    readBackRunning_ = false;
    if (unloaded_)
        return;
    FailedBlocks failed{};
    LinkCondition cause = LinkCondition::NoAnswer; // the link's condition after the first failed block
    int causeSlave = 0;
    for (int block = 0; block < int(answers.size()) && block < kReadBackRegisters / kReadBackBlock; ++block) {
        const LinkAnswer& a = answers[size_t(block)];
        const bool answered = a.result >= 0;
        // Copied before showBlock(), which reads the buffer. A block without an answer keeps its
        // earlier values in the buffer, although its labels are emptied.
        if (answered)
            std::copy(a.registers.begin(), a.registers.end(), registers_->begin() + block * kReadBackBlock);
        // Only the first failed block supplies the cause, so this test must come before
        // failed[block] is set below.
        if (!answered && std::none_of(failed.begin(), failed.end(), [](bool f) { return f; })) {
            cause = a.condition;
            causeSlave = slave;
        }
        failed[size_t(block)] = !answered;
        showBlock(block, answered);
    }
    readBackNote_ = readBackFailureText(failed, cause, causeSlave);
    showStatus();
}

void ConfigDialog::showBlock(int block, bool answered)
{
    const int first = block * kReadBackBlock;
    // Registers beyond the last parameter are read too, but have no row to show them.
    const int last = std::min(first + kReadBackBlock, kParamCount);
    for (int i = first; i < last; ++i) {
        const ParamRow& p = map_.rows[size_t(i)];
        if (p.disabled)
            continue; // never set
        // Three outcomes: no answer empties the label, a value with a text replaces it, and a code
        // the row has no text for leaves the former text standing.
        if (!answered)
            readBackLabels_[size_t(i)]->clear();
        else if (const auto text = readBackText(p, (*registers_)[size_t(i)]))
            readBackLabels_[size_t(i)]->setText(*text);
    }
}

void ConfigDialog::showStatus()
{
    QStringList parts;
    for (const QString* note : {&readBackNote_, &writeNote_})
        if (!note->isEmpty())
            parts << *note;
    statusField_->setText(parts.join(tr("；")));
}

void ConfigDialog::writeParameter(int i)
{
    if (unloaded_ || i < 0 || i >= kParamCount)
        return;
    const ParamRow& p = map_.rows[size_t(i)];
    if (p.disabled)
        return;
    // A list is read by its text, not by its selected index, so a typed number counts as well as a
    // chosen entry.
    const QString text = p.kind == ParamKind::List ? combos_[size_t(i)]->currentText() : textBoxes_[size_t(i)]->text();
    const std::optional<int32_t> value = writeValue(p, text);
    // Refused input ends here without a message: nothing is sent, and an earlier write failure
    // stays in the status field.
    if (!value)
        return;
    readings_.LinkParams[p.kind == ParamKind::List ? PendingChoice : PendingNumber] = *value;

    // A write the meter did not take (refused with an exception, or not
    // answered at all) is sent once more; if that is not taken either, the
    // status says that nothing was written.
    LinkBatch batch;
    batch.port = readings_.LinkParams[LinkPort];
    batch.slave = readings_.LinkParams[LinkSlave];
    batch.requests.push_back({LinkRequest::Op::WriteHolding, p.registerNumber(), *value, true});
    // A counter and not a flag, since several buttons can be pressed before the first answer
    // comes. Read-backs resume when it is back at 0.
    ++writesInFlight_;
    const int32_t slave = batch.slave;
    link_.submit(
        std::move(batch), this, [this, slave, caption = p.caption](const std::vector<LinkAnswer>& answers, bool) {
            --writesInFlight_;
            // An empty answer list counts as not taken and is reported like a closed port.
            const bool taken = !answers.empty() && answers.front().result != ModbusLink::kNotWritten;
            const LinkCondition condition = answers.empty() ? LinkCondition::Closed : answers.front().condition;
            // There is one note for all parameters, so a write that is taken also clears the
            // failure of an earlier one.
            writeNote_ = taken ? QString() : writeFailureText(condition, slave, caption);
            showStatus();
        });
}

void ConfigDialog::returnToMain()
{
    if (unloaded_)
        return;
    // Must be cleared before close(), or closeEvent() would ignore the request.
    closeBlocked_ = kFlagClear;
    // Makes a second call return at once and keeps later ticks, answers and edit buttons from
    // acting while the deletion is pending.
    unloaded_ = true;
    timer_.stop();
    // A read-back under way ends before its next block; a write goes on.
    readBackJob_.cancel();
    close();
    // Deferred, because this runs inside the return button's clicked signal and the button is a
    // child of the dialog. The dialog therefore still exists while the handlers of returned() run.
    deleteLater();
    emit returned();
}

void ConfigDialog::placeInScreenCentre()
{
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // With an available area of 1920 by 1040 at (0, 0), the centre is (959, 519), and an 800 by
    // 400 window goes to (559, 319).
    move(area.center() - QPoint(width() / 2, height() / 2));
}

void ConfigDialog::closeEvent(QCloseEvent* event)
{
    // Only the return button closes the dialog.
    if (closeBlocked_ != kFlagClear)
        event->ignore();
    else
        event->accept();
}
