// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QPointer>

#include "config/CONFIG1.h"
#include "config/CONFIG2.h"

class QWidget;

// Swaps the main window and the configuration dialogs: open() hides the main
// window and shows the dialog of model 1 ("7310设置", CONFIG1) or model 2
// ("73HX设置", CONFIG2), not modal, loading it if needed; the dialog's return
// button shows the main window again. Each dialog exists at most once and
// works on the main window's meter: its readings and its link.
class ConfigLauncher : public QObject {
    Q_OBJECT
public:
    // `readings` and `link` outlive the launcher and its dialogs.
    ConfigLauncher(QWidget* mainWindow, MeterTables& readings, ModbusLink& link, QObject* parent = nullptr);
    ~ConfigLauncher() override;

    void open(int model);

    // The loaded dialog of each model, or null.
    CONFIG1* config1() const { return config1_; }
    CONFIG2* config2() const { return config2_; }
    ConfigDialog* dialog(int model) const;

private:
    void returned(ConfigDialog* dialog);

    QPointer<QWidget> main_;
    MeterTables& readings_;
    ModbusLink& link_;
    QPointer<CONFIG1> config1_;
    QPointer<CONFIG2> config2_;
};
