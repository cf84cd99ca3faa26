/*
 * Keeps the experiment's intervals, its experiment time and the data compiled from them, and
 * carries out the edits, file operations and setup changes on them. Methods that add or delete
 * intervals hold a CExperimentEdit as a local object, so the edit spans the method and closes on
 * whichever return is taken. Some of them tell the views themselves, while others leave that to
 * their caller. Views hear of changes as hint bits, and in ApplySetup they answer by writing back
 * into the document, which makes the order of the hints there matter. Snapshots for undo are
 * copies that share no objects with the live experiment.
 */
#include "model/experimentdocument.h"

#include <algorithm>
#include <filesystem>
#include <mutex>

#include "model/experimentcodec.h"
#include "model/experimentserializer.h"
#include "model/rescale.h"
#include "model/runcontent.h"
#include "platform/trace.h"
#include "platform/truncate.h"

namespace {

FileDialogOptions ExperimentFileDialog(std::string initialName) {
    FileDialogOptions options;
    options.defaultExtension = ".kdx";
    options.initialName = std::move(initialName);
    options.filter = "Vantor Experiment(*.kdx)|*.kdx||";
    options.hideReadOnly = true;
    options.overwritePrompt = true;
    return options;
}

// A time scaled by r in single precision, rounded half up.
int ScaleTime(int ms, float r) { return TruncateToInt(double(float(ms) * r) + 0.5); }

}  // namespace

CExperimentDocument::CExperimentDocument(UiServices& ui, CExperimentSerializer& serializer)
    : CDocument(ui), m_serializer(serializer), m_clock([] { return std::time(nullptr); }) {}

CExperimentDocument::~CExperimentDocument() = default;

bool CExperimentDocument::OnNewDocument() {
    // Cleared ahead of the base call, so that anything the call sets off already finds no
    // experiment time.
    m_nExpTime = 0;
    if (!CDocument::OnNewDocument()) return false;
    m_strPath.clear();
    ResetExperiment();
    return true;
}

bool CExperimentDocument::OnOpenDocument(const std::string& path) {
    // A failed open returns here, before the path is replaced and the channel selection reset.
    if (!CDocument::OnOpenDocument(path)) return false;
    m_strPath = path;
    ResetExperiment();
    return true;
}

void CExperimentDocument::ResetExperiment() {
    m_nCurChannel = 0;
    m_nPrevChannel = 0;
}

// The experiment time, channel selection and path are left alone here; creating or opening a
// document sets them.
void CExperimentDocument::DeleteContents() {
    m_intervals.clear();
    m_events.RemoveAll();
    m_DownloadImage.clear();
    CDocument::DeleteContents();
}

DocumentIoResult CExperimentDocument::ReadFile(const std::string& path) {
    return m_serializer.Read(path, *this);
}

DocumentIoResult CExperimentDocument::WriteFile(const std::string& path) {
    return m_serializer.Write(path, *this);
}

void CExperimentDocument::OnFileSave() {
    if (!m_strPath.empty()) {
        OnSaveDocument(m_strPath);
        return;
    }
    const auto path = m_ui.SaveFileDialog(ExperimentFileDialog(m_strTitle.empty() ? "" : m_strTitle + ".kdx"));
    if (!path) return;
    // The path is kept only once the experiment is really there, so that a
    // failed first save asks again next time instead of retrying a bad place.
    if (OnSaveDocument(*path)) m_strPath = *path;
}

void CExperimentDocument::OnFileSaveAs() {
    const auto path = m_ui.SaveFileDialog(ExperimentFileDialog(SaveAsName(m_clock())));
    if (!path) return;
    // The copy is written first because IsOwnFile can compare only files that exist. A failed copy
    // leaves the modified flag as it was.
    if (!SaveCopy(*path)) return;
    // A copy leaves the experiment's own file as it was, changes unsaved.
    if (IsOwnFile(*path)) SetModifiedFlag(false);
}

bool CExperimentDocument::IsOwnFile(const std::string& path) const {
    if (m_strPath.empty()) return false;
    std::error_code error;
    // With an error_code a missing file gives false instead of an exception, so it counts as not
    // the experiment's own.
    return std::filesystem::equivalent(m_strPath, path, error) && !error;
}

// 5 March 2024, 14:07:09 local time, gives "240305140709".
std::string CExperimentDocument::SaveAsName(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    char name[32];
    std::strftime(name, sizeof name, "%y%m%d%H%M%S", &local);
    return name;
}

