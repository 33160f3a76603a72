// The stand-in world client library: each call becomes one request line to
// velmarch-client and waits, within a fixed bound, for its complete answer.
// Plain C++ and POSIX only, since it stands in for a foreign library loaded
// into the program.

#include "velmarchdapi.h"

#include "protocol.h"
#include "socketpath.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Longest wait for one complete answer. VELMARCH_TIMEOUT_MS may shorten it
// (tests do), never lengthen it.
constexpr int kAnswerTimeoutMs = 5000;

struct Link {
    bool initialized = false;
    bool busy = false; // inside an exchange: callbacks run now
    int fd = -1;
    std::string path;
    // The private folder path lies in, checked before each connect; empty
    // when the path was given.
    std::string privateFolder;
    int timeoutMs = kAnswerTimeoutMs;
    VelmarchStatusCallback status = nullptr;
    VelmarchNoticeCallback notice = nullptr;
    VelmarchTextCallback text = nullptr;
    // Name of the last DapiRegister not followed by DapiUnregister; sent again
    // after a reconnect so that a client started late still knows us.
    std::optional<std::string> registeredApp;
    velmarch::LineSplitter splitter;
};

Link g_link;

int timeoutFromEnvironment()
{
    const char *value = std::getenv("VELMARCH_TIMEOUT_MS");
    if (!value || !*value)
        return kAnswerTimeoutMs;
    char *end = nullptr;
    errno = 0;
    const long ms = std::strtol(value, &end, 10);
    if (errno != 0 || *end != '\0' || ms <= 0 || ms > kAnswerTimeoutMs)
        return kAnswerTimeoutMs;
    return static_cast<int>(ms);
}

void disconnect()
{
    if (g_link.fd >= 0)
        ::close(g_link.fd);
    g_link.fd = -1;
    g_link.splitter = velmarch::LineSplitter();
}

// Connects to the socket when a client of our own user listens there. A socket
// served by another user is not ours to talk to: it could be a squatter on a
// shared folder such as /tmp, so it is treated as no client at all; so is a
// symbolic link where the socket should be, or a fallback folder that is not
// private to us.
bool connectToClient()
{
    disconnect();
    if (g_link.path.empty())
        return false;
    std::string folderError;
    if (!g_link.privateFolder.empty() &&
        !velmarch::ensurePrivateFolder(g_link.privateFolder, false, folderError))
        return false;

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    // A stream connect on a local socket completes at once or fails; a full
    // backlog (EAGAIN) counts as nobody answering.
    if (velmarch::connectNoFollow(fd, g_link.path) != 0) {
        ::close(fd);
        return false;
    }
    ucred peer{};
    socklen_t length = sizeof(peer);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
        peer.uid != ::geteuid()) {
        ::close(fd);
        return false;
    }
    // From here on the socket blocks, within the bound, so that the answer is
    // read by one recv() in the common case; sending never blocks.
    const timeval bound{g_link.timeoutMs / 1000, (g_link.timeoutMs % 1000) * 1000};
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ||
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof(bound)) != 0) {
        ::close(fd);
        return false;
    }
    g_link.fd = fd;
    return true;
}

// The results of the calls; see velmarchdapi.h.
constexpr int32_t kAnswered = 1;
constexpr int32_t kNotSent = 0;
constexpr int32_t kDropped = -1;
constexpr int32_t kTimedOut = -2;
// Internal: the client had closed the connection before any of the request
// went out; the caller may connect again and repeat it.
constexpr int32_t kGone = -100;

enum class Wait { Ready, TimedOut, Failed };

// Waits until fd is ready for events or the deadline has passed.
Wait waitFor(short events, Clock::time_point deadline)
{
    while (true) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return Wait::TimedOut;
        pollfd entry{g_link.fd, events, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
        if (ready > 0)
            return Wait::Ready;
        if (ready < 0 && errno != EINTR)
            return Wait::Failed;
    }
}

