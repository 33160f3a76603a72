// The stand-in world client, velmarch-client, through the stand-in library as
// the program loads it: one suite for both transports, run against the socket
// client on Linux and the DDE client on Windows (ClientFixture).
#include "clientfixture.h"
#include "dapicalls.h"
#include "link/dapilibrary.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTest>

#include <string>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// The client's promise: told to end, it has ended within this time, whatever
// its output is doing.
constexpr int kEndBoundMs = 1000;
// The library's bound on an answer, set small for the tests that wait it out.
constexpr int kShortBoundMs = 300;

// How many lines of text each note "N <what> dropped" tells of, and the
// order of notes and of lines ending in last.
struct Drops
{
    int shown = 0;   // lines ending in ": <line>"
    int dropped = 0; // told by the notes
    QStringList order;
};

Drops dropsIn(const QByteArray &output, const std::string &line, const QString &last)
{
    static const QRegularExpression note(
        u"^velmarch-client: (\\d+) chat line\\(s\\) dropped: the chat log was not being read$"_s);
    Drops drops;
    for (const QByteArray &text : output.split('\n')) {
        const QString entry = QString::fromUtf8(text).trimmed();
        if (const QRegularExpressionMatch match = note.match(entry); match.hasMatch()) {
            drops.dropped += match.captured(1).toInt();
            drops.order << u"note"_s;
        } else if (entry.endsWith(QString::fromStdString(": " + line))) {
            ++drops.shown;
        } else if (entry.endsWith(u": "_s + last)) {
            drops.order << last;
        }
    }
    return drops;
}

} // namespace

class TestClient : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // ---- the chat log and the answers -----------------------------------------
    void chatLogAndRequestLog();
    void chatLogShowsEveryCharacterInUtf8();
    void busyAnswersSixThenZero();
    void everyByteValueArrives();
    void trickledAnswer_data();
    void trickledAnswer();
    void stalledAnswerTimesOut();
    void oneLineLeftUnfinished_data();
    void oneLineLeftUnfinished();
    void requestOverTheLimitIsDropped();
    void malformedRequestEndsOnlyThatPeer();
    void badOptionRefused_data();
    void badOptionRefused();

    // ---- the client coming and going --------------------------------------------
    void noClientMeansNoCallback();
    void secondClientRefusesToStart();
    void clientGoneThenBack_data();
    void clientGoneThenBack();

    // ---- output nobody reads ------------------------------------------------------
    void unreadChatLogNeverHoldsUpAnswers();
    void unreadMessagesNeverHoldUpAnswers();
    void endsPromptlyWhileItsOutputIsStuck_data();
    void endsPromptlyWhileItsOutputIsStuck();

private:
    int32_t initDde() { return m_dapi.InitDDE("Vuderid", onStatus, onNotice, onText); }
    // Registers with a client that serves.
    bool joined() { return initDde() == 1 && m_dapi.DapiRegister("Vuderid") == 1; }
    int32_t speak(const std::string &line, std::string *after = nullptr)
    {
        return speakThrough(m_dapi.DapiCommunicate, line, after);
    }

    DapiLibrary m_library;
    DapiFunctions m_dapi;
};

void TestClient::initTestCase()
{
    QVERIFY2(m_library.load(QCoreApplication::applicationDirPath()),
             qPrintable(m_library.errorString()));
    m_dapi = m_library.functions();
}

void TestClient::init()
{
    g_statuses.clear();
    qunsetenv("VELMARCH_TIMEOUT_MS");
}

void TestClient::cleanup()
{
    m_dapi.KillDDE();
    qunsetenv("VELMARCH_TIMEOUT_MS");
}

