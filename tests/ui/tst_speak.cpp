#include "link/clientlink.h"
#include "ui/vuderid.h"
#include "ui/status.h"
#include "windowuser.h"
#include "worldclient.h"

#include <QElapsedTimer>
#include <QFile>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyleHints>
#include <QTimer>

#include <qpa/qwindowsysteminterface.h>

#include <functional>
#include <memory>
#include <thread>

using namespace Qt::StringLiterals;

// Speaking through the window, with the real stand-in library beside the test
// and a real stand-in client process, clicked and typed as a user would.
class TestSpeak : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void registersAtLoadAndLeavesAtClose();
    void speechArrivesAtTheClient_data();
    void speechArrivesAtTheClient();
    void pausesBetweenLinesWhileTheWindowStaysUsable();
    void statusCountsDownAndStopEndsTheRun();
    void escapeStopsTheSpeechAfterTheLineBeingSent();
    void closeDuringAPauseEndsTheRunAndLeaves();
    void stopDuringARunWithoutPause_data();
    void stopDuringARunWithoutPause();
    void missingLibraryIsReportedAndSpeakingSendsNothing();

    // A line the client does not take
    void noClientStopsTheRunWithOneMessage();
    void clientKilledMidRunStopsTheRunWithOneMessage();
    void unfinishedAnswerStopsTheRunWithTheTimeWaited_data();
    void unfinishedAnswerStopsTheRunWithTheTimeWaited();
    void clickDuringABusyBackOffStartsAfterTheHandOver();
    void escapeDuringABusyBackOffStopsAtOnce();

    // Clicks on "Speak Text"
    void doubleClickSpeaksOnceALaterClickNests();
    void clicksPastTheCapAreRefused();

    // What cannot be sent
    void warnsOfWhatCannotBeSent_data();
    void warnsOfWhatCannotBeSent();
    void wordLongerThanAChatLineArrivesInPieces();

    // Holding and going on
    void pauseHoldsAndResumeGoesOnWithTheRestOfThePause_data();
    void pauseHoldsAndResumeGoesOnWithTheRestOfThePause();
    void pauseHoldsNestedSpeeches();
    void stopAndCloseWorkWhileHeld_data();
    void stopAndCloseWorkWhileHeld();
    void speechStartedWhileHeldWaitsForResume();
    void goOnAfterEscapeSpeaksWhatNestedSpeechesLeft();
    void goOnAfterALineNeverAnswered();
    void doubleClickOnGoOnDoesNotHold();
    void goOnIsDroppedByANewSpeechOrALoad_data();
    void goOnIsDroppedByANewSpeechOrALoad();

    // What the window asks and tells
    void nothingIsUnderWayWhileTheQuestionIsOpen();
    void speechGoesOnWhileReplaceIsOpen();
    void eachFailedSpeechIsReportedWithItsOwnLine();
    void statusRowsFitTheirLabel_data();
    void statusRowsFitTheirLabel();

    // Calls that do not complete, and the close
    void lineWithItsStatusCountsAsSpoken_data();
    void lineWithItsStatusCountsAsSpoken();
    void closeFromTheWindowSystemDuringAStalledCall_data();
    void closeFromTheWindowSystemDuringAStalledCall();
    void closeFromTheWindowSystemWhileAMessageIsOpen();

private:
    void openWindow(const QString &libraryName = u"velmarchdapi"_s);

    std::unique_ptr<WorldClient> m_client;
    std::unique_ptr<WindowUser> m_user;
    std::unique_ptr<Vuderid> m_window;
};

void TestSpeak::init() { m_user = std::make_unique<WindowUser>(); }

void TestSpeak::cleanup()
{
    m_window.reset();
    m_client.reset();
    m_user.reset();
    QGuiApplication::styleHints()->setMouseDoubleClickInterval(-1);
}

void TestSpeak::openWindow(const QString &libraryName)
{
    m_window = std::make_unique<Vuderid>(QCoreApplication::applicationDirPath(), libraryName);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    m_user->attach(m_window.get());
}

void TestSpeak::registersAtLoadAndLeavesAtClose()
{
    m_client = std::make_unique<WorldClient>();
    // Registered before the window is first shown.
    m_window = std::make_unique<Vuderid>();
    QTRY_COMPARE(m_client->operations(), QStringList{u"REGISTER"_s});
    QCOMPARE(m_client->requests().first().value(u"app"_s).toString(),
             QString::fromLatin1(QByteArray("Vuderid").toHex()));

    m_window->show();
    QVERIFY(m_window->close());
    QVERIFY(!m_window->isVisible());
    QTRY_COMPARE(m_client->operations(), (QStringList{u"REGISTER"_s, u"UNREGISTER"_s}));
    QVERIFY(m_user->messages().isEmpty());
}

void TestSpeak::speechArrivesAtTheClient_data()
{
    QTest::addColumn<int>("busy");
    QTest::newRow("client ready") << 0;
    QTest::newRow("client busy once a line") << 1;
}

void TestSpeak::speechArrivesAtTheClient()
{
    QFETCH(int, busy);
    m_client = std::make_unique<WorldClient>(busy ? QStringList{u"--busy"_s, QString::number(busy)}
                                                  : QStringList{});
    openWindow();
    QCOMPARE(m_user->status(), QString()); // nothing happened yet

    m_user->paste("Text1", u"Hello everyone <wave>"_s);
    QVERIFY(m_user->chooseDelay());
    QVERIFY(m_user->speak());

    const QByteArray hello = QByteArray("Hello everyone ") + char(0xB5);
    QList<QByteArray> expected;
    for (const QByteArray &line : {hello, QByteArray()})
        for (int attempt = 0; attempt <= busy; ++attempt)
            expected.append(line);
    QCOMPARE(m_client->spokenLines(), expected);

    QCOMPARE(m_user->listedLines(), (QStringList{u"Hello everyone \u00B5"_s, QString()}));
    QCOMPARE(m_user->text("Text1"), u"Hello everyone \u00B5"_s);
    QCOMPARE(m_window->link().LastStatus(), u"0"_s);
    QCOMPARE(m_user->status(), u"2 lines spoken"_s);
    QVERIFY(m_user->messages().isEmpty());
}

void TestSpeak::pausesBetweenLinesWhileTheWindowStaysUsable()
{
    m_client = std::make_unique<WorldClient>();
    openWindow();
    m_user->paste("Text1", u"one"_s);
    QVERIFY(m_user->chooseDelay(u"1.9"_s)); // rounded down: one second after each line

    // During the first pause the user types into the speech box.
    QTimer::singleShot(300, m_window.get(), [this] {
        QCOMPARE(m_client->spokenLines(), QList<QByteArray>{"one"});
        QTest::keyClicks(m_user->child<QPlainTextEdit>("Text1"), u"typed"_s);
    });
    QElapsedTimer clock;
    clock.start();
    QVERIFY(m_user->speak());
    const qint64 took = clock.elapsed();

    QCOMPARE(m_client->spokenLines(), (QList<QByteArray>{"one", ""}));
    QCOMPARE(m_window->Delay(), 1.0);
    QVERIFY2(took >= 2000, qPrintable(QString::number(took)));
    QVERIFY(m_user->text("Text1").contains(u"typed"_s));
}

