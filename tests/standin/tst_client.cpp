#include "printers.h"
#include "velmarchdapi.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// The stand-in library against the real velmarch-client process.

namespace {

std::vector<std::string> g_statuses;

void VELMARCH_CALL onStatus(const char *text)
{
    g_statuses.emplace_back(text);
}

void VELMARCH_CALL onNotice(const char *, int32_t, const char *) {}
void VELMARCH_CALL onText(const char *) {}

int32_t speak(const std::string &line)
{
    std::vector<char> empty(1, '\0');
    std::vector<char> text(line.begin(), line.end());
    text.push_back('\0');
    return DapiCommunicate("Vuderid", 0, empty.data(), text.data());
}

sockaddr_un addressOf(const std::string &path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    return address;
}

// The chat log without the time stamps.
QStringList chatLines(const QByteArray &output)
{
    static const QRegularExpression stamp(u"^\\[\\d\\d:\\d\\d:\\d\\d\\] "_s);
    QStringList lines;
    for (const QString &line : QString::fromUtf8(output).split(u'\n', Qt::SkipEmptyParts)) {
        if (!stamp.match(line).hasMatch())
            return {u"unstamped: "_s + line};
        lines << line.mid(11);
    }
    return lines;
}

// velmarch-client, stopped when the test ends as the user would stop it.
class ClientProcess : public QProcess {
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

class TestClient : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // ---- the chat log and the answers -----------------------------------------
    void chatLogAndJsonLog();
    void busyAnswersSixThenZero();
    void malformedRequestClosesOnlyThatConnection();

    // ---- the socket -----------------------------------------------------------
    void socketOwnerOnlyAndRemovedOnStop_data();
    void socketOwnerOnlyAndRemovedOnStop();
    void secondClientRefusesToStart();
    void staleSocketReplaced();
    void pathThatIsNoSocketKept();
    void peerOfAnotherUserRefused();

private:
    // Starts velmarch-client on m_path and waits for its socket.
    bool startClient(QProcess &process, const QStringList &options = {});
    QString clientProgram() const;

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
}

QString TestClient::clientProgram() const
{
    return QCoreApplication::applicationDirPath() + u"/velmarch-client"_s;
}

bool TestClient::startClient(QProcess &process, const QStringList &options)
{
    process.start(clientProgram(), QStringList{u"--socket"_s, QString::fromStdString(m_path)}
                                       + options);
    if (!process.waitForStarted(5000))
        return false;
    const bool appeared = QTest::qWaitFor([&] {
        return QFileInfo::exists(QString::fromStdString(m_path)) ||
               process.state() != QProcess::Running;
    }, 5000);
    // Created before listen(): give the client the moment between the two.
    return appeared && process.state() == QProcess::Running &&
           QTest::qWaitFor([&] {
               const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
               const sockaddr_un address = addressOf(m_path);
               const bool ok =
                   ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) ==
                   0;
               ::close(fd);
               return ok;
           }, 5000);
}

