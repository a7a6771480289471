#pragma once

#include <QTimer>
#include <QWidget>

// splash: shown for about 1.5 s at start; its timers bring up the other windows.
class frmSplash : public QWidget {
    Q_OBJECT
public:
    explicit frmSplash(QWidget* parent = nullptr);
    ~frmSplash() override;

    QTimer Timer2; // 200 ms, 7 ticks
    QTimer Timer1; // 100 ms, 1 tick
    int16_t SplashTicks = 0;

    void SplashTick();  // Timer2
    void StartUpTick(); // Timer1
};
