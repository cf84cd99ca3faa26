#pragma once

#include <functional>
#include <utility>

#include "commandloop.h"
#include "run/runtarget.h"

// A run target without a window: the worker's end is handed to the
// command's loop, and nothing is drawn.
class CLoopRunTarget : public CRunTarget {
public:
    CLoopRunTarget(CCommandLoop& loop, std::function<void()> finished)
        : m_loop(loop), m_finished(std::move(finished)) {}
    void PostWorkerFinished() override {
        m_loop.Post([this] { m_finished(); });
    }
    void PostProgress() override {}

private:
    CCommandLoop& m_loop;
    std::function<void()> m_finished;
};