// kAnswered when the whole line went out, else the call's result. waited:
// set when the socket was full and sending had to wait.
int32_t sendAll(const std::string &line, Clock::time_point deadline, bool &waited)
{
    std::size_t sent = 0;
    while (sent < line.size()) {
        const ssize_t n = ::send(g_link.fd, line.data() + sent, line.size() - sent,
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            waited = true;
            const Wait wait = waitFor(POLLOUT, deadline);
            if (wait != Wait::Ready)
                return wait == Wait::TimedOut ? kTimedOut : kDropped;
        } else if (sent == 0 && (errno == EPIPE || errno == ECONNRESET || errno == ENOTCONN)) {
            // Found closed: a client that ended, or was restarted, since the
            // last call. Noticed here instead of by a check before each call.
            return kGone;
        } else {
            return kDropped;
        }
    }
    return kAnswered;
}

struct Outcome {
    int32_t result = kNotSent;
    // The final OK line's texts; empty for REGISTER and UNREGISTER.
    std::string text1;
    std::string text2;
};

// Sends one request and reads its answer, calling the callbacks of its event
// lines as they arrive. Any failure drops the connection.
Outcome exchange(const velmarch::Request &request)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(g_link.timeoutMs);
    const bool wantTexts = request.verb == velmarch::RequestVerb::Communicate;
    Outcome outcome;
    bool sendWaited = false;
    outcome.result = sendAll(velmarch::formatRequest(request), deadline, sendWaited);
    if (outcome.result != kAnswered) {
        disconnect();
        return outcome;
    }

    g_link.busy = true;
    bool answered = false;
    bool failed = false;
    std::string line;
    char chunk[4096];
    // The first read may block, within the socket's receive bound, which
    // stands for the deadline as long as sending took no time; every later
    // read waits for the deadline itself.
    bool blockingRead = !sendWaited;
    outcome.result = kDropped;
    while (!answered && !failed) {
        const auto next = g_link.splitter.next(line);
        if (next == velmarch::LineSplitter::Result::TooLong) {
            failed = true;
        } else if (next == velmarch::LineSplitter::Result::Line) {
            velmarch::Answer answer;
            if (velmarch::parseAnswer(line, answer) != velmarch::ParseError::None) {
                failed = true;
                continue;
            }
            switch (answer.kind) {
            case velmarch::AnswerKind::Status:
                if (g_link.status)
                    g_link.status(answer.text1.c_str());
                break;
            case velmarch::AnswerKind::Text:
                if (g_link.text)
                    g_link.text(answer.text1.c_str());
                break;
            case velmarch::AnswerKind::Notice:
                if (g_link.notice)
                    g_link.notice(answer.text1.c_str(), answer.number, answer.text2.c_str());
                break;
            case velmarch::AnswerKind::Ok:
            case velmarch::AnswerKind::OkTexts:
                if ((answer.kind == velmarch::AnswerKind::OkTexts) != wantTexts) {
                    failed = true;
                } else {
                    answered = true;
                    outcome.result = kAnswered;
                    outcome.text1 = std::move(answer.text1);
                    outcome.text2 = std::move(answer.text2);
                }
                break;
            }
        } else {
            const ssize_t n =
                ::recv(g_link.fd, chunk, sizeof(chunk), blockingRead ? 0 : MSG_DONTWAIT);
            const bool timedOut =
                blockingRead && n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
            blockingRead = false;
            if (n > 0) {
                g_link.splitter.feed(std::string_view(chunk, static_cast<std::size_t>(n)));
            } else if (timedOut) {
                failed = true;
                outcome.result = kTimedOut;
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
                failed = true;
            } else if (const Wait wait = waitFor(POLLIN, deadline); wait != Wait::Ready) {
                failed = true;
                if (wait == Wait::TimedOut)
                    outcome.result = kTimedOut;
            }
        }
    }
    g_link.busy = false;

    // Bytes after the final OK were sent unasked and would be taken for the
    // next answer.
    if (failed || g_link.splitter.pending() > 0)
        disconnect();
    return outcome;
}