void TestSpeak::statusCountsDownAndStopEndsTheRun()
{
    m_client = std::make_unique<WorldClient>();
    openWindow();
    m_user->paste("Text1", u"first\r\nsecond\r\nthird"_s);
    QVERIFY(m_user->chooseDelay(u"3"_s));
    auto *stop = m_user->child<QPushButton>("Command13");
    QVERIFY(!stop->isVisible());
    QVERIFY(stop->toolTip().contains(u"Escape"_s));

    // What the status area shows, each change once, watched as a user
    // would; "Stop" once the count has come down a second.
    QStringList seen;
    QTimer watch;
    watch.setInterval(20);
    connect(&watch, &QTimer::timeout, m_window.get(), [&] {
        const QString shown = m_user->status();
        if (!seen.isEmpty() && seen.last() == shown)
            return;
        seen << shown;
        QVERIFY(stop->isVisible());
        if (shown.endsWith(u"2 s left"_s)) {
            watch.stop();
            QVERIFY(m_user->click("Command13"));
        }
    });
    watch.start();
    QVERIFY(m_user->speak());

    QCOMPARE(seen,
             (QStringList{u"Line 1 of 4\nPause: 3 s left"_s, u"Line 1 of 4\nPause: 2 s left"_s}));
    QCOMPARE(m_client->spokenLines(), QList<QByteArray>{"first"});
    QCOMPARE(m_user->status(), u"Stopped\n1 line spoken\nGo on: 3 lines left"_s);
    QVERIFY(!stop->isVisible());
    QVERIFY(m_user->messages().isEmpty());

    // The next action clears how it ended; the lines left stay.
    QVERIFY(m_user->click("Text1"));
    QTest::keyClicks(m_user->child<QPlainTextEdit>("Text1"), u"x"_s);
    QCOMPARE(m_user->status(), u"Go on: 3 lines left"_s);
}

void TestSpeak::escapeStopsTheSpeechAfterTheLineBeingSent()
{
    m_client = std::make_unique<WorldClient>();
    openWindow();
    m_user->paste("Text1", u"first\r\nsecond\r\nthird"_s);
    QVERIFY(m_user->chooseDelay(u"1000"_s));

    QTimer::singleShot(200, m_window.get(), [this] {
        QTest::keyClick(m_user->child<QPlainTextEdit>("Text1"), Qt::Key_Escape);
    });
    QElapsedTimer clock;
    clock.start();
    QVERIFY(m_user->speak());
    QVERIFY(clock.elapsed() < 5000);
    QCOMPARE(m_client->spokenLines(), QList<QByteArray>{"first"});
    QVERIFY(m_user->messages().isEmpty());

    // Nothing else changed: the next speech is spoken whole.
    QVERIFY(m_user->chooseDelay());
    m_user->paste("Text1", u"again"_s);
    QVERIFY(m_user->speak());
    QCOMPARE(m_client->spokenLines(), (QList<QByteArray>{"first", "again", ""}));
}

void TestSpeak::closeDuringAPauseEndsTheRunAndLeaves()
{
    m_client = std::make_unique<WorldClient>();
    openWindow();
    m_user->paste("Text1", u"first\r\nsecond"_s);
    QVERIFY(m_user->chooseDelay(u"1000"_s));

    QTimer::singleShot(200, m_window.get(), [this] { m_window->close(); });
    QElapsedTimer clock;
    clock.start();
    QVERIFY(m_user->speak());
    QVERIFY(clock.elapsed() < 5000);
    QVERIFY(!m_window->isVisible());
    QTRY_COMPARE(m_client->operations(),
                 (QStringList{u"REGISTER"_s, u"COMMUNICATE"_s, u"UNREGISTER"_s}));
    QCOMPARE(m_client->spokenLines(), QList<QByteArray>{"first"});
}

void TestSpeak::stopDuringARunWithoutPause_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Escape") << u"escape"_s;
    QTest::newRow("Stop") << u"stop"_s;
    QTest::newRow("close box") << u"close"_s;
}

void TestSpeak::stopDuringARunWithoutPause()
{
    QFETCH(QString, how);
    // Far more lines than are spoken in the moment the test waits.
    constexpr int Lines = 200000;
    m_client = std::make_unique<WorldClient>();
    openWindow();
    QStringList lines;
    lines.reserve(Lines);
    for (int i = 0; i < Lines; ++i)
        lines << u"line %1"_s.arg(i);
    m_user->paste("Text1", lines.join(u"\r\n"_s));
    QVERIFY(m_user->chooseDelay());

    bool typed = false;
    QElapsedTimer sinceStop;
    QTimer::singleShot(300, m_window.get(), [&] {
        // Typing works in the middle of the run ...
        auto *box = m_user->child<QPlainTextEdit>("Text1");
        box->moveCursor(QTextCursor::End);
        QTest::keyClicks(box, u" typed"_s);
        typed = m_user->text("Text1").endsWith(u" typed"_s);
        // ... and so does stopping it.
        sinceStop.start();
        if (how == u"escape")
            QTest::keyClick(box, Qt::Key_Escape);
        else if (how == u"stop")
            QVERIFY(m_user->click("Command13"));
        else
            m_window->close();
    });
    QVERIFY(m_user->speak());
    const qint64 stopTookMs = sinceStop.elapsed();
    QVERIFY(typed);
    // The close also leaves the client, which over DDE under Wine takes a
    // good part of the time.
    QVERIFY2(stopTookMs < 4000, qPrintable(QString::number(stopTookMs)));

    // Every line up to the stop, once, in order, and none after.
    const QList<QByteArray> spoken = m_client->spokenLines();
    QVERIFY(spoken.size() > 0 && spoken.size() < Lines);
    QCOMPARE(spoken, WorldClient::bytesOf(lines.mid(0, spoken.size())));
    const QStringList status = m_user->status().split(u'\n');
    QCOMPARE(status.size(), 3);
    QCOMPARE(status[0], u"Stopped"_s);
    QCOMPARE(status[1], u"%1 lines spoken"_s.arg(spoken.size()));
    // However short the form the label has room for, the figure is there.
    QVERIFY2(status[2].startsWith(u"Go on: %1"_s.arg(Lines + 1 - spoken.size())),
             qPrintable(status[2]));
    QVERIFY(m_user->messages().isEmpty());
}

