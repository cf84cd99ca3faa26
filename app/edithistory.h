#pragma once

#include <QObject>
#include <QString>
#include <QUndoStack>
#include <functional>

class CExperimentDocument;

// One experiment's history of edits, for Undo and Redo. Each edit the
// document records (CExperimentEdit) becomes a command on a QUndoStack, undone
// and redone by putting the experiment back as it was before or after it.
// The modified flag follows the stack: back at the state last saved, the
// experiment is unmodified again. Made when the experiment opens and gone,
// with everything in it, when it closes.
class CEditHistory : public QObject {
    Q_OBJECT

public:
    // Enough for a day's editing; each step holds the experiment twice, a few kB.
    static constexpr int kUndoLimit = 1000;

    // Records doc's edits from now on; doc must outlive the history.
    // idle: nothing is under way (no run, no download), so edits may be
    // taken back or done again.
    CEditHistory(CExperimentDocument& doc, std::function<bool()> idle);
    ~CEditHistory() override;
    CEditHistory(const CEditHistory&) = delete;
    CEditHistory& operator=(const CEditHistory&) = delete;

    // Offered only while nothing is under way (no run, no download).
    bool CanUndo() const;
    bool CanRedo() const;
    // The edit that Undo or Redo would take back or do again: "Draw interval on channel 3".
    QString UndoText() const { return m_stack.undoText(); }
    QString RedoText() const { return m_stack.redoText(); }
    void Undo();
    void Redo();
    // The experiment was written to its own file: this is the state it holds.
    void MarkSaved() { m_stack.setClean(); }

    const QUndoStack& Stack() const { return m_stack; }

Q_SIGNALS:
    // An edit was recorded, undone or redone: the commands' texts follow.
    void Changed();

private:
    CExperimentDocument& m_doc;
    std::function<bool()> m_idle;
    QUndoStack m_stack;
};
