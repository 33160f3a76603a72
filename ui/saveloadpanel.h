#pragma once

#include "files/speechfiles.h"
#include "ui/messages.h"

#include <QGroupBox>
#include <QString>
#include <QStringList>
#include <functional>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

// The Save / Load panel (SaveLoadFr): saves the speech as typed or formatted
// into a file of the program folder and loads one back. It opens in save or
// load mode over the window's surface and hides when its action is done or
// "Cancel" is pressed. Its children keep the object names the tests use
// (savenamebox, loadlistbox, Command5, ...).
//
// The panel holds no speech: it asks the window for the text to save and
// hands a loaded speech back through speechLoaded().
class SaveLoadPanel : public QGroupBox
{
    Q_OBJECT
public:
    // What the save buttons write. The formatted speech is asked for only
    // when its button is pressed, also when the name is empty: getting it
    // runs Format Text, which rewrites the speech box.
    struct Speech
    {
        std::function<QString()> raw;
        std::function<QString()> formatted;
    };

    // A child of window, out of view until opened.
    SaveLoadPanel(QWidget *window, Speech speech);

    // The folder where speeches are saved and loaded: the program's own,
    // unless another was set.
    QString folder() const;
    void setFolder(const QString &folder);

    // "Save" and "Load ": shows the panel in that mode; loading lists the
    // speech files afresh.
    void openForSaving();
    void openForLoading();

    QPushButton *cancelButton() const { return m_cancelButton; }

    // The load list's order: by name, letter case ignored, digits compared
    // as characters; names that differ only in case in a fixed order.
    static void sortNames(QStringList &names);

signals:
    // A speech file was read; the panel closes after. fileName as listed.
    void speechLoaded(const QString &fileName, const QString &text);
    // The speech was saved as fileName, in the ANSI code page or, when that
    // cannot hold every character, in UTF-8.
    void speechSaved(const QString &fileName, speechfiles::Encoding encoding);
    // A save button was pressed with no name typed, or "Load Speech from
    // File" with no file selected; the panel closed without doing anything.
    void savedNothing();
    void loadedNothing();

private:
    void open(bool loading);
    void fillSpeechList();
    // The save behind both save buttons. The question on the way (Replace)
    // is answered later; the panel closes once the speech is
    // saved or the user gave up, and stays open for another name when the
    // name was refused or Replace was not wanted.
    void saveSpeechAs(const QString &text);
    void encodeAndSave(const QString &text, const QString &name, const QString &fileName);
    void retryName();
    // then, run with the answer unless the panel has gone meanwhile.
    messages::Answer answerer(std::function<void(bool)> then);

    // Handlers; the control's object name follows each.
    void onLoadClicked();          // Command5, "Load Speech from File"
    void onSaveClicked();          // Command6, "Save Speech to File"
    void onSaveFormattedClicked(); // Command7, "Save Formatted Speech to File."

    Speech m_speech;
    QString m_folder;
    // A message or question of a save is open: the save buttons wait for it.
    bool m_asking = false;

    // The controls, each with its object name.
    QLabel *m_modeLabel = nullptr;                // Label9, "Saving " or "Loading "
    QLabel *m_saveNameLabel = nullptr;            // Label10
    QLabel *m_loadListLabel = nullptr;            // Label11
    QListWidget *m_fileList = nullptr;            // loadlistbox
    QLineEdit *m_nameBox = nullptr;               // savenamebox
    QPushButton *m_loadButton = nullptr;          // Command5
    QPushButton *m_saveButton = nullptr;          // Command6
    QPushButton *m_saveFormattedButton = nullptr; // Command7
    QPushButton *m_cancelButton = nullptr;        // Command12, "Cancel"
};