void TestSpeak::missingLibraryIsReportedAndSpeakingSendsNothing()
{
    m_client = std::make_unique<WorldClient>();
    openWindow(u"no-such-library"_s);
    QTRY_COMPARE(m_user->messages().size(), 1);
    QVERIFY2(m_user->messages().first().contains(u"no-such-library"_s),
             qPrintable(m_user->messages().first()));
    m_user->clearMessages();

    // Formatting still works; speaking sends nothing and says why.
    m_user->paste("Text1", u"Hi <grin>"_s);
    QVERIFY(m_user->speak());
    QCOMPARE(m_user->text("Text1"), u"Hi \u00B3"_s);
    QCOMPARE(m_user->listedLines(), (QStringList{u"Hi \u00B3"_s, QString()}));
    QCOMPARE(m_user->messages().size(), 1);
    QVERIFY(m_user->messages().last().contains(u"no-such-library"_s));
    // Nothing to go on with, without a library.
    QCOMPARE(m_user->status(), u"Line 1 of 2 failed\n0 lines spoken"_s);
    QVERIFY(m_client->requests().isEmpty());
}

void TestSpeak::noClientStopsTheRunWithOneMessage()
{
    openWindow(); // the tests' socket has no client
    m_user->paste("Text1", u"Good evening to all of you here tonight\r\nsecond"_s);
    QVERIFY(m_user->chooseDelay());
    QVERIFY(m_user->speak());

    QCOMPARE(m_user->messages(),
             QStringList{u"Line 1 of 3, \"Good evening to all of you\u2026\", was not spoken: %1. "
                         u"The speech was stopped: 3 lines were not spoken.\n\nStart the world "
                         u"client, then press \"Go On\" to speak the lines left."_s.arg(
                             ClientLink::ReasonText(ClientLink::Result::NoClient,
                                                    m_window->link().lastWaitMs()))});
    QCOMPARE(m_user->status(), u"Line 1 of 3 failed\n0 lines spoken\nGo on: 3 lines left"_s);
}

void TestSpeak::clientKilledMidRunStopsTheRunWithOneMessage()
{
    m_client = std::make_unique<WorldClient>();
    openWindow();
    m_user->paste("Text1", u"first\r\nsecond\r\nthird"_s);
    QVERIFY(m_user->chooseDelay(u"1"_s));

    QTimer::singleShot(300, m_window.get(), [this] { m_client->kill(); });
    QElapsedTimer clock;
    clock.start();
    QVERIFY(m_user->speak());
    QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));

    QCOMPARE(m_client->spokenLines(), QList<QByteArray>{"first"});
    const QStringList told = m_user->messages();
    QCOMPARE(told.size(), 1);
    // Gone before the line reached it, or while it was on its way.
    const qint64 waited = m_window->link().lastWaitMs();
    const QString notSpoken =
        u"Line 2 of 4, \"second\", was not spoken: %1. The speech was stopped: 3 lines were not "
        u"spoken.\n\nStart the world client, then press \"Go On\" to speak the lines left."_s.arg(
            ClientLink::ReasonText(ClientLink::Result::NoClient, waited));
    const QString unconfirmed =
        u"Line 2 of 4, \"second\", was not confirmed: %1. It may have been spoken. The speech "
        u"was stopped: the 2 lines after it were not spoken.\n\nCheck that the world client is "
        u"running and answers, then press \"Go On\" to speak the lines left from line 2 on; "
        u"line 2 may then be spoken twice."_s.arg(
            ClientLink::ReasonText(ClientLink::Result::Dropped, waited));
    QVERIFY2(told.first() == notSpoken || told.first() == unconfirmed, qPrintable(told.first()));
    // The longer row in the form that fits the status area.
    QCOMPARE(m_user->status(),
             u"%1\n1 line spoken\nGo on: 3 lines left"_s.arg(
                 told.first() == notSpoken ? u"Line 2 of 4 failed"_s : u"2 of 4 unconfirmed"_s));
}

void TestSpeak::unfinishedAnswerStopsTheRunWithTheTimeWaited_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::newRow("never answered") << QStringList{u"--no-answer"_s, u"1"_s};
    QTest::newRow("one byte a second") << QStringList{u"--trickle"_s, u"1000"_s};
}

void TestSpeak::unfinishedAnswerStopsTheRunWithTheTimeWaited()
{
    QFETCH(QStringList, options);
    m_client = std::make_unique<WorldClient>(options);
    openWindow();
    m_user->paste("Text1", u"first\r\nsecond\r\nthird"_s);
    QVERIFY(m_user->chooseDelay());
    QElapsedTimer clock;
    clock.start();
    QVERIFY(m_user->speak());
    const qint64 took = clock.elapsed();
    // One time-out, not one for every line left.
    QVERIFY2(took < 3 * ClientLink::BusyLimitMs, qPrintable(QString::number(took)));

    const qint64 waited = m_window->link().lastWaitMs();
    // Both clocks count whole milliseconds from their own start; the margin
    // only absorbs that rounding, far below what a made-up figure would miss by.
    QVERIFY2(waited >= 4000 && waited <= took + 50, qPrintable(u"%1 of %2"_s.arg(waited).arg(took)));
    QCOMPARE(m_user->messages(),
             QStringList{u"Line 1 of 4, \"first\", was not confirmed: %1. It may have been "
                         u"spoken. The speech was stopped: the 3 lines after it were not spoken."
                         u"\n\nCheck that the world client is running and answers, then press "
                         u"\"Go On\" to speak the lines left from line 1 on; line 1 may then be "
                         u"spoken twice."_s.arg(
                             ClientLink::ReasonText(ClientLink::Result::NoAnswer, waited))});
    QVERIFY(m_user->messages().first().contains(u"after 5 seconds"_s));
    QCOMPARE(m_client->spokenLines().size(), 1);
}

namespace {

// Consecutive repeats of the same line counted together: busy attempts.
QList<QPair<QByteArray, int>> attempts(const QList<QByteArray> &lines)
{
    QList<QPair<QByteArray, int>> result;
    for (const QByteArray &line : lines) {
        if (!result.isEmpty() && result.last().first == line)
            ++result.last().second;
        else
            result.append({line, 1});
    }
    return result;
}

} // namespace

void TestSpeak::clickDuringABusyBackOffStartsAfterTheHandOver()
{
    // Twenty "6" before each "0": the link backs off for a good part of a
    // second on every line, processing the window's events meanwhile.
    m_client = std::make_unique<WorldClient>(QStringList{u"--busy"_s, u"20"_s});
    openWindow();
    QGuiApplication::styleHints()->setMouseDoubleClickInterval(10);
    m_user->paste("Text1", u"first"_s);
    QVERIFY(m_user->chooseDelay());

    QTimer::singleShot(200, m_window.get(), [this] {
        m_user->paste("Text1", u"inner"_s);
        QVERIFY(m_user->click("Command2"));
    });
    QVERIFY(m_user->speak());

    // The inner speech started only once "first" was handed over, and the
    // outer one went on with its own last line after it.
    using A = QList<QPair<QByteArray, int>>;
    QCOMPARE(attempts(m_client->spokenLines()), (A{{"first", 21}, {"inner", 21}, {"", 42}}));
    QVERIFY(m_user->messages().isEmpty());
    // Both speeches, busy attempts not counted.
    QCOMPARE(m_user->status(), u"4 lines spoken"_s);
}

