#include "link/clientlink.h"
#include "ui/vuderid.h"
#include "ui/status.h"
#include "windowuser.h"
#include "worldclient.h"

#include "../speech/manualclock.h"
#include "speech/pause.h"

#include <QElapsedTimer>
#include <QFile>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyleHints>
#include <QTimer>

#include <qpa/qwindowsysteminterface.h>

#include <functional>
#include <memory>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// The library's bound on an answer, and the busy limit, as these tests set
// them: every wait for an answer that never comes costs this little, and
// every expected time and text is taken from them.
constexpr int AnswerBoundMs = 300;
constexpr qint64 BusyLimitMs = 1000;

// The library reads its bound when the window starts the link.
void setAnswerBound(int ms) { qputenv("VELMARCH_TIMEOUT_MS", QByteArray::number(ms)); }

// Whether a pause of a speech is under way; pausesUnderWay(n): n of them, of
// speeches nested in each other.
bool pausing() { return speech::PausesUnderWay() > 0; }
std::function<bool()> pausesUnderWay(int n)
{
    return [n] { return speech::PausesUnderWay() == n; };
}

// Steps of a test, each taken from the event loop once the ones before it
// have been taken and its condition holds (a click that speaks returns only
// when its speech has ended: the steps after it are taken meanwhile). With
// the pauses on a ManualClock nothing moves while a step waits, so what a
// step sees does not depend on the machine's speed. After the last step,
// finishPauses() lets every pause still to come run out at once. Should the
// speech never end, the steps stop it after BoundMs and say so.
class Steps
{
public:
    static constexpr int BoundMs = 20000;

    Steps(QObject *context, ManualClock &clock)
        : m_clock(clock)
    {
        m_poll.setInterval(2);
        QObject::connect(&m_poll, &QTimer::timeout, context, [this] { poll(); });
        m_poll.start();
        m_sinceStep.start();
    }

    Steps &then(std::function<bool()> ready, std::function<void()> step)
    {
        m_steps.append({std::move(ready), std::move(step)});
        return *this;
    }
    Steps &then(std::function<void()> step)
    {
        return then([] { return true; }, std::move(step));
    }
    // Moves the clock on to each pause's end as it comes, after the last step.
    Steps &finishPauses()
    {
        m_finish = true;
        return *this;
    }

    bool done() const { return m_steps.isEmpty() && !m_starting; }
    // Whether the speech had to be stopped after the bound.
    bool overran() const { return m_overran; }

private:
    struct Step
    {
        std::function<bool()> ready;
        std::function<void()> step;
    };

    void poll()
    {
        if (!m_starting && !m_steps.isEmpty() && m_steps.first().ready()) {
            // Taken from an event of its own: a timer is not delivered again
            // while its handler runs, and a step may run a nested speech,
            // during which the steps after it are taken.
            m_starting = true;
            m_sinceStep.start();
            QMetaObject::invokeMethod(
                &m_poll,
                [this, step = m_steps.takeFirst().step] {
                    m_starting = false;
                    step();
                },
                Qt::QueuedConnection);
            return;
        }
        if (m_finish && !m_starting && m_steps.isEmpty() && pausing() &&
            m_clock.wakesPending() > 0) {
            m_clock.advance(m_clock.nextWakeMs() - m_clock.nowMs());
            m_sinceStep.start();
        }
        if (!m_overran && m_sinceStep.elapsed() > BoundMs) {
            m_overran = true;
            m_steps.clear();
            speech::StopAllPauses();
        }
    }

    ManualClock &m_clock;
    QTimer m_poll;
    QElapsedTimer m_sinceStep;
    QList<Step> m_steps;
    bool m_starting = false;
    bool m_finish = false;
    bool m_overran = false;
};

} // namespace

// Speaking through the window, with the real stand-in library beside the test
// and a real stand-in client process, clicked and typed as a user would.
class TestSpeak : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void registersAtLoadAndLeavesAtClose();
    void speechArrivesAtTheClient_data();
    void speechArrivesAtTheClient();
    void pausesBetweenLinesWhileTheWindowStaysUsable();
    void statusCountsDownAndStopEndsTheRun();
    void escapeStopsTheSpeechAfterTheLineBeingSent();
    void closeDuringAPauseEndsTheRunAndLeaves();
    void stopDuringARunWithoutPause_data();
    void stopDuringARunWithoutPause();
    void missingLibraryIsReportedAndSpeakingSendsNothing();

    // A line the client does not take
    void noClientStopsTheRunWithOneMessage();
    void clientKilledMidRunStopsTheRunWithOneMessage();
    void unfinishedAnswerStopsTheRunWithTheTimeWaited_data();
    void unfinishedAnswerStopsTheRunWithTheTimeWaited();
    void clickDuringABusyBackOffStartsAfterTheHandOver();
    void escapeDuringABusyBackOffStopsAtOnce();

    // Clicks on "Speak Text"
    void doubleClickSpeaksOnceALaterClickNests();
    void clicksPastTheCapAreRefused();

    // What cannot be sent
    void warnsOfWhatCannotBeSent_data();
    void warnsOfWhatCannotBeSent();
    void wordLongerThanAChatLineArrivesInPieces();

    // Holding and going on
    void pauseHoldsAndResumeGoesOnWithTheRestOfThePause_data();
    void pauseHoldsAndResumeGoesOnWithTheRestOfThePause();
    void pauseHoldsNestedSpeeches();
    void stopAndCloseWorkWhileHeld_data();
    void stopAndCloseWorkWhileHeld();
    void speechStartedWhileHeldWaitsForResume();
    void goOnAfterEscapeSpeaksWhatNestedSpeechesLeft();
    void goOnAfterALineNeverAnswered();
    void doubleClickOnGoOnDoesNotHold();
    void goOnIsDroppedByANewSpeechOrALoad_data();
    void goOnIsDroppedByANewSpeechOrALoad();

    // What the window asks and tells
    void nothingIsUnderWayWhileTheQuestionIsOpen();
    void speechGoesOnWhileReplaceIsOpen();
    void eachFailedSpeechIsReportedWithItsOwnLine();
    void statusRowsFitTheirLabel_data();
    void statusRowsFitTheirLabel();

    // Calls that do not complete, and the close
    void lineWithItsStatusCountsAsSpoken_data();
    void lineWithItsStatusCountsAsSpoken();
    void closeFromTheWindowSystemDuringAStalledCall_data();
    void closeFromTheWindowSystemDuringAStalledCall();
    void closeFromTheWindowSystemWhileAMessageIsOpen();

private:
    void openWindow(const QString &libraryName = u"velmarchdapi"_s);

    // Runs action once the link backs off on a busy answer: a line's second
    // attempt has gone out, and its command has not returned. Asked every
    // millisecond, the back-offs being short.
    windowtest::When inABackOff(std::function<void()> action)
    {
        return windowtest::When(
            m_window.get(),
            [this] { return m_window->link().inCommand() && m_client->spokenLines().size() >= 2; },
            std::move(action), 1);
    }

    // Made by the tests whose pauses it runs, before the window.
    ManualClock &manualClock()
    {
        m_clock = std::make_unique<ManualClock>();
        return *m_clock;
    }

    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<WorldClient> m_client;
    std::unique_ptr<WindowUser> m_user;
    std::unique_ptr<windowtest::Watchdog> m_watchdog;
    std::unique_ptr<Vuderid> m_window;
};

void TestSpeak::initTestCase()
{
    setAnswerBound(AnswerBoundMs);
    ClientLink::SetBusyLimitMs(BusyLimitMs);
}

void TestSpeak::init()
{
    m_user = std::make_unique<WindowUser>();
    m_watchdog = std::make_unique<windowtest::Watchdog>([this] {
        auto *status = m_window ? m_window->findChild<QLabel *>(u"Label12"_s) : nullptr;
        return status ? status->text() : QString();
    });
    setAnswerBound(AnswerBoundMs);
    // Clicks on "Speak Text" a moment apart are two speeches, unless a test
    // of the double-click says otherwise.
    QGuiApplication::styleHints()->setMouseDoubleClickInterval(10);
}

