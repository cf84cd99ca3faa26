#include "run/runrecorder.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <utility>

#include "model/experimentfile.h"
#include "model/transitrig.h"
#include "run/checksum.h"

const char* StateReasonText(StateReason why) {
    switch (why) {
        case StateReason::RunStart: return "run start";
        case StateReason::Event: return "event";
        case StateReason::AfterStop: return "after stop";
    }
    return "event";
}

std::string SpreadsheetText(const std::string& text) {
    if (text.empty() || std::string_view("=+-@'").find(text.front()) == std::string_view::npos) return text;
    return "'" + text;
}

std::string MakeRunId(std::chrono::system_clock::time_point start) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(start);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[40];
    const std::size_t length = std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
    std::random_device random;
    std::snprintf(text + length, sizeof text - length, "-%08x", static_cast<unsigned>(random()));
    return text;
}

namespace {

using SteadyTime = std::chrono::steady_clock::time_point;

// A CSV field: quoted (with its quotes doubled) when it holds a separator,
// a quote or a line break.
std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

// A line of a record whose only value is its detail.
std::string DetailLine(const char* record, const std::string& detail) {
    return std::string(record) + ",,,,,,,,,,,," + CsvField(detail) + "\n";
}

// 2026-12-15T13:04:05.123456+01:00, in local time.
std::string IsoLocalTime(std::chrono::system_clock::time_point when) {
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(when.time_since_epoch()).count();
    const std::time_t seconds = std::time_t(micros / 1'000'000);
    std::tm local{};
    localtime_r(&seconds, &local);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    const long offset = local.tm_gmtoff;
    const long offsetMinutes = (offset < 0 ? -offset : offset) / 60;
    char text[64];
    std::snprintf(text, sizeof text, "%s.%06lld%c%02ld:%02ld", date, static_cast<long long>(micros % 1'000'000),
                  offset < 0 ? '-' : '+', offsetMinutes / 60, offsetMinutes % 60);
    return text;
}

// Seconds on the monotonic clock, to the nanosecond.
std::string MonotonicSeconds(SteadyTime when) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%09lld", static_cast<long long>(ns / 1'000'000'000),
                  static_cast<long long>(ns % 1'000'000'000));
    return text;
}

// The experiment's name as a safe part of a file name: no folder
// separators, no leading dot, no characters a shell or a desktop would
// trip over; UTF-8 letters are kept whole.
std::string FileNamePart(const std::string& experimentName) {
    std::string name = experimentName;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".kdx") == 0) name.resize(name.size() - 4);
    std::string part;
    for (unsigned char c : name) {
        const bool safe = std::isalnum(c) || c == '-' || c == '_' || c == '.' || c >= 0x80;
        part += safe ? char(c) : '_';
    }
    constexpr std::size_t kLongest = 80;
    if (part.size() > kLongest) {
        std::size_t cut = kLongest;
        while (cut > 0 && (static_cast<unsigned char>(part[cut]) & 0xC0) == 0x80) --cut;  // not inside a letter
        part.resize(cut);
    }
    if (part.empty()) part = "experiment";
    if (part[0] == '.') part[0] = '_';
    return part;
}

std::string LocalTimeForFileName(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d_%H-%M-%S", &local);
    return text;
}

std::string ErrnoText(const std::filesystem::path& path, int err) {
    return path.string() + ": " + std::strerror(err);
}

// The experiment's file as it is on disk now, against what ran.
struct FileJudgement {
    std::string checksum;
    bool unsaved = true;  // nothing to compare with: the run's experiment is in no file
};