void TestSpeak::escapeDuringABusyBackOffStopsAtOnce()
{
    m_client = std::make_unique<WorldClient>(QStringList{u"--busy"_s, u"1000000"_s});
    openWindow();
    m_user->paste("Text1", u"first\r\nsecond"_s);
    QVERIFY(m_user->chooseDelay());

    QElapsedTimer sinceEscape;
    QTimer::singleShot(300, m_window.get(), [&] {
        sinceEscape.start();
        QTest::keyClick(m_window.get(), Qt::Key_Escape);
    });
    QVERIFY(m_user->speak());
    QVERIFY2(sinceEscape.elapsed() < 1000, qPrintable(QString::number(sinceEscape.elapsed())));
    const QList<QByteArray> spoken = m_client->spokenLines();
    QVERIFY(!spoken.isEmpty());
    QCOMPARE(spoken, QList<QByteArray>(spoken.size(), "first"));
    QVERIFY(m_user->messages().isEmpty());
    QCOMPARE(m_user->status(), u"Stopped\n0 lines spoken\nGo on: 3 lines left"_s);
}

void TestSpeak::doubleClickSpeaksOnceALaterClickNests()
{
    m_client = std::make_unique<WorldClient>();
    openWindow();
    m_user->paste("Text1", u"one"_s);
    QVERIFY(m_user->chooseDelay(u"2"_s));
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();

    QString nested;
    QString afterNested;
    // The second click of a double-click, during the first pause.
    QTimer::singleShot(qMin(100, interval / 2), m_window.get(),
                       [this] { QVERIFY(m_user->click("Command2")); });
    // A click well after: a second speech, inside the first. Its handler
    // returns when that speech has ended.
    QTimer::singleShot(interval + 300, m_window.get(), [&] {
        QTimer::singleShot(400, m_window.get(), [&] { nested = m_user->status(); });
        QVERIFY(m_user->click("Command2"));
        afterNested = m_user->status();
    });
    QVERIFY(m_user->speak());

    QCOMPARE(m_client->spokenLines(), (QList<QByteArray>{"one", "one", "", ""}));
    QCOMPARE(nested, u"Line 1 of 2\nPause: 2 s left\n2 under way"_s);
    QVERIFY2(afterNested.startsWith(u"Line 1 of 2\nPause: "_s) &&
                 !afterNested.contains(u"under way"_s),
             qPrintable(afterNested));
    QVERIFY(m_user->messages().isEmpty());
}

void TestSpeak::clicksPastTheCapAreRefused()
{
    m_client = std::make_unique<WorldClient>();
    openWindow();
    m_user->paste("Text1", u"x"_s);
    QVERIFY(m_user->chooseDelay(u"1000"_s));
    // Clicks far apart enough to be no double-click, but not seconds apart.
    QGuiApplication::styleHints()->setMouseDoubleClickInterval(10);

    const int clicks = Vuderid::MaxRunsUnderWay + 3;
    int clicked = 1; // the first click below
    QString statusAtCap;
    // Each click's handler runs its speech to the end, so the next click is
    // set up before it: every one comes in the pause of the one before.
    std::function<void()> clickAgain = [&] {
        if (clicked < clicks) {
            ++clicked;
            QTimer::singleShot(40, m_window.get(), clickAgain);
            QVERIFY(m_user->click("Command2"));
            return;
        }
        statusAtCap = m_user->status();
        QTest::keyClick(m_window.get(), Qt::Key_Escape);
    };
    QTimer::singleShot(40, m_window.get(), clickAgain);
    QVERIFY(m_user->speak());

    QCOMPARE(clicked, clicks);
    QVERIFY2(statusAtCap.endsWith(u"\n%1 under way"_s.arg(Vuderid::MaxRunsUnderWay)),
             qPrintable(statusAtCap));
    QCOMPARE(m_client->spokenLines(), QList<QByteArray>(Vuderid::MaxRunsUnderWay, "x"));
    const QStringList told = m_user->messages();
    QCOMPARE(told.size(), 3);
    for (const QString &text : told)
        QVERIFY2(text.startsWith(u"16 speeches are under way already"_s), qPrintable(text));
    // Each had its first line taken; each leaves its empty last line.
    QCOMPARE(m_user->status(), u"Stopped\n16 lines spoken\nGo on: 16 lines left"_s);
}

void TestSpeak::warnsOfWhatCannotBeSent_data()
{
    QTest::addColumn<QString>("speech");
    QTest::addColumn<QStringList>("fragments");

    QTest::newRow("emoji and CJK")
        << u"smile \U0001F600 and \u4E2D\u6587 \U0001F600 <wave>"_s
        << QStringList{u"The speech holds 4 characters the world client cannot take: "
                       u"\"\U0001F600\", \"\u4E2D\", \"\u6587\". They will arrive as \"?\"."
                       u"\n\nSpeak them as \"?\" anyway?"_s};
    QTest::newRow("one NUL") << u"a\u0000b"_s
                             << QStringList{u"1 NUL character cuts its line short: the rest of that "
                                            u"line will not be spoken.\n\nSpeak the speech "
                                            u"anyway, with that line cut short?"_s};
    QTest::newRow("both") << u"\u0000 \u0000 \u2603"_s
                          << QStringList{u"The speech holds 1 character the world client cannot "
                                         u"take: \"\u2603\". It will arrive as \"?\". 2 NUL "
                                         u"characters cut their lines short: the rest of those "
                                         u"lines will not be spoken.\n\nSpeak the speech anyway?"_s};
}

void TestSpeak::warnsOfWhatCannotBeSent()
{
    QFETCH(QString, speech);
    QFETCH(QStringList, fragments);
    m_client = std::make_unique<WorldClient>();
    openWindow();
    m_user->paste("Text1", speech);
    QVERIFY(m_user->chooseDelay());

    // "Cancel": nothing goes out.
    QVERIFY(m_user->speak());
    QCOMPARE(m_user->told().size(), 1);
    QCOMPARE(m_user->told().first().kind, messages::Kind::Question);
    for (const QString &fragment : fragments)
        QVERIFY2(m_user->messages().first().contains(fragment),
                 qPrintable(m_user->messages().first()));
    QCOMPARE(m_user->status(), u"Speech not spoken"_s);
    QTest::qWait(50);
    QVERIFY(m_client->spokenLines().isEmpty());

    // "Speak Anyway": asked once, then spoken as the code page allows.
    m_user->clearMessages();
    m_user->setAnswer(true);
    QVERIFY(m_user->speak());
    QTRY_COMPARE(m_user->status(), u"2 lines spoken"_s);
    QCOMPARE(m_user->told().size(), 1);
    QCOMPARE(m_client->spokenLines().size(), 2);
}

