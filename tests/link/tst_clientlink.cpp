#include "link/clientlink.h"
#include "link/windowsfolders.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <cstring>
#include <functional>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// A fake world client library: plain functions with the library's exact
// signatures, recording every call and reporting scripted statuses.
struct FakeDapi
{
    QStringList log;
    // One entry a DapiCommunicate call: the status it reports, or none.
    QList<std::optional<QByteArray>> statuses;
    // The status reported once the script has run out; none when empty.
    std::optional<QByteArray> laterStatus;
    // One entry a DapiCommunicate call: what it returns; 1 once they run out.
    QList<int32_t> results;
    // Changes the buffers in place during DapiCommunicate.
    std::function<void(char *first, char *second)> edit;
    // Runs inside DapiCommunicate, after the status, as events dispatched by
    // the library would.
    std::function<void()> during;
    // Runs inside DapiRegister.
    std::function<void()> duringRegister;
    // Milliseconds added to the fake clock by each DapiCommunicate.
    qint64 clockStep = 0;
    qint64 clock = 0;
    int communicateCalls = 0;
    // The waits between attempts, in milliseconds; each moves the clock on.
    QList<int> waits;
    // Runs inside each wait; the wait reports an abort when it returns false.
    std::function<bool()> duringWait;

    VelmarchStatusCallback status = nullptr;
    VelmarchNoticeCallback notice = nullptr;
    VelmarchTextCallback text = nullptr;
};

FakeDapi *s_fake = nullptr;

QString bytes(const char *text) { return QString::fromLatin1(QByteArray(text).toHex()); }

extern "C" {

static int32_t VELMARCH_CALL fakeInitDDE(const char *app, VelmarchStatusCallback status,
                                         VelmarchNoticeCallback notice, VelmarchTextCallback text)
{
    s_fake->log << u"InitDDE %1"_s.arg(QString::fromLatin1(app));
    s_fake->status = status;
    s_fake->notice = notice;
    s_fake->text = text;
    return 0;
}

static int32_t VELMARCH_CALL fakeDapiRegister(const char *app)
{
    s_fake->log << u"DapiRegister %1"_s.arg(QString::fromLatin1(app));
    if (s_fake->duringRegister)
        s_fake->duringRegister();
    return 0;
}

static int32_t VELMARCH_CALL fakeDapiCommunicate(const char *app, int16_t code, char *text1,
                                                 char *text2)
{
    // Texts logged as hexadecimal bytes, so the ANSI form shows.
    s_fake->log << u"DapiCommunicate %1 %2 [%3] [%4]"_s.arg(QString::fromLatin1(app))
                       .arg(code)
                       .arg(bytes(text1), bytes(text2));
    const int call = s_fake->communicateCalls++;
    s_fake->clock += s_fake->clockStep;
    if (s_fake->edit)
        s_fake->edit(text1, text2);
    const std::optional<QByteArray> status = call < s_fake->statuses.size()
                                                 ? s_fake->statuses.at(call)
                                                 : s_fake->laterStatus;
    if (status)
        s_fake->status(status->constData());
    if (s_fake->during)
        s_fake->during();
    return call < s_fake->results.size() ? s_fake->results.at(call) : 1;
}

static int32_t VELMARCH_CALL fakeDapiUnregister(const char *app)
{
    s_fake->log << u"DapiUnregister %1"_s.arg(QString::fromLatin1(app));
    return 0;
}

static int32_t VELMARCH_CALL fakeKillDDE()
{
    s_fake->log << u"KillDDE"_s;
    return 0;
}

} // extern "C"

DapiFunctions fakeFunctions()
{
    DapiFunctions functions;
    functions.InitDDE = fakeInitDDE;
    functions.DapiRegister = fakeDapiRegister;
    functions.DapiCommunicate = fakeDapiCommunicate;
    functions.DapiUnregister = fakeDapiUnregister;
    functions.KillDDE = fakeKillDDE;
    return functions;
}

