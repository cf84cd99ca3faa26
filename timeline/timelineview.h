#pragma once

#include <QCursor>
#include <QImage>
#include <QList>
#include <QMenu>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "model/experimentlayout.h"
#include "platform/rect.h"
#include "platform/view.h"
#include "run/rundisplay.h"
#include "run/runtarget.h"
#include "timeline/imagedc.h"
#include "timeline/zoommapping.h"

class CExperimentDocument;
class CExperimentRun;

// The time line of an open experiment: a header with the current run time and
// the experiment time, and one row per channel, all placed in percentages of
// the client size (the header's texts widened where they need more). The view
// draws into an off-screen image, at the screen's device pixel ratio, that
// stands for its window's device context, all on its own thread, and
// paintEvent only copies the image to the screen.
// It is also the run's target: it draws the run's progress and time as the
// engine tells of them (CRunDisplay), takes the worker's finished message and
// stops a run still going when it is destroyed.
// With the mouse the time line is edited while no run is under way: a click
// on a channel's header selects it, a drag along the selected channel's bar
// marks a new interval, and the status bar follows the times under the pointer.
class CTimelineView : public QWidget, public CView, public CRunTarget {
    Q_OBJECT

public:
    // Header colours.
    static constexpr COLORREF kExpTimeLabelColor = RGB(255, 0, 0);
    static constexpr COLORREF kExpTimeColor = RGB(0, 0, 0);
    static constexpr COLORREF kCurTimeColor = RGB(0, 128, 0);
    // The time as a run writes it, and its strokes.
    static constexpr COLORREF kRunTimeColor = RGB(0, 0, 0);
    static constexpr COLORREF kStrokeColor = RGB(0, 0, 255);
    // What the image is erased to before drawing: the view's background.
    static constexpr COLORREF kBackground = RGB(255, 255, 255);

    // Shows doc and becomes the run target of run, its run on the
    // controller (nullptr: none, nothing runs); both must outlive the view.
    CTimelineView(CExperimentDocument& doc, CExperimentRun* run, QWidget* parent = nullptr);
    // Stops a run still going and waits for its worker, which ends at the
    // engine clock's next tick (the clock runs for as long as the program).
    // Only a last resort: closing the experiment waits for its run's end
    // before the view goes.
    ~CTimelineView() override;
    CTimelineView(const CTimelineView&) = delete;
    CTimelineView& operator=(const CTimelineView&) = delete;

    CExperimentDocument* GetDocument() const { return &m_doc; }
    CExperimentRun* Run() const { return m_run; }

    // The worker calls the view: it may not outlive it. A run still going is
    // stopped as closed and its worker joined (it ends at the engine clock's
    // next tick). A class derived from the view calls this in its own
    // destructor, before its overrides go.
    void EndRunWorkers();

    // The view's first update: the document is not ready for the run
    // commands until the controller has been polled long enough, and poll is
    // called every 30 ms from now on, until it returns false.
    void OnInitialUpdate(std::function<bool()> poll);
    static constexpr int kPollIntervalMs = 30;

    // A new client size: the zoom sizes, scales and rectangles, the channel
    // rows, a new image and a full redraw. A zero width or height (a
    // minimised window) keeps the previous layout.
    void OnSize(int cx, int cy);
    // Redraws into the image what the hint names (see the hint bits in
    // experimentdocument.h) and asks for just those rectangles on the screen.
    void OnUpdate(CView* sender, long hint) override;
    // The document, then the header texts, into pDC; a run's bars filled as
    // far as its strokes have come.
    void OnDraw(CDC* pDC);

    // The current run time as the header shows it at the experiment's time
    // ms (negative during a pre-roll).
    static std::string CurrentTimeText(int ms);

    // Queue the news for the user-interface thread; any thread, never wait.
    void PostWorkerFinished() override;
    // At most one is queued: more news before it is handled joins it.
    void PostProgress() override;
    // The run's progress and time brought up to date in the image and on the
    // screen (the progress news, on the user-interface thread), and the
    // engine asked for news when there is more to draw.
    void ShowProgress();
    // How far the run's strokes have come.
    RunProgress ShownProgress() const;

    // What the view asks of the program around it; each may stay unset.
    // The status bar's time panes, in ms: the time under the pointer
    // (three times) or the span being marked.
    std::function<void(int start, int stop, int duration)> m_showTimes;
    // The status bar's valve pane: where the selected channel's valve opens
    // and closes for those times (ValveTimesText), or "" when the rig has no
    // delays.
    std::function<void(const std::string& text)> m_showValveTimes;
    // A double click: show the Setup Window, created if needed, and record it as shown.
    std::function<void()> m_showSetupWindow;
    // A channel without intervals was selected by its header: empty the
    // Setup Window's drug name box, if that window's form exists.
    std::function<void()> m_emptyDrugName;

