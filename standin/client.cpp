// velmarch-client: the stand-in world client. It listens on a local socket,
// shows every request it receives as a line of chat log on stdout and answers
// it. See docs/protocol.md.

#include "clientcore.h"
#include "protocol.h"
#include "socketpath.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <list>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

struct Connection {
    int fd = -1;
    velmarch::Peer peer;
    std::string output; // answer not yet written
    // While trickling, when the next byte of output is due.
    std::optional<Clock::time_point> trickleDue;
};

const char kUsage[] = "Usage: velmarch-client [--busy N] [--log FILE] [--socket PATH]\n"
                      "                       [--stall N] [--trickle MS]\n"
                      "                       [--no-answer N] [--status-only N]\n"
                      "\n"
                      "Stands in for the world client: shows the chat lines it receives\n"
                      "and answers every request.\n"
                      "\n"
                      "  --busy N         answer N attempts with status 6 before each status 0\n"
                      "  --log FILE       append one JSON object a line for every request\n"
                      "  --socket PATH    listen on PATH instead of the default socket\n"
                      "  --stall N        answer N lines in full; then report status 0 for\n"
                      "                   each line and never finish its answer\n"
                      "  --trickle MS     send each line's answer one byte every MS milliseconds\n"
                      "  --no-answer N    never answer the Nth line received (counted from 1,\n"
                      "                   busy attempts included), nor show it; answer the rest\n"
                      "  --status-only N  report the status of the Nth line received and show\n"
                      "                   it, but never finish its answer; answer the rest\n"
                      "  --help           show this text\n";

// Chat text waiting for a log that is not read is kept up to this size;
// lines beyond it are dropped and counted.
constexpr std::size_t kChatBound = std::size_t{1} << 20;
// Chat lines are written together once this much waits, or this long after
// the first of them: a burst of lines costs a few writes, not one each.
constexpr std::size_t kChatBatch = std::size_t{64} << 10;
constexpr auto kChatDelay = std::chrono::milliseconds(20);
// Longest wait of the recv() that looks for the next request of a sole peer
// right after its answer went out: a program speaking line after line sends
// it within this time, and then one call takes it where poll() and recv()
// would be two. Signals, new peers and the chat log wait at most about twice
// this (see m_pollDue).
constexpr auto kNextRequestWait = std::chrono::milliseconds(5);

void complain(const std::string &message)
{
    std::fprintf(stderr, "velmarch-client: %s\n", message.c_str());
    std::fflush(stderr);
}

std::string reason()
{
    return std::strerror(errno);
}

bool fillAddress(const std::string &path, sockaddr_un &address)
{
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    return true;
}

// Makes room for our socket at path: refuses when a client answers there or
// the path is something other than a socket; removes a socket nobody answers.
bool clearPath(const std::string &path)
{
    struct stat info{};
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT)
            return true;
        complain("cannot use socket " + path + ": " + reason());
        return false;
    }
    if (S_ISLNK(info.st_mode)) {
        complain("cannot use socket " + path + ": the path is a symbolic link");
        return false;
    }
    if (!S_ISSOCK(info.st_mode)) {
        complain("cannot use socket " + path + ": the path exists and is not a socket");
        return false;
    }
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) {
        complain("cannot create a socket: " + reason());
        return false;
    }
    const int result = velmarch::connectNoFollow(probe, path);
    const int connectError = errno;
    ::close(probe);
    if (result == 0) {
        complain("another velmarch-client is already listening on " + path);
        return false;
    }
    if (connectError != ECONNREFUSED) {
        errno = connectError;
        complain("cannot use socket " + path + ": " + reason());
        return false;
    }
    if (::unlink(path.c_str()) != 0) {
        complain("cannot remove the stale socket " + path + ": " + reason());
        return false;
    }
    complain("removed the stale socket " + path);
    return true;
}

// The listening socket, which only its owner may read or write: the umask
// is set around bind() since a socket file takes its mode from it.
int listenOn(const std::string &path, struct stat &bound)
{
    sockaddr_un address;
    if (!fillAddress(path, address)) {
        complain("cannot use socket " + path + ": the path is empty or too long");
        return -1;
    }
    if (!clearPath(path))
        return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        complain("cannot create a socket: " + reason());
        return -1;
    }
    const mode_t oldMask = ::umask(0177);
    const int result = ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address));
    const int bindError = errno;
    ::umask(oldMask);
    if (result != 0) {
        errno = bindError;
        complain("cannot listen on " + path + ": " + reason());
        ::close(fd);
        return -1;
    }
    if (::lstat(path.c_str(), &bound) != 0 || ::listen(fd, 16) != 0) {
        complain("cannot listen on " + path + ": " + reason());
        ::unlink(path.c_str());
        ::close(fd);
        return -1;
    }
    return fd;
}