QString hex(QByteArrayView text) { return QString::fromLatin1(text.toByteArray().toHex()); }

} // namespace

using Result = ClientLink::Result;
using Statuses = QList<std::optional<QByteArray>>;

class TestClientLink : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // Busy retry
    void retryWhileBusy_data();
    void retryWhileBusy();
    void busyLeftFromEarlierIsNotRepeated();
    void givesUpAfterFiveSecondsOfBusy_data();
    void givesUpAfterFiveSecondsOfBusy();
    void busyClientIsAskedLessAndLessOften_data();
    void busyClientIsAskedLessAndLessOften();
    void abortEndsTheWaitingOnABusyClient_data();
    void abortEndsTheWaitingOnABusyClient();
    void waitingProcessesEventsAndEndsOnAbort();

    // Lines not taken
    void lineNotTaken_data();
    void lineNotTaken();
    void reasonText_data();
    void reasonText();

    // Events inside a command
    void noCommandFromInsideACommand();
    void stopInsideACommandWaitsForItsEnd_data();
    void stopInsideACommandWaitsForItsEnd();
    void stopWhileRegisteringWaitsForItsEnd();

    // Status callback
    void statusReading_data();
    void statusReading();

    // Calls and buffers
    void lifecycleAndApplicationName();
    void buffersAreAnsiOfTheTextsOwnLength();
    void changedBufferComesBackIntoTheLine();
    void retrySendsTheTextAsLeftByThePreviousAttempt();
    void textCallbackKeepsTheLastText();

    // No library, not started, stopped
    void incompleteLibraryCallsNothing();
    void commandBeforeStartSendsNothing();
    void callbacksAfterStopAreIgnored();
    void foldersAreEmptyOffWindows();

private:
    std::unique_ptr<FakeDapi> m_fake;
    std::unique_ptr<ClientLink> m_link;

    // A link on the fake library, its clock and its waits.
    void startLink(ClientLink::CallResults results = ClientLink::CallResults::Ignored);
};

void TestClientLink::init()
{
    m_fake = std::make_unique<FakeDapi>();
    s_fake = m_fake.get();
}

void TestClientLink::cleanup()
{
    m_link.reset();
    s_fake = nullptr;
    m_fake.reset();
}

void TestClientLink::startLink(ClientLink::CallResults results)
{
    m_link = std::make_unique<ClientLink>(
        fakeFunctions(), results, [this] { return m_fake->clock; },
        [this](int ms) {
            m_fake->waits << ms;
            m_fake->clock += ms;
            return m_fake->duringWait ? m_fake->duringWait() : true;
        });
    m_link->Start();
}

void TestClientLink::retryWhileBusy_data()
{
    QTest::addColumn<Statuses>("statuses");
    QTest::addColumn<int>("calls");
    QTest::addColumn<QList<int>>("waits");

    // Busy for one attempt costs no wait; after that the waits grow.
    QTest::newRow("6 once, then 0") << Statuses{"6", "0"} << 2 << QList<int>{};
    QTest::newRow("0") << Statuses{"0"} << 1 << QList<int>{};
    QTest::newRow("60 is not busy") << Statuses{"60"} << 1 << QList<int>{};
    QTest::newRow("6a reads as 6") << Statuses{"6a", "0"} << 2 << QList<int>{};
    QTest::newRow("6 three times, then 1") << Statuses{"6", "6", "6", "1"} << 4 << QList<int>{1, 2};
}

void TestClientLink::retryWhileBusy()
{
    QFETCH(Statuses, statuses);
    QFETCH(int, calls);
    QFETCH(QList<int>, waits);

    m_fake->statuses = statuses;
    startLink();
    QString line = u"Hi"_s;
    QCOMPARE(m_link->SpeakLine(line), Result::Spoken);
    QCOMPARE(m_fake->communicateCalls, calls);
    QCOMPARE(m_fake->waits, waits);
    QCOMPARE(m_link->lastResult(), Result::Spoken);
    QVERIFY(!m_link->inCommand());
}

