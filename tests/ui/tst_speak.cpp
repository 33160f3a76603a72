#include "link/clientlink.h"
#include "ui/vuderid.h"
#include "windowuser.h"
#include "worldclient.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyleHints>
#include <QTimer>

#include <functional>
#include <memory>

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
    m_client = std::make_unique<WorldClient>(
        busy ? QStringList{u"--busy"_s, QString::number(busy)} : QStringList{});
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

    QCOMPARE(seen, (QStringList{u"Line 1 of 4\nPause: 3 s left"_s,
                                u"Line 1 of 4\nPause: 2 s left"_s}));
    QCOMPARE(m_client->spokenLines(), QList<QByteArray>{"first"});
    QCOMPARE(m_user->status(), u"Stopped after line 1 of 4"_s);
    QVERIFY(!stop->isVisible());
    QVERIFY(m_user->messages().isEmpty());

    // The next action clears it.
    QVERIFY(m_user->click("Text1"));
    QTest::keyClicks(m_user->child<QPlainTextEdit>("Text1"), u"x"_s);
    QCOMPARE(m_user->status(), QString());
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
    QVERIFY2(stopTookMs < 2000, qPrintable(QString::number(stopTookMs)));

    // Every line up to the stop, once, in order, and none after.
    const QList<QByteArray> spoken = m_client->spokenLines();
    QVERIFY(spoken.size() > 0 && spoken.size() < Lines);
    QCOMPARE(spoken, WorldClient::bytesOf(lines.mid(0, spoken.size())));
    QCOMPARE(m_user->status(), u"Stopped after line %1 of %2"_s.arg(spoken.size()).arg(Lines + 1));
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
    QCOMPARE(m_user->status(), u"Not spoken: lines 1 to 2 of 2"_s);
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
                         u"The speech was stopped: 3 lines were not spoken."_s.arg(
                             ClientLink::ReasonText(ClientLink::Result::NoClient,
                                                    m_window->link().lastWaitMs()))});
    QCOMPARE(m_user->status(), u"Not spoken: lines 1 to 3 of 3"_s);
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
    QVERIFY2(told.first().startsWith(u"Line 2 of 4, \"second\", was not spoken: "_s),
             qPrintable(told.first()));
    QVERIFY(told.first().endsWith(u"The speech was stopped: 3 lines were not spoken."_s));
    const qint64 waited = m_window->link().lastWaitMs();
    QVERIFY(told.first().contains(ClientLink::ReasonText(ClientLink::Result::NoClient, waited)) ||
            told.first().contains(ClientLink::ReasonText(ClientLink::Result::Dropped, waited)));
    QCOMPARE(m_user->status(), u"Not spoken: lines 2 to 4 of 4"_s);
}

void TestSpeak::unfinishedAnswerStopsTheRunWithTheTimeWaited_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::newRow("stalled") << QStringList{u"--stall"_s, u"1"_s};
    QTest::newRow("one byte a second") << QStringList{u"--trickle"_s, u"1000"_s};
}

void TestSpeak::unfinishedAnswerStopsTheRunWithTheTimeWaited()
{
    QFETCH(QStringList, options);
    m_client = std::make_unique<WorldClient>(options);
    openWindow();
    const bool stalled = options.first() == u"--stall"_s;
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
    const QString line = stalled ? u"Line 2 of 4, \"second\""_s : u"Line 1 of 4, \"first\""_s;
    const QString left = stalled ? u"3 lines"_s : u"4 lines"_s;
    QCOMPARE(m_user->messages(),
             QStringList{u"%1, was not spoken: %2. The speech was stopped: %3 were not spoken."_s
                                 .arg(line, ClientLink::ReasonText(ClientLink::Result::NoAnswer,
                                                                   waited),
                                      left)});
    QVERIFY(m_user->messages().first().contains(u"after 5 seconds"_s));
    QCOMPARE(m_client->spokenLines().size(), stalled ? 2 : 1);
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
    QCOMPARE(attempts(m_client->spokenLines()),
             (A{{"first", 21}, {"inner", 21}, {"", 42}}));
    QVERIFY(m_user->messages().isEmpty());
    QCOMPARE(m_user->status(), u"2 lines spoken"_s);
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
    QCOMPARE(m_user->status(), u"Stopped before line 1 of 3"_s);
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
    QCOMPARE(nested, u"Line 1 of 2\nPause: 2 s left\n2 speeches under way"_s);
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
    QVERIFY2(statusAtCap.endsWith(u"\n%1 speeches under way"_s.arg(Vuderid::MaxRunsUnderWay)),
             qPrintable(statusAtCap));
    QCOMPARE(m_client->spokenLines(), QList<QByteArray>(Vuderid::MaxRunsUnderWay, "x"));
    const QStringList told = m_user->messages();
    QCOMPARE(told.size(), 3);
    for (const QString &text : told)
        QVERIFY2(text.startsWith(u"16 speeches are under way already"_s), qPrintable(text));
    QCOMPARE(m_user->status(), u"Stopped after line 1 of 2"_s);
}

void TestSpeak::warnsOfWhatCannotBeSent_data()
{
    QTest::addColumn<QString>("speech");
    QTest::addColumn<QStringList>("fragments");

    QTest::newRow("emoji and CJK")
            << u"smile \U0001F600 and \u4E2D\u6587 \U0001F600 <wave>"_s
            << QStringList{u"4 characters cannot be sent"_s, u"\"?\""_s,
                           u"\"\U0001F600\" (U+1F600), \"\u4E2D\" (U+4E2D), \"\u6587\" (U+6587)."_s};
    QTest::newRow("one NUL") << u"a\u0000b"_s
                             << QStringList{u"1 NUL character ends its line early"_s};
    QTest::newRow("both")
            << u"\u0000 \u0000 \u2603"_s
            << QStringList{u"1 character cannot be sent"_s, u"(U+2603)"_s,
                           u"2 NUL characters end their lines early"_s};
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
        QVERIFY2(m_user->messages().first().contains(fragment), qPrintable(m_user->messages().first()));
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

QTEST_MAIN(TestSpeak)
#include "tst_speak.moc"
