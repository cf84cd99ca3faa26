/*
 * Keeps the time line as a picture in m_image and shows it on the screen; paintEvent just copies
 * from that picture. Changes reach it in two ways: OnUpdate and OnSize redraw parts of it through
 * InvalidateRect and OnDraw, while a run draws through m_pRunDC, whose reports OnRunDrawn collects
 * and ShowRunDrawing turns into screen updates. m_drawLock guards the image and m_runDirtyLock the
 * collected region. OnSize has to come first, since it creates the image and places the rectangles
 * the drawing uses.
 */
#include "timeline/tavirview.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <algorithm>
#include <functional>

#include "model/tavirdoc.h"
#include "model/timetext.h"
#include "model/unit.h"
#include "run/runengine.h"

namespace {

// A worker's finished message (wParam: which worker).
class CWorkerFinishedEvent : public QEvent {
public:
    // event() recognises the message by this number before it casts, so no other event sent to the
    // view may use it.
    static constexpr QEvent::Type kType = QEvent::Type(QEvent::User + 100);
    explicit CWorkerFinishedEvent(int worker) : QEvent(kType), m_nWorker(worker) {}
    const int m_nWorker;
};

// Draws into another context moved by (dx, dy): the view's drawing, in client
// coordinates, lands in an image that holds only a part of the client area.
class COffsetDC : public CDC {
public:
    COffsetDC(CDC& target, int dx, int dy) : m_target(target), m_dx(dx), m_dy(dy) {}

    void FillRect(const CRect& rc, const CBrush& brush) override { m_target.FillRect(Moved(rc), brush); }
    void Rectangle(const CRect& rc, const CBrush& brush) override {
        m_target.Rectangle(Moved(rc), brush);
    }
    void DrawText(std::string_view text, const CRect& rc) override { m_target.DrawText(text, Moved(rc)); }
    void TextOut(int x, int y, std::string_view text) override { m_target.TextOut(x + m_dx, y + m_dy, text); }
    COLORREF GetTextColor() const override { return m_target.GetTextColor(); }
    COLORREF SetTextColor(COLORREF color) override { return m_target.SetTextColor(color); }
    void NotXorVLine(int x, int top, int bottom, COLORREF pen) override {
        m_target.NotXorVLine(x + m_dx, top + m_dy, bottom + m_dy, pen);
    }

private:
    CRect Moved(CRect rc) const {
        rc.OffsetRect(m_dx, m_dy);
        return rc;
    }

    CDC& m_target;
    const int m_dx;
    const int m_dy;
};

// The workers' context: draws into the view's image and then tells the view
// what it drew, and the view brings that part of the screen up to date on
// its own thread.
class CNotifyingDC : public CDC {
public:
    CNotifyingDC(CDC& target, std::function<void(const CRect&)> drawn)
        : m_target(target), m_drawn(std::move(drawn)) {}

    // Here and below the drawing comes before the report: a report sent first could refresh the
    // screen too early, with nothing to ask for the new pixels afterwards.
    void FillRect(const CRect& rc, const CBrush& brush) override {
        m_target.FillRect(rc, brush);
        m_drawn(rc);
    }
    void Rectangle(const CRect& rc, const CBrush& brush) override {
        m_target.Rectangle(rc, brush);
        m_drawn(rc);
    }
    void DrawText(std::string_view text, const CRect& rc) override {
        m_target.DrawText(text, rc);
        m_drawn(rc);
    }
    void TextOut(int x, int y, std::string_view text) override {
        m_target.TextOut(x, y, text);
        m_drawn({x, y, kAnywhere, kAnywhere});  // its extent is not known here
    }
    COLORREF GetTextColor() const override { return m_target.GetTextColor(); }
    COLORREF SetTextColor(COLORREF color) override { return m_target.SetTextColor(color); }
    void NotXorVLine(int x, int top, int bottom, COLORREF pen) override {
        m_target.NotXorVLine(x, top, bottom, pen);
        m_drawn({x, top, x + 1, bottom});
    }

private:
    // A right and bottom edge far outside the view, so that everything right of and below the
    // text's start is refreshed; ShowRunDrawing cuts it down to the client area.
    static constexpr int kAnywhere = 1 << 20;
    CDC& m_target;
    const std::function<void(const CRect&)> m_drawn;
};

// Rectangles that do not meet give crossed edges, which count as empty: 0 to 10 and 20 to 30 give
// left 20 and right 10.
CRect Intersect(const CRect& a, const CRect& b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
}

QRect ToQRect(const CRect& rc) { return QRect(rc.left, rc.top, rc.Width(), rc.Height()); }

}  // namespace

