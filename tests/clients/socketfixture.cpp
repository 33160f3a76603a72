/*
 * Runs the client as a child process in a temporary directory and reaches it over a Unix socket
 * there. start() points the library at that socket, sends the child's output to files or to FIFOs,
 * and succeeds once a connection does. With FIFOs, the read ends stay undrained here until
 * readPipe() is called, so the child can fill them. RawPeer connects to the same path to send
 * hand-made bytes, so it needs a client that already serves.
 */
#include "clientfiles.h"
#include "clientfixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

bool connectTo(int fd, const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The comparison leaves room for the closing NUL, which the zeroed address supplies: with a
    // 108-byte sun_path, 107 bytes fit and 108 are refused.
    if (size_t(name.size()) >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    return ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0;
}

// Reads what fd holds now, without waiting.
QByteArray readNow(int fd)
{
    QByteArray bytes;
    char chunk[65536];
    ssize_t n;
    // On a non-blocking FIFO, read() gives -1 when it is empty but still has a writer, and 0 once
    // no writer is left; both end the loop.
    while (fd >= 0 && (n = ::read(fd, chunk, sizeof(chunk))) > 0)
        bytes.append(chunk, n);
    return bytes;
}

} // namespace

struct ClientFixture::Impl
{
    // Declared before process, so destroyed after it: the directory outlasts the QProcess whose
    // files lie in it.
    QTemporaryDir dir;
    QProcess process;
    int outReader = -1; // the pipes' ends, for Output::Unread
    int errReader = -1;

    QString path(const QString &name) const { return dir.filePath(name); }
    void closeReaders()
    {
        for (int *fd : {&outReader, &errReader})
            if (*fd >= 0)
                ::close(std::exchange(*fd, -1));
    }
    // A FIFO held open for reading, and read only when the test says so;
    // small ones as small as the system allows, so that a few messages fill
    // them.
    int unreadPipe(const QString &name, bool small)
    {
        // mkfifo() fails on a name that exists, so a restart must first remove the FIFO of the run
        // before.
        const QByteArray fifo = QFile::encodeName(path(name));
        ::unlink(fifo.constData());
        if (::mkfifo(fifo.constData(), 0600) != 0)
            return -1;
        // O_NONBLOCK lets this open succeed before there is a writer; O_CLOEXEC keeps the child
        // from holding a read end of its own output.
        const int reader = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (reader >= 0 && small)
            ::fcntl(reader, F_SETPIPE_SZ, 4096);
        return reader;
    }
};

ClientFixture::ClientFixture()
    : d(std::make_unique<Impl>())
{
}

ClientFixture::~ClientFixture()
{
    if (d->process.state() != QProcess::NotRunning && !stop(5000))
        kill();
    d->closeReaders();
}

QString ClientFixture::file(const QString &name) const { return d->path(name); }

QString ClientFixture::where() const { return d->path(u"client.sock"_s); }

QStringList ClientFixture::whereOptions() const { return {u"--socket"_s, where()}; }

QByteArray ClientFixture::lineEnd() { return "\n"; }

void ClientFixture::pointTheLibraryHere() const
{
    qputenv("VELMARCH_SOCKET", QFile::encodeName(where()));
}

bool ClientFixture::start(const QStringList &options, Output output)
{
    pointTheLibraryHere();
    d->closeReaders();
    m_output.clear();
    m_errors.clear();
    if (output == Output::Unread) {
        // Both read ends must be open before the child starts, since a blocking open of a FIFO for
        // writing waits for a reader.
        d->outReader = d->unreadPipe(u"chat.fifo"_s, false);
        d->errReader = d->unreadPipe(u"errors.fifo"_s, true);
        if (d->outReader < 0 || d->errReader < 0)
            return false;
        d->process.setStandardOutputFile(d->path(u"chat.fifo"_s));
        d->process.setStandardErrorFile(d->path(u"errors.fifo"_s));
    } else {
        // Append keeps what an earlier run wrote, so a test that restarts the client sees both
        // runs.
        d->process.setStandardOutputFile(d->path(u"client.chat"_s), QIODevice::Append);
        d->process.setStandardErrorFile(d->path(u"client.errors"_s), QIODevice::Append);
    }
    d->process.setProgram(clientProgram());
    d->process.setArguments(whereOptions() + QStringList{u"--log"_s, d->path(u"client.log"_s)} +
                            options);
    d->process.start();
    if (!d->process.waitForStarted(5000))
        return false;
    // The socket file alone proves nothing: a killed client leaves its file
    // behind, and its successor only replaces it once it listens.
    return QTest::qWaitFor([this] { return serving() || d->process.state() != QProcess::Running; },
                           5000) &&
           serving();
}

bool ClientFixture::serving() const
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool connected = fd >= 0 && connectTo(fd, where());
    if (fd >= 0)
        ::close(fd);
    return connected;
}

QStringList ClientFixture::stopWays() { return {u"SIGTERM"_s, u"SIGINT"_s, u"SIGHUP"_s}; }

bool ClientFixture::stop(int ms, const QString &way, qint64 *elapsed)
{
    if (d->process.state() == QProcess::NotRunning)
        return false;
    QElapsedTimer clock;
    clock.start();
    // An empty or unknown way falls through to SIGTERM.
    const int signal = way == u"SIGINT"_s ? SIGINT : way == u"SIGHUP"_s ? SIGHUP : SIGTERM;
    ::kill(static_cast<pid_t>(d->process.processId()), signal);
    const bool ended = d->process.waitForFinished(ms);
    if (elapsed)
        *elapsed = clock.elapsed();
    // Death by the signal itself is a CrashExit and gives false: the client has to catch the
    // signal and exit with 0.
    return ended && d->process.exitStatus() == QProcess::NormalExit && d->process.exitCode() == 0;
}

void ClientFixture::kill()
{
    d->process.kill();
    d->process.waitForFinished(5000);
}

bool ClientFixture::endsWithin(QProcess &process, int ms) { return process.waitForFinished(ms); }

std::optional<QByteArray> ClientFixture::readPipe(Stream stream) const
{
    // No pipe gives nullopt, an empty pipe an empty array. Reading consumes, so each call returns
    // just what came since the last.
    const int reader = stream == Stream::Output ? d->outReader : d->errReader;
    return reader >= 0 ? std::optional(readNow(reader)) : std::nullopt;
}

struct RawPeer::Impl
{
    int fd = -1;
};

RawPeer::RawPeer(const ClientFixture &client)
    : d(std::make_unique<Impl>())
{
    d->fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (d->fd >= 0 && !connectTo(d->fd, client.where()))
        ::close(std::exchange(d->fd, -1));
}

RawPeer::~RawPeer()
{
    if (d->fd >= 0)
        ::close(d->fd);
}

bool RawPeer::connected() const { return d->fd >= 0; }

bool RawPeer::send(const QByteArray &line)
{
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that would
    // end the test program.
    return d->fd >= 0 && ::send(d->fd, line.constData(), size_t(line.size()), MSG_NOSIGNAL) ==
                             ssize_t(line.size());
}

bool RawPeer::endedByClient(int ms)
{
    pollfd entry{d->fd, POLLIN, 0};
    char byte;
    // poll() bounds the wait, as recv() on this socket blocks. Only an orderly close gives 0; a
    // byte of answer gives 1, so false.
    return d->fd >= 0 && ::poll(&entry, 1, ms) == 1 && ::recv(d->fd, &byte, 1, 0) == 0;
}