void TestClientLink::busyLeftFromEarlierIsNotRepeated()
{
    startLink();
    // A status may arrive outside any command, during event processing; only
    // the status of the attempt itself counts.
    m_fake->status("6");
    m_fake->statuses = {"0"};
    QString line = u"Hi"_s;
    QCOMPARE(m_link->SpeakLine(line), Result::Spoken);
    QCOMPARE(m_fake->communicateCalls, 1);
    QCOMPARE(m_link->LastStatus(), u"0"_s);
}

void TestClientLink::givesUpAfterFiveSecondsOfBusy_data()
{
    QTest::addColumn<qint64>("stepMs");
    QTest::addColumn<int>("calls");
    QTest::addColumn<qint64>("waitedMs");

    // Attempts at 0, 1000, 2001 (after a wait of 1), 3003, 4007.
    QTest::newRow("1 s an attempt") << qint64(1000) << 5 << qint64(5007);
    QTest::newRow("2.5 s an attempt") << qint64(2500) << 2 << qint64(5000);
    QTest::newRow("just under 5 s") << qint64(4999) << 2 << qint64(9998);
    QTest::newRow("5 s at once") << qint64(5000) << 1 << qint64(5000);
}

void TestClientLink::givesUpAfterFiveSecondsOfBusy()
{
    QFETCH(qint64, stepMs);
    QFETCH(int, calls);
    QFETCH(qint64, waitedMs);

    m_fake->clockStep = stepMs;
    m_fake->laterStatus = "6";
    startLink();
    QString line = u"Hi"_s;
    QCOMPARE(m_link->SpeakLine(line), Result::ClientBusy);
    QCOMPARE(m_fake->communicateCalls, calls);
    QCOMPARE(m_link->lastWaitMs(), waitedMs);

    // The next line gets its own five seconds, and goes once the client is free.
    m_fake->communicateCalls = 0;
    m_fake->clockStep = 1;
    m_fake->statuses = {"6", "0"};
    QCOMPARE(m_link->SpeakLine(line), Result::Spoken);
    QCOMPARE(m_fake->communicateCalls, 2);
}

void TestClientLink::busyClientIsAskedLessAndLessOften_data()
{
    QTest::addColumn<qint64>("setLimitMs"); // 0: none set
    QTest::addColumn<qint64>("limitMs");
    QTest::newRow("the program's limit") << qint64(0) << ClientLink::BusyLimitMs;
    QTest::newRow("a shorter one set") << qint64(300) << qint64(300);
    QTest::newRow("none, for 0") << qint64(-1) << ClientLink::BusyLimitMs;
}

void TestClientLink::busyClientIsAskedLessAndLessOften()
{
    QFETCH(qint64, setLimitMs);
    QFETCH(qint64, limitMs);
    if (setLimitMs != 0)
        ClientLink::SetBusyLimitMs(setLimitMs > 0 ? setLimitMs : 0);
    const auto restore = qScopeGuard([] { ClientLink::SetBusyLimitMs(0); });
    m_fake->laterStatus = "6";
    startLink();
    QString line = u"Hi"_s;
    QCOMPARE(m_link->SpeakLine(line), Result::ClientBusy);

    const QList<int> &waits = m_fake->waits;
    QVERIFY(waits.size() > 8);
    QCOMPARE(waits.mid(0, 8), (QList<int>{1, 2, 4, 8, 16, 32, 50, 50}));
    int total = 0;
    for (int ms : waits) {
        QVERIFY(ms >= 1 && ms <= ClientLink::LongestBusyWaitMs);
        total += ms;
    }
    // The waits fill the limit exactly, and nothing is asked in between.
    QCOMPARE(total, int(limitMs));
    QCOMPARE(m_fake->communicateCalls, waits.size() + 2);
    QCOMPARE(m_link->lastWaitMs(), limitMs);
}

