/*
 * Answers requests on a Unix domain socket with whatever a script returns, and records the lines
 * it received. One thread handles all connections in a poll loop, while the test's thread reads
 * the records through accessors that take the same mutex. The destructor ends the loop through a
 * pipe and joins the thread before it closes what the loop uses.
 */
#include "fakeserver.h"

#include "protocol.h"

#include <cstring>
#include <map>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// On failure the constructor returns early with m_listenFd at -1 and no thread, so a test should
// check listening().
FakeServer::FakeServer(std::string path, Script script)
    : m_path(std::move(path))
    , m_script(std::move(script))
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path as long as sun_path is refused too, because the zeroed address must keep a
    // terminating null byte.
    if (m_path.size() >= sizeof(address.sun_path) || ::pipe(m_stopPipe) != 0)
        return;
    std::memcpy(address.sun_path, m_path.data(), m_path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0 ||
        ::listen(fd, 8) != 0) {
        ::close(fd);
        return;
    }
    // Set before the thread starts, because serve() polls it.
    m_listenFd = fd;
    m_thread = std::thread([this] { serve(); });
}

FakeServer::~FakeServer()
{
    if (m_thread.joinable()) {
        // The byte's value does not matter; its arrival wakes the poll, which has no timeout.
        const char stop = 's';
        [[maybe_unused]] const ssize_t n = ::write(m_stopPipe[1], &stop, 1);
        m_thread.join();
    }
    if (m_listenFd >= 0) {
        ::close(m_listenFd);
        ::unlink(m_path.c_str());
    }
    for (const int fd : m_stopPipe) {
        if (fd >= 0)
            ::close(fd);
    }
}

std::vector<FakeServer::Received> FakeServer::received() const
{
    std::lock_guard lock(m_mutex);
    return m_received;
}

std::vector<std::string> FakeServer::lines() const
{
    std::vector<std::string> result;
    for (const Received &entry : received())
        result.push_back(entry.line);
    return result;
}

int FakeServer::connections() const
{
    std::lock_guard lock(m_mutex);
    return m_connections;
}

std::optional<FakeServer::Reply> FakeServer::wellBehaved(const std::string &line)
{
    velmarch::Request request;
    if (velmarch::parseRequest(line, request) != velmarch::ParseError::None)
        return Reply{std::string(), true};
    if (request.verb != velmarch::RequestVerb::Communicate)
        return Reply{"OK\n"};
    return Reply{"STATUS 30\nOK " + velmarch::encodeText(request.text1) + ' ' +
                 velmarch::encodeText(request.text2) + '\n'};
}

void FakeServer::serve()
{
    struct Peer
    {
        int id;
        velmarch::LineSplitter splitter;
    };
    std::map<int, Peer> peers;
    while (true) {
        std::vector<pollfd> entries = {{m_stopPipe[0], POLLIN, 0}, {m_listenFd, POLLIN, 0}};
        for (const auto &[fd, peer] : peers)
            entries.push_back({fd, POLLIN, 0});
        if (::poll(entries.data(), entries.size(), -1) < 0)
            continue;
        // Descriptors still open are closed after the loop.
        if (entries[0].revents)
            break;
        // Goes over the list that was polled, so erasing a peer from the map does not disturb it.
        // New connections are accepted afterwards, when a reused descriptor number cannot match an
        // old entry.
        for (std::size_t i = 2; i < entries.size(); ++i) {
            if (!entries[i].revents)
                continue;
            const int fd = entries[i].fd;
            Peer &peer = peers.at(fd);
            char chunk[4096];
            const ssize_t n = ::recv(fd, chunk, sizeof(chunk), 0);
            // 0 means the client closed the connection, a negative value an error.
            bool close = n <= 0;
            if (n > 0)
                peer.splitter.feed(std::string_view(chunk, static_cast<std::size_t>(n)));
            std::string line;
            // One chunk can hold several lines or part of one; the splitter keeps the rest for the
            // next read.
            while (!close && peer.splitter.next(line) == velmarch::LineSplitter::Result::Line) {
                {
                    // Released before the script runs, so a script may call received() without a
                    // deadlock.
                    std::lock_guard lock(m_mutex);
                    m_received.push_back({peer.id, line});
                }
                const std::optional<Reply> reply = m_script(line);
                if (!reply)
                    continue;
                std::size_t sent = 0;
                while (sent < reply->bytes.size()) {
                    // May send only part of the bytes. MSG_NOSIGNAL turns a closed connection into
                    // an error instead of a SIGPIPE.
                    const ssize_t written = ::send(fd, reply->bytes.data() + sent,
                                                   reply->bytes.size() - sent, MSG_NOSIGNAL);
                    if (written <= 0)
                        break;
                    sent += static_cast<std::size_t>(written);
                }
                close = reply->close;
            }
            if (close) {
                ::close(fd);
                peers.erase(fd);
            }
        }
        if (entries[1].revents & POLLIN) {
            const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                std::lock_guard lock(m_mutex);
                peers.emplace(fd, Peer{++m_connections, velmarch::LineSplitter()});
            }
        }
    }
    for (const auto &[fd, peer] : peers)
        ::close(fd);
}
