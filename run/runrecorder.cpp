#include "run/runrecorder.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <fstream>
#include <mutex>
#include <thread>

#include <openssl/evp.h>

namespace {

using SteadyTime = std::chrono::steady_clock::time_point;

const char* ReasonText(StateReason why) {
    switch (why) {
        case StateReason::RunStart: return "run start";
        case StateReason::Event: return "event";
        case StateReason::AfterStop: return "after stop";
    }
    return "event";
}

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

std::string ErrnoText(const std::filesystem::path& path) { return path.string() + ": " + std::strerror(errno); }

// Writes all of text, one write call unless the kernel takes less.
bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

}  // namespace

struct CRunRecorder::Impl {
    // What the run's threads hand over; formatted on the writer's thread.
    struct Item {
        enum class Type { Open, Header, State, End } type = Type::State;
        std::vector<int> fds;           // Open
        std::vector<std::filesystem::path> files;  // Open
        SteadyTime start;               // Open
        std::string text;               // Header
        int tick = 0;
        SteadyTime when;
        std::uint8_t state = 0;
        StateReason why = StateReason::Event;
        RunEnd how = RunEnd::Stopped;
    };

    mutable std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<Item> queue;     // under mutex
    int unwritten = 0;          // items queued or being written, under mutex
    bool ending = false;        // under mutex
    std::filesystem::path folder;  // under mutex
    std::filesystem::path extra;   // under mutex
    std::vector<std::filesystem::path> files;  // the current record's, under mutex
    std::string writeError;     // under mutex

    // The writer's own.
    std::vector<int> fds;
    std::vector<std::filesystem::path> fdFiles;
    SteadyTime start;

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
            queue.push_back(std::move(item));
            ++unwritten;
        }
        wake.notify_one();
    }

    void Write() {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return ending || !queue.empty(); });
            if (queue.empty()) return;  // ending, and all written
            Item item = std::move(queue.front());
            queue.pop_front();
            lock.unlock();
            const std::string error = Handle(item);
            lock.lock();
            if (!error.empty() && writeError.empty()) writeError = error;
            if (--unwritten == 0) idle.notify_all();
        }
    }

    // Writes one item; returns the error, if any.
    std::string Handle(Item& item) {
        if (item.type == Item::Type::Open) {
            CloseFiles();
            fds = std::move(item.fds);
            fdFiles = std::move(item.files);
            start = item.start;
            return {};
        }
        std::string line;
        switch (item.type) {
            case Item::Type::Header: line = std::move(item.text); break;
            case Item::Type::State: {
                const auto offset = std::chrono::duration_cast<std::chrono::microseconds>(item.when - start).count();
                char head[64];
                std::snprintf(head, sizeof head, "state,%d,%lld,0x%02X", item.tick, static_cast<long long>(offset),
                              item.state);
                line = head;
                for (int channel = 0; channel < 8; ++channel) line += (item.state >> channel) & 1 ? ",1" : ",0";
                line += std::string(",") + ReasonText(item.why) + "\n";
                break;
            }
            case Item::Type::End: {
                const auto offset = std::chrono::duration_cast<std::chrono::microseconds>(item.when - start).count();
                line = "end," + std::to_string(item.tick) + "," + std::to_string(offset) + ",,,,,,,,,," +
                       RunEndText(item.how) + "\n";
                break;
            }
            case Item::Type::Open: break;
        }
        std::string error;
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (!WriteAll(fds[i], line) && error.empty()) error = ErrnoText(fdFiles[i]);
        }
        return error;
    }

    void CloseFiles() {
        for (int fd : fds) ::close(fd);
        fds.clear();
        fdFiles.clear();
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

std::string CRunRecorder::Begin(const RunRecordHeader& header) {
    std::filesystem::path folder, extra;
    {
        std::lock_guard lock(m_impl->mutex);
        folder = m_impl->folder;
        extra = m_impl->extra;
    }
    Impl::Item open;
    open.type = Impl::Item::Type::Open;
    open.start = header.monotonicStart;
    std::string error;
    auto fail = [&error](std::string why) {
        if (error.empty()) error = std::move(why);
    };
    if (!folder.empty()) {
        std::error_code made;
        std::filesystem::create_directories(folder, made);
        if (made) fail(folder.string() + ": " + made.message());
        const std::string base = LocalTimeForFileName(header.wallStart) + "_" + FileNamePart(header.experimentName);
        // A second run in the same second gets a file of its own.
        for (int n = 1; !made && n < 100; ++n) {
            const std::filesystem::path file = folder / (base + (n == 1 ? "" : "-" + std::to_string(n)) + ".csv");
            const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd >= 0) {
                open.fds.push_back(fd);
                open.files.push_back(file);
                break;
            }
            if (errno != EEXIST || n == 99) {
                fail(ErrnoText(file));
                break;
            }
        }
    }
    if (!extra.empty()) {
        const int fd = ::open(extra.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0) {
            open.fds.push_back(fd);
            open.files.push_back(extra);
        } else {
            fail(ErrnoText(extra));
        }
    }
    {
        std::lock_guard lock(m_impl->mutex);
        m_impl->files = open.files;
        m_impl->writeError.clear();
    }
    m_impl->Push(std::move(open));

    Impl::Item lines;
    lines.type = Impl::Item::Type::Header;
    lines.text = "record,tick,offset_us,state,ch1,ch2,ch3,ch4,ch5,ch6,ch7,ch8,detail\n" +
                 DetailLine("experiment", header.experimentPath) + DetailLine("checksum", header.checksum) +
                 DetailLine("unsaved_changes", header.unsavedChanges ? "yes" : "no") +
                 DetailLine("wall_start", IsoLocalTime(header.wallStart)) +
                 DetailLine("monotonic_start", MonotonicSeconds(header.monotonicStart));
    m_impl->Push(std::move(lines));
    return error;
}

void CRunRecorder::OutputState(int tick, std::chrono::steady_clock::time_point written, std::uint8_t state,
                               StateReason why) {
    Impl::Item item;
    item.tick = tick;
    item.when = written;
    item.state = state;
    item.why = why;
    m_impl->Push(std::move(item));
}

void CRunRecorder::End(RunEnd how, int tick, std::chrono::steady_clock::time_point when) {
    Impl::Item item;
    item.type = Impl::Item::Type::End;
    item.tick = tick;
    item.when = when;
    item.how = how;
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

std::string FileChecksum(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) return {};
    char buffer[64 * 1024];
    while (in) {
        in.read(buffer, sizeof buffer);
        if (in.gcount() > 0 && EVP_DigestUpdate(context.get(), buffer, std::size_t(in.gcount())) != 1) return {};
    }
    if (in.bad()) return {};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1) return {};
    std::string text = "sha256:";
    static const char kHex[] = "0123456789abcdef";
    for (unsigned int i = 0; i < length; ++i) {
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 15];
    }
    return text;
}
