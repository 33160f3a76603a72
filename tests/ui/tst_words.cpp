// What the window says and where its focus goes, as a newcomer and a
// keyboard user meet them: the prompt of the speech box, the notes and
// messages, the tool tips, and the focus through buttons and panels.
#include "link/clientlink.h"
#include "ui/messages.h"
#include "ui/status.h"
#include "ui/statusannouncer.h"
#include "ui/vuderid.h"
#include "windowuser.h"
#include "worldclient.h"

#include "../speech/manualclock.h"
#include "speech/pause.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QMap>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTest>

#include <memory>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

using namespace Qt::StringLiterals;

class TestWords : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // The prompt
    void promptGivesWayToTheFirstEdit_data();
    void promptGivesWayToTheFirstEdit();
    void promptSpokenWhenNothingWasTyped();

    // Notes
    void panelClosedWithNothingDoneSaysSo_data();
    void panelClosedWithNothingDoneSaysSo();

    // Messages
    void lineNotTakenSaysWhatToDo_data();
    void lineNotTakenSaysWhatToDo();
    void quotedLineShowsItsGestureTags();
    void oneMessageOfAKindAtATime();
    void longPathsAreShortenedInTheirMiddle_data();
    void longPathsAreShortenedInTheirMiddle();
    void missingLibraryMessageShortensItsFolder();

    // Tool tips
    void everyButtonTellsWhatItDoesAndItsKey_data();
    void everyButtonTellsWhatItDoesAndItsKey();

    // Focus
    void focusStaysOnTheSpeakingButtons();
    void panelMovesTheFocusOnceEachWay_data();
    void panelMovesTheFocusOnceEachWay();

    // Announcements
    void momentsOfASpeechAreAnnounced();

private:
    void openWindow();

    QTemporaryDir m_program;
    std::unique_ptr<WorldClient> m_client;
    std::unique_ptr<Vuderid> m_window;
    std::unique_ptr<WindowUser> m_user;
};

void TestWords::init()
{
    QVERIFY(m_program.isValid());
    m_user = std::make_unique<WindowUser>();
}

void TestWords::cleanup()
{
    m_window.reset();
    m_user.reset();
    m_client.reset();
    qunsetenv("VELMARCH_TIMEOUT_MS");
}

void TestWords::openWindow()
{
    m_window = std::make_unique<Vuderid>();
    m_window->setProgramFolder(m_program.path());
    QVERIFY(windowtest::showActive(m_window.get()));
    m_user->attach(m_window.get());
}

namespace {

// The chat lines the client showed, without their speaker's name.
QStringList shownLines(const WorldClient &client)
{
    QStringList shown;
    for (const QString &line : client.chat()) {
        if (line.startsWith(u"Vuderid: "_s))
            shown.append(line.mid(9));
    }
    return shown;
}

} // namespace

// ---- The prompt --------------------------------------------------------------

void TestWords::promptGivesWayToTheFirstEdit_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("expected");
    // The box has the focus as the window opens.
    QTest::newRow("typed at once") << u"type"_s << u"Hi all \u00B5"_s;
    QTest::newRow("typed after a click into the prompt") << u"click"_s << u"Hi all \u00B5"_s;
    QTest::newRow("typed after Tab round to the box") << u"tab"_s << u"Hi all \u00B5"_s;
    QTest::newRow("pasted") << u"paste"_s << u"pasted \u00B5"_s;
    QTest::newRow("a gesture key first") << u"gesture"_s << u"\u00B5Hi all "_s;
}