int CExperimentDocument::AddDrawnInterval(const DrawnInterval& drawn) {
    const int nChannel = drawn.nChannel;
    const CExperimentEdit edit(*this, EditName("Draw interval", nChannel));
    // The limit is tested first, so with 48 intervals an overlapping band reports kIntervalLimit,
    // not kIntervalOverlap.
    if (IntervalCount() >= kMaxIntervals) return kIntervalLimit;
    if (drawn.bOverlapping) return kIntervalOverlap;
    // A bar of fewer than two columns spans no time.
    if (!drawn.bSpansTime) return kIntervalAdded;

    auto unit = std::make_unique<CInterval>(nChannel);
    unit->m_fStart = drawn.fStart;
    unit->m_fStop = drawn.fStop;
    // With an experiment time of 60000 ms, the fractions 0.25 and 0.5 are passed on as 15000 and
    // 30000.
    unit->SetTimes(ScaleTime(m_nExpTime, unit->m_fStart), ScaleTime(m_nExpTime, unit->m_fStop));
    // A narrow band can round to the same time at both ends, and an experiment time of 0 gives 0
    // for both; no interval is stored then.
    if (unit->m_nStart == unit->m_nStop) return kIntervalAdded;

    // A channel carries one drug: a new interval takes the one it has.
    const std::string_view drug = ChannelDrug(nChannel);
    // The drug is looked up before the new interval joins the list, as ChannelDrug would otherwise
    // find the new one last. DefaultDrug serves a channel whose lookup comes back empty.
    unit->SetDrug(drug.empty() ? CInterval::DefaultDrug(nChannel) : std::string(drug));
    m_intervals.push_back(std::move(unit));
    UpdateAllViews(nullptr, Hint::kRefillTimetable | Hint::kChannelIntervals);
    SetModifiedFlag(true);
    return kIntervalAdded;
}

void CExperimentDocument::SelectChannel(int nChannel) {
    m_nPrevChannel = m_nCurChannel;
    m_nCurChannel = nChannel;
}

void CExperimentDocument::SetExperimentTime(int ms) {
    // Opened before the time changes, so that the edit's earlier state still has the old time.
    const CExperimentEdit edit(*this, "Change experiment time");
    m_nPrevExpTime = m_nExpTime;
    m_nExpTime = ms;
}

void CExperimentDocument::AddInterval(const CInterval& unit) {
    const CExperimentEdit edit(*this, EditName("Add interval", unit.m_nChannel));
    m_intervals.push_back(std::make_unique<CInterval>(unit));
}

// The previous experiment time and the channel selection are not part of the file and stay as they
// are.
void CExperimentDocument::TakeFileContents(ExperimentContents&& contents) {
    m_tmStamp = contents.stamp;
    m_nExpTime = contents.experimentTime;
    m_intervals = std::move(contents.units);
    m_events = std::move(contents.events);
    m_DownloadImage = std::move(contents.image);
}

void CExperimentDocument::RemoveChannelIntervals(int nChannel) {
    const CExperimentEdit edit(*this, EditName("Delete intervals", nChannel));
    std::erase_if(m_intervals, [nChannel](const auto& unit) { return unit->m_nChannel == nChannel; });
}

void CExperimentDocument::RemoveAllIntervals() {
    const CExperimentEdit edit(*this, "Delete all intervals");
    m_intervals.clear();
}

// All three values must match exactly, to the millisecond; if several intervals match, they all
// go.
bool CExperimentDocument::RemoveInterval(int nChannel, int nStart, int nStop) {
    const CExperimentEdit edit(*this, EditName("Delete interval", nChannel));
    const auto removed = std::erase_if(m_intervals, [&](const auto& unit) {
        return unit->m_nChannel == nChannel && unit->m_nStart == nStart && unit->m_nStop == nStop;
    });
    if (removed == 0) return false;
    // The views are told while the edit is still open. The event table is compiled only when the
    // edit closes, so a view must not count on it being current during this update.
    IntervalsEdited();
    return true;
}

void CExperimentDocument::IntervalsEdited() {
    SetModifiedFlag(true);
    UpdateAllViews(nullptr, Hint::kRefillTimetable | Hint::kChannelIntervals);
}

// The pointers are borrowed from the document and hold only until their intervals are deleted or
// replaced, as RestoreState does with all of them.
std::vector<const CInterval*> CExperimentDocument::ChannelIntervals(int nChannel) const {
    std::vector<const CInterval*> units;
    for (const auto& unit : m_intervals) {
        if (unit->m_nChannel == nChannel) units.push_back(unit.get());
    }
    // Stable, so intervals with the same start stay in creation order.
    std::stable_sort(units.begin(), units.end(),
                     [](const CInterval* a, const CInterval* b) { return a->m_nStart < b->m_nStart; });
    return units;
}

void CExperimentDocument::RescaleIntervals(int nFromTime, int nToTime) {
    for (auto& unit : m_intervals) {
        unit->SetTimes(RescaledTime(unit->m_nStart, nFromTime, nToTime), RescaledTime(unit->m_nStop, nFromTime, nToTime));
    }
}

