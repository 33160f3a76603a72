// Speaking: the link to the world client, started when the window loads and
// ended when it closes, and the speak run behind "Speak Text".
#include "ui/vuderid.h"

#include "link/clientlink.h"
#include "link/dapilibrary.h"
#include "speech/speakrun.h"
#include "ui/speakadapter.h"
#include "ui/messages.h"

#include <QCloseEvent>
#include <QShortcut>
#include <QTimer>

using namespace Qt::StringLiterals;

void Vuderid::startLink(const QString &libraryFolder, const QString &libraryName)
{
    m_library = std::make_unique<DapiLibrary>();
    if (m_library->load(libraryFolder, libraryName)) {
        m_link = std::make_unique<ClientLink>(*m_library);
    } else {
        m_link = std::make_unique<ClientLink>();
        // Shown once the window is up; formatting, saving and loading still work.
        QTimer::singleShot(0, this, [this] { messages::error(this, m_library->errorString()); });
    }
    m_link->Start();

    m_speakAdapter = std::make_unique<SpeakAdapter>(*this);
    m_runner = std::make_unique<speech::SpeakRunner>(*m_speakAdapter);

    // Escape stops every speech under way after the line being sent.
    auto *stop = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    stop->setContext(Qt::WindowShortcut);
    connect(stop, &QShortcut::activated, this, [this] {
        m_runner->StopAll();
        m_link->Abort();
    });
}

Vuderid::~Vuderid()
{
    // A window destroyed without being closed still leaves the client.
    if (m_link)
        m_link->Stop();
}

const ClientLink &Vuderid::link() const { return *m_link; }

void Vuderid::Command2Click()
{
    switch (m_runner->Run()) {
    case speech::RunEnd::Finished:
    case speech::RunEnd::Stopped:
        break;
    case speech::RunEnd::ClientBusy:
    case speech::RunEnd::NoAnswer:
    case speech::RunEnd::NotTaken:
        messages::error(this, u"The speech was stopped: %1."_s.arg(ClientLink::ReasonText(
                                      m_link->lastResult(), m_link->lastWaitMs())));
        break;
    case speech::RunEnd::Unavailable:
        messages::error(this, u"Nothing was spoken. "_s + m_library->errorString());
        break;
    }
}

void Vuderid::closeEvent(QCloseEvent *event)
{
    // A close during a pause ends every run at once; none sends another line.
    m_runner->StopAll();
    hide();
    m_link->Stop(); // DapiUnregister, then KillDDE
    event->accept();
}
