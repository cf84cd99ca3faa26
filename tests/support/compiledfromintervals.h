#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "model/experimentcodec.h"
#include "model/valveprogram.h"

// Whether an experiment file's bytes hold, as event table and download
// image, exactly what a fresh compile of their own intervals gives: what is
// saved, downloaded and run is what the time line shows. Header only.
inline ::testing::AssertionResult CompiledFromIntervals(std::span<const std::uint8_t> bytes) {
    ExperimentContents contents;
    const DocumentIoResult read = DecodeExperiment(bytes, contents);
    if (!read.ok) return ::testing::AssertionFailure() << "the bytes do not decode: " << read.error;
    std::vector<ValveInterval> intervals;
    for (const auto& unit : contents.units) intervals.push_back({unit->m_nChannel, unit->m_nStart, unit->m_nStop});
    const std::vector<CValveEvent> fresh = CompileValveEvents(intervals);
    if (contents.events.GetSize() != int(fresh.size())) {
        return ::testing::AssertionFailure() << contents.units.size() << " intervals compile to " << fresh.size()
                                             << " events; the file holds " << contents.events.GetSize();
    }
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        const CValveEvent& held = contents.events[int(i)];
        if (held.m_nTime != fresh[i].m_nTime || held.m_byState != fresh[i].m_byState ||
            held.m_bytes != fresh[i].m_bytes) {
            return ::testing::AssertionFailure() << "event " << i << " is at " << held.m_nTime << " ms, state "
                                                 << int(held.m_byState) << "; compiled: " << fresh[i].m_nTime
                                                 << " ms, state " << int(fresh[i].m_byState);
        }
    }
    if (contents.image != DownloadImageOf(fresh)) return ::testing::AssertionFailure() << "the download image differs";
    return ::testing::AssertionSuccess();
}