void TestClientLink::abortEndsTheWaitingOnABusyClient_data()
{
    QTest::addColumn<bool>("insideTheCall");
    QTest::addColumn<bool>("throughTheWait");
    QTest::addColumn<int>("calls");

    // Abort() inside the second call: no third attempt, no wait at all.
    QTest::newRow("inside a call") << true << false << 2;
    // Abort() from an event during the first wait (after the second call).
    QTest::newRow("during a wait") << false << false << 2;
    // A waiter cut short by Abort() says so itself.
    QTest::newRow("wait reports it") << false << true << 2;
}

void TestClientLink::abortEndsTheWaitingOnABusyClient()
{
    QFETCH(bool, insideTheCall);
    QFETCH(bool, throughTheWait);
    QFETCH(int, calls);

    m_fake->laterStatus = "6";
    if (insideTheCall) {
        m_fake->during = [this] {
            if (m_fake->communicateCalls == 2)
                m_link->Abort();
        };
    } else {
        m_fake->duringWait = [this, throughTheWait] {
            m_link->Abort();
            return !throughTheWait;
        };
    }
    startLink();
    QString line = u"Hi"_s;
    QCOMPARE(m_link->SpeakLine(line), Result::Stopped);
    QCOMPARE(m_fake->communicateCalls, calls);
    QVERIFY(!m_link->inCommand());

    // An abort ends that command only; outside a command it does nothing.
    m_fake->during = {};
    m_fake->duringWait = {};
    m_link->Abort();
    m_fake->communicateCalls = 0;
    m_fake->statuses = {"6", "6", "0"};
    QCOMPARE(m_link->SpeakLine(line), Result::Spoken);
    QCOMPARE(m_fake->communicateCalls, 3);
}

// The waiter the program uses: a local event loop. A timer event ends a busy
// wait long before the limit, and the client is not asked in a spin meanwhile.
void TestClientLink::waitingProcessesEventsAndEndsOnAbort()
{
    m_fake->laterStatus = "6";
    m_link = std::make_unique<ClientLink>(fakeFunctions());
    m_link->Start();
    bool inCommandDuringEvent = false;
    QTimer::singleShot(200, [this, &inCommandDuringEvent] {
        inCommandDuringEvent = m_link->inCommand();
        m_link->Abort();
    });
    QElapsedTimer clock;
    clock.start();
    QString line = u"Hi"_s;
    QCOMPARE(m_link->SpeakLine(line), Result::Stopped);
    QVERIFY2(clock.elapsed() < ClientLink::BusyLimitMs - 1000,
             qPrintable(QString::number(clock.elapsed())));
    QVERIFY(inCommandDuringEvent);
    // 200 ms of waits that grow to 50 ms hold about ten attempts.
    QVERIFY2(m_fake->communicateCalls < 40, qPrintable(QString::number(m_fake->communicateCalls)));
}

