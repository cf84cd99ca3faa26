#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <string>

#include "model/setupformstate.h"
#include "platform/view.h"

class CTimeEntry;
class CExperimentDocument;
class CTimetableList;
class UiServices;

// The Setup Window's form: the experiment time, the channel, its drug and
// its timetable. It writes into the document only when a time field is left
// (the experiment time) and when the setup is applied (everything), and
// refills itself on the document's update hints.
class CSetupForm : public QWidget, public CView {
    Q_OBJECT

public:
    // The default text the timetable list is made with.
    static constexpr const char* kListDefaultText = "Some Text";
    // Shown at the drug box when it refuses a longer name.
    static const char* const kDrugLimitText;

    // Shows doc, whose second view it becomes; doc must outlive the form.
    // idle: nothing is under way (no run, no download), so the experiment
    // may be edited; without it, always.
    CSetupForm(CExperimentDocument& doc, UiServices& ui, std::function<bool()> idle = {}, QWidget* parent = nullptr);
    ~CSetupForm() override;
    CSetupForm(const CSetupForm&) = delete;
    CSetupForm& operator=(const CSetupForm&) = delete;

    // Once, when the Setup Window is made: the controls filled from the document.
    void OnInitialUpdate();
    void OnUpdate(CView* sender, long hint) override;

    // The form's commands.
    void OnInsert();
    void OnDelete();
    void OnApply();
    void OnSelchangeChannel(int index);
    void OnKillfocusDrug();
    // A time field lost the focus: the time typed is taken once the whole
    // control is left.
    void OnTimeFieldKillFocus();
    // The time control's time becomes the experiment time (Return, or the
    // control left), or gives way to the one in force when refused.
    void TakeTypedTime();
    // The time line selected a channel without intervals: no drug to show.
    void EmptyDrug() {
        m_edtDrug->clear();
        m_strDrug.clear();
    }
    // The experiment is edited only while nothing is under way: no run, no
    // run's end going out, no download. Otherwise the time, the drug, the
    // timetable and Insert, Delete and Apply are greyed.
    void EnableEditing(bool enabled);

    // The scale of the form's layout for a horizontal pixel density: dpi /
    // 96, where a scale between 1.3 and 1.7 counts as 1.4.
    static float DisplayScale(double dpiX);

    CTimeEntry& TimeCtrl() const { return *m_pTimeCtrl; }
    CTimetableList& Timetable() const { return *m_lstTimetable; }
    QLineEdit& DrugEdit() const { return *m_edtDrug; }
    QComboBox& ChannelBox() const { return *m_cmbChannel; }
    bool ShowsDuration() const { return m_bShowDuration; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The document's intervals of the selected channel into the list.
    void FillTimetable();
    // The second column, titled for the mode, then the rows again.
    void RefillTimetable();
    void StoreTimetable();
    // Hint::kRestored: the experiment time, the channel, its drug and its rows as the document now holds them.
    void ShowRestored();
    // Hint::kExpTime: the time control's time goes to the document.
    void TakeExperimentTime();
    // Insert and Delete act on the timetable unless a text field has the focus.
    bool TextFieldFocused() const;

    // Nothing is under way: the experiment may be edited.
    bool Idle() const { return !m_idle || m_idle(); }

    CExperimentDocument& m_doc;
    std::function<bool()> m_idle;
    CSetupFormState m_state;
    CTimetableList* m_lstTimetable = nullptr;
    QLineEdit* m_edtDrug = nullptr;
    QComboBox* m_cmbChannel = nullptr;
    // The drug the box showed when last filled or stored: leaving the box
    // with this text in it changes nothing.
    std::string m_strDrug;
    bool m_bShowDuration = false;
    float m_fScale = 1;
    CTimeEntry* m_pTimeCtrl = nullptr;
    QPushButton* m_btnInsert = nullptr;
    QPushButton* m_btnDelete = nullptr;
    QPushButton* m_btnApply = nullptr;
};
