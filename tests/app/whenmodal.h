#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>

// Acts once on the first modal widget of type T to come up, from a timer of
// the event loop that the modal widget runs: the way a test answers a dialog
// that the code under test opens and waits on.
template <typename T>
class CWhenModal {
public:
    explicit CWhenModal(std::function<void(T*)> action) : m_action(std::move(action)) {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (auto* widget = qobject_cast<T*>(QApplication::activeModalWidget())) {
                m_timer.stop();
                m_acted = true;
                m_action(widget);
            }
        });
        m_timer.start();
    }

    bool Acted() const { return m_acted; }

private:
    std::function<void(T*)> m_action;
    QTimer m_timer;
    bool m_acted = false;
};
