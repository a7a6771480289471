// SPDX-License-Identifier: MIT
#include "config/CONFIG2.h"

CONFIG2::CONFIG2(QWidget* parent) : ConfigDialog(secondModelMap(), storedRegisters(), parent) {}

ConfigDialog::Registers& CONFIG2::storedRegisters()
{
    static Registers registers{};
    return registers;
}
