/*
 * Shows the emulator's state and passes the user's actions to it. A timer calls Poll, which reads
 * one state and hands its parts to the Show methods; the m_shown members remember what was last
 * drawn, so an unchanged part costs only a comparison. The dial and buttons call the emulator
 * directly, and its answer comes back through the same polling. The widgets must all exist before
 * the first Poll, which uses them without a null check.
 */
#include "emulatorpanel.h"

#include <QDial>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "emulator/vantoremulator.h"

namespace {

constexpr int kFirstSelectorCode = 1;
constexpr int kLastSelectorCode = 5;

const QColor kOpenColour(40, 200, 60);
const QColor kClosedColour(45, 50, 45);

// The selector's positions by code, as the controller's front names them.
QString SelectorName(int code) {
    switch (code) {
        case 1:
            return QStringLiteral("Host Manual");
        case 2:
            return QStringLiteral("TTL");
        case 3:
            return QStringLiteral("Off-line");
        case 4:
            return QStringLiteral("On-line");
        case 5:
            return QStringLiteral("Manual");
        default:
            return QStringLiteral("Position %1").arg(code);
    }
}

QPixmap LampPixmap(bool open) {
    QPixmap pixmap(CEmulatorPanel::kLampSize, CEmulatorPanel::kLampSize);
    // A new pixmap's content is undefined, so it is cleared first; the corners around the round
    // lamp stay transparent.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(open ? kOpenColour : kClosedColour);
    // At size 26 the ellipse runs from 1.5 to 24.5, which leaves room for the outer half of the
    // pen and its smoothed edge.
    painter.drawEllipse(QRectF(1.5, 1.5, CEmulatorPanel::kLampSize - 3, CEmulatorPanel::kLampSize - 3));
    return pixmap;
}

}  // namespace

CEmulatorPanel::CEmulatorPanel(CVantorEmulator& emulator, QWidget* parent)
    : QDockWidget(QStringLiteral("Vantor-4 (emulated)"), parent), m_emulator(emulator) {
    setObjectName(QStringLiteral("EmulatorPanel"));
    // Closable is left out, so the panel has no close button; it can only be moved or floated.
    setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);

    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);
    layout->addWidget(CreateValves());
    layout->addWidget(CreateSelector());
    layout->addWidget(CreateButtons());
    layout->addStretch();
    setWidget(body);

    // The first look fills the widgets at once instead of after the first interval. The -1 in
    // m_shownPlugged equals neither 0 nor 1, so this call sets the buttons whatever the plug's
    // state.
    Poll();
    connect(&m_poll, &QTimer::timeout, this, &CEmulatorPanel::Poll);
    m_poll.start(kPollIntervalMs);
}

QWidget* CEmulatorPanel::CreateValves() {
    auto* box = new QGroupBox(QStringLiteral("Valves"));
    auto* grid = new QGridLayout(box);
    constexpr int kPerRow = 4;
    for (int i = 0; i < kValves; ++i) {
        const QString number = QString::number(i + 1);
        // The labels start without a parent; adding them to the grid gives them to box, and
        // m_lamps only points to them.
        auto* lamp = new QLabel;
        lamp->setObjectName(QStringLiteral("valve") + number);
        lamp->setAlignment(Qt::AlignCenter);
        auto* caption = new QLabel(number);
        caption->setAlignment(Qt::AlignCenter);
        // Each row of lamps takes two grid rows, the lamps and their captions below. Valve 6 has i
        // = 5: its lamp goes to row 2, column 1, and its caption to row 3.
        const int row = 2 * (i / kPerRow);
        grid->addWidget(lamp, row, i % kPerRow);
        grid->addWidget(caption, row + 1, i % kPerRow);
        m_lamps[std::size_t(i)] = lamp;
    }
    return box;
}

