#include "app/edithistory.h"

#include <QUndoCommand>
#include <utility>

#include "model/experimentdocument.h"

namespace {

// An edit as the experiment before and after it.
class CStateCommand : public QUndoCommand {
public:
    CStateCommand(CExperimentDocument& doc, const std::string& name, ExperimentState before,
                  ExperimentState after)
        : QUndoCommand(QString::fromStdString(name)),
          m_doc(doc),
          m_before(std::move(before)),
          m_after(std::move(after)) {}

    void undo() override { m_doc.RestoreState(m_before); }
    // The stack redoes a command as it is pushed: the edit has been made already.
    void redo() override {
        if (!std::exchange(m_bFirstRedo, false)) m_doc.RestoreState(m_after);
    }

private:
    CExperimentDocument& m_doc;
    const ExperimentState m_before;
    const ExperimentState m_after;
    bool m_bFirstRedo = true;
};

}  // namespace

CEditHistory::CEditHistory(CExperimentDocument& doc, std::function<bool()> idle)
    : m_doc(doc), m_idle(std::move(idle)) {
    m_stack.setUndoLimit(kUndoLimit);
    m_stack.setClean();
    m_doc.SetEditListener(
        [this](const std::string& name, ExperimentState before, ExperimentState after) {
            m_stack.push(new CStateCommand(m_doc, name, std::move(before), std::move(after)));
        });
    connect(&m_stack, &QUndoStack::cleanChanged, this,
            [this](bool clean) { m_doc.SetModifiedFlag(!clean); });
    connect(&m_stack, &QUndoStack::indexChanged, this, [this] { Q_EMIT Changed(); });
}

CEditHistory::~CEditHistory() {
    m_doc.SetEditListener({});
    // The commands go with the stack; the experiment keeps its flag.
    disconnect(&m_stack, nullptr, this, nullptr);
}

bool CEditHistory::CanUndo() const {
    return m_idle() && m_stack.canUndo();
}

bool CEditHistory::CanRedo() const {
    return m_idle() && m_stack.canRedo();
}

void CEditHistory::Undo() {
    if (CanUndo()) m_stack.undo();
}

void CEditHistory::Redo() {
    if (CanRedo()) m_stack.redo();
}