void TestSpeak::wordLongerThanAChatLineArrivesInPieces()
{
    // A link of 400 characters in the middle of a line.
    const QString word = u"https://example.org/"_s + QString(380, u'x');
    m_client = std::make_unique<WorldClient>();
    openWindow();
    m_user->paste("Text1", u"look at "_s + word + u" now"_s);
    QVERIFY(m_user->chooseDelay());
    QVERIFY(m_user->speak());
    QVERIFY(m_user->messages().isEmpty());

    const QList<QByteArray> spoken = m_client->spokenLines();
    QByteArray joined;
    int pieces = 0;
    for (qsizetype i = 0; i < spoken.size(); ++i) {
        QVERIFY2(spoken[i].size() <= 254, qPrintable(QString::number(spoken[i].size())));
        // The only empty chat line is the one every speech ends with.
        QCOMPARE(spoken[i].isEmpty(), i + 1 == spoken.size());
        if (spoken[i].trimmed().startsWith("https:") || spoken[i].trimmed().startsWith("xxx"))
            ++pieces;
        joined += spoken[i];
    }
    QCOMPARE(pieces, 2);
    QCOMPARE(joined.replace(' ', ""), (u"lookat"_s + word + u"now"_s).toLatin1());
}

namespace {
// Steps of a test at fixed times from its start, each run from the event
// loop (a click that speaks returns only when its speech has ended).
class Script
{
public:
    explicit Script(QObject *context)
        : m_context(context)
    {
        m_clock.start();
    }
    void at(int ms, std::function<void()> step)
    {
        QTimer::singleShot(qMax<qint64>(0, ms - m_clock.elapsed()), m_context, std::move(step));
    }
    qint64 now() const { return m_clock.elapsed(); }

private:
    QObject *m_context;
    QElapsedTimer m_clock;
};

// When each chat line reached the client, on the script's clock, as seen
// by polling its request log.
class Arrivals
{
public:
    Arrivals(const WorldClient &client, const Script &script, QObject *context)
    {
        m_poll.setInterval(5);
        QObject::connect(&m_poll, &QTimer::timeout, context, [this, &client, &script] {
            const qsizetype count = client.spokenLines().size();
            while (m_at.size() < count)
                m_at.append(script.now());
        });
        m_poll.start();
    }
    const QList<qint64> &at() const { return m_at; }

private:
    QTimer m_poll;
    QList<qint64> m_at;
};

// The chat lines the client showed, without the joins and leaves.
QStringList shownLines(const WorldClient &client)
{
    QStringList shown;
    for (const QString &line : client.chat())
        if (line.startsWith(u"Vuderid: "_s))
            shown.append(line.mid(9));
    return shown;
}

// Delivers a close from another thread after ms, as the window system would
// while the window's thread is busy in a library call.
std::thread closeLater(QWindow *window, int ms)
{
    return std::thread([window, ms] {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        QWindowSystemInterface::handleCloseEvent(window);
    });
}

} // namespace

void TestSpeak::pauseHoldsAndResumeGoesOnWithTheRestOfThePause_data()
{
    QTest::addColumn<int>("key"); // 0: the button
    QTest::newRow("button") << 0;
    QTest::newRow("F12") << int(Qt::Key_F12);
    QTest::newRow("Pause key") << int(Qt::Key_Pause);
}

void TestSpeak::pauseHoldsAndResumeGoesOnWithTheRestOfThePause()
{
    QFETCH(int, key);
    m_client = std::make_unique<WorldClient>();
    openWindow();
    m_user->paste("Text1", u"a\r\nb\r\nc"_s);
    QVERIFY(m_user->chooseDelay(u"1"_s));
    auto *button = m_user->child<QPushButton>("Command14");
    QVERIFY(!button->isVisible());
    const auto press = [&] {
        if (key)
            QTest::keyClick(m_window.get(), Qt::Key(key));
        else
            QVERIFY(m_user->click("Command14"));
    };

    Script script(m_window.get());
    Arrivals arrivals(*m_client, script, m_window.get());
    QString caption;
    QString held;
    QString heldLater;
    QList<QByteArray> spokenWhileHeld;
    qint64 heldAt = 0;
    qint64 resumedAt = 0;
    // Held 700 ms into the first pause, for 1.5 s.
    script.at(700, [&] {
        QCOMPARE(button->text(), u"Pause"_s);
        heldAt = script.now();
        press();
        caption = button->text();
        held = m_user->status();
    });
    script.at(2200, [&] {
        heldLater = m_user->status();
        spokenWhileHeld = m_client->spokenLines();
        resumedAt = script.now();
        press();
        QCOMPARE(button->text(), u"Pause"_s);
    });
    QVERIFY(m_user->speak());

    QCOMPARE(caption, u"Resume"_s);
    QCOMPARE(held, u"Line 1 of 4\nHeld: 1 s left"_s);
    QCOMPARE(heldLater, held); // the count stood still
    QCOMPARE(spokenWhileHeld, QList<QByteArray>{"a"});
    QCOMPARE(m_client->spokenLines(), (QList<QByteArray>{"a", "b", "c", ""}));
    // "b" came after the rest of the pause, not after a whole second.
    QTRY_COMPARE(arrivals.at().size(), 4);
    const qint64 rest = 1000 - (heldAt - arrivals.at()[0]);
    const qint64 waited = arrivals.at()[1] - resumedAt;
    QVERIFY2(waited >= rest - 50 && waited < 900,
             qPrintable(u"%1 ms after Resume, %2 ms expected"_s.arg(waited).arg(rest)));
    QCOMPARE(m_user->status(), u"4 lines spoken"_s);
    QVERIFY(!button->isVisible());
    QVERIFY(m_user->messages().isEmpty());
}

void TestSpeak::pauseHoldsNestedSpeeches()
{
    // Clicks on "Speak Text" a moment apart are two speeches.
    QGuiApplication::styleHints()->setMouseDoubleClickInterval(10);
    m_client = std::make_unique<WorldClient>();
    openWindow();
    m_user->paste("Text1", u"o1\r\no2"_s);
    QVERIFY(m_user->chooseDelay(u"1"_s));

    Script script(m_window.get());
    QString held;
    QString heldLater;
    QList<QByteArray> spokenWhileHeld;
    script.at(300, [&] {
        m_user->paste("Text1", u"i1\r\ni2"_s);
        QVERIFY(m_user->click("Command2")); // returns when the inner speech has ended
    });
    script.at(700, [&] {
        QVERIFY(m_user->click("Command14"));
        held = m_user->status();
    });
    script.at(2000, [&] {
        heldLater = m_user->status();
        spokenWhileHeld = m_client->spokenLines();
        QVERIFY(m_user->click("Command14"));
    });
    QVERIFY(m_user->speak());

    QCOMPARE(held, u"Line 1 of 3\nHeld: 1 s left\n2 under way"_s);
    QCOMPARE(heldLater, held);
    QCOMPARE(spokenWhileHeld, (QList<QByteArray>{"o1", "i1"}));
    QCOMPARE(m_client->spokenLines(), (QList<QByteArray>{"o1", "i1", "i2", "", "o2", ""}));
    QCOMPARE(m_user->status(), u"6 lines spoken"_s);
}