void TestClient::chatLogAndRequestLog()
{
    ClientFixture client;
    QVERIFY(client.start());
    QVERIFY(joined());
    std::string after;
    QCOMPARE(speak("Hello everyone \xb5", &after), 1);
    QCOMPARE(after, std::string("Hello everyone \xb5"));
    QCOMPARE(speak(""), 1);
    QCOMPARE(m_dapi.DapiUnregister("Vuderid"), 1);
    QCOMPARE(g_statuses, (std::vector<std::string>{"0", "0"}));

    QTRY_COMPARE(client.chat(),
                 (QStringList{u"Vuderid joined"_s, u"Vuderid: Hello everyone <wave>"_s,
                              u"Vuderid: (empty line)"_s, u"Vuderid left"_s}));
    const QList<QJsonObject> requests = client.requests();
    QCOMPARE(client.operations(),
             (QStringList{u"REGISTER"_s, u"COMMUNICATE"_s, u"COMMUNICATE"_s, u"UNREGISTER"_s}));
    for (const QJsonObject &request : requests)
        QCOMPARE(request.value(u"app"_s).toString(), u"56756465726964"_s);
    QCOMPARE(requests[1].value(u"code"_s).toInt(-1), 0);
    QCOMPARE(requests[1].value(u"text1"_s).toString(), QString());
    QCOMPARE(requests[1].value(u"text2"_s).toString(), u"48656c6c6f2065766572796f6e6520b5"_s);
    QCOMPARE(requests[1].value(u"status"_s).toInt(-1), 0);
    QVERIFY(requests[0].value(u"status"_s).isNull());
    for (qsizetype i = 1; i < requests.size(); ++i)
        QVERIFY(requests[i - 1].value(u"t"_s).toDouble() <= requests[i].value(u"t"_s).toDouble());
}

// The text arrives in Windows-1252; whatever reads the log (a pipe, a file)
// gets UTF-8, and every character survives.
void TestClient::chatLogShowsEveryCharacterInUtf8()
{
    ClientFixture client;
    QVERIFY(client.start({}, ClientFixture::Output::Unread));
    QVERIFY(joined());
    QCOMPARE(speak("caf\xe9 \x92q\x92 \x80"), 1);
    QTRY_VERIFY(client.output().contains("caf"));
    QTRY_VERIFY(client.output().endsWith(ClientFixture::lineEnd()));
    const QByteArray bytes = client.output();
    QStringDecoder utf8(QStringConverter::Utf8);
    const QString text = utf8.decode(bytes);
    QVERIFY(!utf8.hasError());
    QVERIFY2(text.contains(u"Vuderid: café ’q’ €"_s), bytes.toHex(' ').constData());
}

void TestClient::busyAnswersSixThenZero()
{
    ClientFixture client;
    QVERIFY(client.start({u"--busy"_s, u"1"_s}));
    QVERIFY(joined());
    for (int attempt = 0; attempt < 4; ++attempt)
        QCOMPARE(speak("a"), 1);
    QCOMPARE(g_statuses, (std::vector<std::string>{"6", "0", "6", "0"}));
    QTRY_COMPARE(client.chat(),
                 (QStringList{u"Vuderid joined"_s, u"(busy) Vuderid: a"_s, u"Vuderid: a"_s,
                              u"(busy) Vuderid: a"_s, u"Vuderid: a"_s}));
}

void TestClient::everyByteValueArrives()
{
    // A text ends at a NUL; every other byte must cross both ways.
    std::string all;
    for (int byte = 1; byte < 256; ++byte)
        all += char(byte);
    ClientFixture client;
    QVERIFY(client.start());
    QCOMPARE(initDde(), 1);
    std::string after;
    QCOMPARE(speak(all, &after), 1);
    QCOMPARE(after, all);
    QCOMPARE(client.spokenLines(), QList<QByteArray>{QByteArray::fromStdString(all)});
}

void TestClient::trickledAnswer_data()
{
    QTest::addColumn<int>("byteMs");
    QTest::addColumn<int>("boundMs");
    QTest::addColumn<int>("result");

    // "STATUS 30\n" is 10 bytes, "OK - 6869\n" 10 more.
    QTest::newRow("slow, within the bound") << 5 << 3000 << 1;
    QTest::newRow("the status in time, the rest not") << 60 << 1000 << -2;
}

