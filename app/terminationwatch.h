#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <memory>

// Turns SIGTERM and SIGINT (a logout, `kill`, Ctrl+C in the terminal) into
// a call on the user-interface thread, so the program closes its window as
// the user would: asked to save what changed, and ending with status 0.
// SIGHUP asks for the remote allow-list to be read again.
class CTerminationWatch : public QObject {
    Q_OBJECT

public:
    explicit CTerminationWatch(QObject* parent = nullptr);
    ~CTerminationWatch() override;

Q_SIGNALS:
    void Requested();
    void ReloadRequested();

private:
    std::unique_ptr<QSocketNotifier> m_notifier;
};
