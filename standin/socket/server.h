#pragma once

#include "complain.h"
#include "outputwriter.h"
#include "clientcore.h"

#include <list>
#include <optional>
#include <string>

// The client's one loop: it accepts the peers on the listening socket, reads
// their requests, sends the answers, writes the chat log and ends on SIGINT,
// SIGTERM or SIGHUP, all from one poll() (or the recv() that stands in for
// it).
namespace velmarch {

// Longest wait of the recv() that looks for the next request of a sole peer
// right after its answer went out: a program speaking line after line sends
// it within this time, and then one call takes it where poll() and recv()
// would be two. Signals, new peers and the chat log wait at most about twice
// this (see m_pollDue).
constexpr auto kNextRequestWait = std::chrono::milliseconds(5);

struct Connection
{
    int fd = -1;
    velmarch::Peer peer;
    std::string output; // answer not yet written
    // While trickling, when the next byte of output is due.
    std::optional<Clock::time_point> trickleDue;
};

class Server final : public velmarch::ClientCore::Output
{
public:
    Server(const velmarch::ClientOptions &options, int logFd)
        : m_core(options, *this)
        , m_trickleMs(options.trickleMs)
        , m_logFd(logFd)
    {
    }

    void chat(const std::string &line) override;
    void log(const std::string &line) override;
    bool logging() const override { return m_logFd >= 0 && !m_logFailed; }

    // Runs until SIGINT, SIGTERM or SIGHUP arrives on signalFd.
    void run(int listenFd, int signalFd);
    // The last write of the chat log, which never waits, and the number of
    // its lines that never reached it, on stderr.
    void finishChat();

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
    OutputWriter &m_chat = chatLog();
    // An answer went out since the last recv() that waited for the next
    // request: worth waiting a moment for that request once more.
    bool m_answered = false;
    // Those recv() calls stand in for poll() until then, so that signals, new
    // peers and the chat log's timer are still looked at every few
    // milliseconds while a peer keeps sending.
    Clock::time_point m_pollDue;
};

} // namespace velmarch
