// SPDX-License-Identifier: MIT
#include "link/connection_strip.h"

#include <QComboBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>

#include "app/numtext.h"
#include "app/shared_state.h"
#include "app/windows.h"
#include "link/Met1.h"
#include "link/link_rules.h"
#include "link/modbus_link.h"
#include "link/rtu_link.h"

namespace {
// The text of a list converted into `element`; a number beyond the 32-bit
// range leaves the element as it was.
void storeListNumber(const QComboBox* list, int element)
{
    if (!list)
        return;
    // Text that yields no number in range gives an empty optional, so the element keeps its
    // earlier value.
    if (const auto v = roundToInt32(leadingNumber(list->currentText())))
        shared().LinkParams[element] = *v;
}

// Index of the checked button of a group into `element`; none checked leaves it.
void storeCheckedIndex(const std::array<QRadioButton*, 3>& group, int element)
{
    for (int i = 0; i < 3; ++i)
        if (group[i] && group[i]->isChecked()) {
            shared().LinkParams[element] = i;
            return;
        }
}
} // namespace

ConnectionStrip::ConnectionStrip(const ConnectionControls& controls, QObject* parent) : QObject(parent), c_(controls)
{
    if (c_.Command9)
        connect(c_.Command9, &QPushButton::clicked, this, &ConnectionStrip::Open);
    if (c_.Command10)
        connect(c_.Command10, &QPushButton::clicked, this, &ConnectionStrip::Close);
    if (c_.Combo1) {
        // The signal reports later changes only, so the entry already shown needs the direct call
        // below.
        connect(c_.Combo1, &QComboBox::currentTextChanged, this, &ConnectionStrip::UpdatePortTip);
        UpdatePortTip();
    }
}

QString ConnectionStrip::portTipFor(const QString& text)
{
    // With no port number the device stays empty, so *port is read below only when it holds a
    // value.
    const auto port = roundToInt32(leadingNumber(text));
    const QString device = port ? RtuLink::deviceForPort(*port) : QString();
    if (device.isEmpty())
        return QStringLiteral("无此端口");
    if (isTcpDevice(device))
        return QStringLiteral("端口%1 = %2（Modbus TCP 网关）").arg(*port).arg(device);
    return QStringLiteral("端口%1 = %2").arg(*port).arg(device);
}

void ConnectionStrip::UpdatePortTip()
{
    if (c_.Combo1)
        c_.Combo1->setToolTip(portTipFor(c_.Combo1->currentText()));
}

void ConnectionStrip::Open()
{
    // Events handled while the link call waits can destroy this strip; self then turns null, and
    // c_ must not be touched any more.
    const QPointer<ConnectionStrip> self(this);
    SharedState& s = shared();
    storeListNumber(c_.Combo1, LinkPort);
    storeCheckedIndex(c_.Option1, LinkBaudCode);
    storeCheckedIndex(c_.Option2, LinkParityCode);
    storeListNumber(c_.Combo2, LinkSlave);
    // The result is only recorded: polling starts and Command21 is enabled after a failed open
    // too. LibmodbusLink tries a line that would not open again before each exchange.
    s.LinkParams[LinkOpenResult] =
        link().OpenPort_Modbus(s.LinkParams[LinkPort], s.LinkParams[LinkBaudCode], s.LinkParams[LinkParityCode]);
    // The poller is looked up after the link call, since Met1 clears the pointer when it is
    // destroyed. Starting an active timer would begin its 500 ms anew.
    if (Met1* poller = windows().poller; poller && !poller->Timer1.isActive())
        poller->Timer1.start(); // started, or left running
    // "7310设置" is usable again once the link is open.
    if (self && c_.Command21)
        c_.Command21->setEnabled(true);
}

void ConnectionStrip::Close()
{
    const QPointer<ConnectionStrip> self(this);
    // Closes the port stored by Open, not the one now shown: with 3 opened and the list moved to
    // 5, port 3 is closed. LibmodbusLink refuses a port other than its open one.
    link().ClosePort_Modbus(shared().LinkParams[LinkPort]);
    if (Met1* poller = windows().poller)
        poller->Timer1.stop();
    if (self && c_.Command21)
        c_.Command21->setEnabled(false);
}