FileJudgement JudgeFile(const RunRecordHeader& header) {
    FileJudgement judged;
    std::vector<std::uint8_t> bytes;
    if (!header.experimentPath.empty() && CExperimentFile::ReadBytes(header.experimentPath, bytes).ok) {
        judged.checksum = Sha256Checksum({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
        const std::optional<RunContent> saved = RunContentOfFile(bytes);
        judged.unsaved = !saved || *saved != header.ran;
    }
    return judged;
}

// The rig's delays in the channel columns, then compensation and pre-roll.
std::string TransitLines(const RunRecordHeader& header) {
    std::string delays = "transit_delay_s,,,";
    for (int ms : header.transitDelayMs) delays += "," + FormatDelaySeconds(ms);
    return delays + ",\n" + DetailLine("transit_compensated", header.compensated ? "yes" : "no") +
           DetailLine("pre_roll_s", FormatDelaySeconds(header.preRollMs));
}

std::string HeaderLines(const RunRecordHeader& header, const FileJudgement& judged) {
    return "record,tick,offset_us,state,ch1,ch2,ch3,ch4,ch5,ch6,ch7,ch8,detail\n" +
           DetailLine("run_id", header.runId) + DetailLine("experiment", header.experimentPath) +
           DetailLine("checksum", judged.checksum) + DetailLine("unsaved_changes", judged.unsaved ? "yes" : "no") +
           DetailLine("wall_start", IsoLocalTime(header.wallStart)) +
           DetailLine("monotonic_start", MonotonicSeconds(header.monotonicStart)) + TransitLines(header);
}

// A record file open for writing. A failed write ends its writing: what
// follows a partly written line would be no CSV.
struct RecordFile {
    int fd = -1;
    std::filesystem::path path;
    bool failed = false;
};

}  // namespace

struct CRunRecorder::Impl {
    // What the callers hand over; formatted and written on the writer's thread.
    struct Item {
        enum class Type { Open, State, Mark, Answering, End, Finish } type = Type::State;
        RunRecordHeader header;            // Open
        std::filesystem::path folder;      // Open
        std::filesystem::path extra;       // Open
        int tick = 0;
        std::int64_t offsetUs = 0;         // State, Mark, End: from the record's monotonic start
        std::uint8_t state = 0;
        StateReason why = StateReason::Event;
        RunEnd how = RunEnd::Stopped;
        std::string text;                  // Mark
        bool told = false;                 // State: its news was told as it was handed over
        bool answering = true;             // Answering
    };

    // Lock order: listenerMutex and newsMutex are taken without mutex held,
    // never together, and nothing else is taken under them but what their
    // listener takes.
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<Item> queue;     // under mutex
    int unwritten = 0;          // items queued or being written, under mutex
    std::uint64_t beginsAsked = 0;  // records begun, under mutex
    std::uint64_t beginsDone = 0;   // of those, the ones whose header has been told and written, under mutex
    std::condition_variable begun;  // beginsDone grew
    // Items queued or being handled whose news the writer is still to tell,
    // under mutex. While there are none, a state's news is told at once by
    // the thread that hands it over, with no wait for the writer to wake
    // (the event stream's delay); otherwise it waits its turn, so that the
    // news keep the record's order.
    int untoldNews = 0;
    int tellingNow = 0;         // states being told by the threads that handed them over, under mutex
    std::condition_variable toldNow;  // tellingNow fell to 0
    SteadyTime start;           // the monotonic start of the record begun last, under mutex
    bool ending = false;        // under mutex
    std::filesystem::path folder;  // under mutex
    std::filesystem::path extra;   // under mutex
    std::vector<std::filesystem::path> files;  // the current record's, under mutex
    std::string writeError;     // under mutex
    std::atomic<WriteCall> writeCall{::write};

    std::mutex listenerMutex;
    std::function<void(const RecordProblem&)> listener;  // under listenerMutex
    std::mutex newsMutex;  // taken like listenerMutex
    std::function<void(const RecordNews&)> newsListener;  // under newsMutex

    // The writer's own.
    std::vector<RecordFile> recordFiles;
    std::string recordError;  // the current record's first failure
    bool valvesUnknown = false;  // the current record's first state line is still to come, and they were

    std::thread writer;

    Impl() : writer([this] { Write(); }) {}

    ~Impl() {
        {
            std::lock_guard lock(mutex);
            ending = true;
        }
        wake.notify_one();
        writer.join();
        CloseFiles();
    }

    void Push(Item item) {
        {
            std::lock_guard lock(mutex);
            PushLocked(std::move(item));
        }
        wake.notify_one();
    }

    // Queues an item of the record begun last, which happened at when.
    void PushAt(Item item, SteadyTime when) {
        {
            std::lock_guard lock(mutex);
            item.offsetUs = OffsetLocked(when);
            PushLocked(std::move(item));
        }
        wake.notify_one();
    }

    void PushLocked(Item item) {
        if (CarriesNews(item)) ++untoldNews;
        queue.push_back(std::move(item));
        ++unwritten;
    }

    static bool CarriesNews(const Item& item) {
        return item.type != Item::Type::Finish && item.type != Item::Type::Answering && !item.told;
    }

    void Write() {
        // OpenSSL reads its configuration and loads its providers on the first
        // digest (some 2 ms); done now, so that a run's first report does not
        // wait behind it for its record and its event.
        Sha256Checksum({});
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return ending || !queue.empty(); });
            if (queue.empty()) return;  // ending, and all written
            Item item = std::move(queue.front());
            queue.pop_front();
            // A state told by the thread that handed it over (this item, or
            // one before it) is written, and followed by more news, only
            // once it has been told.
            toldNow.wait(lock, [this] { return tellingNow == 0; });
            lock.unlock();
            Handle(item);
            lock.lock();
            if (item.type == Item::Type::Open && ++beginsDone == beginsAsked) begun.notify_all();
            if (CarriesNews(item)) --untoldNews;
            if (--unwritten == 0) idle.notify_all();
        }
    }

    void Tell(RecordProblem::Kind kind, const std::string& why) {
        std::lock_guard lock(listenerMutex);
        if (listener) listener({kind, why});
    }

    void TellNews(const RecordNews& news) {
        std::lock_guard lock(newsMutex);
        if (newsListener) newsListener(news);
    }

    bool Listening() {
        std::lock_guard lock(newsMutex);
        return bool(newsListener);
    }

    std::int64_t OffsetLocked(SteadyTime when) const {
        return std::chrono::duration_cast<std::chrono::microseconds>(when - start).count();
    }

    static RecordNews StateNews(const Item& item) {
        RecordNews news;
        news.kind = RecordNews::Kind::State;
        news.tick = item.tick;
        news.offsetUs = item.offsetUs;
        news.state = item.state;
        news.why = item.why;
        return news;
    }

    // The current record's first failure sticks.
    void Failed(const std::string& why) {
        if (!recordError.empty()) return;
        recordError = why;
        std::lock_guard lock(mutex);
        writeError = why;
    }

    void Handle(Item& item) {
        switch (item.type) {
            case Item::Type::Open: Open(item); return;
            case Item::Type::Finish: Finish(); return;
            case Item::Type::State: {
                if (!item.told) TellNews(StateNews(item));
                char head[64];
                std::snprintf(head, sizeof head, "state,%d,%lld,0x%02X", item.tick,
                              static_cast<long long>(item.offsetUs), item.state);
                std::string line = head;
                for (int channel = 0; channel < 8; ++channel) line += (item.state >> channel) & 1 ? ",1" : ",0";
                line += std::string(",") + StateReasonText(item.why);
                if (std::exchange(valvesUnknown, false)) line += kValvesUnknownBefore;
                line += "\n";
                WriteLine(line);
                return;
            }
            case Item::Type::Mark: {
                RecordNews news;
                news.kind = RecordNews::Kind::Mark;
                news.tick = item.tick;
                news.offsetUs = item.offsetUs;
                news.text = std::move(item.text);
                TellNews(news);
                WriteLine("mark," + std::to_string(item.tick) + "," + std::to_string(news.offsetUs) + ",,,,,,,,,," +
                          CsvField(SpreadsheetText(news.text)) + "\n");
                return;
            }
            case Item::Type::Answering:
                WriteLine("controller," + std::to_string(item.tick) + "," + std::to_string(item.offsetUs) +
                          ",,,,,,,,,," + (item.answering ? "answering" : "not answering") + "\n");
                return;
            case Item::Type::End: {
                RecordNews news;
                news.kind = RecordNews::Kind::Ended;
                news.tick = item.tick;
                news.offsetUs = item.offsetUs;
                news.how = item.how;
                TellNews(news);
                WriteLine("end," + std::to_string(item.tick) + "," + std::to_string(news.offsetUs) + ",,,,,,,,,," +
                          RunEndText(item.how) + "\n");
                return;
            }
        }
    }

    void WriteLine(const std::string& line) {
        const WriteCall call = writeCall;
        for (RecordFile& file : recordFiles) {
            if (file.failed) continue;
            if (!WriteAll(file.fd, line.data(), line.size(), call)) {
                file.failed = true;
                Failed(ErrnoText(file.path, errno));
            }
        }
    }

    // Makes the record's files and writes its header.
    void Open(const Item& item) {
        CloseFiles();
        recordError.clear();
        valvesUnknown = !item.header.valvesKnown;
        std::string error;
        auto fail = [&error](std::string why) {
            if (error.empty()) error = std::move(why);
        };
        if (!item.folder.empty()) {
            std::error_code made;
            std::filesystem::create_directories(item.folder, made);
            if (made) fail(item.folder.string() + ": " + made.message());
            const std::string base =
                LocalTimeForFileName(item.header.wallStart) + "_" + FileNamePart(item.header.experimentName);
            // A second run in the same second gets a file of its own.
            for (int n = 1; !made && n < 100; ++n) {
                const std::filesystem::path file =
                    item.folder / (base + (n == 1 ? "" : "-" + std::to_string(n)) + ".csv");
                const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
                if (fd >= 0) {
                    recordFiles.push_back({fd, file});
                    break;
                }
                if (errno != EEXIST || n == 99) {
                    fail(ErrnoText(file, errno));
                    break;
                }
            }
        }
        if (!item.extra.empty()) {
            const int fd = ::open(item.extra.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd >= 0) {
                recordFiles.push_back({fd, item.extra});
            } else {
                fail(ErrnoText(item.extra, errno));
            }
        }
        {
            std::lock_guard lock(mutex);
            files.clear();
            for (const RecordFile& file : recordFiles) files.push_back(file.path);
            writeError.clear();
        }
        if (!error.empty()) Tell(RecordProblem::Kind::CannotWrite, error);
        // Without a file or a listener, the experiment's file is not read.
        if (recordFiles.empty() && !Listening()) return;
        const FileJudgement judged = JudgeFile(item.header);
        RecordNews news;
        news.kind = RecordNews::Kind::Begun;
        news.header = &item.header;
        news.checksum = judged.checksum;
        news.unsaved = judged.unsaved;
        for (const RecordFile& file : recordFiles) news.files.push_back(file.path);
        TellNews(news);
        if (!recordFiles.empty()) WriteLine(HeaderLines(item.header, judged));
    }

    // Syncs and closes the record's files, then judges the record.
    void Finish() {
        for (RecordFile& file : recordFiles) {
            // A pipe or a device cannot be synced, and need not be.
            if (!file.failed && ::fsync(file.fd) != 0 && errno != EINVAL && errno != EROFS) {
                Failed(ErrnoText(file.path, errno));
            }
            if (::close(file.fd) != 0) Failed(ErrnoText(file.path, errno));
        }
        recordFiles.clear();
        if (!recordError.empty()) Tell(RecordProblem::Kind::Incomplete, recordError);
    }

    // Closes a record that was never finished (the next begins, or the program ends).
    void CloseFiles() {
        for (const RecordFile& file : recordFiles) ::close(file.fd);
        recordFiles.clear();
    }
};