CTAVIRView::CTAVIRView(CTAVIRDoc& doc, QWidget* parent)
    : QWidget(parent),
      m_doc(doc),
      m_imageDC(m_image),
      m_pRunDC(std::make_unique<CNotifyingDC>(m_imageDC, [this](const CRect& rc) { OnRunDrawn(rc); })) {
    // paintEvent covers every pixel from the image: Qt need not erase first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // One shot per batch: what is drawn within a tick of the first report reaches the screen in a
    // single update.
    m_runRepaintTimer.setSingleShot(true);
    m_runRepaintTimer.setInterval(TICK_MS);
    connect(&m_runRepaintTimer, &QTimer::timeout, this, &CTAVIRView::ShowRunDrawing);
    m_pollTimer.setInterval(kPollIntervalMs);
    connect(&m_pollTimer, &QTimer::timeout, this, [this] {
        if (m_poll) m_poll();
    });
    setFocusPolicy(Qt::StrongFocus);
    m_doc.AddView(this);
    m_doc.m_pRunTarget = this;
}

CTAVIRView::~CTAVIRView() {
    // Workers draw into the image and post to this view: none may outlive it.
    if (m_doc.m_bRunning) m_doc.AbortRun();
    // A run stopped but not yet over: its workers end at the next tick.
    for (const int worker : {kProgressWorker, kTimeWorker, kTransmissionWorker}) m_doc.OnWorkerFinished(worker);
    m_doc.RemoveView(this);
    // Cleared only while it still points here, as another view may have become the target since.
    if (m_doc.m_pRunTarget == this) m_doc.m_pRunTarget = nullptr;
}

void CTAVIRView::OnInitialUpdate(std::function<void()> poll) {
    m_doc.m_bReady = false;
    m_poll = std::move(poll);
    m_pollTimer.start();
}

// Sizes below 1 are ignored and the previous picture and layout stay. The positions are
// percentages of the client area, cut to whole pixels: at cx = 333 the scale is 3.33, so 5 percent
// is 16.65 and becomes 16.
void CTAVIRView::OnSize(int cx, int cy) {
    if (cx < 1 || cy < 1) return;
    m_zoom.SetZoomSizes({cx, cy});
    m_sizeClient = {cx, cy};
    m_dScaleX = cx / 100.0;
    m_dScaleY = cy / 100.0;
    const auto percent = [this](int left, int top, int right, int bottom) {
        return CRect{int(m_dScaleX * left), int(m_dScaleY * top), int(m_dScaleX * right),
                     int(m_dScaleY * bottom)};
    };
    m_rcCurTimeLabel = percent(5, 3, 20, 8);
    m_rcCurTimeValue = percent(20, 3, 35, 8);
    m_rcExpTimeLabel = percent(35, 3, 50, 8);
    m_rcExpTimeValue = percent(53, 3, 65, 8);
    m_rcChannelRow = percent(5, 10, 95, 21);
    m_doc.Layout(m_rcChannelRow);
    {
        std::lock_guard lock(m_drawLock);
        // m_imageDC refers to m_image itself, so it draws into the new image without being
        // rebuilt. It converts formats only when constructed, so the image must be created in the
        // right one. Its pixels start undefined, and InvalidateAll below has to fill them.
        m_image = QImage(cx, cy, CImageDC::ImageFormat());
    }
    InvalidateAll();
}

void CTAVIRView::OnUpdate(CView*, long hint) {
    if (hint & Hint::kSelection) {
        // Both rows are redrawn: the previous one to lose its selection mark, the current one to
        // gain it.
        for (const int channel : {m_doc.m_nPrevChannel, m_doc.m_nCurChannel}) {
            if (const CChannel* row = m_doc.GetChannel(channel)) InvalidateRect(row->m_rcBox);
        }
    }
    if (hint & Hint::kExpTime) InvalidateRect(m_rcExpTimeValue);
    if (hint & Hint::kChannelUnits) {
        if (const CChannel* row = m_doc.GetChannel(m_doc.m_nCurChannel)) InvalidateRect(row->m_rcFrame);
    }
}

void CTAVIRView::OnDraw(CDC* pDC) {
    m_doc.m_dScaleX = m_dScaleX;
    m_doc.m_dScaleY = m_dScaleY;
    m_doc.Draw(pDC);

    const int ticks = m_doc.Engine() ? m_doc.Engine()->m_TickCount.load() : 0;
    std::lock_guard lock(m_drawLock);
    pDC->DrawText("Current Time: ", m_rcCurTimeLabel);
    pDC->SetTextColor(kExpTimeLabelColor);
    pDC->DrawText("Experiment Time: ", m_rcExpTimeLabel);
    pDC->SetTextColor(kExpTimeColor);
    pDC->DrawText(FormatTime(m_doc.m_nExpTime), m_rcExpTimeValue);
    pDC->SetTextColor(kCurTimeColor);
    pDC->DrawText(CurrentTimeText(ticks), m_rcCurTimeValue);
}

