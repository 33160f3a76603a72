/*
 * Runs the library's calls in the test process against a velmarch-client child process, the two
 * joined by a Unix socket. init() picks the socket path and hands it to the library through the
 * environment, while startClient() hands the same path to the client as an option and returns once
 * the client accepts connections. A line sent by speak() then shows up in several places: its
 * return value, the statuses gathered in g_statuses, and the client's chat log, error output and
 * JSON log. The tests compare these with each other, so a line the library gives up on can still
 * be seen to have reached the client. Some tests leave the library out and talk to the socket
 * directly, or only look at how the client starts and ends.
 */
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
#include <QTest>

#include <csignal>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// The stand-in library against the real velmarch-client process.

namespace {

// Statuses in the order of their arrival. It sits at file scope because the callback gets no
// context argument; init() empties it, so a test sees its own statuses alone.
std::vector<std::string> g_statuses;

// Copies the text, so nothing here depends on how long the library keeps the pointer valid.
void VELMARCH_CALL onStatus(const char *text) { g_statuses.emplace_back(text); }

void VELMARCH_CALL onNotice(const char *, int32_t, const char *) {}
void VELMARCH_CALL onText(const char *) {}

// Says one line and returns the library's result. The tests here expect 1 for an answer in full,
// even a busy one, 0 without a connection, -1 for a line over the limit and -2 for a time-out.
int32_t speak(const std::string &line)
{
    // Both texts go in as writable buffers ending in NUL. The first is always the empty string; a
    // NUL inside the line would cut it short there.
    std::vector<char> empty(1, '\0');
    std::vector<char> text(line.begin(), line.end());
    text.push_back('\0');
    return DapiCommunicate("Vuderid", 0, empty.data(), text.data());
}

// The path must be shorter than sun_path, as the copy does not check its length. The zeroed
// structure supplies the NUL after it.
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
    // The stamp is 11 characters, two brackets, eight for the time and a blank, which is why
    // mid(11) below leaves the bare text: "[12:34:56] Vuderid joined" becomes "Vuderid joined".
    static const QRegularExpression stamp(u"^\\[\\d\\d:\\d\\d:\\d\\d\\] "_s);
    QStringList lines;
    for (const QString &line : QString::fromUtf8(output).split(u'\n', Qt::SkipEmptyParts)) {
        // A line without a stamp becomes the whole result, so the caller's comparison fails and
        // prints the offending line.
        if (!stamp.match(line).hasMatch())
            return {u"unstamped: "_s + line};
        lines << line.mid(11);
    }
    return lines;
}

// velmarch-client, stopped when the test ends as the user would stop it.
class ClientProcess : public QProcess
{
public:
    // Also runs when a failed check returns early from a test. SIGTERM gives the client up to 5
    // seconds to clean up; after that QProcess's own destructor kills it.
    ~ClientProcess() override
    {
        if (state() != QProcess::NotRunning) {
            terminate();
            waitForFinished(5000);
        }
    }
};

} // namespace

// Qt Test runs init() and cleanup() around every slot, and around every row of a slot with a
// _data() function. The temporary folder outlives them all, so a test that reuses a file name in
// it has to clear the old file first.
class TestClient : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // ---- the chat log and the answers -----------------------------------------
    void chatLogAndJsonLog();
    void busyAnswersSixThenZero();
    void malformedRequestClosesOnlyThatConnection();
    void requestOverTheLimitIsDropped();
    void stalledAnswerEndsInATimeOut();
    void trickledAnswer_data();
    void trickledAnswer();
    void oneLineLeftUnfinished_data();
    void oneLineLeftUnfinished();
    void badOptionRefused_data();
    void badOptionRefused();

    // ---- a chat log nobody reads ---------------------------------------------
    void unreadChatLogNeverStallsTheClient();
    void endsPromptlyWhileItsChatLogIsStuck();

    // ---- the socket -----------------------------------------------------------
    void socketOwnerOnlyAndRemovedOnStop_data();
    void socketOwnerOnlyAndRemovedOnStop();
    void secondClientRefusesToStart();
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
    // The socket path both sides use. It is a std::string because most of its uses are system
    // calls.
    std::string m_path;
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

