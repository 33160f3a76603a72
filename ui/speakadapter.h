#pragma once

// The window as the speak run sees it; private to the window's sources.
#include "link/clientlink.h"
#include "speech/pause.h"
#include "speech/speakrun.h"
#include "ui/hiddencontrols.h"
#include "ui/status.h"
#include "ui/vuderid.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QRadioButton>

class Vuderid::SpeakAdapter : public speech::SpeakHost
{
public:
    explicit SpeakAdapter(Vuderid &window) : m_window(window) { }

    QString FormatText() override
    {
        m_window.FormatText();
        return m_window.m_Text2->text();
    }
    void SetLineList(const QString &formatted, qsizetype count) override
    {
        m_window.m_List1->setLines(formatted, count);
    }
    bool PauseSelected() const override { return m_window.m_Option2->isChecked(); }
    QString DelayText() const override { return m_window.m_DelayInput->text(); }
    void SetDelay(double seconds) override { m_window.m_delay = seconds; }
    ClientLink::Result SpeakLine(QString &line) override
    {
        const ClientLink::Result result = m_window.m_link->SpeakLine(line);
        // Clicks that came during the hand-over start their runs now, nested
        // in this one as if they had come during a pause.
        m_window.startDeferredRuns();
        return result;
    }
    bool Pause(double seconds) override
    {
        return speech::Pause(seconds) == speech::PauseEnd::Elapsed;
    }
    void ProcessEvents() override { QCoreApplication::processEvents(); }

    void RunStarted(qsizetype count) override { m_window.m_status->runStarted(count); }
    void LineTaken(qsizetype taken) override { m_window.m_status->lineTaken(taken); }
    void PauseStarted(double seconds) override { m_window.m_status->pauseStarted(seconds); }
    void PauseEnded() override { m_window.m_status->pauseEnded(); }
    void RunEnded(const speech::RunReport &report) override { m_window.m_status->runEnded(report); }

private:
    Vuderid &m_window;
};