void TestWords::promptGivesWayToTheFirstEdit()
{
    QFETCH(QString, how);
    QFETCH(QString, expected);
    openWindow();
    auto *box = m_user->child<QPlainTextEdit>("Text1");
    QTRY_COMPARE(QApplication::focusWidget(), box);

    if (how == u"click"_s) {
        box->clearFocus();
        // In the middle of the prompt, where the caret would land inside it.
        const QRect first = box->cursorRect(QTextCursor(box->document()->findBlockByNumber(0)));
        QTest::mouseClick(box->viewport(), Qt::LeftButton, {}, first.center() + QPoint(40, 0));
    } else if (how == u"tab"_s) {
        QTest::keyClick(box, Qt::Key_Tab);
        QVERIFY(QApplication::focusWidget() != box);
        while (QApplication::focusWidget() != box)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    if (how == u"paste"_s) {
        QGuiApplication::clipboard()->setText(u"pasted <wave>"_s);
        QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
        if (m_user->text("Text1") == u"Enter Raw Text Here.\r\n"_s)
            QSKIP("no clipboard on this platform");
    } else if (how == u"gesture"_s) {
        QTest::keyClick(box, Qt::Key_F6);
        QTest::keyClicks(box, u"Hi all "_s);
    } else {
        QTest::keyClicks(box, u"Hi all "_s);
        QTest::keyClick(box, Qt::Key_F6);
    }
    m_window->FormatText();
    QCOMPARE(m_user->text("Text1"), expected);

    // Once the prompt has gone, the box is edited as any other.
    QTest::keyClick(box, Qt::Key_Tab, Qt::ShiftModifier);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), box);
    box->moveCursor(QTextCursor::End);
    QTest::keyClicks(box, u"!"_s);
    QCOMPARE(m_user->text("Text1"), expected + u"!"_s);
}

void TestWords::promptSpokenWhenNothingWasTyped()
{
    m_client = std::make_unique<WorldClient>();
    openWindow();
    QVERIFY(m_user->chooseDelay());
    QVERIFY(m_user->speak());
    QTRY_VERIFY(m_user->status().endsWith(u"lines spoken"_s));
    QCOMPARE(m_client->spokenLines().value(0), "Enter Raw Text Here.");
}

// ---- Notes -----------------------------------------------------------------

void TestWords::panelClosedWithNothingDoneSaysSo_data()
{
    QTest::addColumn<QString>("opener");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("note");
    QTest::newRow("Save Speech to File")
        << u"Command10"_s << u"Command6"_s << u"Nothing saved: type a name first"_s;
    QTest::newRow("Save Formatted Speech to File.")
        << u"Command10"_s << u"Command7"_s << u"Nothing saved: type a name first"_s;
    QTest::newRow("Load Speech from File")
        << u"Command11"_s << u"Command5"_s << u"Nothing loaded: choose a speech file first"_s;
}

void TestWords::panelClosedWithNothingDoneSaysSo()
{
    QFETCH(QString, opener);
    QFETCH(QString, button);
    QFETCH(QString, note);
    QFile listed(m_program.filePath(u"a.txt"_s));
    QVERIFY(listed.open(QIODevice::WriteOnly));
    listed.close();
    openWindow();

    QVERIFY(m_user->click(opener));
    QVERIFY(m_user->click(button));
    QVERIFY(!m_user->panelOpen());
    QCOMPARE(m_user->status(), note);
    QVERIFY(m_user->messages().isEmpty());
    // The note fits the status area whole.
    auto *area = m_user->child<QLabel>("Label12");
    const QRect needed = area->fontMetrics().boundingRect(area->contentsRect(), Qt::TextWordWrap,
                                                          note);
    QVERIFY2(needed.height() <= area->contentsRect().height(), qPrintable(note));
    // Gone with the next action.
    QVERIFY(m_user->click(u"Command4"_s));
    QCOMPARE(m_user->status(), QString());
}

// ---- Messages ----------------------------------------------------------------

void TestWords::lineNotTakenSaysWhatToDo_data()
{
    QTest::addColumn<QStringList>("client"); // options; none running when empty
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("goOnTip");
    QTest::addColumn<QStringList>("chatAfterGoOn");

    const QStringList all{u"one"_s,  u"two"_s, u"three"_s,       u"four"_s,
                          u"five"_s, u"six"_s, u"(empty line)"_s};
    QTest::newRow("no client") << QStringList()
                               << u"Line 1 of 7, \"one\", was not spoken: no world client is "
                                  u"running. The speech was stopped: 7 lines were not spoken.\n\n"
                                  u"Start the world client, then press \"Go On\" to speak the "
                                  u"lines left."_s
                               << u"Line 1 of 7 failed\n0 lines spoken\nGo on: 7 lines left"_s
                               << u"Speaks the 7 lines that did not go out (Enter)"_s << all;
    // The bound set below: the library gives up after one second.
    QTest::newRow("no answer")
        << QStringList{u"--no-answer"_s, u"2"_s}
        << u"Line 2 of 7, \"two\", was not confirmed: the world client stopped answering after 1 "
           u"second. It may have been spoken. The speech was stopped: the 5 lines after it were "
           u"not spoken.\n\nCheck that the world client is running and answers, then press \"Go "
           u"On\" to speak the lines left from line 2 on; line 2 may then be spoken twice."_s
        << u"Line 2 of 7 unconfirmed\n1 line spoken\nGo on: 6 lines left"_s
        << u"Speaks the 6 lines left from line 2 on, line 2 again: it may have been spoken "
           u"already (Enter)"_s
        << all;
}

