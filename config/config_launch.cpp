// SPDX-License-Identifier: MIT
#include "config/config_launch.h"

#include "config/CONFIG1.h"
#include "config/CONFIG2.h"

// Tracks the dialogs through QPointers, so a deleted one reads as null. open() reuses a loaded
// dialog or creates one, and returned() drops the pointer at once, because the dialog deletes
// itself only later and must not be reopened meanwhile.
ConfigLauncher::ConfigLauncher(QWidget* mainWindow, MeterTables& readings, ModbusLink& link, QObject* parent)
    : QObject(parent), main_(mainWindow), readings_(readings), link_(link)
{
}

ConfigLauncher::~ConfigLauncher()
{
    // The dialogs are created without a parent, so they are deleted here; deleting null does
    // nothing.
    delete config1_.data();
    delete config2_.data();
}

ConfigDialog* ConfigLauncher::dialog(int model) const
{
    if (model == 1)
        return config1_.data();
    if (model == 2)
        return config2_.data();
    return nullptr;
}

void ConfigLauncher::open(int model)
{
    if (model != 1 && model != 2)
        return;
    if (main_)
        main_->hide();

    ConfigDialog* dialog = this->dialog(model);
    if (!dialog) {
        if (model == 1)
            dialog = config1_ = new CONFIG1(readings_, link_);
        else
            dialog = config2_ = new CONFIG2(readings_, link_);
        connect(dialog, &ConfigDialog::returned, this, [this, dialog] { returned(dialog); });
    }
    // A dialog already on screen stays where the operator moved it.
    if (!dialog->isVisible())
        dialog->placeInScreenCentre();
    dialog->show();
    dialog->activateWindow();
}

void ConfigLauncher::returned(ConfigDialog* dialog)
{
    // The unloaded dialog is on its way out: the next open() loads a new one.
    if (config1_ == dialog)
        config1_ = nullptr;
    if (config2_ == dialog)
        config2_ = nullptr;
    if (main_)
        main_->show();
}
