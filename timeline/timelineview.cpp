#include "timeline/timelineview.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QResizeEvent>
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "export/dcconversions.h"
#include "model/experimentdocument.h"
#include "model/interval.h"
#include "model/timetext.h"
#include "platform/truncate.h"
#include "run/experimentrun.h"
#include "run/runengine.h"

namespace {

// The run worker's finished message.
class CWorkerFinishedEvent : public QEvent {
public:
    static constexpr QEvent::Type kType = QEvent::Type(QEvent::User + 100);
    CWorkerFinishedEvent() : QEvent(kType) {}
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
    void FrameRect(const CRect& rc, COLORREF color) override { m_target.FrameRect(Moved(rc), color); }
    void DrawText(std::string_view text, const CRect& rc) override { m_target.DrawText(text, Moved(rc)); }
    CRect TextOut(int x, int y, std::string_view text) override {
        CRect cell = m_target.TextOut(x + m_dx, y + m_dy, text);
        if (!cell.IsRectEmpty()) cell.OffsetRect(-m_dx, -m_dy);
        return cell;
    }
    COLORREF GetTextColor() const override { return m_target.GetTextColor(); }
    COLORREF SetTextColor(COLORREF color) override { return m_target.SetTextColor(color); }
    void NotXorVLine(int x, int top, int bottom, COLORREF pen) override {
        m_target.NotXorVLine(x + m_dx, top + m_dy, bottom + m_dy, pen);
    }
    void NotXorVLines(int xFrom, int xTo, int top, int bottom, COLORREF pen) override {
        m_target.NotXorVLines(xFrom + m_dx, xTo + m_dx, top + m_dy, bottom + m_dy, pen);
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

// Draws into the view's image and then tells what it drew, so that the
// screen follows drawing done outside a repaint.
class CNotifyingDC : public CDC {
public:
    CNotifyingDC(CDC& target, std::function<void(const CRect&)> drawn)
        : m_target(target), m_drawn(std::move(drawn)) {}

    void FillRect(const CRect& rc, const CBrush& brush) override {
        m_target.FillRect(rc, brush);
        m_drawn(rc);
    }
    void Rectangle(const CRect& rc, const CBrush& brush) override {
        m_target.Rectangle(rc, brush);
        m_drawn(rc);
    }
    void FrameRect(const CRect& rc, COLORREF color) override {
        m_target.FrameRect(rc, color);
        m_drawn(rc);
    }
    void DrawText(std::string_view text, const CRect& rc) override {
        m_target.DrawText(text, rc);
        m_drawn(rc);
    }
    CRect TextOut(int x, int y, std::string_view text) override {
        const CRect cell = m_target.TextOut(x, y, text);
        m_drawn(cell.IsRectEmpty() ? CRect{x, y, kAnywhere, kAnywhere} : cell);
        return cell;
    }
    COLORREF GetTextColor() const override { return m_target.GetTextColor(); }
    COLORREF SetTextColor(COLORREF color) override { return m_target.SetTextColor(color); }
    void NotXorVLine(int x, int top, int bottom, COLORREF pen) override {
        m_target.NotXorVLine(x, top, bottom, pen);
        m_drawn({x, top, x + 1, bottom});
    }
    void NotXorVLines(int xFrom, int xTo, int top, int bottom, COLORREF pen) override {
        if (xTo <= xFrom) return;
        m_target.NotXorVLines(xFrom, xTo, top, bottom, pen);
        m_drawn({xFrom, top, xTo, bottom});
    }

private:
    static constexpr int kAnywhere = 1 << 20;
    CDC& m_target;
    const std::function<void(const CRect&)> m_drawn;
};

CRect Intersect(const CRect& a, const CRect& b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
}

constexpr std::string_view kCurTimeLabel = "Current Time: ";
constexpr std::string_view kExpTimeLabel = "Experiment Time: ";

// Hint of a selection made on the time line: this view's selection boxes, the
// setup form's timetable and channel box.
constexpr long kSelectionMade = Hint::kSelection | Hint::kRefillTimetable | Hint::kSelectChannel;

// A 32 x 32 hand: its outline in white with a black edge, and its cuff in blue.
QCursor HandCursor(const QPainterPath& hand, const QRectF& cuff, int hotX, int hotY) {
    QPixmap picture(32, 32);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 1.2));
    painter.setBrush(Qt::white);
    painter.drawPath(hand.simplified());
    painter.setBrush(QColor(0, 0, 255));
    painter.drawRoundedRect(cuff, 1.5, 1.5);
    painter.end();
    return QCursor(picture, hotX, hotY);
}

}  // namespace