void TestSpeak::cleanup()
{
    const bool overran = m_watchdog->fired();
    m_watchdog.reset();
    m_window.reset();
    m_clock.reset();
    m_client.reset();
    m_user.reset();
    QGuiApplication::styleHints()->setMouseDoubleClickInterval(-1);
    QVERIFY2(!overran, "the test ran past its bound; see the warning above");
}

void TestSpeak::openWindow(const QString &libraryName)
{
    m_window = std::make_unique<Vuderid>(QCoreApplication::applicationDirPath(), libraryName);
    QVERIFY(windowtest::showActive(m_window.get()));
    m_user->attach(m_window.get());
}

void TestSpeak::registersAtLoadAndLeavesAtClose()
{
    m_client = std::make_unique<WorldClient>();
    // Registered before the window is first shown.
    m_window = std::make_unique<Vuderid>();
    QTRY_COMPARE(m_client->operations(), QStringList{u"REGISTER"_s});
    QCOMPARE(m_client->requests().first().value(u"app"_s).toString(),
             QString::fromLatin1(QByteArray("Vuderid").toHex()));

    m_window->show();
    QVERIFY(m_window->close());
    QVERIFY(!m_window->isVisible());
    QTRY_COMPARE(m_client->operations(), (QStringList{u"REGISTER"_s, u"UNREGISTER"_s}));
    QVERIFY(m_user->messages().isEmpty());
}

void TestSpeak::speechArrivesAtTheClient_data()
{
    QTest::addColumn<int>("busy");
    QTest::newRow("client ready") << 0;
    QTest::newRow("client busy once a line") << 1;
}

void TestSpeak::speechArrivesAtTheClient()
{
    QFETCH(int, busy);
    m_client = std::make_unique<WorldClient>(busy ? QStringList{u"--busy"_s, QString::number(busy)}
                                                  : QStringList{});
    openWindow();
    QCOMPARE(m_user->status(), QString()); // nothing happened yet

    m_user->paste("Text1", u"Hello everyone <wave>"_s);
    QVERIFY(m_user->chooseDelay());
    QVERIFY(m_user->speak());

    const QByteArray hello = QByteArray("Hello everyone ") + char(0xB5);
    QList<QByteArray> expected;
    for (const QByteArray &line : {hello, QByteArray()})
        for (int attempt = 0; attempt <= busy; ++attempt)
            expected.append(line);
    QCOMPARE(m_client->spokenLines(), expected);

    QCOMPARE(m_user->listedLines(), (QStringList{u"Hello everyone \u00B5"_s, QString()}));
    QCOMPARE(m_user->text("Text1"), u"Hello everyone \u00B5"_s);
    QCOMPARE(m_window->link().LastStatus(), u"0"_s);
    QCOMPARE(m_user->status(), u"2 lines spoken"_s);
    QVERIFY(m_user->messages().isEmpty());
}

void TestSpeak::pausesBetweenLinesWhileTheWindowStaysUsable()
{
    ManualClock &clock = manualClock();
    m_client = std::make_unique<WorldClient>();
    openWindow();
    m_user->paste("Text1", u"one"_s);
    QVERIFY(m_user->chooseDelay(u"1.9"_s)); // rounded down: one second after each line

    QList<QByteArray> spokenInThePause;
    QList<QByteArray> spokenJustBeforeItsEnd;
    Steps steps(m_window.get(), clock);
    // During the first pause the user types into the speech box.
    steps
        .then(pausing,
              [&] {
                  spokenInThePause = m_client->spokenLines();
                  QTest::keyClicks(m_user->child<QPlainTextEdit>("Text1"), u"typed"_s);
                  clock.advance(999);
              })
        .then([&] {
            spokenJustBeforeItsEnd = m_client->spokenLines();
            clock.advance(1);
        })
        .finishPauses();
    QVERIFY(m_user->speak());
    QVERIFY(steps.done() && !steps.overran());

    QCOMPARE(spokenInThePause, QList<QByteArray>{"one"});
    QCOMPARE(spokenJustBeforeItsEnd, QList<QByteArray>{"one"});
    QCOMPARE(m_client->spokenLines(), (QList<QByteArray>{"one", ""}));
    QCOMPARE(m_window->Delay(), 1.0);
    QCOMPARE(clock.nowMs(), 2000.0); // a second after each line
    QVERIFY(m_user->text("Text1").contains(u"typed"_s));
}

void TestSpeak::statusCountsDownAndStopEndsTheRun()
{
    ManualClock &clock = manualClock();
    m_client = std::make_unique<WorldClient>();
    openWindow();
    m_user->paste("Text1", u"first\r\nsecond\r\nthird"_s);
    QVERIFY(m_user->chooseDelay(u"3"_s));
    auto *stop = m_user->child<QPushButton>("Command13");
    QVERIFY(!stop->isVisible());
    QVERIFY(stop->toolTip().contains(u"Escape"_s));

    // What the status area shows, each change once, watched as a user
    // would while the pause's clock moves on a second; "Stop" then.
    QStringList seen;
    QTimer watch;
    watch.setInterval(2);
    connect(&watch, &QTimer::timeout, m_window.get(), [&] {
        // From the pause on: before it, the line may still be in hand.
        const QString shown = m_user->status();
        if ((seen.isEmpty() && !pausing()) || (!seen.isEmpty() && seen.last() == shown))
            return;
        seen << shown;
        QVERIFY(stop->isVisible());
        if (shown.endsWith(u"3 s left"_s)) {
            clock.advance(1000);
        } else if (shown.endsWith(u"2 s left"_s)) {
            watch.stop();
            QVERIFY(m_user->click("Command13"));
        }
    });
    watch.start();
    QVERIFY(m_user->speak());

    QCOMPARE(seen,
             (QStringList{u"Line 1 of 4\nPause: 3 s left"_s, u"Line 1 of 4\nPause: 2 s left"_s}));
    QCOMPARE(m_client->spokenLines(), QList<QByteArray>{"first"});
    QCOMPARE(m_user->status(), u"Stopped\n1 line spoken\nGo on: 3 lines left"_s);
    QVERIFY(!stop->isVisible());
    QVERIFY(m_user->messages().isEmpty());

    // The next action clears how it ended; the lines left stay.
    QVERIFY(m_user->click("Text1"));
    QTest::keyClicks(m_user->child<QPlainTextEdit>("Text1"), u"x"_s);
    QCOMPARE(m_user->status(), u"Go on: 3 lines left"_s);
}

void TestSpeak::escapeStopsTheSpeechAfterTheLineBeingSent()
{
    m_client = std::make_unique<WorldClient>();
    openWindow();
    m_user->paste("Text1", u"first\r\nsecond\r\nthird"_s);
    QVERIFY(m_user->chooseDelay(u"1000"_s));

    QTimer::singleShot(200, m_window.get(), [this] {
        QTest::keyClick(m_user->child<QPlainTextEdit>("Text1"), Qt::Key_Escape);
    });
    QElapsedTimer clock;
    clock.start();
    QVERIFY(m_user->speak());
    QVERIFY(clock.elapsed() < 5000);
    QCOMPARE(m_client->spokenLines(), QList<QByteArray>{"first"});
    QVERIFY(m_user->messages().isEmpty());

    // Nothing else changed: the next speech is spoken whole.
    QVERIFY(m_user->chooseDelay());
    m_user->paste("Text1", u"again"_s);
    QVERIFY(m_user->speak());
    QCOMPARE(m_client->spokenLines(), (QList<QByteArray>{"first", "again", ""}));
}

