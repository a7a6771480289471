// SPDX-License-Identifier: MIT
#pragma once

#include <QMap>
#include <QTimer>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class ChartSurface;
class ConnectionStrip;
class SampleDb;
class Trend;

// ssqx: the main window (connection strip, clock, live panel, trend, button row).
class ssqx : public QWidget {
    Q_OBJECT
public:
    // Loading runs the window's load sequence on the sample database at `databasePath`.
    explicit ssqx(const QString& databasePath, QWidget* parent = nullptr);
    ~ssqx() override;

    QTimer Timer1; // 200 ms display tick
    QTimer Timer2; // 1000 ms chart tick
    QTimer Timer3; // 1000 ms clock tick

    // The periodic jobs (called by the timers; tests call them directly).
    void DisplayTick();
    void ChartTick();
    void ClockTick();

    // "退出" and Esc: the exit sequence.
    void ExitProgram();

    // Refuses window-system closes while set (-1).
    int16_t CloseBlocked = 0;

    // What ends the process at the end of the exit sequence (tests replace it).
    static void setExitHook(std::function<void()> hook);

    // Control arrays and controls, by their given names.
    QLabel* D_3W(int i) const { return D_3W_.value(i); }
    QLabel* D_0R(int i) const { return D_0R_[i]; }
    QLabel* D_1R(int i) const { return D_1R_[i]; }
    QLabel* Label1(int i) const { return Label1_.value(i); }
    QLabel* Label2(int i) const { return Label2_.value(i); }
    QLabel* Label4(int i) const { return Label4_[i]; }
    QLabel* Label5(int i) const { return Label5_[i]; }
    QLabel* Label6(int i) const { return Label6_[i]; }
    QLabel* Label7(int i) const { return Label7_[i]; }
    QLabel* Label8(int i) const { return Label8_[i]; }
    QLabel* Label10(int i) const { return Label10_[i]; }
    QRadioButton* Option1(int i) const { return Option1_[i]; }
    QRadioButton* Option2(int i) const { return Option2_[i]; }
    QComboBox* Combo1() const { return Combo1_; }
    QComboBox* Combo2() const { return Combo2_; }
    QPushButton* Command(int n) const { return Command_.value(n); }
    QSlider* hc() const { return hc_; }
    ChartSurface* pt() const { return pt_; }
    QWidget* pt0() const { return pt0_; }
    QLabel* statusField() const { return statusField_; }
    QLineEdit* YKD() const { return YKD_; }

    SampleDb* database() const { return db_.get(); }
    Trend* trend() const { return trend_; }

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
    void showStatus();
    void closeDatabase();
    void reopenDatabaseWhenLost();

    QLabel* makeLabel(QWidget* parent, const QString& name, const QString& text, QRect geometry);
    QPushButton* makeButton(QWidget* parent, int number, const QString& text, QRect geometry);
    QGroupBox* makeFrame(const QString& name, const QString& title, QRect geometry, QWidget* parent = nullptr);

    QMap<int, QLabel*> D_3W_;
    std::array<QLabel*, 2> D_0R_{};
    std::array<QLabel*, 2> D_1R_{};
    QMap<int, QLabel*> Label1_;
    QMap<int, QLabel*> Label2_;
    std::array<QLabel*, 9> Label4_{};
    std::array<QLabel*, 6> Label5_{};
    std::array<QLabel*, 6> Label6_{};
    std::array<QLabel*, 9> Label7_{};
    std::array<QLabel*, 3> Label8_{};
    std::array<QLabel*, 4> Label10_{};
    QLabel* Label9_ = nullptr;
    QLabel* Label11_ = nullptr;
    std::array<QRadioButton*, 3> Option1_{};
    std::array<QRadioButton*, 3> Option2_{};
    QComboBox* Combo1_ = nullptr;
    QComboBox* Combo2_ = nullptr;
    QMap<int, QPushButton*> Command_;
    QSlider* hc_ = nullptr;
    QWidget* pt0_ = nullptr;
    ChartSurface* pt_ = nullptr;
    QLineEdit* YKD_ = nullptr;
    QLabel* statusField_ = nullptr;

    std::unique_ptr<SampleDb> db_;
    static constexpr int kReopenEveryTicks = 5; // chart ticks (seconds) between reopen attempts
    int reopenCountdown_ = 0;
    Trend* trend_ = nullptr;
    ConnectionStrip* strip_ = nullptr;
};
