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
        return m_formattedBox->text();
    };
    controls.lineList = m_lineList;
    controls.pauseChoice = m_secondsOption;
    controls.delayInput = m_delayInput;
    controls.status = m_status;
    m_speaker = new Speaker(controls, libraryFolder, libraryName, this);

    // Escape stops every speech under way after the line being sent.
    auto *stop = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    stop->setContext(Qt::WindowShortcut);
    connect(stop, &QShortcut::activated, this, &Vuderid::stopSpeaking);
    // F12 and the Pause key hold the speeches under way, or let them go on.
    for (const Qt::Key key : {Qt::Key_F12, Qt::Key_Pause}) {
        auto *hold = new QShortcut(QKeySequence(key), this);
        hold->setContext(Qt::WindowShortcut);
        connect(hold, &QShortcut::activated, m_speaker, &Speaker::toggleHold);
    }
}

Vuderid::~Vuderid() = default;

const ClientLink &Vuderid::link() const { return m_speaker->link(); }

double Vuderid::Delay() const { return m_speaker->Delay(); }

void Vuderid::stopSpeaking() { m_speaker->stop(); }

void Vuderid::onSpeakClicked() { m_speaker->speakClicked(); }

void Vuderid::onPauseClicked() { m_speaker->pauseButtonClicked(); }

void Vuderid::speechFileLoaded() { m_speaker->dropLinesLeft(); }

void Vuderid::closeEvent(QCloseEvent *event)
{
    // Open messages were answered with false as the close came in.
    m_speaker->stop();
    hide();
    m_speaker->closeDown();
    event->accept();
}
