// SPDX-License-Identifier: MIT
#include "config/CONFIG2.h"

#include "ui/controls.h"

// Gives ConfigDialog the second model's map and a register buffer of its own, separate from
// CONFIG1's.
CONFIG2::CONFIG2(MeterTables& readings, ModbusLink& link, QWidget* parent)
    : ConfigDialog(secondModelMap(), storedRegisters(), readings, link, parent)
{
    widenListPopups(this);
}

ConfigDialog::Registers& CONFIG2::storedRegisters()
{
    static Registers registers{};
    return registers;
}
