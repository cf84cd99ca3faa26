#pragma once

#include <QFrame>
#include <QStringList>

class QLabel;

// Problems told while the program works on (the run record, the remote
// interface, the TTL bridge, the settings): a bar above the experiment's
// windows with their text and a Close button. It waits for no answer and
// never takes the keys, so that Stop, every other key and the controller's
// panel work while it is up. A problem told while the bar is up is added
// below the ones shown; Close clears them.
class CNoticeBar : public QFrame {
    Q_OBJECT

public:
    explicit CNoticeBar(QWidget* parent = nullptr);

    // Shows the bar with this problem added; one shown already is not repeated.
    void Tell(const QString& text);
    // The problems shown, one after the other; empty while the bar is closed.
    QString Text() const;
    // Close: the bar goes, with its problems.
    void Dismiss();

private:
    QStringList m_problems;
    QLabel* m_icon;
    QLabel* m_text;
};
