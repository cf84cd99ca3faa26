#pragma once

#include <QDialog>
#include <array>

#include "model/transitrig.h"

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QRadioButton;

// Operation > Rig...: each channel's transit delay from its valve to the
// recording chamber, entered directly or worked out from the flow rate and
// the tubing's volumes, and the chamber's volume for its exchange time.
// What is wrong is shown below the fields, and OK waits until nothing is.
class CRigDialog : public QDialog {
    Q_OBJECT

public:
    explicit CRigDialog(const TransitRig& rig, QWidget* parent = nullptr);

    // The rig as entered; the one the dialog opened with while the entries
    // are refused.
    TransitRig Rig() const;

    // Closes only on entries that make a rig.
    void accept() override;

private:
    bool FromTubing() const;
    Checked<TransitRig> Entered() const;
    // Sets every delay to 0: no rig.
    void Clear();
    // The worked-out delays, the exchange time, the message and OK, from the fields.
    void Update();

    TransitRig m_opened;
    QRadioButton* m_direct;
    QRadioButton* m_tubing;
    QDoubleSpinBox* m_flow;
    QDoubleSpinBox* m_shared;
    std::array<QDoubleSpinBox*, kTransitChannels> m_lines{};
    std::array<QDoubleSpinBox*, kTransitChannels> m_delays{};
    std::array<QLabel*, kTransitChannels> m_workedOut{};
    QCheckBox* m_withChamber;
    QDoubleSpinBox* m_chamber;
    QLabel* m_exchange;
    QLabel* m_message;
    QPushButton* m_ok = nullptr;
};
