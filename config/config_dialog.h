// SPDX-License-Identifier: MIT
#pragma once

#include "config/param_map.h"
#include "link/modbus_link.h"

#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
struct MeterTables;

// The machinery both configuration dialogs share: the window with its tab
// control and parameter rows built from a parameter map, the once-a-second
// read-back of holding registers 1 to 32, the writes of the "修改" buttons,
// the return button and the refused close.
class ConfigDialog : public QWidget {
    Q_OBJECT
public:
    using Registers = std::array<int32_t, kSetupRegisterCount>;

    // `setupRegisters` is the model's read-back buffer; `readings` (the meter's
    // LinkParams: port and slave, the pending value) and `link` are the meter's.
    // All three must outlive the dialog.
    ConfigDialog(const ParamMap& map, Registers& setupRegisters, MeterTables& readings, ModbusLink& link,
                 QWidget* parent = nullptr);
    ~ConfigDialog() override;

    // The read-back of one Timer1 tick: four blocks of eight registers, asked
    // of the link as one batch and answered later, when the labels of each
    // block are set from it. A tick that comes while the previous one's
    // answer is awaited, or while a write of this dialog is, does nothing.
    void readBack();
    // The shared handler of the buttons Command3(i): writes parameter i (the
    // answer, later, says in the status field whether it was taken).
    void writeParameter(int i);
    // Whether a read-back or a write waits for its answer.
    bool awaitingLink() const { return readBackRunning_ || writesInFlight_ > 0; }
    // The return button " Esc 返回": unloads the dialog and announces returned().
    void returnToMain();
    // Moves the window to the centre of its screen.
    void placeInScreenCentre();

    // -1 while the dialog is loaded, 0 once the return button was pressed.
    int16_t CloseBlocked() const { return closeBlocked_; }
    // True once the return button has unloaded the dialog (deletion follows).
    bool isUnloaded() const { return unloaded_; }
    // The model's read-back buffer, registers 1 to 32 in elements 0 to 31.
    Registers& SetupRegisters() { return *registers_; }
    const ParamMap& map() const { return map_; }

    // Controls, under the names they carry.
    QTabWidget* SSTab1() const { return tabs_; }             // the tab control with the four pages
    QPushButton* Command3(int i) const;                      // edit button "修改" of parameter i
    QLabel* D_4WRW(int i) const;                             // read-back label of parameter i
    QLineEdit* D_4wT(int i) const;                           // text box of numeric parameter i (null on list rows)
    QLabel* Label1(int k) const;                             // caption label k
    QLabel* Label2() const { return hint_; }                 // display-mode hint (null where the model has none)
    QComboBox* Combo(int n) const;                           // combo box ComboN (null if the dialog has none)
    QComboBox* comboOf(int i) const;                         // combo box of list parameter i
    QPushButton* Command11() const { return returnButton_; } // the return button
    QLabel* statusField() const { return statusField_; }     // what the meter did not answer
    QTimer& Timer1() { return timer_; }                      // read-back timer, 1000 ms

signals:
    // The return button unloaded the dialog (its deletion follows): the main
    // window comes back.
    void returned();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Placed {
        QPointer<QWidget> widget;
        QRect twips; // relative to the tab control
    };

    void buildWindow();
    void buildRow(int i);
    void fillLists();
    // The labels of one block after its read: set by the read-back rules, or
    // emptied when the block got no answer (nothing false is shown as the
    // meter's setting).
    void showBlock(int block, bool answered);
    void readBackAnswered(const std::vector<LinkAnswer>& answers, int32_t slave);
    // The status field: the last read-back's failure, then the last write's.
    void showStatus();
    void placePage(QWidget* page);

    const ParamMap& map_;
    Registers* registers_;
    MeterTables& readings_;
    ModbusLink& link_;
    int16_t closeBlocked_ = 0;
    bool unloaded_ = false;
    bool readBackRunning_ = false;
    int writesInFlight_ = 0;
    LinkJob readBackJob_; // the read-back in flight
    QTimer timer_;
    QString readBackNote_; // the last read-back tick's failure, empty when all was read
    QString writeNote_;    // the last write's failure, empty when it was taken

    QTabWidget* tabs_ = nullptr;
    QPushButton* returnButton_ = nullptr;
    QLabel* hint_ = nullptr;
    QLabel* statusField_ = nullptr;
    std::array<QWidget*, kPageCount> pages_{};
    std::array<std::vector<Placed>, kPageCount> placed_;
    std::array<QPushButton*, kParamCount> buttons_{};
    std::array<QLabel*, kParamCount> readBackLabels_{};
    std::array<QLineEdit*, kParamCount> textBoxes_{};
    std::array<QComboBox*, kParamCount> combos_{};
    std::array<QLabel*, kParamCount> captionLabels_{}; // by k
};
