// SPDX-License-Identifier: MIT
#pragma once

#include "config/config_dialog.h"

// The first model's (7310) configuration dialog.
class CONFIG1 final : public ConfigDialog {
    Q_OBJECT
public:
    // `readings` and `link` are the meter's (see ConfigDialog).
    CONFIG1(MeterTables& readings, ModbusLink& link, QWidget* parent = nullptr);

    // This model's read-back buffer: all zero at start, kept for the whole run,
    // also while the dialog is not loaded.
    static Registers& storedRegisters();
};