void TestSpeak::closeDuringAPauseEndsTheRunAndLeaves()
{
    m_client = std::make_unique<WorldClient>();
    openWindow();
    m_user->paste("Text1", u"first\r\nsecond"_s);
    QVERIFY(m_user->chooseDelay(u"1000"_s));

    QTimer::singleShot(200, m_window.get(), [this] { m_window->close(); });
    QElapsedTimer clock;
    clock.start();
    QVERIFY(m_user->speak());
    QVERIFY(clock.elapsed() < 5000);
    QVERIFY(!m_window->isVisible());
    QTRY_COMPARE(m_client->operations(),
                 (QStringList{u"REGISTER"_s, u"COMMUNICATE"_s, u"UNREGISTER"_s}));
    QCOMPARE(m_client->spokenLines(), QList<QByteArray>{"first"});
}

void TestSpeak::stopDuringARunWithoutPause_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Escape") << u"escape"_s;
    QTest::newRow("Stop") << u"stop"_s;
    QTest::newRow("close box") << u"close"_s;
}

void TestSpeak::stopDuringARunWithoutPause()
{
    QFETCH(QString, how);
    // Far more lines than are spoken in the moment the test waits.
    constexpr int Lines = 200000;
    m_client = std::make_unique<WorldClient>();
    openWindow();
    QStringList lines;
    lines.reserve(Lines);
    for (int i = 0; i < Lines; ++i)
        lines << u"line %1"_s.arg(i);
    m_user->paste("Text1", lines.join(u"\r\n"_s));
    QVERIFY(m_user->chooseDelay());

    // Once the status shows a line after the first, a user's typing and
    // stop come in as the next events the run processes. (Not on a timer:
    // under Wine a timer may not come round while lines go out back to
    // back.)
    bool typed = false;
    bool stopping = false;
    qsizetype spokenAtStop = -1;
    auto *speakStatus = m_window->findChild<SpeakStatus *>();
    QVERIFY(speakStatus);
    connect(speakStatus, &SpeakStatus::textShown, m_window.get(), [&] {
        if (stopping || !m_user->status().startsWith(u"Line "_s) ||
            m_user->status().startsWith(u"Line 1 of"_s))
            return;
        stopping = true;
        QMetaObject::invokeMethod(
            m_window.get(),
            [&] {
                // Typing works in the middle of the run ...
                auto *box = m_user->child<QPlainTextEdit>("Text1");
                box->moveCursor(QTextCursor::End);
                QTest::keyClicks(box, u" typed"_s);
                typed = m_user->text("Text1").endsWith(u" typed"_s);
                // ... and so does stopping it.
                spokenAtStop = m_client->spokenLines().size();
                if (how == u"escape")
                    QTest::keyClick(box, Qt::Key_Escape);
                else if (how == u"stop")
                    QVERIFY(m_user->click("Command13"));
                else
                    m_window->close();
            },
            Qt::QueuedConnection);
    });
    QVERIFY(m_user->speak());
    QVERIFY(typed);

    // Every line up to the stop, once, in order, and none after it but the
    // one that may have been under way.
    const QList<QByteArray> spoken = m_client->spokenLines();
    QVERIFY(spokenAtStop > 0);
    QVERIFY2(spoken.size() <= spokenAtStop + 1,
             qPrintable(u"%1 lines, %2 at the stop"_s.arg(spoken.size()).arg(spokenAtStop)));
    QCOMPARE(spoken, WorldClient::bytesOf(lines.mid(0, spoken.size())));
    const QStringList status = m_user->status().split(u'\n');
    QCOMPARE(status.size(), 3);
    QCOMPARE(status[0], u"Stopped"_s);
    QVERIFY2(SpeakStatus::spokenRow(spoken.size()).contains(status[1]), qPrintable(status[1]));
    // However short the form the label has room for, the figure is there.
    QVERIFY2(status[2].startsWith(u"Go on: %1"_s.arg(Lines + 1 - spoken.size())),
             qPrintable(status[2]));
    QVERIFY(m_user->messages().isEmpty());
}

void TestSpeak::missingLibraryIsReportedAndSpeakingSendsNothing()
{
    m_client = std::make_unique<WorldClient>();
    openWindow(u"no-such-library"_s);
    QTRY_COMPARE(m_user->messages().size(), 1);
    QVERIFY2(m_user->messages().first().contains(u"no-such-library"_s),
             qPrintable(m_user->messages().first()));
    m_user->clearMessages();

    // Formatting still works; speaking sends nothing and says why.
    m_user->paste("Text1", u"Hi <grin>"_s);
    QVERIFY(m_user->speak());
    QCOMPARE(m_user->text("Text1"), u"Hi \u00B3"_s);
    QCOMPARE(m_user->listedLines(), (QStringList{u"Hi \u00B3"_s, QString()}));
    QCOMPARE(m_user->messages().size(), 1);
    QVERIFY(m_user->messages().last().contains(u"no-such-library"_s));
    // Nothing to go on with, without a library.
    QCOMPARE(m_user->status(), u"Line 1 of 2 failed\n0 lines spoken"_s);
    QVERIFY(m_client->requests().isEmpty());
}

void TestSpeak::noClientStopsTheRunWithOneMessage()
{
    openWindow(); // the tests' socket has no client
    m_user->paste("Text1", u"Good evening to all of you here tonight\r\nsecond"_s);
    QVERIFY(m_user->chooseDelay());
    QVERIFY(m_user->speak());

    QCOMPARE(m_user->messages(),
             QStringList{u"Line 1 of 3, \"Good evening to all of you\u2026\", was not spoken: %1. "
                         u"The speech was stopped: 3 lines were not spoken.\n\nStart the world "
                         u"client, then press \"Go On\" to speak the lines left."_s.arg(
                             ClientLink::ReasonText(ClientLink::Result::NoClient,
                                                    m_window->link().lastWaitMs()))});
    QCOMPARE(m_user->status(), u"Line 1 of 3 failed\n0 lines spoken\nGo on: 3 lines left"_s);
}

void TestSpeak::clientKilledMidRunStopsTheRunWithOneMessage()
{
    ManualClock &clock = manualClock();
    m_client = std::make_unique<WorldClient>();
    openWindow();
    m_user->paste("Text1", u"first\r\nsecond\r\nthird"_s);
    QVERIFY(m_user->chooseDelay(u"1"_s));

    // Killed in the first pause.
    Steps steps(m_window.get(), clock);
    steps.then(pausing, [&] {
        m_client->kill();
        clock.advance(1000);
    });
    QVERIFY(m_user->speak());
    QVERIFY(steps.done() && !steps.overran());

    QCOMPARE(m_client->spokenLines(), QList<QByteArray>{"first"});
    const QStringList told = m_user->messages();
    QCOMPARE(told.size(), 1);
    // Gone before the line reached it, or while it was on its way.
    const qint64 waited = m_window->link().lastWaitMs();
    const QString notSpoken =
        u"Line 2 of 4, \"second\", was not spoken: %1. The speech was stopped: 3 lines were not "
        u"spoken.\n\nStart the world client, then press \"Go On\" to speak the lines left."_s.arg(
            ClientLink::ReasonText(ClientLink::Result::NoClient, waited));
    const QString unconfirmed =
        u"Line 2 of 4, \"second\", was not confirmed: %1. It may have been spoken. The speech "
        u"was stopped: the 2 lines after it were not spoken.\n\nCheck that the world client is "
        u"running and answers, then press \"Go On\" to speak the lines left from line 2 on; "
        u"line 2 may then be spoken twice."_s.arg(
            ClientLink::ReasonText(ClientLink::Result::Dropped, waited));
    QVERIFY2(told.first() == notSpoken || told.first() == unconfirmed, qPrintable(told.first()));
    // The longer row in the form that fits the status area.
    QCOMPARE(m_user->status(),
             u"%1\n1 line spoken\nGo on: 3 lines left"_s.arg(
                 told.first() == notSpoken ? u"Line 2 of 4 failed"_s : u"2 of 4 unconfirmed"_s));
}

