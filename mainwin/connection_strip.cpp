// SPDX-License-Identifier: MIT
#include "mainwin/connection_strip.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>

#include "core/meter_tables.h"
#include "core/numtext.h"
#include "core/twips.h"
#include "link/link_rules.h"
#include "link/modbus_link.h"
#include "station/Met1.h"
#include "ui/controls.h"
#include "ui/ui_style.h"

namespace {
// The text of a list converted into `element`; a number beyond the 32-bit
// range leaves the element as it was.
void storeListNumber(const QComboBox* list, MeterTables& readings, int element)
{
    // A missing list leaves the element alone, so the value stored there earlier stays in force.
    if (!list)
        return;
    // The list is editable, so its text is read rather than its index: the entry "3 " is stored as
    // 3, and a number typed by hand goes the same way.
    if (const auto v = roundToInt32(leadingNumber(list->currentText())))
        readings.LinkParams[element] = *v;
}

// Index of the checked button of a group into `element`; none checked leaves it.
void storeCheckedIndex(const std::array<QRadioButton*, 3>& group, MeterTables& readings, int element)
{
    // The position in the array is the stored code, so the order in which build() fills the group
    // gives the code its meaning: 4800, 9600, 19200 are 0, 1, 2, and no, odd, even parity are 0,
    // 1, 2.
    for (int i = 0; i < 3; ++i)
        if (group[i] && group[i]->isChecked()) {
            readings.LinkParams[element] = i;
            return;
        }
}
} // namespace

// Each control may be null, and is then simply not connected.
ConnectionStrip::ConnectionStrip(const ConnectionControls& controls, MeterTables& readings, ModbusLink& link,
                                 Met1* poller, QObject* parent)
    : QObject(parent), c_(controls), readings_(readings), link_(link), poller_(poller)
{
    if (c_.Command9)
        connect(c_.Command9, &QPushButton::clicked, this, &ConnectionStrip::open);
    if (c_.Command10)
        connect(c_.Command10, &QPushButton::clicked, this, &ConnectionStrip::close);
    // The signal comes only when the text changes, and the list already has its text by now, so
    // the first tip is set by hand.
    if (c_.Combo1) {
        connect(c_.Combo1, &QComboBox::currentTextChanged, this, &ConnectionStrip::updatePortTip);
        updatePortTip();
    }
}

// Makes the four frames and two buttons under `window` and returns pointers to the controls the
// strip works with. Command21 is not made here; open and close treat it as optional.
ConnectionControls ConnectionStrip::build(QWidget* window)
{
    ConnectionControls c;
    QGroupBox* frame6 = makeFrame(window, QStringLiteral("Frame6"), tr("通讯端口选择"), twRect(210, 0, 2115, 585));
    setFrameCaptionColour(frame6, QColor(0xFF, 0, 0));
    makeLabel(frame6, indexed("Label1", 0), tr("通讯端口"), twRect(120, 240, 795, 195));
    c.Combo1 = new QComboBox(frame6);
    c.Combo1->setObjectName(QStringLiteral("Combo1"));
    // Editable with NoInsert: a typed number is used as it stands, without becoming a new entry of
    // the list.
    c.Combo1->setEditable(true);
    c.Combo1->setInsertPolicy(QComboBox::NoInsert);
    c.Combo1->setGeometry(twRect(990, 210, 1005, 300));

    QGroupBox* frame50 = makeFrame(window, QStringLiteral("Frame5(0)"), tr("模块地址"), twRect(2220, 0, 2175, 585));
    makeLabel(frame50, indexed("Label1", 1), tr("模块地址"), twRect(120, 240, 795, 285));
    c.Combo2 = new QComboBox(frame50);
    c.Combo2->setObjectName(QStringLiteral("Combo2"));
    c.Combo2->setEditable(true);
    c.Combo2->setInsertPolicy(QComboBox::NoInsert);
    c.Combo2->setGeometry(twRect(960, 210, 1095, 300));

    QGroupBox* frame21 = makeFrame(window, QStringLiteral("Frame2(1)"), tr("波特率"), twRect(4470, 0, 2865, 585));
    setFrameCaptionColour(frame21, QColor(0, 0x80, 0));
    const QString bauds[3] = {QStringLiteral("4800"), QStringLiteral("9600"), QStringLiteral("19200")};
    const QRect baudRects[3] = {twRect(180, 180, 855, 315), twRect(1140, 180, 675, 345), twRect(2010, 180, 795, 345)};
    auto* baudGroup = new QButtonGroup(frame21);
    for (int i = 0; i < 3; ++i) {
        c.Option1[i] = new QRadioButton(bauds[i], frame21);
        c.Option1[i]->setObjectName(indexed("Option1", i));
        c.Option1[i]->setGeometry(baudRects[i]);
        c.Option1[i]->setStyleSheet(QStringLiteral("QRadioButton { spacing: 2px; }"));
        setTextColour(c.Option1[i], Qt::black);
        baudGroup->addButton(c.Option1[i], i);
    }

    QGroupBox* frame51 = makeFrame(window, QStringLiteral("Frame5(1)"), tr("校验方式"), twRect(7410, 0, 3255, 585));
    const QString parities[3] = {tr("无校验"), tr("奇校验"), tr("偶校验")};
    const QRect parityRects[3] = {twRect(120, 180, 975, 285), twRect(1200, 180, 885, 315), twRect(2250, 180, 915, 315)};
    auto* parityGroup = new QButtonGroup(frame51);
    for (int i = 0; i < 3; ++i) {
        c.Option2[i] = new QRadioButton(parities[i], frame51);
        c.Option2[i]->setObjectName(indexed("Option2", i));
        c.Option2[i]->setGeometry(parityRects[i]);
        c.Option2[i]->setStyleSheet(QStringLiteral("QRadioButton { spacing: 2px; }"));
        parityGroup->addButton(c.Option2[i], i);
    }

    c.Command9 = makeCommand(window, 9, tr("打开"), twRect(10770, 120, 825, 435));
    c.Command10 = makeCommand(window, 10, tr("关闭"), twRect(11730, 120, 825, 435));
    c.Command9->setFont(songti(9));
    c.Command10->setFont(songti(9));

    for (int i = 1; i <= 20; ++i)
        c.Combo1->addItem(QStringLiteral("%1 ").arg(i));
    c.Combo1->setCurrentIndex(0);
    // The defaults are 9600 (code 1) and no parity (code 0).
    c.Option1[1]->setChecked(true);
    c.Option2[0]->setChecked(true);
    for (int i = 1; i <= 16; ++i)
        c.Combo2->addItem(QStringLiteral("%1 ").arg(i));
    c.Combo2->setCurrentIndex(0);
    // The text field of an editable list lies over the list's own field, which
    // is plain Base there; filled by the text field itself (the same pixels),
    // it is opaque, so its cursor's blink repaints the text field alone, not
    // the list, the frame and the window under it.
    for (QComboBox* list : {c.Combo1, c.Combo2})
        list->lineEdit()->setAutoFillBackground(true);
    return c;
}

