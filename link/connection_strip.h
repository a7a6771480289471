// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QString>
#include <array>

class QComboBox;
class QPushButton;
class QRadioButton;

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
// lists and presets the buttons at load).
class ConnectionStrip : public QObject {
    Q_OBJECT
public:
    ConnectionStrip(const ConnectionControls& controls, QObject* parent = nullptr);
    void Open();  // "打开"
    void Close(); // "关闭"

    // Keeps the port list's tooltip on the device of its current entry.
    void UpdatePortTip();
    // Tooltip text for a port list text: "端口N = DEVICE", or "无此端口".
    static QString portTipFor(const QString& text);

private:
    ConnectionControls c_;
};
