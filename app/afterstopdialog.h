#pragma once

#include <QDialog>

#include "run/stopstate.h"

class QButtonGroup;
class QSpinBox;

// The After Stop dialog: what the valves are set to when a run is stopped,
// left as they are, all closed, or only one channel open.
class CAfterStopDialog : public QDialog {
    Q_OBJECT

public:
    // Opens on state; the channel box shows its channel, or 1 when it has none.
    explicit CAfterStopDialog(const StopState& state, QWidget* parent = nullptr);

    // The chosen state.
    StopState Choice() const;

private:
    QButtonGroup* m_kinds;
    QSpinBox* m_channel;
};
