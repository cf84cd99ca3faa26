#pragma once

#include <QRectF>
#include <QSize>
#include <ctime>
#include <optional>
#include <string>

class CExperimentDocument;
class QPainter;

// One page showing an experiment: its name, file, the date, the experiment
// time, a time axis, the eight channels drawn as the time line draws them
// (drug, bar, intervals, and with a rig its valve outlines) with each
// interval's start and stop written beside it, and the rig's transit delay
// of each channel when the rig has delays.

// What the page says of the experiment besides its content.
struct ExperimentPageInfo {
    std::string name;  // the experiment's title as the window shows it
    std::string file;  // its file's path; empty for one never saved
    std::string date;  // when the page was made, as the page shows it (PageDate)
};

// A moment as the page dates itself: "2026-12-17 14:05", local time.
std::string PageDate(std::time_t when);

// Paints the page into page (device coordinates of painter's device). The
// document is drawn from a copy of its content: it is left as it was, its
// geometry too. Needs a QGuiApplication (COffscreenApplication).
void PaintExperimentPage(QPainter& painter, const QRectF& page, const CExperimentDocument& doc,
                         const ExperimentPageInfo& info);

enum class PictureFormat { Png, Svg, Pdf };

// A PNG page's size in pixels: A4 at 150 dots per inch.
constexpr QSize kPngPageSize{1754, 1240};

// The format a file's extension names (case-insensitive), or none.
std::optional<PictureFormat> PictureFormatFor(const std::string& path);

// Writes the page to path in that format, atomically (a temporary file
// beside it, renamed over it once whole); "" on success, else why not,
// naming the file. PDF: one A4 landscape page with its text as text. SVG:
// the logical page as its view box, titled with the name, its texts as
// text. PNG: kPngPageSize on white. Needs a QGuiApplication
// (COffscreenApplication), and says so when there is none.
std::string WriteExperimentPicture(const CExperimentDocument& doc, const ExperimentPageInfo& info,
                                   const std::string& path, PictureFormat format);
