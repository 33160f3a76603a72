#include "speech/pause.h"

#include "manualclock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <functional>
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

namespace {

// Steps run one after another from the event loop, each as an event of its
// own, so that whatever a step asks of a pause (to hold, to go on) has been
// taken up before the next one moves the clock.
class Steps
{
public:
    explicit Steps(QObject *context, QList<std::function<void()>> steps)
        : m_context(context)
        , m_steps(std::move(steps))
    {
        next();
    }
    bool done() const { return m_steps.isEmpty(); }

private:
    void next()
    {
        if (m_steps.isEmpty())
            return;
        QTimer::singleShot(0, m_context, [this] {
            const std::function<void()> step = m_steps.takeFirst();
            step();
            next();
        });
    }
    QObject *m_context;
    QList<std::function<void()>> m_steps;
};

} // namespace

void TestPause::heldPauseGoesOnWithItsRest()
{
    // 300 ms, held from 100 ms to 600 ms: it ends at 800 ms, the time held
    // added, and not a moment before.
    ManualClock clock;
    bool underWayBeforeItsEnd = false;
    Steps steps(this, {
                          [&] {
                              clock.advance(100);
                              speech::HoldPauses(true);
                          },
                          [&] { clock.advance(500); },
                          [&] {
                              QCOMPARE(clock.wakesPending(), 0); // held: nothing to wake
                              speech::HoldPauses(false);
                          },
                          [&] { clock.advance(199); },
                          [&] {
                              underWayBeforeItsEnd = speech::PausesUnderWay() == 1;
                              clock.advance(1);
                          },
                      });
    QCOMPARE(speech::Pause(0.3), PauseEnd::Elapsed);
    QVERIFY(steps.done());
    QVERIFY(underWayBeforeItsEnd);
    QCOMPARE(clock.nowMs(), 800.0);
    QVERIFY(!speech::PausesHeld());
    QCOMPARE(speech::PausesUnderWay(), 0);
}

void TestPause::pauseStartedWhileHeldCountsFromTheRelease()
{
    ManualClock clock;
    speech::HoldPauses(true);
    bool underWayBeforeItsEnd = false;
    Steps released(this, {
                             [&] { clock.advance(300); },
                             [&] { speech::HoldPauses(false); },
                             [&] { clock.advance(99); },
                             [&] {
                                 underWayBeforeItsEnd = speech::PausesUnderWay() == 1;
                                 clock.advance(1);
                             },
                         });
    QCOMPARE(speech::Pause(0.1), PauseEnd::Elapsed);
    QVERIFY(released.done());
    QVERIFY(underWayBeforeItsEnd);
    QCOMPARE(clock.nowMs(), 400.0);

    // A stop ends a held pause too, however long it has waited.
    speech::HoldPauses(true);
    Steps stopped(this, {
                            [&] { clock.advance(1e9); },
                            [] { speech::StopAllPauses(); },
                        });
    QCOMPARE(speech::Pause(100), PauseEnd::Stopped);
    QVERIFY(stopped.done());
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
