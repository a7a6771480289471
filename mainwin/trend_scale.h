// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QString>
#include <array>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
struct MeterTables;

// The trend's Y scale: the six scale labels beside the chart and the editor
// that a double click on one of them opens. It reads and sets the meter's
// TrendFullScale (in `readings`) and touches no other control.
class TrendScale : public QObject {
    Q_OBJECT
public:
    struct Controls {
        std::array<QLabel*, 6> Label5{};  // Y-scale labels, bottom to top
        QLabel* Label9 = nullptr;         // "Y刻度"
        QLineEdit* YKD = nullptr;         // scale editor text box
        QPushButton* Command26 = nullptr; // "修改Y刻度"
    };
    // Every control but the labels must be set; `readings` outlives the scale.
    TrendScale(const Controls& controls, MeterTables& readings, QObject* parent = nullptr);

    // OpenScaleEditor: shows the editor.
    void OpenScaleEditor();
    // ApplyScaleEdit: takes the typed scale when it lies in 1..12000 and closes
    // the editor; otherwise the editor stays open and the scale is kept.
    void ApplyScaleEdit();
    // The labels' texts for the current scale (a label is set only when its text changes).
    void updateScaleLabels();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Controls c_;
    MeterTables& readings_;
    // The labels' texts for textsScale_ (made again when the scale changes).
    std::optional<int> textsScale_;
    std::array<QString, 6> texts_;
};
