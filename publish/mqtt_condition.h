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
    QString detail;      // the system's or the library's words, e.g. "certificate verify failed"
    int64_t backlog = 0; // stored samples not yet sent (connected) or not yet acknowledged (otherwise)
    int64_t lost = 0;    // in the one report that tells of them: samples the ring overwrote unsent

    // A report is due when one of these differs from the last report.
    bool sameReport(const MqttCondition& o) const
    {
        return state == o.state && failure == o.failure && detail == o.detail && (backlog > 0) == (o.backlog > 0) &&
               lost == o.lost;
    }

    // For the main window's status field (Chinese), e.g. "MQTT 无法连接 10.0.0.5:1883：拒绝连接".
    QString statusText() const;
    // One line for standard error (English), e.g.
    // "mqtt: cannot connect to 10.0.0.5:1883: connection refused; backlog of 12 samples".
    QString logLine() const;
    // True when the operator should look (cannot connect, samples lost).
    bool isProblem() const { return state == State::CannotConnect || lost > 0; }
    // For the status field's colour: StatusBoard::instance().setBroker(c.statusText(), c.level()).
    StatusLevel level() const
    {
        if (state == State::CannotConnect)
            return StatusLevel::Error;
        if (lost > 0)
            return StatusLevel::Warning;
        return state == State::Connected ? StatusLevel::Ok : StatusLevel::Info;
    }
};

Q_DECLARE_METATYPE(MqttCondition)
