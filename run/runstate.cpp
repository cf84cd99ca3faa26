#include "run/runstate.h"

std::atomic<int> g_SynCount{0};
std::atomic<int> g_TickLimit{0};
std::atomic<bool> g_bFinished{false};