void TestSpeak::unfinishedAnswerStopsTheRunWithTheTimeWaited_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::newRow("never answered") << QStringList{u"--no-answer"_s, u"1"_s};
    // The answer's bytes keep coming, but too slowly to end within the bound.
    QTest::newRow("one byte at a time")
        << QStringList{u"--trickle"_s, QString::number(AnswerBoundMs / 4)};
}

void TestSpeak::unfinishedAnswerStopsTheRunWithTheTimeWaited()
{
    QFETCH(QStringList, options);
    m_client = std::make_unique<WorldClient>(options);
    openWindow();
    m_user->paste("Text1", u"first\r\nsecond\r\nthird"_s);
    QVERIFY(m_user->chooseDelay());
    QElapsedTimer clock;
    clock.start();
    QVERIFY(m_user->speak());
    const qint64 took = clock.elapsed();

    const qint64 waited = m_window->link().lastWaitMs();
    // The whole bound, and no more than the test saw pass. Both clocks count
    // whole milliseconds from their own start; the margin only absorbs that
    // rounding, far below what a made-up figure would miss by.
    QVERIFY2(waited >= AnswerBoundMs - 1 && waited <= took + 50,
             qPrintable(u"%1 of %2"_s.arg(waited).arg(took)));
    QCOMPARE(m_user->messages(),
             QStringList{u"Line 1 of 4, \"first\", was not confirmed: %1. It may have been "
                         u"spoken. The speech was stopped: the 3 lines after it were not spoken."
                         u"\n\nCheck that the world client is running and answers, then press "
                         u"\"Go On\" to speak the lines left from line 1 on; line 1 may then be "
                         u"spoken twice."_s.arg(
                             ClientLink::ReasonText(ClientLink::Result::NoAnswer, waited))});
    // One time-out, not one for every line left.
    QCOMPARE(m_client->spokenLines().size(), 1);
}

namespace {

// Consecutive repeats of the same line counted together: busy attempts.
QList<QPair<QByteArray, int>> attempts(const QList<QByteArray> &lines)
{
    QList<QPair<QByteArray, int>> result;
    for (const QByteArray &line : lines) {
        if (!result.isEmpty() && result.last().first == line)
            ++result.last().second;
        else
            result.append({line, 1});
    }
    return result;
}

} // namespace

void TestSpeak::clickDuringABusyBackOffStartsAfterTheHandOver()
{
    // A few "6" before each "0": the link backs off on every line,
    // processing the window's events meanwhile.
    constexpr int Busy = 6;
    m_client = std::make_unique<WorldClient>(QStringList{u"--busy"_s, QString::number(Busy)});
    openWindow();
    m_user->paste("Text1", u"first"_s);
    QVERIFY(m_user->chooseDelay());

    // Clicked in a back-off of "first": its second attempt has gone out.
    windowtest::When click = inABackOff([&] {
        m_user->paste("Text1", u"inner"_s);
        // Waits out the double-click interval, the back-off standing still.
        QVERIFY(m_user->speak());
    });
    QVERIFY(m_user->speak());
    QVERIFY(click.done());

    // The inner speech started only once "first" was handed over, and the
    // outer one went on with its own last line after it.
    using A = QList<QPair<QByteArray, int>>;
    QCOMPARE(attempts(m_client->spokenLines()),
             (A{{"first", Busy + 1}, {"inner", Busy + 1}, {"", 2 * (Busy + 1)}}));
    QVERIFY(m_user->messages().isEmpty());
    // Both speeches, busy attempts not counted.
    QCOMPARE(m_user->status(), u"4 lines spoken"_s);
}

void TestSpeak::escapeDuringABusyBackOffStopsAtOnce()
{
    m_client = std::make_unique<WorldClient>(QStringList{u"--busy"_s, u"1000000"_s});
    openWindow();
    m_user->paste("Text1", u"first\r\nsecond"_s);
    QVERIFY(m_user->chooseDelay());

    // Escape in a back-off, once the client has answered "6" twice.
    QElapsedTimer sinceEscape;
    windowtest::When escape = inABackOff([&] {
        sinceEscape.start();
        QTest::keyClick(m_window.get(), Qt::Key_Escape);
    });
    QVERIFY(m_user->speak());
    // Stopped, not given up at the busy limit, which would have taken longer.
    QVERIFY(sinceEscape.isValid());
    QVERIFY2(sinceEscape.elapsed() < BusyLimitMs,
             qPrintable(QString::number(sinceEscape.elapsed())));
    const QList<QByteArray> spoken = m_client->spokenLines();
    QVERIFY(!spoken.isEmpty());
    QCOMPARE(spoken, QList<QByteArray>(spoken.size(), "first"));
    QVERIFY(m_user->messages().isEmpty());
    QCOMPARE(m_user->status(), u"Stopped\n0 lines spoken\nGo on: 3 lines left"_s);
}

void TestSpeak::doubleClickSpeaksOnceALaterClickNests()
{
    // The clicks are stamped by the test: the second comes 10 ms after the
    // first, the third an interval after the second, however long the
    // machine takes between them.
    const int interval = 1000;
    QGuiApplication::styleHints()->setMouseDoubleClickInterval(interval);
    ManualClock &clock = manualClock();
    m_client = std::make_unique<WorldClient>();
    openWindow();
    m_user->paste("Text1", u"one"_s);
    QVERIFY(m_user->chooseDelay(u"2"_s));

    QString nested;
    QString afterNested;
    const ulong first = windowtest::stampNow();
    Steps steps(m_window.get(), clock);
    // The second click of a double-click, in the first pause.
    steps
        .then(pausing, [&] { QVERIFY(m_user->click("Command2", first + 10)); })
        // A click once the interval is over: a second speech, inside the
        // first. Its handler returns when that speech has ended.
        .then([&] {
            QVERIFY(m_user->click("Command2", first + 10 + ulong(interval) + 10));
            afterNested = m_user->status();
        })
        .then(pausesUnderWay(2),
              [&] {
                  nested = m_user->status();
                  clock.advance(1000);
              })
        .finishPauses();
    QVERIFY(m_user->click("Command2", first));
    QVERIFY(steps.done() && !steps.overran());

    QCOMPARE(m_client->spokenLines(), (QList<QByteArray>{"one", "one", "", ""}));
    QCOMPARE(nested, u"Line 1 of 2\nPause: 2 s left\n2 under way"_s);
    // Back in the outer speech's pause.
    QVERIFY2(afterNested.startsWith(u"Line 1 of 2\nPause: "_s) &&
                 !afterNested.contains(u"under way"_s),
             qPrintable(afterNested));
    QVERIFY(m_user->messages().isEmpty());
}

void TestSpeak::clicksPastTheCapAreRefused()
{
    m_client = std::make_unique<WorldClient>();
    openWindow();
    m_user->paste("Text1", u"x"_s);
    QVERIFY(m_user->chooseDelay(u"1000"_s));
    // Clicks far apart enough to be no double-click, but not seconds apart.
    QGuiApplication::styleHints()->setMouseDoubleClickInterval(10);

    const int clicks = Vuderid::MaxRunsUnderWay + 3;
    int clicked = 1; // the first click below
    QString statusAtCap;
    // Each click's handler runs its speech to the end, so the next click is
    // set up before it: every one comes in the pause of the one before.
    std::function<void()> clickAgain = [&] {
        if (clicked < clicks) {
            ++clicked;
            QTimer::singleShot(40, m_window.get(), clickAgain);
            QVERIFY(m_user->click("Command2"));
            return;
        }
        statusAtCap = m_user->status();
        QTest::keyClick(m_window.get(), Qt::Key_Escape);
    };
    QTimer::singleShot(40, m_window.get(), clickAgain);
    QVERIFY(m_user->speak());

    QCOMPARE(clicked, clicks);
    QVERIFY2(statusAtCap.endsWith(u"\n%1 under way"_s.arg(Vuderid::MaxRunsUnderWay)),
             qPrintable(statusAtCap));
    QCOMPARE(m_client->spokenLines(), QList<QByteArray>(Vuderid::MaxRunsUnderWay, "x"));
    const QStringList told = m_user->messages();
    QCOMPARE(told.size(), 3);
    for (const QString &text : told)
        QVERIFY2(text.startsWith(u"16 speeches are under way already"_s), qPrintable(text));
    // Each had its first line taken; each leaves its empty last line.
    QCOMPARE(m_user->status(), u"Stopped\n16 lines spoken\nGo on: 16 lines left"_s);
}

