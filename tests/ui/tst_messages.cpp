/*
 * Opens messages on a plain window and looks at what reaches their callbacks, which record into
 * m_answers. Real boxes are found as children of the window and answered by key, by mouse or by
 * closing the window; handlers serve where a test holds the answer back or gives it at once.
 * init() and cleanup() give every test, and each row of a table, a window of its own.
 */
#include "ui/messages.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <qpa/qwindowsysteminterface.h>

#include <memory>

using namespace Qt::StringLiterals;

// The window's messages and questions: shown without a nested event loop,
// answered once, and never in the way of the window's close.
class TestMessages : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void boxReturnsAtOnceAndIsAnsweredOnce_data();
    void boxReturnsAtOnceAndIsAnsweredOnce();
    void eventsGoOnWhileABoxIsOpen();
    void closeFromTheWindowSystemClosesTheWindowAndAnswersNo();
    void heldQuestionIsAnsweredLaterOrByTheClose();
    void windowDestroyedWithoutCloseDropsItsBoxes();

private:
    QMessageBox *openBox() const;
    void closeFromTheWindowSystem();

    std::unique_ptr<QWidget> m_window;
    // One entry for each call of a callback, so comparing the whole list also catches a second
    // answer.
    QList<bool> m_answers;
};

void TestMessages::init()
{
    m_window = std::make_unique<QWidget>();
    m_window->resize(300, 200);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    m_answers.clear();
}

void TestMessages::cleanup()
{
    // The handler is not tied to a window: left set, it would answer the questions of the next
    // test too.
    messages::setHandler({});
    m_window.reset();
}

// A box that was answered may still be a child of the window, so only a visible one counts; null
// means none is open.
QMessageBox *TestMessages::openBox() const
{
    const QList<QMessageBox *> boxes = m_window->findChildren<QMessageBox *>();
    for (QMessageBox *box : boxes)
        if (box->isVisible())
            return box;
    return nullptr;
}

// The close box as the window system delivers it, not QWidget::close().
void TestMessages::closeFromTheWindowSystem()
{
    // Synchronous delivery handles the close before this returns, so callers can check its results
    // in the next line.
    QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::SynchronousDelivery>(
        m_window->windowHandle());
}

void TestMessages::boxReturnsAtOnceAndIsAnsweredOnce_data()
{
    QTest::addColumn<messages::Kind>("kind");
    QTest::addColumn<QString>("press"); // a button's text, or "Escape"
    QTest::addColumn<bool>("answer");

    QTest::newRow("question, affirmative") << messages::Kind::Question << u"Replace"_s << true;
    QTest::newRow("question, Cancel") << messages::Kind::Question << u"Cancel"_s << false;
    QTest::newRow("question, Escape") << messages::Kind::Question << u"Escape"_s << false;
    // An error has nothing to agree to, so even its OK arrives as false.
    QTest::newRow("error, OK") << messages::Kind::Error << u"OK"_s << false;
}

void TestMessages::boxReturnsAtOnceAndIsAnsweredOnce()
{
    QFETCH(messages::Kind, kind);
    QFETCH(QString, press);
    QFETCH(bool, answer);

    messages::open(m_window.get(), kind, u"Replace it?"_s, u"Replace"_s,
                   [this](bool yes) { m_answers.append(yes); });
    QVERIFY(m_answers.isEmpty());
    QMessageBox *box = openBox();
    QVERIFY(box);
    QCOMPARE(box->text(), u"Replace it?"_s);
    QVERIFY(!box->isModal());
    QCOMPARE(messages::openCount(m_window.get()), 1);
    // It has the keyboard: Escape and Enter reach it, not the window.
    QTRY_VERIFY(box->isActiveWindow());
    if (kind == messages::Kind::Question) // the safe answer is the default
        QCOMPARE(box->defaultButton()->text(), u"Cancel"_s);

    if (press == u"Escape"_s) {
        // Sent to whatever has the focus, so the key closes the box only if the focus went there.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    } else {
        QPushButton *button = nullptr;
        for (QAbstractButton *b : box->buttons())
            if (b->text() == press)
                button = static_cast<QPushButton *>(b);
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
    }
    QCOMPARE(m_answers, QList<bool>{answer});
    QTRY_VERIFY(!openBox());
    QCOMPARE(messages::openCount(m_window.get()), 0);
    // Closing the window later answers nothing again.
    closeFromTheWindowSystem();
    QCOMPARE(m_answers, QList<bool>{answer});
}