void TestWords::lineNotTakenSaysWhatToDo()
{
    QFETCH(QStringList, client);
    QFETCH(QString, message);
    QFETCH(QString, status);
    QFETCH(QString, goOnTip);
    QFETCH(QStringList, chatAfterGoOn);
    qputenv("VELMARCH_TIMEOUT_MS", "1000");
    m_client = std::make_unique<WorldClient>(client);
    if (client.isEmpty())
        m_client->stop(); // started again below, where the window looks for it
    openWindow();
    m_user->paste("Text1", u"one\r\ntwo\r\nthree\r\nfour\r\nfive\r\nsix"_s);
    QVERIFY(m_user->chooseDelay());
    QVERIFY(m_user->speak());

    QCOMPARE(m_user->takeMessages(), QStringList{message});
    // The first row in the first of its forms that fits the area.
    const SpeakStatus::Row first = status.contains(u"unconfirmed"_s)
                                       ? SpeakStatus::unconfirmedRow(2, 7)
                                       : SpeakStatus::failedRow(1, 7);
    QCOMPARE(first.first(), status.section(u'\n', 0, 0));
    QVERIFY2(first.contains(m_user->status().section(u'\n', 0, 0)), qPrintable(m_user->status()));
    QCOMPARE(m_user->status().section(u'\n', 1), status.section(u'\n', 1));
    auto *goOn = m_user->child<QPushButton>("Command14");
    QCOMPARE(goOn->text(), u"Go On"_s);
    QCOMPARE(goOn->toolTip(), goOnTip);

    // As the message says: the client (started now, when none ran), then "Go On".
    if (client.isEmpty())
        QVERIFY(m_client->start());
    QVERIFY(m_user->click("Command14"));
    QTRY_COMPARE(m_user->status(),
                 u"%1 lines spoken"_s.arg(status.section(u"Go on: "_s, 1).section(u' ', 0, 0)));
    // Every line once in the chat: the one not confirmed was never shown.
    QTRY_COMPARE(shownLines(*m_client), chatAfterGoOn);
    QVERIFY(m_user->messages().isEmpty());
}

void TestWords::quotedLineShowsItsGestureTags()
{
    m_client = std::make_unique<WorldClient>();
    m_client->stop();
    openWindow();
    m_user->paste("Text1", u"Hi all <wave> and <grin>"_s);
    QVERIFY(m_user->chooseDelay());
    QVERIFY(m_user->speak());
    const QStringList told = m_user->messages();
    QCOMPARE(told.size(), 1);
    QVERIFY2(told.first().startsWith(u"Line 1 of 2, \"Hi all <wave> and <grin>\", was not spoken"_s),
             qPrintable(told.first()));
}