void TestSpeak::warnsOfWhatCannotBeSent_data()
{
    QTest::addColumn<QString>("speech");
    QTest::addColumn<QStringList>("fragments");

    QTest::newRow("emoji and CJK")
        << u"smile \U0001F600 and \u4E2D\u6587 \U0001F600 <wave>"_s
        << QStringList{u"The speech holds 4 characters the world client cannot take: "
                       u"\"\U0001F600\", \"\u4E2D\", \"\u6587\". They will arrive as \"?\"."
                       u"\n\nSpeak them as \"?\" anyway?"_s};
    QTest::newRow("one NUL") << u"a\u0000b"_s
                             << QStringList{u"1 NUL character cuts its line short: the rest of that "
                                            u"line will not be spoken.\n\nSpeak the speech "
                                            u"anyway, with that line cut short?"_s};
    QTest::newRow("both") << u"\u0000 \u0000 \u2603"_s
                          << QStringList{u"The speech holds 1 character the world client cannot "
                                         u"take: \"\u2603\". It will arrive as \"?\". 2 NUL "
                                         u"characters cut their lines short: the rest of those "
                                         u"lines will not be spoken.\n\nSpeak the speech anyway?"_s};
}

void TestSpeak::warnsOfWhatCannotBeSent()
{
    QFETCH(QString, speech);
    QFETCH(QStringList, fragments);
    m_client = std::make_unique<WorldClient>();
    openWindow();
    m_user->paste("Text1", speech);
    QVERIFY(m_user->chooseDelay());

    // "Cancel": nothing goes out.
    QVERIFY(m_user->speak());
    QCOMPARE(m_user->told().size(), 1);
    QCOMPARE(m_user->told().first().kind, messages::Kind::Question);
    for (const QString &fragment : fragments)
        QVERIFY2(m_user->messages().first().contains(fragment),
                 qPrintable(m_user->messages().first()));
    QCOMPARE(m_user->status(), u"Speech not spoken"_s);
    // The client logs a line before it answers the call that brought it.
    QVERIFY(m_client->spokenLines().isEmpty());

    // "Speak Anyway": asked once, then spoken as the code page allows.
    m_user->clearMessages();
    m_user->setAnswer(true);
    QVERIFY(m_user->speak());
    QTRY_COMPARE(m_user->status(), u"2 lines spoken"_s);
    QCOMPARE(m_user->told().size(), 1);
    QCOMPARE(m_client->spokenLines().size(), 2);
}

void TestSpeak::wordLongerThanAChatLineArrivesInPieces()
{
    // A link of 400 characters in the middle of a line.
    const QString word = u"https://example.org/"_s + QString(380, u'x');
    m_client = std::make_unique<WorldClient>();
    openWindow();
    m_user->paste("Text1", u"look at "_s + word + u" now"_s);
    QVERIFY(m_user->chooseDelay());
    QVERIFY(m_user->speak());
    QVERIFY(m_user->messages().isEmpty());

    const QList<QByteArray> spoken = m_client->spokenLines();
    QByteArray joined;
    int pieces = 0;
    for (qsizetype i = 0; i < spoken.size(); ++i) {
        QVERIFY2(spoken[i].size() <= 254, qPrintable(QString::number(spoken[i].size())));
        // The only empty chat line is the one every speech ends with.
        QCOMPARE(spoken[i].isEmpty(), i + 1 == spoken.size());
        if (spoken[i].trimmed().startsWith("https:") || spoken[i].trimmed().startsWith("xxx"))
            ++pieces;
        joined += spoken[i];
    }
    QCOMPARE(pieces, 2);
    QCOMPARE(joined.replace(' ', ""), (u"lookat"_s + word + u"now"_s).toLatin1());
}

namespace {
// The chat lines the client showed, without the joins and leaves.
QStringList shownLines(const WorldClient &client)
{
    QStringList shown;
    for (const QString &line : client.chat())
        if (line.startsWith(u"Vuderid: "_s))
            shown.append(line.mid(9));
    return shown;
}

// Delivers a close from another thread as soon as the client has received
// lines chat lines, as the window system would while the window's thread is
// busy in the library call of the last of them. Gives up (and closes all the
// same) after boundMs.
std::thread closeWhenReceived(const WorldClient &client, qsizetype lines, QWindow *window,
                              int boundMs = 10000)
{
    return std::thread([&client, lines, window, boundMs] {
        QElapsedTimer waited;
        waited.start();
        while (client.spokenLines().size() < lines && waited.elapsed() < boundMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        QWindowSystemInterface::handleCloseEvent(window);
    });
}

} // namespace

void TestSpeak::pauseHoldsAndResumeGoesOnWithTheRestOfThePause_data()
{
    QTest::addColumn<int>("key"); // 0: the button
    QTest::newRow("button") << 0;
    QTest::newRow("F12") << int(Qt::Key_F12);
    QTest::newRow("Pause key") << int(Qt::Key_Pause);
}

void TestSpeak::pauseHoldsAndResumeGoesOnWithTheRestOfThePause()
{
    QFETCH(int, key);
    ManualClock &clock = manualClock();
    m_client = std::make_unique<WorldClient>();
    openWindow();
    m_user->paste("Text1", u"a\r\nb\r\nc"_s);
    QVERIFY(m_user->chooseDelay(u"1"_s));
    auto *button = m_user->child<QPushButton>("Command14");
    QVERIFY(!button->isVisible());
    const auto press = [&] {
        if (key)
            QTest::keyClick(m_window.get(), Qt::Key(key));
        else
            QVERIFY(m_user->click("Command14"));
    };

    QString caption;
    QString held;
    QString heldLater;
    QList<QByteArray> spokenWhileHeld;
    QList<QByteArray> spokenJustBeforeTheRest;
    // Held 700 ms into the first pause, for 1.5 s; then 300 ms are left.
    Steps steps(m_window.get(), clock);
    steps
        .then(pausing,
              [&] {
                  QCOMPARE(button->text(), u"Pause"_s);
                  clock.advance(700);
                  press();
                  caption = button->text();
                  held = m_user->status();
              })
        .then([&] { clock.advance(1500); })
        .then([&] {
            heldLater = m_user->status();
            spokenWhileHeld = m_client->spokenLines();
            press();
            QCOMPARE(button->text(), u"Pause"_s);
        })
        .then([&] { clock.advance(299); })
        .then([&] {
            spokenJustBeforeTheRest = m_client->spokenLines();
            clock.advance(1);
        })
        .then([&] { return m_client->spokenLines().size() == 2; }, [] {})
        .finishPauses();
    QVERIFY(m_user->speak());
    QVERIFY(steps.done() && !steps.overran());

    QCOMPARE(caption, u"Resume"_s);
    QCOMPARE(held, u"Line 1 of 4\nHeld: 1 s left"_s);
    QCOMPARE(heldLater, held); // the count stood still
    QCOMPARE(spokenWhileHeld, QList<QByteArray>{"a"});
    // "b" came after the rest of the pause, not after a whole second.
    QCOMPARE(spokenJustBeforeTheRest, QList<QByteArray>{"a"});
    QCOMPARE(m_client->spokenLines(), (QList<QByteArray>{"a", "b", "c", ""}));
    QCOMPARE(m_user->status(), u"4 lines spoken"_s);
    QVERIFY(!button->isVisible());
    QVERIFY(m_user->messages().isEmpty());
}

void TestSpeak::pauseHoldsNestedSpeeches()
{
    ManualClock &clock = manualClock();
    m_client = std::make_unique<WorldClient>();
    openWindow();
    m_user->paste("Text1", u"o1\r\no2"_s);
    QVERIFY(m_user->chooseDelay(u"1"_s));

    QString held;
    QString heldLater;
    QList<QByteArray> spokenWhileHeld;
    Steps steps(m_window.get(), clock);
    steps
        .then(pausing,
              [&] {
                  m_user->paste("Text1", u"i1\r\ni2"_s);
                  QVERIFY(m_user->speak()); // returns when the inner speech has ended
              })
        .then(pausesUnderWay(2),
              [&] {
                  QVERIFY(m_user->click("Command14"));
                  held = m_user->status();
              })
        .then([&] { clock.advance(5000); })
        .then([&] {
            heldLater = m_user->status();
            spokenWhileHeld = m_client->spokenLines();
            QVERIFY(m_user->click("Command14"));
        })
        .finishPauses();
    QVERIFY(m_user->speak());
    QVERIFY(steps.done() && !steps.overran());

    QCOMPARE(held, u"Line 1 of 3\nHeld: 1 s left\n2 under way"_s);
    QCOMPARE(heldLater, held);
    QCOMPARE(spokenWhileHeld, (QList<QByteArray>{"o1", "i1"}));
    QCOMPARE(m_client->spokenLines(), (QList<QByteArray>{"o1", "i1", "i2", "", "o2", ""}));
    QCOMPARE(m_user->status(), u"6 lines spoken"_s);
}

void TestSpeak::stopAndCloseWorkWhileHeld_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Escape") << u"escape"_s;
    QTest::newRow("Stop") << u"stop"_s;
    QTest::newRow("close box") << u"close"_s;
}

