#include "speech/pause.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QList>
#include <QTimer>
#include <cmath>

namespace speech {

namespace {

struct PauseUnderWay {
    QEventLoop loop;
    bool stopped = false;
};

QList<PauseUnderWay *> s_pauses;

// The timer takes an int of milliseconds; a longer pause waits in steps.
constexpr double LongestStepMs = 24.0 * 60 * 60 * 1000;

class Registration
{
public:
    explicit Registration(PauseUnderWay *pause) : m_pause(pause) { s_pauses.append(pause); }
    ~Registration() { s_pauses.removeOne(m_pause); }
    Registration(const Registration &) = delete;
    Registration &operator=(const Registration &) = delete;

private:
    PauseUnderWay *m_pause;
};

} // namespace

PauseEnd Pause(double Seconds)
{
    if (!(Seconds > 0))
        return PauseEnd::Elapsed;
    if (!QCoreApplication::instance())
        return PauseEnd::Interrupted;

    QElapsedTimer clock;
    clock.start();
    const double totalMs = Seconds * 1000.0; // finite or +inf, never NaN

    PauseUnderWay pause;
    const Registration registration(&pause);
    for (;;) {
        const double remainingMs = totalMs - double(clock.nsecsElapsed()) / 1e6;
        if (remainingMs <= 0)
            return PauseEnd::Elapsed;

        // Rounded up, so the pause never ends early; a timer that fires a
        // little before its time is simply waited for again.
        const int stepMs = int(std::ceil(std::min(remainingMs, LongestStepMs)));
        bool timedOut = false;
        QTimer timer;
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, &pause.loop, [&] {
            timedOut = true;
            pause.loop.quit();
        });
        timer.start(stepMs);
        pause.loop.exec();

        if (pause.stopped)
            return PauseEnd::Stopped;
        // Neither our timer nor a stop: the application told every event loop
        // to end. A new loop would return at once, so waiting on is not an
        // option.
        if (!timedOut)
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

int PausesUnderWay()
{
    return int(s_pauses.size());
}

} // namespace speech
