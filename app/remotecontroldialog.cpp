/*
 * Shows the remote interface's options for editing above a live view of its state. Two flows stay
 * apart: the edit fields are filled once from the options and read back by Choice, while Refresh
 * polls the state function on a timer and writes only labels and the table. OK goes through
 * accept, which keeps the dialog open at the first endpoint refused. Nothing is applied here; the
 * caller reads Choice.
 */
#include "remotecontroldialog.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>
#include <optional>
#include <utility>

#include "app/okcancelbuttons.h"
#include "remote/remoteaccess.h"

namespace {

// The list of commands follows what arrives while the dialog is open.
constexpr int kRefreshMs = 1'000;

QString Text(const std::string& text) { return QString::fromStdString(text); }

// The placeholder shows only while the field is empty, so it tells what an empty field stands for
// and is never returned as text. The field has no parent until a layout takes it in.
QLineEdit* EndpointField(const std::string& value, const QString& placeholder) {
    auto* field = new QLineEdit(Text(value));
    field->setPlaceholderText(placeholder);
    field->setMinimumWidth(360);
    return field;
}

}  // namespace

// The state function is called before the constructor returns and then once a second, so it must
// be callable already and stay so for as long as the dialog lives. The widgets made here get their
// parent when their layouts are installed.
CRemoteControlDialog::CRemoteControlDialog(const RemoteOptions& options, std::function<RemoteControlState()> state,
                                           QWidget* parent)
    : QDialog(parent),
      m_options(options),
      m_state(std::move(state)),
      m_enabled(new QCheckBox("&Publish events and take commands")),
      m_events(EndpointField(options.events, "the default: ipc in the user's runtime folder")),
      m_control(EndpointField(options.control, "the default: ipc in the user's runtime folder")),
      m_bridge(EndpointField(options.ttlBridge, "none; e.g. tcp://127.0.0.1:5556")),
      m_eventsState(new QLabel),
      m_controlState(new QLabel),
      m_bridgeState(new QLabel),
      m_problems(new QLabel),
      m_refusal(new QLabel),
      m_key(new QLabel),
      m_allowList(new QLabel),
      m_recent(new QTableWidget(0, 3)) {
    setWindowTitle("Remote Control");
    m_enabled->setChecked(options.enabled);

    auto* endpoints = new QGroupBox("Endpoints");
    auto* form = new QFormLayout(endpoints);
    form->addRow(m_enabled);
    form->addRow("&Event stream (PUB):", m_events);
    form->addRow(QString(), m_eventsState);
    form->addRow("&Control socket (REP):", m_control);
    form->addRow(QString(), m_controlState);
    form->addRow("&TTL bridge (REQ):", m_bridge);
    form->addRow(QString(), m_bridgeState);
    form->addRow(QString(), m_problems);
    form->addRow("Public key:", m_key);
    form->addRow("Allow-list:", m_allowList);
    m_problems->setWordWrap(true);
    m_bridgeState->setWordWrap(true);
    m_refusal->setWordWrap(true);
    // Takes no room until accept has a refusal to show.
    m_refusal->hide();
    m_key->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_allowList->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* commands = new QGroupBox("Last commands received");
    auto* commandsLayout = new QVBoxLayout(commands);
    m_recent->setHorizontalHeaderLabels({"Time", "Command", "Reply"});
    m_recent->horizontalHeader()->setStretchLastSection(true);
    m_recent->verticalHeader()->hide();
    m_recent->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_recent->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_recent->setMinimumHeight(160);
    commandsLayout->addWidget(m_recent);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(new QLabel("Changes take effect when you press OK."), 1);
    QDialogButtonBox* buttons = OkCancelButtons(this);
    buttons->setOrientation(Qt::Horizontal);
    bottom->addWidget(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(endpoints);
    layout->addWidget(m_refusal);
    layout->addWidget(commands, 1);
    layout->addLayout(bottom);
    resize(720, 520);

    // Fills the labels and the table at once; the timer's first tick comes only after a full
    // interval.
    Refresh();
    // As a child of the dialog the timer is deleted with it, so Refresh cannot run on a dialog
    // that is gone.
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &CRemoteControlDialog::Refresh);
    timer->start(kRefreshMs);
}

