#include "app/frmSplash.h"

#include "app/windows.h"

frmSplash::frmSplash(QWidget* parent) : QWidget(parent)
{
    windows().splash = this;
    Timer2.setInterval(200);
    Timer1.setInterval(100);
    connect(&Timer2, &QTimer::timeout, this, &frmSplash::SplashTick);
    connect(&Timer1, &QTimer::timeout, this, &frmSplash::StartUpTick);
}

frmSplash::~frmSplash()
{
    if (windows().splash == this)
        windows().splash = nullptr;
}

void frmSplash::SplashTick() {}
void frmSplash::StartUpTick() {}