// Puts back what an earlier test may have changed: a file left at the socket path, VELMARCH_SOCKET
// pointing at a link, a short time-out, old statuses.
void TestClient::init()
{
    QVERIFY(m_dir.isValid());
    m_path = m_dir.filePath(u"client.sock"_s).toStdString();
    ::unlink(m_path.c_str());
    // The library runs inside this process, so its settings go into this process's own
    // environment, and have to be there before a test calls it.
    qputenv("VELMARCH_SOCKET", QByteArray::fromStdString(m_path));
    qunsetenv("VELMARCH_TIMEOUT_MS");
    g_statuses.clear();
}

// Done here and not in the tests because a failed check leaves the test function at once. The
// test's local ClientProcess is already destroyed by then, so the client has been stopped before
// KillDDE() runs.
void TestClient::cleanup()
{
    KillDDE();
    qunsetenv("VELMARCH_TIMEOUT_MS");
}

// Returns the reading end, which the caller closes, or -1. Call it before the process starts,
// since the redirection takes effect at the start. From then on the chat log is read from this
// descriptor and not through QProcess.
int TestClient::stuckOutput(QProcess &process)
{
    // The name is the same for every test in the shared folder, and mkfifo() fails on a name that
    // exists, hence the unlink() first.
    const QByteArray fifo = QFile::encodeName(m_dir.filePath(u"chat.fifo"_s));
    ::unlink(fifo.constData());
    if (::mkfifo(fifo.constData(), 0600) != 0)
        return -1;
    // Opened before the client is started: opening a FIFO for writing waits for a reader.
    // O_NONBLOCK lets this open succeed with no writer yet, and later makes read() return at once
    // when the FIFO is empty.
    const int reader = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    process.setStandardOutputFile(QString::fromLocal8Bit(fifo));
    return reader;
}

// The client program has to be in the same folder as the test program.
QString TestClient::clientProgram() const
{
    return QCoreApplication::applicationDirPath() + u"/velmarch-client"_s;
}

// Returns true only when the client is running and has accepted a trial connection. It waits in
// steps of up to 5 seconds each: for the process, for the socket file, for the connection. Only
// use it for a client that should come up; tests of a refused start launch the process themselves.
bool TestClient::startClient(QProcess &process, const QStringList &options)
{
    process.start(clientProgram(),
                  QStringList{u"--socket"_s, QString::fromStdString(m_path)} + options);
    if (!process.waitForStarted(5000))
        return false;
    const bool appeared = QTest::qWaitFor(
        [&] {
            // A client that exits early ends the wait too; the state check after it then turns
            // that into a failure. If a stale file is already at the path, this wait passes at
            // once and the connection attempts below do the waiting.
            return QFileInfo::exists(QString::fromStdString(m_path)) ||
                   process.state() != QProcess::Running;
        },
        5000);
    // Created before listen(): give the client the moment between the two.
    return appeared && process.state() == QProcess::Running &&
           QTest::qWaitFor(
               [&] {
                   // A fresh socket for every attempt. Until the client calls listen() the connect
                   // is refused and qWaitFor() tries again. The client therefore sees at least one
                   // connection that closes without sending anything.
                   const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                   const sockaddr_un address = addressOf(m_path);
                   const bool ok = ::connect(fd, reinterpret_cast<const sockaddr *>(&address),
                                             sizeof(address)) == 0;
                   ::close(fd);
                   return ok;
               },
               5000);
}