void TestClientLink::lineNotTaken_data()
{
    QTest::addColumn<ClientLink::CallResults>("callResults");
    QTest::addColumn<Statuses>("statuses");
    QTest::addColumn<QList<int32_t>>("results");
    QTest::addColumn<qint64>("stepMs");
    QTest::addColumn<Result>("result");
    QTest::addColumn<int>("calls");
    QTest::addColumn<qint64>("waitedMs");

    using R = QList<int32_t>;
    const auto ignored = ClientLink::CallResults::Ignored;
    const auto reported = ClientLink::CallResults::Reported;

    // A library whose results mean nothing: the status alone counts.
    QTest::newRow("quick, no status")
        << ignored << Statuses{} << R{} << qint64(10) << Result::NoClient << 1 << qint64(10);
    QTest::newRow("slow, no status")
        << ignored << Statuses{} << R{} << qint64(5000) << Result::NoAnswer << 1 << qint64(5000);
    QTest::newRow("slow, with a status")
        << ignored << Statuses{"0"} << R{} << qint64(5000) << Result::Spoken << 1 << qint64(5000);
    QTest::newRow("results ignored")
        << ignored << Statuses{"0"} << R{0} << qint64(0) << Result::Spoken << 1 << qint64(0);
    QTest::newRow("busy, then no status") << ignored << Statuses{"6", std::nullopt} << R{}
                                          << qint64(10) << Result::NoClient << 2 << qint64(20);

    // A library that reports its results: without a status other than "6",
    // its result tells what became of the line.
    QTest::newRow("answered") << reported << Statuses{"0"} << R{1} << qint64(0) << Result::Spoken
                              << 1 << qint64(0);
    QTest::newRow("nothing sent") << reported << Statuses{} << R{0} << qint64(0) << Result::NoClient
                                  << 1 << qint64(0);
    // The wait is that of the attempt that timed out, not of the command.
    QTest::newRow("busy, then the answer timed out")
        << reported << Statuses{"6", std::nullopt} << R{1, -2} << qint64(300) << Result::NoAnswer
        << 2 << qint64(300);
    QTest::newRow("busy, then the connection failed")
        << reported << Statuses{"6", "6"} << R{1, -1} << qint64(0) << Result::Dropped << 2
        << qint64(0);
    QTest::newRow("answered without a status")
        << reported << Statuses{} << R{1} << qint64(0) << Result::Dropped << 1 << qint64(0);
    // The client has the line once its status came, however the call ended.
    QTest::newRow("status, then the answer timed out")
        << reported << Statuses{"6", "0"} << R{1, -2} << qint64(300) << Result::Spoken << 2
        << qint64(600);
    QTest::newRow("status, then the connection failed")
        << reported << Statuses{"0"} << R{-1} << qint64(0) << Result::Spoken << 1 << qint64(0);
    QTest::newRow("status, then an unknown result")
        << reported << Statuses{"0"} << R{7} << qint64(0) << Result::Spoken << 1 << qint64(0);
}

void TestClientLink::lineNotTaken()
{
    QFETCH(ClientLink::CallResults, callResults);
    QFETCH(Statuses, statuses);
    QFETCH(QList<int32_t>, results);
    QFETCH(qint64, stepMs);
    QFETCH(Result, result);
    QFETCH(int, calls);
    QFETCH(qint64, waitedMs);

    m_fake->statuses = statuses;
    m_fake->results = results;
    m_fake->clockStep = stepMs;
    startLink(callResults);
    QString line = u"Hi"_s;
    QCOMPARE(m_link->SpeakLine(line), result);
    QCOMPARE(m_fake->communicateCalls, calls);
    QCOMPARE(m_link->lastResult(), result);
    QCOMPARE(m_link->lastWaitMs(), waitedMs);
}

void TestClientLink::reasonText_data()
{
    QTest::addColumn<Result>("result");
    QTest::addColumn<qint64>("waitedMs");
    QTest::addColumn<QString>("reason");

    QTest::newRow("no client") << Result::NoClient << qint64(3) << u"no world client is running"_s;
    QTest::newRow("dropped") << Result::Dropped << qint64(3)
                             << u"the link to the world client broke before its answer came"_s;
    QTest::newRow("no answer, 5 s") << Result::NoAnswer << qint64(5002)
                                    << u"the world client stopped answering after 5 seconds"_s;
    QTest::newRow("no answer, just under 5 s")
        << Result::NoAnswer << qint64(4600)
        << u"the world client stopped answering after 5 seconds"_s;
    QTest::newRow("no answer, 1 s") << Result::NoAnswer << qint64(1200)
                                    << u"the world client stopped answering after 1 second"_s;
    QTest::newRow("no answer, under a second")
        << Result::NoAnswer << qint64(300)
        << u"the world client stopped answering after 0.3 seconds"_s;
    QTest::newRow("busy") << Result::ClientBusy << qint64(5007)
                          << u"the world client stayed busy for 5 seconds"_s;
}

void TestClientLink::reasonText()
{
    QFETCH(Result, result);
    QFETCH(qint64, waitedMs);
    QFETCH(QString, reason);
    QCOMPARE(ClientLink::ReasonText(result, waitedMs), reason);
}

