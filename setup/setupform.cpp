#include "setup/setupform.h"

#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QToolTip>
#include <QValidator>
#include <utility>

#include "model/experimentdocument.h"
#include "model/interval.h"
#include "model/timetable.h"
#include "platform/trace.h"
#include "setup/dialogunits.h"
#include "setup/timeentry.h"
#include "setup/timetablelist.h"

namespace {

// One dialog unit in pixels at 96 dots per inch: the form was laid out for a
// 10-point font of 7 x 14 pixels.
constexpr double kDialogUnit = 1.75;
constexpr int kTimeColumnWidth = 100;
const char* const kStopTitle = "Stop Time";
const char* const kDurationTitle = "Duration";

QString SecondTitle(bool showDuration) { return QString::fromUtf8(showDuration ? kDurationTitle : kStopTitle); }

// Keeps a drug name within what the experiment file holds: an edit that
// would make the name longer than CInterval::kMaxDrugBytes bytes of UTF-8 is
// refused whole, so no character is ever cut. A name already longer (read
// from a file, in another encoding) may still be shortened.
class CDrugBytesValidator : public QValidator {
public:
    explicit CDrugBytesValidator(QLineEdit& box) : QValidator(&box) {
        connect(&box, &QLineEdit::textChanged, this, [this](const QString& text) { m_heldBytes = text.toUtf8().size(); });
    }

    State validate(QString& input, int&) const override {
        const qsizetype bytes = input.toUtf8().size();
        return bytes <= CInterval::kMaxDrugBytes || bytes < m_heldBytes ? Acceptable : Invalid;
    }

private:
    qsizetype m_heldBytes = 0;  // of the text the box holds
};

}  // namespace

const char* const CSetupForm::kDrugLimitText =
    "A drug name holds at most 24 bytes (a letter beyond ASCII, such as µ, takes two or more)";

CSetupForm::CSetupForm(CExperimentDocument& doc, UiServices& ui, std::function<bool()> idle, QWidget* parent)
    : QWidget(parent), m_doc(doc), m_idle(std::move(idle)), m_state(doc) {
    m_fScale = DisplayScale(logicalDpiX());
    const CDialogUnits du(kDialogUnit * m_fScale, kDialogUnit * m_fScale);
    const auto scaled = [this](int n) { return int(float(n) * m_fScale); };

    auto* timeGroup = new QGroupBox(QStringLiteral("ExperimentTime[H:M:S.10mS]"), this);
    timeGroup->setGeometry(du(5, 7, 122, 32));
    auto* channelLabel = new QLabel(QStringLiteral("Channel"), this);
    channelLabel->setGeometry(du(9, 52, 29, 9));
    // A list to choose from, not a text field: a digit typed in it chooses that
    // channel at once, and it never shows a number that is not the channel chosen.
    m_cmbChannel = new QComboBox(this);
    m_cmbChannel->setGeometry(du(39, 50, 22, 12));
    auto* drugLabel = new QLabel(QStringLiteral("Drug"), this);
    drugLabel->setGeometry(du(66, 51, 16, 10));
    m_edtDrug = new QLineEdit(this);
    m_edtDrug->setGeometry(du(85, 50, 40, 12));
    m_edtDrug->installEventFilter(this);
    m_edtDrug->setValidator(new CDrugBytesValidator(*m_edtDrug));
    // A refused character is not lost without a word.
    connect(m_edtDrug, &QLineEdit::inputRejected, this, [this] {
        QToolTip::showText(m_edtDrug->mapToGlobal(QPoint(0, m_edtDrug->height())), QString::fromUtf8(kDrugLimitText),
                           m_edtDrug);
    });
    auto* tableGroup = new QGroupBox(QStringLiteral("Perfusion Timetable"), this);
    tableGroup->setGeometry(du(5, 69, 122, 138));
    m_lstTimetable = new CTimetableList(ui, QString::fromUtf8(kListDefaultText), this);
    m_lstTimetable->setGeometry(du(8, 82, 116, 104));
    auto* insert = m_btnInsert = new QPushButton(QStringLiteral("Insert"), this);
    insert->setGeometry(du(10, 190, 31, 14));
    auto* remove = m_btnDelete = new QPushButton(QStringLiteral("Delete"), this);
    remove->setGeometry(du(50, 190, 31, 14));
    auto* apply = m_btnApply = new QPushButton(QStringLiteral("Apply"), this);
    apply->setGeometry(du(90, 190, 31, 14));

    // The time control lies over its group box, placed in pixels.
    m_pTimeCtrl = new CTimeEntry(ui, this);
    m_pTimeCtrl->setGeometry(QRect(QPoint(scaled(38), scaled(36)), QPoint(scaled(208) - 1, scaled(56) - 1)));
    m_pTimeCtrl->raise();

    setTabOrder(m_pTimeCtrl, m_cmbChannel);
    setTabOrder(m_cmbChannel, m_edtDrug);
    setTabOrder(m_edtDrug, m_lstTimetable);
    setTabOrder(m_lstTimetable, insert);
    setTabOrder(insert, remove);
    setTabOrder(remove, apply);

    connect(insert, &QPushButton::clicked, this, &CSetupForm::OnInsert);
    connect(remove, &QPushButton::clicked, this, &CSetupForm::OnDelete);
    connect(apply, &QPushButton::clicked, this, &CSetupForm::OnApply);
    connect(m_cmbChannel, &QComboBox::activated, this, &CSetupForm::OnSelchangeChannel);
    // The control tells of a field's focus loss queued, once the field has settled.
    connect(m_pTimeCtrl, &CTimeEntry::FieldFocusLost, this, &CSetupForm::OnTimeFieldKillFocus);
    connect(m_pTimeCtrl, &CTimeEntry::TimeEntered, this, &CSetupForm::TakeTypedTime);
    // The Insert and Delete keys anywhere in the Setup Window.
    for (const auto& [key, command] : {std::pair{Qt::Key_Insert, &CSetupForm::OnInsert},
                                       std::pair{Qt::Key_Delete, &CSetupForm::OnDelete}}) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, command = command] {
            if (!TextFieldFocused()) (this->*command)();
        });
    }
    m_doc.AddView(this);
}

