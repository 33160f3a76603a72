/*
 * Tests the program's main window as a user or a screen reader meets it: by clicks, key presses,
 * focus moves and accessibility queries. A new window is built ahead of a test or data row and
 * deleted after it, so no test relies on what another one left behind. Controls are looked up by
 * object name through small helpers, and text boxes are read and filled through the textbox
 * functions, which keep CR LF line ends. Formatting tests mostly compare the box with what
 * speech::ReplaceGestureTags() makes of the same string, so the edit in the box and the plain
 * string function must agree. The last test needs no window and times a status announcer on a
 * label of its own.
 */
#include "speech/formatter.h"
#include "ui/statusannouncer.h"
#include "ui/messages.h"
#include "ui/textbox.h"
#include "ui/vuderid.h"
#include "windowtest.h"

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>

#include <utility>

using namespace Qt::StringLiterals;

// Qt Test runs the private slots in the order declared. init() and cleanup() wrap each run, and a
// slot ending in _data is not a test but fills the rows for the slot of the same name without that
// ending. A renamed test therefore needs its _data slot renamed with it.
class TestWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void opensWithItsInitialState();
    void cannotBeResizedMinimizedOrMaximized();
    void workingControlsAreNeverShown();
    void delayBoxAcceptsOnlyNumbers_data();
    void delayBoxAcceptsOnlyNumbers();
    void delayBoxTypedIntoAsAUserWould();
    void delayBoxSelectsTheOneItPutsBack();
    void optionsFormOneGroup();
    void formatTextRewritesTheRawSpeechAndFillsTheFormatted();
    void formatTextKeepsEveryCharacterOfTheBox();
    void formatTextReplacesEachTagInPlace_data();
    void formatTextReplacesEachTagInPlace();
    void formatTextIsOneUndoStep();
    void formatTextKeepsTheCaretAndSelectionOnTheirCharacters_data();
    void formatTextKeepsTheCaretAndSelectionOnTheirCharacters();
    void formatTextOfALargeSpeechIsOneUndoStep();
    void statusAreaLiesInTheFreeSpace();

    // Keyboard
    void enterAndSpacePressTheFocusedButton_data();
    void enterAndSpacePressTheFocusedButton();
    void heldEnterPressesOnce();
    void tabGoesThroughTheSurfaceInOrder();
    void arrowKeysMoveBetweenTheOptions();
    void focusLeavesAButtonThatGoesAwayForTheSpeechBox_data();
    void focusLeavesAButtonThatGoesAwayForTheSpeechBox();

    // Screen readers
    void controlsTellWhatTheyAre_data();
    void controlsTellWhatTheyAre();
    void everyShownControlHasAName_data();
    void everyShownControlHasAName();
    void neverShownControlsAreNotInTheTree();
    void helpPictureTellsItsTable_data();
    void helpPictureTellsItsTable();
    void statusChangesAreToldAFewTimesASecond();

private:
    // W is the type the caller expects. Text2 and List1 are asked for as plain QObject, because
    // they are no widgets.
    template <typename W> W *child(const char *name)
    {
        return windowtest::control<W>(m_window, QString::fromLatin1(name));
    }
    QString boxText(const char *name) { return textbox::text(child<QPlainTextEdit>(name)); }
    // Reads the formatted speech as a dynamic property, so the test needs to know nothing about
    // the object's class.
    QString formatted() { return child<QObject>("Text2")->property("text").toString(); }

    // Owned by the test: made in init(), deleted in cleanup(), null in between.
    Vuderid *m_window = nullptr;
};

// Runs before each test function and again before each data row, so a row starts from the
// untouched initial state. The message handler is set before the window is built, so a message
// raised during construction reaches it too.
void TestWindow::init()
{
    // A message box would block the test; none is expected.
    messages::setHandler([](messages::Kind, const QString &text) {
        qWarning("unexpected message: %s", qPrintable(text));
        return false;
    });
    // The wait until the window is exposed matters for the focus and key tests, which send keys to
    // whatever widget holds the focus.
    m_window = new Vuderid;
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
}

void TestWindow::cleanup()
{
    // The window goes first, while the test's handler is still in place, so a message raised
    // during its destruction cannot block the run either.
    delete m_window;
    m_window = nullptr;
    messages::setHandler({});
}

