#pragma once

#include <vector>

#include "platform/view.h"

// A view that records the update hints its document sends, in order.
struct HintLog : CView {
    void OnUpdate(CView*, long hint) override { hints.push_back(hint); }
    std::vector<long> hints;
};
