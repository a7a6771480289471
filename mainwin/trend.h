// SPDX-License-Identifier: MIT
#pragma once

#include "trend/time_axis.h"
#include "trend/trend_buffer.h"

#include <QObject>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QTimer;
class QWidget;
class ChartSurface;
class ChartCanvas;
class SampleDb;
struct MeterTables;
class TrendNavigation;
class TrendRuler;
class TrendScale;

// The main window's controls that the trend works with. Every pointer must be
// set before the Trend is constructed: TrendArea::build() makes most of them,
// the window adds the live panel's fields, the clock labels and its display timer.
struct TrendControls {
    QWidget* pt0 = nullptr;           // chart frame
    ChartSurface* pt = nullptr;       // drawing surface
    std::array<QLabel*, 9> Label4{};  // time labels under the chart
    std::array<QLabel*, 9> Label7{};  // date labels under the chart
    QLabel* dateLabel = nullptr;      // Label2(9)
    QLabel* timeLabel = nullptr;      // Label2(10)
    std::array<QLabel*, 9> D_3W{};    // live value fields 0..8
    std::array<QLabel*, 6> Label5{};  // Y-scale labels, bottom to top
    QLabel* Label9 = nullptr;         // "Y刻度"
    QLineEdit* YKD = nullptr;         // scale editor text box
    QPushButton* Command26 = nullptr; // "修改Y刻度"
    QSlider* hc = nullptr;            // ruler slider
    QPushButton* Command4 = nullptr;  // "F1 缩小"
    QPushButton* Command3 = nullptr;  // "F2 放大"
    QPushButton* Command2 = nullptr;  // "F3 打印"
    QPushButton* Command5 = nullptr;  // "F4 标尺" / "F4 复原"
    QPushButton* Command6 = nullptr;  // "F5 选择"
    QPushButton* Command7 = nullptr;  // "F6 左移"
    QPushButton* Command8 = nullptr;  // "F7 右移"
    QTimer* displayTimer = nullptr;   // the main window's Timer1 (200 ms display tick)
};

// trend: buffer, history loading, chart drawing and time axis of the main
// window, with its navigation, ruler and Y scale (TrendNavigation, TrendRuler,
// TrendScale, reached through the accessors below). The main window owns it
// and calls the hooks below.
class Trend : public QObject {
    Q_OBJECT
public:
    // `db` is the main window's own connection (may be closed; every read then
    // fails quietly); `readings` are its meter's tables (TrendFullScale,
    // NewSampleFlag, SampleValues), which outlive the trend.
    Trend(const TrendControls& controls, SampleDb* db, MeterTables& readings, QObject* parent = nullptr);
    ~Trend() override;

    // The trend steps of the main window's load.
    void startUp();
    // The trend's steps at the start of the display tick (ruler colour restore,
    // scale labels, AppendSample when a new sample is announced).
    void displayTickSteps();
    // The chart tick (every second): a full redraw.
    void chartTick();
    // Keys F1..F7 (Qt key codes); Esc is the main window's own.
    void handleKey(int qtKey);
    // True while the ruler is on.
    bool RulerMode() const;

    // --- buffer and loading ---
    // LoadTrendWindow: the WindowSize samples ending at WindowEndId, then the
    // date and time labels of point ZoomOffset + 1.
    void LoadTrendWindow();
    // ReadLastSampleId: LastSampleId from sl_void (kept when the read fails).
    void ReadLastSampleId();
    // ReloadLiveWindow: the 241 newest samples, redrawn.
    void ReloadLiveWindow();
    // AppendSample: one point from SampleValues at the display tick's clock time.
    void AppendSample();

    // --- viewer of a file that another program logs ---
    // While set, the display tick follows the samples stored in the file
    // (followStoredSamples) instead of the logger's NewSampleFlag.
    void setFollowFile(bool follow) { followFile_ = follow; }
    bool followsFile() const { return followFile_; }
    // Each sample stored since LastSampleId is appended
    // with its stored values and moment; after a longer gap (more than
    // kFollowAppendMost samples, or the ring moved back) the live window is
    // loaded afresh.
    void followStoredSamples();
    static constexpr int kFollowAppendMost = 5;

    // --- chart ---
    // RedrawTrend: clear, grid, geometry, time labels, gap marks, curves.
    void RedrawTrend();
    // The chart brought up to date with the buffer: geometry and time labels,
    // then only what changed since the last drawing. Nothing more when the
    // pixels would stay the same, only the new segments when points were
    // appended, else the whole RedrawTrend. The ticks and the navigation ask
    // for it; asked again within one event it finds nothing left to draw.
    void refreshChart();

    // --- navigation, ruler, Y scale: classes of their own ---
    // Zoom and pages (ZoomIn, ZoomOut, PanOlder, PanNewer; F1, F2, F6, F7).
    TrendNavigation& navigation() { return *nav_; }
    // The ruler (ToggleRuler, MoveRuler; F4 and the slider hc).
    TrendRuler& ruler() { return *ruler_; }
    // The Y scale and its editor (OpenScaleEditor, ApplyScaleEdit).
    TrendScale& scale() { return *scale_; }

    // The handler of "F5 选择" (and F5): no effect.
    void selectPressed();
    // The handler of "F3 打印" (and F3): no effect.
    void printPressed();

    // The buffer and window state (read by tests and the screenshots).
    const TrendBuffer& buffer() const { return *buf_; }
    TrendBuffer& buffer() { return *buf_; }
    // A canvas that receives every drawing call beside the surface's image
    // (tests record the chart's lines with it); nullptr to stop.
    void setDrawRecorder(ChartCanvas* recorder) { recorder_ = recorder; }

private:
    // Runs `draw` on the surface's image (and the recorder, when one is set),
    // then remembers what the chart now shows.
    void drawOnSurface(const std::function<void(ChartCanvas&)>& draw);
    // What the chart's pixels were last drawn from.
    struct DrawnChart;
    // The live window's samples into the buffer (ReloadLiveWindow without the redraw).
    void loadLiveWindow();
    // The append step shared by AppendSample and followStoredSamples: the
    // point after PointCount, or the live window loaded afresh at the
    // threshold (then the point is stored over its newest point only with
    // `storeAfterReload`). True when the window was loaded afresh.
    bool appendPoint(const float* values, int count, double date, double time, bool storeAfterReload);

    TrendControls c_;
    SampleDb* db_;
    MeterTables& readings_;
    std::unique_ptr<TrendBuffer> buf_;
    ChartCanvas* recorder_ = nullptr;
    std::unique_ptr<DrawnChart> drawn_;
    std::unique_ptr<TrendScale> scale_;    // the Y scale and its editor
    std::unique_ptr<TrendNavigation> nav_; // zoom and pages
    std::unique_ptr<TrendRuler> ruler_;    // the ruler and its readouts
    TimeAxisMemo timeAxis_;                // the time labels' texts
    bool followFile_ = false;
};
