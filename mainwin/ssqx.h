// SPDX-License-Identifier: MIT
#pragma once

#include <QDate>
#include <QMap>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "mainwin/connection_strip.h"
#include "mainwin/trend_area.h"
#include "station/Met1.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class ChartSurface;
class ConnectionStrip;
class Met1;
struct TrendArea;
class SampleDb;
class Trend;
class ModbusLink;
class StatusBoard;
struct MeterTables;

// The meter the main window shows: its readings (the tables the poller fills
// and the logger and the trend read), its link and its status board. They
// belong to its station and outlive the window.
struct WindowMeter {
    MeterTables& readings;
    ModbusLink& link;
    StatusBoard& board;
};

// ssqx: the main window (connection strip, clock, live panel, trend, button row).
class ssqx : public QWidget {
    Q_OBJECT
public:
    // What the window is to its database: the file this program logs, or a
    // file that another program logs, which the window only views (it never
    // writes it; the trend follows what the other program stores).
    enum class DatabaseRole { Logged, Viewed };

    // Loading runs the window's load sequence on the sample database at
    // `databasePath`, for `meter`. "打开" and "关闭" open and close its link and
    // start and stop `poller`'s timer (none: only the link).
    ssqx(const QString& databasePath, WindowMeter meter, Met1* poller = nullptr, QWidget* parent = nullptr,
         DatabaseRole role = DatabaseRole::Logged);
    ~ssqx() override;

    QTimer Timer1; // 200 ms display tick
    QTimer Timer2; // 1000 ms chart tick
    QTimer Timer3; // 1000 ms clock tick

    // The periodic jobs (called by the timers; tests call them directly).
    void displayTick();
    void chartTick();
    void clockTick();

    // "退出" and Esc: the exit sequence.
    void exitProgram();

    // Refuses window-system closes while set (-1).
    int16_t CloseBlocked = 0;

    // What ends the process at the end of the exit sequence (tests replace it).
    static void setExitHook(std::function<void()> hook);

    // Control arrays and controls, by their given names.
    QLabel* D_3W(int i) const { return D_3W_.value(i); }            // live value field i (0..8), 25 the model field
    QLabel* D_0R(int i) const { return D_0R_[i]; }                  // alarm field i: "有报警" / "无报警"
    QLabel* D_1R(int i) const { return D_1R_[i]; }                  // switch input field i: "闭合" / "断开"
    QLabel* Label1(int i) const { return Label1_.value(i); }        // caption i of the strip and the panel
    QLabel* Label2(int i) const { return Label2_.value(i); }        // 9 the date, 10 the time at the top right
    QLabel* Label4(int i) const;                                    // time label i under the chart
    QLabel* Label5(int i) const;                                    // Y-scale label i, bottom to top
    QLabel* Label6(int i) const;                                    // fixed scale label i (20..120)
    QLabel* Label7(int i) const;                                    // date label i under the chart
    QLabel* Label8(int i) const;                                    // legend i: PV, OP, SV
    QLabel* Label10(int i) const { return Label10_[i]; }            // caption i of the switch and alarm fields
    QRadioButton* Option1(int i) const { return Option1_[i]; }      // baud 4800, 9600, 19200
    QRadioButton* Option2(int i) const { return Option2_[i]; }      // parity none, odd, even
    QComboBox* Combo1() const { return Combo1_; }                   // port list
    QComboBox* Combo2() const { return Combo2_; }                   // slave address list
    QPushButton* Command(int n) const { return Command_.value(n); } // button CommandN
    QSlider* hc() const;                                            // ruler slider
    ChartSurface* pt() const;                                       // chart drawing surface
    QWidget* pt0() const;                                           // chart frame
    QLabel* statusField() const { return statusField_; }            // status of the link and the database
    QLineEdit* YKD() const;                                         // Y-scale editor text box

    // Views (or logs) another sample database from now on: the file of the
    // logger whose share the link goes through, or the window's own again.
    // The chart and the panel start afresh on it; nothing when it is the
    // file and role of now.
    void switchDatabase(const QString& databasePath, DatabaseRole role);
    QString databasePath() const;

    SampleDb* database() const { return db_.get(); }
    const WindowMeter& meter() const { return meter_; }
    DatabaseRole databaseRole() const { return role_; }
    Trend* trend() const { return trend_; }

signals:
    // "7310设置" (1) or "73HX设置" (2) was pressed.
    void configRequested(int model);
    // "打开" has opened the link (or tried to).
    void linkOpened();

protected:
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildConnectionStrip();
    void buildClockAndPanel();
    void buildTrendArea();
    void buildButtonRow();
    void connectSignals();
    void load(const QString& databasePath);
    void loadDatabase(const QString& databasePath);
    void showStatus();
    void closeDatabase();
    void reopenDatabaseWhenLost();
    // Viewer: the database part of the status says who logs the file (and,
    // while the panel shows a stored sample, which one).
    void showViewerStatus();
    // A viewer shows its own readings only while its link brings them: from
    // the first read of the eight quantities after "打开" until none has come
    // for kFreshTicks display ticks. Otherwise (the link closed, refused, or
    // the meter silent) its panel shows the newest sample stored in the
    // file, or empty fields; never the all-zero tables or readings gone stale.
    bool panelShowsStoredSample();
    void showStoredSample();

    QPushButton* makeButton(QWidget* parent, int number, const QString& text, QRect geometry);
    // Shows `v` in live value field i (0..8); its text is made again only
    // when the value differs (bit for bit) from the one it was last made for.
    void showPanelValue(int i, float v);

    struct PanelValue {
        QLabel* field = nullptr; // D_3W(i)
        bool made = false;
        float value = 0.0f;
        QString text;
    };
    std::array<PanelValue, 9> panelValues_{};
    // The newest stored sample as the viewer's panel shows it.
    struct StoredSample {
        int32_t id = -1;                              // its id; -1 before the first read
        bool found = false;                           // the file holds a row under that id
        std::array<std::optional<float>, 8> values{}; // empty: not measured
        double date = 0.0;
        double time = 0.0;
    };
    StoredSample stored_;
    static constexpr int kFreshTicks = 10; // 2 s of display ticks
    bool linkWasOpen_ = false;
    uint32_t seenReads_ = 0;  // the readings' count of quantity reads at the last tick
    int ticksSinceRead_ = -1; // display ticks since the last new read; -1: none since "打开"
    QString panelNote_;       // what the status says about the panel's sample
    QDate clockDate_;         // the date the clock's date text was made for
    QString clockDateText_;   // Label2(9)'s text for clockDate_

    QMap<int, QLabel*> D_3W_;
    std::array<QLabel*, 2> D_0R_{};
    std::array<QLabel*, 2> D_1R_{};
    QMap<int, QLabel*> Label1_;
    QMap<int, QLabel*> Label2_;
    std::array<QLabel*, 4> Label10_{};
    std::array<QRadioButton*, 3> Option1_{};
    std::array<QRadioButton*, 3> Option2_{};
    QComboBox* Combo1_ = nullptr;
    QComboBox* Combo2_ = nullptr;
    QMap<int, QPushButton*> Command_;
    QLabel* statusField_ = nullptr;

    WindowMeter meter_;
    std::unique_ptr<SampleDb> db_;
    DatabaseRole role_ = DatabaseRole::Logged;
    static constexpr int kReopenEveryTicks = 5; // chart ticks (seconds) between reopen attempts
    int reopenCountdown_ = 0;
    Trend* trend_ = nullptr;
    ConnectionControls strip_;
    std::unique_ptr<TrendArea> area_;
    ConnectionStrip* connection_ = nullptr;
    QPointer<Met1> poller_;
};