// One piece at a time: the library puts the answer together, or gives up
// at its bound having taken the status.
void TestClient::trickledAnswer()
{
    QFETCH(int, byteMs);
    QFETCH(int, boundMs);
    QFETCH(int, result);

    qputenv("VELMARCH_TIMEOUT_MS", QByteArray::number(boundMs));
    ClientFixture client;
    QVERIFY(client.start({u"--trickle"_s, QString::number(byteMs)}));
    QCOMPARE(initDde(), 1);
    QElapsedTimer clock;
    clock.start();
    std::string after;
    QCOMPARE(speak("hi", &after), result);
    if (result == 1) {
        QCOMPARE(after, std::string("hi"));
        QVERIFY(clock.elapsed() >= 19 * byteMs);
    } else {
        QVERIFY2(clock.elapsed() >= boundMs - 50, qPrintable(QString::number(clock.elapsed())));
    }
    QCOMPARE(g_statuses, std::vector<std::string>{"0"});
}

void TestClient::stalledAnswerTimesOut()
{
    qputenv("VELMARCH_TIMEOUT_MS", QByteArray::number(kShortBoundMs));
    ClientFixture client;
    QVERIFY(client.start({u"--stall"_s, u"1"_s}));
    QVERIFY(joined());
    QCOMPARE(speak("taken"), 1);
    // Every later line: the status, then silence until the library gives up;
    // it connects anew for the next one, and that stalls again.
    for (const char *line : {"stalled", "again"}) {
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(speak(line), -2);
        QVERIFY2(clock.elapsed() >= kShortBoundMs - 50,
                 qPrintable(QString::number(clock.elapsed())));
    }
    QCOMPARE(g_statuses, (std::vector<std::string>{"0", "0", "0"}));
    m_dapi.KillDDE();

    // A stalled client still ends at once when told to.
    qint64 took = 0;
    QVERIFY(client.stop(5000, {}, &took));
    QVERIFY2(took < kEndBoundMs, qPrintable(QString::number(took)));
    QCOMPARE(client.chat(),
             (QStringList{u"Vuderid joined"_s, u"Vuderid: taken"_s, u"Vuderid: stalled"_s,
                          u"Vuderid joined"_s, u"Vuderid: again"_s}));
}

void TestClient::oneLineLeftUnfinished_data()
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
void TestClient::oneLineLeftUnfinished()
{
    QFETCH(QString, option);
    QFETCH(std::vector<std::string>, statuses);
    QFETCH(QStringList, chat);
    QFETCH(QStringList, logged);

    qputenv("VELMARCH_TIMEOUT_MS", QByteArray::number(kShortBoundMs));
    ClientFixture client;
    QVERIFY(client.start({option, u"2"_s}));
    QVERIFY(joined());
    QCOMPARE(speak("one"), 1);
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(speak("two"), -2);
    QVERIFY2(clock.elapsed() >= kShortBoundMs - 50, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(speak("three"), 1);
    QCOMPARE(speak("four"), 1);
    QCOMPARE(g_statuses, statuses);

    QTRY_COMPARE(client.chat(), chat);
    QStringList statusOfEach;
    for (const QJsonObject &request : client.requests()) {
        if (request.value(u"op"_s).toString() != u"COMMUNICATE"_s)
            continue;
        const QJsonValue status = request.value(u"status"_s);
        statusOfEach << (status.isNull() ? u"null"_s : QString::number(status.toInt(-1)));
    }
    QCOMPARE(client.spokenLines(), (QList<QByteArray>{"one", "two", "three", "four"}));
    QCOMPARE(statusOfEach, logged);
}

// A line too long for the link must not pass for one the client took.
void TestClient::requestOverTheLimitIsDropped()
{
    ClientFixture client;
    QVERIFY(client.start());
    QVERIFY(joined());
    // Written as hexadecimal, over 1 MiB on the wire.
    QCOMPARE(speak(std::string(600000, 'a')), -1);
    QVERIFY(g_statuses.empty());
    QCOMPARE(speak("next"), 1);
    QCOMPARE(g_statuses, std::vector<std::string>{"0"});
}

void TestClient::malformedRequestEndsOnlyThatPeer()
{
    ClientFixture client;
    QVERIFY(client.start());
    QVERIFY(joined());

    RawPeer raw(client);
    QVERIFY(raw.connected());
    QVERIFY(raw.send("REGISTER 4\n"));
    QVERIFY(raw.endedByClient(5000));
    // The library's connection goes on.
    QCOMPARE(speak("still here"), 1);
    QCOMPARE(g_statuses, std::vector<std::string>{"0"});
    QCOMPARE(client.operations(), (QStringList{u"REGISTER"_s, u"COMMUNICATE"_s}));
    QTRY_VERIFY(client.errors().contains("malformed request"));
}

void TestClient::badOptionRefused_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("complaint");
    QTest::newRow("unknown") << QStringList{u"--loud"_s} << QByteArray("unknown option");
    QTest::newRow("no value") << QStringList{u"--busy"_s} << QByteArray("needs a value");
    QTest::newRow("negative count")
        << QStringList{u"--stall"_s, u"-1"_s} << QByteArray("of 0 or more");
    QTest::newRow("line 0") << QStringList{u"--no-answer"_s, u"0"_s}
                            << QByteArray("--no-answer needs a whole number of 1 or more");
    QTest::newRow("no number") << QStringList{u"--status-only"_s, u"2x"_s}
                               << QByteArray("--status-only needs a whole number of 1 or more");
}

