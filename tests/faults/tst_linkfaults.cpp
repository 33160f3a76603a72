// The world client failing under a speak run: killed, restarted, answering
// garbage or nothing at all. A line the client did not take stops the run with
// one message giving the reason; the run always ends within its bounds; the
// speech boxes keep the speech; and the window, and the link, work again once
// a sound client is back.
#include "fakeserver.h"
#include "link/clientlink.h"
#include "protocol.h"
#include "ui/vuderid.h"
#include "windowuser.h"
#include "worldclient.h"

#include "../speech/manualclock.h"
#include "speech/pause.h"

#include <QElapsedTimer>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// The texts of the COMMUNICATE lines a fake server received, a run of equal
// texts (one line sent again while the client was busy) counted once.
QStringList communicatedTexts(const FakeServer &server)
{
    QStringList texts;
    for (const std::string &line : server.lines()) {
        velmarch::Request request;
        if (velmarch::parseRequest(line, request) != velmarch::ParseError::None ||
            request.verb != velmarch::RequestVerb::Communicate)
            continue;
        const QString text = QString::fromLatin1(request.text2);
        if (texts.isEmpty() || texts.last() != text)
            texts.append(text);
    }
    return texts;
}

} // namespace

class TestLinkFaults : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void clientKilledDuringAPause();
    void clientKilledWhileBusy();
    void clientRestartedDuringAPause();
    void misbehavingPeer_data();
    void misbehavingPeer();

private:
    void openWindow();
    // The speech is still in the raw speech box and the line list.
    void speechKept(const QString &speech, const QStringList &lines);
    // The run stopped with one message, for one of reasons, which it names.
    void stoppedWithMessage(const QList<ClientLink::Result> &reasons);

    std::unique_ptr<WorldClient> m_client;
    std::unique_ptr<FakeServer> m_server;
    std::unique_ptr<Vuderid> m_window;
    std::unique_ptr<WindowUser> m_user;
};

const QString Speech = u"first\r\nsecond"_s;
const QStringList SpeechLines{u"first"_s, u"second"_s, QString()};

void TestLinkFaults::cleanup()
{
    m_window.reset(); // leaves the client while it is still there
    m_user.reset();
    m_server.reset();
    m_client.reset();
    qunsetenv("VELMARCH_TIMEOUT_MS");
}

void TestLinkFaults::openWindow()
{
    m_user = std::make_unique<WindowUser>();
    m_window = std::make_unique<Vuderid>();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    m_user->attach(m_window.get());
}

void TestLinkFaults::speechKept(const QString &speech, const QStringList &lines)
{
    QCOMPARE(m_user->text("Text1"), speech);
    QCOMPARE(m_user->listedLines(), lines);
}

void TestLinkFaults::stoppedWithMessage(const QList<ClientLink::Result> &reasons)
{
    const ClientLink &link = m_window->link();
    QVERIFY2(reasons.contains(link.lastResult()),
             qPrintable(QString::number(int(link.lastResult()))));
    const QStringList messages = m_user->messages();
    QCOMPARE(messages.size(), 1);
    const QString reason = ClientLink::ReasonText(link.lastResult(), link.lastWaitMs());
    QVERIFY2(messages.first().contains(reason, Qt::CaseInsensitive),
             qPrintable(messages.first() + u" / "_s + reason));
}

void TestLinkFaults::clientKilledDuringAPause()
{
    ManualClock pauses;
    m_client = std::make_unique<WorldClient>();
    openWindow();
    m_user->paste("Text1", Speech);
    QVERIFY(m_user->chooseDelay(u"1"_s));

    // Killed in the first pause, which then runs out.
    windowtest::When inThePause(
        m_window.get(), [] { return speech::PausesUnderWay() > 0; },
        [&] {
            m_client->kill();
            pauses.advance(1000);
        });
    QElapsedTimer clock;
    clock.start();
    QVERIFY(m_user->speak());
    // A line to a dead client costs nothing.
    QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));

    // The second line found nobody: the run stopped there and said so.
    QCOMPARE(m_client->spokenLines(), QList<QByteArray>{"first"});
    speechKept(Speech, SpeechLines);
    stoppedWithMessage({ClientLink::Result::NoClient});
    m_user->clearMessages();

    // Still usable: typed text arrives, and a client started again hears the
    // next speech whole.
    auto *text1 = m_user->child<QPlainTextEdit>("Text1");
    QTest::keyClick(text1, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(text1, u" more"_s);
    QCOMPARE(m_user->text("Text1"), Speech + u" more"_s);
    QVERIFY(m_client->start());
    const qsizetype before = m_client->requests().size();
    m_user->paste("Text1", u"again"_s);
    QVERIFY(m_user->chooseDelay());
    QVERIFY(m_user->speak());
    QCOMPARE(m_client->spokenLines().mid(1), (QList<QByteArray>{"again", ""}));
    QCOMPARE(m_client->operations().mid(before),
             (QStringList{u"REGISTER"_s, u"COMMUNICATE"_s, u"COMMUNICATE"_s}));
    QCOMPARE(m_window->link().LastStatus(), u"0"_s);
}

