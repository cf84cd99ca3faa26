/*
 * Edits a rig's transit delays and chamber, with the delays either typed in or worked out from
 * flow rate and tubing volumes. Entered is the one place where the widgets become a TransitRig,
 * checked by the model; Rig, accept and Update all go through it. Every change of a field runs
 * Update, which shows the fields of the chosen way of entry, recomputes the derived texts and
 * allows OK only while the entries make a valid rig.
 */
#include "rigdialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <string>

#include "app/okcancelbuttons.h"
#include "app/rigsettings.h"
#include "model/transitoverlay.h"

namespace {

QDoubleSpinBox* SpinBox(const QString& name, double low, double high, int decimals, double step,
                        const QString& suffix) {
    auto* spin = new QDoubleSpinBox;
    spin->setObjectName(name);
    spin->setRange(low, high);
    spin->setDecimals(decimals);
    spin->setSingleStep(step);
    spin->setSuffix(suffix);
    spin->setAlignment(Qt::AlignRight);
    spin->setAccelerated(true);
    return spin;
}

// Volumes are in microlitres with one decimal. The low end is 0 except for the chamber, which has
// a minimum of its own.
QDoubleSpinBox* VolumeBox(const QString& name, double low = 0) {
    return SpinBox(name, low, kRigMaxVolumeUl, 1, 10, " µl");
}

// A time in seconds, whole or with one decimal; long ones in minutes too.
QString Seconds(int ms) {
    // Only a trailing ".0" is cut: 90000 ms gives "90 s" and 1500 ms gives "1.5 s".
    const auto decimal = [](double value) {
        return QString::number(value, 'f', 1).replace(QRegularExpression("\\.0$"), QString());
    };
    QString text = decimal(ms / 1000.0) + " s";
    // From two minutes on both units appear: 150000 ms gives "150 s (2.5 min)".
    if (ms >= 120'000) text += " (" + decimal(ms / 60'000.0) + " min)";
    return text;
}

// The model's refusal as a sentence.
QString Sentence(const std::string& error) {
    QString text = QString::fromStdString(error);
    if (!text.isEmpty()) text[0] = text[0].toUpper();
    return text + ".";
}

}  // namespace

