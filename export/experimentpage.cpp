#include "export/experimentpage.h"

#include <QBuffer>
#include <QByteArray>
#include <QGuiApplication>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSvgGenerator>
#include <algorithm>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "export/labellanes.h"
#include "export/pagelayout.h"
#include "export/painterdc.h"
#include "export/timeaxis.h"
#include "model/experimentdocument.h"
#include "model/experimentlayout.h"
#include "model/timetext.h"
#include "model/transitoverlay.h"
#include "model/transitrig.h"
#include "platform/atomicsave.h"
#include "platform/fileio.h"

namespace {

constexpr COLORREF kTextColor = RGB(0, 0, 0);
constexpr COLORREF kLabelColor = RGB(60, 60, 60);
constexpr COLORREF kAxisColor = RGB(90, 90, 90);
// Logical sizes of the page's own texts besides the time line's.
constexpr int kTitlePixelSize = 22;
constexpr int kSmallPixelSize = 11;
// Room kept between two labels on one line.
constexpr int kLabelGap = 10;
// Interval times go on the line below each bar and on the line above it.
constexpr int kIntervalLabelLines = 2;
// The text lines of the header.
constexpr int kTitleTop = 28;
constexpr int kFileTop = 60;
constexpr int kTimeTop = 78;
constexpr int kRigTop = 97;
constexpr int kAxisLabelTop = 114;
constexpr int kAxisLine = 130;
constexpr int kTickLength = 4;
// The footer's lines begin just below the last row, leaving room for two.
constexpr int kFooterTop =
    CPageLayout::kRowsTop + CExperimentDocument::kChannels * CPageLayout::kRowHeight + 2;
// The page's word for a channel row, where the time line has its own.
constexpr const char* kChannelCaption = "Channel";

QFont SizedFont(int pixelSize, bool bold = false) {
    QFont font = CPainterDC::DefaultFont();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

void DrawHeader(CPainterDC& dc, const CExperimentDocument& doc, const ExperimentPageInfo& info) {
    const int right = CPageLayout::kWidth - CPageLayout::kMargin;
    dc.SetTextColor(kTextColor);
    dc.SetFont(SizedFont(kTitlePixelSize, true));
    dc.DrawText(info.name.empty() ? "Experiment" : info.name,
                {CPageLayout::kMargin, kTitleTop, right, kFileTop});
    dc.SetFont(CPainterDC::DefaultFont());
    const int lineBottom = kTimeTop;
    // A long path loses its middle, so that both its start and the file's name show.
    const std::string file = "File: " + (info.file.empty() ? std::string("not saved") : info.file);
    dc.DrawText(dc.ElidedText(file, right - CPageLayout::kMargin),
                {CPageLayout::kMargin, kFileTop, right, lineBottom});
    const std::string made = "Made: " + info.date;
    const CSize madeSize = dc.TextExtent(made);
    dc.DrawText("Experiment time: " + FormatTime(doc.ExperimentTime()),
                {CPageLayout::kMargin, kTimeTop, right - madeSize.cx - kLabelGap, kRigTop});
    dc.DrawText(made, {right - madeSize.cx, kTimeTop, right, kRigTop});
    if (doc.Transit().rig.HasDelays()) {
        dc.SetFont(SizedFont(kSmallPixelSize));
        dc.SetTextColor(CTransitOverlay::kValveColor);
        dc.DrawText(
            "With this computer's rig: interval times are the drug's times in the chamber, the "
            "outline ahead of each interval is when its valve is open, and each row ends with its "
            "channel's transit delay.",
            {CPageLayout::kMargin, kRigTop, right, kAxisLabelTop});
        dc.SetTextColor(kTextColor);
    }
}

// The axis above the first bar: a tick at each step and at the end, the
// end always labelled and the steps where their labels have room.
void DrawAxis(CPainterDC& dc, const CTimeAxis& axis, const CRect& bar, int expTimeMs) {
    dc.SetFont(SizedFont(kSmallPixelSize));
    dc.SetTextColor(kAxisColor);
    const CBrush pen{kAxisColor};
    dc.FillRect({bar.left, kAxisLine, bar.right, kAxisLine + 1}, pen);
    const auto tick = [&](int ms) {
        const int x = axis.X(ms);
        dc.FillRect({x, kAxisLine - kTickLength, x + 1, kAxisLine + 1}, pen);
    };
    // A label centred on its tick, moved inside the bar at either end.
    const auto labelLeft = [&](int ms, int width) {
        return std::clamp(axis.X(ms) - width / 2, bar.left, bar.right - width);
    };

    const std::string endText = FormatTime(expTimeMs);
    const int endWidth = dc.TextExtent(endText).cx;
    const int endLeft = labelLeft(expTimeMs, endWidth);
    const int maxTicks = std::max(1, bar.Width() / (endWidth + 2 * kLabelGap));
    CLabelLanes line(1, kLabelGap);
    for (const int ms : axis.Ticks(maxTicks)) {
        tick(ms);
        if (ms == expTimeMs) continue;
        const std::string text = FormatTime(ms);
        const int width = dc.TextExtent(text).cx;
        const int left = labelLeft(ms, width);
        if (left + width + kLabelGap > endLeft || !line.Place(left, left + width)) continue;
        dc.TextOut(left, kAxisLabelTop, text);
    }
    tick(expTimeMs);
    dc.TextOut(endLeft, kAxisLabelTop, endText);
    dc.SetTextColor(kTextColor);
}

// Each channel's transit delay at the right of its text line.
void DrawDelays(CPainterDC& dc, const CExperimentDocument& doc, const CExperimentLayout& page) {
    const TransitRig& rig = doc.Transit().rig;
    if (!rig.HasDelays()) return;
    dc.SetFont(CPainterDC::DefaultFont());
    dc.SetTextColor(CTransitOverlay::kValveColor);
    for (int c = 0; c < CExperimentDocument::kChannels; ++c) {
        const CChannel* row = page.GetChannel(c);
        if (!row) continue;
        const std::string text =
            "transit delay " + FormatDelaySeconds(rig.delayMs[std::size_t(c)]) + " s";
        const CSize size = dc.TextExtent(text);
        const int drugEnd = row->m_rcDrug.left + dc.TextExtent(doc.ChannelDrug(c)).cx + kLabelGap;
        const int left = std::max(drugEnd, row->m_rcDrug.right - size.cx);
        dc.DrawText(text, {left, row->m_rcDrug.top, row->m_rcDrug.right, row->m_rcDrug.bottom});
    }
    dc.SetTextColor(kTextColor);
}

// Each interval's start at its left edge and its stop at its right, on the
// line below the bar or, where that is taken, above it; a time that finds
// room on neither is left out. Returns how many were left out.
int DrawIntervalTimes(CPainterDC& dc, const CExperimentDocument& doc, const CExperimentLayout& page) {
    dc.SetFont(SizedFont(kSmallPixelSize));
    dc.SetTextColor(kLabelColor);
    int leftOut = 0;
    for (int c = 0; c < CExperimentDocument::kChannels; ++c) {
        const CChannel* row = page.GetChannel(c);
        if (!row) continue;

        const CRect& bar = row->m_rcBar;
        const int lineHeight = dc.TextExtent(FormatTime(0)).cy;
        const int lineTops[kIntervalLabelLines] = {row->m_rcFrame.bottom + 1,
                                                   row->m_rcFrame.top - lineHeight - 1};
        CLabelLanes lanes(kIntervalLabelLines, kLabelGap);
        const auto place = [&](int ms, int anchor, bool alignRight) {
            const std::string text = FormatTime(ms);
            const int width = dc.TextExtent(text).cx;
            const int left =
                std::clamp(alignRight ? anchor - width : anchor, bar.left, bar.right - width);
            const std::optional<int> lane = lanes.Place(left, left + width);
            if (!lane) {
                ++leftOut;
                return;
            }
            dc.TextOut(left, lineTops[*lane], text);
        };
        for (const CInterval* unit : doc.ChannelIntervals(c)) {
            const CRect rect = page.PlaceOf(*unit).rect;
            place(unit->m_nStart, rect.left, false);
            place(unit->m_nStop, rect.right, true);
        }
    }
    dc.SetTextColor(kTextColor);
    return leftOut;
}

// Intervals too short to take a column of their bar would not show at all:
// each is drawn one column wide on the page, and returned, by channel and
// start, for the footer to name.
std::vector<const CInterval*> WidenNarrowIntervals(const CExperimentDocument& doc, CExperimentLayout& page) {
    std::vector<const CInterval*> narrow;
    for (const auto& unit : doc.Intervals()) {
        CRect rect = page.PlaceOf(*unit).rect;
        if (rect.Width() > 0) continue;
        rect.right = rect.left + 1;
        page.SetPlace(*unit, rect);
        narrow.push_back(unit.get());
    }
    std::sort(narrow.begin(), narrow.end(), [](const CInterval* a, const CInterval* b) {
        return std::pair(a->m_nChannel, a->m_nStart) < std::pair(b->m_nChannel, b->m_nStart);
    });
    return narrow;
}

// The widened intervals named, as many as the line holds, the rest counted.
std::string NarrowIntervalsText(const CPainterDC& dc, const std::vector<const CInterval*>& narrow,
                                int width) {
    std::vector<std::string> named;
    for (const CInterval* unit : narrow) {
        named.push_back("channel " + std::to_string(unit->m_nChannel + 1) + ", " +
                        FormatTime(unit->m_nStart) + " to " + FormatTime(unit->m_nStop));
    }
    const std::string said = "Too short to show at this size, so drawn as a thin line: ";
    for (std::size_t shown = named.size(); shown > 0; --shown) {
        std::string text = said;
        for (std::size_t i = 0; i < shown; ++i) text += (i == 0 ? "" : "; ") + named[i];
        if (shown < named.size()) text += "; and " + std::to_string(named.size() - shown) + " more";
        text += ".";
        if (dc.TextExtent(text).cx <= width) return text;
    }
    return said + std::to_string(named.size()) + " intervals.";
}

void DrawFooter(CPainterDC& dc, int leftOut, const std::vector<const CInterval*>& narrow) {
    dc.SetFont(SizedFont(kSmallPixelSize));
    dc.SetTextColor(kLabelColor);
    const int left = CPageLayout::kMargin;
    const int right = CPageLayout::kWidth - CPageLayout::kMargin;
    int top = kFooterTop;
    const auto line = [&](const std::string& text) {
        dc.DrawText(text, {left, top, right, CPageLayout::kHeight});
        top += dc.TextExtent(text).cy;
    };
    if (!narrow.empty()) line(NarrowIntervalsText(dc, narrow, right - left));
    if (leftOut > 0) {
        const std::string said =
            leftOut == 1 ? "1 interval time had no room beside its interval and is"
                         : std::to_string(leftOut) +
                               " interval times had no room beside their intervals and are";
        line(said + " left out; the Setup Window's timetable lists every time.");
    }
    dc.SetTextColor(kTextColor);
}

// The picture's bytes, or why it could not be made.
std::string RenderPicture(const CExperimentDocument& doc, const ExperimentPageInfo& info,
                          PictureFormat format, QByteArray& bytes) {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    const QString title = QString::fromStdString(info.name);
    switch (format) {
        case PictureFormat::Png: {
            QImage image(kPngPageSize, QImage::Format_RGB32);
            image.fill(Qt::white);
            // 150 dots per inch, in dots per metre.
            image.setDotsPerMeterX(5906);
            image.setDotsPerMeterY(5906);
            {
                QPainter painter(&image);
                PaintExperimentPage(painter, QRectF(QPointF(0, 0), kPngPageSize), doc, info);
            }
            if (!image.save(&buffer, "PNG")) return "The PNG image could not be made.";
            return "";
        }
        case PictureFormat::Svg: {
            QSvgGenerator svg;
            svg.setOutputDevice(&buffer);
            svg.setSize(QSize(CPageLayout::kWidth, CPageLayout::kHeight));
            svg.setViewBox(QRectF(0, 0, CPageLayout::kWidth, CPageLayout::kHeight));
            // 4 units to the millimetre: the page comes out A4-sized.
            svg.setResolution(102);
            svg.setTitle(title);
            svg.setDescription("A Vantor-4 experiment");
            QPainter painter;
            if (!painter.begin(&svg)) return "The SVG drawing could not be started.";
            PaintExperimentPage(painter, QRectF(0, 0, CPageLayout::kWidth, CPageLayout::kHeight),
                                doc, info);
            painter.end();
            return "";
        }
        case PictureFormat::Pdf: {
            QPdfWriter pdf(&buffer);
            pdf.setPageLayout(
                QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF()));
            pdf.setResolution(300);
            pdf.setTitle(title);
            pdf.setCreator("Vantor-4 Desktop");
            QPainter painter;
            if (!painter.begin(&pdf)) return "The PDF document could not be started.";
            PaintExperimentPage(painter, QRectF(0, 0, pdf.width(), pdf.height()), doc, info);
            if (!painter.end()) return "The PDF document could not be finished.";
            return "";
        }
    }
    return "The picture format is not known.";
}

}  // namespace

