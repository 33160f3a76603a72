#include "../clients/dapicalls.h"
#include "printers.h"
#include "velmarchdapi.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTest>

#include <csignal>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// The stand-in library against the real velmarch-client process.

namespace {

int32_t speak(const std::string &line) { return speakThrough(DapiCommunicate, line); }

sockaddr_un addressOf(const std::string &path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    return address;
}

// velmarch-client, stopped when the test ends as the user would stop it.
class ClientProcess : public QProcess
{
public:
    ~ClientProcess() override
    {
        if (state() != QProcess::NotRunning) {
            terminate();
            waitForFinished(5000);
        }
    }
};

} // namespace

class TestClient : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // ---- a terminal on hold ----------------------------------------------------
    void heldTerminalCostsOnlyLines();

    // ---- the socket -----------------------------------------------------------
    void socketOwnerOnlyAndRemovedOnStop_data();
    void socketOwnerOnlyAndRemovedOnStop();
    void staleSocketReplaced();
    void pathThatIsNoSocketKept();
    void symbolicLinkToASocketNotFollowed();
    void peerOfAnotherUserRefused();

private:
    // Starts velmarch-client on m_path and waits for its socket.
    bool startClient(QProcess &process, const QStringList &options = {});
    QString clientProgram() const;
    // A FIFO for the client's stdout, held open for reading and never read
    // unless the test does: a terminal on hold, a pipe nobody empties.
    int stuckOutput(QProcess &process);

    QTemporaryDir m_dir;
    std::string m_path;
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

void TestClient::init()
{
    QVERIFY(m_dir.isValid());
    m_path = m_dir.filePath(u"client.sock"_s).toStdString();
    ::unlink(m_path.c_str());
    qputenv("VELMARCH_SOCKET", QByteArray::fromStdString(m_path));
    qunsetenv("VELMARCH_TIMEOUT_MS");
    g_statuses.clear();
}

void TestClient::cleanup()
{
    KillDDE();
    qunsetenv("VELMARCH_TIMEOUT_MS");
}

int TestClient::stuckOutput(QProcess &process)
{
    const QByteArray fifo = QFile::encodeName(m_dir.filePath(u"chat.fifo"_s));
    ::unlink(fifo.constData());
    if (::mkfifo(fifo.constData(), 0600) != 0)
        return -1;
    const int reader = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    process.setStandardOutputFile(QString::fromLocal8Bit(fifo));
    return reader;
}

QString TestClient::clientProgram() const
{
    return QCoreApplication::applicationDirPath() + u"/velmarch-client"_s;
}

bool TestClient::startClient(QProcess &process, const QStringList &options)
{
    process.start(clientProgram(),
                  QStringList{u"--socket"_s, QString::fromStdString(m_path)} + options);
    if (!process.waitForStarted(5000))
        return false;
    const bool appeared = QTest::qWaitFor(
        [&] {
            return QFileInfo::exists(QString::fromStdString(m_path)) ||
                   process.state() != QProcess::Running;
        },
        5000);
    // Created before listen(): give the client the moment between the two.
    return appeared && process.state() == QProcess::Running &&
           QTest::qWaitFor(
               [&] {
                   const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                   const sockaddr_un address = addressOf(m_path);
                   const bool ok = ::connect(fd, reinterpret_cast<const sockaddr *>(&address),
                                             sizeof(address)) == 0;
                   ::close(fd);
                   return ok;
               },
               5000);
}