void TestLinkFaults::clientKilledWhileBusy()
{
    // The client answers "busy" to the first line until it dies; the link
    // notices the death at once instead of asking on until the busy limit.
    m_client = std::make_unique<WorldClient>(QStringList{u"--busy"_s, u"1000000000"_s});
    openWindow();
    m_user->paste("Text1", Speech);
    QVERIFY(m_user->chooseDelay());

    // The window's thread is inside the link's retry, so the kill comes from
    // another thread, straight to the process (the retry's waits process
    // events, but a kill between them must be noticed too).
    const qint64 pid = m_client->processId();
    QVERIFY(pid > 0);
    // Killed once it has answered "busy" twice, however long that takes.
    std::thread killer([this, pid] {
        QElapsedTimer waited;
        waited.start();
        while (m_client->spokenLines().size() < 2 && waited.elapsed() < 10000)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ::kill(pid_t(pid), SIGKILL);
    });
    QElapsedTimer clock;
    clock.start();
    QVERIFY(m_user->speak());
    const qint64 took = clock.elapsed();
    killer.join();

    QVERIFY2(took < ClientLink::BusyLimitMs, qPrintable(QString::number(took)));
    // Also when the kill came in the middle of an attempt: a client gone is
    // no client.
    stoppedWithMessage({ClientLink::Result::NoClient});
    const QList<QByteArray> heard = m_client->spokenLines();
    QVERIFY(heard.size() > 1); // sent again while busy
    QCOMPARE(heard, QList<QByteArray>(heard.size(), "first"));
    speechKept(Speech, SpeechLines);
    m_user->clearMessages();

    // A sound client on the same socket is heard again by the same window,
    // although the last status the link saw was "busy".
    m_client->kill();
    QVERIFY(m_client->start()); // without --busy
    const qsizetype spoken = m_client->spokenLines().size();
    m_user->paste("Text1", u"again"_s);
    QVERIFY(m_user->speak());
    QCOMPARE(m_client->spokenLines().mid(spoken), (QList<QByteArray>{"again", ""}));
    QCOMPARE(m_window->link().LastStatus(), u"0"_s);
    QVERIFY(m_user->messages().isEmpty());
}