// Events dispatched inside a call or a wait may ask for another command: it
// sends nothing, and the command under way goes on unharmed.
void TestClientLink::noCommandFromInsideACommand()
{
    QList<Result> nested;
    QList<bool> inCommand;
    const auto tryNested = [&] {
        inCommand << m_link->inCommand();
        QString other = u"other"_s;
        nested << m_link->SpeakLine(other) << m_link->SendCommand1(other)
               << m_link->SendCommand2(other, other);
    };
    m_fake->statuses = {"6", "6", "0"};
    m_fake->during = [&] {
        if (m_fake->communicateCalls == 1)
            tryNested();
    };
    m_fake->duringWait = [&] {
        tryNested();
        return true;
    };
    startLink();
    QString line = u"Hi"_s;
    QCOMPARE(m_link->SpeakLine(line), Result::Spoken);
    QCOMPARE(m_fake->communicateCalls, 3);
    QCOMPARE(inCommand, (QList<bool>{true, true}));
    QCOMPARE(nested, QList<Result>(6, Result::Unavailable));
    QVERIFY(!m_link->inCommand());
    // The link works as before afterwards.
    m_fake->during = {};
    m_fake->laterStatus = "0";
    QCOMPARE(m_link->SpeakLine(line), Result::Spoken);
}

void TestClientLink::stopInsideACommandWaitsForItsEnd_data()
{
    QTest::addColumn<bool>("duringWait");
    QTest::addColumn<Statuses>("statuses");
    QTest::addColumn<Result>("result");
    QTest::addColumn<int>("calls");

    // A line the client takes while the window closes still counts.
    QTest::newRow("inside a call that is taken") << false << Statuses{"0"} << Result::Spoken << 1;
    QTest::newRow("inside a busy call") << false << Statuses{} << Result::Stopped << 1;
    QTest::newRow("during a wait") << true << Statuses{"6", "6"} << Result::Stopped << 2;
}

void TestClientLink::stopInsideACommandWaitsForItsEnd()
{
    QFETCH(bool, duringWait);
    QFETCH(Statuses, statuses);
    QFETCH(Result, result);
    QFETCH(int, calls);

    m_fake->statuses = statuses;
    m_fake->laterStatus = "6";
    QStringList logAtStop;
    const auto stop = [&] {
        m_link->Stop();
        logAtStop = m_fake->log;
        return true;
    };
    if (duringWait)
        m_fake->duringWait = stop;
    else
        m_fake->during = [&] { stop(); };
    startLink();
    QString line = u"Hi"_s;
    QCOMPARE(m_link->SpeakLine(line), result);
    QCOMPARE(m_fake->communicateCalls, calls);

    // Nothing was called from inside; the link left the client afterwards,
    // once, and sends nothing more.
    QVERIFY(!logAtStop.isEmpty());
    QVERIFY(!logAtStop.contains(u"DapiUnregister Vuderid"_s));
    QCOMPARE(m_fake->log.mid(m_fake->log.size() - 2),
             (QStringList{u"DapiUnregister Vuderid"_s, u"KillDDE"_s}));
    QVERIFY(!m_link->isStarted());
    const qsizetype logged = m_fake->log.size();
    m_link->Stop();
    QCOMPARE(m_link->SpeakLine(line), Result::Unavailable);
    QCOMPARE(m_fake->log.size(), logged);
}

void TestClientLink::stopWhileRegisteringWaitsForItsEnd()
{
    bool inCall = false;
    m_fake->duringRegister = [&] {
        inCall = m_link->inCommand();
        m_link->Stop();
    };
    startLink();
    QVERIFY(inCall);
    QCOMPARE(m_fake->log, (QStringList{u"InitDDE Vuderid"_s, u"DapiRegister Vuderid"_s,
                                       u"DapiUnregister Vuderid"_s, u"KillDDE"_s}));
    QVERIFY(!m_link->isStarted());
    QString line = u"Hi"_s;
    QCOMPARE(m_link->SpeakLine(line), Result::Unavailable);
}

