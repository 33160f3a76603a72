/*
 * Carries a speech from the window into a file and back. A save gets its text from a callback, has
 * the typed name checked, asks before an existing file is replaced, then encodes and writes; a
 * load reads the entry selected in the list and emits its text. Messages do not block, so a save
 * that has to ask returns to the event loop and goes on in the callback given to the box. Until
 * that answer comes, m_asking keeps both save buttons from starting another save. Outcomes leave
 * as signals or as error messages.
 */
#include "ui/saveloadpanel.h"

#include "files/messages.h"
#include "files/speechfiles.h"
#include "ui/accessible.h"
#include "ui/captionbutton.h"
#include "ui/layout.h"
#include "ui/messages.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>

using namespace Qt::StringLiterals;

using layout::place;

namespace {

void setShown(std::initializer_list<QWidget *> widgets, bool shown)
{
    for (QWidget *w : widgets)
        w->setVisible(shown);
}

} // namespace

SaveLoadPanel::SaveLoadPanel(QWidget *window, Speech speech)
    : QGroupBox(u"Save / Load"_s, window)
    , m_speech(std::move(speech))
{
    place(this, "SaveLoadFr");
    m_loadListLabel = place(new QLabel(u"Select a text file to load as speech:"_s, this), "Label11");
    m_fileList = place(new QListWidget(this), "loadlistbox");
    m_saveNameLabel = place(new QLabel(u"Enter a file name to save as:"_s, this), "Label10");
    m_nameBox = place(new QLineEdit(this), "savenamebox");
    m_modeLabel = place(new QLabel(u"Saving/Loading <FILE>"_s, this), "Label9");
    m_saveButton = place(new CaptionButton(u"&Save Speech to File"_s, this), "Command6");
    m_loadButton = place(new CaptionButton(u"&Load Speech from File"_s, this), "Command5");
    m_saveFormattedButton = place(new CaptionButton(u"Save &Formatted Speech to File."_s, this),
                                  "Command7");
    connect(m_loadButton, &QPushButton::clicked, this, &SaveLoadPanel::onLoadClicked);
    connect(m_saveButton, &QPushButton::clicked, this, &SaveLoadPanel::onSaveClicked);
    connect(m_saveFormattedButton, &QPushButton::clicked, this,
            &SaveLoadPanel::onSaveFormattedClicked);
    m_cancelButton = place(new CaptionButton(u"&Cancel"_s, this), "Command12");
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { setVisible(false); });
    // Hidden explicitly, since a child widget made before its window is shown would otherwise
    // appear along with it.
    setVisible(false);

    accessible::describe(m_fileList, u"Speech files"_s,
                         u"The speech files in the program folder. Enter or a double-click loads "
                         u"the selected one."_s);
    accessible::describe(m_loadButton, m_loadButton->text(),
                         u"Puts the selected file's speech in place of the one in the box; "
                         u"Ctrl+Z in the box brings that back."_s);
    accessible::describe(m_nameBox, u"File name"_s,
                         u"The name to save the speech under; .txt is added. Enter saves the "
                         u"speech as typed."_s);
    accessible::describe(m_saveButton, m_saveButton->text(), u"Saves the speech as typed."_s);
    accessible::describe(m_saveFormattedButton, m_saveFormattedButton->text(),
                         u"Turns the gesture tags into gestures, then saves the speech."_s);
    accessible::describe(m_cancelButton, m_cancelButton->text(),
                         u"Closes the panel without saving or loading."_s);

    m_loadButton->setToolTip(u"Loads the selected speech file in place of the speech in the box "
                             u"(Enter, or a double-click on the file)"_s);
    m_saveButton->setToolTip(u"Saves the speech as typed under the name above; .txt is added "
                             u"(Enter)"_s);
    m_saveFormattedButton->setToolTip(u"Turns the gesture tags into gestures, then saves the "
                                      u"speech under the name above (Enter)"_s);
    m_cancelButton->setToolTip(u"Closes the panel without saving or loading (Escape)"_s);

    // Enter saves the speech as typed, as "Save Speech to File" does.
    connect(m_nameBox, &QLineEdit::returnPressed, m_saveButton, &QPushButton::click);
    // A double-click or Enter on an entry loads it.
    connect(m_fileList, &QListWidget::itemActivated, this, [this](QListWidgetItem *item) {
        // onLoadClicked() takes only an entry that is both current and selected, so the activated
        // item is made both before the click.
        m_fileList->setCurrentItem(item, QItemSelectionModel::ClearAndSelect);
        m_loadButton->click();
    });
}

QString SaveLoadPanel::folder() const
{
    return m_folder.isEmpty() ? QCoreApplication::applicationDirPath() : m_folder;
}

void SaveLoadPanel::setFolder(const QString &folder) { m_folder = folder; }

// Shared by both modes. The same panel is reused, so each opening has to show one set of controls
// and hide the other; a name typed earlier stays in its box.
void SaveLoadPanel::open(bool loading)
{
    // The mode's controls first: the panel shows with them, and the focus
    // goes straight to the first of them, through no other.
    setShown({m_loadListLabel, m_fileList, m_loadButton}, loading);
    setShown({m_saveNameLabel, m_nameBox, m_saveButton, m_saveFormattedButton}, !loading);
    m_modeLabel->setText(loading ? u"Loading "_s : u"Saving "_s);
    // A panel covers the surface it lies on.
    setAutoFillBackground(true);
    raise(); // the last panel shown lies on top
    move(x(), 0);
    move(0, 0);
    setVisible(true);
    (loading ? static_cast<QWidget *>(m_fileList) : m_nameBox)->setFocus();
}

