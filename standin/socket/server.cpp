/*
 * Serves the listening socket and its peers from one loop that sleeps in poll(). Received bytes go
 * into the peer's splitter, the core turns a complete request into an answer in connection.output,
 * and the next request is taken only when that output is empty. Answers leave through flush(), or
 * through trickleByte() while trickleDue is set. When the read or send methods return false, run()
 * closes the connection, so they leave it open themselves. m_answered and m_pollDue let a sole,
 * quick peer be served by a waiting recv() in place of poll().
 */
#include "server.h"

#include "complain.h"
#include "posix/writeall.h"

#include <cerrno>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace velmarch {

void Server::run(int listenFd, int signalFd)
{
    std::vector<pollfd> entries;
    while (true) {
        if (awaitsNextRequest()) {
            // Cleared first, so a recv() that times out leads to poll() next; answerPending() sets
            // it again when another answer has gone out.
            m_answered = false;
            if (!readFrom(m_connections.front(), 0))
                closeConnection(m_connections.begin(), nullptr);
            continue;
        }
        m_answered = false;
        const Clock::time_point now = Clock::now();
        // Counted from before the poll(): if that sleeps 20 ms, the 5 ms are over on waking, and
        // poll() is called once more before recv() may stand in for it.
        m_pollDue = now + kNextRequestWait;
        int timeout = m_chat.dueInMs(now);
        // A timeout of -1 means none, so the first due time replaces it: from -1, sooner(5) gives
        // 5, and sooner(20) then leaves 5.
        const auto sooner = [&timeout](int ms) {
            if (timeout < 0 || ms < timeout)
                timeout = ms;
        };
        entries.clear();
        entries.push_back({signalFd, POLLIN, 0});
        entries.push_back({listenFd, POLLIN, 0});
        // poll() skips an entry whose descriptor is -1, so the first four places stay fixed
        // whether or not an output is blocked.
        entries.push_back({m_chat.blockedFd(), POLLOUT, 0});
        entries.push_back({messages().blockedFd(), POLLOUT, 0});
        if (const int due = messages().dueInMs(now); due >= 0)
            sooner(due);
        for (const Connection &connection : m_connections) {
            // One request at a time: read the next one only when the answer
            // to the last has gone out. A stalled connection is only watched
            // for its end; a trickling one waits for its timer (a hangup is
            // reported all the same).
            short events = POLLIN;
            if (!connection.output.empty() && connection.trickleDue) {
                events = 0;
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                                      *connection.trickleDue - now)
                                      .count();
                sooner(left > 0 ? static_cast<int>(left) : 0);
            } else if (!connection.output.empty()) {
                events = POLLOUT;
            }
            entries.push_back({connection.fd, events, 0});
        }
        if (::poll(entries.data(), entries.size(), timeout) < 0) {
            if (errno == EINTR)
                continue;
            complain("poll failed: " + reason());
            return;
        }
        if (entries[0].revents)
            return;
        const Clock::time_point woke = Clock::now();
        m_chat.flush(woke, entries[2].revents != 0);
        messages().flush(woke, entries[3].revents != 0);

        // Connections follow the four fixed entries in list order. New peers are accepted after
        // this loop, since a connection added before it would have no entry.
        std::size_t index = 4;
        for (auto it = m_connections.begin(); it != m_connections.end(); ++index) {
            const short revents = entries[index].revents;
            bool keep = true;
            // answerPending() follows a send because requests already in the splitter raise no
            // POLLIN.
            if (revents & POLLOUT)
                keep = flush(*it) && answerPending(*it);
            else if (revents & (POLLIN | POLLHUP | POLLERR))
                keep = readFrom(*it, MSG_DONTWAIT);
            else if (it->trickleDue && woke >= *it->trickleDue)
                keep = trickleByte(*it) && answerPending(*it);
            if (keep) {
                ++it;
            } else {
                auto gone = it++;
                closeConnection(gone, nullptr);
            }
        }
        if (entries[1].revents & POLLIN)
            accept(listenFd);
    }
}

void Server::finishChat()
{
    m_chat.finish();
    if (const std::string note = m_chat.queue().lostNote(); !note.empty())
        messages().add(note);
}

