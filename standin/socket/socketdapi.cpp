// The stand-in world client library: each call becomes one request line to
// velmarch-client and waits, within a fixed bound, for its complete answer.
// Plain C++ and POSIX only, since it stands in for a foreign library loaded
// into the program. What the calls do is DapiCore's; this file carries their
// lines over a local socket.

#include "velmarchdapi.h"

#include "dapicore.h"
#include "socketpath.h"

#include <cerrno>
#include <chrono>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/time.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using velmarch::Clock;

class SocketTransport final : public velmarch::Transport
{
public:
    void configure() override;
    bool open() override;
    void close() override;
    bool isOpen() const override { return m_fd >= 0; }
    Io send(const std::string &line, Clock::time_point deadline) override;
    Io receive(std::string &bytes, Clock::time_point deadline) override;

private:
    // Waits until the socket is ready for events or the deadline has passed.
    Io waitFor(short events, Clock::time_point deadline) const;

    int m_fd = -1;
    std::string m_path;
    // The private folder m_path lies in, checked before each connect; empty
    // when the path was given.
    std::string m_privateFolder;
};

SocketTransport g_transport;

// How long one recv() on its own may wait for the answer. Most answers come
// well within it, in one call; later waits go through poll(), up to the
// exact deadline.
constexpr auto kReceiveWait = std::chrono::milliseconds(50);

void SocketTransport::configure()
{
    const velmarch::SocketLocation location = velmarch::socketLocation();
    m_path = location.path;
    m_privateFolder = location.privateFolder;
}

void SocketTransport::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

// Connects to the socket when a client of our own user listens there. A socket
// served by another user is not ours to talk to: it could be a squatter on a
// shared folder such as /tmp, so it is treated as no client at all; so is a
// symbolic link where the socket should be, or a fallback folder that is not
// private to us.
bool SocketTransport::open()
{
    close();
    if (m_path.empty())
        return false;
    std::string folderError;
    if (!m_privateFolder.empty() &&
        !velmarch::ensurePrivateFolder(m_privateFolder, false, folderError))
        return false;

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    // A stream connect on a local socket completes at once or fails; a full
    // backlog (EAGAIN) counts as nobody answering.
    if (velmarch::connectNoFollow(fd, m_path) != 0) {
        ::close(fd);
        return false;
    }
    ucred peer{};
    socklen_t length = sizeof(peer);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::geteuid()) {
        ::close(fd);
        return false;
    }
    // Connected: from here on a recv() may wait, but never longer than
    // kReceiveWait; sends still never wait (MSG_DONTWAIT).
    const timeval wait{0, std::chrono::microseconds(kReceiveWait).count()};
    if (::fcntl(fd, F_SETFL, 0) != 0 ||
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait)) != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

SocketTransport::Io SocketTransport::waitFor(short events, Clock::time_point deadline) const
{
    while (true) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return Io::TimedOut;
        pollfd entry{m_fd, events, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
        if (ready > 0)
            return Io::Done;
        if (ready < 0 && errno != EINTR)
            return Io::Failed;
    }
}

SocketTransport::Io SocketTransport::send(const std::string &line, Clock::time_point deadline)
{
    std::size_t sent = 0;
    while (sent < line.size()) {
        const ssize_t n = ::send(m_fd, line.data() + sent, line.size() - sent,
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (const Io wait = waitFor(POLLOUT, deadline); wait != Io::Done)
                return wait;
        } else if (sent == 0 && (errno == EPIPE || errno == ECONNRESET || errno == ENOTCONN)) {
            // Found closed: a client that ended, or was restarted, since the
            // last call. Noticed here instead of by a check before each call.
            return Io::Gone;
        } else {
            return Io::Failed;
        }
    }
    return Io::Done;
}

SocketTransport::Io SocketTransport::receive(std::string &bytes, Clock::time_point deadline)
{
    char chunk[4096];
    // First one call that waits on its own, for the usual quick answer, where
    // poll() and recv() would be two; only while the deadline lies beyond
    // what that call may wait. After it, poll() waits up to the deadline.
    bool recvWaits = deadline - Clock::now() > kReceiveWait;
    while (true) {
        if (!recvWaits) {
            if (const Io wait = waitFor(POLLIN, deadline); wait != Io::Done)
                return wait;
        }
        const ssize_t n = ::recv(m_fd, chunk, sizeof(chunk), recvWaits ? 0 : MSG_DONTWAIT);
        recvWaits = false;
        if (n > 0) {
            bytes.append(chunk, static_cast<std::size_t>(n));
            return Io::Done;
        }
        if (n == 0)
            return Io::Failed;
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
            return Io::Failed;
    }
}

} // namespace

velmarch::DapiCore &velmarch::dapiCore()
{
    static DapiCore core(g_transport);
    return core;
}