// Follows one session through both logs: the chat log shows readable text, the JSON log the same
// texts as hexadecimal bytes.
void TestClient::chatLogAndJsonLog()
{
    const QString logFile = m_dir.filePath(u"requests.log"_s);
    ClientProcess client;
    QVERIFY(startClient(client, {u"--log"_s, logFile}));
    QCOMPARE(InitDDE("Vuderid", onStatus, onNotice, onText), 1);
    QCOMPARE(DapiRegister("Vuderid"), 1);
    // The byte b5 is the interesting one: the chat log must show it as <wave>, the JSON log must
    // keep it as b5.
    QCOMPARE(speak("Hello everyone \xb5"), 1);
    QCOMPARE(speak(""), 1);
    QCOMPARE(DapiUnregister("Vuderid"), 1);
    // One status for each spoken line; registering and unregistering bring none.
    QCOMPARE(g_statuses, (std::vector<std::string>{"0", "0"}));

    QByteArray output;
    // Each read empties the process's buffer, so the pieces are added up until the last expected
    // line is there.
    QTRY_VERIFY_WITH_TIMEOUT((output += client.readAllStandardOutput()).contains("Vuderid left"),
                             5000);
    QCOMPARE(chatLines(output),
             (QStringList{u"Vuderid joined"_s, u"Vuderid: Hello everyone <wave>"_s,
                          u"Vuderid: (empty line)"_s, u"Vuderid left"_s}));

    QFile log(logFile);
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QList<QByteArray> entries = log.readAll().split('\n');
    // Four entries, each ended by a line feed, split into five parts, the last one empty.
    QCOMPARE(entries.size(), 5);
    QVERIFY(entries.last().isEmpty());
    QStringList ops;
    double lastT = 0;
    for (qsizetype i = 0; i < 4; ++i) {
        QJsonParseError error;
        const QJsonObject entry = QJsonDocument::fromJson(entries[i], &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        // Times may be equal but must not run backwards.
        QVERIFY(entry.value(u"t"_s).toDouble() >= lastT);
        lastT = entry.value(u"t"_s).toDouble();
        // The seven bytes of "Vuderid" in hexadecimal.
        QCOMPARE(entry.value(u"app"_s).toString(), u"56756465726964"_s);
        ops << entry.value(u"op"_s).toString();
    }
    QCOMPARE(ops, (QStringList{u"REGISTER"_s, u"COMMUNICATE"_s, u"COMMUNICATE"_s, u"UNREGISTER"_s}));
    const QJsonObject line = QJsonDocument::fromJson(entries[1]).object();
    // The default of -1 keeps an absent field from passing for the expected 0.
    QCOMPARE(line.value(u"code"_s).toInt(-1), 0);
    QCOMPARE(line.value(u"text1"_s).toString(), QString());
    QCOMPARE(line.value(u"text2"_s).toString(), u"48656c6c6f2065766572796f6e6520b5"_s);
    QCOMPARE(line.value(u"status"_s).toInt(-1), 0);
    // A request without a status must log an explicit null. An absent key would give an undefined
    // value, for which isNull() is false.
    QVERIFY(QJsonDocument::fromJson(entries[0]).object().value(u"status"_s).isNull());
}

// With --busy 1 every line is turned down once and taken when it is said again, so four attempts
// with the same text make two full rounds.
void TestClient::busyAnswersSixThenZero()
{
    ClientProcess client;
    QVERIFY(startClient(client, {u"--busy"_s, u"1"_s}));
    QCOMPARE(InitDDE("Vuderid", onStatus, onNotice, onText), 1);
    QCOMPARE(DapiRegister("Vuderid"), 1);
    for (int attempt = 0; attempt < 4; ++attempt)
        QCOMPARE(speak("a"), 1);
    // speak() returned 1 all four times; only the status tells a busy answer, 6, from a line that
    // was taken, 0.
    QCOMPARE(g_statuses, (std::vector<std::string>{"6", "0", "6", "0"}));
    QByteArray output;
    // Waits for five line feeds, the join and four lines, so the last line is complete before the
    // comparison.
    QTRY_COMPARE_WITH_TIMEOUT((output += client.readAllStandardOutput()).count('\n'), 5, 5000);
    QCOMPARE(chatLines(output),
             (QStringList{u"Vuderid joined"_s, u"(busy) Vuderid: a"_s, u"Vuderid: a"_s,
                          u"(busy) Vuderid: a"_s, u"Vuderid: a"_s}));
}

void TestClient::malformedRequestClosesOnlyThatConnection()
{
    ClientProcess client;
    QVERIFY(startClient(client));
    QCOMPARE(InitDDE("Vuderid", onStatus, onNotice, onText), 1);
    QCOMPARE(DapiRegister("Vuderid"), 1);

    // A second connection next to the library's own, to send bytes the library would not send
    // itself.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un address = addressOf(m_path);
    QCOMPARE(::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)), 0);
    // Malformed because "4" is half a hexadecimal byte. MSG_NOSIGNAL turns a connection closed too
    // early into an error return instead of a SIGPIPE that would end the test program.
    QCOMPARE(::send(fd, "REGISTER 4\n", 11, MSG_NOSIGNAL), ssize_t{11});
    char byte;
    // A result of 0 means that the client closed the connection without writing any answer.
    QCOMPARE(::recv(fd, &byte, 1, 0), ssize_t{0});
    ::close(fd);

    // The library's connection, opened before the bad request, must still work.
    QCOMPARE(speak("still here"), 1);
    QByteArray errors;
    QTRY_VERIFY_WITH_TIMEOUT((errors += client.readAllStandardError()).contains("malformed request"),
                             5000);
}

