/*
 * Builds the main window and joins its controls to the code that formats, saves, loads and speaks
 * the text. FormatText() replaces the gesture tags in the speech box and leaves the formatted
 * result in m_formattedBox, where the save panel and the Speaker get it through callbacks that
 * format first. Loaded text arrives in setLoadedSpeech(), be it from the panel, a dropped file or
 * the command line. The constructor's order matters: surface, hidden storage, panels, their keys,
 * then startLink(), which hands the Speaker controls made before it. Requests to speak, stop,
 * pause and close go on to that Speaker.
 */
#include "ui/vuderid.h"

#include "files/speechfiles.h"
#include "res/icon.h"
#include "speech/formatter.h"
#include "text/numbers.h"
#include "ui/accessible.h"
#include "ui/buttonkeys.h"
#include "ui/captionbutton.h"
#include "ui/filedrop.h"
#include "ui/helppicture.h"
#include "ui/hiddencontrols.h"
#include "ui/layout.h"
#include "ui/messages.h"
#include "ui/panelcover.h"
#include "ui/saveloadpanel.h"
#include "ui/status.h"
#include "ui/statusannouncer.h"
#include "ui/textbox.h"
#include "ui/title.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>

using namespace Qt::StringLiterals;

namespace {

const QString AdviceText =
    u"Select None only if you're sure you want to spit out words at the speed of light! You "
    u"can use fractions of a second as well, for example you can set the Sec delay to .5 for a "
    u"half second delay, or .02 for two hundredths of a second. Using too low or high of a "
    u"delay may result in crashes. "_s;

// Returns the box it was given, so the call can stand inside place(). With both scroll bars always
// on, the room for text stays the same however much the box holds.
QPlainTextEdit *speechBox(SpeechBox *box, const QString &prompt)
{
    box->setLineWrapMode(QPlainTextEdit::NoWrap);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    box->setPrompt(prompt);
    return box;
}

// The keys of an option group as the system's own: Tab stops at the checked
// option only, and the arrow keys check and focus the previous or next one,
// round the group.
class OptionGroupKeys : public QObject
{
public:
    // The options must be in the group already: only those present now get the event filter. The
    // group is the parent, so m_group stays valid as long as this object lives.
    explicit OptionGroupKeys(QButtonGroup *group)
        : QObject(group)
        , m_group(group)
    {
        for (QAbstractButton *option : group->buttons())
            option->installEventFilter(this);
        // An option checked before the connection below sends no signal to it, so the focus
        // policies are set once here.
        tabToChecked();
        connect(group, &QButtonGroup::buttonToggled, this, &OptionGroupKeys::tabToChecked);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        int step = 0;
        if (key->key() == Qt::Key_Left || key->key() == Qt::Key_Up)
            step = -1;
        else if (key->key() == Qt::Key_Right || key->key() == Qt::Key_Down)
            step = 1;
        // Arrow keys of the numeric keypad carry KeypadModifier and still count. With Shift, Ctrl
        // or Alt held the key is left to the option's own handling.
        if (step == 0 || key->modifiers() & ~Qt::KeypadModifier)
            return false;
        const QList<QAbstractButton *> options = m_group->buttons();
        const qsizetype n = options.size();
        const qsizetype at = options.indexOf(static_cast<QAbstractButton *>(watched));
        for (qsizetype i = 1; i < n; ++i) {
            // Adding n * n keeps the left side of % from going negative. With two options, at 0
            // and step -1, the first try is (0 - 1 + 4) % 2 = 1, the last option. Since i stops
            // short of n, the option that has the key is never tried itself.
            QAbstractButton *next = options[(at + step * i + n * n) % n];
            if (next->isVisible() && next->isEnabled()) {
                // click() rather than setChecked(): it also emits the group's buttonClicked, so
                // choosing by arrow key clears the status ending just as a mouse click does.
                next->click();
                next->setFocus(step < 0 ? Qt::BacktabFocusReason : Qt::TabFocusReason);
                break;
            }
        }
        // The arrow is used up even when no other option is visible and enabled, so the button's
        // own arrow handling never runs as well.
        return true;
    }

private:
    void tabToChecked()
    {
        // ClickFocus takes an unchecked option out of the Tab order but still lets the mouse focus
        // it.
        for (QAbstractButton *option : m_group->buttons())
            option->setFocusPolicy(option->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
    }

    QButtonGroup *m_group;
};

} // namespace

// The name is more than a label: connectPanelKeys() later looks up the OK buttons of two panels by
// the names given here.
template <typename W> W *Vuderid::place(W *widget, const char *name)
{
    return layout::place(widget, name);
}

// Delegates with the program's own folder and the usual library name. applicationDirPath() needs
// the application object, so that must exist before the window is made.
Vuderid::Vuderid(QWidget *parent)
    : Vuderid(QCoreApplication::applicationDirPath(), u"velmarchdapi"_s, parent)
{
}

// CustomizeWindowHint turns off the default title bar buttons, and of these only the close button
// is asked for again. With the fixed size set below, the user can neither resize nor maximize the
// window.
Vuderid::Vuderid(const QString &libraryFolder, const QString &libraryName, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(u"Vuderid"_s);
    accessible::mayKeepChildrenOutOfTree(this); // the hidden Format Text button
    setWindowTitle(programTitle());
    setWindowIcon(resources::programIcon());
    setFixedSize(layout::clientSize());
    // Child widgets inherit this font, and createAboutPanel() derives its title font from it, so
    // it is set before any of them is made.
    setFont(layout::captionFont(font()));

    // Comes first because the later steps use what it makes: the speech box, the stop and pause
    // buttons, the status and the delay controls.
    createSurface();
    createHiddenControls();
    // The first callback gives the raw text as it stands. The second formats anew on each call, so
    // the formatted text matches the box at that moment; as a side effect, tags still in the
    // speech box are replaced there too.
    m_saveLoadPanel = new SaveLoadPanel(this, {[this] { return textbox::text(m_speechBox); },
                                               [this] {
                                                   FormatText();
                                                   return m_formattedBox->text();
                                               }});
    connect(m_saveLoadPanel, &SaveLoadPanel::speechLoaded, this, &Vuderid::setLoadedSpeech);
    connect(m_saveLoadPanel, &SaveLoadPanel::speechSaved, this,
            [this](const QString &fileName, speechfiles::Encoding encoding) {
                // Only UTF-8 is named in the note; any other encoding gives the plain wording. The
                // %1 is filled in by fileNote(), which may shorten the name.
                m_status->showNote(fileNote(encoding == speechfiles::Encoding::Utf8
                                                ? u"Saved as %1 (UTF-8)"_s
                                                : u"Saved as %1"_s,
                                            fileName));
            });
    // The panel closes as after a save or a load; the status says why nothing came of it.
    connect(m_saveLoadPanel, &SaveLoadPanel::savedNothing, this,
            [this] { m_status->showNote(u"Nothing saved: type a name first"_s); });
    connect(m_saveLoadPanel, &SaveLoadPanel::loadedNothing, this,
            [this] { m_status->showNote(u"Nothing loaded: choose a speech file first"_s); });
    createAboutPanel();
    createHelpPanel();
    // Has to follow the creation of all three panels, since it takes their pointers and searches
    // them for their buttons.
    connectPanelKeys();
    auto *keys = new ButtonKeys(this, m_speechBox);
    keys->handOver(m_stopButton, m_pauseButton);
    new FileDrops(this, [this](const QString &path) { openSpeechFile(path); });

    // Comes last, as it passes on the hidden line list and the status along with the buttons. The
    // handlers connected earlier use m_speaker without a check, so none of them may run before
    // this call.
    startLink(libraryFolder, libraryName);
}

void Vuderid::createSurface()
{
    // The prompt ends in CR LF because holdsPrompt() compares it with textbox::text(), which gives
    // every break in that form. With a lone LF the two would never be equal and the prompt would
    // not be selected for replacing.
    m_speechBox = place(speechBox(new SpeechBox(this), u"Enter Raw Text Here.\r\n"_s), "Text1");

    m_speakButton = place(new CaptionButton(u"&Speak Text"_s, this), "Command2");
    connect(m_speakButton, &QPushButton::clicked, this, &Vuderid::onSpeakClicked);
    auto *saveButton = place(new CaptionButton(u"Sa&ve"_s, this), "Command10");
    auto *loadButton = place(new CaptionButton(u"&Load "_s, this), "Command11");
    connect(saveButton, &QPushButton::clicked, this, &Vuderid::onSaveClicked);
    connect(loadButton, &QPushButton::clicked, this, &Vuderid::onLoadClicked);

    place(new QLabel(u"Delay between lines:"_s, this), "Label1");
    auto *line1 = place(new QFrame(this), "Line1");
    line1->setFrameShape(QFrame::HLine);
    accessible::keepOutOfTree(line1); // it only draws

    m_noDelayOption = place(new QRadioButton(u"None"_s, this), "Option1");
    m_secondsOption = place(new QRadioButton(u"Sec:"_s, this), "Option2");
    m_delayChoice = new QButtonGroup(this);
    m_delayChoice->addButton(m_noDelayOption);
    m_delayChoice->addButton(m_secondsOption);
    m_secondsOption->setChecked(true);
    new OptionGroupKeys(m_delayChoice);
    accessible::describe(m_noDelayOption, u"None: no delay between lines"_s);
    accessible::describe(m_secondsOption, u"Sec: a delay after each line, in seconds"_s,
                         u"The box beside it sets the seconds."_s);

    m_delayInput = place(new QLineEdit(u"1"_s, this), "DelayInput");
    m_delayInput->setAlignment(Qt::AlignCenter);
    m_delayInput->setToolTip(u"The pause after each line, in whole seconds: fractions are "
                             u"rounded down (1.9 pauses 1 second, 0.5 makes no pause)."_s);
    // textChanged, not textEdited, so that text set by code passes the same check as text typed by
    // the user.
    connect(m_delayInput, &QLineEdit::textChanged, this, &Vuderid::onDelayTextChanged);
    // Its description is the tool tip.
    accessible::describe(m_delayInput, u"Delay in seconds"_s);

    auto *label6 = place(new QLabel(AdviceText, this), "Label6");
    label6->setWordWrap(true);
    label6->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto *label5 = place(new QLabel(u"More:"_s, this), "Label5");
    label5->setAlignment(Qt::AlignCenter);
    auto *line2 = place(new QFrame(this), "Line2");
    line2->setFrameShape(QFrame::HLine);
    accessible::keepOutOfTree(line2);

    // The status of the speeches, in the free space right of the delay choice.
    m_statusLabel = place(new QLabel(this), "Label12");
    m_statusLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_stopButton = place(new CaptionButton(u"S&top"_s, this), "Command13");
    m_stopButton->setToolTip(u"Stops every speech under way after the line being sent (Escape)"_s);
    connect(m_stopButton, &QPushButton::clicked, this, &Vuderid::stopSpeaking);
    auto *pauseButton = place(new CaptionButton(u"&Pause"_s, this), "Command14");
    // The captions the status gives it.
    pauseButton->addCaptions({u"&Resume"_s, u"&Go On"_s});
    m_pauseButton = pauseButton;
    connect(m_pauseButton, &QPushButton::clicked, this, &Vuderid::onPauseClicked);
    // Made after the label and the two buttons it is given, and before the connections to
    // clearEnding() further down.
    m_status = new SpeakStatus(m_statusLabel, m_stopButton, m_pauseButton, this);
    // The label's name stays its text; each change is told as it comes.
    auto *announcer = new StatusAnnouncer(m_statusLabel);
    // An ordinary change may wait for the announcer's interval, a milestone does not. The
    // announcer makes itself a child of the label and is deleted with it, so no member needs to
    // hold it.
    connect(m_status, &SpeakStatus::textShown, announcer, &StatusAnnouncer::changed);
    connect(m_status, &SpeakStatus::milestone, announcer, &StatusAnnouncer::milestone);
    // A status bar to a screen reader, named by what it shows.
    accessible::makeStatusBar(m_statusLabel);
    accessible::describe(m_stopButton, u"Stop speaking"_s);

    auto *helpButton = place(new CaptionButton(u"&How To Use Function Keys?"_s, this), "Command4");
    auto *aboutButton = place(new CaptionButton(u"&About This Program."_s, this), "Command8");
    connect(helpButton, &QPushButton::clicked, this, &Vuderid::onHelpClicked);
    connect(aboutButton, &QPushButton::clicked, this, &Vuderid::onAboutClicked);

    // Each tool tip says what the control does and the key that does it;
    // Enter presses the push button that has the focus.
    m_speechBox->setToolTip(u"The speech to speak, save or load; F2 to F11 type the gesture "
                            u"tags, Tab moves on to the buttons"_s);
    m_speakButton->setToolTip(u"Speaks the speech to the world client line by line, with the "
                              u"delay chosen below between lines (Enter)"_s);
    saveButton->setToolTip(u"Opens the panel for saving the speech to a file (Enter)"_s);
    loadButton->setToolTip(u"Opens the panel for loading a speech from a file (Enter)"_s);
    helpButton->setToolTip(u"Shows which function key, F2 to F11, types which gesture tag "
                           u"(Enter)"_s);
    aboutButton->setToolTip(u"Shows the program's name and version (Enter)"_s);
    accessible::describe(m_speechBox, u"Speech"_s,
                         u"The text to speak, save or load. Gesture tags such as <wave> become "
                         u"gestures; F2 to F11 type them."_s);
    accessible::describe(m_speakButton, u"Speak Text"_s,
                         u"Sends the speech to the world client line by line, with the delay "
                         u"chosen below between lines."_s);
    accessible::describe(saveButton, u"Save speech"_s,
                         u"Opens the panel for saving the speech to a file."_s);
    accessible::describe(loadButton, u"Load speech"_s,
                         u"Opens the panel for loading a speech from a file."_s);
    accessible::describe(helpButton, helpButton->text(),
                         u"Shows which function key and which gesture tag give which gesture."_s);
    accessible::describe(aboutButton, aboutButton->text(),
                         u"Shows the program's name and version."_s);

    // How the last speech ended stays in view until the user does something else.
    for (QPushButton *button : {saveButton, loadButton, helpButton, aboutButton})
        connect(button, &QPushButton::clicked, m_status, &SpeakStatus::clearEnding);
    // This signal also comes when code edits the box, as load() and replaceTags() do, so
    // clearEnding() runs then as well. A note about a load therefore has to be shown after the
    // text is put in.
    connect(m_speechBox, &QPlainTextEdit::textChanged, m_status, &SpeakStatus::clearEnding);
    // textEdited leaves out changes made by setText(), so only the user's own edits of the delay
    // count here.
    connect(m_delayInput, &QLineEdit::textEdited, m_status, &SpeakStatus::clearEnding);
    connect(m_delayChoice, &QButtonGroup::buttonClicked, m_status, &SpeakStatus::clearEnding);
}

void Vuderid::createHiddenControls()
{
    // Working storage, never shown. The formatted speech and the line list
    // are plain data: a hidden widget would lay out every text it holds.
    m_formattedBox = new HiddenTextBox(this);
    m_formattedBox->setObjectName(u"Text2"_s);
    // Stands until the first FormatText() replaces it or a loaded speech empties the box.
    m_formattedBox->setText(u"Formatted Text Shows Here.\r\n"_s);
    m_lineList = new HiddenLineList(this);
    m_lineList->setObjectName(u"List1"_s);
    m_formatButton = place(new QPushButton(u"Format Text"_s, this), "Command1");
    connect(m_formatButton, &QPushButton::clicked, this, &Vuderid::onFormatClicked);
    // Hidden explicitly, because a child widget that is not would appear together with its window.
    // The two panels are hidden for the same reason.
    m_formatButton->setVisible(false);
    accessible::keepOutOfTree(m_formatButton);
}

void Vuderid::createAboutPanel()
{
    m_aboutPanel = place(new QGroupBox(u"About..."_s, this), "AboutFrame");
    auto *label7 = place(new QLabel(programTitle(), m_aboutPanel), "Label7");
    label7->setFont(layout::titleFont(font()));
    auto *label8 = place(new QLabel(u"Turns gesture tags into gestures, wraps your speech into "
                                    u"chat lines and speaks it through the world client."_s,
                                    m_aboutPanel),
                         "Label8");
    label8->setWordWrap(true);
    // connectPanelKeys() finds this button by its name, as it does Command3 in the help panel. A
    // change of name has to be made in both places.
    auto *aboutOk = place(new CaptionButton(u"&OK"_s, m_aboutPanel), "Command9");
    connect(aboutOk, &QPushButton::clicked, this, &Vuderid::onAboutOkClicked);
    accessible::describe(aboutOk, u"OK"_s, u"Closes the About panel."_s);
    aboutOk->setToolTip(u"Closes the About panel (Enter or Escape)"_s);
    m_aboutPanel->setVisible(false);
}

void Vuderid::createHelpPanel()
{
    m_helpPanel = place(new QGroupBox(u"How do I add in things like smiles and waves? (F keys)"_s,
                                      this),
                        "Frame1");
    auto *label2 = place(new QLabel(u"For this key"_s, m_helpPanel), "Label2");
    label2->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label2->setWordWrap(true);
    auto *label3 = place(new QLabel(u"Use this text (must be lowercase)"_s, m_helpPanel), "Label3");
    label3->setWordWrap(true);
    auto *label4 = place(new QLabel(u"And this will be the result."_s, m_helpPanel), "Label4");
    label4->setWordWrap(true);
    auto *image1 = place(new QLabel(m_helpPanel), "Image1");
    // Drawn once, at the pixel ratio the window has while it is being built.
    image1->setPixmap(QPixmap::fromImage(helppicture::draw(devicePixelRatioF())));
    accessible::describe(image1, u"Function keys and gesture tags"_s,
                         accessible::gestureTableText());
    auto *helpOk = place(new CaptionButton(u"&OK"_s, m_helpPanel), "Command3");
    connect(helpOk, &QPushButton::clicked, this, &Vuderid::onHelpOkClicked);
    accessible::describe(helpOk, u"OK"_s, u"Closes the help panel."_s);
    helpOk->setToolTip(u"Closes the help panel (Enter or Escape)"_s);
    m_helpPanel->setVisible(false);
}

// ---- Format Text -----------------------------------------------------------

void Vuderid::FormatText()
{
    // The tag positions in the result count from the start of this very string, and replaceTags()
    // requires it to be the box's present text. Nothing may edit the box between this line and
    // that call.
    const QString raw = textbox::text(m_speechBox);
    const speech::Formatted result = speech::FormatText(raw);
    // The box is the slow part: it is edited only where the formatter
    // replaced a tag, in one step of its undo history, so Ctrl+Z brings the
    // tags back.
    if (!result.tags.isEmpty())
        textbox::replaceTags(m_speechBox, raw, result.raw, result.tags);
    // Set even when no tag was found, since the callbacks read this box right after FormatText()
    // returns. Without tags the speech box is not touched and its undo history gains no step.
    m_formattedBox->setText(result.formatted);
}

void Vuderid::onFormatClicked() { FormatText(); }

// ---- The delay box ---------------------------------------------------------

void Vuderid::onDelayTextChanged()
{
    // Setting the text runs this check again, which then accepts "1". The
    // "1" is left selected, so the next key typed replaces it.
    if (!numbers::isNumeric(m_delayInput->text())) {
        m_delayInput->setText(u"1"_s);
        m_delayInput->selectAll();
    }
}

// ---- The panels ------------------------------------------------------------

void Vuderid::showPanel(QGroupBox *panel)
{
    // A panel covers the surface it lies on.
    panel->setAutoFillBackground(true);
    panel->raise(); // the last panel shown lies on top
    panel->setVisible(true);
}

void Vuderid::onHelpClicked()
{
    showPanel(m_helpPanel);
    // Each showing puts the panel at the left edge and keeps the height it has. The About panel
    // does the reverse: it goes to the top edge and keeps its place across.
    m_helpPanel->move(0, m_helpPanel->y());
}

void Vuderid::onHelpOkClicked() { m_helpPanel->setVisible(false); }

void Vuderid::onAboutClicked()
{
    showPanel(m_aboutPanel);
    m_aboutPanel->move(m_aboutPanel->x(), 0);
}

void Vuderid::onAboutOkClicked() { m_aboutPanel->setVisible(false); }

// The folder is read from the save and load panel and set there, so saving, loading and callers of
// the window share one value.
QString Vuderid::programFolder() const { return m_saveLoadPanel->folder(); }

void Vuderid::setProgramFolder(const QString &folder) { m_saveLoadPanel->setFolder(folder); }

void Vuderid::onSaveClicked() { m_saveLoadPanel->openForSaving(); }

void Vuderid::onLoadClicked() { m_saveLoadPanel->openForLoading(); }

void Vuderid::connectPanelKeys()
{
    const auto button = [this](const char *name) {
        // The search goes through the whole tree below the window, so it reaches buttons inside
        // the panels. A name that no push button has gives a null pointer.
        return findChild<QPushButton *>(QString::fromLatin1(name));
    };
    // Pairs each panel with the button that dismisses it: Cancel for saving and loading, OK for
    // the other two.
    new PanelCover(this, {{m_saveLoadPanel, m_saveLoadPanel->cancelButton()},
                          {m_aboutPanel, button("Command9")},
                          {m_helpPanel, button("Command3")}});
}

QString Vuderid::fileNote(const QString &format, const QString &fileName) const
{
    // A long name is shortened in its middle until the whole note fits the
    // status area: the label would cut off a word (or a line, when it does
    // not wrap) wider than itself, and lines beyond its height.
    const QFontMetrics metrics(m_statusLabel->font());
    const QRect area = m_statusLabel->contentsRect();
    // Measured with the label's own wrapping, as a note that fits on two wrapped lines may be too
    // wide for one.
    const int wrap = m_statusLabel->wordWrap() ? Qt::TextWordWrap : 0;
    const auto fits = [&](const QString &text) {
        // The height of 1 << 20 is far more than any note needs, so the rectangle that comes back
        // shows the full height of the wrapped text, to be compared with the real area.
        const QRect needed = metrics.boundingRect(QRect(0, 0, area.width(), 1 << 20), wrap, text);
        return needed.width() <= area.width() && needed.height() <= area.height();
    };
    // arg() runs once on the format, so a file name that itself contains %1 goes in unchanged.
    QString note = format.arg(fileName);
    // Starts at the name's full width and takes off 4 pixels a round: a name 100 pixels wide is
    // tried at 100, 96, 92 and so on. The loop ends at the first note that fits, or when no width
    // is left, and then the last note tried is returned even if it is too big.
    for (int width = metrics.horizontalAdvance(fileName); !fits(note) && width > 0; width -= 4)
        note = format.arg(metrics.elidedText(fileName, Qt::ElideMiddle, width));
    return note;
}

void Vuderid::setLoadedSpeech(const QString &fileName, const QString &text)
{
    // The Speaker is told to drop the lines it has left before the new text goes in, so they do
    // not outlast the speech they came from.
    speechFileLoaded();
    // Ctrl+Z brings back the speech the load replaced.
    textbox::load(m_speechBox, text);
    // The old formatted text belongs to the speech just replaced. The next FormatText() fills the
    // box again.
    m_formattedBox->setText(QString());
    // Shown last: putting the text in fires the box's textChanged, which calls clearEnding() on
    // the status.
    m_status->showNote(fileNote(u"Loaded %1"_s, fileName));
}

void Vuderid::openSpeechFile(const QString &path)
{
    // Chosen by the user, not found in the program folder: a link there is
    // taken for its file.
    const QFileInfo given(path);
    // canonicalFilePath() follows links but is empty for a file that does not exist. The absolute
    // path is used then, so the loader still gets a name to work with.
    const QString file = given.exists() ? given.canonicalFilePath() : given.absoluteFilePath();
    const speechfiles::LoadedSpeech loaded = speechfiles::loadSpeechFile(file);
    // A failed load ends here, before setLoadedSpeech(): the speech in the box, the lines still to
    // be spoken and the status stay as they were.
    if (!loaded.error.isEmpty()) {
        messages::error(this, loaded.error);
        return;
    }
    // The name comes from the resolved path, so for a link the note shows the file it leads to.
    setLoadedSpeech(QFileInfo(file).fileName(), loaded.text);
}

void Vuderid::openFromCommandLine(const QStringList &arguments)
{
    // The first argument is the program itself, so the speech file is the second; any after it are
    // ignored. An empty one opens nothing.
    if (arguments.size() > 1 && !arguments[1].isEmpty())
        openSpeechFile(arguments[1]);
}

// The speaking side: a Speaker wired to the controls.

void Vuderid::startLink(const QString &libraryFolder, const QString &libraryName)
{
    Speaker::Controls controls;
    controls.window = this;
    // Formats on each call, like the save panel's callback, so the Speaker gets the box's text as
    // it is when it asks.
    controls.formatText = [this] {
        FormatText();
        return m_formattedBox->text();
    };
    controls.lineList = m_lineList;
    controls.pauseChoice = m_secondsOption;
    controls.delayInput = m_delayInput;
    controls.status = m_status;
    controls.speakButton = m_speakButton;
    controls.pauseButton = m_pauseButton;
    // The window is the parent, so the Speaker is deleted with it. Every control named above must
    // have been created by now.
    m_speaker = new Speaker(controls, libraryFolder, libraryName, this);
    connect(m_speaker, &Speaker::closed, this, &Vuderid::closedDown);

    // Escape stops every speech under way after the line being sent.
    auto *stop = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Works whichever control of the window has the focus, the speech box included.
    stop->setContext(Qt::WindowShortcut);
    connect(stop, &QShortcut::activated, this, &Vuderid::stopSpeaking);
    // F12 and the Pause key hold the speeches under way, or let them go on.
    for (const Qt::Key key : {Qt::Key_F12, Qt::Key_Pause}) {
        // F12 lies just past the gesture keys, F2 to F11, so the speech box does not type a tag
        // for it. Both keys go to the same toggle.
        auto *hold = new QShortcut(QKeySequence(key), this);
        hold->setContext(Qt::WindowShortcut);
        connect(hold, &QShortcut::activated, m_speaker, &Speaker::toggleHold);
    }
}

// The panels and the Speaker are children of the window; QWidget's destructor deletes them, after
// Vuderid's own members are gone.
Vuderid::~Vuderid() = default;

// Refers to an object reached through the Speaker, so the reference must not be kept longer than
// the window lives.
const ClientLink &Vuderid::link() const { return m_speaker->link(); }

double Vuderid::Delay() const { return m_speaker->Delay(); }

// The Stop button and Escape both end up here.
void Vuderid::stopSpeaking() { m_speaker->stop(); }

void Vuderid::onSpeakClicked() { m_speaker->speakClicked(); }

void Vuderid::onPauseClicked() { m_speaker->pauseButtonClicked(); }

void Vuderid::speechFileLoaded() { m_speaker->dropLinesLeft(); }

void Vuderid::closeEvent(QCloseEvent *event)
{
    // Open messages were answered with false as the close came in.
    m_speaker->stop();
    // The window leaves the screen before closeDown() runs, so whatever time that takes is not
    // seen as a frozen window. The speeches are stopped before either step, and the close is
    // accepted in every case.
    hide();
    m_speaker->closeDown();
    event->accept();
}