void TestSpeak::stopAndCloseWorkWhileHeld_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Escape") << u"escape"_s;
    QTest::newRow("Stop") << u"stop"_s;
    QTest::newRow("close box") << u"close"_s;
}

void TestSpeak::stopAndCloseWorkWhileHeld()
{
    QFETCH(QString, how);
    m_client = std::make_unique<WorldClient>();
    openWindow();
    m_user->paste("Text1", u"a\r\nb"_s);
    QVERIFY(m_user->chooseDelay(u"1"_s));

    Script script(m_window.get());
    script.at(300, [&] { QVERIFY(m_user->click("Command14")); });
    script.at(800, [&] {
        if (how == u"escape")
            QTest::keyClick(m_window.get(), Qt::Key_Escape);
        else if (how == u"stop")
            QVERIFY(m_user->click("Command13"));
        else
            QWindowSystemInterface::handleCloseEvent(m_window->windowHandle());
    });
    QVERIFY(m_user->speak());
    // Not held on: over at once (a close leaves the client first).
    QVERIFY2(script.now() < 5000, qPrintable(QString::number(script.now())));

    QCOMPARE(m_client->spokenLines(), QList<QByteArray>{"a"});
    if (how == u"close") {
        QTRY_VERIFY(!m_window->isVisible());
        QTRY_COMPARE(m_client->operations().last(), u"UNREGISTER"_s);
        return;
    }
    QCOMPARE(m_user->status(), u"Stopped\n1 line spoken\nGo on: 2 lines left"_s);
    QCOMPARE(m_user->child<QPushButton>("Command14")->text(), u"Go On"_s);
    // The hold ended with the speeches: the next one is spoken whole.
    QVERIFY(m_user->chooseDelay());
    m_user->paste("Text1", u"next"_s);
    QVERIFY(m_user->speak());
    QCOMPARE(m_client->spokenLines(), (QList<QByteArray>{"a", "next", ""}));
}

void TestSpeak::speechStartedWhileHeldWaitsForResume()
{
    // Clicks on "Speak Text" a moment apart are two speeches.
    QGuiApplication::styleHints()->setMouseDoubleClickInterval(10);
    m_client = std::make_unique<WorldClient>();
    openWindow();
    m_user->paste("Text1", u"o1\r\no2"_s);
    QVERIFY(m_user->chooseDelay(u"1"_s));

    Script script(m_window.get());
    Arrivals arrivals(*m_client, script, m_window.get());
    QString waiting;
    QList<QByteArray> spokenWhileHeld;
    qint64 resumedAt = 0;
    script.at(300, [&] { QTest::keyClick(m_window.get(), Qt::Key_F12); });
    script.at(500, [&] {
        m_user->paste("Text1", u"new"_s);
        QVERIFY(m_user->click("Command2"));
    });
    script.at(1200, [&] {
        waiting = m_user->status();
        spokenWhileHeld = m_client->spokenLines();
        resumedAt = script.now();
        QTest::keyClick(m_window.get(), Qt::Key_F12);
    });
    QVERIFY(m_user->speak());

    // The new speech is under way, but held with the other before its first line.
    QCOMPARE(waiting, u"Line 1 of 2\nHeld\n2 under way"_s);
    QCOMPARE(spokenWhileHeld, QList<QByteArray>{"o1"});
    QCOMPARE(m_client->spokenLines(), (QList<QByteArray>{"o1", "new", "", "o2", ""}));
    QTRY_COMPARE(arrivals.at().size(), 5);
    QVERIFY2(arrivals.at()[1] - resumedAt < 500, qPrintable(QString::number(arrivals.at()[1])));
    QCOMPARE(m_user->status(), u"5 lines spoken"_s);
}

void TestSpeak::goOnAfterEscapeSpeaksWhatNestedSpeechesLeft()
{
    // Clicks on "Speak Text" a moment apart are two speeches.
    QGuiApplication::styleHints()->setMouseDoubleClickInterval(10);
    m_client = std::make_unique<WorldClient>();
    openWindow();
    m_user->paste("Text1", u"o1\r\no2\r\no3"_s);
    QVERIFY(m_user->chooseDelay(u"1"_s));

    Script script(m_window.get());
    script.at(300, [&] {
        m_user->paste("Text1", u"i1\r\ni2"_s);
        QVERIFY(m_user->click("Command2"));
    });
    script.at(700, [&] { QTest::keyClick(m_window.get(), Qt::Key_Escape); });
    QVERIFY(m_user->speak());

    QCOMPARE(m_client->spokenLines(), (QList<QByteArray>{"o1", "i1"}));
    QCOMPARE(m_user->status(), u"Stopped\n2 lines spoken\nGo on: 5 lines left"_s);
    auto *button = m_user->child<QPushButton>("Command14");
    QCOMPARE(button->text(), u"Go On"_s);
    QVERIFY(!m_user->child("Command13")->isVisible());

    // The inner speech's rest first, then the outer one's; with the pause
    // setting of now, and the speech box left as it is.
    QVERIFY(m_user->chooseDelay());
    QVERIFY(m_user->click("Command14"));
    QCOMPARE(m_client->spokenLines(), (QList<QByteArray>{"o1", "i1", "i2", "", "o2", "o3", ""}));
    QCOMPARE(m_user->listedLines(), (QStringList{u"i2"_s, QString(), u"o2"_s, u"o3"_s, QString()}));
    QCOMPARE(m_user->text("Text1"), u"i1\r\ni2"_s);
    QCOMPARE(m_user->status(), u"5 lines spoken"_s);
    QVERIFY(!button->isVisible());
    QVERIFY(m_user->messages().isEmpty());
}

void TestSpeak::goOnAfterALineNeverAnswered()
{
    m_client = std::make_unique<WorldClient>(QStringList{u"--no-answer"_s, u"2"_s});
    openWindow();
    m_user->paste("Text1", u"a\r\nb\r\nc"_s);
    QVERIFY(m_user->chooseDelay());
    QVERIFY(m_user->speak());

    const QStringList told = m_user->takeMessages();
    QCOMPARE(told.size(), 1);
    QVERIFY2(told.first().startsWith(u"Line 2 of 4, \"b\", was not confirmed: "_s),
             qPrintable(told.first()));
    QCOMPARE(m_user->status(), u"2 of 4 unconfirmed\n1 line spoken\nGo on: 3 lines left"_s);

    QVERIFY(m_user->click("Command14"));
    QCOMPARE(m_user->status(), u"3 lines spoken"_s);
    // Every line shown once in the chat, "b" when it was sent again.
    QTRY_COMPARE(shownLines(*m_client), (QStringList{u"a"_s, u"b"_s, u"c"_s, u"(empty line)"_s}));
    QVERIFY(m_user->messages().isEmpty());
}

