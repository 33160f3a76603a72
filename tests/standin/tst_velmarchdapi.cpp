/*
 * Drives the library's calls against a FakeServer on a Unix socket and checks the return values,
 * the callbacks that ran and the lines the server received. A test starts a server with a script,
 * calls InitDDE, usually DapiRegister, and then DapiCommunicate, mostly through speak(). The
 * callbacks append to g_events, which init() clears when it sets the socket path and the timeout.
 * cleanup() calls KillDDE, because the library keeps its state between calls. A result of 1 stands
 * for a completed call, 0 for nothing done, and a negative value for a request that failed after
 * it went out.
 */
#include "fakeserver.h"
#include "printers.h"
#include "velmarchdapi.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

// The stand-in library against a scripted server on a real socket.

namespace {

// Global because the callback signatures have no context argument through which a test could hand
// in its own list.
std::vector<std::string> g_events;

void VELMARCH_CALL onStatus(const char *text) { g_events.push_back("STATUS " + std::string(text)); }

void VELMARCH_CALL onNotice(const char *text1, int32_t value, const char *text2)
{
    // An empty text2 leaves the space before it in place, so "NOTICE 61 -7 -" is recorded as
    // "NOTICE a -7 " with a trailing blank.
    g_events.push_back("NOTICE " + std::string(text1) + ' ' + std::to_string(value) + ' ' + text2);
}

void VELMARCH_CALL onText(const char *text) { g_events.push_back("TEXT " + std::string(text)); }

// A buffer of exactly the text's size, so that writing past it is caught by
// the address sanitizer.
struct Buffer
{
    explicit Buffer(const std::string &text)
        : bytes(text.begin(), text.end())
    {
        // The terminator counts towards the size: "one" makes four bytes, and an empty text still
        // gives a valid buffer of one.
        bytes.push_back('\0');
    }
    char *data() { return bytes.data(); }
    // Reads up to the first NUL, not the whole vector. After "hi" is copied over "hello" there are
    // still six bytes, but the text is "hi".
    std::string text() const { return std::string(bytes.data()); }
    std::vector<char> bytes;
};

// Texts travel as the hex of their bytes: 56 75 64 65 72 69 64 spells "Vuderid". An empty text is
// written as a single "-".
const std::string kRegister = "REGISTER 56756465726964";

// Builds a script that replaces only the answer to COMMUNICATE, so that registering still works as
// usual. The bytes may hold several lines or an unfinished one. The lambda keeps copies, since it
// outlives this call.
FakeServer::Script answerCommunicate(std::string bytes, bool close = false)
{
    return [bytes, close](const std::string &line) -> std::optional<FakeServer::Reply> {
        // With 0 as the start position rfind can match only at the very beginning, which makes
        // this a prefix test.
        if (line.rfind("COMMUNICATE", 0) == 0)
            return FakeServer::Reply{bytes, close};
        return FakeServer::wellBehaved(line);
    };
}

// Sends one line with a fixed name and an empty first text. The buffers die with the call, so a
// test that looks at the texts afterwards passes its own Buffer to DapiCommunicate.
int32_t speak(const std::string &line)
{
    Buffer empty("");
    Buffer text(line);
    return DapiCommunicate("Vuderid", 0, empty.data(), text.data());
}

} // namespace

// Qt Test calls the private slots by name: init() and cleanup() around each row of a test, and a
// slot ending in _data beforehand to fill the rows that its namesake fetches.
class TestVelmarchDapi : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // ---- a well-behaved client ------------------------------------------------
    void callbacksInArrivalOrderBeforeReturn();
    void okTextsCopiedBack_data();
    void okTextsCopiedBack();

    // ---- failures drop the connection -------------------------------------------
    void silentClientBoundedByTimeout();
    void badAnswerDropsConnection_data();
    void badAnswerDropsConnection();
    void connectionClosedUnderTheRequest_data();
    void connectionClosedUnderTheRequest();

    // ---- no client, late client -----------------------------------------------
    void noClientDoesNothing();
    void lateClientGetsRegisterFirst();
    void restartedClientGetsRegisterFirst();
    void callsOutsideInitAndKillDoNothing();
    void clientOfAnotherUserIgnored();
    void callFromCallbackDoesNothing();

private:
    std::string m_path;
    QTemporaryDir m_dir;
};