void TestSpeak::stopAndCloseWorkWhileHeld()
{
    QFETCH(QString, how);
    ManualClock &clock = manualClock();
    m_client = std::make_unique<WorldClient>();
    openWindow();
    m_user->paste("Text1", u"a\r\nb"_s);
    QVERIFY(m_user->chooseDelay(u"1"_s));

    // Held in the first pause, for longer than it lasts.
    Steps steps(m_window.get(), clock);
    steps.then(pausing, [&] { QVERIFY(m_user->click("Command14")); })
        .then([&] { clock.advance(2000); })
        .then([&] {
            if (how == u"escape")
                QTest::keyClick(m_window.get(), Qt::Key_Escape);
            else if (how == u"stop")
                QVERIFY(m_user->click("Command13"));
            else
                QWindowSystemInterface::handleCloseEvent(m_window->windowHandle());
        });
    QVERIFY(m_user->speak());
    // Not held on: over without the clock moving on.
    QVERIFY(steps.done() && !steps.overran());

    QCOMPARE(m_client->spokenLines(), QList<QByteArray>{"a"});
    if (how == u"close") {
        QTRY_VERIFY(!m_window->isVisible());
        QTRY_COMPARE(m_client->operations().last(), u"UNREGISTER"_s);
        return;
    }
    QCOMPARE(m_user->status(), u"Stopped\n1 line spoken\nGo on: 2 lines left"_s);
    QCOMPARE(m_user->child<QPushButton>("Command14")->text(), u"Go On"_s);
    // The hold ended with the speeches: the next one is spoken whole.
    QVERIFY(m_user->chooseDelay());
    m_user->paste("Text1", u"next"_s);
    QVERIFY(m_user->speak());
    QCOMPARE(m_client->spokenLines(), (QList<QByteArray>{"a", "next", ""}));
}

void TestSpeak::speechStartedWhileHeldWaitsForResume()
{
    ManualClock &clock = manualClock();
    m_client = std::make_unique<WorldClient>();
    openWindow();
    m_user->paste("Text1", u"o1\r\no2"_s);
    QVERIFY(m_user->chooseDelay(u"1"_s));

    QString waiting;
    QList<QByteArray> spokenWhileHeld;
    QList<QByteArray> spokenAfterResume;
    Steps steps(m_window.get(), clock);
    steps.then(pausing, [&] { QTest::keyClick(m_window.get(), Qt::Key_F12); })
        .then([&] {
            m_user->paste("Text1", u"new"_s);
            QVERIFY(m_user->speak());
        })
        .then([&] { return m_user->status().endsWith(u"2 under way"_s); },
              [&] {
                  clock.advance(5000);
                  waiting = m_user->status();
                  spokenWhileHeld = m_client->spokenLines();
                  QTest::keyClick(m_window.get(), Qt::Key_F12);
              })
        // Its first line goes out at once, the clock standing still.
        .then([&] { return m_client->spokenLines().size() >= 2; },
              [&] { spokenAfterResume = m_client->spokenLines(); })
        .finishPauses();
    QVERIFY(m_user->speak());
    QVERIFY(steps.done() && !steps.overran());

    // The new speech is under way, but held with the other before its first line.
    QCOMPARE(waiting, u"Line 1 of 2\nHeld\n2 under way"_s);
    QCOMPARE(spokenWhileHeld, QList<QByteArray>{"o1"});
    QCOMPARE(spokenAfterResume, (QList<QByteArray>{"o1", "new"}));
    QCOMPARE(m_client->spokenLines(), (QList<QByteArray>{"o1", "new", "", "o2", ""}));
    QCOMPARE(m_user->status(), u"5 lines spoken"_s);
}

void TestSpeak::goOnAfterEscapeSpeaksWhatNestedSpeechesLeft()
{
    ManualClock &clock = manualClock();
    m_client = std::make_unique<WorldClient>();
    openWindow();
    m_user->paste("Text1", u"o1\r\no2\r\no3"_s);
    QVERIFY(m_user->chooseDelay(u"1"_s));

    Steps steps(m_window.get(), clock);
    steps
        .then(pausing,
              [&] {
                  m_user->paste("Text1", u"i1\r\ni2"_s);
                  QVERIFY(m_user->speak());
              })
        .then(pausesUnderWay(2), [&] { QTest::keyClick(m_window.get(), Qt::Key_Escape); });
    QVERIFY(m_user->speak());
    QVERIFY(steps.done() && !steps.overran());

    QCOMPARE(m_client->spokenLines(), (QList<QByteArray>{"o1", "i1"}));
    QCOMPARE(m_user->status(), u"Stopped\n2 lines spoken\nGo on: 5 lines left"_s);
    auto *button = m_user->child<QPushButton>("Command14");
    QCOMPARE(button->text(), u"Go On"_s);
    QVERIFY(!m_user->child("Command13")->isVisible());

    // The inner speech's rest first, then the outer one's; with the pause
    // setting of now, and the speech box left as it is.
    QVERIFY(m_user->chooseDelay());
    QVERIFY(m_user->click("Command14"));
    QCOMPARE(m_client->spokenLines(), (QList<QByteArray>{"o1", "i1", "i2", "", "o2", "o3", ""}));
    QCOMPARE(m_user->listedLines(), (QStringList{u"i2"_s, QString(), u"o2"_s, u"o3"_s, QString()}));
    QCOMPARE(m_user->text("Text1"), u"i1\r\ni2"_s);
    QCOMPARE(m_user->status(), u"5 lines spoken"_s);
    QVERIFY(!button->isVisible());
    QVERIFY(m_user->messages().isEmpty());
}

