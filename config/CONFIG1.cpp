// SPDX-License-Identifier: MIT
#include "config/CONFIG1.h"

#include "app/windows.h"

CONFIG1::CONFIG1(QWidget* parent) : ConfigDialog(firstModelMap(), storedRegisters(), parent) {}

CONFIG1::~CONFIG1()
{
    forgetWindow();
}

ConfigDialog::Registers& CONFIG1::storedRegisters()
{
    static Registers registers{};
    return registers;
}

void CONFIG1::forgetWindow()
{
    if (windows().config1 == this)
        windows().config1 = nullptr;
}
