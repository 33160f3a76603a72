// Speaking: the link to the world client, started with the window and ended
// when it closes, and the speak runs behind "Speak Text".
#include "ui/speaker.h"

#include "link/clientlink.h"
#include "link/dapilibrary.h"
#include "link/librarylink.h"
#include "speech/pause.h"
#include "text/ansi.h"
#include "text/utf16.h"
#include "ui/hiddencontrols.h"
#include "ui/messages.h"
#include "ui/status.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QRadioButton>
#include <QStyleHints>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// How many of the characters that cannot be sent the warning shows.
constexpr int ShownCharacters = 5;

QString codePageName()
{
#ifdef Q_OS_WIN
    return u"the system's ANSI code page"_s;
#else
    return u"the Windows-1252 code page"_s;
#endif
}

// The first few different characters of text that the code page cannot
// hold, each with its code, in the order they first come.
QString firstUnconvertible(QStringView text)
{
    QStringList shown;
    for (qsizetype i = 0; i < text.size() && shown.size() < ShownCharacters;) {
        const qsizetype units = utf16::characterSize(text, i);
        const QStringView character = text.sliced(i, units);
        i += units;
        if (character.front().unicode() < 0x80 || ansi::countUnconvertible(character) == 0)
            continue;
        const QString code = QString::number(character.toUcs4().front(), 16).toUpper();
        const QString entry = u"\"%1\" (U+%2)"_s.arg(character, code.rightJustified(4, u'0'));
        if (!shown.contains(entry))
            shown.append(entry);
    }
    return shown.join(u", "_s);
}

// The beginning of a line for a message: its first words, cut short with an
// ellipsis when there is more.
QString firstWords(const QString &line)
{
    constexpr int Words = 6;
    constexpr qsizetype Characters = 40;
    const QString simple = line.simplified();
    if (simple.isEmpty())
        return u"an empty line"_s;
    qsizetype end = 0;
    for (int w = 0; w < Words && end >= 0; ++w)
        end = simple.indexOf(u' ', end + (w > 0 ? 1 : 0));
    if (end < 0)
        end = simple.size();
    end = qMin(end, Characters);
    const QString excerpt = simple.left(end);
    return u"\"%1\""_s.arg(end < simple.size() ? excerpt + u"\u2026"_s : excerpt);
}

QString linesText(qsizetype count)
{
    return count == 1 ? u"1 line was"_s : u"%1 lines were"_s.arg(count);
}

} // namespace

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
    ++m_runsShown;
    // A new speech: what earlier ones left is dropped.
    if (m_runner.RunsInProgress() == 1) {
        m_endedLeft = {};
        m_linesLeft = {};
    }
    showOffer();
    m_controls.status->runStarted(count);
}

void Speaker::LineTaken(qsizetype taken) { m_controls.status->lineTaken(taken); }

void Speaker::PauseStarted(double seconds) { m_controls.status->pauseStarted(seconds); }

void Speaker::PauseEnded() { m_controls.status->pauseEnded(); }

void Speaker::RunEnded(const speech::RunReport &report)
{
    --m_runsShown;
    m_controls.status->runEnded(report);
    m_endedLeft = m_endedLeft.followedBy(report.left);
    if (m_runner.RunsInProgress() == 1) {
        // Without a library there is nothing to go on with.
        m_linesLeft = m_link->isAvailable() ? m_endedLeft : speech::Lines{};
        m_endedLeft = {};
    }
    showOffer();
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
    switch (offer()) {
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
        dropLinesLeft();
        m_goOnClick.start();
        if (refusedOverCap())
            return;
        if (m_link->inCommand()) {
            m_deferred.append(lines);
            return;
        }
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
    showOffer();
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
    // A library missing at start may have been put in place since.
    librarylink::loadIfMissing(*m_library, m_link, m_libraryFolder, m_libraryName);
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
    const qsizetype unconvertible = ansi::countUnconvertible(formatted);
    const qsizetype nul = formatted.count(QChar(u'\0'));
    if (unconvertible == 0 && nul == 0)
        return QString();
    QStringList parts;
    if (unconvertible == 1)
        parts.append(u"1 character cannot be sent in %1 and will be spoken as \"?\": %2."_s
                         .arg(codePageName(), firstUnconvertible(formatted)));
    else if (unconvertible > 1)
        parts.append(u"%1 characters cannot be sent in %2 and will be spoken as \"?\"; the "
                     u"first of them: %3."_s.arg(unconvertible)
                         .arg(codePageName(), firstUnconvertible(formatted)));
    if (nul == 1)
        parts.append(u"1 NUL character ends its line early: the rest of that line will not be "
                     u"spoken."_s);
    else if (nul > 1)
        parts.append(u"%1 NUL characters end their lines early: the rest of those lines will "
                     u"not be spoken."_s.arg(nul));
    return parts.join(u' ');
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
    QString text = u"Line %1 of %2, %3, was not spoken: %4. The speech was stopped: %5 not "
                   u"spoken."_s.arg(report.taken + 1)
                       .arg(report.count)
                       .arg(firstWords(report.line),
                            ClientLink::ReasonText(report.result, m_link->lastWaitMs()),
                            linesText(report.count - report.taken));
    if (othersUnderWay)
        text += u" The other speeches under way were stopped too."_s;
    messages::error(m_controls.window, text);
}
