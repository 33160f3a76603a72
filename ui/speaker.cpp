// Speaking: the link to the world client, started with the window and ended
// when it closes, and the speak runs behind "Speak Text".
#include "ui/speaker.h"

#include "link/clientlink.h"
#include "link/dapilibrary.h"
#include "link/librarylink.h"
#include "speech/pause.h"
#include "ui/hiddencontrols.h"
#include "ui/messages.h"
#include "ui/speechmessages.h"
#include "ui/status.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QInputEvent>
#include <QLineEdit>
#include <QRadioButton>
#include <QStyleHints>
#include <QTimer>
#include <QWindow>

#include <utility>

using namespace Qt::StringLiterals;

Speaker::Speaker(const Controls &controls, const QString &libraryFolder, const QString &libraryName,
                 QObject *parent)
    : QObject(parent)
    , m_controls(controls)
    , m_libraryFolder(libraryFolder)
    , m_libraryName(libraryName)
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
    // Sees the input on the buttons before the buttons do, and before the
    // application-wide key rules that click them on Enter.
    qApp->installEventFilter(this);
}

Speaker::~Speaker()
{
    // A window destroyed without being closed still leaves the client.
    m_link->Stop();
}

void Speaker::closeDown()
{
    if (m_closed)
        return;
    m_closed = true;
    dropLinesLeft();
    // Every run ends at once, or after the line in hand; none sends another
    // line, and no pause or wait begins.
    stop();
    m_link->Stop(); // DapiUnregister, then KillDDE; after the command under way, if any
    endedWhenClosed();
}

void Speaker::endedWhenClosed()
{
    if (!m_closed || m_closedTold || m_runner.RunsInProgress() > 0 || m_link->inCommand())
        return;
    m_closedTold = true;
    emit closed();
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
    if (m_closed)
        return ClientLink::Result::Stopped;
    showOnScreen();
    m_handingOver = true;
    QElapsedTimer call;
    call.start();
    const ClientLink::Result result = m_link->SpeakLine(line);
    // A call that held the thread leaves the user's input queued: it is
    // taken in now, while the window still shows what it showed during the
    // call, and so judged on that.
    if (call.elapsed() >= speech::EventsIntervalMs / 2)
        QCoreApplication::processEvents();
    m_handingOver = false;
    // Clicks that came during the hand-over start their runs now, nested
    // in this one as if they had come during a pause; after a line not
    // taken, only once this speech's failure has been told.
    if (result == ClientLink::Result::Spoken)
        startDeferredRuns();
    return result;
}

bool Speaker::Pause(double seconds)
{
    return !m_closed && speech::Pause(seconds) == speech::PauseEnd::Elapsed;
}

bool Speaker::WaitWhileHeld()
{
    return !m_closed && speech::WaitWhileHeld() == speech::PauseEnd::Elapsed;
}

void Speaker::ProcessEvents() { QCoreApplication::processEvents(); }

void Speaker::RunStarted(qsizetype count)
{
    ++m_runsShown;
    // A new speech: what earlier ones left is dropped.
    if (m_runner.RunsInProgress() == 1) {
        m_endedLeft = {};
        m_linesLeft = {};
    }
    showOffer();
    m_controls.status->runStarted(count);
}

void Speaker::LineInHand(qsizetype line) { m_controls.status->lineInHand(line); }

void Speaker::LineTaken(qsizetype taken) { m_controls.status->lineTaken(taken); }

void Speaker::PauseStarted(double seconds) { m_controls.status->pauseStarted(seconds); }

void Speaker::PauseEnded() { m_controls.status->pauseEnded(); }

void Speaker::RunEnded(const speech::RunReport &report)
{
    --m_runsShown;
    m_endedLeft = m_endedLeft.followedBy(report.left);
    if (m_runner.RunsInProgress() == 1) {
        // Without a library there is nothing to go on with.
        m_linesLeft = m_link->isAvailable() ? m_endedLeft : speech::Lines{};
        m_endedLeft = {};
    }
    // The offer first, then the end: "Stop" hides with the last run and hands
    // its focus to "Go On" when that is offered, to the speech box otherwise.
    showOffer();
    m_controls.status->runEnded(report);
}

SpeakStatus::Offer Speaker::offer() const
{
    if (m_runsShown > 0)
        return m_runner.Held() ? SpeakStatus::Offer::Resume : SpeakStatus::Offer::Pause;
    return m_linesLeft.count > 0 ? SpeakStatus::Offer::GoOn : SpeakStatus::Offer::Nothing;
}

void Speaker::showOffer() { m_controls.status->setOffer(offer(), m_linesLeft.count); }

// ---- Starting and stopping -------------------------------------------------

void Speaker::stop()
{
    m_deferred.clear();
    m_runner.StopAll(); // a hold ends with it
    showOffer();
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
    showOffer();
}

void Speaker::toggleHold() { hold(!m_runner.Held()); }

void Speaker::pauseButtonClicked()
{
    const std::optional<quint64> stamp = takeStamp(m_controls.pauseButton);
    // The further clicks of a double-click on "Go On" are none of their own,
    // whatever the button reads by the time they are handled.
    if (m_closed || continues(m_goOnClicks, stamp))
        return;
    switch (offer()) {
    case SpeakStatus::Offer::Pause:
        hold(true);
        break;
    case SpeakStatus::Offer::Resume:
        hold(false);
        break;
    case SpeakStatus::Offer::GoOn:
        m_goOnClicks = {stamp.has_value(), stamp.value_or(0)};
        if (handingOver()) {
            m_deferred.append({PutOff::Kind::GoOn, seen(m_controls.pauseButton), {}});
            return;
        }
        goOn();
        break;
    case SpeakStatus::Offer::Nothing:
        break;
    }
}