void TestVelmarchDapi::init()
{
    QVERIFY(m_dir.isValid());
    // The directory lasts for the whole run and the path is the same each time, so a socket file
    // left behind has to go: bind() fails on an existing path, and the tests without a client need
    // nobody there.
    m_path = m_dir.filePath(QStringLiteral("client.sock")).toStdString();
    ::unlink(m_path.c_str());
    qputenv("VELMARCH_SOCKET", QByteArray::fromStdString(m_path));
    // Keeps the tests with a silent server short. The lower bound of 250 ms in
    // silentClientBoundedByTimeout depends on this value.
    qputenv("VELMARCH_TIMEOUT_MS", "300");
    g_events.clear();
}

// Runs even when a failed check has left the test function early, so an initialised library does
// not carry over into the next test.
void TestVelmarchDapi::cleanup() { KillDDE(); }

void TestVelmarchDapi::callbacksInArrivalOrderBeforeReturn()
{
    // The three kinds of callback are mixed, so that the comparison shows the order across them
    // and not just within one kind. The events are compared right after speak() returns, without
    // any waiting.
    FakeServer server(m_path, answerCommunicate("STATUS 36\nTEXT 6869\nNOTICE 61 -7 -\nSTATUS 30\n"
                                                "OK - 4869\n"));
    QVERIFY(server.listening());
    QCOMPARE(InitDDE("Vuderid", onStatus, onNotice, onText), 1);
    QCOMPARE(DapiRegister("Vuderid"), 1);
    QCOMPARE(speak("Hi"), 1);
    const std::vector<std::string> events = {"STATUS 6", "TEXT hi", "NOTICE a -7 ", "STATUS 0"};
    QCOMPARE(g_events, events);
    QCOMPARE(DapiUnregister("Vuderid"), 1);
    // 4869 is "Hi" and the "-" before it is the empty first text. REGISTER comes first, so InitDDE
    // sends no line of its own.
    const std::vector<std::string> lines = {kRegister, "COMMUNICATE 56756465726964 0 - 4869",
                                            "UNREGISTER 56756465726964"};
    QCOMPARE(server.lines(), lines);
}

void TestVelmarchDapi::okTextsCopiedBack_data()
{
    QTest::addColumn<std::string>("answer");
    QTest::addColumn<std::string>("text1");
    QTest::addColumn<std::string>("text2");
    // Both buffers are passed as "one" and "hello".
    QTest::newRow("unchanged") << std::string("OK 6f6e65 68656c6c6f\n") << std::string("one")
                               << std::string("hello");
    QTest::newRow("characters changed")
        << std::string("OK 4f4e45 48454c4c4f\n") << std::string("ONE") << std::string("HELLO");
    // The "-" empties the first buffer, while the second one shrinks from "hello" to "hi".
    QTest::newRow("shortened") << std::string("OK - 6869\n") << std::string("")
                               << std::string("hi");
    // 6f6e6573 is "ones", which needs five bytes with its terminator where the buffer has four.
    // Only that text is left out: the second is still copied and the call still returns 1.
    QTest::newRow("longer leaves that buffer alone")
        << std::string("OK 6f6e6573 6869\n") << std::string("one") << std::string("hi");
}

void TestVelmarchDapi::okTextsCopiedBack()
{
    QFETCH(std::string, answer);
    QFETCH(std::string, text1);
    QFETCH(std::string, text2);
    FakeServer server(m_path, answerCommunicate("STATUS 30\n" + answer));
    // There is no DapiRegister here: DapiCommunicate completes without it.
    QCOMPARE(InitDDE("Vuderid", onStatus, onNotice, onText), 1);
    Buffer buffer1("one");
    Buffer buffer2("hello");
    QCOMPARE(DapiCommunicate("Vuderid", 2, buffer1.data(), buffer2.data()), 1);
    QCOMPARE(buffer1.text(), text1);
    QCOMPARE(buffer2.text(), text2);
}