void TestWindow::opensWithItsInitialState()
{
    QCOMPARE(m_window->windowTitle(), u"Orlivox 1.1"_s);
    // A pixel is 15 twips here: 6915 / 15 = 461 and 5505 / 15 = 367.
    QCOMPARE(m_window->size(), QSize(461, 367)); // 6915 x 5505 twips
    QCOMPARE(boxText("Text1"), u"Enter Raw Text Here.\r\n"_s);
    QCOMPARE(formatted(), u"Formatted Text Shows Here.\r\n"_s);
    QCOMPARE(child<QObject>("List1")->property("lines").toStringList(), QStringList());
    QVERIFY(child<QRadioButton>("Option2")->isChecked());
    QVERIFY(!child<QRadioButton>("Option1")->isChecked());
    QCOMPARE(child<QLineEdit>("DelayInput")->text(), u"1"_s);
    QCOMPARE(child<QLineEdit>("DelayInput")->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
    QVERIFY(child<QLabel>("Label6")->text().startsWith(u"Select None only if you're sure"_s));
    QVERIFY(child<QLabel>("Label6")->text().endsWith(u"may result in crashes. "_s));
    QCOMPARE(child<QPushButton>("Command11")->text(), u"Load "_s);
    QCOMPARE(child<QPlainTextEdit>("Text1")->lineWrapMode(), QPlainTextEdit::NoWrap);
    QCOMPARE(child<QPlainTextEdit>("Text1")->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(child<QPlainTextEdit>("Text1")->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);

    // Every control a user sees lies inside the client area; no panel is in view.
    const QRect client = m_window->rect();
    // geometry() is in the coordinates of a widget's parent, so comparing it with the window's own
    // rectangle is right only for direct children of the window. A control moved into a container
    // would need its position mapped first.
    for (const char *name :
         {"Text1", "Command2", "Command10", "Command11", "Label1", "Line1", "Option1", "Option2",
          "DelayInput", "Label6", "Label5", "Line2", "Command4", "Command8"}) {
        QWidget *w = child<QWidget>(name);
        QVERIFY2(w->isVisible(), name);
        QVERIFY2(client.contains(w->geometry()), name);
    }
    for (const char *panel : {"SaveLoadFr", "AboutFrame", "Frame1"})
        QVERIFY2(!child<QWidget>(panel)->isVisible(), panel);
}

void TestWindow::cannotBeResizedMinimizedOrMaximized()
{
    QCOMPARE(m_window->minimumSize(), m_window->maximumSize());
    const Qt::WindowFlags flags = m_window->windowFlags();
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    // With equal minimum and maximum sizes Qt clamps the request, so 800 x 600 must leave the size
    // as it was.
    m_window->resize(800, 600);
    QCOMPARE(m_window->size(), QSize(461, 367));
}

void TestWindow::workingControlsAreNeverShown()
{
    QWidget *command1 = child<QWidget>("Command1");
    QVERIFY(!command1->isVisible());
    // Being hidden is not enough: the button's place must also lie wholly outside the client area,
    // so that it would stay out of view even if something showed it.
    QVERIFY(!m_window->rect().intersects(command1->geometry()));
    // The formatted speech and the line list are data, never laid out.
    for (const char *name : {"Text2", "List1"})
        QVERIFY2(!qobject_cast<QWidget *>(child<QObject>(name)), name);
}

void TestWindow::delayBoxAcceptsOnlyNumbers_data()
{
    // "expected" is either the text itself, when it reads as a number, or "1", which the box puts
    // in place of anything else. Unfinished but readable forms such as "0." and ".5" stay as typed
    // and are not tidied up; a sign or a point alone counts as no number.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("zero") << u"0"_s << u"0"_s;
    QTest::newRow("zero point") << u"0."_s << u"0."_s;
    QTest::newRow("half") << u"0.5"_s << u"0.5"_s;
    QTest::newRow("bare fraction") << u".5"_s << u".5"_s;
    QTest::newRow("negative") << u"-3"_s << u"-3"_s;
    QTest::newRow("large") << u"250"_s << u"250"_s;
    QTest::newRow("exponent") << u"1e2"_s << u"1e2"_s;
    QTest::newRow("empty") << QString() << u"1"_s;
    QTest::newRow("letters") << u"abc"_s << u"1"_s;
    QTest::newRow("lone point") << u"."_s << u"1"_s;
    QTest::newRow("lone sign") << u"-"_s << u"1"_s;
    QTest::newRow("trailing letter") << u"2x"_s << u"1"_s;
}

void TestWindow::delayBoxAcceptsOnlyNumbers()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    auto *box = child<QLineEdit>("DelayInput");
    // The box already starts with "1", the same text a refused entry ends in. Starting from "7"
    // makes sure that a "1" comes from the check and that the old text is not simply kept.
    box->setText(u"7"_s);
    box->setText(text); // the program sets the text: the check runs as for typing
    QCOMPARE(box->text(), expected);
}

void TestWindow::delayBoxTypedIntoAsAUserWould()
{
    auto *box = child<QLineEdit>("DelayInput");
    box->setFocus();

    // Deleting the whole text leaves "1" at once.
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Backspace);
    QCOMPARE(box->text(), u"1"_s);

    // A letter typed over the text gives "1".
    box->selectAll();
    QTest::keyClicks(box, u"x"_s);
    QCOMPARE(box->text(), u"1"_s);

    // Each step of "0.5" is a number, so it stays as typed.
    box->selectAll();
    // The steps are "0", "0." and "0.5". If "0." were refused, the box would fall back to "1" in
    // the middle and a fraction could not be typed.
    QTest::keyClicks(box, u"0.5"_s);
    QCOMPARE(box->text(), u"0.5"_s);

    // A letter appended to a number turns the whole text into "1".
    QTest::keyClicks(box, u"q"_s);
    QCOMPARE(box->text(), u"1"_s);
}

// The next key replaces the "1" put back: "2", not "12".
void TestWindow::delayBoxSelectsTheOneItPutsBack()
{
    auto *box = child<QLineEdit>("DelayInput");
    box->setFocus();
    // End drops any selection and puts the caret behind the "1", so Backspace removes just that
    // character and leaves the box empty for a moment.
    QTest::keyClick(box, Qt::Key_End);
    QTest::keyClick(box, Qt::Key_Backspace);
    QCOMPARE(box->text(), u"1"_s);
    QCOMPARE(box->selectedText(), u"1"_s);
    QTest::keyClicks(box, u"2"_s);
    QCOMPARE(box->text(), u"2"_s);

    // Goes through the same rule in one run of typing: "2x" is no number and becomes a selected
    // "1", which the "5" then replaces. Without the selection the result would be "15" or "51".
    QTest::keyClicks(box, u"x5"_s);
    QCOMPARE(box->text(), u"5"_s);

    // Only the two phrases are checked, so the rest of the tool tip can be reworded freely.
    QVERIFY2(box->toolTip().contains(u"whole seconds"_s), qPrintable(box->toolTip()));
    QVERIFY2(box->toolTip().contains(u"rounded down"_s), qPrintable(box->toolTip()));
}

