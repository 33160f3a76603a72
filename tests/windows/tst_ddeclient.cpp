#include "link/dapilibrary.h"
#include "worldclient.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimer>
#include <QUuid>

#include <windows.h>

#include <ddeml.h>

#include <memory>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;

// The DDE stand-in library, loaded as the program loads it, against the real
// DDE velmarch-client process.

namespace {

std::vector<std::string> g_statuses;

void VELMARCH_CALL onStatus(const char *text) { g_statuses.emplace_back(text); }

void VELMARCH_CALL onNotice(const char *, int32_t, const char *) {}
void VELMARCH_CALL onText(const char *) {}

// A DDE conversation of the test's own with the client, for what the library
// never sends.
class RawConversation
{
public:
    explicit RawConversation(const QString &service)
    {
        if (DdeInitializeA(&m_instance, callback, APPCMD_CLIENTONLY, 0) != DMLERR_NO_ERROR)
            return;
        const QByteArray name = service.toLatin1();
        m_service = DdeCreateStringHandleA(m_instance, name.constData(), CP_WINANSI);
        m_topic = DdeCreateStringHandleA(m_instance, "Dapi", CP_WINANSI);
        m_request = DdeCreateStringHandleA(m_instance, "request", CP_WINANSI);
        m_conversation = DdeConnect(m_instance, m_service, m_topic, nullptr);
    }
    ~RawConversation()
    {
        if (m_conversation)
            DdeDisconnect(m_conversation);
        for (HSZ name : {m_service, m_topic, m_request})
            if (name)
                DdeFreeStringHandle(m_instance, name);
        if (m_instance)
            DdeUninitialize(m_instance);
    }

    bool poke(const QByteArray &bytes)
    {
        DWORD result = 0;
        QByteArray data = bytes;
        return DdeClientTransaction(reinterpret_cast<LPBYTE>(data.data()), DWORD(data.size() + 1),
                                    m_conversation, m_request, CF_TEXT, XTYP_POKE, 5000,
                                    &result) != nullptr;
    }

    bool connected() const
    {
        CONVINFO info{};
        info.cb = sizeof(info);
        return m_conversation && DdeQueryConvInfo(m_conversation, QID_SYNC, &info) &&
               (info.wStatus & ST_CONNECTED);
    }

private:
    static HDDEDATA CALLBACK callback(UINT, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR)
    {
        return nullptr;
    }

