// Speaking: the link to the world client, started with the window and ended
// when it closes, and the speak runs behind "Speak Text".
#include "ui/speaker.h"

#include "link/clientlink.h"
#include "link/dapilibrary.h"
#include "speech/pause.h"
#include "ui/hiddencontrols.h"
#include "ui/messages.h"
#include "ui/speechmessages.h"
#include "ui/status.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QRadioButton>
#include <QStyleHints>
#include <QTimer>

using namespace Qt::StringLiterals;

Speaker::Speaker(const Controls &controls, const QString &libraryFolder, const QString &libraryName,
                 QObject *parent)
    : QObject(parent)
    , m_controls(controls)
    , m_runner(*this)
{
    m_library = std::make_unique<DapiLibrary>();
    if (m_library->load(libraryFolder, libraryName)) {
        m_link = std::make_unique<ClientLink>(*m_library);
    } else {
        m_link = std::make_unique<ClientLink>();
        // Shown once the window is up; formatting, saving and loading still work.
        QTimer::singleShot(0, this, [this] {
            messages::error(m_controls.window, m_library->errorString());
        });
    }
    m_link->Start();
}

Speaker::~Speaker()
{
    // A window destroyed without being closed still leaves the client.
    m_link->Stop();
}

void Speaker::closeDown()
{
    dropLinesLeft();
    // A close during a pause ends every run at once; none sends another line.
    stop();
    m_link->Stop(); // DapiUnregister, then KillDDE; after the command under way, if any
}

// ---- The window as the speak run sees it -----------------------------------

QString Speaker::FormatText() { return m_controls.formatText(); }

void Speaker::SetLineList(const QString &formatted, qsizetype count)
{
    m_controls.lineList->setLines(formatted, count);
}

bool Speaker::PauseSelected() const { return m_controls.pauseChoice->isChecked(); }

QString Speaker::DelayText() const { return m_controls.delayInput->text(); }

void Speaker::SetDelay(double seconds) { m_delay = seconds; }

ClientLink::Result Speaker::SpeakLine(QString &line)
{
    const ClientLink::Result result = m_link->SpeakLine(line);
    // Clicks that came during the hand-over start their runs now, nested
    // in this one as if they had come during a pause; after a line not
    // taken, only once this speech's failure has been told.
    if (result == ClientLink::Result::Spoken)
        startDeferredRuns();
    return result;
}

bool Speaker::Pause(double seconds) { return speech::Pause(seconds) == speech::PauseEnd::Elapsed; }

bool Speaker::WaitWhileHeld() { return speech::WaitWhileHeld() == speech::PauseEnd::Elapsed; }

void Speaker::ProcessEvents() { QCoreApplication::processEvents(); }

void Speaker::RunStarted(qsizetype count)
{
    // A new speech: what earlier ones left is dropped. The status shows the
    // run first, so the button beside "Stop" goes from "Go On" straight to
    // "Pause", never hiding (and so never losing the focus) on the way.
    m_controls.status->runStarted(count);
    if (m_runner.RunsInProgress() == 1) {
        m_endedLeft = {};
        m_linesLeft = {};
        m_controls.status->setLinesLeft(0);
    }
}

void Speaker::LineTaken(qsizetype taken) { m_controls.status->lineTaken(taken); }

void Speaker::PauseStarted(double seconds) { m_controls.status->pauseStarted(seconds); }

void Speaker::PauseEnded() { m_controls.status->pauseEnded(); }

void Speaker::RunEnded(const speech::RunReport &report)
{
    m_endedLeft = m_endedLeft.followedBy(report.left);
    if (m_runner.RunsInProgress() == 1) {
        // Without a library there is nothing to go on with.
        m_linesLeft = m_link->isAvailable() ? m_endedLeft : speech::Lines{};
        m_endedLeft = {};
        // Known before the end is shown: "Stop" hands its focus to "Go On".
        m_controls.status->setLinesLeft(m_linesLeft.count);
    }
    m_controls.status->runEnded(report);
}

// ---- Starting and stopping -------------------------------------------------

void Speaker::stop()
{
    m_deferred.clear();
    m_runner.StopAll(); // a hold ends with it
    m_controls.status->setHeld(false);
    m_link->Abort();
}

void Speaker::hold(bool held)
{
    if (held == m_runner.Held() || (held && m_runner.RunsInProgress() == 0))
        return;
    if (held)
        m_runner.Hold();
    else
        m_runner.Release();
    m_controls.status->setHeld(held);
}

void Speaker::toggleHold() { hold(!m_runner.Held()); }

