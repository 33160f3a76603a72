#include "ui/status.h"

#include "speech/speakrun.h"

#include <QLabel>
#include <QPushButton>

using namespace Qt::StringLiterals;

SpeakStatus::SpeakStatus(QLabel *label, QPushButton *stop, QObject *parent)
    : QObject(parent), m_label(label), m_stop(stop)
{
    m_clock.start();
    m_countdown.setSingleShot(true);
    // A coarse timer may fire early and would show a second twice.
    m_countdown.setTimerType(Qt::PreciseTimer);
    connect(&m_countdown, &QTimer::timeout, this, &SpeakStatus::show);
    m_label->clear();
    m_stop->setVisible(false);
}

QString SpeakStatus::lineText(qsizetype line, qsizetype count)
{
    return u"Line %1 of %2"_s.arg(line).arg(count);
}

QString SpeakStatus::endingText(const speech::RunReport &report)
{
    switch (report.end) {
    case speech::RunEnd::Finished:
        return report.count == 1 ? u"1 line spoken"_s : u"%1 lines spoken"_s.arg(report.count);
    case speech::RunEnd::Stopped:
        if (report.taken == 0)
            return u"Stopped before line 1 of %1"_s.arg(report.count);
        return u"Stopped after line %1 of %2"_s.arg(report.taken).arg(report.count);
    case speech::RunEnd::NotTaken:
        if (report.taken + 1 == report.count)
            return u"Not spoken: line %1 of %1"_s.arg(report.count);
        return u"Not spoken: lines %1 to %2 of %2"_s.arg(report.taken + 1).arg(report.count);
    }
    return QString();
}

void SpeakStatus::runStarted(qsizetype count)
{
    m_ending.clear();
    m_runs.append({count > 0 ? 1 : 0, count, -1});
    show();
}

void SpeakStatus::lineTaken(qsizetype taken)
{
    if (m_runs.isEmpty())
        return;
    m_runs.last().line = taken;
    showIfDue();
}

void SpeakStatus::pauseStarted(double seconds)
{
    if (m_runs.isEmpty())
        return;
    Run &run = m_runs.last();
    run.pauseEndMs = m_clock.elapsed() + qint64(std::min(seconds, 1e12) * 1000);
    show();
}

void SpeakStatus::pauseEnded()
{
    if (m_runs.isEmpty())
        return;
    m_runs.last().pauseEndMs = -1;
}

void SpeakStatus::runEnded(const speech::RunReport &report)
{
    if (!m_runs.isEmpty())
        m_runs.removeLast();
    // An inner run's end is not news while the outer one goes on.
    if (m_runs.isEmpty())
        m_ending = endingText(report);
    show();
}

void SpeakStatus::notSpoken()
{
    if (!m_runs.isEmpty())
        return;
    m_ending = u"Speech not spoken"_s;
    show();
}

void SpeakStatus::clearEnding()
{
    if (!m_runs.isEmpty() || m_ending.isEmpty())
        return;
    m_ending.clear();
    show();
}

void SpeakStatus::showNote(const QString &text)
{
    if (!m_runs.isEmpty())
        return;
    m_ending = text;
    show();
}

void SpeakStatus::showIfDue()
{
    if (m_shownAtMs < 0 || m_clock.elapsed() - m_shownAtMs >= 1000 / LineUpdatesPerSecond)
        show();
}

void SpeakStatus::show()
{
    m_countdown.stop();
    m_shownAtMs = m_clock.elapsed();
    m_stop->setVisible(!m_runs.isEmpty());
    if (m_runs.isEmpty()) {
        m_label->setText(m_ending);
        emit textShown();
        return;
    }
    const Run &run = m_runs.last();
    QStringList rows{lineText(run.line, run.count)};
    if (run.pauseEndMs >= 0) {
        const qint64 leftMs = qMax<qint64>(0, run.pauseEndMs - m_shownAtMs);
        const qint64 seconds = (leftMs + 999) / 1000;
        rows.append(u"Pause: %1 s left"_s.arg(seconds));
        // Shown again when the number of seconds left changes.
        if (seconds > 0)
            m_countdown.start(int(qMin<qint64>(leftMs - (seconds - 1) * 1000, 1000)));
    }
    if (m_runs.size() > 1)
        rows.append(u"%1 speeches under way"_s.arg(m_runs.size()));
    m_label->setText(rows.join(u'\n'));
    emit textShown();
}
