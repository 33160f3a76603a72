/*
 * Checks a pause that waits for a number of seconds while events go on, and what can end it
 * sooner: a stop, or the application quitting. Pause() returns how it ended, as Elapsed, Stopped
 * or Interrupted. Since events are processed during a pause, the tests set timers first and let
 * them act from inside it, even starting a second pause within the first. The pauses under way and
 * the hold are shared by the whole program, so a test that holds pauses has to release them before
 * it ends.
 */
#include "speech/pause.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <limits>

using namespace Qt::StringLiterals;
using speech::PauseEnd;

class TestPause : public QObject
{
    Q_OBJECT

private slots:
    void endsNoEarlierThanAsked_data();
    void endsNoEarlierThanAsked();
    void processesEventsThroughout();
    void zeroOrLessReturnsAtOnce_data();
    void zeroOrLessReturnsAtOnce();
    void stopAllEndsEveryPauseAtOnce();
    void pauseStartedAfterTheStopRunsItsTime();
    void hugeDelayWaitsUntilStopped_data();
    void hugeDelayWaitsUntilStopped();
    void applicationQuittingEndsThePause();

    // Holding
    void heldPauseGoesOnWithItsRest();
    void pauseStartedWhileHeldCountsFromTheRelease();
    void waitWhileHeldEndsByReleaseOrStop_data();
    void waitWhileHeldEndsByReleaseOrStop();
};

void TestPause::endsNoEarlierThanAsked_data()
{
    QTest::addColumn<double>("seconds");

    QTest::newRow("1 ms") << 0.001;
    QTest::newRow("fraction of a ms") << 0.0123;
    QTest::newRow("50 ms") << 0.05;
}

void TestPause::endsNoEarlierThanAsked()
{
    QFETCH(double, seconds);

    QElapsedTimer clock;
    clock.start();
    QCOMPARE(speech::Pause(seconds), PauseEnd::Elapsed);
    QVERIFY2(double(clock.nsecsElapsed()) >= seconds * 1e9,
             qPrintable(QString::number(clock.nsecsElapsed())));
    QCOMPARE(speech::PausesUnderWay(), 0);
}

void TestPause::processesEventsThroughout()
{
    int fired = 0;
    // Posted before the pause, and one that falls due during it.
    QMetaObject::invokeMethod(
        this, [&] { ++fired; }, Qt::QueuedConnection);
    QTimer::singleShot(10, this, [&] { ++fired; });
    QCOMPARE(speech::Pause(0.05), PauseEnd::Elapsed);
    QCOMPARE(fired, 2);
}

void TestPause::zeroOrLessReturnsAtOnce_data()
{
    QTest::addColumn<double>("seconds");

    QTest::newRow("0") << 0.0;
    QTest::newRow("-1") << -1.0;
    QTest::newRow("-infinity") << -std::numeric_limits<double>::infinity();
    // Comparisons with NaN are false, so a check for seconds <= 0 alone would let it through.
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN();
}

void TestPause::zeroOrLessReturnsAtOnce()
{
    QFETCH(double, seconds);

    bool processed = false;
    QMetaObject::invokeMethod(
        this, [&] { processed = true; }, Qt::QueuedConnection);
    QCOMPARE(speech::Pause(seconds), PauseEnd::Elapsed);
    // Not even pending events are processed.
    QVERIFY(!processed);
    // Shows that the event was there all along, and delivers it before processed, captured by
    // reference, goes out of scope.
    QCoreApplication::processEvents();
    QVERIFY(processed);
}

void TestPause::stopAllEndsEveryPauseAtOnce()
{
    // Starts as the wrong answer, so the test fails if the nested pause never runs.
    PauseEnd inner = PauseEnd::Elapsed;
    int underWay = 0;
    QTimer::singleShot(10, this, [&] {
        // Set before the inner pause, because Pause() does not return until it has ended. At about
        // 20 ms this runs inside both pauses, hence the 2 expected below.
        QTimer::singleShot(10, this, [&] {
            underWay = speech::PausesUnderWay();
            speech::StopAllPauses();
        });
        inner = speech::Pause(100);
    });
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(speech::Pause(100), PauseEnd::Stopped);
    QCOMPARE(inner, PauseEnd::Stopped);
    QCOMPARE(underWay, 2);
    // Both pauses asked for 100 seconds; ending within 10 shows that the stop cut them short, with
    // room for a slow machine.
    QVERIFY(clock.elapsed() < 10000);
    QCOMPARE(speech::PausesUnderWay(), 0);
}

void TestPause::pauseStartedAfterTheStopRunsItsTime()
{
    PauseEnd later = PauseEnd::Stopped;
    qint64 laterNs = 0;
    QTimer::singleShot(10, this, [&] {
        // This runs inside the outer pause, which is stopped but cannot return until this function
        // does. The pause started next must not take over that stop, so it runs its 30 ms.
        speech::StopAllPauses();
        QElapsedTimer clock;
        clock.start();
        later = speech::Pause(0.03);
        laterNs = clock.nsecsElapsed();
    });
    QCOMPARE(speech::Pause(100), PauseEnd::Stopped);
    QCOMPARE(later, PauseEnd::Elapsed);
    QVERIFY(laterNs >= 30'000'000);
}

void TestPause::hugeDelayWaitsUntilStopped_data()
{
    QTest::addColumn<double>("seconds");

    QTest::newRow("1e300") << 1e300;
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity();
}

