#pragma once

#include "link/clientlink.h"

#include <QString>
#include <QStringList>

// The speak run: format the speech, list its lines, hand them to the world
// client one by one, pausing after each when "Sec:" is selected.
namespace speech {

// What a speak run needs of the window. Each member is called at the moment
// the run needs it, so the window's current state is what counts.
class SpeakHost
{
public:
    virtual ~SpeakHost() = default;

    // Runs Format Text on the raw speech (Text1) and returns the formatted
    // speech (Text2) as it now stands, CR LF line breaks.
    virtual QString FormatText() = 0;
    // Clears the line list (List1) and fills it with lines, in order.
    virtual void SetLineList(const QStringList &lines) = 0;
    // Whether "Sec:" (Option2) is selected at this moment.
    virtual bool PauseSelected() const = 0;
    // The text of the delay box (DelayInput) at this moment.
    virtual QString DelayText() const = 0;
    // Stores the pause length of the current line (the window's Delay).
    virtual void SetDelay(double seconds) = 0;
    // Hands one line to the client link (ClientLink::SpeakLine).
    virtual ClientLink::Result SpeakLine(QString &line) = 0;
    // Pauses for seconds, a whole number above 0, while processing events
    // (speech::Pause); returns whether the whole time passed.
    virtual bool Pause(double seconds) = 0;
};

// How a run ended.
enum class RunEnd {
    Finished,    // every line was sent
    Stopped,     // StopAll() or the quitting application ended it
    ClientBusy,  // the client stayed busy; the line was given up
    NoAnswer,    // the client did not answer; the line was given up
    NotTaken,    // no client, or the link dropped the line
    Unavailable, // the link could send nothing
};

// The pause length for a delay box text: its number rounded down (1.9 gives
// 1, 0.5 gives 0, -0.5 gives -1). A text that is not a number, which the delay
// box never keeps, counts as "1", the text the box would put in its place.
double DelayFromText(const QString &text);

// The parts of a formatted speech: its split at every CR LF. The empty text
// has no part at all; a lone CR stays inside its part.
QStringList SpeechParts(const QString &formatted);

// Runs speak runs for one window. Runs nest: a run started during a pause of
// another runs to its end inside it, and the outer one then goes on with its
// own lines.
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
    RunEnd Run();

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
};

} // namespace speech
