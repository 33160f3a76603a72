// What the window says and where its focus goes, as a newcomer and a
// keyboard user meet them: the prompt of the speech box, the notes and
// messages, the tool tips, and the focus through buttons and panels.
#include "link/clientlink.h"
#include "ui/messages.h"
#include "ui/vuderid.h"
#include "windowuser.h"
#include "worldclient.h"

#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTest>

#include <memory>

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
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    m_user->attach(m_window.get());
}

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

QTEST_MAIN(TestWords)
#include "tst_words.moc"