CSetupForm::~CSetupForm() { m_doc.RemoveView(this); }

float CSetupForm::DisplayScale(double dpiX) {
    float scale = float(dpiX / 96.0);
    if (scale > 1.3f && scale < 1.7f) scale = 1.4f;
    return scale;
}

void CSetupForm::OnInitialUpdate() {
    OnUpdate(nullptr, 0);
    m_bShowDuration = m_doc.DefaultTime();
    m_pTimeCtrl->SetTime(m_doc.ExperimentTime());
    m_pTimeCtrl->FocusFirstField();
    m_cmbChannel->clear();
    for (int i = 1; i <= CExperimentDocument::kChannels; ++i) m_cmbChannel->addItem(QString::number(i));
    m_cmbChannel->setCurrentIndex(0);
    m_lstTimetable->InitTimeColumns(SecondTitle(m_bShowDuration));
    FillTimetable();
    m_lstTimetable->SortRowsByText(0, true, 0, -1);
}

void CSetupForm::OnUpdate(CView*, long hint) {
    m_bShowDuration = m_doc.DefaultTime();
    m_lstTimetable->CommitCellEditor();
    if (hint & Hint::kExpTime) TakeExperimentTime();
    if (hint & Hint::kSelectChannel) m_cmbChannel->setCurrentIndex(m_doc.CurrentChannel());
    if (hint & Hint::kRefillTimetable) RefillTimetable();
    if (hint & Hint::kStoreTimetable) StoreTimetable();
    if (hint & Hint::kRestored) ShowRestored();
}

void CSetupForm::ShowRestored() {
    m_pTimeCtrl->SetTime(m_doc.ExperimentTime());
    m_cmbChannel->setCurrentIndex(m_doc.CurrentChannel());
    if (m_doc.ChannelDrug(m_doc.CurrentChannel()).empty()) EmptyDrug();
    RefillTimetable();
}

void CSetupForm::RefillTimetable() {
    m_lstTimetable->SetSecondColumn(SecondTitle(m_bShowDuration), int(float(kTimeColumnWidth) * m_fScale));
    FillTimetable();
    m_lstTimetable->SortRowsByText(0, true, 0, -1);
}

void CSetupForm::FillTimetable() {
    m_lstTimetable->DeleteAllRows();
    m_state.OnUpdate(Hint::kRefillTimetable);
    int row = 0;
    for (const TimetableRow& text : m_state.rows) m_lstTimetable->InsertTimeRow(row++, text.start, text.end);
    // The edit box shows the drug of the channel's last interval, if it has any.
    if (!m_state.rows.empty()) {
        m_edtDrug->setText(QString::fromStdString(m_state.drug));
        m_edtDrug->setCursorPosition(0);  // a long name shows its beginning
    }
    m_strDrug = m_edtDrug->text().toStdString();
}

void CSetupForm::TakeExperimentTime() {
    // A zero time is no experiment time: the one in force stays, and shows.
    const int time = m_pTimeCtrl->GetTime();
    if (time > 0) {
        m_doc.SetExperimentTime(time);
    } else {
        m_pTimeCtrl->SetTime(m_doc.ExperimentTime());
    }
}

