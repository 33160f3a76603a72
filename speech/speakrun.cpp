#include "speech/speakrun.h"

#include "speech/pause.h"
#include "text/numbers.h"

#include <QElapsedTimer>
#include <cmath>

using namespace Qt::StringLiterals;

namespace speech {

namespace {

constexpr QStringView LineBreak = u"\r\n";

class RunCount
{
public:
    explicit RunCount(int &count)
        : m_count(count)
    {
        ++m_count;
    }
    ~RunCount() { --m_count; }
    RunCount(const RunCount &) = delete;
    RunCount &operator=(const RunCount &) = delete;

private:
    int &m_count;
};

// Walks the parts of a formatted speech one by one, so a run of millions of
// lines never holds them all as separate strings.
class Parts
{
public:
    explicit Parts(QStringView text)
        : m_text(text)
    {
    }
    QString next()
    {
        const qsizetype end = m_text.indexOf(LineBreak, m_from);
        const qsizetype stop = end < 0 ? m_text.size() : end;
        QString part = m_text.sliced(m_from, stop - m_from).toString();
        m_from = end < 0 ? m_text.size() : end + LineBreak.size();
        return part;
    }
    // Where the next part begins.
    qsizetype position() const { return m_from; }

private:
    QStringView m_text;
    qsizetype m_from = 0;
};

} // namespace

double DelayFromText(const QString &text)
{
    return std::floor(numbers::toNumber(text).value_or(1.0));
}

QStringList SpeechParts(const QString &formatted)
{
    if (formatted.isEmpty())
        return {};
    return formatted.split(LineBreak.toString());
}

qsizetype SpeechPartCount(const QString &formatted)
{
    return formatted.isEmpty() ? 0 : formatted.count(LineBreak.toString()) + 1;
}

SpeakRunner::SpeakRunner(SpeakHost &host)
    : m_host(host)
{
}

Lines Lines::of(const QString &formatted) { return {formatted, SpeechPartCount(formatted)}; }

Lines Lines::followedBy(const Lines &more) const
{
    if (count == 0)
        return more;
    if (more.count == 0)
        return *this;
    return {text + LineBreak.toString() + more.text, count + more.count};
}

RunReport SpeakRunner::Run() { return Run(Lines::of(m_host.FormatText())); }

RunReport SpeakRunner::Run(Lines lines)
{
    const RunCount counted(m_runsInProgress);
    const quint64 stopCountAtStart = m_stopCount;
    const auto stopped = [&] { return m_stopCount != stopCountAtStart; };

    // A CR without its LF is counted as a line break by the line count but
    // does not split the text: exactly the parts the split gives are listed
    // and sent, so the run never asks for a part that does not exist. The run
    // keeps its own reference to the text: a nested run may replace Text2.
    const QString &formatted = lines.text;
    RunReport report;
    report.count = lines.count;
    m_host.SetLineList(formatted, report.count);
    m_host.RunStarted(report.count);
    Parts parts(formatted);
    // Where the lines not yet confirmed begin: line `from`, at `at` in the text.
    const auto ended = [&](RunEnd end, qsizetype from, qsizetype at) {
        report.end = end;
        if (from < report.count)
            report.left = {formatted.mid(at), report.count - from};
        m_host.RunEnded(report);
        return report;
    };

    QElapsedTimer sinceEvents;
    sinceEvents.start();
    for (qsizetype i = 0; i < report.count; ++i) {
        const qsizetype lineAt = parts.position();
        if (m_held && !stopped() && !m_host.WaitWhileHeld() && !stopped())
            return ended(RunEnd::Stopped, i, lineAt); // the application is quitting
        if (stopped())
            return ended(RunEnd::Stopped, i, lineAt);

        const QString line = parts.next();
        QString buffer = line; // the link leaves the library's buffer in it
        m_host.LineInHand(i + 1);
        const LinkResult result = m_host.SpeakLine(buffer);
        if (result != LinkResult::Spoken) {
            // A line cut short by a stop (Escape during a busy client's
            // back-off, the window closing) is the user's doing, not a fault.
            if (result == LinkResult::Stopped || stopped())
                return ended(RunEnd::Stopped, i, lineAt);
            report.result = result;
            report.line = line;
            return ended(RunEnd::NotTaken, i, lineAt);
        }
        report.taken = i + 1;
        m_host.LineTaken(report.taken);
        // A stop that came while the line was in hand (from the events the
        // link processed, or from a run nested in this one) ends this run
        // too, before its pause begins.
        if (stopped())
            return ended(RunEnd::Stopped, i + 1, parts.position());

        bool paused = false;
        if (m_host.PauseSelected()) {
            const double delay = DelayFromText(m_host.DelayText());
            m_host.SetDelay(delay);
            if (delay > 0) {
                m_host.PauseStarted(delay);
                const bool elapsed = m_host.Pause(delay);
                m_host.PauseEnded();
                if (!elapsed)
                    return ended(RunEnd::Stopped, i + 1, parts.position());
                paused = true;
            }
        }
        // Lines without a pause between them would keep the window from its
        // events for as long as the speech lasts. Half the interval leaves
        // room for the line that may be under way when it runs out.
        if (paused) {
            sinceEvents.restart();
        } else if (sinceEvents.elapsed() >= EventsIntervalMs / 2) {
            m_host.ProcessEvents();
            sinceEvents.restart();
        }
    }
    return ended(stopped() ? RunEnd::Stopped : RunEnd::Finished, report.count, formatted.size());
}

void SpeakRunner::Hold()
{
    m_held = true;
    HoldPauses(true);
}

void SpeakRunner::Release()
{
    m_held = false;
    HoldPauses(false);
}

void SpeakRunner::StopAll()
{
    ++m_stopCount;
    Release();
    StopAllPauses();
}

} // namespace speech