CTimelineView::CTimelineView(CExperimentDocument& doc, CExperimentRun* run, QWidget* parent)
    : QWidget(parent),
      m_doc(doc),
      m_run(run),
      m_imageDC(m_image),
      m_pScreenDC(std::make_unique<CNotifyingDC>(m_imageDC, [this](const CRect& rc) {
          UpdateRect(Intersect(rc, {0, 0, m_sizeClient.cx, m_sizeClient.cy}));
      })) {
    // paintEvent covers every pixel from the image: Qt need not erase first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_pollTimer.setInterval(kPollIntervalMs);
    connect(&m_pollTimer, &QTimer::timeout, this, [this] {
        if (!m_poll || !m_poll()) m_pollTimer.stop();
    });
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);  // the status bar follows the pointer over the bar
    if (m_run) m_pRunDisplay = std::make_unique<CRunDisplay>(m_run->Engine());
    m_doc.AddView(this);
    if (m_run) m_run->SetRunTarget(this);
}

CTimelineView::~CTimelineView() {
    EndRunWorkers();
    m_doc.RemoveView(this);
    if (m_run && m_run->RunTarget() == this) m_run->SetRunTarget(nullptr);
}

void CTimelineView::EndRunWorkers() {
    if (!m_run) return;
    if (m_run->IsRunUnderWay()) m_run->AbortRun();
    // A run stopped but not yet over: its worker ends at the next tick.
    m_run->OnWorkerFinished();
}

void CTimelineView::OnInitialUpdate(std::function<bool()> poll) {
    if (m_run) m_run->SetReady(false);
    m_poll = std::move(poll);
    m_pollTimer.start();
}

void CTimelineView::OnSize(int cx, int cy) {
    if (cx < 1 || cy < 1) return;
    m_zoom.SetZoomSizes({cx, cy});
    m_sizeClient = {cx, cy};
    m_dScaleX = cx / 100.0;
    m_dScaleY = cy / 100.0;
    const auto percent = [this](int left, int top, int right, int bottom) {
        return CRect{int(m_dScaleX * left), int(m_dScaleY * top), int(m_dScaleX * right),
                     int(m_dScaleY * bottom)};
    };
    // Each header text has its share of the width, widened and the texts
    // after it pushed right where the text needs more: a narrow view (a
    // large scale factor) must not cut a label or run it into its value.
    int textRight = 0;
    const auto headerCell = [&](int left, int right, std::string_view widest) {
        CRect rc = percent(left, 3, right, 8);
        const CSize text = m_imageDC.TextExtent(widest);
        rc.left = std::max(rc.left, textRight);
        rc.right = std::max(rc.right, rc.left + text.cx);
        rc.bottom = std::max(rc.bottom, rc.top + text.cy);
        textRight = rc.right;
        return rc;
    };
    m_rcCurTimeLabel = headerCell(5, 20, kCurTimeLabel);
    // A value keeps two spaces' room before the next label.
    m_rcCurTimeValue = headerCell(20, 35, CurrentTimeText(0) + "  ");
    m_rcExpTimeLabel = headerCell(35, 50, kExpTimeLabel);
    m_rcExpTimeValue = headerCell(53, 65, FormatTime(0) + "  ");
    m_rcChannelRow = percent(5, 10, 95, 21);
    m_layout.Layout(m_doc, m_rcChannelRow);
    {
        // As many pixels per logical unit as the screen has, so the time
        // line is drawn as sharp as the screen shows it, not enlarged.
        const qreal ratio = devicePixelRatio();
        m_image = QImage(CImageDC::DeviceRect({0, 0, cx, cy}, ratio).size(), CImageDC::ImageFormat());
        m_image.setDevicePixelRatio(ratio);
    }
    InvalidateAll();
}

