// SPDX-License-Identifier: MIT
#include "core/log_categories.h"

// Defines the six logging categories at a warning threshold, so their debug and info messages stay
// silent until rules enable them.
Q_LOGGING_CATEGORY(lcApp, "vx7310.app", QtWarningMsg)
Q_LOGGING_CATEGORY(lcLink, "vx7310.link", QtWarningMsg)
Q_LOGGING_CATEGORY(lcPoll, "vx7310.poll", QtWarningMsg)
Q_LOGGING_CATEGORY(lcDb, "vx7310.db", QtWarningMsg)
Q_LOGGING_CATEGORY(lcTrend, "vx7310.trend", QtWarningMsg)
Q_LOGGING_CATEGORY(lcConfig, "vx7310.config", QtWarningMsg)
