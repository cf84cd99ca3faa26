#pragma once

// Wakes a thread that waits in zmq_poll: a file descriptor (an eventfd)
// that the poll watches beside its sockets and that Wake makes readable.
class CWakeup {
public:
    CWakeup();
    ~CWakeup();
    CWakeup(const CWakeup&) = delete;
    CWakeup& operator=(const CWakeup&) = delete;

    int Fd() const { return m_fd; }
    // Any thread.
    void Wake();
    // The waiting thread, once woken: readable no more until the next Wake.
    void Clear();

private:
    int m_fd;
};
