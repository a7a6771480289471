// SPDX-License-Identifier: MIT
#pragma once

#include <QLoggingCategory>

// One category per subsystem, off by default. Turn one on with
// QT_LOGGING_RULES="vx7310.link.debug=true" (the link then dumps frames in hex).
Q_DECLARE_LOGGING_CATEGORY(lcApp)
Q_DECLARE_LOGGING_CATEGORY(lcLink)
Q_DECLARE_LOGGING_CATEGORY(lcPoll)
Q_DECLARE_LOGGING_CATEGORY(lcDb)
Q_DECLARE_LOGGING_CATEGORY(lcTrend)
Q_DECLARE_LOGGING_CATEGORY(lcConfig)
