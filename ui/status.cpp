/*
 * Turns the course of the speeches into the text of one label and the state of two buttons. Runs
 * form a stack, since one speech may start inside another: runStarted() pushes, runEnded() pops,
 * and the line and pause calls between them act on the top entry, or do nothing when there is
 * none. Totals gather across nested runs and become the closing rows once the stack is empty.
 * show() redraws everything from the fields, so an update that showIfDue() skips is made good by
 * the next one. A pause is kept as an end time while it runs and as a remainder while held;
 * setOffer() converts between them.
 */
#include "ui/status.h"

#include "speech/pause.h"
#include "speech/speakrun.h"
#include "ui/speechmessages.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// The clock the pauses themselves run on, in whole milliseconds. m_clock is a separate one that
// only spaces out the label's updates.
qint64 pauseClockMs() { return qint64(std::floor(speech::CurrentPauseClock().nowMs())); }

} // namespace

SpeakStatus::SpeakStatus(QLabel *label, QPushButton *stop, QPushButton *pauseButton, QObject *parent)
    : QObject(parent)
    , m_label(label)
    , m_stop(stop)
    , m_pauseButton(pauseButton)
{
    m_clock.start();
    // Rows are chosen to fit, so none of them wraps; notes may.
    m_label->setWordWrap(true);
    m_label->clear();
    m_stop->setVisible(false);
    m_pauseButton->setVisible(false);
}

SpeakStatus::Row SpeakStatus::lineRow(qsizetype line, qsizetype count)
{
    return {u"Line %1 of %2"_s.arg(line).arg(count), u"%1 of %2"_s.arg(line).arg(count),
            u"%1/%2"_s.arg(line).arg(count), u"Line %1"_s.arg(line), QString::number(line)};
}

SpeakStatus::Row SpeakStatus::pauseRow(qint64 seconds, bool held)
{
    if (held)
        return {u"Held: %1 s left"_s.arg(seconds), u"Held: %1 s"_s.arg(seconds), u"Held"_s};
    return {u"Pause: %1 s left"_s.arg(seconds), u"Pause: %1 s"_s.arg(seconds),
            u"%1 s"_s.arg(seconds)};
}

SpeakStatus::Row SpeakStatus::heldRow() { return {u"Held"_s}; }

SpeakStatus::Row SpeakStatus::underWayRow(qsizetype runs) { return {u"%1 under way"_s.arg(runs)}; }

// No lines at all takes the plural: "0 lines spoken".
SpeakStatus::Row SpeakStatus::spokenRow(qsizetype lines)
{
    if (lines == 1)
        return {u"1 line spoken"_s};
    return {u"%1 lines spoken"_s.arg(lines), u"%1 spoken"_s.arg(lines)};
}

SpeakStatus::Row SpeakStatus::stoppedRow() { return {u"Stopped"_s}; }

SpeakStatus::Row SpeakStatus::failedRow(qsizetype line, qsizetype count)
{
    return {u"Line %1 of %2 failed"_s.arg(line).arg(count),
            u"%1 of %2 failed"_s.arg(line).arg(count), u"%1/%2 failed"_s.arg(line).arg(count),
            u"Line %1 failed"_s.arg(line), u"%1 failed"_s.arg(line)};
}

// The last resort, such as "3/12 ?", keeps its question mark so that it cannot be mistaken for the
// plain progress form "3/12".
SpeakStatus::Row SpeakStatus::unconfirmedRow(qsizetype line, qsizetype count)
{
    return {u"Line %1 of %2 unconfirmed"_s.arg(line).arg(count),
            u"%1 of %2 unconfirmed"_s.arg(line).arg(count),
            u"%1/%2 unconfirmed"_s.arg(line).arg(count),
            u"Line %1 unconfirmed"_s.arg(line),
            u"%1 unconfirmed"_s.arg(line),
            u"%1/%2 ?"_s.arg(line).arg(count)};
}

SpeakStatus::Row SpeakStatus::linesLeftRow(qsizetype lines)
{
    if (lines == 1)
        return {u"Go on: 1 line left"_s, u"Go on: 1 line"_s};
    return {u"Go on: %1 lines left"_s.arg(lines), u"Go on: %1 lines"_s.arg(lines),
            u"Go on: %1"_s.arg(lines)};
}

SpeakStatus::Row SpeakStatus::notSpokenRow() { return {u"Speech not spoken"_s, u"Not spoken"_s}; }

void SpeakStatus::runStarted(qsizetype count)
{
    // Only the outermost run starts the totals afresh and is a milestone. A nested one adds to the
    // totals already gathered.
    if (m_runs.isEmpty()) {
        m_spokenInAll = 0;
        m_stopped = false;
        m_failedLine = 0;
        m_failedCount = 0;
        m_failedUnconfirmed = false;
        m_milestone = true;
    }
    m_ending.clear();
    m_note.clear();
    // The first line shows at once, before lineInHand() is called; a speech without lines shows 0
    // of 0. The two -1 values mean no pause.
    m_runs.append({count > 0 ? 1 : 0, count, -1, -1});
    show();
}

