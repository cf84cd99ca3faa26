#pragma once

#include <QObject>
#include <functional>
#include <vector>

// Holds work that frees what a caller further up the stack may still use
// (closing the experiment, closing the program) while a modal dialog or a
// nested event loop is open, and runs it once the stack has unwound to the
// main event loop. The program marks each of its modal dialogs and nested
// loops with a Nested scope; any modal widget that is shown counts too.
// User-interface thread only.
class CCloseGate : public QObject {
    Q_OBJECT

public:
    // A modal dialog or nested event loop of the program, from before it
    // opens until its caller has the answer. A null gate marks nothing.
    class Nested {
    public:
        explicit Nested(CCloseGate* gate);
        ~Nested();
        Nested(const Nested&) = delete;
        Nested& operator=(const Nested&) = delete;

    private:
        CCloseGate* m_gate;
    };

    explicit CCloseGate(QObject* parent = nullptr);
    ~CCloseGate() override;

    // A modal dialog or a nested event loop is open now.
    bool Busy() const;
    // Runs work now when nothing is open, else once the stack has unwound;
    // held work runs in the order it came.
    void WhenUnwound(std::function<void()> work);
    // Ends the open modal dialogs as their Cancel would (a box with only OK
    // as OK), and each one that opens until the held work has run, so that
    // their callers finish. A download's progress dialog cannot be ended:
    // it is told that the program closes after it.
    void EndDialogs();
    bool Holding() const { return !m_held.empty(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Enter() { ++m_nDepth; }
    void Leave();
    // Queues Continue, once.
    void Schedule();
    // Ends the dialog on top when dialogs are being ended, and runs the held
    // work when nothing is open any more.
    void Continue();
    void Watch(bool on);

    int m_nDepth = 0;
    std::vector<std::function<void()>> m_held;
    bool m_bEndingDialogs = false;
    bool m_bScheduled = false;
    bool m_bWatching = false;
};
