// SPDX-License-Identifier: MIT
#include "config/CONFIG1.h"

CONFIG1::CONFIG1(MeterTables& readings, ModbusLink& link, QWidget* parent)
    : ConfigDialog(firstModelMap(), storedRegisters(), readings, link, parent)
{
}

ConfigDialog::Registers& CONFIG1::storedRegisters()
{
    static Registers registers{};
    return registers;
}
