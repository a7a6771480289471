// SPDX-License-Identifier: MIT
#pragma once

// The program's windows, each existing at most once. A pointer is null while
// its window does not exist. Set by whoever creates or destroys the window.
class frmSplash;
class ssqx;
class Met1;
class mscom;
class CONFIG1;
class CONFIG2;
class QWidget;

struct Windows {
    frmSplash* splash = nullptr;
    ssqx* main = nullptr;
    QWidget* mainWidget = nullptr; // the main window as a plain widget (hide/show)
    Met1* poller = nullptr;
    mscom* logger = nullptr;
    CONFIG1* config1 = nullptr;
    CONFIG2* config2 = nullptr;
};

Windows& windows();