// The terminal the client runs in, held as Ctrl+S holds it (its output
// stopped): the client goes on answering, drops the chat lines it has no
// room for and says how many once the terminal moves again, and ends at once
// when told to while held.
void TestClient::heldTerminalCostsOnlyLines()
{
    int master = -1;
    int slave = -1;
    QCOMPARE(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    const auto closeBoth = qScopeGuard([&] {
        ::close(master);
        ::close(slave);
    });
    for (const int fd : {master, slave})
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    QByteArray shown;
    const auto readTerminal = [&] {
        char chunk[65536];
        ssize_t n;
        while ((n = ::read(master, chunk, sizeof(chunk))) > 0)
            shown.append(chunk, n);
        return shown;
    };

    ClientProcess client;
    client.setChildProcessModifier([slave] {
        ::dup2(slave, STDOUT_FILENO);
        ::dup2(slave, STDERR_FILENO);
    });
    QVERIFY(startClient(client));
    QTRY_VERIFY(readTerminal().contains("listening on"));
    QCOMPARE(::tcflow(slave, TCOOFF), 0);

    // A complaint, into the held terminal: the next peer is served all the
    // same.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un address = addressOf(m_path);
    QCOMPARE(::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)), 0);
    QCOMPARE(::send(fd, "REGISTER 4\n", 11, MSG_NOSIGNAL), ssize_t{11});
    pollfd closed{fd, POLLIN, 0};
    QCOMPARE(::poll(&closed, 1, 5000), 1);
    char byte;
    QCOMPARE(::recv(fd, &byte, 1, 0), ssize_t{0});
    ::close(fd);
    QCOMPARE(InitDDE("Vuderid", onStatus, onNotice, onText), 1);
    QCOMPARE(DapiRegister("Vuderid"), 1);
    // 2 MB of chat: twice what the client keeps for a terminal on hold.
    constexpr int Lines = 1000;
    const std::string line(2000, 'x');
    for (int i = 0; i < Lines; ++i)
        QCOMPARE(speak(line), 1);
    QCOMPARE(g_statuses.size(), std::size_t(Lines));

    // Moving again, the terminal shows the complaint, the lines kept and how
    // many were dropped.
    QCOMPARE(::tcflow(slave, TCOON), 0);
    static const QRegularExpression note(
        u"velmarch-client: (\\d+) chat line\\(s\\) dropped: the chat log was not being read"_s);
    QTRY_VERIFY_WITH_TIMEOUT(note.match(QString::fromUtf8(readTerminal())).hasMatch(), 10000);
    QCOMPARE(speak("after"), 1);
    QTRY_VERIFY_WITH_TIMEOUT(readTerminal().contains("Vuderid: after"), 10000);
    QVERIFY(shown.contains("malformed request"));
    int dropped = 0;
    for (const QRegularExpressionMatch &match : note.globalMatch(QString::fromUtf8(shown)))
        dropped += match.captured(1).toInt();
    const int kept = int(shown.count(QByteArray::fromStdString(line)));
    qInfo("held terminal: %d of %d chat lines shown, %d dropped", kept, Lines, dropped);
    QCOMPARE(kept + dropped, Lines);

    // Held again, with chat waiting: SIGTERM ends it within a second.
    QCOMPARE(::tcflow(slave, TCOOFF), 0);
    for (int i = 0; i < 100; ++i)
        QCOMPARE(speak(line), 1);
    KillDDE();
    QElapsedTimer clock;
    clock.start();
    ::kill(static_cast<pid_t>(client.processId()), SIGTERM);
    QVERIFY(client.waitForFinished(5000));
    QVERIFY2(clock.elapsed() < 1000, QByteArray::number(clock.elapsed()).constData());
    QCOMPARE(client.exitCode(), 0);
    QVERIFY(!QFileInfo::exists(QString::fromStdString(m_path)));
    QCOMPARE(::tcflow(slave, TCOON), 0);
}

void TestClient::socketOwnerOnlyAndRemovedOnStop_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP, the terminal closed") << int(SIGHUP);
}

void TestClient::socketOwnerOnlyAndRemovedOnStop()
{
    QFETCH(int, signal);
    ClientProcess client;
    QVERIFY(startClient(client));
    struct stat info
    {};
    QCOMPARE(::lstat(m_path.c_str(), &info), 0);
    QVERIFY(S_ISSOCK(info.st_mode));
    QCOMPARE(info.st_mode & 0777, mode_t{0600});

    ::kill(static_cast<pid_t>(client.processId()), signal);
    QVERIFY(client.waitForFinished(5000));
    QCOMPARE(client.exitStatus(), QProcess::NormalExit);
    QCOMPARE(client.exitCode(), 0);
    QVERIFY(!QFileInfo::exists(QString::fromStdString(m_path)));
}

