// SPDX-License-Identifier: MIT
#include "config/CONFIG1.h"

CONFIG1::CONFIG1(QWidget* parent) : ConfigDialog(firstModelMap(), storedRegisters(), parent) {}

ConfigDialog::Registers& CONFIG1::storedRegisters()
{
    static Registers registers{};
    return registers;
}