// Removes the socket file only while it is still the one we bound: another
// client may have replaced it after ours was removed by hand.
void removeSocket(const std::string &path, const struct stat &bound)
{
    struct stat now{};
    if (::lstat(path.c_str(), &now) == 0 && now.st_dev == bound.st_dev &&
        now.st_ino == bound.st_ino)
        ::unlink(path.c_str());
}

// The chat log on stdout, written so that it never holds up the client: a
// reader that stops reading (a terminal on hold, a pipe nobody empties) only
// costs the lines that no longer fit kChatBound, and the log says how many
// once it moves again.
class ChatWriter {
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
    bool m_ownFd = false;       // m_fd is a description of our own
    bool m_socket = false;      // stdout is a socket: send() can be told not to wait
    int m_restoreFlags = -1;    // stdout's flags to put back at the end
    bool m_failed = false;
    bool m_blocked = false;     // the last write would have waited
    std::string m_pending;
    std::size_t m_dropped = 0;
    std::optional<Clock::time_point> m_due;
};

ChatWriter::ChatWriter()
{
    struct stat info{};
    if (::fstat(STDOUT_FILENO, &info) != 0) {
        m_failed = true;
        return;
    }
    // Writing a file or a disk never waits for a reader.
    if (S_ISREG(info.st_mode) || S_ISBLK(info.st_mode))
        return;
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
    if (m_pending.size() + line.size() + 1 > kChatBound) {
        ++m_dropped;
        return;
    }
    noteDropped();
    m_pending += line;
    m_pending += '\n';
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
    if (m_pending.size() + note.size() > kChatBound)
        return;
    m_pending += note;
    m_dropped = 0;
}

int ChatWriter::dueInMs(Clock::time_point now) const
{
    if (m_failed || m_blocked || !m_due)
        return -1;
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
    const auto waiting = std::count(m_pending.begin(), m_pending.end(), '\n');
    const std::size_t lost = m_dropped + static_cast<std::size_t>(waiting);
    if (lost > 0)
        complain(std::to_string(lost) +
                 " chat line(s) never reached the chat log: it was not being read");
}

class Client final : public velmarch::ClientCore::Output {
public:
    Client(const velmarch::ClientOptions &options, int logFd)
        : m_core(options, *this)
        , m_trickleMs(options.trickleMs)
        , m_logFd(logFd)
    {
    }

    void chat(const std::string &line) override;
    void log(const std::string &line) override;
    bool logging() const override { return m_logFd >= 0 && !m_logFailed; }

    // Runs until SIGINT or SIGTERM arrives on signalFd.
    void run(int listenFd, int signalFd);

private:
    void accept(int listenFd);
    void closeConnection(std::list<Connection>::iterator connection, const char *why);
    // Reads what is there and answers the complete requests; false when the
    // connection is to be closed.
    // flags: 0 for the recv() that may wait kNextRequestWait, MSG_DONTWAIT
    // once poll() has found the connection ready.
    bool readFrom(Connection &connection, int flags);
    // A sole peer whose answer has just gone out in full.
    bool awaitsNextRequest() const;
    bool answerPending(Connection &connection);
    // Sends what the connection may send now: all of its answer, or while
    // trickling the one byte that is due. False when it is to be closed.
    bool flush(Connection &connection);
    bool trickleByte(Connection &connection);

    velmarch::ClientCore m_core;
    int m_trickleMs;
    int m_logFd;
    bool m_logFailed = false;
    std::list<Connection> m_connections;
    ChatWriter m_chat;
    // An answer went out since the last recv() that waited for the next
    // request: worth waiting a moment for that request once more.
    bool m_answered = false;
    // Those recv() calls stand in for poll() until then, so that signals, new
    // peers and the chat log's timer are still looked at every few
    // milliseconds while a peer keeps sending.
    Clock::time_point m_pollDue;
};