// Text without a usable number and a port without a device get the same tip. Past that early
// return the device is not empty, so `port` holds a value and can be dereferenced.
QString ConnectionStrip::portTipFor(const QString& text, const ModbusLink& link)
{
    const auto port = roundToInt32(leadingNumber(text));
    const QString device = port ? link.deviceForPort(*port) : QString();
    if (device.isEmpty())
        return tr("无此端口");
    if (isTcpDevice(device))
        return tr("端口%1 = %2（Modbus TCP 网关）").arg(*port).arg(device);
    return tr("端口%1 = %2").arg(*port).arg(device);
}

void ConnectionStrip::updatePortTip()
{
    if (c_.Combo1)
        c_.Combo1->setToolTip(portTipFor(c_.Combo1->currentText(), link_));
}

void ConnectionStrip::open()
{
    // Set at the request, before the link has answered; opening_ marks the wait until
    // openAnswered.
    open_ = true;
    opening_ = true;
    // The answer carries this number back, so that a later open or close can disown it.
    const uint64_t turn = ++turn_;
    MeterTables& s = readings_;
    // The settings go into the table first because the request below takes them from there; an
    // element whose control gives nothing is sent with its earlier value.
    storeListNumber(c_.Combo1, s, LinkPort);
    storeCheckedIndex(c_.Option1, s, LinkBaudCode);
    storeCheckedIndex(c_.Option2, s, LinkParityCode);
    storeListNumber(c_.Combo2, s, LinkSlave);
    // The line opens on the link's thread; what follows the open waits for its answer.
    link_.openLater(s.LinkParams[LinkPort], s.LinkParams[LinkBaudCode], s.LinkParams[LinkParityCode], this,
                    [this, turn](int32_t result) { openAnswered(turn, result); });
}

void ConnectionStrip::openAnswered(uint64_t turn, int32_t result)
{
    // Example: open takes turn 1, close moves turn_ to 2, and the answer for turn 1 is dropped
    // here; otherwise it would start the poller again after the close.
    if (turn != turn_)
        return; // "关闭" or another "打开" since
    opening_ = false;
    // Stored before the signal, so that receivers of opened() already find the result in the
    // table.
    readings_.LinkParams[LinkOpenResult] = result;
    // A receiver of opened() may delete this strip; the pointer is then null, and no member may be
    // touched after the signal without testing it first.
    const QPointer<ConnectionStrip> self(this);
    emit opened();
    if (self && poller_ && !poller_->Timer1.isActive())
        poller_->Timer1.start(); // started, or left running
    // "7310设置" is usable again once the link is open.
    if (self && c_.Command21)
        c_.Command21->setEnabled(true);
}

void ConnectionStrip::close()
{
    // Makes the answer to an open still under way stale.
    ++turn_;
    open_ = false;
    opening_ = false;
    // The port comes from the table, not from the list: after opening port 3 and choosing 5 in the
    // list, it is still 3 that is closed.
    link_.closeLater(readings_.LinkParams[LinkPort]);
    if (poller_)
        poller_->Timer1.stop();
    // Stays disabled until openAnswered accepts the answer to a later open.
    if (c_.Command21)
        c_.Command21->setEnabled(false);
}