// A line too long for the link must not pass for one the client took.
void TestClient::requestOverTheLimitIsDropped()
{
    ClientProcess client;
    QVERIFY(startClient(client));
    QCOMPARE(InitDDE("Vuderid", onStatus, onNotice, onText), 1);
    QCOMPARE(DapiRegister("Vuderid"), 1);
    // Written as hexadecimal, over 1 MiB on the wire.
    QCOMPARE(speak(std::string(600000, 'a')), -1);
    // 600000 characters make 1200000 hexadecimal digits, more than the 1048576 bytes of 1 MiB. The
    // call fails without any status, and the next line goes through as usual.
    QVERIFY(g_statuses.empty());
    QCOMPARE(speak("next"), 1);
    QCOMPARE(g_statuses, std::vector<std::string>{"0"});
}

// The 1 in --stall 1 is the number of lines answered in full. It counts over the client's whole
// life, not per connection: "again" is the first line on its connection and stalls all the same.
void TestClient::stalledAnswerEndsInATimeOut()
{
    qputenv("VELMARCH_TIMEOUT_MS", "500");
    ClientProcess client;
    QVERIFY(startClient(client, {u"--stall"_s, u"1"_s}));
    QCOMPARE(InitDDE("Vuderid", onStatus, onNotice, onText), 1);
    QCOMPARE(DapiRegister("Vuderid"), 1);
    QCOMPARE(speak("taken"), 1);
    // Every later line: the status, then silence until the library gives up;
    // the library connects anew for the next one, and it stalls again.
    for (const char *line : {"stalled", "again"}) {
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(speak(line), -2);
        // The time-out is 500 ms. The lower bound allows 50 ms for timers that disagree, the upper
        // one leaves room for a slow machine.
        QVERIFY2(timer.elapsed() >= 450 && timer.elapsed() < 3000,
                 QByteArray::number(timer.elapsed()).constData());
    }
    // The status comes before the silence, so the two lines that timed out reported theirs as
    // well.
    QCOMPARE(g_statuses, (std::vector<std::string>{"0", "0", "0"}));

    // A stalled client still ends at once when told to.
    ::kill(static_cast<pid_t>(client.processId()), SIGTERM);
    QVERIFY(client.waitForFinished(3000));
    QCOMPARE(client.exitCode(), 0);
    // Both stalled lines are in the chat log although speak() returned -2 for them. The second
    // "joined" comes from the new connection, on which the library registers again without being
    // asked.
    QCOMPARE(chatLines(client.readAllStandardOutput()),
             (QStringList{u"Vuderid joined"_s, u"Vuderid: taken"_s, u"Vuderid: stalled"_s,
                          u"Vuderid joined"_s, u"Vuderid: again"_s}));
}