    DWORD m_instance = 0;
    HSZ m_service = nullptr;
    HSZ m_topic = nullptr;
    HSZ m_request = nullptr;
    HCONV m_conversation = nullptr;
};

// velmarch-client with its chat log going into a pipe that is read only when
// the test says so: a console held up by a selection, or a reader that
// stopped reading.
class UnreadClient
{
public:
    UnreadClient()
        : m_service(u"VelmarchTest-unread-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces))
    {
        SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
        HANDLE write = nullptr;
        if (!CreatePipe(&m_read, &write, &inherit, 4096))
            return;
        SetHandleInformation(m_read, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = write;
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        std::wstring command = (u"\""_s +
                                QDir::toNativeSeparators(QCoreApplication::applicationDirPath() +
                                                         u"/velmarch-client.exe"_s) +
                                u"\" --service "_s + m_service)
                                   .toStdWString();
        m_started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                   nullptr, &startup, &m_process) != 0;
        CloseHandle(write);
        qputenv("VELMARCH_SERVICE", m_service.toLatin1());
    }
    ~UnreadClient()
    {
        stop(5000);
        if (m_started) {
            CloseHandle(m_process.hThread);
            CloseHandle(m_process.hProcess);
        }
        if (m_read)
            CloseHandle(m_read);
    }

    bool serving() const
    {
        return m_started &&
               QTest::qWaitFor([this] { return RawConversation(m_service).connected(); }, 10000);
    }
    // Asks it to end, as the console's close would; true when it ended with
    // status 0 within ms.
    bool stop(int ms)
    {
        if (!m_started || WaitForSingleObject(m_process.hProcess, 0) == WAIT_OBJECT_0)
            return exitCode() == 0;
        PostThreadMessageA(m_process.dwThreadId, WM_CLOSE, 0, 0);
        // Its DDE ending sends messages to this process's windows: they are
        // dispatched meanwhile.
        if (!QTest::qWaitFor(
                [this] { return WaitForSingleObject(m_process.hProcess, 0) == WAIT_OBJECT_0; },
                ms)) {
            TerminateProcess(m_process.hProcess, 1);
            return false;
        }
        return exitCode() == 0;
    }
    // What has reached the pipe so far, read without waiting.
    QByteArray readAvailable()
    {
        QByteArray bytes;
        DWORD available = 0;
        while (PeekNamedPipe(m_read, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
            QByteArray chunk(qsizetype(available), Qt::Uninitialized);
            DWORD got = 0;
            if (!ReadFile(m_read, chunk.data(), available, &got, nullptr) || got == 0)
                break;
            bytes.append(chunk.constData(), qsizetype(got));
        }
        return bytes;
    }

private:
    DWORD exitCode() const
    {
        DWORD code = 1;
        GetExitCodeProcess(m_process.hProcess, &code);
        return code;
    }

    QString m_service;
    HANDLE m_read = nullptr;
    PROCESS_INFORMATION m_process{};
    bool m_started = false;
};

} // namespace

class TestDdeClient : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void chatLogAndRequestLog();
    void busyAnswersSixThenZero();
    void everyByteValueArrives();
    void trickledAnswerArrivesWhole();
    void stalledAnswerTimesOut();
    void unreadChatLogNeverHoldsUpAnswers();
    void endsPromptlyWhileItsChatLogIsStuck();
    void oneLineLeftUnfinished_data();
    void oneLineLeftUnfinished();
    void noClientMeansNoCallback();
    void malformedRequestEndsOnlyThatConversation();
    void secondClientOnTheServiceRefusesToStart();
    void clientGoneThenBack_data();
    void clientGoneThenBack();
    void windowMessagesDispatchedInsideACall();
    void quitMessageWaitsForTheCaller();

private:
    int32_t initDde() { return m_dapi.InitDDE("Vuderid", onStatus, onNotice, onText); }
    int32_t speak(const std::string &line, std::string *after = nullptr)
    {
        std::vector<char> empty(1, '\0');
        std::vector<char> text(line.begin(), line.end());
        text.push_back('\0');
        const int32_t result = m_dapi.DapiCommunicate("Vuderid", 0, empty.data(), text.data());
        if (after)
            *after = text.data();
        return result;
    }

