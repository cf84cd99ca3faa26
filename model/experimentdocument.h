#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/experimentedit.h"
#include "model/interval.h"
#include "model/sortablearray.h"
#include "model/transitrig.h"
#include "model/valveevent.h"
#include "model/valveprogram.h"
#include "platform/dc.h"
#include "platform/document.h"

class CExperimentSerializer;
struct ExperimentContents;

// Update hints the document sends to its views, bit by bit.
namespace Hint {
constexpr long kExpTime = 0x1;            // experiment time changed: take it over, show it
constexpr long kSelection = 0x2;          // channel selection changed
constexpr long kChannelIntervals = 0x4;       // the selected channel's intervals changed
constexpr long kRefillTimetable = 0x100;  // the intervals changed: refill the timetable
constexpr long kSelectChannel = 0x200;    // select the document's channel in the channel box
constexpr long kStoreTimetable = 0x400;   // check the timetable and store it as intervals
constexpr long kTransit = 0x800;          // the rig or its compensation changed: redraw the bars
constexpr long kRestored = 0x1000;        // the experiment was put back as it was (undo, redo): show it all again
}  // namespace Hint

// An interval marked with a drag band on a channel's bar, as the view's layout
// reads the band (CExperimentLayout::BandInterval), for AddDrawnInterval to add.
struct DrawnInterval {
    int nChannel = 0;
    // The bar has two columns or more, so the band spans a part of the
    // experiment's time: fStart and fStop hold it.
    bool bSpansTime = false;
    float fStart = 0;  // the band's left edge as a fraction of the bar
    float fStop = 0;   // its right edge
    // The band overlaps or touches one of the channel's intervals where the view shows them.
    bool bOverlapping = false;
};

// The experiment document: all perfusion intervals on eight channels, the
// experiment time, and the editing the time line and the setup form call.
// It holds no geometry: each view lays it out (CExperimentLayout).
class CExperimentDocument : public CDocument {
public:
    static constexpr int kChannels = 8;
    static constexpr int kMaxIntervals = 48;

    // AddDrawnInterval results.
    static constexpr int kIntervalAdded = 0;  // also: nothing to add
    static constexpr int kIntervalOverlap = -1;
    static constexpr int kIntervalLimit = -2;

    CExperimentDocument(UiServices& ui, CExperimentSerializer& serializer);
    ~CExperimentDocument() override;

    bool OnNewDocument() override;
    bool OnOpenDocument(const std::string& path) override;
    void DeleteContents() override;

    // Save: asks for a file the first time (proposing the title as its
    // name), then writes to the same file.
    void OnFileSave();
    // Save as: writes a copy under a chosen name (proposed from the local
    // date and time); later Saves still go where they went before. The
    // experiment stays modified unless the copy went to its own file.
    void OnFileSaveAs();
    // Whether path is the experiment's own file, however it is spelled
    // (another name, a link to it): the same file on disk.
    bool IsOwnFile(const std::string& path) const;
    // The name Save as proposes for a moment: "%y%m%d%H%M%S" in local time.
    static std::string SaveAsName(std::time_t when);
    // Replaces the clock Save as reads (tests).
    void SetClock(std::function<std::time_t()> clock) { m_clock = std::move(clock); }

    // Adds the interval a drag band marked, as the edit "Draw interval": its
    // fractions as drawn, its times the experiment time scaled by them, the
    // channel's drug. kIntervalAdded (also when the band covers no time),
    // kIntervalOverlap or kIntervalLimit.
    int AddDrawnInterval(const DrawnInterval& drawn);
    // Delete the channel's intervals, or every one, as one edit; whoever
    // made the edit tells the views (IntervalsEdited).
    void RemoveChannelIntervals(int nChannel);
    void RemoveAllIntervals();
    // Deletes the interval of channel nChannel from start to stop (ms), as
    // one edit; whether there was one.
    bool RemoveInterval(int nChannel, int nStart, int nStop);
    // An edit replaced or deleted intervals: the experiment marked modified,
    // the views told (the edit compiles the event table when it closes).
    void IntervalsEdited();
    // The channel's intervals in start order.
    std::vector<const CInterval*> ChannelIntervals(int nChannel) const;
    // Scales every interval's start and stop from one experiment time to
    // another, each rounded to the hundredth (RescaledTime).
    void RescaleIntervals(int nFromTime, int nToTime);