void Speaker::pauseButtonClicked()
{
    switch (m_controls.status->offer()) {
    case SpeakStatus::Offer::Pause:
        // The second click of a double-click on "Go On" is not a "Pause".
        if (m_goOnClick.isValid() &&
            m_goOnClick.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval())
            break;
        hold(true);
        break;
    case SpeakStatus::Offer::Resume:
        hold(false);
        break;
    case SpeakStatus::Offer::GoOn: {
        const speech::Lines lines = m_linesLeft;
        m_goOnClick.start();
        if (refusedOverCap() || m_link->inCommand()) {
            dropLinesLeft();
            if (m_link->inCommand())
                m_deferred.append(lines);
            return;
        }
        // The status keeps its count until the run shows: the button turns
        // from "Go On" into "Pause" without hiding.
        m_linesLeft = {};
        startRun(lines);
        break;
    }
    case SpeakStatus::Offer::Nothing:
        break;
    }
}

void Speaker::dropLinesLeft()
{
    m_linesLeft = {};
    m_controls.status->setLinesLeft(0);
}

void Speaker::speakClicked()
{
    // The second click of a double-click is not a second speech.
    const int doubleClickMs = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    if (m_lastSpeakClick.isValid() && m_lastSpeakClick.elapsed() < doubleClickMs)
        return;
    // Nothing may call the library while a command is in progress (its
    // back-off, or on some systems the call itself, processes events): the
    // run starts once the command has returned.
    if (m_link->inCommand()) {
        m_lastSpeakClick.start();
        m_deferred.append(std::nullopt);
        return;
    }
    speak();
}

void Speaker::startDeferredRuns()
{
    while (!m_deferred.isEmpty() && !m_link->inCommand()) {
        const std::optional<speech::Lines> next = m_deferred.takeFirst();
        if (next)
            startRun(*next);
        else
            speak();
    }
}

void Speaker::speak()
{
    if (refusedOverCap())
        return;
    m_lastSpeakClick.start();
    const QString formatted = m_controls.formatText();
    const QString warning = unsendableWarning(formatted);
    if (warning.isEmpty()) {
        startRun(speech::Lines::of(formatted));
        return;
    }
    // Asked before the speech starts, so nothing is under way meanwhile and
    // other speeches go on while the user reads.
    messages::open(m_controls.window, messages::Kind::Question, warning, u"Speak Anyway"_s,
                   [this, formatted](bool yes) {
                       if (!yes) {
                           m_controls.status->notSpoken();
                           return;
                       }
                       // Started from the event loop, once this answer has
                       // returned, and after the command in progress, if any.
                       m_deferred.append(speech::Lines::of(formatted));
                       QTimer::singleShot(0, this, &Speaker::startDeferredRuns);
                   });
}

bool Speaker::refusedOverCap()
{
    if (m_runner.RunsInProgress() < MaxRunsUnderWay)
        return false;
    messages::error(m_controls.window,
                    u"%1 speeches are under way already, so this one was not started. "
                    u"Wait for one to end, or press Escape to stop them all."_s.arg(
                        MaxRunsUnderWay));
    return true;
}

void Speaker::startRun(const speech::Lines &lines)
{
    if (refusedOverCap())
        return;
    const speech::RunReport report = m_runner.Run(lines);
    // A hold that came with the last line has nothing left to hold.
    if (m_runner.RunsInProgress() == 0)
        hold(false);
    if (report.end == speech::RunEnd::NotTaken)
        reportLineNotTaken(report);
    // Clicks that came during a line not taken.
    startDeferredRuns();
}

QString Speaker::unsendableWarning(const QString &formatted) const
{
    return speechmessages::unsendable(formatted);
}

void Speaker::reportLineNotTaken(const speech::RunReport &report)
{
    // With the link failing, the speeches this one nested in would only fail
    // the same way, each with its own message.
    const bool othersUnderWay = m_runner.RunsInProgress() > 0;
    if (othersUnderWay)
        stop();

    if (report.result == ClientLink::Result::Unavailable && !m_link->isAvailable()) {
        messages::error(m_controls.window, u"Nothing was spoken. "_s + m_library->errorString());
        return;
    }
    speechmessages::NotTaken told;
    told.line = report.taken + 1;
    told.count = report.count;
    told.text = report.line;
    told.result = report.result;
    told.waitedMs = m_link->lastWaitMs();
    told.othersStopped = othersUnderWay;
    messages::error(m_controls.window, speechmessages::lineNotTaken(told));
}