void SpeakStatus::lineInHand(qsizetype line)
{
    if (m_runs.isEmpty())
        return;
    m_runs.last().line = line;
    // After a pause the row of the pause goes at once; between lines that
    // follow each other quickly the usual rate holds.
    if (m_pauseShown)
        show();
    else
        showIfDue();
}

void SpeakStatus::lineTaken(qsizetype taken)
{
    if (m_runs.isEmpty())
        return;
    // The number of lines taken is also the number of the line just finished, so the row does not
    // jump.
    m_runs.last().line = taken;
    showIfDue();
}

void SpeakStatus::pauseStarted(double seconds)
{
    if (m_runs.isEmpty())
        return;
    Run &run = m_runs.last();
    // The cap keeps the product at 1e15 at most, well within qint64; converting a double beyond
    // its range would be undefined.
    const qint64 ms = qint64(std::min(seconds, 1e12) * 1000);
    // A pause that begins while held has no end time yet. The 0 only marks the run as pausing,
    // since a negative value means it is not; setOffer() works out the real end from heldLeftMs on
    // "Resume".
    if (held()) {
        run.pauseEndMs = 0;
        run.heldLeftMs = ms;
    } else {
        run.pauseEndMs = pauseClockMs() + ms;
    }
    show();
}

// Nothing is redrawn here, so the pause row stays on show until the next show(), which
// lineInHand() calls without waiting while m_pauseShown is set.
void SpeakStatus::pauseEnded()
{
    if (m_runs.isEmpty())
        return;
    m_runs.last().pauseEndMs = -1;
    m_runs.last().heldLeftMs = -1;
}

void SpeakStatus::runEnded(const speech::RunReport &report)
{
    if (!m_runs.isEmpty())
        m_runs.removeLast();
    m_spokenInAll += report.taken;
    if (report.end == speech::RunEnd::Stopped)
        m_stopped = true;
    if (report.end == speech::RunEnd::NotTaken && m_failedLine == 0) {
        m_failedLine = report.taken + 1;
        m_failedCount = report.count;
        m_failedUnconfirmed = speechmessages::mayHaveBeenSpoken(report.result);
    }
    if (m_runs.isEmpty()) {
        m_ending.clear();
        if (m_failedLine > 0)
            m_ending.append(m_failedUnconfirmed ? unconfirmedRow(m_failedLine, m_failedCount)
                                                : failedRow(m_failedLine, m_failedCount));
        else if (m_stopped)
            m_ending.append(stoppedRow());
        m_ending.append(spokenRow(m_spokenInAll));
        m_milestone = true;
    }
    show();
}

void SpeakStatus::setOffer(Offer offer, qsizetype linesLeft)
{
    if (m_offer == offer && m_linesLeft == linesLeft)
        return;
    // Read before m_offer changes, because held() is worked out from m_offer.
    const bool wasHeld = held();
    m_offer = offer;
    m_linesLeft = linesLeft;
    // Held, or let go on; a hold that ends with the speeches is their end.
    if (held() != wasHeld && (offer == Offer::Pause || offer == Offer::Resume))
        m_milestone = true;
    if (held() != wasHeld) {
        const qint64 now = pauseClockMs();
        // Every pausing run is converted, not just the innermost, as an outer one may be pausing
        // too. A pause ending at 53000 and held at 51200 has 1800 left; let go on at 60000, it
        // ends at 61800.
        for (Run &run : m_runs) {
            if (run.pauseEndMs < 0)
                continue;
            if (held()) {
                run.heldLeftMs = qMax<qint64>(0, run.pauseEndMs - now);
            } else {
                run.pauseEndMs = now + run.heldLeftMs;
                run.heldLeftMs = -1;
            }
        }
    }
    show();
}

// Ignored while a speech is under way, whose progress rows take precedence. The row for the lines
// left is still added by show().
void SpeakStatus::notSpoken()
{
    if (!m_runs.isEmpty())
        return;
    m_note.clear();
    m_ending = {notSpokenRow()};
    m_milestone = true;
    show();
}

// Leaves m_linesLeft alone, so the "Go on" row stays until setOffer() changes it. With nothing to
// clear, the label is not set again.
void SpeakStatus::clearEnding()
{
    if (!m_runs.isEmpty() || (m_ending.isEmpty() && m_note.isEmpty()))
        return;
    m_ending.clear();
    m_note.clear();
    show();
}