void TestVelmarchDapi::silentClientBoundedByTimeout()
{
    // nullopt gives no answer to the request, so it is the timeout that has to end the call.
    FakeServer server(m_path, [](const std::string &line) -> std::optional<FakeServer::Reply> {
        if (line.rfind("COMMUNICATE", 0) == 0)
            return std::nullopt;
        return FakeServer::wellBehaved(line);
    });
    QCOMPARE(InitDDE("Vuderid", onStatus, onNotice, onText), 1);
    QCOMPARE(DapiRegister("Vuderid"), 1);
    QElapsedTimer timer;
    timer.start();
    Buffer text("hello");
    // -2 tells a timeout from the -1 of a broken answer or connection. The first text may be null.
    QCOMPARE(DapiCommunicate("Vuderid", 0, nullptr, text.data()), -2);
    const qint64 elapsed = timer.elapsed();
    // Against a timeout of 300 ms, 250 allows for timer rounding and 3000 for a slow machine.
    QVERIFY2(elapsed >= 250 && elapsed < 3000, QByteArray::number(elapsed).constData());
    QCOMPARE(text.text(), std::string("hello"));
    QVERIFY(g_events.empty());

    // The connection was dropped: the next call connects anew and says who
    // it is first.
    speak("again");
    const std::vector<FakeServer::Received> received = server.received();
    // Two lines for each connection: REGISTER and "hello" on the first, REGISTER and "again" on
    // the second. The test registers only once, so the library repeated the REGISTER itself.
    QCOMPARE(received.size(), std::size_t{4});
    QCOMPARE(received[2].connection, 2);
    QCOMPARE(received[2].line, kRegister);
    QCOMPARE(received[3].connection, 2);
}

// Each answer begins with a valid STATUS 31, so a single "STATUS 1" event shows both that the
// lines before the fault are delivered and that those behind it are not.
void TestVelmarchDapi::badAnswerDropsConnection_data()
{
    QTest::addColumn<std::string>("answer");
    QTest::addColumn<bool>("close");
    // What the call returns: the answer came whole (1), or the connection
    // failed after the request went out (-1).
    QTest::addColumn<int>("result");
    // The lone 3 is half a byte. The valid STATUS 32 and OK behind it must not rescue the answer.
    QTest::newRow("odd hex") << std::string("STATUS 31\nSTATUS 3\nSTATUS 32\nOK - -\n") << false
                             << -1;
    QTest::newRow("unknown message") << std::string("STATUS 31\nHELLO\nOK - -\n") << false << -1;
    QTest::newRow("OK without texts") << std::string("STATUS 31\nOK\nSTATUS 32\n") << false << -1;
    // 1048576 digits and "TEXT " make a line of 1048581 characters, five more than 1 MiB.
    QTest::newRow("line over 1 MiB")
        << "STATUS 31\nTEXT " + std::string(std::size_t{1} << 20, '6') + "\nOK - -\n"
        << false << -1;
    QTest::newRow("closed mid-line") << std::string("STATUS 31\nSTATUS 3") << true << -1;
    QTest::newRow("closed before OK") << std::string("STATUS 31\n") << true << -1;
    // The OK completes the call, hence 1. The connection still has to go, or STATUS 32 would be
    // read as the start of the next answer.
    QTest::newRow("unasked bytes after OK")
        << std::string("STATUS 31\nOK - -\nSTATUS 32\n") << false << 1;
}

void TestVelmarchDapi::badAnswerDropsConnection()
{
    QFETCH(std::string, answer);
    QFETCH(bool, close);
    QFETCH(int, result);
    FakeServer server(m_path, answerCommunicate(answer, close));
    QCOMPARE(InitDDE("Vuderid", onStatus, onNotice, onText), 1);
    QCOMPARE(DapiRegister("Vuderid"), 1);
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(speak("x"), result);
    QVERIFY(timer.elapsed() < 3000);
    const std::vector<std::string> events = {"STATUS 1"};
    // Compared before the second speak(), whose answer from the same script would add another
    // "STATUS 1".
    QCOMPARE(g_events, events);

    speak("y");
    const std::vector<FakeServer::Received> received = server.received();
    QCOMPARE(received.size(), std::size_t{4});
    QCOMPARE(received[2].connection, 2);
    QCOMPARE(received[2].line, kRegister);
}

void TestVelmarchDapi::connectionClosedUnderTheRequest_data()
{
    QTest::addColumn<std::string>("answer");
    QTest::addColumn<bool>("gone"); // the client stops listening as it closes
    QTest::addColumn<int>("result");
    // Nothing came back, and nobody listens any more: the same as finding no
    // client at all, which the next call does.
    QTest::newRow("nothing back, client gone") << std::string() << true << 0;
    // Somebody still listens, so the client may have taken the request before closing, and 0 would
    // claim that nothing was done.
    QTest::newRow("nothing back, client still there") << std::string() << false << -1;
    // A client that answered part of it took the line before it went.
    QTest::newRow("status back, client gone") << std::string("STATUS 30\n") << true << -1;
}