// Clicks on "Speak Text" beyond the cap while its message is open leave that
// one message, in one box.
void TestWords::oneMessageOfAKindAtATime()
{
    m_client = std::make_unique<WorldClient>();
    openWindow();
    messages::setHandler({}); // the boxes themselves
    m_user->paste("Text1", u"x"_s);
    QVERIFY(m_user->chooseDelay(u"1000"_s));
    // Clicks far apart enough to be no double-click, but not seconds apart.
    QGuiApplication::styleHints()->setMouseDoubleClickInterval(10);

    const int clicks = Vuderid::MaxRunsUnderWay + 24;
    int clicked = 1; // the first click below
    int boxesAtEnd = -1;
    int openAtEnd = -1;
    const auto boxes = [] {
        int shown = 0;
        for (QWidget *w : QApplication::topLevelWidgets())
            shown += qobject_cast<QMessageBox *>(w) && w->isVisible() ? 1 : 0;
        return shown;
    };
    // A click under the cap runs its speech inside its handler, so the next
    // click is set up first; one beyond it returns at once.
    std::function<void()> clickAgain = [&] {
        if (clicked < clicks) {
            ++clicked;
            QTimer::singleShot(20, m_window.get(), clickAgain);
            QVERIFY(m_user->click("Command2"));
            return;
        }
        boxesAtEnd = boxes();
        openAtEnd = messages::openCount(m_window.get());
        QVERIFY(m_user->click("Command13")); // "Stop"; Escape would reach the box
    };
    QTimer::singleShot(20, m_window.get(), clickAgain);
    QVERIFY(m_user->speak());

    QCOMPARE(clicked, clicks);
    QCOMPARE(boxesAtEnd, 1);
    QCOMPARE(openAtEnd, 1);
    QCOMPARE(m_client->spokenLines(), QList<QByteArray>(Vuderid::MaxRunsUnderWay, "x"));
    // Once it is answered, the same message may come again.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible()) {
            QVERIFY2(box->text().startsWith(u"16 speeches are under way already"_s),
                     qPrintable(box->text()));
            box->button(QMessageBox::Ok)->click();
        }
    }
    QTRY_COMPARE(messages::openCount(m_window.get()), 0);
    messages::open(m_window.get(), messages::Kind::Error, u"again"_s);
    messages::open(m_window.get(), messages::Kind::Error, u"again"_s);
    messages::open(m_window.get(), messages::Kind::Warning, u"again"_s);
    QCOMPARE(messages::openCount(m_window.get()), 2);
    QCOMPARE(boxes(), 2);
}

void TestWords::longPathsAreShortenedInTheirMiddle_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    const QString longPath =
        u"/home/somebody/Documents/Quendal/speeches/for-the-meeting/2026/drafts-and-finals/"
        u"welcome.txt"_s;
    QTest::newRow("short words stay")
        << u"Cannot load \"/tmp/a.txt\": gone."_s << u"Cannot load \"/tmp/a.txt\": gone."_s;
    QTest::newRow("a long run loses its middle")
        << u"Cannot load \"%1\": gone."_s.arg(longPath)
        << u"Cannot load \"/home/somebody/\u2026/2026/drafts-and-finals/welcome.txt\": gone."_s;
    QTest::newRow("line breaks kept")
        << u"%1\n\n%1"_s.arg(QString(70, u'a'))
        << u"%1\u2026%2\n\n%1\u2026%2"_s.arg(QString(20, u'a'), QString(39, u'a'));
}

void TestWords::longPathsAreShortenedInTheirMiddle()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(messages::shortened(text), shown);
}

void TestWords::missingLibraryMessageShortensItsFolder()
{
    const QString folder = m_program.filePath(
        u"a-folder-with-a-name-long-enough-to-widen-any-box/and-deeper-still/program"_s);
    QVERIFY(QDir().mkpath(folder));
    messages::setHandler({}); // the box itself
    m_window = std::make_unique<Vuderid>(folder, u"velmarchdapi-not-there"_s);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QMessageBox *box = nullptr;
    QVERIFY(QTest::qWaitFor([&] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *b = qobject_cast<QMessageBox *>(w); b && b->isVisible())
                box = b;
        }
        return box != nullptr;
    }));
    const QString told = box->text();
    QVERIFY2(told.contains(u"\u2026"_s) &&
                 told.contains(QDir::toNativeSeparators(u"/and-deeper-still/program, "_s)),
             qPrintable(told));
    for (const QString &word : told.split(QRegularExpression(u"\\s+"_s)))
        QVERIFY2(word.size() <= 60, qPrintable(word));
}

// ---- Tool tips -----------------------------------------------------------------

void TestWords::everyButtonTellsWhatItDoesAndItsKey_data()
{
    QTest::addColumn<QString>("opener"); // clicked first, when not empty
    QTest::newRow("surface") << QString();
    QTest::newRow("Save") << u"Command10"_s;
    QTest::newRow("Load") << u"Command11"_s;
    QTest::newRow("help") << u"Command4"_s;
    QTest::newRow("About") << u"Command8"_s;
}