void Server::accept(int listenFd)
{
    // Every call on the connection is told not to wait (MSG_DONTWAIT) but
    // the one recv() of readFrom(), bounded by its receive timeout.
    const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            complain("accept failed: " + reason());
        return;
    }
    // The accepted socket is a blocking one, so this bounds a recv() with flags 0. The 5 ms become
    // 5000 in tv_usec, which must stay below 1,000,000.
    const timeval wait{0, std::chrono::microseconds(kNextRequestWait).count()};
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait)) != 0) {
        complain("refused a connection: cannot set its receive timeout: " + reason());
        ::close(fd);
        return;
    }
    ucred peer{};
    socklen_t length = sizeof(peer);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) {
        complain("refused a connection: its user cannot be read: " + reason());
        ::close(fd);
        return;
    }
    if (peer.uid != ::geteuid()) {
        complain("refused a connection from user " + std::to_string(peer.uid) + " (pid " +
                 std::to_string(peer.pid) + "): not our user");
        ::close(fd);
        return;
    }
    Connection connection;
    connection.fd = fd;
    connection.peer = m_core.newPeer();
    m_connections.push_back(std::move(connection));
}

void Server::closeConnection(std::list<Connection>::iterator connection, const char *why)
{
    if (why)
        complain("closed connection " + std::to_string(connection->peer.id) + ": " + why);
    ::close(connection->fd);
    m_connections.erase(connection);
}

bool Server::awaitsNextRequest() const
{
    if (!m_answered || m_connections.size() != 1 || Clock::now() >= m_pollDue)
        return false;
    const Connection &connection = m_connections.front();
    return connection.output.empty() && !connection.peer.stalled && !connection.trickleDue;
}

bool Server::readFrom(Connection &connection, int flags)
{
    char chunk[65536];
    // One chunk per call, so a peer that sends a lot does not keep the others waiting; poll()
    // reports the remainder.
    const ssize_t n = ::recv(connection.fd, chunk, sizeof(chunk), flags);
    if (n == 0)
        return false;
    if (n < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    connection.peer.splitter.feed(std::string_view(chunk, static_cast<std::size_t>(n)));
    return answerPending(connection);
}

// Answers requests in order until one needs more bytes or an answer cannot go out in full. Three
// requests in one chunk are all answered here if the socket takes each answer; otherwise the rest
// wait in the splitter until run() has sent the output.
bool Server::answerPending(Connection &connection)
{
    while (connection.output.empty()) {
        std::string why;
        const auto next = m_core.next(connection.peer, connection.output, why);
        if (next == velmarch::ClientCore::Next::NeedMore)
            return true;
        if (next == velmarch::ClientCore::Next::Fault) {
            complain("closed connection " + std::to_string(connection.peer.id) + ": " + why);
            return false;
        }
        // A stalled answer goes out at once; a full one, when trickling, a
        // byte at a time.
        if (m_trickleMs > 0 && !connection.peer.stalled && !connection.output.empty())
            connection.trickleDue = Clock::now();
        // With trickleDue set, flush() leaves the output alone, so the loop ends and run() sends
        // the first byte on its timer.
        if (!flush(connection))
            return false;
        m_answered = connection.output.empty();
    }
    return true;
}

bool Server::trickleByte(Connection &connection)
{
    const ssize_t n = ::send(connection.fd, connection.output.data(), 1,
                             MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    connection.output.erase(0, 1);
    // Clearing the timer after the last byte lets flush() send again and answerPending() go on to
    // the next request. With 100 ms set, a 10-byte answer takes about 900 ms.
    if (connection.output.empty())
        connection.trickleDue.reset();
    else
        connection.trickleDue = Clock::now() + std::chrono::milliseconds(m_trickleMs);
    return true;
}

bool Server::flush(Connection &connection)
{
    if (connection.trickleDue)
        return true; // trickleByte() sends it
    while (!connection.output.empty()) {
        const ssize_t n = ::send(connection.fd, connection.output.data(), connection.output.size(),
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            connection.output.erase(0, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The connection is kept: the output left over makes run() poll it for POLLOUT.
            return true;
        } else {
            return false;
        }
    }
    return true;
}

void Server::chat(const std::string &line) { m_chat.add(line); }

void Server::log(const std::string &entry)
{
    if (m_logFd < 0 || m_logFailed)
        return;
    const std::string line = entry + '\n';
    if (const int error = posix::writeAll(m_logFd, line.data(), line.size()); error != 0) {
        // writeAll() returns the error number, while reason() reads errno. After this first
        // failure logging() is false and later entries are dropped.
        errno = error;
        complain("cannot write the log: " + reason() + "; logging stops");
        m_logFailed = true;
    }
}

} // namespace velmarch
