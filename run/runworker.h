#pragma once

// The run's worker as the document holds it.
class CRunWorker {
public:
    virtual ~CRunWorker() = default;

    // Waits until the worker's thread has ended.
    virtual void Join() = 0;
};
