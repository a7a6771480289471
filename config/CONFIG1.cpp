// SPDX-License-Identifier: MIT
#include "config/CONFIG1.h"

#include "ui/controls.h"

// Gives ConfigDialog the first model's map and register buffer; widenListPopups() must follow, as
// the base constructor creates the combos.
CONFIG1::CONFIG1(MeterTables& readings, ModbusLink& link, QWidget* parent)
    : ConfigDialog(firstModelMap(), storedRegisters(), readings, link, parent)
{
    widenListPopups(this);
}

ConfigDialog::Registers& CONFIG1::storedRegisters()
{
    static Registers registers{};
    return registers;
}
