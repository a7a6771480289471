// SPDX-License-Identifier: MIT
#pragma once

#include "config/config_dialog.h"

// The second model's (73HX) configuration dialog.
class CONFIG2 final : public ConfigDialog {
    Q_OBJECT
public:
    // `readings` and `link` are the meter's (see ConfigDialog).
    CONFIG2(MeterTables& readings, ModbusLink& link, QWidget* parent = nullptr);

    // This model's read-back buffer: all zero at start, kept for the whole run,
    // also while the dialog is not loaded.
    static Registers& storedRegisters();
};
