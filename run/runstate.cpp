#include "run/runstate.h"

std::atomic<int> g_TickCount{0};
std::atomic<int> g_TickLimit{0};
std::atomic<int> g_SynCount{0};
std::atomic<bool> g_bRunning{false};
std::atomic<bool> g_bFinished{false};
std::atomic<bool> g_bStopped{false};
std::atomic<bool> g_bBusy{false};
std::atomic<bool> g_bConnected{false};
std::atomic<std::uint8_t> g_OutputState{0};
CEvent g_StopEvent(CEvent::Reset::Auto);

std::mutex g_csTick;
std::mutex g_csFinished;

RunTicks ReadRunTicks() {
    std::lock_guard lock(g_csTick);
    return {g_TickCount, g_TickLimit};
}

std::mutex g_csTable;
std::vector<std::uint8_t> g_EventStates;
std::vector<int> g_EventTimes;

TickSignal g_TickSignal;
