#pragma once

#include "link/linkresult.h"

#include <QString>
#include <QStringList>

// The speak run: format the speech, list its lines, hand them to the world
// client one by one, pausing after each when "Sec:" is selected.
namespace speech {

struct RunReport;

// What a speak run needs of the window. Each member is called at the moment
// the run needs it, so the window's current state is what counts.
class SpeakHost
{
public:
    virtual ~SpeakHost() = default;

    // Runs Format Text on the raw speech (Text1) and returns the formatted
    // speech (Text2) as it now stands, CR LF line breaks.
    virtual QString FormatText() = 0;
    // Fills the line list (List1) with the count parts of formatted, in order,
    // replacing what it held.
    virtual void SetLineList(const QString &formatted, qsizetype count) = 0;
    // Whether "Sec:" (Option2) is selected at this moment.
    virtual bool PauseSelected() const = 0;
    // The text of the delay box (DelayInput) at this moment.
    virtual QString DelayText() const = 0;
    // Stores the pause length of the current line (the window's Delay).
    virtual void SetDelay(double seconds) = 0;
    // Hands one line to the client link (ClientLink::SpeakLine).
    virtual LinkResult SpeakLine(QString &line) = 0;
    // Pauses for seconds, a whole number above 0, while processing events
    // (speech::Pause); returns whether the whole time passed.
    virtual bool Pause(double seconds) = 0;
    // Processes events while the runs are held (speech::WaitWhileHeld);
    // returns whether they were released rather than stopped.
    virtual bool WaitWhileHeld() = 0;
    // Processes the pending events once and returns. Called between lines
    // that follow each other without a pause, often enough that the window
    // never goes EventsIntervalMs without processing its events.
    virtual void ProcessEvents() = 0;

    // Progress, for the window's status; nested runs report too, each
    // between its own RunStarted and RunEnded.
    virtual void RunStarted(qsizetype count) { Q_UNUSED(count); }
    // Line number line (counted from 1) of the innermost run is about to be
    // handed to the client.
    virtual void LineInHand(qsizetype line) { Q_UNUSED(line); }
    // The client took line number taken (counted from 1) of the innermost run.
    virtual void LineTaken(qsizetype taken) { Q_UNUSED(taken); }
    virtual void PauseStarted(double seconds) { Q_UNUSED(seconds); }
    virtual void PauseEnded() {}
    virtual void RunEnded(const RunReport &report) { Q_UNUSED(report); }
};

// How a run ended.
enum class RunEnd {
    Finished, // every line was taken
    Stopped,  // StopAll(), Abort() or the quitting application ended it
    NotTaken, // the link did not take a line; the run stopped there
};

// Lines of a formatted speech: count parts of text, joined by CR LF (so one
// empty line is the empty text with a count of 1).
struct Lines
{
    QString text;
    qsizetype count = 0;

    // The lines of formatted speech as the run splits it.
    static Lines of(const QString &formatted);
    // These lines followed by those of more.
    Lines followedBy(const Lines &more) const;
};

struct RunReport
{
    RunEnd end = RunEnd::Finished;
    qsizetype taken = 0; // lines the client took
    qsizetype count = 0; // lines of the run
    // For NotTaken: the link's result and the line it did not take.
    LinkResult result = LinkResult::Spoken;
    QString line;
    // The lines that would still have gone out, from the first the client
    // did not confirm; none when the run was not stopped early.
    Lines left;
};

// The longest the window goes without processing events during a run whose
// lines follow each other without a pause.
inline constexpr int EventsIntervalMs = 16;

// Seconds to pause for a delay box text: the floor of its value, so "2.7"
// pauses 2 seconds, "0.9" none at all and "-0.2" gives -1 (also no pause).
// The delay box never keeps a non-number; should one get here it counts as
// "1", which is what the box would have put back.
double DelayFromText(const QString &text);

// The parts of a formatted speech: its split at every CR LF. The empty text
// has no part at all; a lone CR stays inside its part.
QStringList SpeechParts(const QString &formatted);
// Their number, without making them.
qsizetype SpeechPartCount(const QString &formatted);

// Runs speak runs for one window. Runs nest: a run started during a pause of
// another, or from the events processed between its lines, runs to its end
// inside it, and the outer one then goes on with its own lines.
class SpeakRunner
{
public:
    explicit SpeakRunner(SpeakHost &host);

    SpeakRunner(const SpeakRunner &) = delete;
    SpeakRunner &operator=(const SpeakRunner &) = delete;

    // One speak run, from Format Text to the pause after its last line. Every
    // line is sent however many there are. A run stops, sending nothing more,
    // when the link does not take a line, when StopAll() is called, or when
    // the application quits during a pause.
    RunReport Run();
    // The same for lines formatted already: they are listed and sent as they
    // stand, without Format Text.
    RunReport Run(Lines lines);

    // Holds every run in progress and every run started while held: no line
    // is sent and no pause counts until Release(). A line being handed over
    // still goes out; the pause after it waits. StopAll() releases too.
    void Hold();
    void Release();
    bool Held() const { return m_held; }

    // Stops every run in progress: ends all pauses under way at once, and no
    // run that was in progress sends another line. Runs started afterwards
    // are not affected. For Escape and the closing of the window.
    void StopAll();

    // The number of runs in progress, nested ones included.
    int RunsInProgress() const { return m_runsInProgress; }

private:
    SpeakHost &m_host;
    quint64 m_stopCount = 0;
    int m_runsInProgress = 0;
    bool m_held = false;
};

} // namespace speech