void TestClientLink::statusReading_data()
{
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QString>("lastStatus");

    QTest::newRow("6") << QByteArray("6") << u"6"_s;
    QTest::newRow("06") << QByteArray("06") << u"6"_s;
    QTest::newRow("blank 6") << QByteArray(" 6") << u"6"_s;
    QTest::newRow("6.0") << QByteArray("6.0") << u"6"_s;
    QTest::newRow("6 busy") << QByteArray("6 busy") << u"6"_s;
    QTest::newRow("60") << QByteArray("60") << u"60"_s;
    QTest::newRow("6a") << QByteArray("6a") << u"6"_s;
    QTest::newRow("empty") << QByteArray("") << u"0"_s;
    QTest::newRow("&H6") << QByteArray("&H6") << u"6"_s;
    QTest::newRow("&O6") << QByteArray("&O6") << u"6"_s;
    QTest::newRow("fraction") << QByteArray("6.5") << u"6.5"_s;
    QTest::newRow("text") << QByteArray("busy") << u"0"_s;
}

void TestClientLink::statusReading()
{
    QFETCH(QByteArray, status);
    QFETCH(QString, lastStatus);

    startLink();
    QCOMPARE(m_link->LastStatus(), QString());
    m_fake->status(status.constData());
    QCOMPARE(m_link->LastStatus(), lastStatus);
}

void TestClientLink::lifecycleAndApplicationName()
{
    startLink();
    QString line = u"Hi"_s;
    QString text = u"x"_s;
    m_fake->laterStatus = "0";
    QCOMPARE(m_link->SpeakLine(line), Result::Spoken);
    QCOMPARE(m_link->SendCommand1(text), Result::Spoken);
    QCOMPARE(m_link->SendCommand2(u"a"_s, u"b"_s), Result::Spoken);
    m_link->Stop();
    // Nothing after Stop: not a second Stop, not a Start, not a command.
    m_link->Stop();
    m_link->Start();
    QCOMPARE(m_link->SpeakLine(line), Result::Unavailable);

    const QStringList expected = {
        u"InitDDE Vuderid"_s,
        u"DapiRegister Vuderid"_s,
        u"DapiCommunicate Vuderid 0 [] [%1]"_s.arg(hex("Hi")),
        u"DapiCommunicate Vuderid 1 [] [%1]"_s.arg(hex("x")),
        u"DapiCommunicate Vuderid 2 [%1] [%2]"_s.arg(hex("a"), hex("b")),
        u"DapiUnregister Vuderid"_s,
        u"KillDDE"_s,
    };
    QCOMPARE(m_fake->log, expected);
}

void TestClientLink::buffersAreAnsiOfTheTextsOwnLength()
{
    QList<qsizetype> lengths;
    m_fake->edit = [&](char *first, char *second) {
        lengths << qsizetype(std::strlen(first)) << qsizetype(std::strlen(second));
    };
    startLink();
    // U+00B5 is the gesture byte 0xB5; U+03A9 has no Windows-1252 byte.
    QString line = u"Hi \u00B5\u03A9"_s;
    m_link->SpeakLine(line);
    QCOMPARE(m_fake->log.last(), u"DapiCommunicate Vuderid 0 [] [%1]"_s.arg(hex("Hi \xB5?")));
    QCOMPARE(lengths, (QList<qsizetype>{0, 5}));
    // Unchanged buffers still come back through the code page.
    QCOMPARE(line, u"Hi \u00B5?"_s);
}

void TestClientLink::changedBufferComesBackIntoTheLine()
{
    // The library shortens the second buffer and changes a character.
    m_fake->edit = [](char *, char *second) {
        second[0] = '\xB0';
        second[3] = '\0';
    };
    startLink();
    QString line = u"Hello"_s;
    m_link->SpeakLine(line);
    QCOMPARE(line, u"\u00B0el"_s);
    QString text = u"World"_s;
    m_link->SendCommand1(text);
    QCOMPARE(text, u"\u00B0or"_s);
}

