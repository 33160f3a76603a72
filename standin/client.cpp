// velmarch-client: the stand-in world client. It listens on a local socket,
// shows every request it receives as a line of chat log on stdout and answers
// it. See docs/protocol.md.

#include "chatlog.h"
#include "protocol.h"
#include "socketpath.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

struct Options {
    int busy = 0;
    std::string logFile;
    std::string socketPath;
};

struct Connection {
    int fd = -1;
    int id = 0;
    int busyLeft = 0; // attempts still to answer with status 6
    velmarch::LineSplitter splitter;
    std::string output; // answer not yet written
};

const char kUsage[] = "Usage: velmarch-client [--busy N] [--log FILE] [--socket PATH]\n"
                      "\n"
                      "Stands in for the world client: shows the chat lines it receives\n"
                      "and answers every request.\n"
                      "\n"
                      "  --busy N       answer N attempts with status 6 before each status 0\n"
                      "  --log FILE     append one JSON object a line for every request\n"
                      "  --socket PATH  listen on PATH instead of the default socket\n"
                      "  --help         show this text\n";

void complain(const std::string &message)
{
    std::fprintf(stderr, "velmarch-client: %s\n", message.c_str());
    std::fflush(stderr);
}

std::string reason()
{
    return std::strerror(errno);
}

std::optional<Options> parseOptions(int argc, char **argv, bool &help)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            help = true;
            return options;
        }
        if (arg != "--busy" && arg != "--log" && arg != "--socket") {
            complain("unknown option \"" + arg + "\"");
            return std::nullopt;
        }
        if (i + 1 >= argc) {
            complain("option " + arg + " needs a value");
            return std::nullopt;
        }
        const std::string value = argv[++i];
        if (arg == "--busy") {
            std::int32_t count = 0;
            if (velmarch::decodeNumber(value, count) != velmarch::ParseError::None || count < 0) {
                complain("--busy needs a whole number of 0 or more, not \"" + value + "\"");
                return std::nullopt;
            }
            options.busy = count;
        } else if (arg == "--log") {
            options.logFile = value;
        } else {
            options.socketPath = value;
        }
    }
    return options;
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
bool clearPath(const std::string &path, const sockaddr_un &address)
{
    struct stat info{};
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT)
            return true;
        complain("cannot use socket " + path + ": " + reason());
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
    const int result =
        ::connect(probe, reinterpret_cast<const sockaddr *>(&address), sizeof(address));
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