CRunRecorder::CRunRecorder() : m_impl(std::make_unique<Impl>()) {}

CRunRecorder::~CRunRecorder() = default;

void CRunRecorder::SetPlaces(std::filesystem::path folder, std::filesystem::path extra) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->folder = std::move(folder);
    m_impl->extra = std::move(extra);
}

bool CRunRecorder::Enabled() const {
    std::lock_guard lock(m_impl->mutex);
    return !m_impl->folder.empty() || !m_impl->extra.empty();
}

void CRunRecorder::SetProblemListener(std::function<void(const RecordProblem&)> listener) {
    std::lock_guard lock(m_impl->listenerMutex);
    m_impl->listener = std::move(listener);
}

void CRunRecorder::SetNewsListener(std::function<void(const RecordNews&)> listener) {
    std::lock_guard lock(m_impl->newsMutex);
    m_impl->newsListener = std::move(listener);
}

void CRunRecorder::SetWriteCall(WriteCall write) { m_impl->writeCall = write; }

void CRunRecorder::Begin(RunRecordHeader header) {
    Impl::Item open;
    open.type = Impl::Item::Type::Open;
    {
        std::lock_guard lock(m_impl->mutex);
        open.folder = m_impl->folder;
        open.extra = m_impl->extra;
        m_impl->start = header.monotonicStart;
        ++m_impl->beginsAsked;
        open.header = std::move(header);
        m_impl->PushLocked(std::move(open));
    }
    m_impl->wake.notify_one();
}

