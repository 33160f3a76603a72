#pragma once

// The window as the speak run sees it; private to the window's sources.
#include "link/clientlink.h"
#include "speech/pause.h"
#include "speech/speakrun.h"
#include "ui/textbox.h"
#include "ui/vuderid.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>

class Vuderid::SpeakAdapter : public speech::SpeakHost
{
public:
    explicit SpeakAdapter(Vuderid &window) : m_window(window) { }

    QString FormatText() override
    {
        m_window.FormatText();
        return textbox::text(m_window.m_Text2);
    }
    void SetLineList(const QStringList &lines) override
    {
        m_window.m_List1->clear();
        m_window.m_List1->addItems(lines);
    }
    bool PauseSelected() const override { return m_window.m_Option2->isChecked(); }
    QString DelayText() const override { return m_window.m_DelayInput->text(); }
    void SetDelay(double seconds) override { m_window.m_delay = seconds; }
    ClientLink::Result SpeakLine(QString &line) override { return m_window.m_link->SpeakLine(line); }
    bool Pause(double seconds) override
    {
        return speech::Pause(seconds) == speech::PauseEnd::Elapsed;
    }

private:
    Vuderid &m_window;
};
