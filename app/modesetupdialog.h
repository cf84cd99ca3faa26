#pragma once

#include <QDialog>

#include "platform/uiservices.h"

class QButtonGroup;
class QCheckBox;

// The Mode Setup dialog: the controller's mode among four radio buttons
// ("Function Select") and the "default" check box ("Time Setup").
class CModeSetupDialog : public QDialog {
    Q_OBJECT

public:
    // Modes 0 to 3 check their button; any other (4, TTL, which has no
    // button, or -1) opens with none checked.
    CModeSetupDialog(int mode, bool defaultTime, QWidget* parent = nullptr);

    // The dialog's state: the checked mode (-1 when none) and the check box.
    ModeSetupChoice Choice() const;

private:
    QButtonGroup* m_modes;
    QCheckBox* m_defaultTime;
};
