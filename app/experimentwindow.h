#pragma once

#include <QMdiSubWindow>

// A window of an open experiment inside the main window: it has no sizing
// border, no minimise or maximise box, and a double click on its caption does
// nothing. Closing it only hides it; it lives as long as its experiment.
// Each time it is shown it takes its place again (Place); while shown it
// follows the size of the area that holds it (Fit).
class CExperimentWindow : public QMdiSubWindow {
    Q_OBJECT

public:
    // content: the window's view, which the frame takes over.
    CExperimentWindow(const QString& title, const QIcon& icon, QWidget* content, QWidget* parent = nullptr);

Q_SIGNALS:
    // The user closed the window (it was hidden).
    void Closed();

protected:
    // Moves and sizes the frame within the main window's client area.
    virtual void Place(const QRect& client) = 0;
    // The client area has a new size while the frame is shown.
    virtual void Fit(const QRect& client) = 0;
    // Gives the frame a fixed size at a place.
    void PlaceAt(const QRect& geometry);

    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
};

// The View Window: the time line, filling the client area behind the Setup
// Window. It cannot be dragged by its caption.
class CViewWindow : public CExperimentWindow {
    Q_OBJECT

public:
    explicit CViewWindow(QWidget* content, QWidget* parent = nullptr);

protected:
    void Place(const QRect& client) override;
    void Fit(const QRect& client) override { Place(client); }
    void mouseMoveEvent(QMouseEvent* event) override;
};

// The Setup Window: the setup form, near the centre of the client area,
// movable by its caption.
class CSetupWindow : public CExperimentWindow {
    Q_OBJECT

public:
    explicit CSetupWindow(QWidget* content, QWidget* parent = nullptr);

    // Where the Setup Window goes in client for a horizontal pixel density
    // of dpiX: 242 x 394 at 96 dots per inch, scaled as the setup form is
    // (CSetupForm::DisplayScale), its left edge 20 right of the centre and
    // its top 180 above it; moved inside client where that would reach
    // past it (Inside).
    static QRect Geometry(double dpiX, const QRect& client);
    // window moved the least that brings it inside client; one larger than
    // client keeps its top left corner in view.
    static QRect Inside(const QRect& window, const QRect& client);

protected:
    void Place(const QRect& client) override;
    // Stays where the user left it, moved back inside a smaller area.
    void Fit(const QRect& client) override;
};
