/*
 * Offers three exclusive radio buttons whose group ids are the `StopState` kinds. The constructor
 * uses the ids to check the button for the given state, and `Choice` turns the checked id back
 * into a state. The state passed in is only read.
 */
#include "afterstopdialog.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

#include "app/okcancelbuttons.h"

namespace {

constexpr int kFirstChannel = 1;
constexpr int kLastChannel = 8;

int Id(StopState::Kind kind) { return static_cast<int>(kind); }

}  // namespace

CAfterStopDialog::CAfterStopDialog(const StopState& state, QWidget* parent)
    : QDialog(parent), m_kinds(new QButtonGroup(this)), m_channel(new QSpinBox) {
    setWindowTitle("After Stop");

    auto* leave = new QRadioButton("leave the valves as they are");
    auto* closeAll = new QRadioButton("close all valves");
    auto* openChannel = new QRadioButton("open only channel");
    m_kinds->addButton(leave, Id(StopState::Kind::Leave));
    m_kinds->addButton(closeAll, Id(StopState::Kind::CloseAll));
    m_kinds->addButton(openChannel, Id(StopState::Kind::OpenChannel));
    // The buttons must be in the group first: `button()` returns null for an id it doesn't know.
    m_kinds->button(Id(state.kind))->setChecked(true);

    m_channel->setRange(kFirstChannel, kLastChannel);
    // A channel outside 1 to 8 is pulled to the nearer end: 12 shows as 8, and `Choice` then
    // returns 8.
    m_channel->setValue(state.kind == StopState::Kind::OpenChannel
                            ? std::clamp(state.channel, kFirstChannel, kLastChannel)
                            : kFirstChannel);
    // The channel means something only for "open only channel".
    m_channel->setEnabled(openChannel->isChecked());
    // Made after the first check, so the line above sets the starting state; later toggles carry
    // true or false straight to the box.
    connect(openChannel, &QRadioButton::toggled, m_channel, &QSpinBox::setEnabled);

    auto* channelRow = new QHBoxLayout;
    channelRow->addWidget(openChannel);
    // Created without a parent; the group box owns it once this row joins its layout.
    channelRow->addWidget(m_channel);
    channelRow->addStretch();

    auto* valves = new QGroupBox("Valves after Stop");
    auto* valvesLayout = new QVBoxLayout(valves);
    valvesLayout->addWidget(leave);
    valvesLayout->addWidget(closeAll);
    valvesLayout->addLayout(channelRow);

    QDialogButtonBox* buttons = OkCancelButtons(this);

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(valves);
    layout->addWidget(buttons, 0, Qt::AlignTop);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

StopState CAfterStopDialog::Choice() const {
    switch (static_cast<StopState::Kind>(m_kinds->checkedId())) {
        case StopState::Kind::CloseAll:
            return StopState::CloseAll();
        case StopState::Kind::OpenChannel:
            return StopState::OpenChannel(m_channel->value());
        case StopState::Kind::Leave:
            break;
    }
    // Also the answer when no button is checked, as `checkedId()` is then -1.
    return StopState::Leave();
}
