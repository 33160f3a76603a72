#include "speech/speakrun.h"

#include "speech/pause.h"
#include "text/numbers.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace speech {

namespace {

class RunCount
{
public:
    explicit RunCount(int &count) : m_count(count) { ++m_count; }
    ~RunCount() { --m_count; }
    RunCount(const RunCount &) = delete;
    RunCount &operator=(const RunCount &) = delete;

private:
    int &m_count;
};

RunEnd endFor(ClientLink::Result result)
{
    switch (result) {
    case ClientLink::Result::Spoken:
        return RunEnd::Finished;
    case ClientLink::Result::ClientBusy:
        return RunEnd::ClientBusy;
    case ClientLink::Result::NoAnswer:
        return RunEnd::NoAnswer;
    case ClientLink::Result::NoClient:
    case ClientLink::Result::Dropped:
        return RunEnd::NotTaken;
    case ClientLink::Result::Stopped:
        return RunEnd::Stopped;
    case ClientLink::Result::Unavailable:
        break;
    }
    return RunEnd::Unavailable;
}

} // namespace

double DelayFromText(const QString &text)
{
    return std::floor(numbers::toNumber(text).value_or(1.0));
}

QStringList SpeechParts(const QString &formatted)
{
    if (formatted.isEmpty())
        return {};
    return formatted.split(u"\r\n"_s);
}

SpeakRunner::SpeakRunner(SpeakHost &host) : m_host(host) { }

RunEnd SpeakRunner::Run()
{
    const RunCount counted(m_runsInProgress);
    const quint64 stopCountAtStart = m_stopCount;

    // A CR without its LF is counted as a line break by the line count but
    // does not split the text: exactly the parts the split gives are listed
    // and sent, so the run never asks for a part that does not exist.
    const QStringList parts = SpeechParts(m_host.FormatText());
    m_host.SetLineList(parts);

    const qsizetype count = parts.size();
    for (qsizetype i = 0; i < count; ++i) {
        if (m_stopCount != stopCountAtStart)
            return RunEnd::Stopped;

        QString line = parts.at(i);
        const ClientLink::Result result = m_host.SpeakLine(line);
        if (result != ClientLink::Result::Spoken)
            return endFor(result);

        if (m_host.PauseSelected()) {
            const double delay = DelayFromText(m_host.DelayText());
            m_host.SetDelay(delay);
            if (delay > 0 && !m_host.Pause(delay))
                return RunEnd::Stopped;
        }
    }
    return m_stopCount == stopCountAtStart ? RunEnd::Finished : RunEnd::Stopped;
}

void SpeakRunner::StopAll()
{
    ++m_stopCount;
    StopAllPauses();
}

} // namespace speech