QWidget* CEmulatorPanel::CreateSelector() {
    auto* box = new QGroupBox(QStringLiteral("Mode selector"));
    auto* row = new QHBoxLayout(box);
    m_selector = new QDial;
    m_selector->setObjectName(QStringLiteral("selector"));
    // A new dial stands at 0, below this range, so the call moves it to 1. The signal is connected
    // only further down; otherwise building the panel would turn the emulator's switch.
    m_selector->setRange(kFirstSelectorCode, kLastSelectorCode);
    // The default page step of 10 would jump across the whole range of five positions.
    m_selector->setPageStep(1);
    m_selector->setNotchesVisible(true);
    m_selector->setWrapping(false);
    m_selector->setFixedSize(64, 64);
    m_selectorName = new QLabel;
    m_selectorName->setObjectName(QStringLiteral("selectorName"));
    row->addWidget(m_selector);
    row->addWidget(m_selectorName, 1);
    // Each position the knob passes is a position of the real switch.
    connect(m_selector, &QDial::valueChanged, this, [this](int code) {
        m_emulator.SetSelector(code);
        // This also records the code as shown, so the next Poll leaves the dial alone if the
        // emulator reports the same code.
        ShowSelector(code);
    });
    return box;
}

QWidget* CEmulatorPanel::CreateButtons() {
    auto* buttons = new QWidget;
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    m_run = new QPushButton(QStringLiteral("Run"));
    m_unplug = new QPushButton(QStringLiteral("Unplug"));
    m_plug = new QPushButton(QStringLiteral("Plug"));
    m_run->setObjectName(QStringLiteral("run"));
    m_unplug->setObjectName(QStringLiteral("unplug"));
    m_plug->setObjectName(QStringLiteral("plug"));
    row->addWidget(m_run);
    row->addWidget(m_unplug);
    row->addWidget(m_plug);
    connect(m_run, &QPushButton::clicked, this, [this] { m_emulator.PressRun(); });
    connect(m_unplug, &QPushButton::clicked, this, [this] {
        m_emulator.Unplug();
        // Polling at once swaps the enabled buttons without waiting for the next timer tick.
        Poll();
    });
    connect(m_plug, &QPushButton::clicked, this, [this] {
        m_emulator.Plug();
        Poll();
    });
    return buttons;
}

void CEmulatorPanel::Poll() {
    const CVantorEmulator::State state = m_emulator.GetState();
    ShowValves(state.valves);
    if (state.selectorCode != m_shownSelector) {
        // Turned from elsewhere, or the first look: the knob follows without turning the switch again.
        const QSignalBlocker quiet(m_selector);
        // The dial clamps a code outside 1 to 5, but ShowSelector gets the code as it came: for 7
        // the knob stands at 5 and the text reads "7  Position 7". As 7 is what is remembered,
        // Poll does not repeat this each time.
        m_selector->setValue(state.selectorCode);
        // The blocked signal does not reach the dial's handler, so the text and the remembered
        // code are updated here.
        ShowSelector(state.selectorCode);
    }
    ShowPlugged(state.plugged);
}

void CEmulatorPanel::ShowValves(int valves) {
    if (valves == m_shownValves) return;
    m_shownValves = valves;
    for (int i = 0; i < kValves; ++i) {
        // Bit 0 is valve 1: valves = 5 (binary 101) lights lamps 1 and 3.
        const bool open = ((valves >> i) & 1) != 0;
        QLabel* lamp = m_lamps[std::size_t(i)];
        lamp->setPixmap(LampPixmap(open));
        lamp->setToolTip(QStringLiteral("Valve %1 %2").arg(i + 1).arg(open ? "open" : "closed"));
        lamp->setAccessibleName(lamp->toolTip());
    }
}

void CEmulatorPanel::ShowSelector(int code) {
    m_shownSelector = code;
    m_selectorName->setText(QStringLiteral("%1  %2").arg(code).arg(SelectorName(code)));
}

void CEmulatorPanel::ShowPlugged(bool plugged) {
    if (int(plugged) == m_shownPlugged) return;
    m_shownPlugged = int(plugged);
    // Run works only while plugged in, and just one of Unplug and Plug is enabled at a time.
    m_run->setEnabled(plugged);
    m_unplug->setEnabled(plugged);
    m_plug->setEnabled(!plugged);
}
