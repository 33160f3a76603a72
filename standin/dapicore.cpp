#include "dapicore.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace velmarch {

namespace {

// Internal: the connection was found closed before any of the request went
// out; the call may connect again and repeat it.
constexpr int32_t kGone = -100;

// Room the scratch strings keep between calls; beyond it (after an answer
// near the line limit) they are given back.
constexpr std::size_t kKeptRoom = std::size_t{64} << 10;

std::string_view textOf(const char *text)
{
    return text ? std::string_view(text) : std::string_view();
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
class CallGuard
{
public:
    explicit CallGuard(bool &busy)
        : m_busy(busy)
    {
        m_busy = true;
    }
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

// Sends one request line and reads its answer, calling the callbacks of its
// event lines in order. Any failure drops the connection.
int32_t DapiCore::exchange(const std::string &line, bool wantTexts)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(m_timeoutMs);
    const Transport::Io sent = m_transport.send(line, deadline);
    if (sent != Transport::Io::Done) {
        m_transport.close();
        if (sent == Transport::Io::TimedOut)
            return kTimedOut;
        if (sent == Transport::Io::Gone)
            return kGone;
        return clientAnswers() ? kDropped : kNotSent;
    }

    m_splitter.reset();
    int32_t result = kDropped;
    bool answered = false;
    bool failed = false;
    bool heard = false; // a line of the answer was taken
    while (!answered && !failed) {
        const auto next = m_splitter.next(m_line);
        if (next == LineSplitter::Result::TooLong) {
            failed = true;
        } else if (next == LineSplitter::Result::Line) {
            Answer &answer = m_answer;
            if (parseAnswer(m_line, answer) != ParseError::None) {
                failed = true;
                continue;
            }
            heard = true;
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
                    result = kAnswered;
                }
                break;
            }
        } else {
            m_bytes.clear();
            const Transport::Io received = m_transport.receive(m_bytes, deadline);
            if (received == Transport::Io::Done) {
                m_splitter.feed(m_bytes);
            } else {
                failed = true;
                if (received == Transport::Io::TimedOut)
                    result = kTimedOut;
            }
        }
    }

    // Bytes after the final OK were sent unasked and would be taken for the
    // next answer.
    if (failed || m_splitter.pending() > 0)
        m_transport.close();
    // A splitter that had to hold a long answer gives its room back.
    if (m_line.capacity() > kKeptRoom) {
        m_splitter = LineSplitter();
        m_line = std::string();
    }
    if (m_bytes.capacity() > kKeptRoom)
        m_bytes = std::string();
    if (result == kDropped && !heard && !clientAnswers())
        return kNotSent;
    return result;
}

// After a request that went out and got nothing back: whether the client is
// still there. One that has gone (ended or killed while the program was idle,
// or while the request was on its way) took nothing, and the call then reads
// as one that found no client, as the next call will. The probe's connection
// is closed again, so that the next call connects anew and registers first.
bool DapiCore::clientAnswers()
{
    const bool answers = m_transport.open();
    m_transport.close();
    return answers;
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
        m_reregister.clear();
        appendRequest(m_reregister, RequestVerb::Register, *m_registeredApp, 0, {}, {});
        const int32_t result = exchange(m_reregister, false);
        return result == kGone ? kNotSent : result;
    }
    return kAnswered;
}

// m_request under the reconnect rule: a connection found closed is made anew,
// once, and the request sent again on it.
int32_t DapiCore::exchangeConnecting(bool wantTexts, bool reregister)
{
    for (int round = 0; round < 2; ++round) {
        const bool wasConnected = m_transport.isOpen();
        int32_t result = connectIfNeeded(reregister);
        if (result != kAnswered)
            return result;
        result = exchange(m_request, wantTexts);
        if (result != kGone)
            return result;
        if (!wasConnected)
            break;
    }
    return kNotSent;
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
    m_registeredApp = std::string(textOf(app));
    m_request.clear();
    appendRequest(m_request, RequestVerb::Register, textOf(app), 0, {}, {});
    return exchangeConnecting(false, false);
}

int32_t DapiCore::communicate(const char *app, int16_t code, char *text1, char *text2)
{
    if (!m_initialized || m_busy)
        return kNotSent;
    const CallGuard guard(m_busy);
    const std::string_view first = textOf(text1);
    const std::string_view second = textOf(text2);
    m_request.clear();
    appendRequest(m_request, RequestVerb::Communicate, textOf(app), code, first, second);
    const int32_t result = exchangeConnecting(true, true);
    if (result != kAnswered)
        return result;
    copyBack(text1, first.size(), m_answer.text1);
    copyBack(text2, second.size(), m_answer.text2);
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
    m_request.clear();
    appendRequest(m_request, RequestVerb::Unregister, textOf(app), 0, {}, {});
    const int32_t result = exchange(m_request, false);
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