// With a delay of 300 ms, an interval from 5000 to 8000 needs its valve from 4700 to 7700; a
// pre-roll of 500 moves that to 5200 to 8200. Without compensation, a start smaller than the delay
// comes out negative.
std::optional<ValveInterval> CExperimentDocument::ValveTimes(int nChannel, int start, int stop) const {
    const TransitRig& rig = m_transit.rig;
    if (!rig.HasDelays() || nChannel < 0 || nChannel >= kTransitChannels) return std::nullopt;
    const int delay = rig.delayMs[std::size_t(nChannel)];
    int preRoll = 0;
    if (m_transit.compensate) {
        // The channel counts as used: an interval marked on it would be.
        std::array<bool, kChannels> used = UsedChannels();
        used[std::size_t(nChannel)] = true;
        preRoll = PreRollMs(rig, used);
    }
    return ValveInterval{nChannel, start - delay + preRoll, stop - delay + preRoll};
}

std::array<bool, CExperimentDocument::kChannels> CExperimentDocument::UsedChannels() const {
    std::array<bool, kChannels> used{};
    for (const auto& unit : m_intervals) {
        // A channel number outside 0 to 7 is skipped, as it would index past the array.
        if (unit->m_nChannel >= 0 && unit->m_nChannel < kChannels) used[std::size_t(unit->m_nChannel)] = true;
    }
    return used;
}

ValveProgram CExperimentDocument::CompensatedProgram() const { return CompileCompensated(RunContentOf(*this), m_transit.rig); }

// The loop runs on after a match, so that the interval created last wins. The result is a view,
// not a copy; take a copy before changing the intervals.
std::string_view CExperimentDocument::ChannelDrug(int nChannel) const {
    std::string_view drug;
    for (const auto& unit : m_intervals) {
        if (unit->m_nChannel == nChannel) drug = unit->Drug();
    }
    return drug;
}

bool CExperimentDocument::ApplySetup() {
    SetModifiedFlag(true);
    // Saved before the next hint, because the form answers that hint by overwriting m_nExpTime.
    // The saved value is both the fallback and the base for rescaling.
    m_nPrevExpTime = m_nExpTime;
    UpdateAllViews(nullptr, Hint::kExpTime);  // the form stores its experiment time
    // Zero is no experiment time: the one in force stays.
    if (m_nExpTime <= 0) m_nExpTime = m_nPrevExpTime;
    // Asked before any interval is touched, so a refusal only has to put the time back.
    if (!RescaleAllowed(*this, m_nPrevExpTime, m_nExpTime)) {
        m_nExpTime = m_nPrevExpTime;
        return false;
    }
    // Both times must be at least 1 to give a ratio, so setting the first time on an experiment
    // that had 0 moves nothing. Going from 60000 to 120000 ms, an interval from 15000 to 30000
    // becomes 30000 to 60000.
    if (m_nExpTime != m_nPrevExpTime && m_nExpTime >= 1 && m_nPrevExpTime >= 1) {
        RescaleIntervals(m_nPrevExpTime, m_nExpTime);
        // The form must be refilled before it is told to store, or it would write its old times
        // over the rescaled ones.
        UpdateAllViews(nullptr, Hint::kRefillTimetable);
    }
    UpdateAllViews(nullptr, Hint::kStoreTimetable);  // the form stores its timetable
    m_ui.RepaintMainWindow();
    return true;
}

// Intervals and events are copied by value, so later edits cannot reach into the snapshot. The
// previous time, rig settings and path are not captured.
ExperimentState CExperimentDocument::CaptureState() const {
    ExperimentState state;
    state.expTime = m_nExpTime;
    for (const auto& unit : m_intervals) state.units.push_back(*unit);
    for (const auto& event : m_events) state.events.push_back(*event);
    state.image = m_DownloadImage;
    state.curChannel = m_nCurChannel;
    return state;
}

// Opens no edit, so an undo is not itself recorded as a new one. The event table and image come
// from the snapshot and are not compiled again.
void CExperimentDocument::RestoreState(const ExperimentState& state) {
    m_nExpTime = state.expTime;
    m_intervals.clear();
    for (const CInterval& unit : state.units) m_intervals.push_back(std::make_unique<CInterval>(unit));
    m_events.RemoveAll();
    for (const CValveEvent& event : state.events) m_events.Add(std::make_unique<CValveEvent>(event));
    m_DownloadImage = state.image;
    // Must precede the next line, which overwrites the current channel.
    m_nPrevChannel = m_nCurChannel;
    m_nCurChannel = state.curChannel;
    UpdateAllViews(nullptr, Hint::kRestored);
}
