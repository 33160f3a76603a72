#pragma once

#include "outputqueue.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace velmarch {

using Clock = std::chrono::steady_clock;

// Lines are written together once this much waits, or this long after the
// first of them: a burst of chat lines costs a few writes, not one each.
constexpr std::size_t kOutputBatch = std::size_t{64} << 10;

// One of the client's outputs (the chat log on stdout, its messages on
// stderr), written without ever waiting: the descriptor is made
// non-blocking, the serving loop polls blockedFd() and calls flush() when
// dueInMs() says so. A reader that stops reading (a terminal on hold, a pipe
// nobody empties) costs only the lines the OutputQueue has no room for.
class OutputWriter
{
public:
    // fd: STDOUT_FILENO or STDERR_FILENO. gather: how long lines may wait to
    // be written with the next ones (zero: written as they come).
    OutputWriter(int fd, std::string what, std::string where, std::chrono::milliseconds gather);
    ~OutputWriter();
    OutputWriter(const OutputWriter &) = delete;
    OutputWriter &operator=(const OutputWriter &) = delete;

    void add(const std::string &line);
    // The descriptor to wait on for POLLOUT, or -1 when nothing waits for it.
    int blockedFd() const { return m_blocked ? m_fd : -1; }
    // Milliseconds until the waiting text is due to be written; -1: none is.
    int dueInMs(Clock::time_point now) const;
    // Writes what can go at once when it is due (or always, with force).
    void flush(Clock::time_point now, bool force = false);
    // A last write that does not wait.
    void finish() { flush(Clock::now(), true); }
    const OutputQueue &queue() const { return m_queue; }

private:
    void write();

    int m_fd;
    int m_stdFd;
    bool m_ownFd = false;    // m_fd is a description of our own
    bool m_socket = false;   // the output is a socket: send() can be told not to wait
    int m_restoreFlags = -1; // the descriptor's flags to put back at the end
    bool m_blocked = false;  // the last write would have waited
    std::chrono::milliseconds m_gather;
    OutputQueue m_queue;
    std::optional<Clock::time_point> m_due;
};

} // namespace velmarch