    DapiLibrary m_library;
    DapiFunctions m_dapi;
    std::unique_ptr<WorldClient> m_client;
};

void TestDdeClient::initTestCase()
{
    QVERIFY2(m_library.load(QCoreApplication::applicationDirPath()),
             qPrintable(m_library.errorString()));
    m_dapi = m_library.functions();
}

void TestDdeClient::init()
{
    g_statuses.clear();
    qunsetenv("VELMARCH_TIMEOUT_MS");
}

void TestDdeClient::cleanup()
{
    m_dapi.KillDDE();
    m_client.reset();
}

void TestDdeClient::chatLogAndRequestLog()
{
    m_client = std::make_unique<WorldClient>();
    QVERIFY(m_client->answers());
    QCOMPARE(initDde(), 1);
    QCOMPARE(m_dapi.DapiRegister("Vuderid"), 1);
    std::string after;
    QCOMPARE(speak("Hello everyone \xb5", &after), 1);
    QCOMPARE(after, std::string("Hello everyone \xb5"));
    QCOMPARE(speak(""), 1);
    QCOMPARE(m_dapi.DapiUnregister("Vuderid"), 1);
    QCOMPARE(g_statuses, (std::vector<std::string>{"0", "0"}));

    QTRY_COMPARE(m_client->chat(),
                 (QStringList{u"Vuderid joined"_s, u"Vuderid: Hello everyone <wave>"_s,
                              u"Vuderid: (empty line)"_s, u"Vuderid left"_s}));
    const QList<QJsonObject> requests = m_client->requests();
    QCOMPARE(m_client->operations(),
             (QStringList{u"REGISTER"_s, u"COMMUNICATE"_s, u"COMMUNICATE"_s, u"UNREGISTER"_s}));
    for (const QJsonObject &request : requests)
        QCOMPARE(request.value(u"app"_s).toString(), u"56756465726964"_s);
    QCOMPARE(requests[1].value(u"text2"_s).toString(), u"48656c6c6f2065766572796f6e6520b5"_s);
    QCOMPARE(requests[1].value(u"status"_s).toInt(-1), 0);
    QVERIFY(requests[0].value(u"status"_s).isNull());
    QVERIFY(requests[1].value(u"t"_s).toDouble() <= requests[2].value(u"t"_s).toDouble());
}

void TestDdeClient::busyAnswersSixThenZero()
{
    m_client = std::make_unique<WorldClient>(QStringList{u"--busy"_s, u"1"_s});
    QCOMPARE(initDde(), 1);
    QCOMPARE(m_dapi.DapiRegister("Vuderid"), 1);
    for (int attempt = 0; attempt < 4; ++attempt)
        QCOMPARE(speak("a"), 1);
    QCOMPARE(g_statuses, (std::vector<std::string>{"6", "0", "6", "0"}));
    QTRY_COMPARE(m_client->chat(),
                 (QStringList{u"Vuderid joined"_s, u"(busy) Vuderid: a"_s, u"Vuderid: a"_s,
                              u"(busy) Vuderid: a"_s, u"Vuderid: a"_s}));
}

void TestDdeClient::everyByteValueArrives()
{
    // CF_TEXT data ends at a NUL; every other byte must cross both ways.
    std::string all;
    for (int byte = 1; byte < 256; ++byte)
        all += char(byte);
    m_client = std::make_unique<WorldClient>();
    QCOMPARE(initDde(), 1);
    std::string after;
    QCOMPARE(speak(all, &after), 1);
    QCOMPARE(after, all);
    QCOMPARE(m_client->spokenLines(), QList<QByteArray>{QByteArray::fromStdString(all)});
}

void TestDdeClient::trickledAnswerArrivesWhole()
{
    // One advise a byte: the library puts the answer together.
    m_client = std::make_unique<WorldClient>(QStringList{u"--trickle"_s, u"2"_s});
    QCOMPARE(initDde(), 1);
    std::string after;
    QCOMPARE(speak("trickled", &after), 1);
    QCOMPARE(after, std::string("trickled"));
    QCOMPARE(g_statuses, std::vector<std::string>{"0"});
}

void TestDdeClient::stalledAnswerTimesOut()
{
    qputenv("VELMARCH_TIMEOUT_MS", "300");
    m_client = std::make_unique<WorldClient>(QStringList{u"--stall"_s, u"0"_s});
    QCOMPARE(initDde(), 1);
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(speak("never finished"), -2);
    const qint64 waited = clock.elapsed();
    // The status came; the call waited out its bound, no more.
    QCOMPARE(g_statuses, std::vector<std::string>{"0"});
    QVERIFY2(waited >= 250 && waited < 4000, qPrintable(QString::number(waited)));
}

// The client once wrote and flushed each chat line before answering: a chat
// log nobody read (a console with a selection) held up every answer.
void TestDdeClient::unreadChatLogNeverHoldsUpAnswers()
{
    qputenv("VELMARCH_TIMEOUT_MS", "2000");
    UnreadClient client;
    QVERIFY(client.serving());
    QCOMPARE(initDde(), 1);
    QCOMPARE(m_dapi.DapiRegister("Vuderid"), 1);
    // 2 MB of chat: twice what the client keeps for a log not read.
    constexpr int Lines = 1000;
    const std::string line(2000, 'x');
    for (int i = 0; i < Lines; ++i)
        QCOMPARE(speak(line), 1);

    // Once read, the log tells how many lines it lost, before the lines that
    // came after them.
    QByteArray output;
    QTRY_VERIFY_WITH_TIMEOUT((output += client.readAvailable())
                                 .contains("the chat log was not being read\r\n"),
                             10000);
    QCOMPARE(speak("after"), 1);
    QTRY_VERIFY_WITH_TIMEOUT((output += client.readAvailable()).contains("Vuderid: after\r\n"),
                             10000);
    static const QRegularExpression note(u"^velmarch-client: (\\d+) chat line\\(s\\) dropped: the "
                                         u"chat log was not being read$"_s);
    int shown = 0;
    int dropped = 0;
    QStringList order;
    for (const QByteArray &text : output.split('\n')) {
        const QString entry = QString::fromUtf8(text).trimmed();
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
    QCOMPARE(shown + dropped, Lines);
    QCOMPARE(order, (QStringList{u"note"_s, u"after"_s}));
    m_dapi.KillDDE();
    QVERIFY(client.stop(5000));
}

void TestDdeClient::endsPromptlyWhileItsChatLogIsStuck()
{
    UnreadClient client;
    QVERIFY(client.serving());
    QCOMPARE(initDde(), 1);
    QCOMPARE(m_dapi.DapiRegister("Vuderid"), 1);
    const std::string line(2000, 'x');
    for (int i = 0; i < 200; ++i)
        QCOMPARE(speak(line), 1);
    m_dapi.KillDDE();

    // Its writer is held up in a write that never returns; the client ends
    // all the same, and in time.
    QElapsedTimer clock;
    clock.start();
    QVERIFY(client.stop(5000));
    QVERIFY2(clock.elapsed() < 4000, qPrintable(QString::number(clock.elapsed())));
}

void TestDdeClient::oneLineLeftUnfinished_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<std::vector<std::string>>("statuses");
    QTest::addColumn<QStringList>("chat");
    QTest::addColumn<QStringList>("logged"); // each COMMUNICATE's status

    QTest::newRow("never answered")
        << u"--no-answer"_s << std::vector<std::string>{"0", "0", "0"}
        << QStringList{u"Vuderid joined"_s, u"Vuderid: one"_s, u"Vuderid joined"_s,
                       u"Vuderid: three"_s, u"Vuderid: four"_s}
        << QStringList{u"0"_s, u"null"_s, u"0"_s, u"0"_s};
    QTest::newRow("status only") << u"--status-only"_s
                                 << std::vector<std::string>{"0", "0", "0", "0"}
                                 << QStringList{u"Vuderid joined"_s, u"Vuderid: one"_s,
                                                u"Vuderid: two"_s,   u"Vuderid joined"_s,
                                                u"Vuderid: three"_s, u"Vuderid: four"_s}
                                 << QStringList{u"0"_s, u"0"_s, u"0"_s, u"0"_s};
}

// The second line alone goes wrong; the library gives up on it, connects
// anew for the third, and every later line is answered in full.
void TestDdeClient::oneLineLeftUnfinished()
{
    QFETCH(QString, option);
    QFETCH(std::vector<std::string>, statuses);
    QFETCH(QStringList, chat);
    QFETCH(QStringList, logged);

    qputenv("VELMARCH_TIMEOUT_MS", "300");
    m_client = std::make_unique<WorldClient>(QStringList{option, u"2"_s});
    QCOMPARE(initDde(), 1);
    QCOMPARE(m_dapi.DapiRegister("Vuderid"), 1);
    QCOMPARE(speak("one"), 1);
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(speak("two"), -2);
    QVERIFY2(clock.elapsed() >= 250, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(speak("three"), 1);
    QCOMPARE(speak("four"), 1);
    QCOMPARE(g_statuses, statuses);

    QTRY_COMPARE(m_client->chat(), chat);
    QStringList statusOfEach;
    for (const QJsonObject &request : m_client->requests()) {
        if (request.value(u"op"_s).toString() != u"COMMUNICATE"_s)
            continue;
        const QJsonValue status = request.value(u"status"_s);
        statusOfEach << (status.isNull() ? u"null"_s : QString::number(status.toInt(-1)));
    }
    QCOMPARE(m_client->spokenLines(), (QList<QByteArray>{"one", "two", "three", "four"}));
    QCOMPARE(statusOfEach, logged);
}

void TestDdeClient::noClientMeansNoCallback()
{
    qputenv("VELMARCH_SERVICE", "VelmarchTest-nobody");
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(initDde(), 0);
    QCOMPARE(m_dapi.DapiRegister("Vuderid"), 0);
    QCOMPARE(speak("nobody hears this"), 0);
    QCOMPARE(m_dapi.DapiUnregister("Vuderid"), 0);
    QVERIFY(g_statuses.empty());
    // Each try to connect fails at once; nothing waits for the answer bound.
    QVERIFY2(clock.elapsed() < 4000, qPrintable(QString::number(clock.elapsed())));
}

void TestDdeClient::malformedRequestEndsOnlyThatConversation()
{
    m_client = std::make_unique<WorldClient>();
    QCOMPARE(initDde(), 1);
    QCOMPARE(m_dapi.DapiRegister("Vuderid"), 1);

    RawConversation raw(m_client->service());
    QVERIFY(raw.connected());
    raw.poke("REGISTER 4\n");
    // The client ends the conversation; the library's goes on.
    QTRY_VERIFY(!raw.connected());
    QCOMPARE(speak("still here"), 1);
    QCOMPARE(g_statuses, std::vector<std::string>{"0"});
    QCOMPARE(m_client->operations(), (QStringList{u"REGISTER"_s, u"COMMUNICATE"_s}));
}

void TestDdeClient::secondClientOnTheServiceRefusesToStart()
{
    m_client = std::make_unique<WorldClient>();
    QProcess second;
    second.start(QCoreApplication::applicationDirPath() + u"/velmarch-client"_s,
                 {u"--service"_s, m_client->service()});
    // Its search for another server reaches this process's windows too: the
    // wait goes on processing messages.
    QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 10000);
    QCOMPARE(second.exitCode(), 1);
    QVERIFY(second.readAllStandardError().contains("already serves the DDE service"));

    QCOMPARE(initDde(), 1);
    QCOMPARE(speak("the first still serves"), 1);
    QCOMPARE(g_statuses, std::vector<std::string>{"0"});
}

void TestDdeClient::clientGoneThenBack_data()
{
    QTest::addColumn<bool>("killed");
    QTest::newRow("stopped") << false;
    QTest::newRow("killed") << true;
}

void TestDdeClient::clientGoneThenBack()
{
    QFETCH(bool, killed);
    m_client = std::make_unique<WorldClient>();
    QCOMPARE(initDde(), 1);
    QCOMPARE(m_dapi.DapiRegister("Vuderid"), 1);
    QCOMPARE(speak("before"), 1);

    if (killed)
        m_client->kill();
    else
        m_client->stop();
    QVERIFY(!m_client->answers());
    QElapsedTimer clock;
    clock.start();
    // Killed, the client leaves its conversation looking alive and the poke
    // fails; either way the call reads as finding no client.
    QCOMPARE(speak("while gone"), 0);
    // Seen at once, not after the answer bound.
    QVERIFY2(clock.elapsed() < 4000, qPrintable(QString::number(clock.elapsed())));

    // A client started again hears the name registered before.
    QVERIFY(m_client->start());
    QCOMPARE(speak("after"), 1);
    QCOMPARE(m_client->operations(),
             (QStringList{u"REGISTER"_s, u"COMMUNICATE"_s, u"REGISTER"_s, u"COMMUNICATE"_s}));
    QCOMPARE(m_client->spokenLines(), (QList<QByteArray>{"before", "after"}));
    QCOMPARE(g_statuses, (std::vector<std::string>{"0", "0"}));
}

void TestDdeClient::windowMessagesDispatchedInsideACall()
{
    m_client = std::make_unique<WorldClient>();
    QCOMPARE(initDde(), 1);
    QCOMPARE(m_dapi.DapiRegister("Vuderid"), 1);

    // The loop below never returns to the event loop: every tick of the timer
    // comes from the library dispatching messages while it waits.
    bool inside = false;
    int ticksInside = 0;
    int ticksOutside = 0;
    int32_t nested = -1;
    QTimer timer;
    timer.setInterval(1);
    connect(&timer, &QTimer::timeout, this, [&] {
        (inside ? ticksInside : ticksOutside)++;
        if (nested == -1)
            nested = speak("from inside the call");
    });
    timer.start();
    int calls = 0;
    QElapsedTimer clock;
    clock.start();
    while (ticksInside < 3 && clock.elapsed() < 20000) {
        inside = true;
        QCOMPARE(speak("line " + std::to_string(calls)), 1);
        inside = false;
        ++calls;
    }
    timer.stop();

    QVERIFY2(ticksInside >= 3, qPrintable(QString::number(ticksInside)));
    QCOMPARE(ticksOutside, 0);
    // The call made from inside another does nothing and sends nothing.
    QCOMPARE(nested, 0);
    QCOMPARE(g_statuses.size(), size_t(calls));
    const QList<QByteArray> spoken = m_client->spokenLines();
    QCOMPARE(spoken.size(), calls);
    for (int i = 0; i < calls; ++i)
        QCOMPARE(spoken[i], "line " + QByteArray::number(i));
}

void TestDdeClient::quitMessageWaitsForTheCaller()
{
    m_client = std::make_unique<WorldClient>(QStringList{u"--trickle"_s, u"1"_s});
    QCOMPARE(initDde(), 1);
    // A quit met while the answer trickles in: the line is still taken, and
    // the quit is left for the caller's own loop.
    PostQuitMessage(7);
    QCOMPARE(speak("before the quit"), 1);
    QCOMPARE(g_statuses, std::vector<std::string>{"0"});
    MSG message;
    QVERIFY(PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    QCOMPARE(int(message.wParam), 7);
    QVERIFY(!PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

QTEST_MAIN(TestDdeClient)
#include "tst_ddeclient.moc"
