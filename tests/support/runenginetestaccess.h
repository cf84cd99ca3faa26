#pragma once

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "run/runengine.h"

// Puts the engine's run state where a test needs it, as the tick thread
// and a run's start would, for tests of what reads it.
struct RunEngineTestAccess {
    static void SetTicks(CRunEngine& engine, int count) {
        std::lock_guard lock(engine.m_csTick);
        engine.m_TickCount = count;
    }
    static void SetLimit(CRunEngine& engine, int limit) {
        std::lock_guard lock(engine.m_csTick);
        engine.m_TickLimit = limit;
    }
    static void SetTable(CRunEngine& engine, std::vector<int> ticks, std::vector<std::uint8_t> states) {
        std::lock_guard lock(engine.m_csTable);
        engine.m_EventTimes = std::move(ticks);
        engine.m_EventStates = std::move(states);
    }
    static void SetEnding(CRunEngine& engine, bool finished, bool stopped) {
        std::lock_guard lock(engine.m_csFinished);
        engine.m_bFinished = finished;
        engine.m_bStopped = stopped;
    }
};