void TestClientLink::retrySendsTheTextAsLeftByThePreviousAttempt()
{
    m_fake->edit = [](char *first, char *second) {
        if (*first)
            first[std::strlen(first) - 1] = '\0';
        second[std::strlen(second) - 1] = '\0';
    };
    m_fake->statuses = {"6", "0"};
    startLink();
    QCOMPARE(m_link->SendCommand2(u"abc"_s, u"xyz"_s), Result::Spoken);
    QCOMPARE(m_fake->log.mid(2),
             (QStringList{u"DapiCommunicate Vuderid 2 [%1] [%2]"_s.arg(hex("abc"), hex("xyz")),
                          u"DapiCommunicate Vuderid 2 [%1] [%2]"_s.arg(hex("ab"), hex("xy"))}));
}

void TestClientLink::textCallbackKeepsTheLastText()
{
    startLink();
    QCOMPARE(m_link->LastText(), QString());
    m_fake->text("first");
    m_fake->text("caf\xE9 \xB5");
    QCOMPARE(m_link->LastText(), u"caf\u00E9 \u00B5"_s);
    // Notices change nothing.
    m_fake->notice("a", 1, "b");
    QCOMPARE(m_link->LastText(), u"caf\u00E9 \u00B5"_s);
    QCOMPARE(m_link->LastStatus(), QString());
}

void TestClientLink::incompleteLibraryCallsNothing()
{
    DapiFunctions functions = fakeFunctions();
    functions.KillDDE = nullptr;
    ClientLink link(functions);
    QVERIFY(!link.isAvailable());
    link.Start();
    QString line = u"Hi"_s;
    QCOMPARE(link.SpeakLine(line), Result::Unavailable);
    link.Stop();
    QCOMPARE(m_fake->log, QStringList());

    ClientLink none;
    none.Start();
    QCOMPARE(none.SpeakLine(line), Result::Unavailable);
    QCOMPARE(line, u"Hi"_s);
}

void TestClientLink::commandBeforeStartSendsNothing()
{
    ClientLink link(fakeFunctions());
    QString line = u"Hi"_s;
    QCOMPARE(link.SpeakLine(line), Result::Unavailable);
    QCOMPARE(m_fake->log, QStringList());
    // Never started: stopping calls nothing either.
    link.Stop();
    QCOMPARE(m_fake->log, QStringList());
}

void TestClientLink::callbacksAfterStopAreIgnored()
{
    startLink();
    m_fake->status("0");
    m_link->Stop();
    m_fake->status("6");
    m_fake->text("late");
    QCOMPARE(m_link->LastStatus(), u"0"_s);
    QCOMPARE(m_link->LastText(), QString());
    // Nor do they reach a link destroyed while started.
    m_link.reset();
    startLink();
    m_link.reset();
    m_fake->status("6");
}

void TestClientLink::foldersAreEmptyOffWindows()
{
#ifdef Q_OS_WIN
    // The system's own folders, as its environment names the first, holding
    // its libraries, with nothing after the path.
    const QString windows = windowsfolders::windowsDirectory();
    const QString system = windowsfolders::systemDirectory();
    QCOMPARE(windows.toLower(), QString::fromLocal8Bit(qgetenv("SystemRoot")).toLower());
    QVERIFY2(system.toLower().startsWith(windows.toLower() + u'\\'), qPrintable(system));
    QVERIFY(!windows.contains(QChar(0)) && !system.contains(QChar(0)));
    QVERIFY(QFileInfo(windows).isDir());
    QVERIFY2(QFileInfo::exists(system + u"\\kernel32.dll"_s), qPrintable(system));
#else
    QCOMPARE(windowsfolders::windowsDirectory(), QString());
    QCOMPARE(windowsfolders::systemDirectory(), QString());
#endif
}

QTEST_GUILESS_MAIN(TestClientLink)
#include "tst_clientlink.moc"
