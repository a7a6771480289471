// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <array>
#include <cstdint>

class Met1;
class ModbusLink;
class QComboBox;
class QPushButton;
class QRadioButton;
class QWidget;
struct MeterTables;

// The main window's connection controls that the link works with.
struct ConnectionControls {
    QComboBox* Combo1 = nullptr;            // port list
    QComboBox* Combo2 = nullptr;            // slave address list
    std::array<QRadioButton*, 3> Option1{}; // baud 4800, 9600, 19200
    std::array<QRadioButton*, 3> Option2{}; // parity none, odd, even
    QPushButton* Command9 = nullptr;        // "打开"
    QPushButton* Command10 = nullptr;       // "关闭"
    QPushButton* Command21 = nullptr;       // "7310设置"
};

// connection strip: the handlers of "打开" and "关闭" (the main window fills the
// lists and presets the buttons at load). "打开" takes the settings into the
// meter's LinkParams, opens its link and, once the open has answered, starts
// the poller's timer; "关闭" closes the link and stops it; without a poller
// only the link is opened and closed. Neither waits for the line.
class ConnectionStrip : public QObject {
    Q_OBJECT
public:
    // `readings` and `link` are the window's meter's; they outlive the strip.
    ConnectionStrip(const ConnectionControls& controls, MeterTables& readings, ModbusLink& link, Met1* poller,
                    QObject* parent = nullptr);

    // Makes the strip's controls in `window` as the main window lays them out
    // (frames "通讯端口选择", "模块地址", "波特率", "校验方式", "打开", "关闭"), the
    // lists filled and 9600 baud, no parity chosen. Command21 belongs to the
    // button row and is left to the caller.
    static ConnectionControls build(QWidget* window);
    // "打开": the settings go into LinkParams and the link opens on its line's
    // thread; its answer (LinkOpenResult, opened(), the poller's timer,
    // "7310设置") comes later, unless "关闭" or another "打开" came first.
    void open();
    void close(); // "关闭": at once; the line closes on its thread
    // True from "打开" to "关闭": the operator wants the link, whether or not
    // the meter answers.
    bool isOpen() const { return open_; }
    // True from "打开" until its answer (or "关闭").
    bool opening() const { return opening_; }

    // Keeps the port list's tooltip on the device of its current entry.
    void updatePortTip();
    // Tooltip text for a port list text: "端口N = DEVICE" (the device that `link`
    // opens for that port), or "无此端口".
    static QString portTipFor(const QString& text, const ModbusLink& link);

    const ConnectionControls& controls() const { return c_; }

signals:
    // "打开" has opened the link (or tried to), before the poller's first cycle.
    void opened();

private:
    void openAnswered(uint64_t turn, int32_t result);

    ConnectionControls c_;
    MeterTables& readings_;
    ModbusLink& link_;
    QPointer<Met1> poller_;
    bool open_ = false;
    bool opening_ = false;
    uint64_t turn_ = 0; // "打开" and "关闭" so far: an open's answer counts while it is the last
};