void TestSpeak::goOnAfterALineNeverAnswered()
{
    m_client = std::make_unique<WorldClient>(QStringList{u"--no-answer"_s, u"2"_s});
    openWindow();
    m_user->paste("Text1", u"a\r\nb\r\nc"_s);
    QVERIFY(m_user->chooseDelay());
    QVERIFY(m_user->speak());

    const QStringList told = m_user->takeMessages();
    QCOMPARE(told.size(), 1);
    QVERIFY2(told.first().startsWith(u"Line 2 of 4, \"b\", was not confirmed: "_s),
             qPrintable(told.first()));
    QCOMPARE(m_user->status(), u"2 of 4 unconfirmed\n1 line spoken\nGo on: 3 lines left"_s);

    QVERIFY(m_user->click("Command14"));
    QCOMPARE(m_user->status(), u"3 lines spoken"_s);
    // Every line shown once in the chat, "b" when it was sent again.
    QTRY_COMPARE(shownLines(*m_client), (QStringList{u"a"_s, u"b"_s, u"c"_s, u"(empty line)"_s}));
    QVERIFY(m_user->messages().isEmpty());
}

void TestSpeak::doubleClickOnGoOnDoesNotHold()
{
    // The two clicks are stamped 10 ms apart, however long the machine takes
    // between them.
    QGuiApplication::styleHints()->setMouseDoubleClickInterval(1000);
    ManualClock &clock = manualClock();
    m_client = std::make_unique<WorldClient>();
    openWindow();
    m_user->paste("Text1", u"a\r\nb"_s);
    QVERIFY(m_user->chooseDelay(u"1000"_s));
    {
        Steps stop(m_window.get(), clock);
        stop.then(pausing, [this] { QTest::keyClick(m_window.get(), Qt::Key_Escape); });
        QVERIFY(m_user->speak());
        QVERIFY(stop.done() && !stop.overran());
    }
    QVERIFY(m_user->chooseDelay(u"1"_s));

    // The second click lands on the button when it already reads "Pause".
    QString caption;
    QString status;
    const ulong first = windowtest::stampNow();
    Steps steps(m_window.get(), clock);
    steps
        .then(pausing,
              [&] {
                  caption = m_user->child<QPushButton>("Command14")->text();
                  QVERIFY(m_user->click("Command14", first + 10));
                  status = m_user->status();
              })
        // Were it held, the pauses would not run out, and the steps would
        // stop the speech at their bound.
        .finishPauses();
    QVERIFY(m_user->click("Command14", first));
    QVERIFY(steps.done() && !steps.overran());
    QCOMPARE(caption, u"Pause"_s);
    QCOMPARE(status, u"Line 1 of 2\nPause: 1 s left"_s);
    QCOMPARE(m_client->spokenLines(), (QList<QByteArray>{"a", "b", ""}));
    QCOMPARE(m_user->status(), u"2 lines spoken"_s);
}

void TestSpeak::goOnIsDroppedByANewSpeechOrALoad_data()
{
    QTest::addColumn<bool>("load");
    QTest::newRow("new speech") << false;
    QTest::newRow("load") << true;
}

void TestSpeak::goOnIsDroppedByANewSpeechOrALoad()
{
    QFETCH(bool, load);
    QTemporaryDir folder;
    QFile saved(folder.filePath(u"saved.txt"_s));
    QVERIFY(saved.open(QIODevice::WriteOnly) && saved.write("loaded\r\n") > 0);
    saved.close();
    m_client = std::make_unique<WorldClient>();
    openWindow();
    m_window->setProgramFolder(folder.path());
    m_user->paste("Text1", u"a\r\nb"_s);
    QVERIFY(m_user->chooseDelay(u"1000"_s));
    QTimer::singleShot(200, m_window.get(),
                       [this] { QTest::keyClick(m_window.get(), Qt::Key_Escape); });
    QVERIFY(m_user->speak());
    auto *button = m_user->child<QPushButton>("Command14");
    QVERIFY(button->isVisible());
    QCOMPARE(m_user->status(), u"Stopped\n1 line spoken\nGo on: 2 lines left"_s);

    if (load) {
        QVERIFY(m_user->load(u"saved.txt"_s));
        QVERIFY(m_user->text("Text1").startsWith(u"loaded"_s));
        QVERIFY(!m_user->status().contains(u"Go on"_s));
    } else {
        QVERIFY(m_user->chooseDelay());
        m_user->paste("Text1", u"x"_s);
        QVERIFY(m_user->speak());
        QCOMPARE(m_user->status(), u"2 lines spoken"_s);
    }
    QVERIFY(!button->isVisible());
    QVERIFY(m_user->messages().isEmpty());
}

void TestSpeak::nothingIsUnderWayWhileTheQuestionIsOpen()
{
    ManualClock &clock = manualClock();
    m_client = std::make_unique<WorldClient>();
    openWindow();
    m_user->holdQuestions();
    const QString unsendable = u"snow \u2603"_s;
    m_user->paste("Text1", unsendable);
    QVERIFY(m_user->chooseDelay());

    // The question waits; nothing is under way, and "Cancel" says so.
    QVERIFY(m_user->speak());
    QCOMPARE(m_user->openQuestions(), 1);
    QCOMPARE(m_user->status(), QString());
    QVERIFY(!m_user->child("Command13")->isVisible());
    QVERIFY(!m_user->child("Command14")->isVisible());
    m_user->answerQuestion(false);
    QCOMPARE(m_user->status(), u"Speech not spoken"_s);
    QVERIFY(m_client->spokenLines().isEmpty());

    // A question about a speech started during another's pause holds that
    // other up no more than it shows it stopped.
    m_user->paste("Text1", u"o1\r\no2"_s);
    QVERIFY(m_user->chooseDelay(u"1"_s));
    QString whileAsked;
    QList<QByteArray> spokenWhileAsked;
    Steps steps(m_window.get(), clock);
    steps
        .then(pausing,
              [&] {
                  m_user->paste("Text1", unsendable);
                  QVERIFY(m_user->speak());
              })
        .then([&] { return m_user->openQuestions() == 1; }, [&] { clock.advance(1000); })
        .then([&] { return m_client->spokenLines().size() == 2 && pausing(); },
              [&] {
                  whileAsked = m_user->status();
                  spokenWhileAsked = m_client->spokenLines();
                  QCOMPARE(m_user->openQuestions(), 1);
                  m_user->answerQuestion(true);
              })
        .finishPauses();
    QVERIFY(m_user->speak());
    QVERIFY(steps.done() && !steps.overran());

    QCOMPARE(spokenWhileAsked, (QList<QByteArray>{"o1", "o2"}));
    QVERIFY2(whileAsked.startsWith(u"Line 2 of 3\nPause: "_s) && !whileAsked.contains(u"under way"),
             qPrintable(whileAsked));
    // "Speak Anyway" started it inside the pause that was under way.
    QCOMPARE(m_client->spokenLines(), (QList<QByteArray>{"o1", "o2", "snow ?", "", ""}));
    QCOMPARE(m_user->status(), u"5 lines spoken"_s);
}

void TestSpeak::speechGoesOnWhileReplaceIsOpen()
{
    QTemporaryDir folder;
    QFile existing(folder.filePath(u"taken.txt"_s));
    QVERIFY(existing.open(QIODevice::WriteOnly) && existing.write("old\r\n") > 0);
    existing.close();
    ManualClock &clock = manualClock();
    m_client = std::make_unique<WorldClient>();
    openWindow();
    m_window->setProgramFolder(folder.path());
    messages::setHandler({}); // the real box, as the user sees it
    m_user->paste("Text1", u"1\r\n2\r\n3"_s);
    QVERIFY(m_user->chooseDelay(u"1"_s));

    QList<QByteArray> spokenWhileAsked;
    QString asked;
    const auto openBox = [] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
                return box;
        return static_cast<QMessageBox *>(nullptr);
    };
    Steps steps(m_window.get(), clock);
    steps
        .then(pausing, [&] { QVERIFY(m_user->saveAs(u"taken"_s)); })
        // The speech goes on to its last pause; the box is still open.
        .then([&] { return openBox() != nullptr; }, [] {})
        .then(
            [&] {
                if (m_client->spokenLines().size() == 4)
                    return true;
                if (pausing() && clock.wakesPending() > 0)
                    clock.advance(clock.nextWakeMs() - clock.nowMs());
                return false;
            },
            [&] {
                spokenWhileAsked = m_client->spokenLines();
                QMessageBox *box = openBox();
                QVERIFY(box);
                asked = box->text();
                for (QAbstractButton *b : box->buttons())
                    if (b->text() == u"Cancel"_s)
                        QTest::mouseClick(b, Qt::LeftButton);
            })
        .finishPauses();
    QVERIFY(m_user->speak());
    QVERIFY(steps.done() && !steps.overran());

    QVERIFY2(asked.contains(u"taken"_s), qPrintable(asked));
    QCOMPARE(spokenWhileAsked, (QList<QByteArray>{"1", "2", "3", ""}));
    QCOMPARE(m_user->status(), u"4 lines spoken"_s);
    QTRY_COMPARE(messages::openCount(m_window.get()), 0);
}