void TestClient::trickledAnswer_data()
{
    QTest::addColumn<int>("byteMs");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<int>("result");
    QTest::addColumn<std::vector<std::string>>("statuses");

    // "STATUS 30\n" is 10 bytes, "OK - 6869\n" 10 more.
    QTest::newRow("slow, within the bound") << 5 << 3000 << 1 << std::vector<std::string>{"0"};
    // At 60 ms a byte the status is complete after about 600 ms and the whole answer only after
    // about 1200, so the limit of 1000 falls between them. The bytes never stop coming for long,
    // which means the limit has to cover the whole answer and not the gap between two bytes.
    QTest::newRow("the status in time, the rest not")
        << 60 << 1000 << -2 << std::vector<std::string>{"0"};
}

void TestClient::trickledAnswer()
{
    QFETCH(int, byteMs);
    QFETCH(int, timeoutMs);
    QFETCH(int, result);
    QFETCH(std::vector<std::string>, statuses);

    qputenv("VELMARCH_TIMEOUT_MS", QByteArray::number(timeoutMs));
    ClientProcess client;
    QVERIFY(startClient(client, {u"--trickle"_s, QString::number(byteMs)}));
    QCOMPARE(InitDDE("Vuderid", onStatus, onNotice, onText), 1);
    QCOMPARE(DapiRegister("Vuderid"), 1);
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(speak("hi"), result);
    // Twenty bytes have 19 gaps between them, so at 5 ms a full answer takes at least 95 ms. An
    // answer that was given up on has no such lower bound.
    QVERIFY(timer.elapsed() >= 19 * byteMs || result != 1);
    // The 2000 ms on top are slack for a slow machine.
    QVERIFY(timer.elapsed() < timeoutMs + 2000);
    QCOMPARE(g_statuses, statuses);
}

void TestClient::oneLineLeftUnfinished_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<std::vector<std::string>>("statuses");
    QTest::addColumn<QStringList>("chat");
    QTest::addColumn<QStringList>("logged"); // each COMMUNICATE's status

    // Line two leaves no trace but its log entry: no status, no chat line, and null as its logged
    // status. Hence three statuses for four lines.
    QTest::newRow("never answered")
        << u"--no-answer"_s << std::vector<std::string>{"0", "0", "0"}
        << QStringList{u"Vuderid joined"_s, u"Vuderid: one"_s, u"Vuderid joined"_s,
                       u"Vuderid: three"_s, u"Vuderid: four"_s}
        << QStringList{u"0"_s, u"null"_s, u"0"_s, u"0"_s};
    // Here line two is taken, shown and logged with status 0, and only the end of its answer fails
    // to come. speak() still returns -2, but there are four statuses.
    QTest::newRow("status only") << u"--status-only"_s
                                 << std::vector<std::string>{"0", "0", "0", "0"}
                                 << QStringList{u"Vuderid joined"_s, u"Vuderid: one"_s,
                                                u"Vuderid: two"_s,   u"Vuderid joined"_s,
                                                u"Vuderid: three"_s, u"Vuderid: four"_s}
                                 << QStringList{u"0"_s, u"0"_s, u"0"_s, u"0"_s};
}