void TestClient::badOptionRefused()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, complaint);
    ClientFixture client;
    QByteArray errors;
    QCOMPARE(client.runToEnd(options, errors), 2);
    QVERIFY2(errors.contains(complaint), errors.constData());
    QVERIFY(errors.contains("Usage: velmarch-client"));
    QVERIFY(!client.serving());
}

void TestClient::noClientMeansNoCallback()
{
    ClientFixture nobody;
    nobody.pointTheLibraryHere();
    qputenv("VELMARCH_TIMEOUT_MS", QByteArray::number(kShortBoundMs));
    QCOMPARE(initDde(), 0);
    QCOMPARE(m_dapi.DapiRegister("Vuderid"), 0);
    QCOMPARE(speak("nobody hears this"), 0);
    QCOMPARE(m_dapi.DapiUnregister("Vuderid"), 0);
    QVERIFY(g_statuses.empty());
}

void TestClient::secondClientRefusesToStart()
{
    ClientFixture client;
    QVERIFY(client.start());
    QByteArray errors;
    QCOMPARE(client.runToEnd({}, errors), 1);
    QVERIFY2(errors.contains("another velmarch-client") &&
                 errors.contains(client.where().toLocal8Bit()),
             errors.constData());

    QCOMPARE(initDde(), 1);
    QCOMPARE(speak("the first still serves"), 1);
    QCOMPARE(g_statuses, std::vector<std::string>{"0"});
}

void TestClient::clientGoneThenBack_data()
{
    QTest::addColumn<bool>("killed");
    QTest::newRow("stopped") << false;
    QTest::newRow("killed") << true;
}

void TestClient::clientGoneThenBack()
{
    QFETCH(bool, killed);
    // Long, so that a call that waited for it shows.
    constexpr int BoundMs = 10000;
    qputenv("VELMARCH_TIMEOUT_MS", QByteArray::number(BoundMs));
    ClientFixture client;
    QVERIFY(client.start());
    QVERIFY(joined());
    QCOMPARE(speak("before"), 1);

    if (killed)
        client.kill();
    else
        QVERIFY(client.stop(5000));
    QVERIFY(!client.serving());
    // Gone, the client is no client at all: the call does nothing, and finds
    // so at once, not at the bound.
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(speak("while gone"), 0);
    QVERIFY2(clock.elapsed() < BoundMs / 2, qPrintable(QString::number(clock.elapsed())));

    // A client started again hears the name registered before.
    QVERIFY(client.start());
    QCOMPARE(speak("after"), 1);
    QCOMPARE(client.operations(),
             (QStringList{u"REGISTER"_s, u"COMMUNICATE"_s, u"REGISTER"_s, u"COMMUNICATE"_s}));
    QCOMPARE(client.spokenLines(), (QList<QByteArray>{"before", "after"}));
    QCOMPARE(g_statuses, (std::vector<std::string>{"0", "0"}));
}