void TestSpeak::eachFailedSpeechIsReportedWithItsOwnLine()
{
    // Always busy: each speech gives up on its first line.
    m_client = std::make_unique<WorldClient>(QStringList{u"--busy"_s, u"1000000"_s});
    openWindow();
    m_user->paste("Text1", u"First"_s);
    QVERIFY(m_user->chooseDelay());
    // Clicked during the first speech's back-off.
    windowtest::When click = inABackOff([&] {
        m_user->paste("Text1", u"Second"_s);
        QVERIFY(m_user->speak());
    });
    QVERIFY(m_user->speak());
    QTRY_COMPARE_WITH_TIMEOUT(m_user->messages().size(), 2, 4 * int(BusyLimitMs));

    const QStringList told = m_user->messages();
    QVERIFY2(told[0].startsWith(
                 u"Line 1 of 2, \"First\", was not spoken: the world client stayed busy"_s),
             qPrintable(told[0]));
    QVERIFY2(told[1].startsWith(
                 u"Line 1 of 2, \"Second\", was not spoken: the world client stayed busy"_s),
             qPrintable(told[1]));
    QTRY_COMPARE(m_user->status(), u"Line 1 of 2 failed\n0 lines spoken\nGo on: 2 lines left"_s);
}

void TestSpeak::statusRowsFitTheirLabel_data()
{
    QTest::addColumn<QString>("family"); // empty: the window's own face
    QTest::newRow("window's face") << QString();
    // Wine falls back to a serif face when it lacks the system's.
    QTest::newRow("serif") << u"DejaVu Serif"_s;
}

void TestSpeak::statusRowsFitTheirLabel()
{
    QFETCH(QString, family);
    openWindow(u"no-such-library"_s);
    auto *label = m_user->child<QLabel>("Label12");
    QFont font = label->font();
    if (!family.isEmpty())
        font.setFamily(family);
    const QFontMetrics metrics(font);
    const int width = label->contentsRect().width();
    // Three rows at most, whole.
    QVERIFY2(3 * metrics.lineSpacing() <= label->contentsRect().height(),
             qPrintable(QString::number(metrics.lineSpacing())));

    using S = SpeakStatus;
    // Every row in its full form, for figures up to these: hundreds of lines,
    // minutes of pause, a few lines to go on with; a failure in a speech of
    // dozens.
    const QList<S::Row> rows{S::lineRow(999, 999),
                             S::pauseRow(999),
                             S::pauseRow(999, true),
                             S::heldRow(),
                             S::underWayRow(Vuderid::MaxRunsUnderWay),
                             S::spokenRow(9999),
                             S::spokenRow(1),
                             S::stoppedRow(),
                             S::failedRow(9, 99),
                             S::linesLeftRow(9),
                             S::linesLeftRow(1),
                             S::notSpokenRow()};
    for (const S::Row &row : rows)
        QVERIFY2(metrics.horizontalAdvance(row.first()) <= width,
                 qPrintable(u"\"%1\" is %2 pixels wide, the label %3"_s.arg(row.first())
                                .arg(metrics.horizontalAdvance(row.first()))
                                .arg(width)));
    // Beyond them a shorter form, which keeps the figures, for any figure.
    // (A speech file the window loads holds at most some 33 million lines.)
    const qsizetype huge = 99'999'999;
    for (const S::Row &row : {S::lineRow(huge, huge), S::pauseRow(huge), S::pauseRow(huge, true),
                              S::spokenRow(huge), S::failedRow(huge, huge), S::linesLeftRow(huge)})
        QVERIFY2(metrics.horizontalAdvance(row.last()) <= width, qPrintable(row.last()));
}

void TestSpeak::lineWithItsStatusCountsAsSpoken_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("chat");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("told"); // the beginning of the one message

    QTest::newRow("the speech goes on") << QStringList{u"--status-only"_s, u"2"_s}
                                        << QStringList{u"a"_s, u"b"_s, u"c"_s, u"(empty line)"_s}
                                        << u"4 lines spoken"_s << QString();
    QTest::newRow("the next line judged on its own")
        << QStringList{u"--status-only"_s, u"2"_s, u"--no-answer"_s, u"3"_s}
        << QStringList{u"a"_s, u"b"_s}
        << u"3 of 4 unconfirmed\n2 lines spoken\nGo on: 2 lines left"_s
        << u"Line 3 of 4, \"c\", was not confirmed: "_s;
}

void TestSpeak::lineWithItsStatusCountsAsSpoken()
{
    QFETCH(QStringList, options);
    QFETCH(QStringList, chat);
    QFETCH(QString, status);
    QFETCH(QString, told);
    m_client = std::make_unique<WorldClient>(options);
    openWindow();
    m_user->paste("Text1", u"a\r\nb\r\nc"_s);
    QVERIFY(m_user->chooseDelay());
    QVERIFY(m_user->speak());

    QTRY_COMPARE(shownLines(*m_client), chat);
    QCOMPARE(m_user->status(), status);
    const QStringList messages = m_user->messages();
    QCOMPARE(messages.size(), told.isEmpty() ? 0 : 1);
    if (!told.isEmpty())
        QVERIFY2(messages.first().startsWith(told), qPrintable(messages.first()));
    // "b" went out once: nothing is repeated.
    QCOMPARE(m_client->spokenLines().count("b"), 1);
}

void TestSpeak::closeFromTheWindowSystemDuringAStalledCall_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("never answered") << u"--no-answer"_s;
    QTest::newRow("status, never completed") << u"--status-only"_s;
}

void TestSpeak::closeFromTheWindowSystemDuringAStalledCall()
{
    QFETCH(QString, mode);
    m_client = std::make_unique<WorldClient>(QStringList{mode, u"2"_s});
    openWindow();
    m_user->paste("Text1", u"a\r\nb\r\nc"_s);
    QVERIFY(m_user->chooseDelay());

    // The close comes while the window waits on "b".
    std::thread closer = closeWhenReceived(*m_client, 2, m_window->windowHandle());
    QVERIFY(m_user->speak());
    closer.join();
    QTRY_VERIFY(!m_window->isVisible());
    // "b" was the line in hand: nothing after it.
    QCOMPARE(m_client->spokenLines(), (QList<QByteArray>{"a", "b"}));
    QVERIFY(!m_window->link().isStarted());
    QCOMPARE(messages::openCount(m_window.get()), 0);
}

void TestSpeak::closeFromTheWindowSystemWhileAMessageIsOpen()
{
    openWindow();             // no client: the speech fails at once, with a message
    messages::setHandler({}); // a real box
    m_user->paste("Text1", u"a"_s);
    QVERIFY(m_user->chooseDelay());
    QVERIFY(m_user->speak());
    QTRY_COMPARE(messages::openCount(m_window.get()), 1);

    QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::SynchronousDelivery>(
        m_window->windowHandle());
    QVERIFY(!m_window->isVisible());
    QCOMPARE(messages::openCount(m_window.get()), 0);
}

QTEST_MAIN(TestSpeak)
#include "tst_speak.moc"