void TestClient::staleSocketReplaced()
{
    // A socket file left behind by a client that died.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un address = addressOf(m_path);
    QCOMPARE(::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)), 0);
    ::close(fd);
    QVERIFY(QFileInfo::exists(QString::fromStdString(m_path)));

    ClientProcess client;
    QVERIFY(startClient(client));
    QCOMPARE(InitDDE("Vuderid", onStatus, onNotice, onText), 1);
    QCOMPARE(speak("hello"), 1);
    QByteArray errors;
    QTRY_VERIFY_WITH_TIMEOUT((errors += client.readAllStandardError())
                                 .contains("removed the stale socket"),
                             5000);
}

void TestClient::pathThatIsNoSocketKept()
{
    QFile file(QString::fromStdString(m_path));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("keep me");
    file.close();

    ClientProcess client;
    client.start(clientProgram(), {u"--socket"_s, QString::fromStdString(m_path)});
    QVERIFY(client.waitForFinished(5000));
    QVERIFY(client.exitCode() != 0);
    QVERIFY(client.readAllStandardError().contains("is not a socket"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("keep me"));
}

void TestClient::symbolicLinkToASocketNotFollowed()
{
    ClientProcess client;
    QVERIFY(startClient(client));
    const std::string link = m_dir.filePath(u"link.sock"_s).toStdString();
    QCOMPARE(::symlink(m_path.c_str(), link.c_str()), 0);

    // A client told to listen there leaves the link alone.
    ClientProcess second;
    second.start(clientProgram(), {u"--socket"_s, QString::fromStdString(link)});
    QVERIFY(second.waitForFinished(5000));
    QVERIFY(second.exitCode() != 0);
    QVERIFY(second.readAllStandardError().contains("is a symbolic link"));
    struct stat info
    {};
    QCOMPARE(::lstat(link.c_str(), &info), 0);
    QVERIFY(S_ISLNK(info.st_mode));

    // The library does not follow it to the socket behind.
    qputenv("VELMARCH_SOCKET", QByteArray::fromStdString(link));
    QCOMPARE(InitDDE("Vuderid", onStatus, onNotice, onText), 0);
    QCOMPARE(DapiRegister("Vuderid"), 0);
    QCOMPARE(speak("through the link"), 0);
    QVERIFY(g_statuses.empty());
    QTest::qWait(100);
    QVERIFY(!client.readAllStandardOutput().contains("joined"));
}

void TestClient::peerOfAnotherUserRefused()
{
    if (::geteuid() != 0)
        QSKIP("needs root to connect as another user");
    ClientProcess client;
    QVERIFY(startClient(client));
    // Open the way to the socket, so that only the peer check stands between
    // the other user and the client.
    QVERIFY(::chmod(m_dir.path().toLocal8Bit().constData(), 0755) == 0);
    QVERIFY(::chmod(m_path.c_str(), 0666) == 0);

    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // Only async-signal-safe calls from here on.
        ::alarm(10);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(100);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const sockaddr_un address = addressOf(m_path);
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0)
            ::_exit(101);
        [[maybe_unused]] ssize_t n = ::send(fd, "REGISTER 41\n", 12, MSG_NOSIGNAL);
        char byte;
        // Refused: the connection ends without an answer.
        ::_exit(::recv(fd, &byte, 1, 0) <= 0 ? 0 : 102);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);

    QByteArray errors;
    QTRY_VERIFY_WITH_TIMEOUT((errors += client.readAllStandardError())
                                 .contains("refused a connection from user 65534"),
                             5000);
    QByteArray output = client.readAllStandardOutput();
    QVERIFY(!output.contains("joined"));
}

QTEST_GUILESS_MAIN(TestClient)
#include "tst_socketclient.moc"