// The fields are filled before any signal is connected, so Update does not run on a half-filled
// dialog; the single call at the end sets the first state. That call needs m_ok, so the buttons
// must exist by then.
CRigDialog::CRigDialog(const TransitRig& rig, QWidget* parent)
    : QDialog(parent),
      m_opened(rig),
      m_direct(new QRadioButton("Transit delays entered &directly")),
      m_tubing(new QRadioButton("Worked out from the &tubing")),
      m_flow(SpinBox("flow", 0, kRigMaxFlowMlPerMin, 2, 0.1, " ml/min")),
      m_shared(VolumeBox("shared")),
      m_withChamber(new QCheckBox("C&hamber volume:")),
      m_chamber(VolumeBox("chamber", kRigMinChamberUl)),
      m_exchange(new QLabel),
      m_message(new QLabel) {
    setWindowTitle("Rig");
    // Qt shows this text in place of the number at the minimum, so a flow of 0 reads as not given.
    m_flow->setSpecialValueText("not given");

    auto* entry = new QButtonGroup(this);
    entry->addButton(m_direct);
    entry->addButton(m_tubing);

    auto* delays = new QGroupBox("Transit delays from the valves to the chamber");
    auto* delaysLayout = new QVBoxLayout(delays);
    auto* choice = new QHBoxLayout;
    choice->addWidget(m_direct);
    choice->addWidget(m_tubing);
    choice->addStretch();
    delaysLayout->addLayout(choice);
    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    form->addRow("&Flow rate:", m_flow);
    form->addRow("&Shared volume, manifold to chamber:", m_shared);
    delaysLayout->addLayout(form);

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel("Line volume"), 0, 1, Qt::AlignCenter);
    grid->addWidget(new QLabel("Transit delay"), 0, 2, Qt::AlignCenter);
    for (int c = 0; c < kTransitChannels; ++c) {
        const std::size_t i = std::size_t(c);
        const QString number = QString::number(c + 1);
        m_lines[i] = VolumeBox("line" + number);
        // The field holds seconds and the rig milliseconds: 1500 ms appears as 1.50 s.
        m_delays[i] = SpinBox("delay" + number, 0, kMaxTransitDelayMs / 1000.0, 2, 0.1, " s");
        m_workedOut[i] = new QLabel;
        m_workedOut[i]->setObjectName("workedOut" + number);
        m_workedOut[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // The worked-out delay sits where the field was, at the field's width.
        m_workedOut[i]->setMinimumWidth(m_delays[i]->sizeHint().width());
        auto* name = new QLabel("Channel " + number);
        name->setBuddy(m_lines[i]);
        grid->addWidget(name, c + 1, 0);
        grid->addWidget(m_lines[i], c + 1, 1);
        grid->addWidget(m_delays[i], c + 1, 2);
        // Shares its cell with the delay field; Update keeps just one of the two visible.
        grid->addWidget(m_workedOut[i], c + 1, 2);
        m_lines[i]->setValue(rig.tubing ? rig.tubing->lineUl[i] : 0);
        m_delays[i]->setValue(rig.delayMs[i] / 1000.0);
    }
    grid->setColumnStretch(3, 1);
    delaysLayout->addLayout(grid);

    auto* chamber = new QGroupBox("Recording chamber");
    auto* chamberLayout = new QVBoxLayout(chamber);
    auto* volume = new QHBoxLayout;
    volume->addWidget(m_withChamber);
    volume->addWidget(m_chamber);
    volume->addStretch();
    chamberLayout->addLayout(volume);
    chamberLayout->addWidget(m_exchange);
    chamberLayout->addStretch();
    m_exchange->setWordWrap(true);
    m_exchange->setObjectName("exchange");

    m_message->setWordWrap(true);
    m_message->setObjectName("message");
    m_message->setStyleSheet("color: #b00020");
    // Room for the longest message, so that the dialog does not jump.
    m_message->setMinimumHeight(2 * m_message->fontMetrics().lineSpacing());

    (rig.tubing ? m_tubing : m_direct)->setChecked(true);
    m_flow->setValue(rig.flowMlPerMin);
    m_shared->setValue(rig.tubing ? rig.tubing->sharedUl : 0);
    m_withChamber->setChecked(rig.chamberUl.has_value());
    // The 1000 is only a starting value for a rig without a chamber; it does not count until the
    // box is ticked.
    m_chamber->setValue(rig.chamberUl.value_or(1000));

    QDialogButtonBox* buttons = OkCancelButtons(this);
    buttons->setOrientation(Qt::Horizontal);
    m_ok = buttons->button(QDialogButtonBox::Ok);
    // The reset role neither accepts nor rejects, so the dialog stays open and the cleared values
    // still need OK.
    QPushButton* clear = buttons->addButton("C&lear", QDialogButtonBox::ResetRole);
    clear->setToolTip("Every delay 0: no rig");
    connect(clear, &QPushButton::clicked, this, &CRigDialog::Clear);

    // The chamber beside the channels, so that the dialog stays low enough
    // for a small screen.
    auto* groups = new QHBoxLayout;
    groups->addWidget(delays);
    groups->addWidget(chamber);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(groups);
    layout->addWidget(m_message);
    layout->addWidget(buttons);

    // One radio button is enough: the two exclude each other, so this one toggles whichever is
    // chosen.
    connect(m_tubing, &QRadioButton::toggled, this, &CRigDialog::Update);
    connect(m_withChamber, &QCheckBox::toggled, this, &CRigDialog::Update);
    // Finds the spin boxes through their parents, which they get only when the layouts are
    // installed on the dialog. Moved above that, the loop would miss them and their changes would
    // not reach Update.
    for (QDoubleSpinBox* spin : findChildren<QDoubleSpinBox*>()) {
        connect(spin, &QDoubleSpinBox::valueChanged, this, &CRigDialog::Update);
    }
    Update();
}

