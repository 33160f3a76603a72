/*
 * Collects chat lines and writes them to standard output in batches, keeping what a full pipe or
 * socket does not take yet. The constructor chooses the way to write by what stdout is. add()
 * queues lines within kChatBound and counts those that do not fit, flush() writes when the
 * deadline has passed or it is forced, and finish() makes a last attempt and reports the loss.
 * Once m_failed is set, adding and flushing do nothing.
 */
#include "chatwriter.h"

#include "complain.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmarch {

ChatWriter::ChatWriter()
{
    struct stat info
    {};
    if (::fstat(STDOUT_FILENO, &info) != 0) {
        m_failed = true;
        return;
    }
    // Writing a file or a disk never waits for a reader.
    if (S_ISREG(info.st_mode) || S_ISBLK(info.st_mode))
        return;
    // A socket cannot be opened again through /proc; write() asks for non-blocking sends call by
    // call instead.
    if (S_ISSOCK(info.st_mode)) {
        m_socket = true;
        return;
    }
    // A pipe or a terminal: a description of our own can be made non-blocking
    // without changing stdout for those who share it, such as a shell.
    const int own = ::open("/proc/self/fd/1", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (own >= 0) {
        m_fd = own;
        m_ownFd = true;
        return;
    }
    // The fallback changes flags that others may share, so the old ones are kept for the
    // destructor to put back.
    const int flags = ::fcntl(STDOUT_FILENO, F_GETFL);
    if (flags >= 0 && ::fcntl(STDOUT_FILENO, F_SETFL, flags | O_NONBLOCK) == 0)
        m_restoreFlags = flags;
}

ChatWriter::~ChatWriter()
{
    if (m_ownFd)
        ::close(m_fd);
    if (m_restoreFlags >= 0)
        ::fcntl(STDOUT_FILENO, F_SETFL, m_restoreFlags);
}

void ChatWriter::add(const std::string &line)
{
    if (m_failed)
        return;
    // The 1 is for the line feed. When full, the new line is dropped and the older ones stay.
    if (m_pending.size() + line.size() + 1 > kChatBound) {
        ++m_dropped;
        return;
    }
    // Placed before the line, so the note stands where the gap is.
    noteDropped();
    m_pending += line;
    m_pending += '\n';
    // Set by the first waiting line only; a steady stream cannot push the deadline back.
    if (!m_due)
        m_due = Clock::now() + kChatDelay;
    if (m_pending.size() >= kChatBatch && !m_blocked)
        write();
}

void ChatWriter::noteDropped()
{
    if (m_dropped == 0)
        return;
    const std::string note = "velmarch-client: " + std::to_string(m_dropped) +
                             " chat line(s) dropped: the chat log was not being read\n";
    // The count is kept, and the note is tried again later.
    if (m_pending.size() + note.size() > kChatBound)
        return;
    m_pending += note;
    m_dropped = 0;
}

int ChatWriter::dueInMs(Clock::time_point now) const
{
    if (m_failed || m_blocked || !m_due)
        return -1;
    // Rounded up: with 0.4 ms left, 0 would wake the caller before flush() finds the batch due.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*m_due - now).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

void ChatWriter::flush(Clock::time_point now, bool force)
{
    if (m_failed || m_pending.empty())
        return;
    if (force || (m_due && now >= *m_due))
        write();
}

void ChatWriter::write()
{
    m_blocked = false;
    std::size_t written = 0;
    while (written < m_pending.size()) {
        const char *data = m_pending.data() + written;
        const std::size_t size = m_pending.size() - written;
        const ssize_t n = m_socket ? ::send(m_fd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL)
                                   : ::write(m_fd, data, size);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            m_blocked = true;
            break;
        } else {
            complain("cannot write the chat log: " + reason() + "; the chat log stops");
            m_failed = true;
            m_pending.clear();
            return;
        }
    }
    m_pending.erase(0, written);
    // A blocked batch is left without a deadline, so it waits for a forced flush() or for add() to
    // set a new one.
    m_due.reset();
    if (written > 0)
        noteDropped();
    if (!m_pending.empty() && !m_blocked)
        m_due = Clock::now() + kChatDelay;
}

void ChatWriter::finish()
{
    flush(Clock::now(), true);
    if (m_failed)
        return;
    // Each queued line ends in a line feed; one written only in part still counts.
    const auto waiting = std::count(m_pending.begin(), m_pending.end(), '\n');
    const std::size_t lost = m_dropped + static_cast<std::size_t>(waiting);
    if (lost > 0)
        complain(std::to_string(lost) +
                 " chat line(s) never reached the chat log: it was not being read");
}

} // namespace velmarch
