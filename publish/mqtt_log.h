// SPDX-License-Identifier: MIT
#pragma once

#include <QLoggingCategory>

// The publisher's trace (off by default): QT_LOGGING_RULES="vx7310.mqtt.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcMqtt)