void Speaker::goOn()
{
    const speech::Lines lines = m_linesLeft;
    // The offer stays until the run shows: the button turns from "Go On"
    // into "Pause" without hiding, and so keeps the focus.
    m_linesLeft = {};
    if (refusedOverCap()) {
        showOffer();
        return;
    }
    startRun(lines);
}

void Speaker::dropLinesLeft()
{
    m_linesLeft = {};
    showOffer();
}

void Speaker::speakClicked()
{
    // The second click of a double-click is not a second speech.
    const std::optional<quint64> stamp = takeStamp(m_controls.speakButton);
    if (m_closed || continues(m_speakClicks, stamp))
        return;
    m_speakClicks = {stamp.has_value(), stamp.value_or(0)};
    // Nothing may call the library while a line is in hand (its back-off, or
    // on some systems the call itself, processes events): the run starts
    // once the hand-over has returned.
    if (handingOver()) {
        m_deferred.append({PutOff::Kind::Speak, seen(m_controls.speakButton), {}});
        return;
    }
    speak();
}

bool Speaker::handingOver() const { return m_handingOver || m_link->inCommand(); }

void Speaker::startDeferredRuns()
{
    while (!m_deferred.isEmpty() && !handingOver() && !m_closed) {
        const PutOff next = m_deferred.takeFirst();
        // A click on a button that no longer means what it meant is dropped.
        if (next.clicked.button && !next.clicked.stillSo())
            continue;
        switch (next.kind) {
        case PutOff::Kind::Speak:
            speak();
            break;
        case PutOff::Kind::GoOn:
            if (offer() == SpeakStatus::Offer::GoOn)
                goOn();
            break;
        case PutOff::Kind::Lines:
            startRun(next.lines);
            break;
        }
    }
}

Speaker::Seen Speaker::seen(QAbstractButton *button) { return {button, button->text()}; }

bool Speaker::Seen::stillSo() const
{
    if (!button || !button->isVisible() || !button->isEnabled() || button->text() != caption)
        return false;
    QWidget *window = button->window();
    QWidget *atCentre = window->childAt(button->mapTo(window, button->rect().center()));
    return atCentre == button || button->isAncestorOf(atCentre);
}

bool Speaker::continues(ClickChain &chain, std::optional<quint64> stamp)
{
    // A click no input stamped (the accessibility's press) stands alone.
    if (!stamp) {
        chain = {};
        return false;
    }
    const quint64 interval = quint64(
        qMax(0, QGuiApplication::styleHints()->mouseDoubleClickInterval()));
    const bool continued = chain.open && *stamp >= chain.lastStamp &&
                           *stamp - chain.lastStamp < interval;
    if (continued)
        chain.lastStamp = *stamp;
    return continued;
}

std::optional<quint64> Speaker::takeStamp(QAbstractButton *button)
{
    std::optional<quint64> &stamp = button == m_controls.speakButton ? m_speakStamp : m_pauseStamp;
    return std::exchange(stamp, std::nullopt);
}

bool Speaker::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_controls.speakButton || watched == m_controls.pauseButton) {
        std::optional<quint64> &stamp = watched == m_controls.speakButton ? m_speakStamp
                                                                          : m_pauseStamp;
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseButtonRelease:
            stamp = static_cast<QInputEvent *>(event)->timestamp();
            break;
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            stamp.reset(); // keys make no double-clicks
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void Speaker::showOnScreen()
{
    // Paints what changed since the last paint, if anything did: a library
    // call may hold the thread for seconds, and what the user clicks
    // meanwhile is judged on what was on the screen.
    QWidget *window = m_controls.window;
    if (!window || !window->isVisible())
        return;
    QCoreApplication::sendPostedEvents(window, QEvent::UpdateRequest);
    if (QWindow *handle = window->windowHandle())
        QCoreApplication::sendPostedEvents(handle, QEvent::UpdateRequest);
}

void Speaker::speak()
{
    if (m_closed || refusedOverCap())
        return;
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
                       m_deferred.append({PutOff::Kind::Lines, {}, speech::Lines::of(formatted)});
                       QTimer::singleShot(0, this, &Speaker::startDeferredRuns);
                   });
}

bool Speaker::refusedOverCap()
{
    if (m_runner.RunsInProgress() < MaxRunsUnderWay)
        return false;
    messages::error(m_controls.window,
                    u"%1 speeches are under way already, so this one was not started. "
                    u"Wait for one to end, or click \"Stop\" to stop them all."_s.arg(
                        MaxRunsUnderWay));
    return true;
}

void Speaker::startRun(const speech::Lines &lines)
{
    if (m_closed || refusedOverCap())
        return;
    // A library missing at start may have been put in place since.
    librarylink::loadIfMissing(*m_library, m_link, m_libraryFolder, m_libraryName);
    const speech::RunReport report = m_runner.Run(lines);
    // A hold that came with the last line has nothing left to hold.
    if (m_runner.RunsInProgress() == 0)
        hold(false);
    if (report.end == speech::RunEnd::NotTaken && !m_closed)
        reportLineNotTaken(report);
    // Clicks that came during a line not taken.
    startDeferredRuns();
    endedWhenClosed();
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
