#pragma once

#include "link/velmarchdapi.h"
#include "protocol.h"

#include <chrono>
#include <optional>
#include <string>

// What the stand-in library does, whatever carries its lines: the state kept
// between calls, the reconnect rule, one exchange of a request for its answer
// with the callbacks of the event lines, and the copy of the texts back into
// the caller's buffers. A transport only moves bytes (docs/protocol.md).
namespace velmarch {

using Clock = std::chrono::steady_clock;

// Longest wait for one complete answer. VELMARCH_TIMEOUT_MS may shorten it
// (tests do), never lengthen it.
inline constexpr int kAnswerTimeoutMs = 5000;

// VELMARCH_TIMEOUT_MS when it is a whole number from 1 to kAnswerTimeoutMs,
// else kAnswerTimeoutMs.
int timeoutFromEnvironment();

// The results of DapiRegister, DapiCommunicate and DapiUnregister (see
// velmarchdapi.h).
inline constexpr int32_t kAnswered = 1;
inline constexpr int32_t kNotSent = 0;
inline constexpr int32_t kDropped = -1;
inline constexpr int32_t kTimedOut = -2;

// One connection to the client at a time.
class Transport
{
public:
    // How sending or receiving ended. Gone: the connection was found closed
    // before any of the request went out, so it may be sent again on a new
    // one.
    enum class Io { Done, TimedOut, Failed, Gone };

    virtual ~Transport() = default;

    // Reads where the client is to be found (called by InitDDE).
    virtual void configure() = 0;
    // Drops any connection and opens a fresh one; false when no client of
    // ours answers.
    virtual bool open() = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // Passes the request, newline included, on to the client.
    virtual Io send(const std::string &line, Clock::time_point deadline) = 0;
    // Appends to bytes what the client sent next, waiting for it until
    // deadline; Failed when the connection can bring nothing more.
    virtual Io receive(std::string &bytes, Clock::time_point deadline) = 0;
};

// The seven calls of the library over one transport. Not thread safe: the
// library serves the one thread of its caller, and a call made while another
// is under way (from a callback, or from a window message dispatched while a
// transport waits) does nothing and returns 0.
class DapiCore
{
public:
    explicit DapiCore(Transport &transport)
        : m_transport(transport)
    {
    }
    DapiCore(const DapiCore &) = delete;
    DapiCore &operator=(const DapiCore &) = delete;

    int32_t init(VelmarchStatusCallback status, VelmarchNoticeCallback notice,
                 VelmarchTextCallback text);
    int32_t registerApp(const char *app);
    int32_t communicate(const char *app, int16_t code, char *text1, char *text2);
    int32_t unregisterApp(const char *app);
    int32_t kill();

    // The answer bound in force, for transports that wait on their own.
    int timeoutMs() const { return m_timeoutMs; }

private:
    // Each returns the call's result; after kAnswered, m_answer holds the
    // final OK line with its texts (empty for REGISTER and UNREGISTER).
    int32_t exchange(const std::string &line, bool wantTexts);
    int32_t connectIfNeeded(bool reregister);
    bool clientAnswers();
    // Sends m_request.
    int32_t exchangeConnecting(bool wantTexts, bool reregister);
    void reset();

    Transport &m_transport;
    bool m_initialized = false;
    bool m_busy = false;
    int m_timeoutMs = kAnswerTimeoutMs;
    VelmarchStatusCallback m_status = nullptr;
    VelmarchNoticeCallback m_notice = nullptr;
    VelmarchTextCallback m_text = nullptr;
    // Name of the last DapiRegister not followed by DapiUnregister; sent again
    // after a reconnect so that a client started late still knows us.
    std::optional<std::string> m_registeredApp;
    // Kept from call to call so that a line costs no allocation once they
    // have grown to its size.
    std::string m_request;
    std::string m_reregister;
    LineSplitter m_splitter;
    std::string m_line;
    std::string m_bytes;
    Answer m_answer;
};

// The library's one core, made by its transport's file on first use; the
// exported functions (dapiexports.cpp) call it.
DapiCore &dapiCore();

} // namespace velmarch
