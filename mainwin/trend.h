#pragma once

#include <QObject>
#include <array>
#include <cstdint>

class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QTimer;
class QWidget;
class ChartSurface;
class SampleDb;

// The main window's controls that the trend works with. All pointers are set by
// the main window before it constructs the Trend.
struct TrendControls {
    QWidget* pt0 = nullptr;                 // chart frame
    ChartSurface* pt = nullptr;             // drawing surface
    std::array<QLabel*, 9> Label4{};        // time labels under the chart
    std::array<QLabel*, 9> Label7{};        // date labels under the chart
    QLabel* dateLabel = nullptr;            // Label2(9)
    QLabel* timeLabel = nullptr;            // Label2(10)
    std::array<QLabel*, 9> D_3W{};          // live value fields 0..8
    std::array<QLabel*, 6> Label5{};        // Y-scale labels, bottom to top
    QLabel* Label9 = nullptr;               // "Y刻度"
    QLineEdit* YKD = nullptr;               // scale editor text box
    QPushButton* Command26 = nullptr;       // "修改Y刻度"
    QSlider* hc = nullptr;                  // ruler slider
    QPushButton* Command4 = nullptr;        // "F1 缩小"
    QPushButton* Command3 = nullptr;        // "F2 放大"
    QPushButton* Command2 = nullptr;        // "F3 打印"
    QPushButton* Command5 = nullptr;        // "F4 标尺" / "F4 复原"
    QPushButton* Command6 = nullptr;        // "F5 选择"
    QPushButton* Command7 = nullptr;        // "F6 左移"
    QPushButton* Command8 = nullptr;        // "F7 右移"
    QTimer* displayTimer = nullptr;         // the main window's Timer1 (200 ms display tick)
};

// trend: buffer, history loading, chart drawing, time axis, navigation, ruler and
// Y scale of the main window. The main window owns it and calls the hooks below.
class Trend : public QObject {
    Q_OBJECT
public:
    // `db` is the main window's own connection (may be closed; every read then fails quietly).
    Trend(const TrendControls& controls, SampleDb* db, QObject* parent = nullptr);
    ~Trend() override;

    // The trend steps of the main window's load.
    void StartUp();
    // The trend's steps at the start of the display tick (ruler colour restore,
    // scale labels, AppendSample when a new sample is announced).
    void DisplayTickSteps();
    // The chart tick (every second): a full redraw.
    void ChartTick();
    // Keys F1..F7 (Qt key codes); Esc is the main window's own.
    void HandleKey(int qtKey);
    // 0, or -1 while the ruler is on.
    int16_t RulerMode() const;

private:
    TrendControls c_;
    SampleDb* db_;
};
