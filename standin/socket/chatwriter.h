#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include <unistd.h>

namespace velmarch {

using Clock = std::chrono::steady_clock;

// Chat text waiting for a log that is not read is kept up to this size;
// lines beyond it are dropped and counted.
constexpr std::size_t kChatBound = std::size_t{1} << 20;
// Chat lines are written together once this much waits, or this long after
// the first of them: a burst of lines costs a few writes, not one each.
constexpr std::size_t kChatBatch = std::size_t{64} << 10;
constexpr auto kChatDelay = std::chrono::milliseconds(20);

// The chat log on stdout, written so that it never holds up the client: a
// reader that stops reading (a terminal on hold, a pipe nobody empties) only
// costs the lines that no longer fit kChatBound, and the log says how many
// once it moves again.
class ChatWriter
{
public:
    ChatWriter();
    ~ChatWriter();
    ChatWriter(const ChatWriter &) = delete;
    ChatWriter &operator=(const ChatWriter &) = delete;

    void add(const std::string &line);
    // The descriptor to wait on for POLLOUT, or -1 when nothing waits for it.
    int blockedFd() const { return m_blocked ? m_fd : -1; }
    // Milliseconds until the waiting text is due to be written; -1: none is.
    int dueInMs(Clock::time_point now) const;
    // Writes what can go at once when it is due (or always, with force).
    void flush(Clock::time_point now, bool force = false);
    // At the end: a last write that does not wait; drops are told on stderr.
    void finish();

private:
    void write();
    void noteDropped();

    int m_fd = STDOUT_FILENO;
    bool m_ownFd = false;    // m_fd is a description of our own
    bool m_socket = false;   // stdout is a socket: send() can be told not to wait
    int m_restoreFlags = -1; // stdout's flags to put back at the end
    bool m_failed = false;
    bool m_blocked = false; // the last write would have waited
    std::string m_pending;
    std::size_t m_dropped = 0;
    std::optional<Clock::time_point> m_due;
};

} // namespace velmarch
