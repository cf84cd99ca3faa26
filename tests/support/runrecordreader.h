#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

// A run record read back by tests. Header only.
struct RunRecordLine {
    std::string record;  // "state", "mark", "end", "experiment", ...
    int tick = -1;
    std::int64_t offsetUs = 0;
    int state = -1;
    std::array<int, 8> channels{};
    std::string detail;
};

struct RunRecordContents {
    std::map<std::string, std::string> header;  // run_id, experiment, checksum, ...: their detail
    std::vector<RunRecordLine> states;          // the "state" lines in order
    std::vector<RunRecordLine> marks;           // the "mark" lines in order
    std::vector<RunRecordLine> ends;            // the "end" lines
    std::vector<RunRecordLine> controller;      // the "controller" lines (not answering, answering)
    std::vector<std::string> order;             // every line's record, in order
};

// The fields of one CSV line (RFC 4180 quoting).
inline std::vector<std::string> CsvFields(const std::string& line) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
            fields.back() += '"';
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

// The complete lines of the record at path: a last line without its line
// break (cut short by a crash) is left out. Fails the test on a line that is
// not a record line.
inline RunRecordContents ReadRunRecord(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    text.resize(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
    RunRecordContents contents;
    std::size_t from = 0;
    bool first = true;
    while (from < text.size()) {
        // A quoted detail may hold a line break: a line ends at a break outside quotes.
        std::size_t end = from;
        bool quoted = false;
        while (end < text.size() && (quoted || text[end] != '\n')) quoted ^= text[end++] == '"';
        const std::string line = text.substr(from, end - from);
        from = end + 1;
        const std::vector<std::string> f = CsvFields(line);
        if (first) {
            EXPECT_EQ(line, "record,tick,offset_us,state,ch1,ch2,ch3,ch4,ch5,ch6,ch7,ch8,detail");
            first = false;
            continue;
        }
        EXPECT_EQ(f.size(), 13u) << line;
        if (f.size() != 13) continue;
        contents.order.push_back(f[0]);
        RunRecordLine r;
        r.record = f[0];
        r.detail = f[12];
        if (r.record == "state" || r.record == "mark" || r.record == "end" || r.record == "controller") {
            r.tick = std::stoi(f[1]);
            r.offsetUs = std::stoll(f[2]);
        }
        if (r.record == "state") {
            r.state = std::stoi(f[3], nullptr, 16);
            for (int c = 0; c < 8; ++c) r.channels[std::size_t(c)] = std::stoi(f[std::size_t(4 + c)]);
            contents.states.push_back(r);
        } else if (r.record == "mark") {
            contents.marks.push_back(r);
        } else if (r.record == "end") {
            contents.ends.push_back(r);
        } else if (r.record == "controller") {
            contents.controller.push_back(r);
        } else {
            contents.header[r.record] = r.detail;
        }
    }
    return contents;
}
