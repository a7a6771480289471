// SPDX-License-Identifier: MIT
#pragma once

#include <QPixmap>
#include <QTimer>
#include <QWidget>
#include <functional>

class QLabel;

// splash: shown for about 1.5 s at start; its timers bring up the other windows.
class frmSplash : public QWidget {
    Q_OBJECT
public:
    explicit frmSplash(QWidget* parent = nullptr);
    ~frmSplash() override;

    QTimer Timer2; // 200 ms, 7 ticks
    QTimer Timer1; // 100 ms, 1 tick
    int16_t SplashTicks = 0;

    void splashTick();  // Timer2
    void startUpTick(); // Timer1

    QLabel* Label1() const { return label1_; }

    // What the start-up tick brings up after the splash is gone (tests replace it).
    static void setStartUpAction(std::function<void()> action);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    QLabel* label1_ = nullptr;
    QPixmap picture_;
};
