/*
 * Queues lines for one descriptor and writes them in batches. The constructor picks the way to
 * write without waiting that suits the kind of file. add() sets a due time, and write() runs when
 * a batch is full, the time has come or the caller forces it. Once a write would block, the caller
 * must poll blockedFd() and force a flush when it turns writable.
 */
#include "outputwriter.h"

#include "complain.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmarch {

OutputWriter::OutputWriter(int fd, std::string what, std::string where,
                           std::chrono::milliseconds gather)
    : m_fd(fd)
    , m_stdFd(fd)
    , m_gather(gather)
    , m_queue("\n", std::move(what), std::move(where))
{
    struct stat info
    {};
    if (::fstat(fd, &info) != 0) {
        m_queue.fail();
        return;
    }
    // Writing a file or a disk never waits for a reader.
    if (S_ISREG(info.st_mode) || S_ISBLK(info.st_mode))
        return;
    if (S_ISSOCK(info.st_mode)) {
        // MSG_DONTWAIT and MSG_NOSIGNAL apply to one send() at a time, so the flags shared with
        // others stay as they are.
        m_socket = true;
        return;
    }
    // A pipe or a terminal: a description of our own can be made non-blocking
    // without changing the descriptor for those who share it, such as a shell.
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    const int own = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (own >= 0) {
        m_fd = own;
        m_ownFd = true;
        return;
    }
    // The fallback changes the description shared with other holders, so the destructor puts the
    // old flags back.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0)
        m_restoreFlags = flags;
}

OutputWriter::~OutputWriter()
{
    if (m_ownFd)
        ::close(m_fd);
    if (m_restoreFlags >= 0)
        ::fcntl(m_stdFd, F_SETFL, m_restoreFlags);
}

void OutputWriter::add(const std::string &line)
{
    if (!m_queue.add(line))
        return;
    // Only the first waiting line sets the time: with a 20 ms gather, lines added at 0 and 15 ms
    // both fall due at 20.
    if (!m_due)
        m_due = Clock::now() + m_gather;
    if (!m_blocked && (m_gather.count() == 0 || m_queue.waiting().size() >= kOutputBatch))
        write();
}

int OutputWriter::dueInMs(Clock::time_point now) const
{
    if (m_queue.failed() || m_blocked || !m_due)
        return -1;
    // Rounded up, so 0.3 ms left gives 1 and poll() does not return early to find nothing due.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*m_due - now).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

void OutputWriter::flush(Clock::time_point now, bool force)
{
    if (m_queue.failed() || m_queue.empty())
        return;
    if (force || (m_due && now >= *m_due))
        write();
}

void OutputWriter::write()
{
    m_blocked = false;
    while (!m_queue.empty()) {
        const std::string_view text = m_queue.waiting();
        const ssize_t n = m_socket
                              ? ::send(m_fd, text.data(), text.size(), MSG_DONTWAIT | MSG_NOSIGNAL)
                              : ::write(m_fd, text.data(), text.size());
        if (n > 0) {
            m_queue.written(static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            m_blocked = true;
            break;
        } else {
            const std::string why = n < 0 ? reason() : "it takes nothing";
            // Marked failed before complain() runs, since with stdout and stderr on one file
            // complain() adds to this same writer.
            m_queue.fail();
            m_due.reset();
            // Messages that cannot be written cannot say so either.
            if (m_stdFd != STDERR_FILENO)
                complain("cannot write the chat log: " + why + "; the chat log stops");
            return;
        }
    }
    m_due.reset();
    if (!m_queue.empty() && !m_blocked)
        m_due = Clock::now() + m_gather;
}

} // namespace velmarch