// Falls back to the rig the dialog was opened with while the entries are refused. After OK that
// cannot happen, since accept lets only a valid rig through.
TransitRig CRigDialog::Rig() const {
    return Entered().value.value_or(m_opened);
}

// Checks the entries again, so that a call arriving other than by the OK button cannot close the
// dialog on a refused rig.
void CRigDialog::accept() {
    if (Entered().value) QDialog::accept();
}

bool CRigDialog::FromTubing() const {
    return m_tubing->isChecked();
}

// Reads only the fields that count for the chosen way of entry: typed delays are ignored with
// tubing, and tubing volumes without it. An unticked chamber gives no volume, though its field
// keeps the number. The result holds either a rig or the model's error.
Checked<TransitRig> CRigDialog::Entered() const {
    const std::optional<double> chamber =
        m_withChamber->isChecked() ? std::optional<double>(m_chamber->value()) : std::nullopt;
    if (FromTubing()) {
        TransitTubing tubing;
        tubing.sharedUl = m_shared->value();
        for (int c = 0; c < kTransitChannels; ++c)
            tubing.lineUl[std::size_t(c)] = m_lines[std::size_t(c)]->value();
        return RigFromTubing(m_flow->value(), tubing, chamber);
    }
    std::array<double, kTransitChannels> seconds{};
    for (int c = 0; c < kTransitChannels; ++c)
        seconds[std::size_t(c)] = m_delays[std::size_t(c)]->value();
    return RigFromDelays(seconds, m_flow->value(), chamber);
}

void CRigDialog::Clear() {
    // Switches to direct entry first, so that the zeros set next are the delays that count. The
    // tubing volumes keep their values and show again if the user goes back to tubing.
    m_direct->setChecked(true);
    for (QDoubleSpinBox* delay : m_delays) delay->setValue(0);
    m_flow->setValue(0);
    m_withChamber->setChecked(false);
    Update();
}

// Changes no spin box value or tick, so it does not set itself off again through the signals
// connected to it.
void CRigDialog::Update() {
    const bool tubing = FromTubing();
    m_shared->setEnabled(tubing);
    for (int c = 0; c < kTransitChannels; ++c) {
        const std::size_t i = std::size_t(c);
        m_lines[i]->setEnabled(tubing);
        m_delays[i]->setVisible(!tubing);
        m_workedOut[i]->setVisible(tubing);
        if (!tubing) continue;
        // Each channel is worked out by itself, so one that the model refuses shows a dash while
        // the others keep their delays.
        const Checked<int> delay =
            TransitDelayMs(m_flow->value(), m_shared->value(), m_lines[i]->value());
        m_workedOut[i]->setText(
            delay.value ? QString::fromStdString(FormatDelaySeconds(*delay.value)) + " s"
                        : QString("—"));
    }

    m_chamber->setEnabled(m_withChamber->isChecked());
    if (!m_withChamber->isChecked()) {
        m_exchange->setText("Give its volume to see how fast a drug replaces the bath.");
    } else if (m_flow->value() <= 0) {
        m_exchange->setText("The chamber's exchange time needs the flow rate.");
    } else {
        // Built from flow and chamber alone rather than taken from Entered, so that the exchange
        // time still shows while a delay or a tubing volume is refused.
        TransitRig chamber;
        chamber.flowMlPerMin = m_flow->value();
        chamber.chamberUl = m_chamber->value();
        const int tauMs = ExchangeTauMs(chamber).value_or(0);
        constexpr int taus = CTransitOverlay::kWashInTaus;
        m_exchange->setText("Exchange time τ: " + Seconds(tauMs) + QStringLiteral("\nWash-in, about %1τ: ").arg(taus) +
                            Seconds(taus * tauMs));
    }

    // Message and OK button follow the same result, so whenever OK is disabled the reason is on
    // show.
    const Checked<TransitRig> rig = Entered();
    m_message->setText(rig.value ? QString() : Sentence(rig.error));
    m_ok->setEnabled(rig.value.has_value());
}
