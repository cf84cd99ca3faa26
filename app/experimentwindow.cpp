/*
 * Frames a view inside the main window's area and keeps it in position. showEvent calls Place at
 * each showing and starts watching the area's viewport; a resize of it then reaches Fit through
 * eventFilter, but only while the window is visible. The View Window answers both by filling the
 * area, while the Setup Window takes its computed place when shown and is only pushed back inside
 * on a resize. Closing hides the window and emits Closed, so it can be shown again.
 */
#include "experimentwindow.h"

#include <QCloseEvent>
#include <QIcon>
#include <QMdiArea>
#include <QMenu>
#include <QMouseEvent>

#include "setup/setupform.h"

namespace {

// Frames without sizing border, minimise and maximise boxes.
constexpr Qt::WindowFlags kFrameFlags = Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                        Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                                        Qt::MSWindowsFixedSizeDialogHint;

// Keeps only the system menu's entries that the frame allows.
void RemoveMenuEntries(QMenu* menu, std::initializer_list<const char*> texts) {
    if (!menu) return;
    // actions() returns a copy of the list, so removing an entry does not disturb the loop.
    for (QAction* action : menu->actions()) {
        for (const char* text : texts) {
            // The mnemonic mark is taken out before comparing, so "&Size" matches "Size".
            if (action->text().remove('&') == QString::fromUtf8(text)) menu->removeAction(action);
        }
    }
}

}  // namespace

CExperimentWindow::CExperimentWindow(const QString& title, const QIcon& icon, QWidget* content, QWidget* parent)
    : QMdiSubWindow(parent, kFrameFlags) {
    setWidget(content);
    setWindowTitle(title);
    setWindowIcon(icon);
    setAttribute(Qt::WA_DeleteOnClose, false);
    RemoveMenuEntries(systemMenu(), {"Size", "Minimize", "Maximize", "Stay on Top", "Restore"});
}

void CExperimentWindow::PlaceAt(const QRect& geometry) {
    // A fixed size sets both minimum and maximum, so a new size has to be fixed each time before
    // the frame can take it.
    setFixedSize(geometry.size());
    move(geometry.topLeft());
}

bool CExperimentWindow::eventFilter(QObject* watched, QEvent* event) {
    const QMdiArea* area = mdiArea();
    if (event->type() == QEvent::Resize && area && watched == area->viewport() && isVisible()) {
        Fit(area->viewport()->rect());
    }
    // The resize is passed on and not consumed, so the area still handles it itself.
    return QMdiSubWindow::eventFilter(watched, event);
}

void CExperimentWindow::closeEvent(QCloseEvent* event) {
    // Ignoring the event refuses the close, so the window is hidden by hand. Closed comes last,
    // when its receivers already find the window hidden.
    event->ignore();
    hide();
    Q_EMIT Closed();
}

// The base class is not called, as it would shade or maximise the window.
void CExperimentWindow::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }

void CExperimentWindow::showEvent(QShowEvent* event) {
    QMdiSubWindow::showEvent(event);
    const QMdiArea* area = mdiArea();
    if (!area) return;
    // Watched from the first showing on (installing again changes nothing).
    area->viewport()->installEventFilter(this);
    Place(area->viewport()->rect());
}

CViewWindow::CViewWindow(QWidget* content, QWidget* parent)
    : CExperimentWindow(QStringLiteral("View Window"), QIcon(QStringLiteral(":/icons/viewwindow.svg")), content, parent) {
    RemoveMenuEntries(systemMenu(), {"Move"});
}

void CViewWindow::Place(const QRect& client) {
    PlaceAt(QRect(0, 0, client.width(), client.height()));
    // Showing or placing this window must not cover the Setup Window, so it goes to the bottom of
    // the stack.
    lower();
}

void CViewWindow::mouseMoveEvent(QMouseEvent* event) {
    // A held button over the caption would drag the window.
    if (event->buttons() & Qt::LeftButton) {
        event->accept();
        return;
    }
    // Moves without the left button still reach the base class, which tracks the pointer over the
    // frame.
    QMdiSubWindow::mouseMoveEvent(event);
}

CSetupWindow::CSetupWindow(QWidget* content, QWidget* parent)
    : CExperimentWindow(QStringLiteral("Setup Window"), QIcon(QStringLiteral(":/icons/setupwindowframe.svg")), content,
                  parent) {}

QRect CSetupWindow::Geometry(double dpiX, const QRect& client) {
    // The same scale as the form inside the window.
    const float s = CSetupForm::DisplayScale(dpiX);
    // The centre is taken from left plus width because QRect::right() is one less than that sum.
    const int cx = (client.left() + client.left() + client.width()) / 2;
    const int cy = (client.top() + client.top() + client.height()) / 2;
    const auto scaled = [s](int n) { return int(float(n) * s); };
    // At scale 1 in a client of 700 x 400 at the origin, the centre is 350, 200 and the window
    // starts at 370, 20. Its bottom would be 413, past 399, so Inside moves it up to top 6.
    return Inside({cx + scaled(20), cy - scaled(180), scaled(242), scaled(394)}, client);
}

QRect CSetupWindow::Inside(const QRect& window, const QRect& client) {
    QRect inside = window;
    // Right and bottom come first so that left and top win when the window is too large: 242 wide
    // in a client of 200 goes to left -42, then back to 0.
    if (inside.right() > client.right()) inside.moveRight(client.right());
    if (inside.bottom() > client.bottom()) inside.moveBottom(client.bottom());
    if (inside.left() < client.left()) inside.moveLeft(client.left());
    if (inside.top() < client.top()) inside.moveTop(client.top());
    return inside;
}

// Each showing computes the place afresh, so a position the user dragged the window to lasts only
// until it is hidden and shown again.
void CSetupWindow::Place(const QRect& client) { PlaceAt(Geometry(logicalDpiX(), client)); }

void CSetupWindow::Fit(const QRect& client) { move(Inside(geometry(), client).topLeft()); }
