#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QProcess;

// velmarch-client under test, over this system's transport: a socket of its
// own on Linux, a DDE service of its own on Windows. One fixture of each
// system (socketfixture.cpp, ddefixture.cpp) serves the one client suite.
class ClientFixture
{
public:
    // Where the chat log (stdout) and the messages (stderr) go: files the test
    // reads back, or pipes read only when the test says so (a terminal on
    // hold, a console with a selection, a reader that stopped reading).
    enum class Output { Files, Unread };

    ClientFixture();
    ~ClientFixture(); // stops a client still running
    ClientFixture(const ClientFixture &) = delete;
    ClientFixture &operator=(const ClientFixture &) = delete;

    // Starts the client with options (besides its socket or service and a
    // request log) and points the library at it; true once it serves.
    bool start(const QStringList &options = {}, Output output = Output::Files);
    // Points the library at where(), as start() does, without a client.
    void pointTheLibraryHere() const;
    // Whether a client serves there now.
    bool serving() const;
    // The ways its user ends it (SIGTERM, SIGINT as Ctrl+C sends it, SIGHUP
    // as its terminal's close does; on Windows what a parent sends), by
    // name, for data tables.
    static QStringList stopWays();
    // Ends it the given way (the first when empty); true when it ended with
    // status 0 within ms. elapsed receives the time it took.
    bool stop(int ms, const QString &way = {}, qint64 *elapsed = nullptr);
    void kill();
    // Runs the client with options to its end, as for options it refuses:
    // its exit status; errors receives its stderr. -1 when it did not end.
    int runToEnd(const QStringList &options, QByteArray &errors);

    // The chat log so far, as bytes: for Output::Unread what the pipe holds
    // now is read first.
    QByteArray output();
    // The chat lines so far, without their time stamps.
    QStringList chat();
    // What it has said on stderr so far.
    QByteArray errors();
    // The requests it has logged, in order, one JSON object each.
    QList<QJsonObject> requests() const;
    QStringList operations() const;
    // The texts of the chat lines (code 0) received, as bytes.
    QList<QByteArray> spokenLines() const;

    // The socket path or the DDE service.
    QString where() const;
    // What ends a line of its output.
    static QByteArray lineEnd();

    struct Impl;

private:
    enum class Stream { Output, Errors };
    // What the client has written on stream so far: what its pipe gave, or
    // its file.
    QByteArray written(Stream stream);

    // Each transport's own part.
    // The options that point the client at where().
    QStringList whereOptions() const;
    // A file of the client's in the fixture's folder.
    QString file(const QString &name) const;
    // For Output::Unread, what the stream's pipe holds now; nothing when the
    // stream goes to its file.
    std::optional<QByteArray> readPipe(Stream stream) const;
    // Whether a client started for runToEnd() ends within ms.
    static bool endsWithin(QProcess &process, int ms);

    std::unique_ptr<Impl> d;
    // What the pipes have given since start(), for Output::Unread.
    QByteArray m_output;
    QByteArray m_errors;
};

// A connection (a conversation) of the test's own, for requests the library
// never sends.
class RawPeer
{
public:
    explicit RawPeer(const ClientFixture &client);
    ~RawPeer();
    RawPeer(const RawPeer &) = delete;
    RawPeer &operator=(const RawPeer &) = delete;

    bool connected() const;
    bool send(const QByteArray &line);
    // True once the client has ended the connection, within ms.
    bool endedByClient(int ms);

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};