// The second line alone goes wrong; the library gives up on it, connects
// anew for the third, and every later line is answered in full.
void TestClient::oneLineLeftUnfinished()
{
    QFETCH(QString, option);
    QFETCH(std::vector<std::string>, statuses);
    QFETCH(QStringList, chat);
    QFETCH(QStringList, logged);

    qputenv("VELMARCH_TIMEOUT_MS", "300");
    const QString logFile = m_dir.filePath(u"requests.log"_s);
    // Other tests and the row before this one use the same file name; their entries must not be
    // counted here.
    QFile::remove(logFile);
    ClientProcess client;
    QVERIFY(startClient(client, {option, u"2"_s, u"--log"_s, logFile}));
    QCOMPARE(InitDDE("Vuderid", onStatus, onNotice, onText), 1);
    QCOMPARE(DapiRegister("Vuderid"), 1);
    QCOMPARE(speak("one"), 1);
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(speak("two"), -2);
    // The time-out is 300 ms; 50 ms are allowed for timers that disagree. The check shows that the
    // library really waited and did not fail at once.
    QVERIFY2(timer.elapsed() >= 250, QByteArray::number(timer.elapsed()).constData());
    QCOMPARE(speak("three"), 1);
    QCOMPARE(speak("four"), 1);
    QCOMPARE(g_statuses, statuses);

    QByteArray output;
    QTRY_VERIFY_WITH_TIMEOUT((output += client.readAllStandardOutput()).contains("four"), 5000);
    QCOMPARE(chatLines(output), chat);
    QFile log(logFile);
    QVERIFY(log.open(QIODevice::ReadOnly));
    QStringList statusOfEach;
    QList<QByteArray> spoken;
    // The part after the last line feed is empty, parses to an empty object and is skipped
    // together with the REGISTER entries.
    for (const QByteArray &entry : log.readAll().split('\n')) {
        const QJsonObject object = QJsonDocument::fromJson(entry).object();
        if (object.value(u"op"_s).toString() != u"COMMUNICATE"_s)
            continue;
        const QJsonValue status = object.value(u"status"_s);
        // Keeps three cases apart: "null" for a line never answered, the number for a status, and
        // "-1" for a field that is absent or no number.
        statusOfEach << (status.isNull() ? u"null"_s : QString::number(status.toInt(-1)));
        spoken << QByteArray::fromHex(object.value(u"text2"_s).toString().toLatin1());
    }
    // Every line is logged once and in order, the unanswered one included; the library does not
    // send "two" again after connecting anew.
    QCOMPARE(spoken, (QList<QByteArray>{"one", "two", "three", "four"}));
    QCOMPARE(statusOfEach, logged);
}

void TestClient::badOptionRefused_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("complaint");
    QTest::newRow("unknown") << QStringList{u"--loud"_s} << QByteArray("unknown option");
    QTest::newRow("no value") << QStringList{u"--busy"_s} << QByteArray("needs a value");
    // "-1" is read as the value of --stall and refused as a number, not taken for another option.
    QTest::newRow("negative count")
        << QStringList{u"--stall"_s, u"-1"_s} << QByteArray("of 0 or more");
    // --no-answer and --status-only name a line, counted from 1, so 0 is refused. --stall is a
    // count and its message allows 0.
    QTest::newRow("line 0") << QStringList{u"--no-answer"_s, u"0"_s}
                            << QByteArray("--no-answer needs a whole number of 1 or more");
    QTest::newRow("no number") << QStringList{u"--status-only"_s, u"2x"_s}
                               << QByteArray("--status-only needs a whole number of 1 or more");
}

void TestClient::badOptionRefused()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, complaint);
    ClientProcess client;
    // Started directly, since startClient() would report the expected early exit as a failure.
    client.start(clientProgram(),
                 QStringList{u"--socket"_s, QString::fromStdString(m_path)} + options);
    QVERIFY(client.waitForFinished(5000));
    QCOMPARE(client.exitCode(), 2);
    const QByteArray errors = client.readAllStandardError();
    QVERIFY2(errors.contains(complaint), errors.constData());
    QVERIFY(errors.contains("Usage: velmarch-client"));
    // init() cleared the path, so a file here could only come from the refused client.
    QVERIFY(!QFileInfo::exists(QString::fromStdString(m_path)));
}