    // Where the channel's valve must open and close for its drug to be in the
    // chamber from start to stop (ms on the time line): each earlier by the
    // channel's delay and, with compensation on, on the run's clock (after
    // its pre-roll, the channel counted as used). Nothing when the rig has no
    // delays.
    std::optional<ValveInterval> ValveTimes(int nChannel, int start, int stop) const;
    // Which channels have an interval (channel c at index c).
    std::array<bool, kChannels> UsedChannels() const;
    // What a compensated run or download sends on the computer's rig.
    ValveProgram CompensatedProgram() const;
    // The drug a channel's row shows: its last interval's, as the setup form
    // shows it; empty for a channel without intervals.
    std::string_view ChannelDrug(int nChannel) const;
    // The document side of the setup form's Apply: the form's experiment
    // time taken, the intervals rescaled to it, then its timetable stored.
    // False, with nothing changed, when the intervals cannot follow the new
    // time (RescaleAllowed).
    bool ApplySetup();
    // Rebuilds the event table and the download image from the intervals;
    // returns what a run sends.
    EventTable CompileEvents();

    // The edit history's side: each edit (CExperimentEdit) that changed the
    // experiment goes to the listener with the experiment before and after it.
    using EditListener = std::function<void(const std::string& name, ExperimentState before, ExperimentState after)>;
    void SetEditListener(EditListener listener) { m_editListener = std::move(listener); }
    ExperimentState CaptureState() const;
    // Puts the experiment back as state holds it; the views show it whole.
    void RestoreState(const ExperimentState& state);

    int IntervalCount() const { return int(m_intervals.size()); }

    // The experiment's data, read-only; it changes through the operations above.
    int ExperimentTime() const { return m_nExpTime; }  // ms
    int PreviousExperimentTime() const { return m_nPrevExpTime; }  // ms, before the last change
    // Every interval, in creation order.
    const std::list<std::unique_ptr<CInterval>>& Intervals() const { return m_intervals; }
    // The compiled event table, in time order, and the download image made from it.
    const CSortableArray<CValveEvent>& Events() const { return m_events; }
    const std::vector<std::uint8_t>& DownloadImage() const { return m_DownloadImage; }
    int CurrentChannel() const { return m_nCurChannel; }
    int PreviousChannel() const { return m_nPrevChannel; }
    const TransitSettings& Transit() const { return m_transit; }
    bool DefaultTime() const { return m_bDefaultTime; }
    std::int64_t TimeStamp() const { return m_tmStamp; }
    const std::string& Path() const { return m_strPath; }
    const std::string& Title() const { return m_strTitle; }

    // Selects channel nChannel; the one selected before is kept as the previous.
    void SelectChannel(int nChannel);
    // Sets the experiment time (ms) without rescaling the intervals, as one
    // edit; the time before is kept as the previous.
    void SetExperimentTime(int ms);
    // Appends an interval as it is, as one edit; whoever made the edit tells
    // the views (IntervalsEdited).
    void AddInterval(const CInterval& unit);
    // Takes over what a file holds, whole and as read (the compiled table
    // too): reading is no edit.
    void TakeFileContents(ExperimentContents&& contents);
    // The computer's rig and whether runs compensate its transit delays; the
    // program sets it (the window from its settings), the file never holds it.
    void SetTransit(const TransitSettings& transit) { m_transit = transit; }
    void SetDefaultTime(bool bDefaultTime) { m_bDefaultTime = bDefaultTime; }
    // The time stamp the file keeps (0 for a new experiment).
    void SetTimeStamp(std::int64_t stamp) { m_tmStamp = stamp; }
    void SetPath(std::string path) { m_strPath = std::move(path); }
    void SetTitle(std::string title) { m_strTitle = std::move(title); }

protected:
    DocumentIoResult ReadFile(const std::string& path) override;
    DocumentIoResult WriteFile(const std::string& path) override;

private:
    friend class CExperimentEdit;

    void ResetExperiment();
    int m_nCurChannel = 0;
    int m_nPrevChannel = 0;
    int m_nExpTime = 0;      // ms
    int m_nPrevExpTime = 0;  // ms, before the last change
    std::list<std::unique_ptr<CInterval>> m_intervals;  // in creation order
    CSortableArray<CValveEvent> m_events;  // the compiled event table, in time order
    std::vector<std::uint8_t> m_DownloadImage;
    TransitSettings m_transit;
    bool m_bDefaultTime = true;  // Mode Setup's "default": the timetable shows durations
    std::int64_t m_tmStamp = 0;  // kept as read from the file; 0 for new experiments
    std::string m_strPath;       // opened from or first saved to; empty for a new one
    // What the window calls the experiment (its file's name, or "Vantor1"
    // for a new one); the first Save proposes it as the file's name.
    std::string m_strTitle;
    CExperimentSerializer& m_serializer;
    std::function<std::time_t()> m_clock;
    EditListener m_editListener;
    int m_nEditDepth = 0;  // edits open, the outermost first
};
