#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <functional>

// Runs the event loop until done() holds; false when timeoutMs passed first.
inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 5'000) {
    QElapsedTimer clock;
    clock.start();
    QTimer poke;  // wakes the loop, so done() is checked even when no event comes
    poke.start(5);
    while (!done()) {
        if (clock.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}