void PaintExperimentPage(QPainter& painter, const QRectF& page, const CExperimentDocument& doc,
                         const ExperimentPageInfo& info) {
    painter.fillRect(page, Qt::white);
    // The rows laid out anew at the page's size, in the page's words and
    // without a selection; the document is only read.
    CExperimentLayout rows;
    rows.SetCaption(kChannelCaption);
    rows.SetSelectionShown(false);
    rows.Layout(doc, CPageLayout::ChannelRow());
    const std::vector<const CInterval*> narrow = WidenNarrowIntervals(doc, rows);

    const CPageLayout layout(page);
    CPainterDC dc(painter, layout.Origin(), layout.Scale());
    DrawHeader(dc, doc, info);
    if (const CChannel* first = rows.GetChannel(0)) {
        DrawAxis(dc, CTimeAxis(first->m_rcBar, doc.ExperimentTime()), first->m_rcBar, doc.ExperimentTime());
    }
    dc.SetFont(CPainterDC::DefaultFont());
    rows.Draw(doc, &dc);
    DrawDelays(dc, doc, rows);
    DrawFooter(dc, DrawIntervalTimes(dc, doc, rows), narrow);
}

std::string PageDate(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M", &local);
    return date;
}

std::optional<PictureFormat> PictureFormatFor(const std::string& path) {
    const std::string extension = ExtensionOf(path);
    if (extension == ".png") return PictureFormat::Png;
    if (extension == ".svg") return PictureFormat::Svg;
    if (extension == ".pdf") return PictureFormat::Pdf;
    return std::nullopt;
}

std::string WriteExperimentPicture(const CExperimentDocument& doc, const ExperimentPageInfo& info,
                                   const std::string& path, PictureFormat format) {
    const std::string failed = "Cannot write \"" + path + "\": ";
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        return failed + "the program has no QGuiApplication to draw text with.";
    }
    QByteArray bytes;
    const std::string error = RenderPicture(doc, info, format, bytes);
    if (!error.empty()) return failed + error;
    const std::string written =
        SaveFileAtomically(path, {bytes.constData(), std::size_t(bytes.size())});
    return written.empty() ? "" : failed + written;
}
