#include "speech/pause.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QList>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <limits>

namespace speech {

namespace {

struct PauseUnderWay
{
    QEventLoop loop;
    bool stopped = false;
    bool woken = false; // the hold changed
};

// Monotonic; its timers are precise, as a pause of a second must not end
// noticeably late.
class SystemClock final : public PauseClock
{
public:
    SystemClock() { m_started.start(); }
    double nowMs() const override { return double(m_started.nsecsElapsed()) / 1e6; }
    std::unique_ptr<QObject> wakeAfter(double ms, std::function<void()> due) override
    {
        auto timer = std::make_unique<QTimer>();
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer.get(), &QTimer::timeout, timer.get(), std::move(due));
        // Rounded up, so the wake never comes early by the rounding.
        timer->start(int(std::ceil(std::clamp(ms, 0.0, double(std::numeric_limits<int>::max())))));
        return timer;
    }

private:
    QElapsedTimer m_started;
};

PauseClock *s_clock = nullptr;

QList<PauseUnderWay *> s_pauses;
bool s_held = false;

// The timer takes an int of milliseconds; a longer pause waits in steps.
constexpr double LongestStepMs = 24.0 * 60 * 60 * 1000;

class Registration
{
public:
    explicit Registration(PauseUnderWay *pause)
        : m_pause(pause)
    {
        s_pauses.append(pause);
    }
    ~Registration() { s_pauses.removeOne(m_pause); }
    Registration(const Registration &) = delete;
    Registration &operator=(const Registration &) = delete;

private:
    PauseUnderWay *m_pause;
};

// Waits while held; false when the wait did not end by a release.
PauseEnd waitForRelease(PauseUnderWay &pause)
{
    while (s_held) {
        pause.woken = false;
        pause.loop.exec();
        if (pause.stopped)
            return PauseEnd::Stopped;
        // Neither a release nor a stop: the application told every event
        // loop to end. A new loop would return at once.
        if (!pause.woken)
            return PauseEnd::Interrupted;
    }
    return PauseEnd::Elapsed;
}

} // namespace

PauseClock &CurrentPauseClock()
{
    if (s_clock)
        return *s_clock;
    static SystemClock system;
    return system;
}

void SetPauseClock(PauseClock *clock) { s_clock = clock; }

PauseEnd Pause(double Seconds)
{
    if (!(Seconds > 0))
        return PauseEnd::Elapsed;
    if (!QCoreApplication::instance())
        return PauseEnd::Interrupted;

    const double totalMs = Seconds * 1000.0; // finite or +inf, never NaN
    double countedMs = 0;                    // time passed while not held

    PauseUnderWay pause;
    const Registration registration(&pause);
    for (;;) {
        if (const PauseEnd held = waitForRelease(pause); held != PauseEnd::Elapsed)
            return held;

        const double remainingMs = totalMs - countedMs;
        if (remainingMs <= 0)
            return PauseEnd::Elapsed;

        // A wake that comes a little before its time is simply waited for
        // again.
        PauseClock &clock = CurrentPauseClock();
        bool timedOut = false;
        const double stepBegin = clock.nowMs();
        pause.woken = false;
        {
            const std::unique_ptr<QObject> wake = clock.wakeAfter(std::min(remainingMs,
                                                                           LongestStepMs),
                                                                  [&] {
                                                                      timedOut = true;
                                                                      pause.loop.quit();
                                                                  });
            pause.loop.exec();
        }
        countedMs += clock.nowMs() - stepBegin;

        if (pause.stopped)
            return PauseEnd::Stopped;
        if (!timedOut && !pause.woken)
            return PauseEnd::Interrupted;
    }
}

void StopAllPauses()
{
    for (PauseUnderWay *pause : std::as_const(s_pauses)) {
        pause->stopped = true;
        pause->loop.quit();
    }
}

void HoldPauses(bool held)
{
    if (s_held == held)
        return;
    s_held = held;
    for (PauseUnderWay *pause : std::as_const(s_pauses)) {
        pause->woken = true;
        pause->loop.quit();
    }
}

bool PausesHeld() { return s_held; }

PauseEnd WaitWhileHeld()
{
    if (!s_held)
        return PauseEnd::Elapsed;
    if (!QCoreApplication::instance())
        return PauseEnd::Interrupted;
    PauseUnderWay pause;
    const Registration registration(&pause);
    return waitForRelease(pause);
}

int PausesUnderWay() { return int(s_pauses.size()); }

} // namespace speech