void CTimelineView::OnUpdate(CView*, long hint) {
    if (hint & Hint::kSelection) {
        for (const int channel : {m_doc.PreviousChannel(), m_doc.CurrentChannel()}) {
            if (const CChannel* row = m_layout.GetChannel(channel)) InvalidateRect(row->m_rcBox);
        }
    }
    if (hint & Hint::kExpTime) InvalidateRect(m_rcExpTimeValue);
    if (hint & Hint::kTransit) InvalidateAll();
    if (hint & Hint::kRestored) {
        // Intervals put back take their places in the bars as they are now.
        m_layout.Layout(m_doc, m_rcChannelRow);
        InvalidateAll();
    }
    if (hint & Hint::kChannelIntervals) {
        // The bar and the drug its row names.
        if (const CChannel* row = m_layout.GetChannel(m_doc.CurrentChannel())) {
            InvalidateRect(row->m_rcDrug);
            InvalidateRect(row->m_rcFrame);
        }
    }
}

void CTimelineView::OnDraw(CDC* pDC) {
    FollowRunProgress();
    m_layout.Draw(m_doc, pDC, ShownProgress());

    // During a run its time is the experiment's, counting a pre-roll down;
    // once the run has cleared its count, 0 again.
    const CRunEngine* engine = m_run ? &m_run->Engine() : nullptr;
    const int ticks = engine ? engine->TickCount() : 0;
    const int ms = engine && ticks > 0 ? engine->ChamberMs(ticks) : 0;
    pDC->DrawText(kCurTimeLabel, m_rcCurTimeLabel);
    pDC->SetTextColor(kExpTimeLabelColor);
    pDC->DrawText(kExpTimeLabel, m_rcExpTimeLabel);
    pDC->SetTextColor(kExpTimeColor);
    pDC->DrawText(FormatTime(m_doc.ExperimentTime()), m_rcExpTimeValue);
    pDC->SetTextColor(kCurTimeColor);
    pDC->DrawText(CurrentTimeText(ms), m_rcCurTimeValue);
}

std::string CTimelineView::CurrentTimeText(int ms) { return FormatSignedTimeHMS(ms); }

void CTimelineView::PostWorkerFinished() { QCoreApplication::postEvent(this, new CWorkerFinishedEvent()); }

void CTimelineView::PostProgress() {
    if (m_bProgressPosted.exchange(true)) return;  // the one queued will read it
    QMetaObject::invokeMethod(this, &CTimelineView::ShowProgress, Qt::QueuedConnection);
}

void CTimelineView::ShowProgress() {
    // Cleared before the engine is read: news from now on is queued again.
    m_bProgressPosted = false;
    const CChannel* first = m_layout.GetChannel(0);
    if (!m_pRunDisplay || !RunTransmitting() || !first) return;
    FollowRunProgress();
    std::array<CRect, 8> lanes{};
    for (int c = 0; c < CExperimentDocument::kChannels; ++c) {
        const CChannel* channel = m_layout.GetChannel(c);
        if (channel && m_layout.ShowsProgress(c)) lanes[std::size_t(c)] = channel->m_rcBar;
    }
    m_pRunDisplay->DrawProgress(*m_pScreenDC, first->m_rcBar, lanes, kStrokeColor);
    m_pRunDisplay->DrawClock(*m_pScreenDC, m_rcCurTimeValue, kRunTimeColor);
    m_run->Engine().TellProgressAt(m_pRunDisplay->NextTick(first->m_rcBar));
}

RunProgress CTimelineView::ShownProgress() const { return m_pRunDisplay ? m_pRunDisplay->Progress() : RunProgress{}; }

QImage CTimelineView::Snapshot() const { return m_image.copy(); }

void CTimelineView::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    Q_EMIT FocusEntered();
}

void CTimelineView::resizeEvent(QResizeEvent* event) {
    OnSize(event->size().width(), event->size().height());
    QWidget::resizeEvent(event);
}

