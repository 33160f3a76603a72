#include "dapicore.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace velmarch {

namespace {

// Internal: the connection was found closed before any of the request went
// out; the call may connect again and repeat it.
constexpr int32_t kGone = -100;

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

// Marks the core busy for the length of one call.
class CallGuard {
public:
    explicit CallGuard(bool &busy) : m_busy(busy) { m_busy = true; }
    ~CallGuard() { m_busy = false; }
    CallGuard(const CallGuard &) = delete;
    CallGuard &operator=(const CallGuard &) = delete;

private:
    bool &m_busy;
};

} // namespace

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

void DapiCore::reset()
{
    m_transport.close();
    m_initialized = false;
    m_timeoutMs = kAnswerTimeoutMs;
    m_status = nullptr;
    m_notice = nullptr;
    m_text = nullptr;
    m_registeredApp.reset();
}

// Sends one request and reads its answer, calling the callbacks of its event
// lines in order. Any failure drops the connection.
DapiCore::Outcome DapiCore::exchange(const Request &request)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(m_timeoutMs);
    const bool wantTexts = request.verb == RequestVerb::Communicate;
    Outcome outcome;
    const Transport::Io sent = m_transport.send(formatRequest(request), deadline);
    if (sent != Transport::Io::Done) {
        m_transport.close();
        outcome.result = sent == Transport::Io::TimedOut ? kTimedOut
                         : sent == Transport::Io::Gone   ? kGone
                                                         : kDropped;
        return outcome;
    }

    LineSplitter splitter;
    outcome.result = kDropped;
    bool answered = false;
    bool failed = false;
    std::string line;
    std::string bytes;
    while (!answered && !failed) {
        const auto next = splitter.next(line);
        if (next == LineSplitter::Result::TooLong) {
            failed = true;
        } else if (next == LineSplitter::Result::Line) {
            Answer answer;
            if (parseAnswer(line, answer) != ParseError::None) {
                failed = true;
                continue;
            }
            switch (answer.kind) {
            case AnswerKind::Status:
                if (m_status)
                    m_status(answer.text1.c_str());
                break;
            case AnswerKind::Text:
                if (m_text)
                    m_text(answer.text1.c_str());
                break;
            case AnswerKind::Notice:
                if (m_notice)
                    m_notice(answer.text1.c_str(), answer.number, answer.text2.c_str());
                break;
            case AnswerKind::Ok:
            case AnswerKind::OkTexts:
                if ((answer.kind == AnswerKind::OkTexts) != wantTexts) {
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
            bytes.clear();
            const Transport::Io received = m_transport.receive(bytes, deadline);
            if (received == Transport::Io::Done) {
                splitter.feed(bytes);
            } else {
                failed = true;
                if (received == Transport::Io::TimedOut)
                    outcome.result = kTimedOut;
            }
        }
    }

    // Bytes after the final OK were sent unasked and would be taken for the
    // next answer.
    if (failed || splitter.pending() > 0)
        m_transport.close();
    return outcome;
}

// The reconnect rule for DapiRegister and DapiCommunicate: when unconnected,
// try once to connect. reregister: after a fresh connection, first tell the
// client the registered name again. Returns kAnswered when connected, else
// the result the call is to return.
int32_t DapiCore::connectIfNeeded(bool reregister)
{
    if (m_transport.isOpen())
        return kAnswered;
    if (!m_transport.open())
        return kNotSent;
    if (reregister && m_registeredApp) {
        Request request;
        request.verb = RequestVerb::Register;
        request.app = *m_registeredApp;
        const int32_t result = exchange(request).result;
        return result == kGone ? kNotSent : result;
    }
    return kAnswered;
}

// One request under the reconnect rule: a connection found closed is made
// anew, once, and the request sent again on it.
DapiCore::Outcome DapiCore::exchangeConnecting(const Request &request, bool reregister)
{
    for (int round = 0; round < 2; ++round) {
        const bool wasConnected = m_transport.isOpen();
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
    return Outcome{};
}

int32_t DapiCore::init(VelmarchStatusCallback status, VelmarchNoticeCallback notice,
                       VelmarchTextCallback text)
{
    if (m_busy)
        return 0;
    const CallGuard guard(m_busy);
    reset();
    m_initialized = true;
    m_timeoutMs = timeoutFromEnvironment();
    m_status = status;
    m_notice = notice;
    m_text = text;
    m_transport.configure();
    return m_transport.open() ? 1 : 0;
}

int32_t DapiCore::registerApp(const char *app)
{
    if (!m_initialized || m_busy)
        return kNotSent;
    const CallGuard guard(m_busy);
    m_registeredApp = textOf(app);
    Request request;
    request.verb = RequestVerb::Register;
    request.app = textOf(app);
    return exchangeConnecting(request, false).result;
}

int32_t DapiCore::communicate(const char *app, int16_t code, char *text1, char *text2)
{
    if (!m_initialized || m_busy)
        return kNotSent;
    const CallGuard guard(m_busy);
    Request request;
    request.verb = RequestVerb::Communicate;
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

int32_t DapiCore::unregisterApp(const char *app)
{
    if (!m_initialized || m_busy)
        return kNotSent;
    const CallGuard guard(m_busy);
    m_registeredApp.reset();
    if (!m_transport.isOpen())
        return kNotSent;
    Request request;
    request.verb = RequestVerb::Unregister;
    request.app = textOf(app);
    const int32_t result = exchange(request).result;
    return result == kGone ? kNotSent : result;
}

int32_t DapiCore::kill()
{
    if (!m_initialized || m_busy)
        return 0;
    const CallGuard guard(m_busy);
    reset();
    return 1;
}

} // namespace velmarch
