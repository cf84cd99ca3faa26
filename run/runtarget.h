#pragma once

// Where a run reports: the timeline view in the program, a queue in the
// command-line tool. Both calls come on another thread and never wait for
// the user-interface thread: they queue the news for it.
class CRunTarget {
public:
    virtual ~CRunTarget() = default;

    // On the transmission worker's thread as it ends; the user-interface
    // thread then calls the document's OnWorkerFinished.
    virtual void PostWorkerFinished() = 0;
    // On the tick thread: the run's progress has changed (CRunEngine's
    // progress listener). Queued at most once until it is handled.
    virtual void PostProgress() = 0;
};
