// The window's speaking side: a Speaker wired to the controls.
#include "ui/vuderid.h"

#include "ui/hiddencontrols.h"
#include "ui/speaker.h"

#include <QCloseEvent>
#include <QPlainTextEdit>
#include <QShortcut>

using namespace Qt::StringLiterals;

void Vuderid::startLink(const QString &libraryFolder, const QString &libraryName)
{
    Speaker::Controls controls;
    controls.window = this;
    controls.formatText = [this] {
        FormatText();
        return m_Text2->text();
    };
    controls.lineList = m_List1;
    controls.pauseChoice = m_Option2;
    controls.delayInput = m_DelayInput;
    controls.status = m_status;
    m_speaker = new Speaker(controls, libraryFolder, libraryName, this);

    // Escape stops every speech under way after the line being sent.
    auto *stop = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    stop->setContext(Qt::WindowShortcut);
    connect(stop, &QShortcut::activated, this, &Vuderid::stopSpeaking);
}

Vuderid::~Vuderid() = default;

const ClientLink &Vuderid::link() const { return m_speaker->link(); }

double Vuderid::Delay() const { return m_speaker->Delay(); }

void Vuderid::stopSpeaking() { m_speaker->stop(); }

void Vuderid::Command2Click() { m_speaker->speakClicked(); }

void Vuderid::closeEvent(QCloseEvent *event)
{
    // Open messages were answered with false as the close came in.
    m_speaker->stop();
    hide();
    m_speaker->closeDown();
    event->accept();
}
