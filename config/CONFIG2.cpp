// SPDX-License-Identifier: MIT
#include "config/CONFIG2.h"

#include "app/windows.h"

CONFIG2::CONFIG2(QWidget* parent) : ConfigDialog(secondModelMap(), storedRegisters(), parent) {}

CONFIG2::~CONFIG2()
{
    forgetWindow();
}

ConfigDialog::Registers& CONFIG2::storedRegisters()
{
    static Registers registers{};
    return registers;
}

void CONFIG2::forgetWindow()
{
    if (windows().config2 == this)
        windows().config2 = nullptr;
}
