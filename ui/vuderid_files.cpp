// The Save / Load panel's file actions: saving the raw or formatted speech,
// listing the speech files of the program folder, loading one.
#include "ui/vuderid.h"

#include "files/speechfiles.h"
#include "files/messages.h"
#include "ui/hiddencontrols.h"
#include "ui/messages.h"
#include "ui/panelcover.h"
#include "ui/textbox.h"

#include <QCoreApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

using namespace Qt::StringLiterals;

QString Vuderid::programFolder() const
{
    return m_programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : m_programFolder;
}

// An empty folder removes the override, so programFolder() falls back to the application's own
// directory.
void Vuderid::setProgramFolder(const QString &folder) { m_programFolder = folder; }

void Vuderid::connectPanelKeys()
{
    const auto button = [this](const char *name) {
        // The lookup goes by object name, so the panel buttons must exist and be named before
        // connectPanelKeys() runs; otherwise findChild gives null.
        return findChild<QPushButton *>(QString::fromLatin1(name));
    };
    new PanelCover(this, {{m_SaveLoadFr, button("Command12")},
                          {m_AboutFrame, button("Command9")},
                          {m_Frame1, button("Command3")}});

    // Enter saves the speech as typed, as "Save Speech to File" does.
    connect(m_savenamebox, &QLineEdit::returnPressed, m_Command6, &QPushButton::click);
    // A double-click or Enter on an entry loads it.
    connect(m_loadlistbox, &QListWidget::itemActivated, this, [this](QListWidgetItem *item) {
        // Command5Click() takes no item but reads the list's current, selected entry, so the
        // activated one is made both before the click.
        m_loadlistbox->setCurrentItem(item, QItemSelectionModel::ClearAndSelect);
        m_Command5->click();
    });
}

// The result tells closeOrRetryName() what to do with the panel: true closes it, false keeps it
// open for another name. True therefore doesn't mean that a file was written: an empty name also
// gives true.
bool Vuderid::saveSpeechAs(const QString &text)
{
    const QString name = m_savenamebox->text();
    if (name.isEmpty())
        return true;
    const speechfiles::SaveTarget target = speechfiles::checkSaveTarget(programFolder(), name);
    if (!target.problem.isEmpty()) {
        messages::error(this, target.problem);
        return false;
    }
    // Refusing to replace the file returns false, so the user gets back to the name field with the
    // panel still open.
    if (target.replaces &&
        !messages::show(this, messages::Kind::Question,
                        speechfiles::messages::replaceSpeechFile(target.path), u"Replace"_s))
        return false;
    const speechfiles::EncodedSpeech encoded = speechfiles::encodeSpeech(text);
    // Asked before anything is written. Declining leaves the disk untouched and, unlike a refused
    // replacement, closes the panel, since another name would not change the characters.
    if (encoded.unconvertible > 0 &&
        !messages::show(this, messages::Kind::Question,
                        speechfiles::messages::unconvertibleCharacters(encoded.unconvertible),
                        u"Save Anyway"_s))
        return true;
    if (const QString error = speechfiles::saveSpeech(programFolder(), name, encoded.bytes);
        !error.isEmpty())
        messages::error(this, error);
    return true;
}

void Vuderid::closeOrRetryName(bool close)
{
    if (close) {
        m_SaveLoadFr->setVisible(false);
        return;
    }
    m_savenamebox->setFocus(Qt::OtherFocusReason);
    // With the whole name selected, typing replaces the rejected one.
    m_savenamebox->selectAll();
}

void Vuderid::Command6Click() { closeOrRetryName(saveSpeechAs(textbox::text(m_Text1))); }

void Vuderid::Command7Click()
{
    // Refills Text2 from Text1 before it is read below; gesture tags in Text1 stay converted even
    // if the save is then declined.
    FormatText(); // also when the name is empty
    closeOrRetryName(saveSpeechAs(m_Text2->text()));
}

void Vuderid::fillSpeechList()
{
    const speechfiles::SpeechList list = speechfiles::listSpeechFiles(programFolder());
    m_loadlistbox->clear();
    // Names that came back are listed even when an error is reported as well.
    m_loadlistbox->addItems(list.names);
    if (!list.error.isEmpty())
        messages::error(this, list.error);
}

void Vuderid::Command5Click()
{
    const QListWidgetItem *selected = m_loadlistbox->currentItem();
    // A list can have a current item that is not selected; that counts as no choice, and the panel
    // just closes.
    const QString entry = selected && selected->isSelected() ? selected->text() : QString();
    if (!entry.isEmpty()) {
        // Read first, replace after: a failed load leaves both boxes as they were.
        const speechfiles::LoadedSpeech loaded =
            speechfiles::loadSpeechFile(speechfiles::listedFilePath(programFolder(), entry));
        if (loaded.error.isEmpty()) {
            textbox::setText(m_Text1, loaded.text);
            // Text2 held the wrapped form of the previous speech, so it is emptied until the next
            // FormatText().
            m_Text2->setText(QString());
        } else {
            messages::error(this, loaded.error);
        }
    }
    m_SaveLoadFr->setVisible(false);
}
