// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <array>
#include <functional>

class ChartSurface;
class QLabel;
class QPushButton;
class QSlider;
class QTimer;
class TrendBuffer;

// The trend's ruler: F4 turns it on and off, the slider hc moves the line
// Line1 over the chart and the date, time and value fields read out the point
// under it (yellow); at the slider's ends it asks the view for the page before
// or after. It touches only these controls.
class TrendRuler : public QObject {
    Q_OBJECT
public:
    struct Controls {
        QSlider* hc = nullptr;           // ruler slider
        ChartSurface* pt = nullptr;      // the chart surface that shows Line1
        QPushButton* Command5 = nullptr; // "F4 标尺" / "F4 复原"
        QLabel* dateLabel = nullptr;     // Label2(9)
        QLabel* timeLabel = nullptr;     // Label2(10)
        std::array<QLabel*, 9> D_3W{};   // live value fields 0..8 (unset ones are skipped)
        QTimer* displayTimer = nullptr;  // the display tick, stopped while the ruler is on
    };
    // What the ruler asks of the view.
    struct View {
        std::function<void()> panOlder;         // one page back
        std::function<void()> panNewer;         // one page forward
        std::function<void()> reloadLiveWindow; // the live window, loaded and drawn
    };
    TrendRuler(const Controls& controls, TrendBuffer& buffer, View view, QObject* parent = nullptr);

    // ToggleRuler: ruler on or off ("F4 标尺" / "F4 复原").
    void ToggleRuler();
    // MoveRuler: the slider's value changed to v.
    void MoveRuler(int v);
    // The readouts' own backgrounds again (the display tick, while the ruler is off).
    void restoreReadoutColours();

private:
    void showRulerReadouts(int point);

    Controls c_;
    TrendBuffer& b_;
    View view_;
    // The readouts may show the ruler's colours (nobody else changes them):
    // until they were restored, the display tick restores them.
    bool readoutsRecoloured_ = true;
};
