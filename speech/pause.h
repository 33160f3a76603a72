#pragma once

#include <QObject>

#include <functional>
#include <memory>

// The pause between the lines of a speak run. It waits in a nested event loop,
// so the window stays responsive and the pause costs no processor time, and it
// measures time on a monotonic clock, so it ends on time across midnight or a
// change of the system clock.
namespace speech {

// The clock the pauses count on: the system's monotonic clock, unless one of
// the program's tests puts its own in place (SetPauseClock) to run pauses
// without waiting for them.
class PauseClock
{
public:
    virtual ~PauseClock() = default;
    // Milliseconds from a fixed point; never goes back.
    virtual double nowMs() const = 0;
    // Calls due from the event loop of the calling thread once at least ms
    // have passed on this clock; never, if the object returned is destroyed
    // first.
    virtual std::unique_ptr<QObject> wakeAfter(double ms, std::function<void()> due) = 0;
};

// The clock in use; the system's unless SetPauseClock() gave another.
PauseClock &CurrentPauseClock();
// Puts clock in place for every pause started afterwards (nullptr: the
// system's again). The clock must outlive its use; change it only while no
// pause is under way.
void SetPauseClock(PauseClock *clock);

enum class PauseEnd {
    Elapsed,     // the whole time has passed (at once for 0 or less)
    Stopped,     // StopAllPauses() ended it
    Interrupted, // its event loop was ended from outside: the application is quitting
};

// Processes events until Seconds have passed, never ending earlier; time
// held (HoldPauses) does not count. Seconds may be fractional; 0 or less, or
// not a number, returns at once. Any length, however huge, is safe: it is
// then waited in steps. Pauses may nest: a pause started while another is
// under way runs inside it.
PauseEnd Pause(double Seconds);

// Ends every pause under way at once, and every wait of WaitWhileHeld();
// pauses started afterwards are not affected.
void StopAllPauses();

// Holding: while held, every pause under way stops counting and one started
// meanwhile does not begin to count; released, each goes on with the time it
// had left.
void HoldPauses(bool held);
bool PausesHeld();
// Processes events until the pauses are released (at once when they are not
// held): Elapsed then, Stopped when StopAllPauses() ended the wait.
PauseEnd WaitWhileHeld();

// The number of pauses under way, nested ones included.
int PausesUnderWay();

} // namespace speech