void CTimelineView::paintEvent(QPaintEvent*) {
    // The window went to a screen of another density: the image follows.
    if (m_sizeClient.cx > 0 && devicePixelRatio() != m_image.devicePixelRatio()) {
        OnSize(m_sizeClient.cx, m_sizeClient.cy);
    }
    // The whole image at the origin, pixel for pixel; the paint event's clip
    // keeps it to the region asked for.
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), m_image);
}

bool CTimelineView::event(QEvent* event) {
    if (event->type() != CWorkerFinishedEvent::kType) return QWidget::event(event);
    OnWorkerFinished();
    return true;
}

void CTimelineView::UpdateRect(const CRect& rc) {
    // At a ratio that is not whole, an update's edges fall inside pixels:
    // one logical pixel more on each side makes sure the pixels at its edges
    // are repainted too, so that no column of a stroke is left behind.
    const qreal ratio = devicePixelRatio();
    const int margin = ratio == std::floor(ratio) ? 0 : 1;
    update(ToQRect(rc).adjusted(-margin, -margin, margin, margin));
}

void CTimelineView::OnWorkerFinished() {
    if (!RunTransmitting()) return;  // already taken care of
    ShowProgress();  // the run's last tick, should its news come after this
    m_run->OnWorkerFinished();
    m_pRunDisplay->Reset();
    InvalidateAll();  // the run is over
}

void CTimelineView::InvalidateRect(const CRect& rcWanted) {
    const CRect rc = Intersect(rcWanted, {0, 0, m_sizeClient.cx, m_sizeClient.cy});
    if (rc.IsRectEmpty() || !m_zoom.OnPrepareDC(m_sizeClient)) return;
    // Whatever is drawn outside rc is cut off, as a window clips its
    // painting to the invalid region.
    CImageDC partDC(m_image, rc);
    partDC.FillRect(rc, {kBackground});
    const CPoint origin = m_zoom.ViewportOrg();
    COffsetDC dc(partDC, origin.x, origin.y);
    OnDraw(&dc);
    UpdateRect(rc);
}

int CTimelineView::TimeAt(const CRect& bar, int expTime, int x) {
    return TruncateToInt(float(x - bar.left) / float(bar.Width() - 1) * float(expTime));
}

QCursor CTimelineView::PointingHandCursor() {
    // Index finger up, its tip at the hot spot; three fingers folded beside it.
    QPainterPath hand;
    hand.addRoundedRect(QRectF(9.5, 0.5, 5, 17), 2.5, 2.5);
    for (int i = 0; i < 3; ++i) hand.addRoundedRect(QRectF(14.5 + 3.5 * i, 9.5 + i, 4, 9), 2, 2);
    hand.addRoundedRect(QRectF(3.5, 13.5, 8, 4.5), 2.2, 2.2);  // the thumb, to the left
    hand.addRoundedRect(QRectF(8.5, 15.5, 16.5, 9), 3, 3);     // the palm
    return HandCursor(hand, QRectF(9.5, 24.5, 15, 6), 12, 1);
}

QCursor CTimelineView::GraspingHandCursor() {
    // Seen from the side, reaching left: the curled fingers' tips at the hot spot.
    QPainterPath hand;
    for (int i = 0; i < 4; ++i) hand.addRoundedRect(QRectF(3.5, 9.5 + 3.5 * i, 9, 4), 2, 2);
    hand.addRoundedRect(QRectF(7.5, 8.5, 15, 16), 4, 4);   // the back of the hand
    hand.addRoundedRect(QRectF(6.5, 5.5, 11, 4.5), 2.2, 2.2);  // the thumb over the fingers
    return HandCursor(hand, QRectF(22.5, 9.5, 6, 14), 4, 16);
}

CPoint CTimelineView::ToLogical(const QMouseEvent& event) { return ToLogical(event.position().toPoint()); }

CPoint CTimelineView::ToLogical(QPoint pt) {
    m_zoom.OnPrepareDC(m_sizeClient);
    return m_zoom.DPtoLP(CPoint{pt.x(), pt.y()});
}

bool CTimelineView::RunUnderWay() const { return m_run && !m_run->IsIdle(); }

bool CTimelineView::RunTransmitting() const { return m_run && m_run->HasWorker(); }

