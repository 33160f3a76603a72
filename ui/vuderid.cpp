/*
 * Builds the main window, a raw speech box with its buttons, delay choice, status area and panels,
 * and carries the speech between them. The raw box is the source: FormatText() reads it, puts
 * gesture characters where it had tags and leaves the chat-line form in m_Text2, which the save
 * panel then reads. Loading goes the other way, into the raw box, and empties m_Text2.
 * Construction runs in a set order, since the panels, key handlers and status object use controls
 * made before them. SpeakStatus shows notes and endings, and signals from the controls tell it
 * when to forget an ending.
 */
#include "ui/vuderid.h"

#include "link/dapilibrary.h"
#include "speech/formatter.h"
#include "text/numbers.h"
#include "ui/accessible.h"
#include "ui/buttonkeys.h"
#include "ui/captionbutton.h"
#include "ui/helppicture.h"
#include "ui/hiddencontrols.h"
#include "ui/layout.h"
#include "ui/panelcover.h"
#include "ui/saveloadpanel.h"
#include "ui/status.h"
#include "ui/textbox.h"
#include "ui/title.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

using namespace Qt::StringLiterals;

namespace {

const QString AdviceText =
    u"Select None only if you're sure you want to spit out words at the speed of light! You "
    u"can use fractions of a second as well, for example you can set the Sec delay to .5 for a "
    u"half second delay, or .02 for two hundredths of a second. Using too low or high of a "
    u"delay may result in crashes. "_s;

// Sets up the box it is given and returns it, so the call can sit inside place(). The first text
// goes in before createSurface() connects textChanged, so filling the box does not count as an
// action of the user's.
QPlainTextEdit *speechBox(QPlainTextEdit *box, const QString &initial)
{
    // Without wrapping, each row on screen is one line of the speech, however long, hence the
    // horizontal scroll bar.
    box->setLineWrapMode(QPlainTextEdit::NoWrap);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    textbox::setText(box, initial);
    return box;
}

// The keys of an option group as the system's own: Tab stops at the checked
// option only, and the arrow keys check and focus the previous or next one,
// round the group.
class OptionGroupKeys : public QObject
{
public:
    // A child of the group, so it is deleted with the group and m_group stays valid as long as
    // this object lives.
    explicit OptionGroupKeys(QButtonGroup *group)
        : QObject(group)
        , m_group(group)
    {
        // Only the buttons in the group at this moment are watched; one added later would keep its
        // usual keys until a filter is installed on it too.
        for (QAbstractButton *option : group->buttons())
            option->installEventFilter(this);
        // An option checked before this object existed sent it no signal, so the Tab stop is set
        // once by hand.
        tabToChecked();
        // A change of choice toggles two buttons, one off and one on. Each run works out every
        // policy afresh from isChecked(), so the order of the two signals does not matter.
        connect(group, &QButtonGroup::buttonToggled, this, &OptionGroupKeys::tabToChecked);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Returning false hands the event on to the button, so focus, paint and key release events
        // are untouched.
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        int step = 0;
        if (key->key() == Qt::Key_Left || key->key() == Qt::Key_Up)
            step = -1;
        else if (key->key() == Qt::Key_Right || key->key() == Qt::Key_Down)
            step = 1;
        // Arrows on the numeric keypad carry KeypadModifier and count as plain ones. With Ctrl,
        // Shift or Alt held, the key goes to the button as usual.
        if (step == 0 || key->modifiers() & ~Qt::KeypadModifier)
            return false;
        const QList<QAbstractButton *> options = m_group->buttons();
        const qsizetype n = options.size();
        const qsizetype at = options.indexOf(static_cast<QAbstractButton *>(watched));
        // Stops one short of a full round, so the option that has the focus is never its own next
        // one.
        for (qsizetype i = 1; i < n; ++i) {
            // Adding n * n keeps the left side of % from going negative, which in C++ would give a
            // negative index. With three options, at 0 and step -1, the tries are (0 - 1 + 9) % 3
            // = 2, then (0 - 2 + 9) % 3 = 1.
            QAbstractButton *next = options[(at + step * i + n * n) % n];
            if (next->isVisible() && next->isEnabled()) {
                // click() rather than setChecked(): it also sends buttonClicked, so a choice made
                // by arrow key clears the last ending just as one made by mouse does.
                next->click();
                next->setFocus(step < 0 ? Qt::BacktabFocusReason : Qt::TabFocusReason);
                break;
            }
        }
        // The key is used up even when no other option could take it; otherwise the button's own
        // arrow key handling would run as well.
        return true;
    }

private:
    void tabToChecked()
    {
        // ClickFocus still lets the mouse focus an unchecked option but makes Tab pass it by. With
        // nothing checked, Tab would reach none of them, so the group needs a checked option from
        // the start.
        for (QAbstractButton *option : m_group->buttons())
            option->setFocusPolicy(option->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
    }

    QButtonGroup *m_group;
};

} // namespace

template <typename W> W *Vuderid::place(W *widget, const char *name)
{
    return layout::place(widget, name);
}

// Takes the library from the folder the program runs from. applicationDirPath() needs the
// application object, so that must exist before the window does.
Vuderid::Vuderid(QWidget *parent)
    : Vuderid(QCoreApplication::applicationDirPath(), u"velmarchdapi"_s, parent)
{
}

// CustomizeWindowHint drops the default title bar parts, leaving those named beside it: a title
// and a close button, with no minimise or maximise.
Vuderid::Vuderid(const QString &libraryFolder, const QString &libraryName, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(u"Vuderid"_s);
    accessible::mayKeepChildrenOutOfTree(this); // the hidden Format Text button
    setWindowTitle(programTitle());
    setFixedSize(layout::clientSize());
    // Comes before the controls are made: createAboutPanel() derives its title font from font().
    setFont(layout::captionFont(font()));

    // The order of these steps matters: the speechSaved handler uses m_status, ButtonKeys takes
    // m_Text1, and connectPanelKeys() needs all three panels with their buttons. The link starts
    // last, when every control it might report to exists.
    createSurface();
    createHiddenControls();
    // The panel gets two functions, not two texts, so it reads the speech as it stands when it
    // asks: the raw form from the first, the formatted one from the second.
    m_SaveLoadFr = new SaveLoadPanel(this, {[this] { return textbox::text(m_Text1); },
                                            [this] {
                                                // m_Text2 may be out of date after typing, so it is
                                                // made anew first. This also replaces the tags in
                                                // the raw box.
                                                FormatText();
                                                return m_Text2->text();
                                            }});
    connect(m_SaveLoadFr, &SaveLoadPanel::speechLoaded, this, &Vuderid::setLoadedSpeech);
    connect(m_SaveLoadFr, &SaveLoadPanel::speechSaved, this, [this](const QString &fileName) {
        m_status->showNote(fileNote(u"Saved as %1"_s, fileName));
    });
    createAboutPanel();
    createHelpPanel();
    connectPanelKeys();
    new ButtonKeys(this, m_Text1);

    startLink(libraryFolder, libraryName);
}

void Vuderid::createSurface()
{
    m_Text1 = place(speechBox(new SpeechBox(this), u"Enter Raw Text Here.\r\n"_s), "Text1");

    m_Command2 = place(new CaptionButton(u"Speak Text"_s, this), "Command2");
    connect(m_Command2, &QPushButton::clicked, this, &Vuderid::Command2Click);
    auto *command10 = place(new CaptionButton(u"Save"_s, this), "Command10");
    auto *command11 = place(new CaptionButton(u"Load "_s, this), "Command11");
    connect(command10, &QPushButton::clicked, this, &Vuderid::Command10Click);
    connect(command11, &QPushButton::clicked, this, &Vuderid::Command11Click);

    place(new QLabel(u"Delay between lines:"_s, this), "Label1");
    auto *line1 = place(new QFrame(this), "Line1");
    line1->setFrameShape(QFrame::HLine);

    m_Option1 = place(new QRadioButton(u"None"_s, this), "Option1");
    m_Option2 = place(new QRadioButton(u"Sec:"_s, this), "Option2");
    m_delayChoice = new QButtonGroup(this);
    m_delayChoice->addButton(m_Option1);
    m_delayChoice->addButton(m_Option2);
    m_Option2->setChecked(true);
    // Made once both options are in the group and one is checked, as its constructor relies on
    // both.
    new OptionGroupKeys(m_delayChoice);
    accessible::describe(m_Option1, u"None: no delay between lines"_s);
    accessible::describe(m_Option2, u"Sec: a delay after each line, in seconds"_s,
                         u"The box beside it sets the seconds."_s);

    m_DelayInput = place(new QLineEdit(u"1"_s, this), "DelayInput");
    m_DelayInput->setAlignment(Qt::AlignCenter);
    m_DelayInput->setToolTip(u"The pause after each line, in whole seconds: fractions are "
                             u"rounded down (1.9 pauses 1 second, 0.5 makes no pause)."_s);
    // textChanged also fires for text set by the program, so no text gets into the box unchecked.
    // The first "1" is set before this connection.
    connect(m_DelayInput, &QLineEdit::textChanged, this, &Vuderid::DelayInputChange);
    // Its description is the tool tip.
    accessible::describe(m_DelayInput, u"Delay in seconds"_s);

    auto *label6 = place(new QLabel(AdviceText, this), "Label6");
    label6->setWordWrap(true);
    label6->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto *label5 = place(new QLabel(u"More:"_s, this), "Label5");
    label5->setAlignment(Qt::AlignCenter);
    auto *line2 = place(new QFrame(this), "Line2");
    line2->setFrameShape(QFrame::HLine);

    // The status of the speeches, in the free space right of the delay choice.
    m_Label12 = place(new QLabel(this), "Label12");
    m_Label12->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_Command13 = place(new QPushButton(u"Stop"_s, this), "Command13");
    m_Command13->setToolTip(u"Stops every speech under way after the line being sent (Escape)"_s);
    connect(m_Command13, &QPushButton::clicked, this, &Vuderid::stopSpeaking);
    m_Command14 = place(new QPushButton(u"Pause"_s, this), "Command14");
    m_Command14->setToolTip(u"Holds every speech under way, or lets it go on (F12, Pause)"_s);
    connect(m_Command14, &QPushButton::clicked, this, &Vuderid::Command14Click);
    // Holds on to the label and both buttons, so these are made first.
    m_status = new SpeakStatus(m_Label12, m_Command13, m_Command14, this);
    // The label's name stays its text; each change is told as it comes.
    auto *announcer = new StatusAnnouncer(m_Label12);
    connect(m_status, &SpeakStatus::textShown, announcer, &StatusAnnouncer::changed);
    accessible::describe(m_Command13, u"Stop speaking"_s);

    auto *command4 = place(new CaptionButton(u"How To Use Function Keys?"_s, this), "Command4");
    auto *command8 = place(new CaptionButton(u"About This Program."_s, this), "Command8");
    connect(command4, &QPushButton::clicked, this, &Vuderid::Command4Click);
    connect(command8, &QPushButton::clicked, this, &Vuderid::Command8Click);

    accessible::describe(m_Text1, u"Speech"_s,
                         u"The text to speak, save or load. Gesture tags such as <wave> become "
                         u"gestures; F2 to F11 type them."_s);
    accessible::describe(m_Command2, u"Speak Text"_s,
                         u"Sends the speech to the world client line by line, with the delay "
                         u"chosen below between lines."_s);
    accessible::describe(command10, u"Save speech"_s,
                         u"Opens the panel for saving the speech to a file."_s);
    accessible::describe(command11, u"Load speech"_s,
                         u"Opens the panel for loading a speech from a file."_s);
    accessible::describe(command4, command4->text(),
                         u"Shows which function key and which gesture tag give which gesture."_s);
    accessible::describe(command8, command8->text(), u"Shows the program's name and version."_s);

    // How the last speech ended stays in view until the user does something else.
    for (QPushButton *button : {command10, command11, command4, command8})
        connect(button, &QPushButton::clicked, m_status, &SpeakStatus::clearEnding);
    // Fires for edits by the program too, so the tag replacement in FormatText() and a loaded
    // speech also clear the ending.
    connect(m_Text1, &QPlainTextEdit::textChanged, m_status, &SpeakStatus::clearEnding);
    // textEdited leaves out text set by the program, so the "1" that DelayInputChange() puts back
    // does not count as an action.
    connect(m_DelayInput, &QLineEdit::textEdited, m_status, &SpeakStatus::clearEnding);
    connect(m_delayChoice, &QButtonGroup::buttonClicked, m_status, &SpeakStatus::clearEnding);
}

void Vuderid::createHiddenControls()
{
    // Working storage, never shown. The formatted speech and the line list
    // are plain data: a hidden widget would lay out every text it holds.
    m_Text2 = new HiddenTextBox(this);
    m_Text2->setObjectName(u"Text2"_s);
    // Only a filler: FormatText() overwrites it and a load empties it.
    m_Text2->setText(u"Formatted Text Shows Here.\r\n"_s);
    m_List1 = new HiddenLineList(this);
    m_List1->setObjectName(u"List1"_s);
    m_Command1 = place(new QPushButton(u"Format Text"_s, this), "Command1");
    connect(m_Command1, &QPushButton::clicked, this, &Vuderid::Command1Click);
    // A hidden button still answers click(), so formatting can be started through it from code.
    m_Command1->setVisible(false);
    accessible::keepOutOfTree(m_Command1);
}

void Vuderid::createAboutPanel()
{
    m_AboutFrame = place(new QGroupBox(u"About..."_s, this), "AboutFrame");
    auto *label7 = place(new QLabel(programTitle(), m_AboutFrame), "Label7");
    label7->setFont(layout::titleFont(font()));
    auto *label8 = place(new QLabel(u"Turns gesture tags into gestures, wraps your speech into "
                                    u"chat lines and speaks it through the world client."_s,
                                    m_AboutFrame),
                         "Label8");
    label8->setWordWrap(true);
    auto *command9 = place(new QPushButton(u"OK"_s, m_AboutFrame), "Command9");
    connect(command9, &QPushButton::clicked, this, &Vuderid::Command9Click);
    accessible::describe(command9, u"OK"_s, u"Closes the About panel."_s);
    // A child not hidden explicitly would appear along with the window. The controls inside have
    // the panel as parent, so they show and hide with it.
    m_AboutFrame->setVisible(false);
}

void Vuderid::createHelpPanel()
{
    m_Frame1 = place(new QGroupBox(u"How do I add in things like smiles and waves? (F keys)"_s,
                                   this),
                     "Frame1");
    auto *label2 = place(new QLabel(u"For this key"_s, m_Frame1), "Label2");
    label2->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label2->setWordWrap(true);
    auto *label3 = place(new QLabel(u"Use this text (must be lowercase)"_s, m_Frame1), "Label3");
    label3->setWordWrap(true);
    auto *label4 = place(new QLabel(u"And this will be the result."_s, m_Frame1), "Label4");
    label4->setWordWrap(true);
    auto *image1 = place(new QLabel(m_Frame1), "Image1");
    // Drawn for the pixel ratio in force while the window is being built, so it is sharp on a
    // scaled screen.
    image1->setPixmap(QPixmap::fromImage(helppicture::draw(devicePixelRatioF())));
    // A picture has no text a screen reader could read, so the same table is given in words.
    accessible::describe(image1, u"Function keys and gesture tags"_s,
                         accessible::gestureTableText());
    auto *command3 = place(new QPushButton(u"OK"_s, m_Frame1), "Command3");
    connect(command3, &QPushButton::clicked, this, &Vuderid::Command3Click);
    accessible::describe(command3, u"OK"_s, u"Closes the help panel."_s);
    m_Frame1->setVisible(false);
}

// ---- Format Text -----------------------------------------------------------

void Vuderid::FormatText()
{
    // The tag positions in the result count from the start of this text, so the box must not
    // change before replaceTags() has run. A six-character tag at position 3 becomes one character
    // there, and what follows moves up by five.
    const QString raw = textbox::text(m_Text1);
    const speech::Formatted result = speech::FormatText(raw);
    // The box is the slow part: it is edited only where the formatter
    // replaced a tag, in one step of its undo history, so Ctrl+Z brings the
    // tags back.
    if (!result.tags.isEmpty())
        textbox::replaceTags(m_Text1, raw, result.raw, result.tags);
    // Set even when there were no tags, since the wrapping into chat lines applies to any speech.
    m_Text2->setText(result.formatted);
}

void Vuderid::Command1Click() { FormatText(); }

// ---- The delay box ---------------------------------------------------------

void Vuderid::DelayInputChange()
{
    // Setting the text runs this check again, which then accepts "1". The
    // "1" is left selected, so the next key typed replaces it.
    if (!numbers::isNumeric(m_DelayInput->text())) {
        m_DelayInput->setText(u"1"_s);
        // Follows setText(), which drops any selection.
        m_DelayInput->selectAll();
    }
}

// ---- The panels ------------------------------------------------------------

void Vuderid::showPanel(QGroupBox *panel)
{
    // A panel covers the surface it lies on.
    panel->setAutoFillBackground(true);
    panel->setVisible(true);
    panel->raise(); // the last panel shown lies on top
}

void Vuderid::Command4Click()
{
    showPanel(m_Frame1);
    // Flush with the left edge at each opening, its height on the surface kept. The About panel
    // does the reverse: it keeps its x and goes to the top.
    m_Frame1->move(0, m_Frame1->y());
}

void Vuderid::Command3Click() { m_Frame1->setVisible(false); }

void Vuderid::Command8Click()
{
    showPanel(m_AboutFrame);
    m_AboutFrame->move(m_AboutFrame->x(), 0);
}

void Vuderid::Command9Click() { m_AboutFrame->setVisible(false); }

// Asked of the save and load panel each time, so a folder changed there is seen here at once.
QString Vuderid::programFolder() const { return m_SaveLoadFr->folder(); }

void Vuderid::setProgramFolder(const QString &folder) { m_SaveLoadFr->setFolder(folder); }

void Vuderid::Command10Click() { m_SaveLoadFr->openForSaving(); }

void Vuderid::Command11Click() { m_SaveLoadFr->openForLoading(); }

void Vuderid::connectPanelKeys()
{
    const auto button = [this](const char *name) {
        // Searches by object name through all descendants, so buttons inside the panels are found
        // from the window. It gives null when no name matches: a button renamed in its create
        // function must be renamed here too.
        return findChild<QPushButton *>(QString::fromLatin1(name));
    };
    new PanelCover(this, {{m_SaveLoadFr, m_SaveLoadFr->cancelButton()},
                          {m_AboutFrame, button("Command9")},
                          {m_Frame1, button("Command3")}});
}

QString Vuderid::fileNote(const QString &format, const QString &fileName) const
{
    // A long name is shortened in its middle until the whole note fits the
    // status area: the label would cut off a word (or a line, when it does
    // not wrap) wider than itself, and lines beyond its height.
    const QFontMetrics metrics(m_Label12->font());
    const QRect area = m_Label12->contentsRect();
    const int wrap = m_Label12->wordWrap() ? Qt::TextWordWrap : 0;
    const auto fits = [&](const QString &text) {
        // The rectangle is as wide as the label but far taller than any note, so the height that
        // comes back is what the wrapped text needs, to be compared with the label's own.
        const QRect needed = metrics.boundingRect(QRect(0, 0, area.width(), 1 << 20), wrap, text);
        return needed.width() <= area.width() && needed.height() <= area.height();
    };
    QString note = format.arg(fileName);
    // Tries narrower names in steps of 4 pixels: a name 10 wide is tried at 10, 6 and 2. The words
    // around the name stay whole. If nothing fits, the last try is returned; an empty name has
    // width 0 and skips the loop.
    for (int width = metrics.horizontalAdvance(fileName); !fits(note) && width > 0; width -= 4)
        note = format.arg(metrics.elidedText(fileName, Qt::ElideMiddle, width));
    return note;
}

void Vuderid::setLoadedSpeech(const QString &fileName, const QString &text)
{
    speechFileLoaded();
    // In place of what the box holds, as one step of its undo history, so
    // Ctrl+Z brings back the speech the load replaced.
    // A QTextCursor reads CR LF, a lone CR and a lone LF each as one break,
    // as textbox::setText() does.
    QTextCursor cursor(m_Text1->document());
    // setPlainText(), which textbox::setText() uses, would wipe the undo history; an edit through
    // a cursor is added to it.
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    // Inserting over a selection deletes it first, so the old speech goes and the new one comes in
    // the same undo step.
    cursor.insertText(text);
    cursor.endEditBlock();
    // The view would otherwise stay wherever the caret of the old speech ended up, not at the
    // first line of the new one.
    m_Text1->moveCursor(QTextCursor::Start);
    // What it held was made from the speech just replaced. It stays empty until FormatText() fills
    // it again.
    m_Text2->setText(QString());
    // Comes after the edits, whose textChanged signal reaches SpeakStatus::clearEnding().
    m_status->showNote(fileNote(u"Loaded %1"_s, fileName));
}
