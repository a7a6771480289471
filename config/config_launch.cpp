// SPDX-License-Identifier: MIT
#include "config/config_launch.h"

#include "app/windows.h"
#include "config/CONFIG1.h"
#include "config/CONFIG2.h"

void openConfigDialog(int model)
{
    if (model != 1 && model != 2)
        return;
    if (QWidget* main = windows().mainWidget)
        main->hide();

    ConfigDialog* dialog = nullptr;
    if (model == 1) {
        if (!windows().config1)
            windows().config1 = new CONFIG1;
        dialog = windows().config1;
    } else {
        if (!windows().config2)
            windows().config2 = new CONFIG2;
        dialog = windows().config2;
    }
    if (!dialog->isVisible())
        dialog->placeInScreenCentre();
    dialog->show();
    dialog->activateWindow();
}
