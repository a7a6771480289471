// SPDX-License-Identifier: MIT
#include "publish/mqtt_log.h"

// Defines the publisher's trace category, passing warnings and above by default.
Q_LOGGING_CATEGORY(lcMqtt, "vx7310.mqtt", QtWarningMsg)