void TestVelmarchDapi::connectionClosedUnderTheRequest()
{
    QFETCH(std::string, answer);
    QFETCH(bool, gone);
    QFETCH(int, result);
    // A local copy lets [=] store the string itself in the script; naming m_path there would
    // capture this instead.
    const std::string path = m_path;
    FakeServer server(m_path, [=](const std::string &line) -> std::optional<FakeServer::Reply> {
        if (line.rfind("COMMUNICATE", 0) != 0)
            return FakeServer::wellBehaved(line);
        // Happens before the reply is handed back, so the path is already gone when the library
        // sees the connection close and looks for a client again.
        if (gone)
            ::unlink(path.c_str()); // no new connection reaches it
        return FakeServer::Reply{answer, true};
    });
    QCOMPARE(InitDDE("Vuderid", onStatus, onNotice, onText), 1);
    QCOMPARE(DapiRegister("Vuderid"), 1);
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(speak("x"), result);
    QVERIFY(timer.elapsed() < 3000);
    // A complete STATUS line reaches its callback even though the call as a whole fails.
    QCOMPARE(g_events.size(), answer.empty() ? std::size_t{0} : std::size_t{1});
    if (gone) {
        QCOMPARE(speak("y"), 0);
        // REGISTER and "x" only: the "y" reached nobody.
        QCOMPARE(server.lines().size(), std::size_t{2});
    } else {
        // The probe's connection is not kept: the next call connects anew
        // and registers first.
        QCOMPARE(speak("y"), -1);
        // REGISTER and "x", then REGISTER and "y". The second request fails with -1 as well,
        // because the script closes on each COMMUNICATE.
        const std::vector<std::string> lines = server.lines();
        QCOMPARE(lines.size(), std::size_t{4});
        QCOMPARE(lines[2], kRegister);
    }
}

// The path holds no socket at all. Each call reports 0, and neither the text buffer nor the
// callbacks are touched.
void TestVelmarchDapi::noClientDoesNothing()
{
    QCOMPARE(InitDDE("Vuderid", onStatus, onNotice, onText), 0);
    QCOMPARE(DapiRegister("Vuderid"), 0);
    Buffer text("hello");
    QCOMPARE(DapiCommunicate("Vuderid", 0, nullptr, text.data()), 0);
    QCOMPARE(DapiUnregister("Vuderid"), 0);
    QCOMPARE(text.text(), std::string("hello"));
    QVERIFY(g_events.empty());
}

void TestVelmarchDapi::lateClientGetsRegisterFirst()
{
    QCOMPARE(InitDDE("Vuderid", onStatus, onNotice, onText), 0);
    // Returns 0 but is remembered: once a server is there, the library sends this REGISTER ahead
    // of the first COMMUNICATE.
    QCOMPARE(DapiRegister("Vuderid"), 0);
    FakeServer server(m_path, FakeServer::wellBehaved);
    QCOMPARE(speak("Hi"), 1);
    const std::vector<std::string> lines = {kRegister, "COMMUNICATE 56756465726964 0 - 4869"};
    QCOMPARE(server.lines(), lines);
    const std::vector<std::string> events = {"STATUS 0"};
    QCOMPARE(g_events, events);
}

void TestVelmarchDapi::restartedClientGetsRegisterFirst()
{
    QCOMPARE(InitDDE("Vuderid", onStatus, onNotice, onText), 0);
    {
        // The inner block destroys the first server before the second one takes over the same
        // path.
        FakeServer first(m_path, FakeServer::wellBehaved);
        QCOMPARE(DapiRegister("Vuderid"), 1);
    }
    FakeServer second(m_path, FakeServer::wellBehaved);
    // The old connection ended while idle, so the request goes whole to the new server and returns
    // 1, unlike one whose connection closes after it was sent.
    QCOMPARE(speak("Hi"), 1);
    const std::vector<std::string> lines = {kRegister, "COMMUNICATE 56756465726964 0 - 4869"};
    QCOMPARE(second.lines(), lines);
}