void CTimelineView::FollowRunProgress() {
    m_layout.SetProgressChannels(RunTransmitting() ? m_doc.UsedChannels()
                                                   : std::array<bool, CExperimentDocument::kChannels>{});
}

void CTimelineView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const CPoint pt = ToLogical(*event);
    // The first channel hit wins.
    for (int i = 0; i < CExperimentDocument::kChannels; ++i) {
        const CChannel* channel = m_layout.GetChannel(i);
        const int hit = channel ? channel->HitTest(pt) : CChannel::kHitNone;
        if (hit == CChannel::kHitHeader) {
            OnHeaderPressed(i);
            return;
        }
        if (hit == CChannel::kHitBar) {
            OnBarPressed(i, pt);
            return;
        }
    }
}

void CTimelineView::OnHeaderPressed(int channel) {
    m_doc.SelectChannel(channel);
    const bool hasUnits = std::any_of(m_doc.Intervals().begin(), m_doc.Intervals().end(),
                                      [channel](const auto& unit) { return unit->m_nChannel == channel; });
    if (!hasUnits && m_emptyDrugName) m_emptyDrugName();
    m_doc.UpdateAllViews(nullptr, kSelectionMade);
}

void CTimelineView::OnBarPressed(int channel, CPoint pt) {
    // Any bar counts as pressed, even where no drag may start.
    m_bBarPressed = true;
    if (channel != m_doc.CurrentChannel() || RunUnderWay()) return;
    if (m_doc.ExperimentTime() == 0) {
        m_doc.Ui().MessageBox("Experiment time not setup!", "error", MessageButtons::Ok, MessageIcon::None);
        return;
    }
    m_bDragging = true;
    m_ptAnchor = m_ptLast = pt;
    // A fresh band, empty at the press: a click without moving marks nothing,
    // rather than the band of the channel's previous drag once more.
    CChannel& row = *m_layout.GetChannel(channel);
    row.m_rcBand = {pt.x, row.m_rcBar.top, pt.x, row.m_rcBar.bottom};
}

void CTimelineView::mouseMoveEvent(QMouseEvent* event) {
    // The arrow everywhere, unless a hand replaces it below; a drag keeps its hand.
    if (!m_bDragging) unsetCursor();
    CChannel* channel = m_layout.GetChannel(m_doc.CurrentChannel());
    const CPoint pt = ToLogical(*event);
    if (!channel || !channel->m_rcBar.PtInRect(pt) || RunUnderWay()) return;
    const CRect bar = channel->m_rcBar;
    if (m_bDragging) {
        setCursor(m_graspingHand);
        ShowSpan(bar, m_ptAnchor.x, pt.x);
        channel->DrawBand(m_ptAnchor, m_ptLast, pt, m_pScreenDC.get());
        m_ptLast = pt;
    } else if (m_bBarPressed) {
        ShowSpan(bar, m_ptAnchor.x, pt.x);
    } else {
        setCursor(m_pointingHand);
        const int t = TimeAt(bar, m_doc.ExperimentTime(), pt.x);
        ShowTimes(t, t, t);  // the pointer's time in all three panes
    }
}

void CTimelineView::ShowSpan(const CRect& bar, int a, int b) {
    const int ta = TimeAt(bar, m_doc.ExperimentTime(), a);
    const int tb = TimeAt(bar, m_doc.ExperimentTime(), b);
    const int start = std::min(ta, tb);
    const int stop = std::max(ta, tb);
    ShowTimes(start, stop, stop - start);
}

void CTimelineView::ShowTimes(int start, int stop, int duration) {
    if (m_showTimes) m_showTimes(start, stop, duration);
    if (!m_showValveTimes) return;
    const std::optional<ValveInterval> valve = m_doc.ValveTimes(m_doc.CurrentChannel(), start, stop);
    m_showValveTimes(valve ? ValveTimesText(valve->open, valve->close) : std::string());
}

std::string CTimelineView::ValveTimesText(int open, int close) {
    const auto signedTime = [](int ms) { return ms < 0 ? "-" + FormatTime(-ms) : FormatTime(ms); };
    std::string text = "Valve " + signedTime(open);
    if (close != open) text += " \u2013 " + signedTime(close);
    return text;
}