bool CRunRecorder::WaitBegun(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_impl->mutex);
    return m_impl->begun.wait_for(lock, timeout, [this] { return m_impl->beginsDone == m_impl->beginsAsked; });
}

void CRunRecorder::OutputState(int tick, std::chrono::steady_clock::time_point written, std::uint8_t state,
                               StateReason why) {
    Impl::Item item;
    item.tick = tick;
    item.state = state;
    item.why = why;
    {
        std::lock_guard lock(m_impl->mutex);
        item.told = m_impl->untoldNews == 0;
        item.offsetUs = m_impl->OffsetLocked(written);
        if (item.told) ++m_impl->tellingNow;
        m_impl->PushLocked(item);
    }
    m_impl->wake.notify_one();
    if (!item.told) return;
    // Told at the sender's own priority: the news is short (the event
    // stream's message) and the next report is a tick away at least, whereas
    // a real-time thread lowered to normal priority here waits behind
    // whatever else runs, milliseconds on a busy machine.
    m_impl->TellNews(Impl::StateNews(item));
    {
        std::lock_guard lock(m_impl->mutex);
        if (--m_impl->tellingNow > 0) return;
    }
    m_impl->toldNow.notify_all();
}

void CRunRecorder::Mark(int tick, std::chrono::steady_clock::time_point when, std::string text) {
    Impl::Item item;
    item.type = Impl::Item::Type::Mark;
    item.tick = tick;
    item.text = std::move(text);
    m_impl->PushAt(std::move(item), when);
}

