#include "run/runstate.h"

std::atomic<int> g_SynCount{0};
std::atomic<int> g_TickLimit{0};
std::atomic<bool> g_bFinished{false};

std::mutex g_csTable;
std::vector<std::uint8_t> g_EventStates;
std::vector<int> g_EventTimes;
