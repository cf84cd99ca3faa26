#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

// The cells of a tab-separated table, row by row, the header first. Header only.
inline std::vector<std::vector<std::string>> TsvRows(const std::string& tsv) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(tsv);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> cells(1);
        for (char c : line) {
            if (c == '\t') {
                cells.emplace_back();
            } else {
                cells.back() += c;
            }
        }
        rows.push_back(cells);
    }
    return rows;
}

// The sidecar is JSON that describes each of the table's columns, with units
// for those that have them, and nothing else.
inline void ExpectSidecarDescribes(const std::string& tsv, const std::string& sidecar,
                                   const std::vector<std::string>& withUnits) {
    const nlohmann::json parsed = nlohmann::json::parse(sidecar, nullptr, false);
    ASSERT_TRUE(parsed.is_object()) << sidecar;
    const std::vector<std::vector<std::string>> rows = TsvRows(tsv);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(parsed.size(), rows[0].size()) << sidecar;
    for (const std::string& column : rows[0]) {
        SCOPED_TRACE(column);
        ASSERT_TRUE(parsed.contains(column)) << sidecar;
        const nlohmann::json& described = parsed[column];
        EXPECT_TRUE(described["LongName"].is_string());
        EXPECT_FALSE(described["Description"].get<std::string>().empty());
        const bool hasUnits =
            std::find(withUnits.begin(), withUnits.end(), column) != withUnits.end();
        EXPECT_EQ(described.contains("Units"), hasUnits);
        if (hasUnits) {
            EXPECT_EQ(described["Units"], "s");
        }
    }
}