// The client once wrote each chat line and waited for it before answering: a
// chat log nobody read held up every answer.
void TestClient::unreadChatLogNeverHoldsUpAnswers()
{
    ClientFixture client;
    QVERIFY(client.start({}, ClientFixture::Output::Unread));
    QVERIFY(joined());
    // 2 MB of chat: twice what the client keeps for a log not read. In few
    // long lines: under Wine each line costs DDE transactions, of which one
    // Wine session, shared by the tests run side by side, takes only so many
    // (docs/protocol.md).
    constexpr int Lines = 100;
    const std::string line(20000, 'x');
    for (int i = 0; i < Lines; ++i)
        QCOMPARE(speak(line), 1);

    // Once read, the log tells how many lines it lost, before the lines that
    // came after them.
    QTRY_VERIFY_WITH_TIMEOUT(client.output().endsWith("the chat log was not being read" +
                                                      ClientFixture::lineEnd()),
                             10000);
    QCOMPARE(speak("after"), 1);
    QTRY_VERIFY_WITH_TIMEOUT(client.output().endsWith("Vuderid: after" + ClientFixture::lineEnd()),
                             10000);
    const Drops drops = dropsIn(client.output(), line, u"after"_s);
    qInfo("%d of %d chat lines shown, %d dropped", drops.shown, Lines, drops.dropped);
    QVERIFY(drops.dropped > 0);
    QCOMPARE(drops.shown + drops.dropped, Lines);
    QCOMPARE(drops.order, (QStringList{u"note"_s, u"after"_s}));
}

// Its complaints once went to stderr with a write that waited: a terminal on
// hold stalled the client at its next complaint.
void TestClient::unreadMessagesNeverHoldUpAnswers()
{
    ClientFixture client;
    QVERIFY(client.start({}, ClientFixture::Output::Unread));
    // More complaints than the unread pipe holds.
    constexpr int Peers = 60;
    for (int i = 0; i < Peers; ++i) {
        RawPeer raw(client);
        QVERIFY(raw.send("REGISTER 4\n"));
        QVERIFY2(raw.endedByClient(5000), qPrintable(QString::number(i)));
    }
    qputenv("VELMARCH_TIMEOUT_MS", QByteArray::number(kShortBoundMs));
    QVERIFY(joined());
    QCOMPARE(speak("answered"), 1);
    // Once read, every complaint is there: none was dropped, none held
    // anything up.
    QTRY_COMPARE_WITH_TIMEOUT(client.errors().count("malformed request"), qsizetype(Peers), 10000);
}

void TestClient::endsPromptlyWhileItsOutputIsStuck_data()
{
    QTest::addColumn<QString>("way");
    for (const QString &way : ClientFixture::stopWays())
        QTest::newRow(qPrintable(way)) << way;
}

void TestClient::endsPromptlyWhileItsOutputIsStuck()
{
    QFETCH(QString, way);
    ClientFixture client;
    QVERIFY(client.start({}, ClientFixture::Output::Unread));
    QVERIFY(joined());
    const std::string line(20000, 'x');
    for (int i = 0; i < 20; ++i)
        QCOMPARE(speak(line), 1);
    m_dapi.KillDDE();

    // Its chat log is held up in a write that never returns; it ends all the
    // same, and in time.
    qint64 took = 0;
    QVERIFY(client.stop(5000, way, &took));
    QVERIFY2(took < kEndBoundMs, qPrintable(QString::number(took)));
    static const QRegularExpression lost(
        u"velmarch-client: (\\d+) chat line\\(s\\) never reached the chat log"_s);
    const QRegularExpressionMatch match = lost.match(QString::fromUtf8(client.errors()));
    QVERIFY2(match.hasMatch(), client.errors().constData());
    const int shown = int(client.output().count('\n'));
    qInfo("ended in %lld ms; %d of 21 chat lines shown, %s counted as lost", took, shown,
          qPrintable(match.captured(1)));
    // Every line (the joining line among them) is shown or counted; a write
    // cancelled part way counts all it held.
    QVERIFY(shown + match.captured(1).toInt() >= 21);
}

QTEST_MAIN(TestClient)
#include "tst_client.moc"