void CSetupForm::StoreTimetable() {
    m_lstTimetable->SortRowsByText(0, true, 0, -1);
    m_state.rows.clear();
    for (int row = 0; row < m_lstTimetable->RowCount(); ++row) {
        m_state.rows.push_back({m_lstTimetable->CellText(row, 0), m_lstTimetable->CellText(row, 1)});
    }
    m_state.drug = m_edtDrug->text().toStdString();
    m_state.OnUpdate(Hint::kStoreTimetable);
    if (m_state.result == TimetableResult::Stored) {
        m_strDrug = m_state.drug;
        return;
    }
    // A refused timetable keeps its rows, as typed, for correcting; the row
    // that broke a rule is selected.
    if (m_state.result == TimetableResult::Invalid) {
        const int row = int(m_state.fault.row);
        m_lstTimetable->setCurrentCell(row, 0);
        m_lstTimetable->selectRow(row);
        m_lstTimetable->setFocus(Qt::OtherFocusReason);
    }
}

void CSetupForm::EnableEditing(bool enabled) {
    // Greyed rather than only read-only, so that nobody types into a field that takes nothing.
    for (QWidget* field : std::initializer_list<QWidget*>{m_pTimeCtrl, m_edtDrug, m_lstTimetable, m_btnInsert,
                                                          m_btnDelete, m_btnApply}) {
        field->setEnabled(enabled);
    }
}

void CSetupForm::OnInsert() {
    if (m_doc.ExperimentTime() == 0 || !Idle()) return;
    const int row = m_lstTimetable->RowCount();
    m_lstTimetable->InsertTimeRow(row, "00:00:00.00", "00:00:00.00");
    // The new row is the one F2 or Return edits next.
    m_lstTimetable->setCurrentCell(row, 0, QItemSelectionModel::NoUpdate);
}

void CSetupForm::OnDelete() {
    if (!Idle()) return;
    m_lstTimetable->CommitCellEditor();
    const int row = m_lstTimetable->FirstSelectedRow();
    if (row < 0) {
        Trace("No items were selected!\n");
        return;
    }
    const CExperimentEdit edit(m_doc, EditName("Delete row", m_doc.CurrentChannel()));
    m_lstTimetable->DeleteRow(row);
    OnApply();
}

void CSetupForm::OnApply() {
    if (!Idle()) return;
    const CExperimentEdit edit(m_doc, EditName("Apply", m_doc.CurrentChannel()));
    // A refused time gives way to the one in force; the rows stay as typed.
    if (!m_doc.ApplySetup()) m_pTimeCtrl->SetTime(m_doc.ExperimentTime());
}

void CSetupForm::OnSelchangeChannel(int index) {
    m_doc.SelectChannel(index);
    const bool hasUnits = std::any_of(m_doc.Intervals().begin(), m_doc.Intervals().end(),
                                      [index](const auto& unit) { return unit->m_nChannel == index; });
    if (!hasUnits) EmptyDrug();
    m_doc.UpdateAllViews(nullptr, Hint::kRefillTimetable | Hint::kSelection);
}

void CSetupForm::OnKillfocusDrug() {
    // Text typed before a run began is taken over once it is over.
    if (!Idle()) return;
    const std::string text = m_edtDrug->text().toStdString();
    if (text == m_strDrug) return;
    m_strDrug = text;
    const CExperimentEdit edit(m_doc, EditName("Change drug name", m_doc.CurrentChannel()));
    OnApply();
}

void CSetupForm::OnTimeFieldKillFocus() {
    // Moving from field to field is typing one time, not a new one each.
    if (m_pTimeCtrl->HasFocusWithin()) return;
    TakeTypedTime();
}

void CSetupForm::TakeTypedTime() {
    if (!Idle()) return;
    // A refused time (zero, or one the intervals cannot follow) gives way to
    // the time in force.
    if (!ChangeExperimentTime(m_doc, m_pTimeCtrl->GetTime())) m_pTimeCtrl->SetTime(m_doc.ExperimentTime());
}

bool CSetupForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_edtDrug && event->type() == QEvent::FocusOut) {
        // A menu opening (a menu bar key, the box's context menu) takes the
        // keyboard but does not leave the box: the name is applied when the
        // user really leaves it.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::PopupFocusReason && reason != Qt::MenuBarFocusReason) OnKillfocusDrug();
    }
    return QWidget::eventFilter(watched, event);
}

bool CSetupForm::TextFieldFocused() const { return qobject_cast<QLineEdit*>(QApplication::focusWidget()) != nullptr; }