// Checks both directions, since a pair that is not exclusive would show up as two checked options
// after the first click.
void TestWindow::optionsFormOneGroup()
{
    auto *none = child<QRadioButton>("Option1");
    auto *sec = child<QRadioButton>("Option2");
    QTest::mouseClick(none, Qt::LeftButton);
    QVERIFY(none->isChecked());
    QVERIFY(!sec->isChecked());
    QTest::mouseClick(sec, Qt::LeftButton);
    QVERIFY(sec->isChecked());
    QVERIFY(!none->isChecked());
    // Clicking the selected one keeps exactly one selected.
    QTest::mouseClick(sec, Qt::LeftButton);
    QVERIFY(sec->isChecked());
    QVERIFY(!none->isChecked());
}

void TestWindow::formatTextRewritesTheRawSpeechAndFillsTheFormatted()
{
    auto *text1 = child<QPlainTextEdit>("Text1");
    text1->clear();
    QTest::keyClicks(text1, u"Hello everyone <wave>"_s);
    // The button is hidden, so it is pressed by click(), which needs the button enabled but not
    // visible.
    child<QPushButton>("Command1")->click();
    QCOMPARE(boxText("Text1"), u"Hello everyone \u00B5"_s);
    // The formatted speech ends in a line end that the box does not have: one is added for the
    // last line. The second round below shows that it is not added twice.
    QCOMPARE(formatted(), u"Hello everyone \u00B5\r\n"_s);

    // A second Format Text finds nothing left to change.
    child<QPushButton>("Command1")->click();
    QCOMPARE(boxText("Text1"), u"Hello everyone \u00B5"_s);
    QCOMPARE(formatted(), u"Hello everyone \u00B5\r\n"_s);
}

void TestWindow::formatTextKeepsEveryCharacterOfTheBox()
{
    // A no-break space must not turn into a blank on its way through the box.
    textbox::setText(child<QPlainTextEdit>("Text1"), u"a\u00A0b <grin>\r\n\r\nc"_s);
    // Calls the slot directly, where other tests press the hidden button; both must come to the
    // same result. Qt's own toPlainText() turns U+00A0 into a blank, so neither the formatting nor
    // boxText() may read the box that way.
    m_window->FormatText();
    QCOMPARE(boxText("Text1"), u"a\u00A0b \u00B3\r\n\r\nc"_s);
    QCOMPARE(formatted(), u"a\u00A0b \u00B3\r\n\r\nc\r\n"_s);
}

void TestWindow::formatTextReplacesEachTagInPlace_data()
{
    // There is no column for the expected text, because the test works it out from the raw text.
    // The rows put tags where an edit in place can slip: touching each other, at both ends of a
    // line, beside a character that is already a gesture, and inside stray brackets.
    QTest::addColumn<QString>("raw");
    QTest::newRow("tags side by side") << u"<wave><grin><bow>"_s;
    QTest::newRow("tags at line starts and ends") << u"<sigh>\r\nx <jump>\r\n<react>"_s;
    QTest::newRow("gesture character before a tag") << u"\u00B5<wave>\u00B5"_s;
    QTest::newRow("brackets around a tag") << u"<<wave>> <wave <wave>>"_s;
    QTest::newRow("empty lines between") << u"\r\n\r\n<present>\r\n\r\n<shrug>\r\n"_s;
    // Gives 300 lines with two tags each, 600 replacements in one go, where an offset wrong by one
    // would add up from tag to tag.
    QString many;
    for (int i = 0; i < 300; ++i)
        many += u"line %1 <relax> and <frown>\r\n"_s.arg(i);
    QTest::newRow("many lines") << many;
}

// Each replacement shortens the text before the next tag is reached, so the box can match the
// string function only if positions are tracked correctly through all of them.
void TestWindow::formatTextReplacesEachTagInPlace()
{
    QFETCH(QString, raw);
    textbox::setText(child<QPlainTextEdit>("Text1"), raw);
    m_window->FormatText();
    QCOMPARE(boxText("Text1"), speech::ReplaceGestureTags(raw));
}

