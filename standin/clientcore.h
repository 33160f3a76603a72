#pragma once

#include "protocol.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

// What velmarch-client does with the requests it receives, whatever carries
// them: the answer to each request, the line it shows in the chat log and the
// line it appends to the request log (docs/protocol.md).
namespace velmarch {

// The options both clients take; where carries the transport's own option
// (the socket path or the DDE service), empty for its default.
struct ClientOptions
{
    int busy = 0;
    // COMMUNICATE requests answered in full before every later one stalls;
    // negative: none stalls.
    int stallAfter = -1;
    // Milliseconds between the bytes of a COMMUNICATE answer; 0: all at once.
    int trickleMs = 0;
    // The COMMUNICATE request, counted from 1 over all peers, that gets no
    // answer at all; 0: none.
    int noAnswerAt = 0;
    // The COMMUNICATE request that gets its status and never the rest of its
    // answer, while the others are answered as usual; 0: none.
    int statusOnlyAt = 0;
    std::string logFile;
    std::string where;
};

// Parses argv. whereOption names the transport's option ("--socket"). On a
// bad option or value it returns nothing and puts the complaint in error;
// help is set (and the rest ignored) for --help or -h.
std::optional<ClientOptions> parseClientOptions(int argc, char **argv, const char *whereOption,
                                                bool &help, std::string &error);

// The usage text of either client. whereSyntax and whereHelp give the
// transport's own option ("--socket PATH" and what it does); over ends the
// sentence on what the client answers (", over DDE").
std::string clientUsage(const std::string &whereSyntax, const std::string &whereHelp,
                        const std::string &over);

// parseClientOptions() for main(): --help prints usage on stdout and a bad
// option says why on stderr, followed by usage; either way the options are
// nothing and exitStatus is what main() is to return (0, or 2).
std::optional<ClientOptions> clientOptionsOrUsage(int argc, char **argv, const char *whereOption,
                                                  const char *usage, int &exitStatus);

// One peer of the client: a connection or a conversation.
struct Peer
{
    int id = 0;
    int busyLeft = 0; // attempts still to answer with status 6
    LineSplitter splitter;
    // Sent a status and never the rest: no further request is answered.
    bool stalled = false;
};

class ClientCore
{
public:
    // Where the lines go; each is given without its line feed.
    class Output
    {
    public:
        virtual ~Output() = default;
        virtual void chat(const std::string &line) = 0;
        virtual void log(const std::string &line) = 0;
        // False when log() would drop what it is given: the line is then not
        // even made.
        virtual bool logging() const { return true; }
    };

    ClientCore(const ClientOptions &options, Output &output);

    // A peer that has just connected.
    Peer newPeer();

    enum class Next { Answer, NeedMore, Fault };
    // Takes the next complete request of peer, once its bytes have been fed
    // to peer.splitter. Answer: answer holds the answer to send back, all of
    // it unless the peer has just stalled or the request is one that gets
    // only its status (then just the status line) or none (then nothing). Fault: the peer sent something
    // malformed or over-long and is to be closed; why says what, for the
    // client's stderr. A stalled peer gets NeedMore for good.
    Next next(Peer &peer, std::string &answer, std::string &why);

private:
    // Puts the answer to request into out.
    void answer(Peer &peer, const Request &request, std::string &out);
    void log(const Request &request, std::optional<int> status);

    int m_busy;
    int m_stallAfter;
    int m_noAnswerAt;
    int m_statusOnlyAt;
    int m_answered = 0; // COMMUNICATE requests answered in full
    int m_received = 0; // COMMUNICATE requests received
    Output &m_output;
    std::chrono::steady_clock::time_point m_started;
    int m_nextId = 1;
    // Reused from request to request.
    std::string m_line;
    Request m_request;
};

// The request log's line for request, t seconds after the start.
std::string logLine(double seconds, const Request &request, std::optional<int> status);

} // namespace velmarch
