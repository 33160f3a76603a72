#pragma once

// The pause between the lines of a speak run. It waits in a nested event loop,
// so the window stays responsive and the pause costs no processor time, and it
// measures time on a monotonic clock, so it ends on time across midnight or a
// change of the system clock.
namespace speech {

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