RemoteOptions CRemoteControlDialog::Choice() const {
    // Starts from the options passed in, so that whatever has no field here comes back unchanged.
    RemoteOptions choice = m_options;
    choice.enabled = m_enabled->isChecked();
    choice.events = m_events->text().trimmed().toStdString();
    choice.control = m_control->text().trimmed().toStdString();
    choice.ttlBridge = m_bridge->text().trimmed().toStdString();
    return choice;
}

// The endpoints are checked even when the interface is switched off, since they are part of the
// choice all the same. Text is trimmed just as in Choice, so what is checked is what is returned.
void CRemoteControlDialog::accept() {
    const std::pair<const char*, QLineEdit*> fields[] = {
        {"Event stream", m_events}, {"Control socket", m_control}, {"TTL bridge", m_bridge}};
    for (const auto& [name, field] : fields) {
        const std::string endpoint = field->text().trimmed().toStdString();
        if (endpoint.empty()) continue;  // the default, or no bridge
        // A value here is the reason for refusing. The first refused field ends the check: its
        // reason is shown, its text is selected for retyping, and the base accept, which would
        // close the dialog, is not reached.
        if (const std::optional<std::string> why = TransportRefusal(endpoint)) {
            m_refusal->setText(QString::fromUtf8(name) + ": " + Text(*why));
            m_refusal->show();
            field->setFocus(Qt::OtherFocusReason);
            field->selectAll();
            return;
        }
    }
    QDialog::accept();
}

// Works from one snapshot of the state, so that all the lines shown belong together. It leaves the
// edit fields alone; otherwise each tick would overwrite what the user is typing.
void CRemoteControlDialog::Refresh() {
    const RemoteControlState state = m_state();
    const auto listening = [](bool on, const std::string& endpoint) {
        return (on ? QString("listening on ") : QString("not listening on ")) + Text(endpoint);
    };
    // These are the endpoints in use, which differ from the fields above while an edit has not
    // been applied.
    m_eventsState->setText(listening(state.eventsListening, state.events));
    m_controlState->setText(listening(state.controlListening, state.control));
    m_bridgeState->setText(Text(state.bridge));
    m_bridgeState->setVisible(!state.bridge.empty());
    QString problems;
    // Each problem gets its own line; trimming then drops the break after the last one.
    for (const std::string& problem : state.problems) problems += Text(problem) + "\n";
    m_problems->setText(problems.trimmed());
    m_problems->setVisible(!problems.isEmpty());
    m_key->setText(state.publicKey.empty() ? QString("made when a tcp endpoint is first used")
                                           : Text(state.publicKey));
    m_allowList->setText(Text(state.allowList) + " (tcp clients' public keys, one a line)");

    // The row count must be set before the items, because setItem ignores a row the table does not
    // have. Rows left over from a longer list are deleted with their items.
    m_recent->setRowCount(int(state.recent.size()));
    int row = 0;
    // The newest entry is the last in the list: of three entries, the one at index 2 goes to row
    // 0.
    for (auto entry = state.recent.rbegin(); entry != state.recent.rend(); ++entry, ++row) {  // newest first
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(entry->when.time_since_epoch()).count();
        const QString when = QDateTime::fromMSecsSinceEpoch(ms).toString("HH:mm:ss");
        // The table owns its items and deletes the one being replaced, so making new ones at every
        // refresh does not pile them up.
        m_recent->setItem(row, 0, new QTableWidgetItem(when));
        m_recent->setItem(row, 1, new QTableWidgetItem(Text(entry->request)));
        m_recent->setItem(row, 2, new QTableWidgetItem(Text(entry->reply)));
    }
    m_recent->resizeColumnToContents(0);
}