void TestLinkFaults::clientRestartedDuringAPause()
{
    ManualClock pauses;
    m_client = std::make_unique<WorldClient>();
    openWindow();
    m_user->paste("Text1", Speech);
    QVERIFY(m_user->chooseDelay(u"1"_s));

    // The restart comes in the first pause, which runs out only once it is
    // done; every pause then runs out as soon as it is under way.
    qsizetype before = -1;
    bool restarted = false;
    bool done = false;
    QTimer inThePauses;
    connect(&inThePauses, &QTimer::timeout, m_window.get(), [&] {
        if (speech::PausesUnderWay() == 0 || pauses.wakesPending() == 0)
            return;
        if (!done) {
            done = true;
            m_client->kill();
            before = m_client->requests().size(); // the log is appended to
            restarted = m_client->start();        // same socket path
        }
        pauses.advance(pauses.nextWakeMs() - pauses.nowMs());
    });
    inThePauses.start(2);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(m_user->speak());
    QVERIFY2(clock.elapsed() < 15000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(restarted);

    // The old client heard the first line; the new one was told who speaks
    // before it heard the rest.
    const QList<QJsonObject> requests = m_client->requests();
    QCOMPARE(before, 2);
    QStringList newOps;
    for (const QJsonObject &r : requests.mid(before))
        newOps.append(r.value(u"op"_s).toString());
    QCOMPARE(newOps, (QStringList{u"REGISTER"_s, u"COMMUNICATE"_s, u"COMMUNICATE"_s}));
    QCOMPARE(requests.at(before).value(u"app"_s).toString(),
             QString::fromLatin1(QByteArray("Vuderid").toHex()));
    QCOMPARE(m_client->spokenLines(), (QList<QByteArray>{"first", "second", ""}));
    QVERIFY(m_user->messages().isEmpty());
    speechKept(Speech, SpeechLines);

    QVERIFY(m_window->close());
    QTRY_COMPARE(m_client->operations().last(), u"UNREGISTER"_s);
}

void TestLinkFaults::misbehavingPeer_data()
{
    // Texts are hexadecimal on the wire: "STATUS 30" reports "0", "STATUS 36"
    // reports "6". How the peer answers a COMMUNICATE; REGISTER and UNREGISTER are answered
    // "OK" unless registration is refused an answer too.
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("answersLines");
    QTest::addColumn<bool>("answersRegistration");
    QTest::addColumn<bool>("closesAfterReply");
    // Lines the peer saw, in order; the run stopped where the list is short.
    QTest::addColumn<QStringList>("received");
    // Why the run stopped; Spoken when it did not.
    QTest::addColumn<ClientLink::Result>("stop");

    using R = ClientLink::Result;
    const QStringList all = SpeechLines;
    const QStringList first{SpeechLines.first()};
    const QString longHex = QString::fromLatin1(QByteArray(300, 'a').toHex());

    QTest::newRow("words") << QByteArray("hello world\n") << true << true << false << first
                           << R::Dropped;
    QTest::newRow("binary bytes") << QByteArray("\x00\xff\x01\r\x7f\n", 6) << true << true << false
                                  << first << R::Dropped;
    // The status "0" came: the client has the line, whatever follows it.
    QTest::newRow("cut off, then closed")
        << QByteArray("STATUS 30\nOK 66") << true << true << true << all << R::Spoken;
    QTest::newRow("line over the limit")
        << QByteArray((1 << 20) + 16, 'a') << true << true << false << first << R::Dropped;
    QTest::newRow("ok of the wrong kind")
        << QByteArray("STATUS 30\nOK\n") << true << true << false << all << R::Spoken;
    QTest::newRow("ok without a status")
        << QByteArray("OK - -\n") << true << true << false << first << R::Dropped;
    QTest::newRow("texts longer than the buffers")
        << (u"STATUS 30\nOK %1 %1\n"_s.arg(longHex)).toLatin1() << true << true << false << all
        << R::Spoken;
    QTest::newRow("bytes after the answer") << QByteArray("STATUS 30\nOK - -\nSTATUS 36\n") << true
                                            << true << false << all << R::Spoken;
    QTest::newRow("busy, then garbage")
        << QByteArray("STATUS 36\n\x01garbage\n") << true << true << false << first << R::Dropped;
    // A time-out stops the run, unless the status had come.
    QTest::newRow("status, then silence")
        << QByteArray("STATUS 30\n") << true << true << false << all << R::Spoken;
    QTest::newRow("never answers a line")
        << QByteArray() << false << true << false << first << R::NoAnswer;
    QTest::newRow("never answers")
        << QByteArray() << false << false << false << QStringList() << R::NoAnswer;
}

void TestLinkFaults::misbehavingPeer()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, answersLines);
    QFETCH(bool, answersRegistration);
    QFETCH(bool, closesAfterReply);
    QFETCH(QStringList, received);
    QFETCH(ClientLink::Result, stop);

    // The library waits this long for an answer instead of five seconds.
    constexpr int TimeoutMs = 300;
    qputenv("VELMARCH_TIMEOUT_MS", QByteArray::number(TimeoutMs));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray path = QFile::encodeName(dir.filePath(u"peer.sock"_s));
    qputenv("VELMARCH_SOCKET", path);

    // Until `sound` is set; then the peer answers as a world client would.
    auto sound = std::make_shared<std::atomic<bool>>(false);
    const std::string bytes = reply.toStdString();
    m_server = std::make_unique<FakeServer>(
        path.toStdString(), [=](const std::string &line) -> std::optional<FakeServer::Reply> {
            if (*sound)
                return FakeServer::wellBehaved(line);
            if (line.rfind("COMMUNICATE ", 0) == 0) {
                if (!answersLines)
                    return std::nullopt;
                return FakeServer::Reply{bytes, closesAfterReply};
            }
            if (!answersRegistration)
                return std::nullopt;
            return FakeServer::Reply{"OK\n"};
        });
    QVERIFY(m_server->listening());

    QElapsedTimer clock;
    clock.start();
    openWindow();
    m_user->paste("Text1", Speech);
    QVERIFY(m_user->chooseDelay());
    QVERIFY(m_user->speak());
    const qint64 took = clock.elapsed();
    // A few answer bounds, or the busy limit: never a hang.
    QVERIFY2(took < ClientLink::BusyLimitMs + 10 * TimeoutMs, qPrintable(QString::number(took)));

    if (stop == ClientLink::Result::Spoken)
        QVERIFY2(m_user->messages().isEmpty(), qPrintable(m_user->messages().join(u'\n')));
    else
        stoppedWithMessage({stop});
    QCOMPARE(WorldClient::bytesOf(communicatedTexts(*m_server)), WorldClient::bytesOf(received));
    speechKept(Speech, SpeechLines);

    // Once the peer behaves, the same window speaks again, whole.
    *sound = true;
    m_user->clearMessages();
    m_user->paste("Text1", u"again"_s);
    QVERIFY(m_user->speak());
    const QStringList texts = communicatedTexts(*m_server);
    QCOMPARE(WorldClient::bytesOf(texts.mid(texts.size() - 2)), (QList<QByteArray>{"again", ""}));
    QCOMPARE(m_window->link().LastStatus(), u"0"_s);
    QVERIFY(m_user->messages().isEmpty());
}

QTEST_MAIN(TestLinkFaults)
#include "tst_linkfaults.moc"
