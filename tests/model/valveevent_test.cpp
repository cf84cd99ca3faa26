/*
 * Checks how a valve event packs its time in milliseconds into four bytes, hundredths of a second
 * first and hours last, and that sorting an array of events with CompareEvents leaves their times
 * ascending.
 */
#include "model/valveevent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "model/sortablearray.h"

TEST(ValveEventTest, SetTimeEncodesHundredthsSecondsMinutesHours) {
    // Hundredths are rounded to the nearest: the 3 ms of 5'003 vanish, and 994 ms give 99.
    const std::pair<int, std::vector<std::uint8_t>> cases[] = {
        {0, {0, 0, 0, 0}},
        {1'000, {0, 1, 0, 0}},
        {3'723'995, {100, 3, 2, 1}},  // 995 ms round up to 100, no carry
        {3'723'994, {99, 3, 2, 1}},
        {5'003, {0, 5, 0, 0}},
        {300 * 3'600'000, {0, 0, 0, 300 - 256}},  // hours keep their low 8 bits
    };
    for (const auto& [ms, bytes] : cases) {
        CValveEvent event;
        event.SetTime(ms);
        EXPECT_EQ(event.m_bytes, bytes) << ms;
    }
}

TEST(ValveEventTest, ShellSortOrdersByTime) {
    // The fixed seed gives the same times on each run.
    std::mt19937 random(7);
    for (int n : {0, 1, 2, 3, 4, 5, 13, 14, 40, 96, 97, 500}) {
        CSortableArray<CValveEvent> events;
        std::vector<int> times;
        for (int i = 0; i < n; ++i) {
            auto event = std::make_unique<CValveEvent>();
            event->m_nTime = int(random() % 1'000) * 10;  // with repeats
            times.push_back(event->m_nTime);
            events.Add(std::move(event));
        }
        // Only times are compared afterwards, so the order among events of equal time is left
        // open.
        events.Sort(CompareEvents);
        std::sort(times.begin(), times.end());
        std::vector<int> sorted;
        for (const auto& event : events) sorted.push_back(event->m_nTime);
        EXPECT_EQ(sorted, times) << n << " events";
    }
}