void TestWords::everyButtonTellsWhatItDoesAndItsKey()
{
    QFETCH(QString, opener);
    openWindow();
    if (!opener.isEmpty())
        QVERIFY(m_user->click(opener));
    int buttons = 0;
    for (QPushButton *button : m_window->findChildren<QPushButton *>()) {
        if (!button->isVisible() || !button->isEnabled())
            continue;
        ++buttons;
        const QString tip = button->toolTip();
        QVERIFY2(tip.size() > 20, qPrintable(button->objectName()));
        QVERIFY2(QRegularExpression(u"\\((Enter|Escape|F12)\\b.*\\)$"_s).match(tip).hasMatch(),
                 qPrintable(button->objectName() + u": "_s + tip));
    }
    QVERIFY(buttons > 0);
    if (opener.isEmpty())
        QVERIFY(m_user->child("Text1")->toolTip().contains(u"F2 to F11"_s));
}

// ---- Focus -------------------------------------------------------------------

// Enter on "Pause", "Resume", "Stop" and "Go On": the focus stays on the
// button, or goes from "Stop" to "Go On" in one move; the tool tip follows
// the caption.
void TestWords::focusStaysOnTheSpeakingButtons()
{
    m_client = std::make_unique<WorldClient>();
    openWindow();
    m_user->paste("Text1", u"a\r\nb"_s);
    QVERIFY(m_user->chooseDelay(u"1000"_s));
    auto *button = m_user->child<QPushButton>("Command14");
    auto *stop = m_user->child<QPushButton>("Command13");
    QSignalSpy moves(qApp, &QApplication::focusChanged);

    QStringList captions;
    qsizetype movesOnCaptions = -1;
    // In the pause after the first line.
    QTimer::singleShot(0, m_window.get(), [&] {
        button->setFocus(Qt::TabFocusReason);
        moves.clear();
        captions << button->text() + u": "_s + button->toolTip();
        QTest::keyClick(button, Qt::Key_Return);
        captions << button->text() + u": "_s + button->toolTip();
        QTest::keyClick(button, Qt::Key_Return);
        captions << button->text() + u": "_s + button->toolTip();
        movesOnCaptions = moves.size();
        stop->setFocus(Qt::TabFocusReason);
        moves.clear();
        QTest::keyClick(stop, Qt::Key_Return);
    });
    QVERIFY(m_user->speak());
    QCOMPARE(captions,
             (QStringList{
                 u"Pause: Holds every speech under way after the line being sent (F12 or Pause)"_s,
                 u"Resume: Lets the held speeches go on where they were held (F12 or Pause)"_s,
                 u"Pause: Holds every speech under way after the line being sent (F12 or Pause)"_s}));
    QCOMPARE(movesOnCaptions, 0);
    QVERIFY(!stop->isVisible());
    QCOMPARE(button->text(), u"Go On"_s);
    QCOMPARE(QApplication::focusWidget(), button);
    QCOMPARE(moves.size(), 1);
    QCOMPARE(button->toolTip(), u"Speaks the 2 lines that did not go out (Enter)"_s);

    // "Go On" becomes "Pause" where it is.
    moves.clear();
    QString captionInRun;
    qsizetype movesInRun = -1;
    QTimer::singleShot(0, m_window.get(), [&] {
        captionInRun = button->text();
        movesInRun = moves.size();
        QVERIFY(m_user->click("Command13"));
    });
    QTest::keyClick(button, Qt::Key_Return);
    QCOMPARE(captionInRun, u"Pause"_s);
    QCOMPARE(movesInRun, 0);
    QCOMPARE(m_client->spokenLines(), (QList<QByteArray>{"a", "b"}));
}

namespace {

// Counts the enabled changes each control of a window goes through.
class EnabledChanges : public QObject
{
public:
    explicit EnabledChanges(QWidget *window)
        : m_window(window)
    {
        qApp->installEventFilter(this);
    }
    QMap<QString, int> counts;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::EnabledChange && watched->isWidgetType() &&
            m_window->isAncestorOf(static_cast<QWidget *>(watched)) &&
            !watched->objectName().isEmpty())
            ++counts[watched->objectName()];
        return false;
    }

private:
    QWidget *m_window;
};

} // namespace

void TestWords::panelMovesTheFocusOnceEachWay_data()
{
    QTest::addColumn<QString>("opener");
    QTest::addColumn<QString>("first"); // the panel's control that takes the focus
    QTest::newRow("Save") << u"Command10"_s << u"savenamebox"_s;
    QTest::newRow("Load") << u"Command11"_s << u"loadlistbox"_s;
    QTest::newRow("help") << u"Command4"_s << u"Command3"_s;
    QTest::newRow("About") << u"Command8"_s << u"Command9"_s;
}

