// SPDX-License-Identifier: MIT
#include "link/modbus_link.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <algorithm>
#include <iterator>

#include "link/link_rules.h"

// Gives links default behaviour built on their synchronous operations: one request turned into an
// answer, a batch, and a deferred open and close. Batches and opens are queued to the application
// object's event loop and run there in one go; without an application they run before the function
// returns. Queued work checks that the link still exists before using it, and that the receiver
// does before answering.
QString ModbusLink::deviceForPort(int port) const
{
    return deviceForPortNumber(port, {});
}

LinkAnswer ModbusLink::call(int32_t port, int32_t slave, const LinkRequest& r)
{
    LinkAnswer a;
    switch (r.op) {
    case LinkRequest::Op::Floats8: {
        float buf[8]{};
        // The float result is reduced to a sign: 0 for success, -1 for a negative value or NaN.
        a.result = Get_3X_DR8(port, slave, r.number, buf) >= 0.0f ? 0 : -1;
        if (a.result >= 0)
            std::copy(std::begin(buf), std::end(buf), a.floats.begin());
        break;
    }
    case LinkRequest::Op::InputRegister:
        a.result = Get_3X_D1(port, slave, r.number);
        break;
    case LinkRequest::Op::HoldingRegister:
        a.result = Get_4X_D1(port, slave, r.number);
        break;
    case LinkRequest::Op::Holdings8: {
        int32_t buf[8]{};
        a.result = Get_4X_D8(port, slave, r.number, buf);
        if (a.result >= 0)
            std::copy(std::begin(buf), std::end(buf), a.registers.begin());
        break;
    }
    case LinkRequest::Op::Coil:
        a.result = Get_0X_Bit1(port, slave, r.number);
        break;
    case LinkRequest::Op::Input:
        a.result = Get_1X_Bit1(port, slave, r.number);
        break;
    case LinkRequest::Op::WriteHolding:
        a.result = Set_4X_D1(port, slave, r.number, r.value);
        // The second attempt's result replaces the first, and the condition read below is the one
        // after it.
        if (a.result == kNotWritten && r.again)
            a.result = Set_4X_D1(port, slave, r.number, r.value);
        break;
    }
    a.condition = condition();
    return a;
}

LinkJob ModbusLink::submit(LinkBatch batch, QObject* receiver, LinkAnswered answered)
{
    LinkJob job;
    if (!QCoreApplication::instance()) {
        // No event loop to answer in: the requests are made now.
        std::vector<LinkAnswer> answers;
        for (const LinkRequest& r : batch.requests)
            answers.push_back(call(batch.port, batch.slave, r));
        if (receiver)
            answered(answers, false);
        return job;
    }
    // The copied job shares its cancel flag with the one returned, so cancelling that one reaches
    // this call. The link and the receiver are held weakly: the queue keeps neither alive.
    auto run = [this, life = std::weak_ptr<int>(life_), batch = std::move(batch), to = QPointer<QObject>(receiver),
                answered = std::move(answered), job] {
        std::vector<LinkAnswer> answers;
        for (const LinkRequest& r : batch.requests) {
            // Checked before each request, since the link may be gone by the time this runs; the
            // cancel flag can also stop a batch halfway.
            if (job.cancelled() || life.expired())
                return;
            answers.push_back(call(batch.port, batch.slave, r));
        }
        // A vanished receiver only drops the answers; the requests have been made by then.
        if (to && !job.cancelled())
            answered(answers, false);
    };
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(run), Qt::QueuedConnection);
    return job;
}

void ModbusLink::openLater(int32_t port, int32_t baudCode, int32_t parityCode, QObject* receiver,
                           std::function<void(int32_t result)> opened)
{
    // Each open takes its own number: if this one gets 1 and a close then raises the counter to 2,
    // the queued call finds 1 out of date and leaves the port alone.
    const uint64_t turn = ++laterTurn_;
    if (!QCoreApplication::instance()) {
        const int32_t result = OpenPort_Modbus(port, baudCode, parityCode);
        if (receiver)
            opened(result);
        return;
    }
    auto run = [this, life = std::weak_ptr<int>(life_), turn, port, baudCode, parityCode,
                to = QPointer<QObject>(receiver), opened = std::move(opened)] {
        // A close or another open given meanwhile comes after this one: this
        // open is not made at all.
        if (life.expired() || turn != laterTurn_)
            return;
        const int32_t result = OpenPort_Modbus(port, baudCode, parityCode);
        if (to)
            opened(result);
    };
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(run), Qt::QueuedConnection);
}

void ModbusLink::closeLater(int32_t port)
{
    // Raised because the close runs at once while an earlier open may still be queued; that open
    // would otherwise open the port again after it.
    ++laterTurn_;
    ClosePort_Modbus(port);
}