void CRunRecorder::Answering(bool answering, int tick, std::chrono::steady_clock::time_point when) {
    Impl::Item item;
    item.type = Impl::Item::Type::Answering;
    item.tick = tick;
    item.answering = answering;
    m_impl->PushAt(std::move(item), when);
}

void CRunRecorder::End(RunEnd how, int tick, std::chrono::steady_clock::time_point when) {
    Impl::Item item;
    item.type = Impl::Item::Type::End;
    item.tick = tick;
    item.how = how;
    m_impl->PushAt(std::move(item), when);
}

void CRunRecorder::Finish() {
    Impl::Item item;
    item.type = Impl::Item::Type::Finish;
    m_impl->Push(std::move(item));
}

void CRunRecorder::Flush() {
    std::unique_lock lock(m_impl->mutex);
    m_impl->idle.wait(lock, [this] { return m_impl->unwritten == 0; });
}

std::vector<std::filesystem::path> CRunRecorder::Files() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->files;
}

std::string CRunRecorder::WriteError() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->writeError;
}

std::filesystem::path DefaultRunRecordFolder() {
    const char* data = std::getenv("XDG_DATA_HOME");
    std::filesystem::path base;
    if (data && *data && std::filesystem::path(data).is_absolute()) {
        base = data;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home) {
            const passwd* user = getpwuid(getuid());
            home = user ? user->pw_dir : "/tmp";
        }
        base = std::filesystem::path(home) / ".local" / "share";
    }
    return base / "vantor4" / "runs";
}
