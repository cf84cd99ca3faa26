#include "modesetupdialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QVBoxLayout>

#include <array>

#include "app/okcancelbuttons.h"

namespace {

// The radio buttons' texts; the index is the mode each selects.
constexpr std::array<const char*, 4> kModeTexts = {"Manual Mode", "On-line Mode", "Off-line Mode",
                                                   "Master Manual Mode"};

}  // namespace

CModeSetupDialog::CModeSetupDialog(int mode, bool defaultTime, QWidget* parent)
    : QDialog(parent), m_modes(new QButtonGroup(this)), m_defaultTime(new QCheckBox("default")) {
    setWindowTitle("Mode Setup");

    auto* functionSelect = new QGroupBox("Function Select");
    auto* functionLayout = new QVBoxLayout(functionSelect);
    for (int m = 0; m < int(kModeTexts.size()); ++m) {
        auto* button = new QRadioButton(kModeTexts[std::size_t(m)]);
        m_modes->addButton(button, m);
        functionLayout->addWidget(button);
    }
    // An exclusive group may start with no button checked, as for TTL. The
    // mode in force has the keys, so that the arrow keys choose from it.
    QAbstractButton* current = m_modes->button(mode);
    if (current) current->setChecked(true);

    auto* timeSetup = new QGroupBox("Time Setup");
    auto* timeLayout = new QVBoxLayout(timeSetup);
    m_defaultTime->setChecked(defaultTime);
    timeLayout->addWidget(m_defaultTime);

    QDialogButtonBox* buttons = OkCancelButtons(this);

    auto* groups = new QVBoxLayout;
    groups->addWidget(functionSelect);
    groups->addWidget(timeSetup);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(groups);
    layout->addWidget(buttons, 0, Qt::AlignTop);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    (current ? current : m_modes->buttons().front())->setFocus(Qt::OtherFocusReason);
}

ModeSetupChoice CModeSetupDialog::Choice() const {
    return {m_modes->checkedId(), m_defaultTime->isChecked()};
}