void TestMessages::eventsGoOnWhileABoxIsOpen()
{
    // A timer of the window fires while the question waits for its answer.
    int ticks = 0;
    QTimer tick;
    connect(&tick, &QTimer::timeout, m_window.get(), [&] { ++ticks; });
    tick.start(10);
    messages::open(m_window.get(), messages::Kind::Question, u"Go on?"_s, u"Yes"_s,
                   [this](bool yes) { m_answers.append(yes); });
    // QTRY_VERIFY runs the event loop while it waits; five ticks of 10 ms need about 50 ms.
    QTRY_VERIFY(ticks >= 5);
    QVERIFY(openBox());
    QVERIFY(m_answers.isEmpty());
}

void TestMessages::closeFromTheWindowSystemClosesTheWindowAndAnswersNo()
{
    // Starts as true, so it proves something only together with the m_answers check, which shows
    // that the callback ran.
    bool windowVisibleAtAnswer = true;
    messages::open(m_window.get(), messages::Kind::Question, u"Replace it?"_s, u"Replace"_s,
                   [&](bool yes) {
                       m_answers.append(yes);
                       windowVisibleAtAnswer = m_window->isVisible();
                   });
    // A second box, without a callback: one close must take away both and still leave a single
    // answer.
    messages::error(m_window.get(), u"Something failed."_s);
    QTRY_VERIFY(openBox());

    closeFromTheWindowSystem();
    QVERIFY(!m_window->isVisible());
    QCOMPARE(m_answers, QList<bool>{false});
    // Answered while the window still stood, before its close was carried out.
    QVERIFY(windowVisibleAtAnswer);
    QTRY_VERIFY(!openBox());
    QCOMPARE(messages::openCount(m_window.get()), 0);
}

void TestMessages::heldQuestionIsAnsweredLaterOrByTheClose()
{
    QList<messages::Answer> held;
    messages::setHeldHandler([&](messages::Kind kind, const QString &text, messages::Answer a) {
        // A failed check leaves the lambda alone, not the test; the answer is then not held and
        // the size check below fails.
        QCOMPARE(kind, messages::Kind::Question);
        QVERIFY(text.startsWith(u"Q"_s));
        held.append(std::move(a));
    });
    // Each callback records whether its answer was the expected one: yes for Q0, no for Q1. A no
    // to Q1 gives false == false, so true is appended.
    for (int i = 0; i < 2; ++i)
        messages::open(m_window.get(), messages::Kind::Question, u"Q%1"_s.arg(i), u"Yes"_s,
                       [this, i](bool yes) { m_answers.append(yes == (i == 0)); });
    QCOMPARE(held.size(), 2);
    QVERIFY(m_answers.isEmpty());
    // Questions held by a handler count as open, like visible boxes.
    QCOMPARE(messages::openCount(m_window.get()), 2);

    held[0](true);
    held[0](false); // a second answer does nothing
    QCOMPARE(m_answers, QList<bool>{true});
    closeFromTheWindowSystem();
    QVERIFY(!m_window->isVisible());
    QCOMPARE(m_answers, (QList<bool>{true, true})); // the second answered "no"
    held[1](true);
    QCOMPARE(m_answers.size(), 2);

    // The answering form answers before open() returns.
    messages::setHandler([](messages::Kind, const QString &) { return true; });
    messages::open(m_window.get(), messages::Kind::Question, u"Q"_s, u"Yes"_s,
                   [this](bool yes) { m_answers.append(yes); });
    QCOMPARE(m_answers.size(), 3);
    QVERIFY(m_answers.last());
}

void TestMessages::windowDestroyedWithoutCloseDropsItsBoxes()
{
    messages::open(m_window.get(), messages::Kind::Question, u"Replace it?"_s, u"Replace"_s,
                   [this](bool yes) { m_answers.append(yes); });
    QTRY_VERIFY(openBox());
    m_window.reset();
    // Gives an answer that was merely queued time to arrive before the list is checked.
    QTest::qWait(20);
    QVERIFY(m_answers.isEmpty());
}

QTEST_MAIN(TestMessages)
#include "tst_messages.moc"