void TestPause::hugeDelayWaitsUntilStopped()
{
    QFETCH(double, seconds);

    // Far beyond the timer's int milliseconds: it must neither end at once
    // nor overflow into a timer that fires immediately.
    bool stoppedByUs = false;
    QTimer::singleShot(30, Qt::PreciseTimer, this, [&] {
        stoppedByUs = true;
        speech::StopAllPauses();
    });
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(speech::Pause(seconds), PauseEnd::Stopped);
    QVERIFY(stoppedByUs);
    // Well above "at once"; under Wine even a precise 30 ms timer can fire a
    // few milliseconds early.
    QVERIFY2(clock.elapsed() >= 20, qPrintable(QString::number(clock.elapsed())));
}

void TestPause::applicationQuittingEndsThePause()
{
    // As in the program: the pause runs inside the application's own loop.
    PauseEnd during = PauseEnd::Elapsed;
    PauseEnd after = PauseEnd::Elapsed;
    qint64 afterMs = -1;
    QTimer::singleShot(0, this, [&] {
        QTimer::singleShot(10, this, [] { QCoreApplication::quit(); });
        during = speech::Pause(100);
        // A pause after the quit neither waits nor spins: it ends at once.
        QElapsedTimer clock;
        clock.start();
        after = speech::Pause(100);
        afterMs = clock.elapsed();
    });
    QCoreApplication::exec();
    QCOMPARE(during, PauseEnd::Interrupted);
    QCOMPARE(after, PauseEnd::Interrupted);
    // afterMs starts at -1, so 0 or more also shows that the function ran to its end.
    QVERIFY(afterMs >= 0 && afterMs < 10000);
}

void TestPause::heldPauseGoesOnWithItsRest()
{
    // 300 ms, held from about 100 ms to about 600 ms: it ends some 800 ms
    // after it began, the time held added, not at 300 ms.
    QElapsedTimer clock;
    clock.start();
    qint64 heldAt = 0;
    qint64 releasedAt = 0;
    bool underWayWhileHeld = false;
    QTimer::singleShot(100, this, [&] {
        heldAt = clock.elapsed();
        speech::HoldPauses(true);
    });
    // At 500 ms the pause would long be over without the hold; it must still count as under way.
    QTimer::singleShot(500, this, [&] { underWayWhileHeld = speech::PausesUnderWay() == 1; });
    QTimer::singleShot(600, this, [&] {
        releasedAt = clock.elapsed();
        speech::HoldPauses(false);
    });
    QCOMPARE(speech::Pause(0.3), PauseEnd::Elapsed);
    const qint64 took = clock.elapsed();
    QVERIFY(underWayWhileHeld);
    QVERIFY(!speech::PausesHeld());
    // The hold is measured rather than taken as 500 ms, because timers may fire late. For a hold
    // of 500 the pause must take from 780 to just under 1200 ms; the 20 allows for timers firing a
    // little early.
    const qint64 held = releasedAt - heldAt;
    QVERIFY2(held > 0 && took >= 300 + held - 20 && took < 300 + held + 400,
             qPrintable(u"%1 ms, %2 of them held"_s.arg(took).arg(held)));
}

void TestPause::pauseStartedWhileHeldCountsFromTheRelease()
{
    QElapsedTimer clock;
    clock.start();
    qint64 releasedAt = 0;
    // Held before the pause starts, so none of its 100 ms runs until the release. Released at 300
    // ms, it must end from 380 to just under 900 ms on this clock.
    speech::HoldPauses(true);
    QTimer::singleShot(300, this, [&] {
        releasedAt = clock.elapsed();
        speech::HoldPauses(false);
    });
    QCOMPARE(speech::Pause(0.1), PauseEnd::Elapsed);
    const qint64 took = clock.elapsed();
    QVERIFY2(releasedAt > 0 && took >= releasedAt + 100 - 20 && took < releasedAt + 600,
             qPrintable(u"%1 ms, released at %2"_s.arg(took).arg(releasedAt)));

    // A stop ends a held pause too.
    speech::HoldPauses(true);
    QTimer::singleShot(50, this, [] { speech::StopAllPauses(); });
    QCOMPARE(speech::Pause(100), PauseEnd::Stopped);
    // Lifted here rather than left to the stop, since a hold left on would stall the pauses of the
    // next test.
    speech::HoldPauses(false);
}

void TestPause::waitWhileHeldEndsByReleaseOrStop_data()
{
    QTest::addColumn<bool>("stop");
    QTest::newRow("released") << false;
    QTest::newRow("stopped") << true;
}

void TestPause::waitWhileHeldEndsByReleaseOrStop()
{
    QFETCH(bool, stop);
    QCOMPARE(speech::WaitWhileHeld(), PauseEnd::Elapsed); // not held: at once
    speech::HoldPauses(true);
    int fired = 0;
    QTimer::singleShot(10, this, [&] { ++fired; });
    QTimer::singleShot(100, this, [stop] {
        if (stop)
            speech::StopAllPauses();
        else
            speech::HoldPauses(false);
    });
    // A release counts as Elapsed, the same answer as when nothing was held.
    QCOMPARE(speech::WaitWhileHeld(), stop ? PauseEnd::Stopped : PauseEnd::Elapsed);
    QCOMPARE(fired, 1); // events went on meanwhile
    // In the stopped row this is the only release.
    speech::HoldPauses(false);
}

// The pauses and timers need an application object for their events, so this main creates a
// QCoreApplication.
QTEST_GUILESS_MAIN(TestPause)
#include "tst_pause.moc"