void SpeakStatus::showNote(const QString &text)
{
    if (!m_runs.isEmpty())
        return;
    m_ending.clear();
    m_note = text;
    m_milestone = true;
    show();
}

// Measured against the label's font and width at the time of drawing. When no form fits, the last
// is used anyway, so a row must hold at least one form.
QString SpeakStatus::fitting(const Row &row) const
{
    const QFontMetrics metrics(m_label->font());
    const int width = m_label->contentsRect().width();
    for (const QString &form : row) {
        if (metrics.horizontalAdvance(form) <= width)
            return form;
    }
    return row.last();
}

void SpeakStatus::offerOnButton()
{
    QString caption;
    QString tip;
    switch (m_offer) {
    case Offer::Nothing:
        break;
    case Offer::Pause:
        caption = u"Pause"_s;
        tip = u"Holds every speech under way after the line being sent (F12 or Pause)"_s;
        break;
    case Offer::Resume:
        caption = u"Resume"_s;
        tip = u"Lets the held speeches go on where they were held (F12 or Pause)"_s;
        break;
    case Offer::GoOn:
        caption = u"Go On"_s;
        // The failed line is remembered until the next outermost run starts, so this tip still
        // names it after clearEnding() has removed the row.
        if (m_failedLine > 0 && m_failedUnconfirmed)
            tip = u"Speaks the %1 left from line %2 on, line %2 again: it may have been spoken "
                  u"already (Enter)"_s
                      .arg(m_linesLeft == 1 ? u"1 line"_s : u"%1 lines"_s.arg(m_linesLeft))
                      .arg(m_failedLine);
        else
            tip = u"Speaks the %1 that did not go out (Enter)"_s.arg(
                m_linesLeft == 1 ? u"1 line"_s : u"%1 lines"_s.arg(m_linesLeft));
        break;
    }
    if (!caption.isEmpty()) {
        m_pauseButton->setText(caption);
        m_pauseButton->setToolTip(tip);
    }
    m_pauseButton->setVisible(!caption.isEmpty());
}

// Due 50 ms after the last drawing of any kind, or at once if there has been none.
void SpeakStatus::showIfDue()
{
    if (m_shownAtMs < 0 || m_clock.elapsed() - m_shownAtMs >= 1000 / LineUpdatesPerSecond)
        show();
}

void SpeakStatus::show()
{
    // Drops the earlier wake-up first, so that no more than one is kept; a new one is set below if
    // the pause still needs it.
    m_countdown.reset();
    m_pauseShown = false;
    m_shownAtMs = m_clock.elapsed();
    // The second button first: "Stop", when it hides with the focus, hands
    // the focus to it if it offers "Go On".
    offerOnButton();
    m_stop->setVisible(!m_runs.isEmpty());

    QList<Row> rows;
    if (m_runs.isEmpty() && !m_note.isEmpty()) {
        // Sized by its writer for the whole area: it is shown alone, the
        // button still offering "Go On" when there is more to say.
        m_label->setText(m_note);
        emit textShown();
        // The flag is cleared as it is read, so one moment is announced once, and only after
        // textShown() has gone out.
        if (std::exchange(m_milestone, false))
            emit milestone();
        return;
    }
    if (m_runs.isEmpty()) {
        rows = m_ending;
        if (m_linesLeft > 0)
            rows.append(linesLeftRow(m_linesLeft));
    } else {
        const Run &run = m_runs.last();
        rows.append(lineRow(run.line, run.count));
        if (run.pauseEndMs >= 0) {
            const qint64 leftMs = held() ? run.heldLeftMs
                                         : qMax<qint64>(0, run.pauseEndMs - pauseClockMs());
            // Rounded up, and never 0 while the pause runs: its own wake-up
            // may still be a moment away when this one has none left.
            const qint64 seconds = qMax<qint64>(1, (leftMs + 999) / 1000);
            rows.append(pauseRow(seconds, held()));
            // Shown again when the number of seconds left changes.
            if (!held() && leftMs > 1000)
                m_countdown = speech::CurrentPauseClock()
                                  .wakeAfter(double(
                                                 qMin<qint64>(leftMs - (seconds - 1) * 1000, 1000)),
                                             [this] { show(); });
            m_pauseShown = true;
        } else if (held()) {
            rows.append(heldRow());
        }
        // Counts the outer runs as well, and appears only when speeches are nested. It is the
        // third row at most, after the line and its pause or hold.
        if (m_runs.size() > 1)
            rows.append(underWayRow(m_runs.size()));
    }
    // Each row is fitted by itself, so one may be shortened while the others keep their full
    // wording.
    QStringList shown;
    for (const Row &row : std::as_const(rows))
        shown.append(fitting(row));
    m_label->setText(shown.join(u'\n'));
    emit textShown();
    if (std::exchange(m_milestone, false))
        emit milestone();
}