void CTimelineView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_bDragging) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    m_bDragging = false;
    const int channel = m_doc.CurrentChannel();
    const int units = m_doc.IntervalCount();
    int result = m_doc.AddDrawnInterval(m_layout.BandInterval(m_doc, channel, m_pScreenDC.get()));
    // A band of no width marks no time: lying on an interval is no overlap.
    const CChannel* row = m_layout.GetChannel(channel);
    if (result == CExperimentDocument::kIntervalOverlap && row && row->m_rcBand.Width() == 0) {
        result = CExperimentDocument::kIntervalAdded;
    }
    if (result == CExperimentDocument::kIntervalLimit) {
        m_doc.Ui().MessageBox("Perfusion degree already maximum!", "Error", MessageButtons::Ok, MessageIcon::None);
    } else if (result == CExperimentDocument::kIntervalOverlap) {
        m_doc.Ui().MessageBox("Perfusion time superpose!", "Error", MessageButtons::Ok, MessageIcon::None);
    }
    // A band that added nothing (refused, or dragged back to no time) is
    // wiped, and what its drag wiped on the way (an interval, a valve outline)
    // drawn again; an added one stays until the bar is next repainted.
    if (m_doc.IntervalCount() == units) {
        FollowRunProgress();
        m_layout.DrawChannel(m_doc, channel, m_pScreenDC.get(), ShownProgress());
    }
    m_bBarPressed = false;
}

void CTimelineView::mouseDoubleClickEvent(QMouseEvent* event) {
    // The first press of the double click was handled as a press; this one
    // is not (the base class would take it for another press).
    if (event->button() == Qt::LeftButton && m_showSetupWindow) m_showSetupWindow();
}

std::unique_ptr<QMenu> CTimelineView::MakeContextMenu(CPoint pt) {
    if (RunUnderWay() || m_bDragging) return nullptr;
    int channel = -1;
    for (int i = 0; i < CExperimentDocument::kChannels && channel < 0; ++i) {
        const CChannel* row = m_layout.GetChannel(i);
        if (row && row->HitTest(pt) == CChannel::kHitBar) channel = i;
    }
    if (channel < 0) return nullptr;
    // The menu acts on the channel clicked, as a click on its header would select it.
    if (channel != m_doc.CurrentChannel()) OnHeaderPressed(channel);

    auto menu = std::make_unique<QMenu>(this);
    QAction* remove = menu->addAction(QStringLiteral("&Delete this interval"));
    remove->setEnabled(false);
    if (const CInterval* unit = m_layout.IntervalAt(m_doc, channel, pt)) {
        remove->setEnabled(true);
        // Found again by its times when chosen: the menu holds no pointer into the document.
        connect(remove, &QAction::triggered, this,
                [this, channel, start = unit->m_nStart, stop = unit->m_nStop] {
                    if (!RunUnderWay()) m_doc.RemoveInterval(channel, start, stop);
                });
    }
    if (m_editActions) {
        const QList<QAction*> actions = m_editActions();
        for (int i = 0; i < actions.size(); ++i) {
            // Copy, Cut and Paste, then Undo and Redo.
            if (i == 0 || i == 3) menu->addSeparator();
            menu->addAction(actions[i]);
        }
    }
    return menu;
}

void CTimelineView::contextMenuEvent(QContextMenuEvent* event) {
    CPoint pt;
    QPoint where = event->globalPos();
    if (event->reason() == QContextMenuEvent::Mouse) {
        pt = ToLogical(event->pos());
    } else if (const CChannel* row = m_layout.GetChannel(m_doc.CurrentChannel())) {
        // From the keyboard: the selected channel's bar, at its start.
        pt = {row->m_rcBar.left, row->m_rcBar.top};
        where = mapToGlobal(QPoint(pt.x, row->m_rcBar.bottom));
    }
    std::unique_ptr<QMenu> menu = MakeContextMenu(pt);
    if (!menu) return;
    // Shown without a nested event loop: nothing waits on the stack while it is open.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu.release()->popup(where);
}