void TestWindow::formatTextIsOneUndoStep()
{
    auto *text1 = child<QPlainTextEdit>("Text1");
    text1->setFocus();
    // The typing replaces the selected opening text, and Return is sent as a key of its own, so
    // the box's undo history holds real typing when the formatting starts.
    text1->selectAll();
    QTest::keyClicks(text1, u"Hi <wave>"_s);
    QTest::keyClick(text1, Qt::Key_Return);
    QTest::keyClicks(text1, u"bye <grin>"_s);
    child<QPushButton>("Command1")->click();
    QCOMPARE(boxText("Text1"), u"Hi \u00B5\r\nbye \u00B3"_s);

    // One Ctrl+Z has to bring back both tags, on both lines. If each tag were its own step, "Hi"
    // or "bye" would still show a gesture character here.
    QTest::keyClick(text1, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(boxText("Text1"), u"Hi <wave>\r\nbye <grin>"_s);
    // The step before is the typing, still there.
    QTest::keyClick(text1, Qt::Key_Z, Qt::ControlModifier);
    // Only a difference is asked for, since how much typing one undo takes back is up to Qt's
    // merging of key presses.
    QVERIFY(boxText("Text1") != u"Hi <wave>\r\nbye <grin>"_s);
}

// A speech of lines "line <n> <wave> hi", one line more than the box edits
// line by line when large, or three.
static QString taggedLines(bool large)
{
    QString raw;
    const qsizetype lines = large ? textbox::LargeEditLines + 1 : 3;
    for (qsizetype i = 0; i < lines; ++i)
        raw += u"line %1 <wave> hi\r\n"_s.arg(i);
    return raw;
}

// A place in the box as its line and the column in that line.
using Place = std::pair<int, int>;

static int positionOf(QPlainTextEdit *box, Place place)
{
    return box->document()->findBlockByNumber(place.first).position() + place.second;
}

static Place placeOf(QPlainTextEdit *box, int position)
{
    const QTextBlock block = box->document()->findBlock(position);
    return {block.blockNumber(), position - block.position()};
}

void TestWindow::formatTextKeepsTheCaretAndSelectionOnTheirCharacters_data()
{
    // Columns in the line "line 2 <wave> hi": the tag takes 7 to 13, and
    // five characters fewer once it is a gesture character.
    QTest::addColumn<bool>("large");
    QTest::addColumn<Place>("anchor");
    QTest::addColumn<Place>("position");
    QTest::addColumn<Place>("anchorAfter");
    QTest::addColumn<Place>("positionAfter");
    // The same five cases run for both sizes, and the size in the row name keeps the ten names
    // distinct.
    for (const bool large : {false, true}) {
        const char *size = large ? "large" : "small";
        QTest::addRow("%s: caret before the line's tag", size)
            << large << Place{2, 3} << Place{2, 3} << Place{2, 3} << Place{2, 3};
        QTest::addRow("%s: caret right before a tag", size)
            << large << Place{2, 7} << Place{2, 7} << Place{2, 7} << Place{2, 7};
        // A caret within a tag has no character left to stay on and goes to the tag's start, 10 to
        // 7. One right behind the tag stays behind the gesture character, 13 - 5 = 8.
        QTest::addRow("%s: caret inside a tag", size)
            << large << Place{2, 10} << Place{2, 10} << Place{2, 7} << Place{2, 7};
        QTest::addRow("%s: caret right after a tag", size)
            << large << Place{2, 13} << Place{2, 13} << Place{2, 8} << Place{2, 8};
        QTest::addRow("%s: selection back across lines into a tag", size)
            << large << Place{2, 16} << Place{0, 9} << Place{2, 11} << Place{0, 7};
    }
}

void TestWindow::formatTextKeepsTheCaretAndSelectionOnTheirCharacters()
{
    QFETCH(bool, large);
    QFETCH(Place, anchor);
    QFETCH(Place, position);
    QFETCH(Place, anchorAfter);
    QFETCH(Place, positionAfter);
    auto *text1 = child<QPlainTextEdit>("Text1");
    const QString raw = taggedLines(large);
    textbox::setText(text1, raw);
    // textCursor() returns a copy, so nothing moves in the box until setTextCursor(). The first
    // setPosition() moves both ends and the second only the caret; when both places are equal
    // there is no selection.
    QTextCursor caret = text1->textCursor();
    caret.setPosition(positionOf(text1, anchor));
    caret.setPosition(positionOf(text1, position), QTextCursor::KeepAnchor);
    text1->setTextCursor(caret);

    child<QPushButton>("Command1")->click();
    // The text is checked first, because the places below mean something only if the lines are
    // right.
    QCOMPARE(boxText("Text1"), speech::ReplaceGestureTags(raw));
    QCOMPARE(placeOf(text1, text1->textCursor().anchor()), anchorAfter);
    QCOMPARE(placeOf(text1, text1->textCursor().position()), positionAfter);
}

// Walks one box through undo, redo, typing and the context menu. The steps build on each other:
// each one starts from the text the step before it left, so they cannot be reordered or taken out
// singly.
void TestWindow::formatTextOfALargeSpeechIsOneUndoStep()
{
    auto *text1 = child<QPlainTextEdit>("Text1");
    const QString raw = taggedLines(true);
    const QString replaced = speech::ReplaceGestureTags(raw);
    textbox::setText(text1, raw);
    text1->setFocus();
    QTextCursor caret = text1->textCursor();
    caret.setPosition(positionOf(text1, {5000, 16}));
    text1->setTextCursor(caret);
    child<QPushButton>("Command1")->click();
    QCOMPARE(boxText("Text1"), replaced);

    // Ctrl+Z brings every tag back and the caret to its place; Ctrl+Y and
    // Ctrl+Z again go back and forth; nothing lies before the formatting.
    QTest::keyClick(text1, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(boxText("Text1"), raw);
    QCOMPARE(placeOf(text1, text1->textCursor().position()), Place(5000, 16));
    // A second Ctrl+Z must change nothing: filling the box through textbox::setText() is not a
    // step that can be undone.
    QTest::keyClick(text1, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(boxText("Text1"), raw);
    QTest::keyClick(text1, Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(boxText("Text1"), replaced);
    QCOMPARE(placeOf(text1, text1->textCursor().position()), Place(5000, 11));

    // Typing after it is undone first, then the formatting.
    QTest::keyClicks(text1, u"ab"_s);
    QCOMPARE(text1->document()->findBlockByNumber(5000).text(), u"line 5000 \u00B5ab hi"_s);
    QTest::keyClick(text1, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(boxText("Text1"), replaced);
    QTest::keyClick(text1, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(boxText("Text1"), raw);
    // And the typing ended what was taken back: nothing to redo but the
    // formatting.
    QTest::keyClick(text1, Qt::Key_Y, Qt::ControlModifier);
    // The second Ctrl+Y would bring "ab" back if the typing could still be redone.
    QTest::keyClick(text1, Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(boxText("Text1"), replaced);

    // The context menu's Undo takes it back too.
    QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(4, 4),
                              text1->viewport()->mapToGlobal(QPoint(4, 4)));
    // The menu may open only once events are processed, so the test polls for the popup. The Undo
    // entry is found by its object name, as its caption carries the shortcut and depends on the
    // language.
    QApplication::sendEvent(text1->viewport(), &menuKey);
    QTRY_VERIFY(qobject_cast<QMenu *>(QApplication::activePopupWidget()));
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    QAction *undo = menu->findChild<QAction *>(u"edit-undo"_s);
    QVERIFY(undo && undo->isEnabled());
    undo->trigger();
    menu->close();
    QCOMPARE(boxText("Text1"), raw);
}

void TestWindow::statusAreaLiesInTheFreeSpace()
{
    // 2760, 3360, 2520 x 840 twips
    const QRect free(184, 224, 168, 56);
    // The rectangle is the twips above divided by 15: 2760 / 15 = 184, 3360 / 15 = 224, 2520 / 15
    // = 168 and 840 / 15 = 56.
    for (const char *name : {"Label12", "Command13"}) {
        QWidget *part = child<QWidget>(name);
        QVERIFY2(free.contains(part->geometry()), name);
        // Direct children share the window's coordinates, so their rectangles can be compared as
        // they are. Hidden ones, such as closed panels, are passed over, and the two status parts
        // are not held against each other.
        for (QWidget *other : m_window->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            if (other->isVisible() && other != part && other->objectName() != u"Label12"_s &&
                other->objectName() != u"Command13"_s)
                QVERIFY2(!other->geometry().intersects(part->geometry()),
                         qPrintable(other->objectName()));
        }
    }
    QCOMPARE(child<QLabel>("Label12")->text(), QString());
    QVERIFY(!child<QWidget>("Command13")->isVisible());
}

// ---- Keyboard --------------------------------------------------------------

void TestWindow::enterAndSpacePressTheFocusedButton_data()
{
    // An opener is needed for buttons that sit on a panel, since they can take the focus only
    // while the panel is shown. "shown" is then false, because the key closes that panel again.
    QTest::addColumn<QString>("opener"); // clicked first, when not empty
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("panel");
    QTest::addColumn<bool>("shown"); // the panel, after the key

    QTest::newRow("Save by Enter")
        << QString() << u"Command10"_s << int(Qt::Key_Return) << u"SaveLoadFr"_s << true;
    // The keypad's Enter is a key code of its own in Qt, Key_Enter beside Key_Return, and has to
    // work as well.
    QTest::newRow("Load by keypad Enter")
        << QString() << u"Command11"_s << int(Qt::Key_Enter) << u"SaveLoadFr"_s << true;
    QTest::newRow("help by Enter")
        << QString() << u"Command4"_s << int(Qt::Key_Return) << u"Frame1"_s << true;
    QTest::newRow("About by Space")
        << QString() << u"Command8"_s << int(Qt::Key_Space) << u"AboutFrame"_s << true;
    QTest::newRow("About's OK by Enter")
        << u"Command8"_s << u"Command9"_s << int(Qt::Key_Return) << u"AboutFrame"_s << false;
    QTest::newRow("help's OK by Enter")
        << u"Command4"_s << u"Command3"_s << int(Qt::Key_Return) << u"Frame1"_s << false;
    QTest::newRow("Cancel by Enter")
        << u"Command11"_s << u"Command12"_s << int(Qt::Key_Return) << u"SaveLoadFr"_s << false;
    QTest::newRow("Cancel by Space")
        << u"Command10"_s << u"Command12"_s << int(Qt::Key_Space) << u"SaveLoadFr"_s << false;
}

void TestWindow::enterAndSpacePressTheFocusedButton()
{
    QFETCH(QString, opener);
    QFETCH(QString, button);
    QFETCH(int, key);
    QFETCH(QString, panel);
    QFETCH(bool, shown);

    if (!opener.isEmpty())
        QVERIFY(windowtest::clickThrough(m_window, opener));
    // Tabbed to, as a keyboard user gets there.
    QWidget *target = child<QWidget>(qPrintable(button));
    // The limit of 20 ends the loop when Tab never reaches the button; the comparison after it
    // then fails instead of the test hanging.
    for (int i = 0; i < 20 && QApplication::focusWidget() != target; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), target);

    QTest::keyClick(target, Qt::Key(key));
    QCOMPARE(child<QWidget>(qPrintable(panel))->isVisible(), shown);
}

// A held key repeats its press; the button is pressed once, as by Space.
void TestWindow::heldEnterPressesOnce()
{
    // Uses a button the window did not create, so the key handling has to cover buttons added
    // later and not just a fixed set.
    auto *button = new QPushButton(u"Pause"_s, m_window);
    button->setGeometry(child<QWidget>("Command13")->geometry());
    button->show();
    button->setFocus(Qt::TabFocusReason);
    // Despite its name the spy counts clicked(), the signal that makes a button act.
    QSignalSpy pressed(button, &QPushButton::clicked);
    // Sends one real press and three auto-repeats before a single release. The events are built by
    // hand because QTest::keyClick() pairs each press with a release and marks none as repeated.
    for (const bool repeated : {false, true, true, true}) {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), repeated);
        QApplication::sendEvent(button, &key);
    }
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(button, &release);
    QCOMPARE(pressed.size(), 1);
}

void TestWindow::tabGoesThroughTheSurfaceInOrder()
{
    auto *text1 = child<QPlainTextEdit>("Text1");
    text1->setFocus(Qt::MouseFocusReason);
    // Collects the names of the stops until the focus is back in the speech box, so the list is
    // one full round. If the round never closed, the loop would stop at 12 names and the
    // comparison would fail.
    const auto tabsFromTheSpeechBox = [&] {
        QStringList order;
        QTest::keyClick(text1, Qt::Key_Tab);
        for (int i = 0; i < 12 && QApplication::focusWidget() != text1; ++i) {
            order.append(QApplication::focusWidget()->objectName());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        return order;
    };
    // The delay choice is one stop, at its checked option.
    QCOMPARE(tabsFromTheSpeechBox(),
             QStringList({u"Command2"_s, u"Command10"_s, u"Command11"_s, u"Option2"_s,
                          u"DelayInput"_s, u"Command4"_s, u"Command8"_s}));
    // Checking the other option must move the group's single stop from Option2 to Option1 and
    // leave the rest of the order alone.
    QVERIFY(windowtest::clickThrough(m_window, u"Option1"_s));
    text1->setFocus(Qt::MouseFocusReason);
    QCOMPARE(tabsFromTheSpeechBox(),
             QStringList({u"Command2"_s, u"Command10"_s, u"Command11"_s, u"Option1"_s,
                          u"DelayInput"_s, u"Command4"_s, u"Command8"_s}));

    // Backwards the same way.
    child<QWidget>("DelayInput")->setFocus(Qt::MouseFocusReason);
    // Enters the group from behind: one step back from the delay box finds the checked option, and
    // the next leaves the group without stopping at the other one.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget()->objectName(), u"Option1"_s);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget()->objectName(), u"Command11"_s);
}

void TestWindow::arrowKeysMoveBetweenTheOptions()
{
    auto *none = child<QRadioButton>("Option1");
    auto *sec = child<QRadioButton>("Option2");
    sec->setFocus(Qt::TabFocusReason);
    // Each pass goes to the first option and back, so the next pass starts from Option2 again. The
    // arrows move the check mark along with the focus.
    for (const Qt::Key key : {Qt::Key_Left, Qt::Key_Up}) {
        QTest::keyClick(QApplication::focusWidget(), key);
        QCOMPARE(QApplication::focusWidget(), none);
        QVERIFY(none->isChecked());
        QVERIFY(!sec->isChecked());
        QTest::keyClick(QApplication::focusWidget(),
                        key == Qt::Key_Left ? Qt::Key_Right : Qt::Key_Down);
        QCOMPARE(QApplication::focusWidget(), sec);
        QVERIFY(sec->isChecked());
        QVERIFY(!none->isChecked());
    }
}

void TestWindow::focusLeavesAButtonThatGoesAwayForTheSpeechBox_data()
{
    QTest::addColumn<QString>("button"); // empty: a button added to the window later
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("keeps");

    // Three buttons by three changes make nine rows. The caption rows are the counter-check: a
    // change that leaves the button usable must not take the focus away.
    for (const QString &button : {u"Command13"_s, u"Command2"_s, QString()}) {
        const QString name = button.isEmpty() ? u"added later"_s : button;
        QTest::addRow("%s hides", qPrintable(name)) << button << u"hide"_s << false;
        QTest::addRow("%s is disabled", qPrintable(name)) << button << u"disable"_s << false;
        QTest::addRow("%s changes its caption", qPrintable(name)) << button << u"caption"_s << true;
    }
}

void TestWindow::focusLeavesAButtonThatGoesAwayForTheSpeechBox()
{
    QFETCH(QString, button);
    QFETCH(QString, change);
    QFETCH(bool, keeps);

    // As "Stop" is shown during a speech, or a button the window gains.
    QPushButton *target = button.isEmpty() ? new QPushButton(u"Pause"_s, m_window)
                                           : child<QPushButton>(qPrintable(button));
    // Left alone, a new widget goes to the end of the tab order. Beside "Stop" it has other
    // buttons after it, where Qt would send the focus by itself when the button goes.
    if (button.isEmpty()) // in the tab order beside "Stop"
        QWidget::setTabOrder(child<QWidget>("Command13"), target);
    // The button has to be visible before setFocus(), as a hidden widget does not get the focus at
    // once. Command13 starts hidden.
    target->setGeometry(child<QWidget>("Command13")->geometry());
    target->show();
    target->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), target);

    if (change == u"hide"_s)
        target->hide();
    else if (change == u"disable"_s)
        target->setEnabled(false);
    else
        target->setText(u"Resume"_s);
    QWidget *expected = keeps ? static_cast<QWidget *>(target) : child<QWidget>("Text1");
    QCOMPARE(QApplication::focusWidget(), expected);

    // A second key press goes to the speech box, not to the next button.
    if (!keeps) {
        // Space typed into the speech box is only text. On a button it would be a press, and on
        // Command4 it would open the help panel, Frame1.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QVERIFY(!child<QWidget>("Frame1")->isVisible());
    }
}

// ---- Screen readers ----------------------------------------------------------

void TestWindow::controlsTellWhatTheyAre_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("opener"); // clicked first, when not empty
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("name");
    // "*": the control's tool tip; "?": told apart
    QTest::addColumn<QString>("description");

    // The control's name doubles as the row's name, so list a control once. A row without a
    // description claims that the control has none, which is checked as an empty string.
    const auto row = [](const char *control, const char *opener, QAccessible::Role role,
                        const QString &name, const QString &description = {}) {
        QTest::newRow(control) << QString::fromLatin1(control) << QString::fromLatin1(opener)
                               << int(role) << name << description;
    };
    using A = QAccessible;
    row("Text1", "", A::EditableText, u"Speech"_s,
        u"The text to speak, save or load. Gesture tags such as <wave> become gestures; F2 to "
        u"F11 type them."_s);
    row("Command2", "", A::Button, u"Speak Text"_s,
        u"Sends the speech to the world client line by line, with the delay chosen below "
        u"between lines."_s);
    row("Command10", "", A::Button, u"Save speech"_s,
        u"Opens the panel for saving the speech to a file."_s);
    row("Command11", "", A::Button, u"Load speech"_s,
        u"Opens the panel for loading a speech from a file."_s);
    row("Option1", "", A::RadioButton, u"None: no delay between lines"_s);
    row("Option2", "", A::RadioButton, u"Sec: a delay after each line, in seconds"_s,
        u"The box beside it sets the seconds."_s);
    // The tool tip's wording is checked in delayBoxSelectsTheOneItPutsBack(); here it only has to
    // be what a screen reader is told.
    row("DelayInput", "", A::EditableText, u"Delay in seconds"_s, u"*"_s);
    row("Command4", "", A::Button, u"How To Use Function Keys?"_s,
        u"Shows which function key and which gesture tag give which gesture."_s);
    row("Command8", "", A::Button, u"About This Program."_s,
        u"Shows the program's name and version."_s);
    row("Label1", "", A::StaticText, u"Delay between lines:"_s);
    row("Label5", "", A::StaticText, u"More:"_s);
    row("loadlistbox", "Command11", A::List, u"Speech files"_s,
        u"The speech files in the program folder. Enter or a double-click loads the selected "
        u"one."_s);
    row("Command5", "Command11", A::Button, u"Load Speech from File"_s,
        u"Puts the selected file's speech in place of the one in the box; Ctrl+Z in the box "
        u"brings that back."_s);
    row("savenamebox", "Command10", A::EditableText, u"File name"_s,
        u"The name to save the speech under; .txt is added. Enter saves the speech as typed."_s);
    row("Command6", "Command10", A::Button, u"Save Speech to File"_s,
        u"Saves the speech as typed."_s);
    row("Command7", "Command10", A::Button, u"Save Formatted Speech to File."_s,
        u"Turns the gesture tags into gestures, then saves the speech."_s);
    row("Command12", "Command10", A::Button, u"Cancel"_s,
        u"Closes the panel without saving or loading."_s);
    row("Label9", "Command10", A::StaticText, u"Saving "_s);
    row("Command9", "Command8", A::Button, u"OK"_s, u"Closes the About panel."_s);
    row("Command3", "Command4", A::Button, u"OK"_s, u"Closes the help panel."_s);
    // The description holds the whole table and is checked entry by entry in
    // helpPictureTellsItsTable().
    row("Image1", "Command4", A::Graphic, u"Function keys and gesture tags"_s, u"?"_s);
}

void TestWindow::controlsTellWhatTheyAre()
{
    QFETCH(QString, control);
    QFETCH(QString, opener);
    QFETCH(int, role);
    QFETCH(QString, name);
    QFETCH(QString, description);

    if (!opener.isEmpty())
        QVERIFY(windowtest::clickThrough(m_window, opener));
    QWidget *w = child<QWidget>(qPrintable(control));
    QVERIFY(w->isVisible());
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(w);
    QVERIFY(face);
    QCOMPARE(face->role(), QAccessible::Role(role));
    QCOMPARE(face->text(QAccessible::Name), name);
    if (description != u"?"_s)
        QCOMPARE(face->text(QAccessible::Description),
                 description == u"*"_s ? w->toolTip() : description);
    // The spoken name must begin with the caption on the button. Command11 shows "Load " with its
    // trailing blank, and "Load speech" begins with just that. Radio buttons are covered too,
    // being QAbstractButtons.
    if (auto *button = qobject_cast<QAbstractButton *>(w))
        QVERIFY2(name.startsWith(button->text()), qPrintable(button->text()));
}

// Whatever is shown, each control of the window, panels included, has a name,
// and a label's is its shown text.
void TestWindow::everyShownControlHasAName_data()
{
    QTest::addColumn<QString>("opener");
    QTest::newRow("surface") << QString();
    QTest::newRow("Save") << u"Command10"_s;
    QTest::newRow("Load") << u"Command11"_s;
    QTest::newRow("help") << u"Command4"_s;
    QTest::newRow("About") << u"Command8"_s;
}

void TestWindow::everyShownControlHasAName()
{
    QFETCH(QString, opener);
    if (!opener.isEmpty())
        QVERIFY(windowtest::clickThrough(m_window, opener));
    // A queue of elements whose children are still to be looked at, starting with the window. Only
    // group boxes are added, so the walk enters panels but not the inner parts of lists and text
    // boxes.
    QList<QAccessibleInterface *> pending{QAccessible::queryAccessibleInterface(m_window)};
    int seen = 0;
    while (!pending.isEmpty()) {
        QAccessibleInterface *face = pending.takeFirst();
        for (int i = 0; i < face->childCount(); ++i) {
            QAccessibleInterface *c = face->child(i);
            // An element without a widget of its own gives null here and is skipped, as are those
            // that are hidden.
            auto *w = qobject_cast<QWidget *>(c->object());
            if (!w || !w->isVisible() || !m_window->isAncestorOf(w))
                continue;
            // Lines only draw; the scroll bars and viewports of a box are its own.
            if (c->role() == QAccessible::Border || c->role() == QAccessible::ScrollBar ||
                w->objectName().isEmpty())
                continue;
            // Counted so that the test cannot pass by finding nothing to check.
            ++seen;
            // A label that shows a picture has no text to compare with, so it falls to the other
            // branch, where any name that is not blank will do.
            if (auto *label = qobject_cast<QLabel *>(w); label && label->pixmap().isNull()) {
                // The status bar silences the label's own name; it is named
                // by its text all the same.
                if (c->role() != QAccessible::StatusBar)
                    QVERIFY2(label->accessibleName().isEmpty(), qPrintable(w->objectName()));
                // With no accessible name set, Qt takes the label's text, so the spoken name
                // follows when the text changes.
                QCOMPARE(c->text(QAccessible::Name), label->text());
            } else {
                QVERIFY2(!c->text(QAccessible::Name).trimmed().isEmpty(),
                         qPrintable(w->objectName()));
            }
            if (qobject_cast<QGroupBox *>(w))
                pending.append(c);
        }
    }
    QVERIFY(seen > 0);
}

void TestWindow::neverShownControlsAreNotInTheTree()
{
    QAccessibleInterface *window = QAccessible::queryAccessibleInterface(m_window);
    QStringList children;
    for (int i = 0; i < window->childCount(); ++i) {
        QAccessibleInterface *c = window->child(i);
        QVERIFY(c);
        // child() and indexOfChild() must agree on the numbering. Leaving controls out of one but
        // not the other would shift the indexes after the gap and fail here.
        QCOMPARE(window->indexOfChild(c), i);
        children.append(c->object()->objectName());
    }
    QVERIFY2(!children.contains(u"Command1"_s), qPrintable(children.join(u' ')));
    QVERIFY(!children.contains(u"Text2"_s));
    QVERIFY(!children.contains(u"List1"_s));
    // Those that are hidden only for a time stay.
    for (const QString &shownLater : {u"Text1"_s, u"Command13"_s, u"SaveLoadFr"_s, u"Frame1"_s})
        QVERIFY2(children.contains(shownLater), qPrintable(shownLater));
    // Format Text still works.
    textbox::setText(child<QPlainTextEdit>("Text1"), u"<wave>"_s);
    // Being left out of the tree must not disable the button: its click still has to do the
    // formatting.
    child<QPushButton>("Command1")->click();
    QCOMPARE(boxText("Text1"), u"\u00B5"_s);
}

void TestWindow::helpPictureTellsItsTable_data()
{
    QTest::addColumn<QString>("row");
    // Each row is one table entry: the key, the tag and the gesture's name.
    for (const char *row :
         {"F2, <relax>, relax", "F3, <grin>, grin", "F4, <sigh>, sigh", "F5, <frown>, frown",
          "F6, <wave>, wave", "F7, <bow>, bow", "F8, <shrug>, shrug", "F9, <present>, present",
          "F10, <jump>, jump", "F11, <react>, react"})
        QTest::newRow(row) << QString::fromLatin1(row);
}

void TestWindow::helpPictureTellsItsTable()
{
    QFETCH(QString, row);
    QVERIFY(windowtest::clickThrough(m_window, u"Command4"_s));
    const QString table = QAccessible::queryAccessibleInterface(child<QWidget>("Image1"))
                              ->text(QAccessible::Description);
    // Entries are parted by semicolons and the last ends in a full stop. Asking for that mark
    // after the row makes sure the entry ends there and is not the start of a longer one.
    QVERIFY2(table.contains(row + u';') || table.endsWith(row + u'.'), qPrintable(table));
}

// A status that changes fast is told a few times a second, always ending with
// the text shown last.
void TestWindow::statusChangesAreToldAFewTimesASecond()
{
    QLabel label;
    // changed() is given no text, so the announcer has to take it from the label; the label is
    // therefore set first.
    StatusAnnouncer announcer(&label);
    QSignalSpy told(&announcer, &StatusAnnouncer::announced);
    QElapsedTimer clock;
    clock.start();
    for (int i = 1; i <= 40; ++i) {
        label.setText(u"Line %1 of 40"_s.arg(i));
        announcer.changed();
        // qWait() runs the event loop, so timers can fire between changes. Forty waits make the
        // burst last about 400 ms or more.
        QTest::qWait(10);
    }
    const qint64 elapsed = clock.elapsed();
    // The last text may still be held back when the loop ends, so the test waits for it. The time
    // was read before this wait and does not cover it.
    QTRY_COMPARE(told.last().first().toString(), u"Line 40 of 40"_s);
    QVERIFY(told.size() >= 2);
    // The bound grows with the time really taken, so a slow machine does not fail it. The 2 leaves
    // room for a first announcement made at once and a last one after the clock was read. With a
    // rate of 4, 500 ms would allow 2 + 500 * 4 / 1000 = 4.
    QVERIFY2(told.size() <= 2 + elapsed * StatusAnnouncer::MaxPerSecond / 1000,
             qPrintable(QString::number(told.size())));
    // Nothing new, nothing told.
    const qsizetype before = told.size();
    announcer.changed();
    // Waits long enough for a delayed announcement to show up, since one that came late would be
    // missed by comparing at once.
    QTest::qWait(400);
    QCOMPARE(told.size(), before);
}

// Supplies main() with a QApplication, which widgets need. The moc output is included below
// because the Q_OBJECT class is declared in this source and not in a header.
QTEST_MAIN(TestWindow)
#include "tst_window.moc"
