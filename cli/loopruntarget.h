#pragma once

#include <functional>
#include <mutex>
#include <utility>

#include "commandloop.h"
#include "platform/nulldc.h"
#include "run/runtarget.h"

// A run target without a window: the workers draw into nothing, and each
// worker's end is handed to the command's loop.
class CLoopRunTarget : public CRunTarget {
public:
    CLoopRunTarget(CCommandLoop& loop, std::function<void(int)> finished)
        : m_loop(loop), m_finished(std::move(finished)) {}
    CDC* RunDC() override { return &m_nowhere; }
    std::mutex& DrawLock() override { return m_drawLock; }
    CRect CurrentTimeRect() const override { return {}; }
    void PostWorkerFinished(int worker) override {
        m_loop.Post([this, worker] { m_finished(worker); });
    }

private:
    CCommandLoop& m_loop;
    std::function<void(int)> m_finished;
    CNullDC m_nowhere;
    std::mutex m_drawLock;
};