void Client::run(int listenFd, int signalFd)
{
    std::vector<pollfd> entries;
    while (true) {
        if (awaitsNextRequest()) {
            m_answered = false;
            if (!readFrom(m_connections.front(), 0))
                closeConnection(m_connections.begin(), nullptr);
            continue;
        }
        m_answered = false;
        const Clock::time_point now = Clock::now();
        m_pollDue = now + kNextRequestWait;
        int timeout = m_chat.dueInMs(now);
        const auto sooner = [&timeout](int ms) {
            if (timeout < 0 || ms < timeout)
                timeout = ms;
        };
        entries.clear();
        entries.push_back({signalFd, POLLIN, 0});
        entries.push_back({listenFd, POLLIN, 0});
        entries.push_back({m_chat.blockedFd(), POLLOUT, 0});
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
        if (entries[0].revents) {
            m_chat.finish();
            return;
        }
        const Clock::time_point woke = Clock::now();
        m_chat.flush(woke, entries[2].revents != 0);

        std::size_t index = 3;
        for (auto it = m_connections.begin(); it != m_connections.end(); ++index) {
            const short revents = entries[index].revents;
            bool keep = true;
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

void Client::accept(int listenFd)
{
    // Every call on the connection is told not to wait (MSG_DONTWAIT) but
    // the one recv() of readFrom(), bounded by its receive timeout.
    const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            complain("accept failed: " + reason());
        return;
    }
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

void Client::closeConnection(std::list<Connection>::iterator connection, const char *why)
{
    if (why)
        complain("closed connection " + std::to_string(connection->peer.id) + ": " + why);
    ::close(connection->fd);
    m_connections.erase(connection);
}

bool Client::awaitsNextRequest() const
{
    if (!m_answered || m_connections.size() != 1 || Clock::now() >= m_pollDue)
        return false;
    const Connection &connection = m_connections.front();
    return connection.output.empty() && !connection.peer.stalled && !connection.trickleDue;
}

bool Client::readFrom(Connection &connection, int flags)
{
    char chunk[65536];
    const ssize_t n = ::recv(connection.fd, chunk, sizeof(chunk), flags);
    if (n == 0)
        return false;
    if (n < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    connection.peer.splitter.feed(std::string_view(chunk, static_cast<std::size_t>(n)));
    return answerPending(connection);
}

bool Client::answerPending(Connection &connection)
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
        if (!flush(connection))
            return false;
        m_answered = connection.output.empty();
    }
    return true;
}

bool Client::trickleByte(Connection &connection)
{
    const ssize_t n =
        ::send(connection.fd, connection.output.data(), 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    connection.output.erase(0, 1);
    if (connection.output.empty())
        connection.trickleDue.reset();
    else
        connection.trickleDue = Clock::now() + std::chrono::milliseconds(m_trickleMs);
    return true;
}

bool Client::flush(Connection &connection)
{
    if (connection.trickleDue)
        return true; // trickleByte() sends it
    while (!connection.output.empty()) {
        const ssize_t n = ::send(connection.fd, connection.output.data(),
                                 connection.output.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            connection.output.erase(0, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return true;
        } else {
            return false;
        }
    }
    return true;
}

void Client::chat(const std::string &line)
{
    m_chat.add(line);
}

void Client::log(const std::string &entry)
{
    if (m_logFd < 0 || m_logFailed)
        return;
    const std::string line = entry + '\n';
    std::size_t written = 0;
    while (written < line.size()) {
        const ssize_t n = ::write(m_logFd, line.data() + written, line.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            complain("cannot write the log: " + reason() + "; logging stops");
            m_logFailed = true;
            return;
        }
        written += static_cast<std::size_t>(n);
    }
}

} // namespace

int main(int argc, char **argv)
{
    int exitStatus = 0;
    const std::optional<velmarch::ClientOptions> parsed =
        velmarch::clientOptionsOrUsage(argc, argv, "--socket", kUsage, exitStatus);
    if (!parsed)
        return exitStatus;
    velmarch::ClientOptions options = *parsed;
    if (options.where.empty()) {
        const velmarch::SocketLocation location = velmarch::socketLocation();
        options.where = location.path;
        std::string error;
        if (!location.privateFolder.empty() &&
            !velmarch::ensurePrivateFolder(location.privateFolder, true, error)) {
            complain(error);
            return 1;
        }
    }

    std::signal(SIGPIPE, SIG_IGN);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    if (sigprocmask(SIG_BLOCK, &stopSignals, nullptr) != 0) {
        complain("cannot block SIGINT and SIGTERM: " + reason());
        return 1;
    }
    const int signalFd = ::signalfd(-1, &stopSignals, SFD_CLOEXEC);
    if (signalFd < 0) {
        complain("cannot watch for SIGINT and SIGTERM: " + reason());
        return 1;
    }

    int logFd = -1;
    if (!options.logFile.empty()) {
        logFd = ::open(options.logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (logFd < 0) {
            complain("cannot open the log " + options.logFile + ": " + reason());
            return 1;
        }
    }

    struct stat bound{};
    const int listenFd = listenOn(options.where, bound);
    if (listenFd < 0)
        return 1;
    complain("listening on " + options.where);

    Client client(options, logFd);
    client.run(listenFd, signalFd);

    ::close(listenFd);
    removeSocket(options.where, bound);
    complain("stopped");
    return 0;
}