void TestSpeak::doubleClickOnGoOnDoesNotHold()
{
    m_client = std::make_unique<WorldClient>();
    openWindow();
    m_user->paste("Text1", u"a\r\nb"_s);
    QVERIFY(m_user->chooseDelay(u"1000"_s));
    QTimer::singleShot(200, m_window.get(),
                       [this] { QTest::keyClick(m_window.get(), Qt::Key_Escape); });
    QVERIFY(m_user->speak());
    QVERIFY(m_user->chooseDelay(u"1"_s));

    // The second click lands on the button when it already reads "Pause".
    QString caption;
    QString status;
    QTimer::singleShot(100, m_window.get(), [&] {
        caption = m_user->child<QPushButton>("Command14")->text();
        QVERIFY(m_user->click("Command14"));
        status = m_user->status();
    });
    // Were it held, this would end it.
    QTimer::singleShot(6000, m_window.get(),
                       [this] { QTest::keyClick(m_window.get(), Qt::Key_Escape); });
    QVERIFY(m_user->click("Command14"));
    QCOMPARE(caption, u"Pause"_s);
    QCOMPARE(status, u"Line 1 of 2\nPause: 1 s left"_s);
    QCOMPARE(m_client->spokenLines(), (QList<QByteArray>{"a", "b", ""}));
    QCOMPARE(m_user->status(), u"2 lines spoken"_s);
}

void TestSpeak::goOnIsDroppedByANewSpeechOrALoad_data()
{
    QTest::addColumn<bool>("load");
    QTest::newRow("new speech") << false;
    QTest::newRow("load") << true;
}

void TestSpeak::goOnIsDroppedByANewSpeechOrALoad()
{
    QFETCH(bool, load);
    QTemporaryDir folder;
    QFile saved(folder.filePath(u"saved.txt"_s));
    QVERIFY(saved.open(QIODevice::WriteOnly) && saved.write("loaded\r\n") > 0);
    saved.close();
    m_client = std::make_unique<WorldClient>();
    openWindow();
    m_window->setProgramFolder(folder.path());
    m_user->paste("Text1", u"a\r\nb"_s);
    QVERIFY(m_user->chooseDelay(u"1000"_s));
    QTimer::singleShot(200, m_window.get(),
                       [this] { QTest::keyClick(m_window.get(), Qt::Key_Escape); });
    QVERIFY(m_user->speak());
    auto *button = m_user->child<QPushButton>("Command14");
    QVERIFY(button->isVisible());
    QCOMPARE(m_user->status(), u"Stopped\n1 line spoken\nGo on: 2 lines left"_s);

    if (load) {
        QVERIFY(m_user->load(u"saved.txt"_s));
        QVERIFY(m_user->text("Text1").startsWith(u"loaded"_s));
        QVERIFY(!m_user->status().contains(u"Go on"_s));
    } else {
        QVERIFY(m_user->chooseDelay());
        m_user->paste("Text1", u"x"_s);
        QVERIFY(m_user->speak());
        QCOMPARE(m_user->status(), u"2 lines spoken"_s);
    }
    QVERIFY(!button->isVisible());
    QVERIFY(m_user->messages().isEmpty());
}

void TestSpeak::nothingIsUnderWayWhileTheQuestionIsOpen()
{
    // Clicks on "Speak Text" a moment apart are two speeches.
    QGuiApplication::styleHints()->setMouseDoubleClickInterval(10);
    m_client = std::make_unique<WorldClient>();
    openWindow();
    m_user->holdQuestions();
    const QString unsendable = u"snow \u2603"_s;
    m_user->paste("Text1", unsendable);
    QVERIFY(m_user->chooseDelay());

    // The question waits; nothing is under way, and "Cancel" says so.
    QVERIFY(m_user->speak());
    QCOMPARE(m_user->openQuestions(), 1);
    QCOMPARE(m_user->status(), QString());
    QVERIFY(!m_user->child("Command13")->isVisible());
    QVERIFY(!m_user->child("Command14")->isVisible());
    m_user->answerQuestion(false);
    QCOMPARE(m_user->status(), u"Speech not spoken"_s);
    QVERIFY(m_client->spokenLines().isEmpty());

    // A question about a speech started during another's pause holds that
    // other up no more than it shows it stopped.
    m_user->paste("Text1", u"o1\r\no2"_s);
    QVERIFY(m_user->chooseDelay(u"1"_s));
    Script script(m_window.get());
    QString whileAsked;
    QList<QByteArray> spokenWhileAsked;
    script.at(300, [&] {
        m_user->paste("Text1", unsendable);
        QVERIFY(m_user->click("Command2"));
    });
    script.at(1500, [&] {
        whileAsked = m_user->status();
        spokenWhileAsked = m_client->spokenLines();
        QCOMPARE(m_user->openQuestions(), 1);
        m_user->answerQuestion(true);
    });
    QVERIFY(m_user->speak());

    QCOMPARE(spokenWhileAsked, (QList<QByteArray>{"o1", "o2"}));
    QVERIFY2(whileAsked.startsWith(u"Line 2 of 3\nPause: "_s) && !whileAsked.contains(u"under way"),
             qPrintable(whileAsked));
    // "Speak Anyway" started it inside the pause that was under way.
    QCOMPARE(m_client->spokenLines(), (QList<QByteArray>{"o1", "o2", "snow ?", "", ""}));
    QCOMPARE(m_user->status(), u"5 lines spoken"_s);
}

void TestSpeak::speechGoesOnWhileReplaceIsOpen()
{
    QTemporaryDir folder;
    QFile existing(folder.filePath(u"taken.txt"_s));
    QVERIFY(existing.open(QIODevice::WriteOnly) && existing.write("old\r\n") > 0);
    existing.close();
    m_client = std::make_unique<WorldClient>();
    openWindow();
    m_window->setProgramFolder(folder.path());
    messages::setHandler({}); // the real box, as the user sees it
    m_user->paste("Text1", u"1\r\n2\r\n3"_s);
    QVERIFY(m_user->chooseDelay(u"1"_s));

    Script script(m_window.get());
    QList<QByteArray> spokenWhileAsked;
    QString asked;
    script.at(300, [&] { QVERIFY(m_user->saveAs(u"taken"_s)); });
    // The last pause has begun by now; the box is still open.
    script.at(3500, [&] {
        spokenWhileAsked = m_client->spokenLines();
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (!box || !box->isVisible())
                continue;
            asked = box->text();
            for (QAbstractButton *b : box->buttons())
                if (b->text() == u"Cancel"_s)
                    QTest::mouseClick(b, Qt::LeftButton);
        }
    });
    QVERIFY(m_user->speak());

    QVERIFY2(asked.contains(u"taken"_s), qPrintable(asked));
    QCOMPARE(spokenWhileAsked, (QList<QByteArray>{"1", "2", "3", ""}));
    QCOMPARE(m_user->status(), u"4 lines spoken"_s);
    QTRY_COMPARE(messages::openCount(m_window.get()), 0);
}