void TestVelmarchDapi::callsOutsideInitAndKillDoNothing()
{
    // Listening from the start, so that the zeros below come from the missing InitDDE and not from
    // a missing client.
    FakeServer server(m_path, FakeServer::wellBehaved);
    QCOMPARE(DapiRegister("Vuderid"), 0);
    QCOMPARE(speak("before"), 0);
    QCOMPARE(KillDDE(), 0);

    QCOMPARE(InitDDE("Vuderid", onStatus, onNotice, onText), 1);
    QCOMPARE(DapiRegister("Vuderid"), 1);
    QCOMPARE(KillDDE(), 1);
    QCOMPARE(speak("after"), 0);
    QCOMPARE(DapiUnregister("Vuderid"), 0);
    // The line spoken before InitDDE is not sent later, and KillDDE adds no line of its own.
    const std::vector<std::string> lines = {kRegister};
    QCOMPARE(server.lines(), lines);
    QVERIFY(g_events.empty());
}

// A socket served by another user, as anyone could put one in /tmp: the
// library must not hand it the user's lines.
void TestVelmarchDapi::clientOfAnotherUserIgnored()
{
    if (::geteuid() != 0)
        QSKIP("needs root to run a server as another user");
    QTemporaryDir shared;
    QVERIFY(shared.isValid());
    // Opens the directory to others, because the child has given up root by the time it creates
    // the socket in it.
    QVERIFY(
        QFile::setPermissions(shared.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                 QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                 QFileDevice::WriteOther | QFileDevice::ExeOther));
    const std::string path = shared.filePath(QStringLiteral("client.sock")).toStdString();
    qputenv("VELMARCH_SOCKET", QByteArray::fromStdString(path));

    // The child writes one byte into this pipe once it listens. Without that wait the parent could
    // connect too early, find no client and get its 0 for the wrong reason.
    int ready[2];
    QCOMPARE(::pipe(ready), 0);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // Only async-signal-safe calls from here on.
        ::alarm(10);
        // The group has to change first: after setuid the process no longer has the right to do
        // it.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(100);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.c_str(), path.size());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0 ||
            ::listen(fd, 4) != 0)
            ::_exit(101);
        [[maybe_unused]] ssize_t n = ::write(ready[1], "r", 1);
        const int peer = ::accept(fd, nullptr, nullptr);
        if (peer < 0)
            ::_exit(102);
        char byte;
        // The library hangs up without a word: nothing but end of file.
        ::_exit(::read(peer, &byte, 1) == 0 ? 0 : 103);
    }
    ::close(ready[1]);
    char byte;
    QCOMPARE(::read(ready[0], &byte, 1), ssize_t{1});
    ::close(ready[0]);

    // The connection itself comes about, as the child's accept() confirms; the 0 is due to who
    // serves it.
    QCOMPARE(InitDDE("Vuderid", onStatus, onNotice, onText), 0);
    QCOMPARE(DapiRegister("Vuderid"), 0);
    QCOMPARE(speak("secret"), 0);
    QVERIFY(g_events.empty());
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    // 0 means that a connection came and ended without a byte, while 100 to 103 tell which step
    // failed. If nobody connects, the alarm kills the child after ten seconds and the WIFEXITED
    // check fails instead of waitpid blocking for good.
    QCOMPARE(WEXITSTATUS(status), 0);
    ::unlink(path.c_str());
}

namespace {

// Starts at -1, so that the 0 expected later also proves that the callback ran.
int32_t g_nestedResult = -1;

void VELMARCH_CALL speakFromStatus(const char *) { g_nestedResult = speak("nested"); }

} // namespace

// The connection is in the middle of an answer while a callback runs: a
// request sent from there would be mixed into it.
void TestVelmarchDapi::callFromCallbackDoesNothing()
{
    FakeServer server(m_path, FakeServer::wellBehaved);
    QCOMPARE(InitDDE("Vuderid", speakFromStatus, onNotice, onText), 1);
    QCOMPARE(DapiRegister("Vuderid"), 1);
    QCOMPARE(speak("outer"), 1);
    // Has to be read before the "next" call, whose STATUS runs the callback again.
    QCOMPARE(g_nestedResult, 0);
    QCOMPARE(speak("next"), 1);
    // 6f75746572 is "outer" and 6e657874 is "next"; "nested" does not appear. The single
    // connection shows that refusing the nested call left the outer answer intact.
    const std::vector<std::string> lines = {kRegister, "COMMUNICATE 56756465726964 0 - 6f75746572",
                                            "COMMUNICATE 56756465726964 0 - 6e657874"};
    QCOMPARE(server.lines(), lines);
    QCOMPARE(server.connections(), 1);
}

// The tests need no application object. The .moc include has to follow because the Q_OBJECT class
// is defined in a source file, not in a header.
QTEST_APPLESS_MAIN(TestVelmarchDapi)
#include "tst_velmarchdapi.moc"