// The reconnect rule for DapiRegister and DapiCommunicate: when unconnected,
// try once to connect. reregister: after a fresh connection, first tell the
// client the registered name again. Returns kAnswered when connected, else
// the result the call is to return.
int32_t connectIfNeeded(bool reregister)
{
    if (g_link.fd >= 0)
        return kAnswered;
    if (!connectToClient())
        return kNotSent;
    if (reregister && g_link.registeredApp) {
        velmarch::Request request;
        request.verb = velmarch::RequestVerb::Register;
        request.app = *g_link.registeredApp;
        const int32_t result = exchange(request).result;
        return result == kGone ? kNotSent : result;
    }
    return kAnswered;
}

// One request under the reconnect rule: a connection found closed is made
// anew, once, and the request sent again on it.
Outcome exchangeConnecting(const velmarch::Request &request, bool reregister)
{
    for (int round = 0; round < 2; ++round) {
        const bool wasConnected = g_link.fd >= 0;
        Outcome outcome;
        outcome.result = connectIfNeeded(reregister);
        if (outcome.result != kAnswered)
            return outcome;
        outcome = exchange(request);
        if (outcome.result != kGone)
            return outcome;
        if (!wasConnected)
            break;
    }
    Outcome none;
    none.result = kNotSent;
    return none;
}

bool usable()
{
    return g_link.initialized && !g_link.busy;
}

std::string textOf(const char *text)
{
    return text ? std::string(text) : std::string();
}

// Writes replacement into buffer when it fits in the length the buffer had.
void copyBack(char *buffer, std::size_t capacity, const std::string &replacement)
{
    if (!buffer || replacement.size() > capacity)
        return;
    std::memcpy(buffer, replacement.data(), replacement.size());
    buffer[replacement.size()] = '\0';
}

} // namespace

extern "C" {

int32_t VELMARCH_CALL InitDDE(const char *, VelmarchStatusCallback status,
                              VelmarchNoticeCallback notice, VelmarchTextCallback text)
{
    if (g_link.busy)
        return 0;
    disconnect();
    g_link = Link();
    g_link.initialized = true;
    const velmarch::SocketLocation location = velmarch::socketLocation();
    g_link.path = location.path;
    g_link.privateFolder = location.privateFolder;
    g_link.timeoutMs = timeoutFromEnvironment();
    g_link.status = status;
    g_link.notice = notice;
    g_link.text = text;
    return connectToClient() ? 1 : 0;
}

int32_t VELMARCH_CALL DapiRegister(const char *app)
{
    if (!usable())
        return 0;
    g_link.registeredApp = textOf(app);
    velmarch::Request request;
    request.verb = velmarch::RequestVerb::Register;
    request.app = textOf(app);
    return exchangeConnecting(request, false).result;
}

int32_t VELMARCH_CALL DapiCommunicate(const char *app, int16_t code, char *text1, char *text2)
{
    if (!usable())
        return kNotSent;
    velmarch::Request request;
    request.verb = velmarch::RequestVerb::Communicate;
    request.app = textOf(app);
    request.code = code;
    request.text1 = textOf(text1);
    request.text2 = textOf(text2);
    const std::size_t capacity1 = request.text1.size();
    const std::size_t capacity2 = request.text2.size();
    const Outcome answer = exchangeConnecting(request, true);
    if (answer.result != kAnswered)
        return answer.result;
    copyBack(text1, capacity1, answer.text1);
    copyBack(text2, capacity2, answer.text2);
    return kAnswered;
}

int32_t VELMARCH_CALL DapiUnregister(const char *app)
{
    if (!usable())
        return 0;
    g_link.registeredApp.reset();
    if (g_link.fd < 0)
        return 0;
    velmarch::Request request;
    request.verb = velmarch::RequestVerb::Unregister;
    request.app = textOf(app);
    const int32_t result = exchange(request).result;
    return result == kGone ? kNotSent : result;
}

int32_t VELMARCH_CALL KillDDE(void)
{
    if (!usable())
        return 0;
    disconnect();
    g_link = Link();
    return 1;
}

int32_t VELMARCH_CALL DapiGetAllText(const char *, char *)
{
    return 0;
}

int32_t VELMARCH_CALL DapiSend(const char *, char *)
{
    return 0;
}

int32_t VELMARCH_CALL DapiReportsResults(void)
{
    return 1;
}
}