// The old client wrote its chat log line by line and waited on it: a reader
// that stopped reading stalled the whole client, every answer with it.
void TestClient::unreadChatLogNeverStallsTheClient()
{
    ClientProcess client;
    // Has to come before startClient(), which opens the redirected output.
    const int reader = stuckOutput(client);
    QVERIFY(reader >= 0);
    QVERIFY(startClient(client));
    QCOMPARE(InitDDE("Vuderid", onStatus, onNotice, onText), 1);
    QCOMPARE(DapiRegister("Vuderid"), 1);
    // 2 MB of chat: twice what the client keeps for a log not read.
    constexpr int Lines = 1000;
    const std::string line(2000, 'x');
    for (int i = 0; i < Lines; ++i)
        QCOMPARE(speak(line), 1);

    // Once read, the log tells how many lines it lost, before the lines that
    // came after them.
    QByteArray output;
    // readUntil takes whatever the FIFO holds and stops when a read finds nothing. QTRY_VERIFY
    // calls it again until the output so far ends with the wanted text. Looking at the end, not
    // just anywhere, makes sure the backlog is drained before the test goes on.
    char chunk[65536];
    const auto readUntil = [&](const QByteArray &end) {
        ssize_t n;
        while ((n = ::read(reader, chunk, sizeof(chunk))) > 0)
            output.append(chunk, n);
        return output.endsWith(end);
    };
    QTRY_VERIFY_WITH_TIMEOUT(readUntil("the chat log was not being read\n"), 10000);
    // Spoken only after the note has been read, which fixes the order the test checks at the end:
    // first the note, then this line.
    QCOMPARE(speak("after"), 1);
    QTRY_VERIFY_WITH_TIMEOUT(readUntil("Vuderid: after\n"), 10000);
    ::close(reader);
    // The note starts without a time stamp, so it cannot be mistaken for a chat line. The captured
    // number is what the client says it lost.
    static const QRegularExpression note(
        u"^velmarch-client: (\\d+) chat line\\(s\\) dropped: the chat log was not being read$"_s);
    int shown = 0;
    int dropped = 0;
    QStringList order;
    for (const QByteArray &text : output.split('\n')) {
        const QString entry = QString::fromUtf8(text);
        if (const QRegularExpressionMatch match = note.match(entry); match.hasMatch()) {
            dropped += match.captured(1).toInt();
            order << u"note"_s;
        } else if (entry.endsWith(QString::fromStdString(": " + line))) {
            ++shown;
        } else if (entry.endsWith(u": after"_s)) {
            order << u"after"_s;
        }
    }
    QVERIFY(dropped > 0);
    // Every line is either shown or counted as dropped: 400 shown, for example, would need 600 in
    // the notes. A line lost silently makes the sum too small.
    QCOMPARE(shown + dropped, Lines);
    // Exactly one note, not one for each dropped line.
    QCOMPARE(order, (QStringList{u"note"_s, u"after"_s}));
}

void TestClient::endsPromptlyWhileItsChatLogIsStuck()
{
    ClientProcess client;
    const int reader = stuckOutput(client);
    QVERIFY(reader >= 0);
    QVERIFY(startClient(client));
    QCOMPARE(InitDDE("Vuderid", onStatus, onNotice, onText), 1);
    QCOMPARE(DapiRegister("Vuderid"), 1);
    const std::string line(2000, 'x');
    // About 400 KB: more than a FIFO holds by default on Linux, but below the 1 MB or so the
    // client keeps. It is thus left with unwritten lines when the signal comes.
    for (int i = 0; i < 200; ++i)
        QCOMPARE(speak(line), 1);

    QElapsedTimer timer;
    timer.start();
    ::kill(static_cast<pid_t>(client.processId()), SIGTERM);
    QVERIFY(client.waitForFinished(3000));
    // The client must not wait for the reader, which stays open and idle until the end of the
    // test.
    QVERIFY2(timer.elapsed() < 2000, QByteArray::number(timer.elapsed()).constData());
    QCOMPARE(client.exitCode(), 0);
    QVERIFY(!QFileInfo::exists(QString::fromStdString(m_path)));
    // The lines it gave up on are reported on the error output, which is not redirected.
    QVERIFY(client.readAllStandardError().contains("never reached the chat log"));
    ::close(reader);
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
    struct stat info
    {};
    // lstat() looks at the path itself, so a link to a socket would not pass the next check.
    QCOMPARE(::lstat(m_path.c_str(), &info), 0);
    QVERIFY(S_ISSOCK(info.st_mode));
    QCOMPARE(info.st_mode & 0777, mode_t{0600});

    ::kill(static_cast<pid_t>(client.processId()), signal);
    QVERIFY(client.waitForFinished(5000));
    // A normal exit means that the client handled the signal; dying from it would count as a
    // crash, and the exit code would say nothing.
    QCOMPARE(client.exitStatus(), QProcess::NormalExit);
    QCOMPARE(client.exitCode(), 0);
    QVERIFY(!QFileInfo::exists(QString::fromStdString(m_path)));
}