    // The edit commands the context menu offers after its own Delete this
    // interval: Copy, Cut, Paste, Undo and Redo, as the window has them.
    std::function<QList<QAction*>()> m_editActions;

    // The time line's context menu for a right click at pt (logical) on a
    // channel's bar: that channel selected, Delete this interval (offered
    // when pt lies on one), then the edit commands. nullptr where no menu
    // belongs: off the bars, or while a run, its end or a download is under way.
    std::unique_ptr<QMenu> MakeContextMenu(CPoint pt);

    // "Valve 00:00:05.00 – 00:00:25.00", or "Valve 00:00:05.00" for one
    // moment; a time before the run's start with a minus sign.
    static std::string ValveTimesText(int open, int close);

    // The time in ms at column x of bar, for an experiment of expTime ms:
    // the bar's first column is 0, its last expTime; single precision, truncated.
    static int TimeAt(const CRect& bar, int expTime, int x);
    // The pointer over the selected bar (hot spot at the fingertip, 12, 1),
    // and while marking a band (hot spot at the grip, 4, 16).
    static QCursor PointingHandCursor();
    static QCursor GraspingHandCursor();

    // A band is being marked (the mouse is grabbed).
    bool IsDragging() const { return m_bDragging; }

    // A copy of the image.
    QImage Snapshot() const;
    // The channel rows and the intervals' places as the view draws them.
    const CExperimentLayout& Layout() const { return m_layout; }
    CExperimentLayout& Layout() { return m_layout; }
    const CZoomMapping& Zoom() const { return m_zoom; }
    CSize ClientSize() const { return m_sizeClient; }

    // Geometry of the last non-zero resize, in client pixels.
    double m_dScaleX = 0;
    double m_dScaleY = 0;
    CRect m_rcCurTimeLabel;
    CRect m_rcCurTimeValue;
    CRect m_rcExpTimeLabel;
    CRect m_rcExpTimeValue;
    CRect m_rcChannelRow;  // the first channel's row

Q_SIGNALS:
    // The view took the keyboard focus: its experiment's windows come to the top.
    void FocusEntered();

protected:
    void focusInEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    // Asks for rc of the screen to be repainted from the image.
    virtual void UpdateRect(const CRect& rc);
    // The worker's finished message, on the user-interface thread: the run's
    // last progress shown, the run cleared and the view repainted without it.
    virtual void OnWorkerFinished();

private:
    // Erases rc of the image and draws into it what lies there, then asks
    // for it on the screen.
    void InvalidateRect(const CRect& rc);
    void InvalidateAll() { InvalidateRect({0, 0, m_sizeClient.cx, m_sizeClient.cy}); }
    // A mouse event's position, or a point in client pixels, in the view's logical coordinates.
    CPoint ToLogical(const QMouseEvent& event);
    CPoint ToLogical(QPoint pt);
    // No editing while a run, its end or a download is under way.
    bool RunUnderWay() const;
    // A run's transmission goes on (from its start until its worker is joined).
    bool RunTransmitting() const;
    // The layout's progress fill as the run now has it: while a run's
    // transmission goes on, on the bars of the channels with intervals.
    void FollowRunProgress();
    void OnHeaderPressed(int channel);
    void OnBarPressed(int channel, CPoint pt);
    // Start, stop and duration of the span between the columns a and b.
    void ShowSpan(const CRect& bar, int a, int b);
    // The status bar's time panes, and the selected channel's valve times
    // from start to stop.
    void ShowTimes(int start, int stop, int duration);

    CExperimentDocument& m_doc;
    CExperimentRun* const m_run;
    CExperimentLayout m_layout;  // the channel rows and the intervals' places
    CZoomMapping m_zoom;
    CSize m_sizeClient;
    QImage m_image;                 // never shared, so its pixels never move while drawn into
    CImageDC m_imageDC;             // over m_image
    QTimer m_pollTimer;
    std::function<bool()> m_poll;
    // m_imageDC, the screen following each drawing at once: edits and the run.
    std::unique_ptr<CDC> m_pScreenDC;
    std::unique_ptr<CRunDisplay> m_pRunDisplay;  // with the document's engine only
    std::atomic<bool> m_bProgressPosted{false};  // a progress news waits in the queue
    const QCursor m_pointingHand = PointingHandCursor();
    const QCursor m_graspingHand = GraspingHandCursor();

    // The gesture: a press on any bar until a drag ends; a drag while the
    // mouse is grabbed; where the drag started and where it was last.
    bool m_bBarPressed = false;
    bool m_bDragging = false;
    CPoint m_ptAnchor;
    CPoint m_ptLast;
};