std::string CTAVIRView::CurrentTimeText(int tickCount) { return FormatTimeHMS(tickCount * TICK_MS); }

// A posted event may come from a worker's thread and is handled later on the view's own. Qt takes
// ownership of the event and deletes it.
void CTAVIRView::PostWorkerFinished(int worker) {
    QCoreApplication::postEvent(this, new CWorkerFinishedEvent(worker));
}

QImage CTAVIRView::Snapshot() const {
    // copy() duplicates the pixels, so drawing done after the lock is released does not alter the
    // snapshot.
    std::lock_guard lock(m_drawLock);
    return m_image.copy();
}

void CTAVIRView::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    Q_EMIT FocusEntered();
}

void CTAVIRView::resizeEvent(QResizeEvent* event) {
    OnSize(event->size().width(), event->size().height());
    QWidget::resizeEvent(event);
}

void CTAVIRView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    std::lock_guard lock(m_drawLock);
    for (const QRect& rc : event->region()) painter.drawImage(rc, m_image, rc);
}

bool CTAVIRView::event(QEvent* event) {
    if (event->type() != CWorkerFinishedEvent::kType) return QWidget::event(event);
    OnWorkerFinished(static_cast<CWorkerFinishedEvent*>(event)->m_nWorker);
    return true;
}

void CTAVIRView::UpdateRect(const CRect& rc) { update(ToQRect(rc)); }

void CTAVIRView::OnWorkerFinished(int worker) {
    // Compared before and after, so that only the message that empties the list repaints the whole
    // view; a late or repeated one finds it empty already and repaints nothing.
    const bool running = !m_doc.m_workerList.empty();
    m_doc.OnWorkerFinished(worker);
    if (running && m_doc.m_workerList.empty()) InvalidateAll();  // the run is over
}

void CTAVIRView::InvalidateRect(const CRect& rcWanted) {
    const CRect rc = Intersect(rcWanted, {0, 0, m_sizeClient.cx, m_sizeClient.cy});
    if (rc.IsRectEmpty() || !m_zoom.OnPrepareDC(m_sizeClient)) return;
    // An image over just rc's pixels of m_image: whatever is drawn outside rc
    // is cut off, as a window clips its painting to the invalid region.
    QImage part;
    {
        std::lock_guard lock(m_drawLock);
        // part owns no pixels: it starts at rc's first pixel and steps by the full image's line
        // length, so drawing in it lands in m_image. With 4 bytes a pixel, rc.left = 50 starts 200
        // bytes into the line. The format must be ImageFormat(), or CImageDC would convert part
        // into a separate copy and the drawing would be lost.
        part = QImage(m_image.scanLine(rc.top) + rc.left * (m_image.depth() / 8), rc.Width(), rc.Height(),
                      m_image.bytesPerLine(), CImageDC::ImageFormat());
        // A COLORREF holds red in its lowest byte, then green, then blue: 0xC08040 is red 0x40,
        // green 0x80, blue 0xC0.
        part.fill(QColor(qRgb(kBackground & 0xFF, kBackground >> 8 & 0xFF, kBackground >> 16 & 0xFF)));
    }
    CImageDC partDC(part);
    const CPoint origin = m_zoom.ViewportOrg();
    // Brings rc's corner to part's (0, 0): with the origin at (0, 0) and rc starting at (100, 50),
    // everything moves by (-100, -50).
    COffsetDC dc(partDC, origin.x - rc.left, origin.y - rc.top);
    OnDraw(&dc);
    UpdateRect(rc);
}

void CTAVIRView::OnRunDrawn(const CRect& rc) {
    bool first = false;
    {
        std::lock_guard lock(m_runDirtyLock);
        first = m_runDirty.isEmpty();
        m_runDirty += ToQRect(rc);
    }
    if (!first) return;  // an update is already on its way
    // A QTimer must be started on its own thread, and this may run on a worker's, so the start is
    // queued to the view.
    QMetaObject::invokeMethod(
        this, [this] { m_runRepaintTimer.start(); }, Qt::QueuedConnection);
}

void CTAVIRView::ShowRunDrawing() {
    // Taken before the update is asked for: drawing after this point asks again.
    QRegion drawn;
    {
        std::lock_guard lock(m_runDirtyLock);
        std::swap(drawn, m_runDirty);
    }
    const QRect client(0, 0, m_sizeClient.cx, m_sizeClient.cy);
    // QRect's right() and bottom() name the last pixel inside, CRect's edges the first one
    // outside: a QRect at 10 of width 5 has right() 14, hence 15 here.
    for (const QRect& rc : drawn.intersected(client)) UpdateRect({rc.left(), rc.top(), rc.right() + 1, rc.bottom() + 1});
}