void TestClient::chatLogAndJsonLog()
{
    const QString logFile = m_dir.filePath(u"requests.log"_s);
    ClientProcess client;
    QVERIFY(startClient(client, {u"--log"_s, logFile}));
    QCOMPARE(InitDDE("Vuderid", onStatus, onNotice, onText), 1);
    QCOMPARE(DapiRegister("Vuderid"), 1);
    QCOMPARE(speak("Hello everyone \xb5"), 1);
    QCOMPARE(speak(""), 1);
    QCOMPARE(DapiUnregister("Vuderid"), 1);
    QCOMPARE(g_statuses, (std::vector<std::string>{"0", "0"}));

    QByteArray output;
    QTRY_VERIFY_WITH_TIMEOUT((output += client.readAllStandardOutput()).contains("Vuderid left"),
                             5000);
    QCOMPARE(chatLines(output), (QStringList{u"Vuderid joined"_s,
                                             u"Vuderid: Hello everyone <wave>"_s,
                                             u"Vuderid: (empty line)"_s, u"Vuderid left"_s}));

    QFile log(logFile);
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QList<QByteArray> entries = log.readAll().split('\n');
    QCOMPARE(entries.size(), 5);
    QVERIFY(entries.last().isEmpty());
    QStringList ops;
    double lastT = 0;
    for (qsizetype i = 0; i < 4; ++i) {
        QJsonParseError error;
        const QJsonObject entry = QJsonDocument::fromJson(entries[i], &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QVERIFY(entry.value(u"t"_s).toDouble() >= lastT);
        lastT = entry.value(u"t"_s).toDouble();
        QCOMPARE(entry.value(u"app"_s).toString(), u"56756465726964"_s);
        ops << entry.value(u"op"_s).toString();
    }
    QCOMPARE(ops, (QStringList{u"REGISTER"_s, u"COMMUNICATE"_s, u"COMMUNICATE"_s,
                               u"UNREGISTER"_s}));
    const QJsonObject line = QJsonDocument::fromJson(entries[1]).object();
    QCOMPARE(line.value(u"code"_s).toInt(-1), 0);
    QCOMPARE(line.value(u"text1"_s).toString(), QString());
    QCOMPARE(line.value(u"text2"_s).toString(), u"48656c6c6f2065766572796f6e6520b5"_s);
    QCOMPARE(line.value(u"status"_s).toInt(-1), 0);
    QVERIFY(QJsonDocument::fromJson(entries[0]).object().value(u"status"_s).isNull());
}

void TestClient::busyAnswersSixThenZero()
{
    ClientProcess client;
    QVERIFY(startClient(client, {u"--busy"_s, u"1"_s}));
    QCOMPARE(InitDDE("Vuderid", onStatus, onNotice, onText), 1);
    QCOMPARE(DapiRegister("Vuderid"), 1);
    for (int attempt = 0; attempt < 4; ++attempt)
        QCOMPARE(speak("a"), 1);
    QCOMPARE(g_statuses, (std::vector<std::string>{"6", "0", "6", "0"}));
    QByteArray output;
    QTRY_COMPARE_WITH_TIMEOUT((output += client.readAllStandardOutput()).count('\n'), 5, 5000);
    QCOMPARE(chatLines(output), (QStringList{u"Vuderid joined"_s, u"(busy) Vuderid: a"_s,
                                             u"Vuderid: a"_s, u"(busy) Vuderid: a"_s,
                                             u"Vuderid: a"_s}));
}

void TestClient::malformedRequestClosesOnlyThatConnection()
{
    ClientProcess client;
    QVERIFY(startClient(client));
    QCOMPARE(InitDDE("Vuderid", onStatus, onNotice, onText), 1);
    QCOMPARE(DapiRegister("Vuderid"), 1);

    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un address = addressOf(m_path);
    QCOMPARE(::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)), 0);
    QCOMPARE(::send(fd, "REGISTER 4\n", 11, MSG_NOSIGNAL), ssize_t{11});
    char byte;
    QCOMPARE(::recv(fd, &byte, 1, 0), ssize_t{0});
    ::close(fd);

    QCOMPARE(speak("still here"), 1);
    QByteArray errors;
    QTRY_VERIFY_WITH_TIMEOUT(
        (errors += client.readAllStandardError()).contains("malformed request"), 5000);
}

void TestClient::socketOwnerOnlyAndRemovedOnStop_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void TestClient::socketOwnerOnlyAndRemovedOnStop()
{
    QFETCH(int, signal);
    ClientProcess client;
    QVERIFY(startClient(client));
    struct stat info{};
    QCOMPARE(::lstat(m_path.c_str(), &info), 0);
    QVERIFY(S_ISSOCK(info.st_mode));
    QCOMPARE(info.st_mode & 0777, mode_t{0600});

    ::kill(static_cast<pid_t>(client.processId()), signal);
    QVERIFY(client.waitForFinished(5000));
    QCOMPARE(client.exitStatus(), QProcess::NormalExit);
    QCOMPARE(client.exitCode(), 0);
    QVERIFY(!QFileInfo::exists(QString::fromStdString(m_path)));
}

void TestClient::secondClientRefusesToStart()
{
    ClientProcess first;
    QVERIFY(startClient(first));
    ClientProcess second;
    second.start(clientProgram(), {u"--socket"_s, QString::fromStdString(m_path)});
    QVERIFY(second.waitForFinished(5000));
    QVERIFY(second.exitCode() != 0);
    QVERIFY(second.readAllStandardError().contains("already listening on " + m_path));

    QCOMPARE(InitDDE("Vuderid", onStatus, onNotice, onText), 1);
    QCOMPARE(speak("first still serves"), 1);
    QCOMPARE(g_statuses, std::vector<std::string>{"0"});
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
    QTRY_VERIFY_WITH_TIMEOUT(
        (errors += client.readAllStandardError()).contains("removed the stale socket"), 5000);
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
#include "tst_client.moc"
