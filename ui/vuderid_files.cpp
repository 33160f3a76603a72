// The Save / Load panel's file actions: saving the raw or formatted speech,
// listing the speech files of the program folder, loading one.
#include "ui/vuderid.h"

#include "files/speechfiles.h"
#include "files/messages.h"
#include "ui/hiddencontrols.h"
#include "ui/messages.h"
#include "ui/textbox.h"

#include <QCoreApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>

using namespace Qt::StringLiterals;

QString Vuderid::programFolder() const
{
    return m_programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : m_programFolder;
}

void Vuderid::setProgramFolder(const QString &folder) { m_programFolder = folder; }

void Vuderid::saveSpeechAs(const QString &text)
{
    const QString name = m_savenamebox->text();
    if (name.isEmpty())
        return;
    if (const QString problem = speechfiles::speechNameProblem(name); !problem.isEmpty()) {
        messages::error(this, problem);
        return;
    }
    const speechfiles::EncodedSpeech encoded = speechfiles::encodeSpeech(text);
    if (encoded.unconvertible > 0 &&
        !messages::show(this, messages::Kind::Question,
                        speechfiles::messages::unconvertibleCharacters(encoded.unconvertible),
                        u"Save Anyway"_s))
        return;
    if (const QString error = speechfiles::saveSpeech(programFolder(), name, encoded.bytes);
        !error.isEmpty())
        messages::error(this, error);
}

void Vuderid::Command6Click()
{
    saveSpeechAs(textbox::text(m_Text1));
    m_SaveLoadFr->setVisible(false);
}

void Vuderid::Command7Click()
{
    FormatText(); // also when the name is empty
    saveSpeechAs(m_Text2->text());
    m_SaveLoadFr->setVisible(false);
}

void Vuderid::fillSpeechList()
{
    const speechfiles::SpeechList list = speechfiles::listSpeechFiles(programFolder());
    m_loadlistbox->clear();
    m_loadlistbox->addItems(list.names);
    if (!list.error.isEmpty())
        messages::error(this, list.error);
}

void Vuderid::Command5Click()
{
    const QListWidgetItem *selected = m_loadlistbox->currentItem();
    const QString entry = selected && selected->isSelected() ? selected->text() : QString();
    if (!entry.isEmpty()) {
        // Read first, replace after: a failed load leaves both boxes as they were.
        const speechfiles::LoadedSpeech loaded =
            speechfiles::loadSpeechFile(speechfiles::listedFilePath(programFolder(), entry));
        if (loaded.error.isEmpty()) {
            textbox::setText(m_Text1, loaded.text);
            m_Text2->setText(QString());
        } else {
            messages::error(this, loaded.error);
        }
    }
    m_SaveLoadFr->setVisible(false);
}
