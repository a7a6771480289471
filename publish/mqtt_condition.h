// SPDX-License-Identifier: MIT
#pragma once

#include <QMetaType>
#include <QString>
#include <cstdint>

#include "core/status_board.h"

// The publisher's condition, as the status field and the headless logger show it.
struct MqttCondition {
    enum class State {
        Starting,      // not yet tried
        Connecting,    // the first attempt is under way
        Connected,     // the broker accepted the connection
        CannotConnect, // the last attempt failed (failure says why); attempts go on
        Stopped,       // stopped on request
    };
    enum class Failure {
        None,
        UnknownHost,    // the host name does not resolve
        Refused,        // nothing listens on the port (connection refused)
        Unreachable,    // no route, network down
        NoAnswer,       // the connection opened but the broker never answered
        BadCredentials, // the broker refused the user name or the password
        NotAuthorised,  // the broker does not let this client in
        Tls,            // the TLS handshake or the certificate check failed
        ConnectionLost, // an established connection went away
        Other,
    };

    State state = State::Starting;
    Failure failure = Failure::None;
    QString broker;      // "host:port"
    QString detail;      // the cause in a few words, e.g. "certificate has expired"
    int64_t backlog = 0; // stored samples not yet sent (connected) or not yet acknowledged (otherwise)
    // What the outbox did that the operator should know, each told in the one
    // report that carries it (then cleared):
    int64_t lost = 0;    // samples skipped: the ring overwrote them before they could be sent
    int64_t unsent = 0;  // samples skipped: stored before the first run (no cursor yet)
    int64_t missing = 0; // ids between the cursor and the newest sample without a stored row
    int64_t resent = 0;  // the position is unknown: all these stored samples are sent, oldest first
    QString unknownWhy;  // why the position is unknown, e.g. "the cursor file /x/y.mqtt-cursor is empty"

    // A report is due when one of these differs from the last report.
    bool sameReport(const MqttCondition& o) const
    {
        return state == o.state && failure == o.failure && detail == o.detail && (backlog > 0) == (o.backlog > 0) &&
               lost == o.lost && unsent == o.unsent && missing == o.missing && resent == o.resent &&
               unknownWhy == o.unknownWhy;
    }
    // Something of the outbox to tell (lost, unsent, missing or resent).
    bool hasOutboxNews() const { return lost > 0 || unsent > 0 || missing > 0 || resent > 0; }
    void clearOutboxNews()
    {
        lost = unsent = missing = resent = 0;
        unknownWhy.clear();
    }

    // For the main window's status field, in the process's language, e.g.
    // "MQTT cannot connect to 10.0.0.5:1883: connection refused".
    QString statusText() const;
    // Why it cannot connect, in a few words ("connection refused", "TLS
    // failed (certificate has expired)"); empty without a failure.
    QString failureText() const;
    // One line for standard error, in the process's language, e.g.
    // "mqtt: cannot connect to 10.0.0.5:1883: connection refused; backlog of 12 samples".
    QString logLine() const;
    // True when the operator should look (cannot connect, samples skipped or sent again).
    bool isProblem() const { return state == State::CannotConnect || hasOutboxNews(); }
    // For the status field's colour: board.setBroker(c.statusText(), c.level()) on the meter's StatusBoard.
    StatusLevel level() const
    {
        if (state == State::CannotConnect)
            return StatusLevel::Error;
        if (hasOutboxNews())
            return StatusLevel::Warning;
        return state == State::Connected ? StatusLevel::Ok : StatusLevel::Info;
    }
};

Q_DECLARE_METATYPE(MqttCondition)
