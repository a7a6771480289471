// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <optional>

class QPushButton;
class QSlider;
class QTimer;
class SampleDb;
class TrendBuffer;

// Zoom and pages of the trend: the buttons F1, F2, F6 and F7, the slider's
// steps and the display tick, over the view's buffer. It moves the window and
// asks the view to load and draw it; it touches no other control.
class TrendNavigation : public QObject {
    Q_OBJECT
public:
    struct Controls {
        QPushButton* Command3 = nullptr; // "F2 放大"
        QPushButton* Command4 = nullptr; // "F1 缩小"
        QPushButton* Command7 = nullptr; // "F6 左移"
        QPushButton* Command8 = nullptr; // "F7 右移"
        QSlider* hc = nullptr;           // ruler slider (its steps follow the level)
        QTimer* displayTimer = nullptr;  // the display tick (stopped in a history window)
    };
    // What the navigation asks of the view.
    struct View {
        std::function<void()> loadWindow;       // LoadTrendWindow of the buffer's window
        std::function<void()> reloadLiveWindow; // the live window, loaded and drawn
        std::function<void()> refreshChart;     // the chart brought up to date
    };
    // Every control must be set; `db` may be null or closed (no page is then stored).
    TrendNavigation(const Controls& controls, TrendBuffer& buffer, SampleDb* db, View view, QObject* parent = nullptr);

    // ZoomIn: one level fewer samples across the chart ("F2 放大").
    void ZoomIn();
    // ZoomOut: one level more samples across the chart ("F1 缩小").
    void ZoomOut();
    // PanOlder: one page of 60 samples further back ("F7 右移"); refused at the
    // oldest stored page.
    void PanOlder();
    // PanNewer: one page of 60 samples forward ("F6 左移"); at page 0 the live
    // window again, with the display tick.
    void PanNewer();

private:
    void zoomTo(int newLevel);
    void applyButtonStates();
    // Whether the history window ending at `endId` lies wholly within the stored samples.
    bool historyWindowStored(int32_t endId);
    // Date plus time of the stored row with `id`, or nothing.
    std::optional<double> storedMoment(int32_t id);

    Controls c_;
    TrendBuffer& b_;
    SampleDb* db_;
    View view_;
};