void SaveLoadPanel::openForSaving() { open(false); }

void SaveLoadPanel::openForLoading()
{
    // Shown before it is filled, so an error from listing the folder appears over a panel already
    // open.
    open(true);
    fillSpeechList();
}

void SaveLoadPanel::sortNames(QStringList &names)
{
    // Identical strings alone compare equal, so the result does not depend on the incoming order.
    // "a10.txt" comes before "a2.txt" because '1' sorts below '2'; "A.txt" and "a.txt" tie in the
    // first comparison, and the second puts the capital first.
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        if (const int c = QString::compare(a, b, Qt::CaseInsensitive); c != 0)
            return c < 0;
        return QString::compare(a, b, Qt::CaseSensitive) < 0;
    });
}

// The text is fetched by the caller, so for a formatted save the formatting has already run, even
// if the name is then found empty or refused.
void SaveLoadPanel::saveSpeechAs(const QString &text)
{
    const QString name = m_nameBox->text();
    if (name.isEmpty()) {
        setVisible(false);
        emit savedNothing();
        return;
    }
    const speechfiles::SaveTarget target = speechfiles::checkSaveTarget(folder(), name);
    if (!target.problem.isEmpty()) {
        // Set before the box opens: a test handler may answer before open() returns, and setting
        // the flag afterwards would undo the answer's reset and leave the save buttons dead.
        m_asking = true;
        messages::open(this, messages::Kind::Error, target.problem, {},
                       answerer([this](bool) { retryName(); }));
        return;
    }
    // The file is named without its folder: the folder is always the same.
    const QString fileName = QFileInfo(target.path).fileName();
    if (!target.replaces) {
        encodeAndSave(text, name, fileName);
        return;
    }
    m_asking = true;
    // The answer comes after this function has returned, so text and names are captured by value.
    // Replace writes what was asked about, even if the name box or the speech has been edited
    // since.
    messages::open(this, messages::Kind::Question,
                   speechfiles::messages::replaceSpeechFile(fileName), u"Replace"_s,
                   answerer([this, text, name, fileName](bool replace) {
                       if (replace)
                           encodeAndSave(text, name, fileName);
                       else
                           retryName();
                   }));
}

void SaveLoadPanel::encodeAndSave(const QString &text, const QString &name, const QString &fileName)
{
    // Characters the ANSI code page cannot hold make it a UTF-8 file.
    const speechfiles::EncodedSpeech encoded = speechfiles::encodeSpeech(text);
    // An empty string means the file was written. Success or failure, the panel then closes,
    // unlike after a refused name.
    if (const QString error = speechfiles::saveSpeech(folder(), name, encoded.bytes);
        !error.isEmpty())
        messages::error(this, error);
    else
        emit speechSaved(fileName, encoded.encoding);
    setVisible(false);
}

void SaveLoadPanel::retryName()
{
    // With the old name selected, typing replaces it.
    m_nameBox->setFocus(Qt::OtherFocusReason);
    m_nameBox->selectAll();
}

// Wraps every callback of a save's box. The box can be answered after the panel is destroyed, and
// then, which uses the panel, must not run in that case.
messages::Answer SaveLoadPanel::answerer(std::function<void(bool)> then)
{
    return [panel = QPointer<SaveLoadPanel>(this), then = std::move(then)](bool answer) {
        if (!panel)
            return;
        // Cleared before then runs, so the save buttons work again whatever the follow-up does.
        panel->m_asking = false;
        then(answer);
    };
}

void SaveLoadPanel::onSaveClicked()
{
    if (!m_asking)
        saveSpeechAs(m_speech.raw());
}

void SaveLoadPanel::onSaveFormattedClicked()
{
    // The check comes before formatted() is called, so a click while a box is open does not
    // rewrite the speech box.
    if (!m_asking)
        saveSpeechAs(m_speech.formatted());
}

void SaveLoadPanel::fillSpeechList()
{
    const speechfiles::SpeechList list = speechfiles::listSpeechFiles(folder());
    QStringList names = list.names;
    sortNames(names);
    m_fileList->clear();
    m_fileList->addItems(names);
    // Names and error are handled independently: whatever was listed is shown even when an error
    // is reported.
    if (!list.error.isEmpty())
        messages::error(this, list.error);
}

void SaveLoadPanel::onLoadClicked()
{
    const QListWidgetItem *selected = m_fileList->currentItem();
    // A list can have a current item that is not selected, which counts as no choice here. The
    // text is copied, so entry stays valid whatever the signal's receivers do to the list.
    const QString entry = selected && selected->isSelected() ? selected->text() : QString();
    if (!entry.isEmpty()) {
        // Read first, replace after: a failed load leaves both boxes as they were.
        const speechfiles::LoadedSpeech loaded = speechfiles::loadSpeechFile(
            speechfiles::listedFilePath(folder(), entry));
        if (loaded.error.isEmpty())
            emit speechLoaded(entry, loaded.text);
        else
            messages::error(this, loaded.error);
    }
    // Closes after a load, a failed load and an empty choice alike. speechLoaded() goes out while
    // the panel is still shown, loadedNothing() once it is hidden.
    setVisible(false);
    if (entry.isEmpty())
        emit loadedNothing();
}