// The listening socket, readable and writable by its owner only: the umask
// is set around bind() since a socket file takes its mode from it.
int listenOn(const std::string &path, struct stat &bound)
{
    sockaddr_un address;
    if (!fillAddress(path, address)) {
        complain("cannot use socket " + path + ": the path is empty or too long");
        return -1;
    }
    if (!clearPath(path, address))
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

class Client {
public:
    Client(const Options &options, int logFd)
        : m_busy(options.busy)
        , m_logFd(logFd)
        , m_started(Clock::now())
    {
    }

    // Runs until SIGINT or SIGTERM arrives on signalFd.
    void run(int listenFd, int signalFd);

private:
    void accept(int listenFd);
    void closeConnection(std::list<Connection>::iterator connection, const char *why);
    // Reads what is there and answers the complete requests; false when the
    // connection is to be closed.
    bool readFrom(Connection &connection);
    bool answerPending(Connection &connection);
    bool flush(Connection &connection);
    std::string answer(Connection &connection, const velmarch::Request &request);
    void show(const std::string &line);
    void log(const velmarch::Request &request, std::optional<int> status);

    int m_busy;
    int m_logFd;
    bool m_logFailed = false;
    Clock::time_point m_started;
    int m_nextId = 1;
    std::list<Connection> m_connections;
};

void Client::run(int listenFd, int signalFd)
{
    std::vector<pollfd> entries;
    while (true) {
        entries.clear();
        entries.push_back({signalFd, POLLIN, 0});
        entries.push_back({listenFd, POLLIN, 0});
        for (const Connection &connection : m_connections) {
            // One request at a time: read the next one only when the answer
            // to the last has gone out.
            const short events = connection.output.empty() ? POLLIN : POLLOUT;
            entries.push_back({connection.fd, events, 0});
        }
        if (::poll(entries.data(), entries.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            complain("poll failed: " + reason());
            return;
        }
        if (entries[0].revents)
            return;

        std::size_t index = 2;
        for (auto it = m_connections.begin(); it != m_connections.end(); ++index) {
            const short revents = entries[index].revents;
            bool keep = true;
            if (revents & POLLOUT)
                keep = flush(*it) && answerPending(*it);
            else if (revents & (POLLIN | POLLHUP | POLLERR))
                keep = readFrom(*it);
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
    const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            complain("accept failed: " + reason());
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
    connection.id = m_nextId++;
    connection.busyLeft = m_busy;
    m_connections.push_back(std::move(connection));
}

void Client::closeConnection(std::list<Connection>::iterator connection, const char *why)
{
    if (why)
        complain("closed connection " + std::to_string(connection->id) + ": " + why);
    ::close(connection->fd);
    m_connections.erase(connection);
}

bool Client::readFrom(Connection &connection)
{
    char chunk[65536];
    const ssize_t n = ::recv(connection.fd, chunk, sizeof(chunk), 0);
    if (n == 0)
        return false;
    if (n < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    connection.splitter.feed(std::string_view(chunk, static_cast<std::size_t>(n)));
    return answerPending(connection);
}

bool Client::answerPending(Connection &connection)
{
    std::string line;
    while (connection.output.empty()) {
        const auto next = connection.splitter.next(line);
        if (next == velmarch::LineSplitter::Result::NeedMore)
            return true;
        if (next == velmarch::LineSplitter::Result::TooLong) {
            complain("closed connection " + std::to_string(connection.id) +
                     ": a line longer than 1 MiB");
            return false;
        }
        velmarch::Request request;
        if (const auto error = velmarch::parseRequest(line, request);
            error != velmarch::ParseError::None) {
            complain("closed connection " + std::to_string(connection.id) +
                     ": malformed request (" + velmarch::errorName(error) + ")");
            return false;
        }
        connection.output = answer(connection, request);
        if (!flush(connection))
            return false;
    }
    return true;
}

bool Client::flush(Connection &connection)
{
    while (!connection.output.empty()) {
        const ssize_t n = ::send(connection.fd, connection.output.data(),
                                 connection.output.size(), MSG_NOSIGNAL);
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

std::string Client::answer(Connection &connection, const velmarch::Request &request)
{
    using velmarch::Answer;
    using velmarch::AnswerKind;
    switch (request.verb) {
    case velmarch::RequestVerb::Register:
        show(velmarch::joinedLine(request.app));
        log(request, std::nullopt);
        return velmarch::formatAnswer(Answer{AnswerKind::Ok, {}, 0, {}});
    case velmarch::RequestVerb::Unregister:
        show(velmarch::leftLine(request.app));
        log(request, std::nullopt);
        return velmarch::formatAnswer(Answer{AnswerKind::Ok, {}, 0, {}});
    case velmarch::RequestVerb::Communicate:
        break;
    }
    const bool busy = connection.busyLeft > 0;
    if (busy)
        --connection.busyLeft;
    else
        connection.busyLeft = m_busy;
    const int status = busy ? 6 : 0;
    show(velmarch::communicateLine(request.app, request.code, request.text1, request.text2, busy));
    log(request, status);
    return velmarch::formatAnswer(Answer{AnswerKind::Status, std::to_string(status), 0, {}}) +
           velmarch::formatAnswer(Answer{AnswerKind::OkTexts, request.text1, 0, request.text2});
}

void Client::show(const std::string &line)
{
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void Client::log(const velmarch::Request &request, std::optional<int> status)
{
    if (m_logFd < 0 || m_logFailed)
        return;
    const double seconds = std::chrono::duration<double>(Clock::now() - m_started).count();
    char t[32];
    std::snprintf(t, sizeof(t), "%.6f", seconds);
    // Hex fields need no escaping; the empty text is the empty string here.
    const auto hex = [](const std::string &text) {
        return text.empty() ? std::string() : velmarch::encodeText(text);
    };
    std::string line = std::string("{\"t\":") + t + ",\"op\":\"";
    switch (request.verb) {
    case velmarch::RequestVerb::Register:
        line += "REGISTER\",\"app\":\"" + hex(request.app) + '"';
        break;
    case velmarch::RequestVerb::Unregister:
        line += "UNREGISTER\",\"app\":\"" + hex(request.app) + '"';
        break;
    case velmarch::RequestVerb::Communicate:
        line += "COMMUNICATE\",\"app\":\"" + hex(request.app) +
                "\",\"code\":" + std::to_string(request.code) + ",\"text1\":\"" +
                hex(request.text1) + "\",\"text2\":\"" + hex(request.text2) + '"';
        break;
    }
    line += ",\"status\":" + (status ? std::to_string(*status) : std::string("null")) + "}\n";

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
    bool help = false;
    const std::optional<Options> parsed = parseOptions(argc, argv, help);
    if (help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (!parsed) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    Options options = *parsed;
    if (options.socketPath.empty())
        options.socketPath = velmarch::defaultSocketPath();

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
    const int listenFd = listenOn(options.socketPath, bound);
    if (listenFd < 0)
        return 1;
    complain("listening on " + options.socketPath);

    Client client(options, logFd);
    client.run(listenFd, signalFd);

    ::close(listenFd);
    removeSocket(options.socketPath, bound);
    complain("stopped");
    return 0;
}