void TestClient::secondClientRefusesToStart()
{
    ClientProcess first;
    QVERIFY(startClient(first));
    ClientProcess second;
    // Started directly: the trial connection in startClient() would reach the first client and
    // make the second look ready.
    second.start(clientProgram(), {u"--socket"_s, QString::fromStdString(m_path)});
    QVERIFY(second.waitForFinished(5000));
    QVERIFY(second.exitCode() != 0);
    QVERIFY(second.readAllStandardError().contains("already listening on " + m_path));

    // The library connects by path only now, so this also shows that the second client left the
    // first one's socket file in place. No DapiRegister() is needed before speaking.
    QCOMPARE(InitDDE("Vuderid", onStatus, onNotice, onText), 1);
    QCOMPARE(speak("first still serves"), 1);
    QCOMPARE(g_statuses, std::vector<std::string>{"0"});
}

void TestClient::staleSocketReplaced()
{
    // A socket file left behind by a client that died.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un address = addressOf(m_path);
    // bind() creates the socket file and closing the descriptor does not remove it. What stays
    // behind refuses connections, unlike the socket of a running client.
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
    // The file must still be there with its content, so refusing to start is not enough if the
    // client had emptied or replaced it first.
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
    // lstat() again, to see the link and not the socket it points to.
    QCOMPARE(::lstat(link.c_str(), &info), 0);
    QVERIFY(S_ISLNK(info.st_mode));

    // The library does not follow it to the socket behind.
    qputenv("VELMARCH_SOCKET", QByteArray::fromStdString(link));
    // The link leads to a running client, so 0 here means that the library refused the link
    // itself. Without a connection the later calls return 0 too and bring no status.
    QCOMPARE(InitDDE("Vuderid", onStatus, onNotice, onText), 0);
    QCOMPARE(DapiRegister("Vuderid"), 0);
    QCOMPARE(speak("through the link"), 0);
    QVERIFY(g_statuses.empty());
    // Nothing is expected to arrive, so there is no event to wait for; the pause gives a wrong
    // "joined" time to show up.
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

    // The child cannot use the test macros, so it reports through its exit code: 0 for refused,
    // 100 if it could not change user, 101 if it could not connect, 102 if it got an answer.
    // _exit() keeps it from running the parent's exit handlers.
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // Only async-signal-safe calls from here on.
        ::alarm(10);
        // The group goes first: once the user is no longer root, the process may not change its
        // group.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(100);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const sockaddr_un address = addressOf(m_path);
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0)
            ::_exit(101);
        // A well-formed request, so a refusal cannot be due to its contents. The result is ignored
        // because the client may have closed the connection before the bytes were sent.
        [[maybe_unused]] ssize_t n = ::send(fd, "REGISTER 41\n", 12, MSG_NOSIGNAL);
        char byte;
        // Refused: the connection ends without an answer.
        ::_exit(::recv(fd, &byte, 1, 0) <= 0 ? 0 : 102);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    // Fails when the alarm ended the child, that is when the client neither answered nor closed
    // the connection within 10 seconds.
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);

    QByteArray errors;
    QTRY_VERIFY_WITH_TIMEOUT((errors += client.readAllStandardError())
                                 .contains("refused a connection from user 65534"),
                             5000);
    QByteArray output = client.readAllStandardOutput();
    QVERIFY(!output.contains("joined"));
}

// Creates a QCoreApplication without any window system; applicationDirPath() and the event
// handling of QProcess rely on it.
QTEST_GUILESS_MAIN(TestClient)
#include "tst_client.moc"