void TestSpeak::eachFailedSpeechIsReportedWithItsOwnLine()
{
    // Always busy: each speech gives up on its first line.
    m_client = std::make_unique<WorldClient>(QStringList{u"--busy"_s, u"1000000"_s});
    openWindow();
    QGuiApplication::styleHints()->setMouseDoubleClickInterval(10);
    m_user->paste("Text1", u"First"_s);
    QVERIFY(m_user->chooseDelay());
    // Clicked during the first speech's back-off.
    QTimer::singleShot(300, m_window.get(), [this] {
        m_user->paste("Text1", u"Second"_s);
        QVERIFY(m_user->click("Command2"));
    });
    QVERIFY(m_user->speak());
    QTRY_COMPARE_WITH_TIMEOUT(m_user->messages().size(), 2, 3 * int(ClientLink::BusyLimitMs));

    const QStringList told = m_user->messages();
    QVERIFY2(told[0].startsWith(
                 u"Line 1 of 2, \"First\", was not spoken: the world client stayed busy"_s),
             qPrintable(told[0]));
    QVERIFY2(told[1].startsWith(
                 u"Line 1 of 2, \"Second\", was not spoken: the world client stayed busy"_s),
             qPrintable(told[1]));
    QTRY_COMPARE(m_user->status(), u"Line 1 of 2 failed\n0 lines spoken\nGo on: 2 lines left"_s);
}

void TestSpeak::statusRowsFitTheirLabel_data()
{
    QTest::addColumn<QString>("family"); // empty: the window's own face
    QTest::newRow("window's face") << QString();
    // Wine falls back to a serif face when it lacks the system's.
    QTest::newRow("serif") << u"DejaVu Serif"_s;
}

void TestSpeak::statusRowsFitTheirLabel()
{
    QFETCH(QString, family);
    openWindow(u"no-such-library"_s);
    auto *label = m_user->child<QLabel>("Label12");
    QFont font = label->font();
    if (!family.isEmpty())
        font.setFamily(family);
    const QFontMetrics metrics(font);
    const int width = label->contentsRect().width();
    // Three rows at most, whole.
    QVERIFY2(3 * metrics.lineSpacing() <= label->contentsRect().height(),
             qPrintable(QString::number(metrics.lineSpacing())));

    using S = SpeakStatus;
    // Every row in its full form, for figures up to these: hundreds of lines,
    // minutes of pause, a few lines to go on with; a failure in a speech of
    // dozens.
    const QList<S::Row> rows{S::lineRow(999, 999),
                             S::pauseRow(999),
                             S::pauseRow(999, true),
                             S::heldRow(),
                             S::underWayRow(Vuderid::MaxRunsUnderWay),
                             S::spokenRow(9999),
                             S::spokenRow(1),
                             S::stoppedRow(),
                             S::failedRow(9, 99),
                             S::linesLeftRow(9),
                             S::linesLeftRow(1),
                             S::notSpokenRow()};
    for (const S::Row &row : rows)
        QVERIFY2(metrics.horizontalAdvance(row.first()) <= width,
                 qPrintable(u"\"%1\" is %2 pixels wide, the label %3"_s.arg(row.first())
                                .arg(metrics.horizontalAdvance(row.first()))
                                .arg(width)));
    // Beyond them a shorter form, which keeps the figures, for any figure.
    // (A speech file the window loads holds at most some 33 million lines.)
    const qsizetype huge = 99'999'999;
    for (const S::Row &row : {S::lineRow(huge, huge), S::pauseRow(huge), S::pauseRow(huge, true),
                              S::spokenRow(huge), S::failedRow(huge, huge), S::linesLeftRow(huge)})
        QVERIFY2(metrics.horizontalAdvance(row.last()) <= width, qPrintable(row.last()));
}

void TestSpeak::lineWithItsStatusCountsAsSpoken_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("chat");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("told"); // the beginning of the one message

    QTest::newRow("the speech goes on") << QStringList{u"--status-only"_s, u"2"_s}
                                        << QStringList{u"a"_s, u"b"_s, u"c"_s, u"(empty line)"_s}
                                        << u"4 lines spoken"_s << QString();
    QTest::newRow("the next line judged on its own")
        << QStringList{u"--status-only"_s, u"2"_s, u"--no-answer"_s, u"3"_s}
        << QStringList{u"a"_s, u"b"_s}
        << u"3 of 4 unconfirmed\n2 lines spoken\nGo on: 2 lines left"_s
        << u"Line 3 of 4, \"c\", was not confirmed: "_s;
}

void TestSpeak::lineWithItsStatusCountsAsSpoken()
{
    QFETCH(QStringList, options);
    QFETCH(QStringList, chat);
    QFETCH(QString, status);
    QFETCH(QString, told);
    m_client = std::make_unique<WorldClient>(options);
    openWindow();
    m_user->paste("Text1", u"a\r\nb\r\nc"_s);
    QVERIFY(m_user->chooseDelay());
    QVERIFY(m_user->speak());

    QTRY_COMPARE(shownLines(*m_client), chat);
    QCOMPARE(m_user->status(), status);
    const QStringList messages = m_user->messages();
    QCOMPARE(messages.size(), told.isEmpty() ? 0 : 1);
    if (!told.isEmpty())
        QVERIFY2(messages.first().startsWith(told), qPrintable(messages.first()));
    // "b" went out once: nothing is repeated.
    QCOMPARE(m_client->spokenLines().count("b"), 1);
}

void TestSpeak::closeFromTheWindowSystemDuringAStalledCall_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("never answered") << u"--no-answer"_s;
    QTest::newRow("status, never completed") << u"--status-only"_s;
}

void TestSpeak::closeFromTheWindowSystemDuringAStalledCall()
{
    QFETCH(QString, mode);
    m_client = std::make_unique<WorldClient>(QStringList{mode, u"2"_s});
    openWindow();
    m_user->paste("Text1", u"a\r\nb\r\nc"_s);
    QVERIFY(m_user->chooseDelay());

    // The close comes while the window waits on "b".
    std::thread closer = closeLater(m_window->windowHandle(), 1000);
    QVERIFY(m_user->speak());
    closer.join();
    QTRY_VERIFY(!m_window->isVisible());
    // "b" was the line in hand: nothing after it.
    QCOMPARE(m_client->spokenLines(), (QList<QByteArray>{"a", "b"}));
    QVERIFY(!m_window->link().isStarted());
    QCOMPARE(messages::openCount(m_window.get()), 0);
}

void TestSpeak::closeFromTheWindowSystemWhileAMessageIsOpen()
{
    openWindow();             // no client: the speech fails at once, with a message
    messages::setHandler({}); // a real box
    m_user->paste("Text1", u"a"_s);
    QVERIFY(m_user->chooseDelay());
    QVERIFY(m_user->speak());
    QTRY_COMPARE(messages::openCount(m_window.get()), 1);

    QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::SynchronousDelivery>(
        m_window->windowHandle());
    QVERIFY(!m_window->isVisible());
    QCOMPARE(messages::openCount(m_window.get()), 0);
}

QTEST_MAIN(TestSpeak)
#include "tst_speak.moc"