void TestWords::panelMovesTheFocusOnceEachWay()
{
    QFETCH(QString, opener);
    QFETCH(QString, first);
    QFile listed(m_program.filePath(u"a.txt"_s));
    QVERIFY(listed.open(QIODevice::WriteOnly));
    listed.close();
    openWindow();
    // Opened the other way first, so the panel's controls were shown before.
    QVERIFY(m_user->click(opener == u"Command10"_s ? u"Command11"_s : u"Command10"_s));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QWidget *button = m_user->child(opener);
    button->setFocus(Qt::TabFocusReason);

    QSignalSpy moves(qApp, &QApplication::focusChanged);
    EnabledChanges changes(m_window.get());
    QTest::keyClick(button, Qt::Key_Return);
    QCOMPARE(moves.size(), 1);
    QCOMPARE(moves.first().at(1).value<QWidget *>(), m_user->child(first));
    const QMap<QString, int> onOpening = changes.counts;
    QVERIFY(!onOpening.isEmpty());
    for (auto it = onOpening.cbegin(); it != onOpening.cend(); ++it)
        QVERIFY2(it.value() == 1, qPrintable(u"%1: %2"_s.arg(it.key()).arg(it.value())));

    moves.clear();
    changes.counts.clear();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QCOMPARE(moves.size(), 1);
    QCOMPARE(QApplication::focusWidget(), button);
    QCOMPARE(changes.counts, onOpening);
}

// ---- Announcements -------------------------------------------------------------

// What the status area raises for a screen reader to speak at once: the start,
// a hold, the going on, the end, a save; each moment once. (tst_access reads
// them off the AT-SPI bus; here the platform's own take on them is checked.)
void TestWords::momentsOfASpeechAreAnnounced()
{
    // The pause stands still: its seconds left are the same when held and
    // when resumed, however slow the machine.
    ManualClock clock;
    m_client = std::make_unique<WorldClient>();
    openWindow();
    auto *announcer = m_user->child<QLabel>("Label12")->findChild<StatusAnnouncer *>();
    QVERIFY(announcer);
    QSignalSpy spoken(announcer, &StatusAnnouncer::spoken);
    m_user->paste("Text1", u"one"_s);
    QVERIFY(m_user->chooseDelay(u"1000"_s));
    // Held, resumed and stopped in the line's pause, once that is under way:
    // a loaded machine may still be handing the line over when the click's
    // speech first lets events through.
    windowtest::When inThePause(
        m_window.get(), [] { return speech::PausesUnderWay() > 0; },
        [&] {
            QTest::keyClick(m_window.get(), Qt::Key_F12);
            QTest::keyClick(m_window.get(), Qt::Key_F12);
            QVERIFY(m_user->click("Command13"));
        });
    QVERIFY(m_user->speak());
    QVERIFY(inThePause.done());
    QVERIFY(m_user->saveAs(u"hello"_s));

    QStringList texts;
    for (const QList<QVariant> &s : std::as_const(spoken))
        texts.append(s.first().toString());
    // The pause's row in the form that fits the area, which depends on the face.
    const QString told = texts.join(u" | "_s);
    QCOMPARE(texts.size(), 5);
    QCOMPARE(texts[0], u"Line 1 of 2"_s);
    QVERIFY2(SpeakStatus::pauseRow(1000, true).contains(texts[1].section(u", "_s, 1)),
             qPrintable(told));
    QVERIFY2(SpeakStatus::pauseRow(1000).contains(texts[2].section(u", "_s, 1)), qPrintable(told));
    QCOMPARE(texts[3], u"Stopped, 1 line spoken, Go on: 1 line left"_s);
    QCOMPARE(texts[4], u"Saved as hello.txt"_s);
#ifdef Q_OS_WIN
    // Where the system lacks the notification (as Wine does), nothing is
    // raised and nothing fails.
    const HMODULE core = LoadLibraryW(L"UIAutomationCore.dll");
    if (!core || !GetProcAddress(core, "UiaRaiseNotificationEvent")) {
        for (const QList<QVariant> &s : std::as_const(spoken))
            QVERIFY(!s.at(1).toBool());
    }
#endif
}

QTEST_MAIN(TestWords)
#include "tst_words.moc"
