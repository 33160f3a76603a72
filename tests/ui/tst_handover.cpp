#include "link/clientlink.h"
#include "speech/pause.h"
#include "ui/status.h"
#include "ui/vuderid.h"
#include "windowuser.h"
#include "worldclient.h"

#include "../speech/manualclock.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTimer>

#include <qpa/qwindowsysteminterface.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// The stand-in library's bound on one answer in these tests: a line in hand
// returns within it, and everything that waits on no line is judged by it.
constexpr int BoundMs = 300;
// How long the link lets the client answer "6" for one line; the busy client
// below stays well inside it.
constexpr qint64 BusyLimitMs = 5000;

using windowtest::When;

// Lets the pauses on the test's clock run out, each as soon as it is under
// way, once ready() holds: until then a pause lasts as long as the test needs
// it to.
class PausesRunOut : public QObject
{
public:
    PausesRunOut(QObject *context, ManualClock &clock, std::function<bool()> ready = {})
        : QObject(context)
        , m_clock(clock)
        , m_ready(std::move(ready))
    {
        connect(&m_poll, &QTimer::timeout, this, [this] {
            m_released = m_released || !m_ready || m_ready();
            if (!m_released || speech::PausesUnderWay() == 0 || m_clock.wakesPending() == 0)
                return;
            m_clock.advance(m_clock.nextWakeMs() - m_clock.nowMs());
        });
        m_poll.start(2);
    }

private:
    ManualClock &m_clock;
    std::function<bool()> m_ready;
    QTimer m_poll;
    bool m_released = false;
};

// Time stamps for clicks made by hand, on a clock of their own that runs far
// ahead of the stamps of the test helpers' clicks.
ulong stampNow() { return windowtest::stampNow() + 100'000'000; }

// Where a click on the named control lands, in the window.
QPoint centreOf(QWidget *window, const char *name)
{
    QWidget *control = windowtest::control(window, QString::fromLatin1(name));
    return control->mapTo(window, control->rect().center());
}

// A click stamped by the window system at stamp: delivered at once, or, from
// another thread, queued as the window system queues it while the window's
// thread is busy.
template <typename Delivery> void clickAt(QWindow *window, QPoint at, ulong stamp)
{
    const QPointF global = window->mapToGlobal(QPointF(at));
    QWindowSystemInterface::handleMouseEvent<Delivery>(window, stamp, QPointF(at), global,
                                                       Qt::LeftButton, Qt::LeftButton,
                                                       QEvent::MouseButtonPress);
    QWindowSystemInterface::handleMouseEvent<Delivery>(window, stamp, QPointF(at), global,
                                                       Qt::NoButton, Qt::LeftButton,
                                                       QEvent::MouseButtonRelease);
}

// While the window's thread is held in a library call: waits (on another
// thread) until the client has received `lines` chat lines, then runs step
// there, a moment later.
std::thread duringTheCall(const WorldClient &client, qsizetype lines, std::function<void()> step)
{
    return std::thread([&client, lines, step = std::move(step)] {
        QElapsedTimer waited;
        waited.start();
        while (client.spokenLines().size() < lines && waited.elapsed() < 10 * BoundMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // A third of the way into the call: what comes then is well inside
        // it, and what it sets off is judged with room to spare.
        std::this_thread::sleep_for(std::chrono::milliseconds(BoundMs / 3));
        step();
    });
}

// How many times the busy client answers "6" for each line: each line takes
// that many attempts and one more. After the eighth attempt the link waits
// its longest before each further one.
constexpr int BusyAnswers = 10;
constexpr int WellIntoTheBackOff = 8;
static_assert(WellIntoTheBackOff < BusyAnswers);

// The client's options for a client that answers "6" many times for each line.
QStringList busyClient() { return {u"--busy"_s, QString::number(BusyAnswers)}; }

int countOf(const QStringList &list, const QString &item) { return int(list.count(item)); }

} // namespace

// What comes while a line is being handed over (a busy client, a call that
// waits out its bound): a close, Stop, clicks; with the real stand-in library
// and client, through the window.
class TestHandOver : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void closeEndsEverySpeechAndThenTheProgram_data();
    void closeEndsEverySpeechAndThenTheProgram();
    void stopEscapeAndAFailureEndEverySpeechAtOnce_data();
    void stopEscapeAndAFailureEndEverySpeechAtOnce();
    void doubleClickDuringAStalledLineIsOneClick_data();
    void doubleClickDuringAStalledLineIsOneClick();
    void goOnWhoseFirstLineFailsStartsOnce_data();
    void goOnWhoseFirstLineFailsStartsOnce();
    void clickDuringAStalledLineDoesWhatTheScreenShowed();
    void statusShowsTheLineInHand_data();
    void statusShowsTheLineInHand();
    void capMessageSaysWhatStopsTheSpeeches();

private:
    void openWindow();
    // "Speak Text" with the speech given, under way in the background of
    // steps that the test sets up beforehand; returns when every speech has
    // ended.
    bool speak(const QString &speech, const QString &seconds);
    // A speech nested in another through a click during the other's first
    // line's busy hand-over, both pausing long; returns once the status
    // shows the inner one pausing.
    void nestDuringABusyHandOver(const std::function<void()> &whenNested);
    SpeakStatus *status() const { return m_window->findChild<SpeakStatus *>(); }

    // The pauses' clock: a pause ends only when the test lets it.
    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<WorldClient> m_client;
    std::unique_ptr<WindowUser> m_user;
    std::unique_ptr<windowtest::Watchdog> m_watchdog;
    std::unique_ptr<Vuderid> m_window;
    // Every text the status showed since the window opened.
    QStringList m_shown;
    qint64 m_leaveMs = 0;
};

void TestHandOver::initTestCase()
{
    qputenv("VELMARCH_TIMEOUT_MS", QByteArray::number(BoundMs));
    ClientLink::SetBusyLimitMs(BusyLimitMs);
    // What leaving the client costs the library on its own: the close of a
    // window with nothing under way, from the close to the window's word
    // that the program may end.
    WorldClient client;
    Vuderid window(QCoreApplication::applicationDirPath(), u"velmarchdapi"_s);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy closedDown(&window, &Vuderid::closedDown);
    QElapsedTimer leave;
    leave.start();
    QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::SynchronousDelivery>(
        window.windowHandle());
    QTRY_COMPARE_WITH_TIMEOUT(closedDown.size(), 1, 10 * BoundMs);
    m_leaveMs = leave.elapsed();
    qInfo("an idle window's close took %lld ms", m_leaveMs);
}

void TestHandOver::init()
{
    m_user = std::make_unique<WindowUser>();
    m_watchdog = std::make_unique<windowtest::Watchdog>([this] {
        auto *status = m_window ? m_window->findChild<QLabel *>(u"Label12"_s) : nullptr;
        return status ? status->text() : QString();
    });
    m_clock = std::make_unique<ManualClock>();
    m_shown.clear();
    // Clicks a moment apart are two clicks, unless a test says otherwise.
    QGuiApplication::styleHints()->setMouseDoubleClickInterval(10);
}

void TestHandOver::cleanup()
{
    const bool overran = m_watchdog->fired();
    m_watchdog.reset();
    m_window.reset();
    m_clock.reset();
    m_client.reset();
    m_user.reset();
    QGuiApplication::styleHints()->setMouseDoubleClickInterval(-1);
    QVERIFY2(!overran, "the test ran past its bound; see the warning above");
}

void TestHandOver::openWindow()
{
    m_window = std::make_unique<Vuderid>(QCoreApplication::applicationDirPath(), u"velmarchdapi"_s);
    QVERIFY(windowtest::showActive(m_window.get()));
    m_user->attach(m_window.get());
    connect(status(), &SpeakStatus::textShown, this, [this] { m_shown.append(m_user->status()); });
}

bool TestHandOver::speak(const QString &speech, const QString &seconds)
{
    m_user->paste("Text1", speech);
    return m_user->chooseDelay(seconds) && m_user->speak();
}

void TestHandOver::nestDuringABusyHandOver(const std::function<void()> &whenNested)
{
    // Well into the back-off: a click a moment after the first would be its
    // double-click.
    auto *nest = new When(
        m_window.get(),
        [this] { return m_client->spokenLines().count("a1") >= WellIntoTheBackOff; },
        [this] {
            m_user->paste("Text1", u"b1\r\nb2"_s);
            QVERIFY(m_user->click("Command2"));
        });
    new When(
        m_window.get(),
        [this, nest] {
            return nest->done() && m_user->status().contains(u"Pause: "_s) &&
                   m_user->status().endsWith(u"2 under way"_s);
        },
        whenNested);
}

// ---- A close --------------------------------------------------------------

void TestHandOver::closeEndsEverySpeechAndThenTheProgram_data()
{
    QTest::addColumn<QString>("state");
    QTest::newRow("nested, started during a hand-over") << u"nested"_s;
    QTest::newRow("held") << u"held"_s;
    QTest::newRow("asking") << u"asking"_s;
    QTest::newRow("Speak Anyway answered during a hand-over") << u"answered"_s;
    QTest::newRow("stalled") << u"stalled"_s;
}

void TestHandOver::closeEndsEverySpeechAndThenTheProgram()
{
    QFETCH(QString, state);
    const bool stalled = state == u"stalled"_s;
    m_client = std::make_unique<WorldClient>(stalled ? QStringList{u"--status-only"_s, u"2"_s}
                                                     : busyClient());
    openWindow();
    m_user->holdQuestions();
    QSignalSpy closedDown(m_window.get(), &Vuderid::closedDown);
    QElapsedTimer sinceClose;
    // Taken as the window tells it, not when the test next looks.
    qint64 closeMs = -1;
    QObject closeWatch;
    connect(m_window.get(), &Vuderid::closedDown, &closeWatch,
            [&] { closeMs = sinceClose.isValid() ? sinceClose.elapsed() : -1; });
    const auto close = [&] {
        sinceClose.start();
        QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::SynchronousDelivery>(
            m_window->windowHandle());
    };
    std::thread closer;

    if (state == u"nested"_s) {
        nestDuringABusyHandOver(close);
    } else if (state == u"held"_s) {
        new When(
            m_window.get(), [this] { return m_user->status().contains(u"Pause: "_s); },
            [this] { QVERIFY(m_user->click("Command14")); });
        new When(
            m_window.get(), [this] { return m_user->status().contains(u"Held"_s); }, close);
    } else if (state == u"asking"_s || state == u"answered"_s) {
        // A speech that asks first, clicked during the other's pause.
        new When(
            m_window.get(), [this] { return m_user->status().contains(u"Pause: "_s); },
            [this] {
                m_user->paste("Text1", u"snow \u2603"_s);
                QVERIFY(m_user->click("Command2"));
            });
        if (state == u"asking"_s) {
            new When(
                m_window.get(), [this] { return m_user->openQuestions() == 1; }, close);
        } else {
            // Answered while the other's second line is being handed over:
            // the other's pause runs out once the question is open.
            new PausesRunOut(m_window.get(), *m_clock,
                             [this] { return m_user->openQuestions() == 1; });
            new When(
                m_window.get(),
                [this] {
                    return m_user->openQuestions() == 1 &&
                           m_client->spokenLines().size() > BusyAnswers + 1;
                },
                [this] { m_user->answerQuestion(true); });
            new When(
                m_window.get(), [this] { return m_user->status().endsWith(u"2 under way"_s); },
                close);
        }
    } else {
        // Line 2 never gets its answer: the close comes while the call waits.
        new PausesRunOut(m_window.get(), *m_clock);
        closer = duringTheCall(*m_client, 2, [this, &sinceClose] {
            sinceClose.start();
            QWindowSystemInterface::handleCloseEvent(m_window->windowHandle());
        });
    }

    // Long pauses, but short ones where a later line has to come.
    const bool later = stalled || state == u"answered"_s;
    QVERIFY(speak(u"a1\r\na2\r\na3"_s, later ? u"1"_s : u"30"_s));
    if (closer.joinable())
        closer.join();
    // Every speech has returned, and the window says the program may end:
    // at once when no line was in hand, within the line's bound otherwise.
    QTRY_COMPARE_WITH_TIMEOUT(closedDown.size(), 1, BoundMs);
    qInfo("closed down %lld ms after the close (an idle window's: %lld ms)", closeMs, m_leaveMs);
    QVERIFY2(closeMs >= 0 && closeMs < m_leaveMs + BoundMs, qPrintable(QString::number(closeMs)));
    QVERIFY(!m_window->isVisible());
    QCOMPARE(speech::PausesUnderWay(), 0);
    // Once; the library gives up the connection of a call that waited out
    // its bound, so that client hears of none.
    QCOMPARE(countOf(m_client->operations(), u"UNREGISTER"_s), stalled ? 0 : 1);
    QVERIFY(!m_window->link().isStarted());
    QCOMPARE(messages::openCount(m_window.get()), 0);
    // No message came of it.
    for (const WindowUser::Message &message : m_user->told())
        QCOMPARE(message.kind, messages::Kind::Question);
    // Nothing more happens once it has been told.
    QTest::qWait(50);
    QCOMPARE(closedDown.size(), 1);
}

// ---- Stop, Escape, a failure ----------------------------------------------

void TestHandOver::stopEscapeAndAFailureEndEverySpeechAtOnce_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Stop") << u"Stop"_s;
    QTest::newRow("Escape") << u"Escape"_s;
    QTest::newRow("the inner speech's line not answered") << u"failure"_s;
}

void TestHandOver::stopEscapeAndAFailureEndEverySpeechAtOnce()
{
    QFETCH(QString, how);
    const bool failure = how == u"failure"_s;
    // a1 takes BusyAnswers + 1 attempts; b1, the inner speech's first line,
    // is the request after them.
    QStringList options = busyClient();
    if (failure)
        options << u"--no-answer"_s << QString::number(BusyAnswers + 2);
    m_client = std::make_unique<WorldClient>(options);
    openWindow();

    QElapsedTimer sinceEnd;
    qsizetype shownAtEnd = -1;
    // Nothing moves the pauses' clock, so only the end can end them: should
    // any be left a good while after it, they are stopped here, and the test
    // fails rather than waits.
    bool leftOver = false;
    QTimer afterEnd;
    afterEnd.setSingleShot(true);
    afterEnd.setInterval(10 * BoundMs);
    connect(&afterEnd, &QTimer::timeout, this, [&] {
        leftOver = speech::PausesUnderWay() > 0;
        if (QWidget *stop = m_user->child("Command13"); stop && stop->isVisible())
            QMetaObject::invokeMethod(stop, "click");
        speech::StopAllPauses();
    });
    if (failure) {
        // The failure is told as it comes.
        messages::setHandler([&](messages::Kind, const QString &) {
            sinceEnd.start();
            shownAtEnd = m_shown.size();
            afterEnd.start();
            return false;
        });
        new When(
            m_window.get(),
            [this] { return m_client->spokenLines().count("a1") >= WellIntoTheBackOff; },
            [this] {
                m_user->paste("Text1", u"b1\r\nb2"_s);
                QVERIFY(m_user->click("Command2"));
            });
    } else {
        nestDuringABusyHandOver([&] {
            sinceEnd.start();
            shownAtEnd = m_shown.size();
            afterEnd.start();
            if (how == u"Stop"_s)
                QVERIFY(m_user->click("Command13"));
            else
                QTest::keyClick(m_window.get(), Qt::Key_Escape);
        });
    }

    QVERIFY(speak(u"a1\r\na2\r\na3"_s, u"30"_s));
    QVERIFY2(!leftOver, "a pause was still under way long after the end");
    // Neither speech paused after it, nor sent another line.
    QVERIFY(sinceEnd.isValid());
    QVERIFY2(sinceEnd.elapsed() < BoundMs, qPrintable(QString::number(sinceEnd.elapsed())));
    const QList<QByteArray> spoken = m_client->spokenLines();
    QCOMPARE(spoken.count("a2"), 0);
    QCOMPARE(spoken.count("b2"), 0);
    // The status showed the end, and no pause, from then on.
    const QStringList after = m_shown.mid(shownAtEnd);
    for (const QString &text : after)
        QVERIFY2(!text.contains(u"Pause"_s), qPrintable(text));
    // A line not answered may have been spoken: "unconfirmed", in the form
    // that fits the status area.
    QVERIFY2(m_user->status().startsWith(failure ? u"1 of 3 unconfirmed\n1 line spoken"_s
                                                 : u"Stopped\n2 lines spoken"_s),
             qPrintable(m_user->status()));
    QVERIFY(!m_user->child("Command13")->isVisible());
}

// ---- Clicks during a hand-over ---------------------------------------------

void TestHandOver::doubleClickDuringAStalledLineIsOneClick_data()
{
    QTest::addColumn<QByteArray>("button");
    QTest::newRow("Speak Text") << QByteArray("Command2");
    QTest::newRow("Go On") << QByteArray("Command14");
}

void TestHandOver::doubleClickDuringAStalledLineIsOneClick()
{
    QFETCH(QByteArray, button);
    const bool goOn = button == "Command14";
    // For "Go On": "s1" is spoken and stopped first; the first line "Go On"
    // speaks ("s2") is the stalled one. The call waits out its bound, then
    // counts as taken: the status came.
    m_client = std::make_unique<WorldClient>(
        QStringList{u"--status-only"_s, goOn ? u"2"_s : u"1"_s});
    openWindow();
    if (goOn) {
        new When(
            m_window.get(), [this] { return m_user->status().contains(u"Pause: "_s); },
            [this] { QTest::keyClick(m_window.get(), Qt::Key_Escape); });
        QVERIFY(speak(u"s1\r\ns2"_s, u"1000"_s));
        QCOMPARE(m_user->child<QPushButton>("Command14")->text(), u"Go On"_s);
    } else {
        m_user->paste("Text1", u"s1\r\ns2"_s);
    }
    QVERIFY(m_user->chooseDelay(u"1"_s));
    new PausesRunOut(m_window.get(), *m_clock);
    // Were the speech held, this would end it.
    QTimer::singleShot(10 * BoundMs, m_window.get(),
                       [this] { QTest::keyClick(m_window.get(), Qt::Key_Escape); });

    // The second click of the double-click, made while the first click's
    // speech holds the window in its stalled first line.
    QGuiApplication::styleHints()->setMouseDoubleClickInterval(400);
    const ulong first = stampNow();
    const QPoint at = centreOf(m_window.get(), button.constData());
    QWindow *window = m_window->windowHandle();
    std::thread second = duringTheCall(*m_client, goOn ? 2 : 1, [window, at, first] {
        clickAt<QWindowSystemInterface::AsynchronousDelivery>(window, at, first + 100);
    });
    clickAt<QWindowSystemInterface::SynchronousDelivery>(window, at, first);
    second.join();

    // One speech, never held, every line once.
    QTRY_VERIFY(!m_user->child("Command13")->isVisible());
    QCOMPARE(m_client->spokenLines(), (QList<QByteArray>{"s1", "s2", ""}));
    for (const QString &text : std::as_const(m_shown))
        QVERIFY2(!text.contains(u"under way"_s) && !text.contains(u"Held"_s), qPrintable(text));
    QCOMPARE(m_user->status(), goOn ? u"2 lines spoken"_s : u"3 lines spoken"_s);
    QVERIFY(m_user->messages().isEmpty());
}

void TestHandOver::goOnWhoseFirstLineFailsStartsOnce_data()
{
    // Further clicks on the button after the first, ms after it, made while
    // the line "Go On" speaks first is waiting for its answer.
    QTest::addColumn<QList<int>>("clicks");
    QTest::newRow("double-click") << QList<int>{100};
    QTest::newRow("triple-click") << QList<int>{100, 200};
    QTest::newRow("a click later in the wait") << QList<int>{2 * BoundMs / 3};
}

void TestHandOver::goOnWhoseFirstLineFailsStartsOnce()
{
    QFETCH(QList<int>, clicks);
    // "b", the first line "Go On" speaks, is never answered.
    m_client = std::make_unique<WorldClient>(QStringList{u"--no-answer"_s, u"2"_s});
    openWindow();
    new When(
        m_window.get(), [this] { return m_user->status().contains(u"Pause: "_s); },
        [this] { QTest::keyClick(m_window.get(), Qt::Key_Escape); });
    QVERIFY(speak(u"a\r\nb\r\nc"_s, u"1000"_s));
    QVERIFY(m_user->chooseDelay());

    QGuiApplication::styleHints()->setMouseDoubleClickInterval(400);
    const ulong first = stampNow();
    const QPoint at = centreOf(m_window.get(), "Command14");
    QWindow *window = m_window->windowHandle();
    std::thread more = duringTheCall(*m_client, 2, [window, at, first, clicks] {
        for (int ms : clicks)
            clickAt<QWindowSystemInterface::AsynchronousDelivery>(window, at, first + ulong(ms));
    });
    clickAt<QWindowSystemInterface::SynchronousDelivery>(window, at, first);
    more.join();
    // Whatever the later clicks did is done once their events are delivered.
    QWindowSystemInterface::flushWindowSystemEvents();

    QTRY_VERIFY(!m_user->child("Command13")->isVisible());
    const QStringList told = m_user->messages();
    QCOMPARE(told.size(), 1);
    QVERIFY2(told.first().startsWith(u"Line 1 of 3, \"b\", was not confirmed: "_s),
             qPrintable(told.first()));
    // "b" was tried once; nothing after it went out.
    QCOMPARE(m_client->spokenLines(), (QList<QByteArray>{"a", "b"}));
    QCOMPARE(m_user->status(), u"1 of 3 unconfirmed\n0 lines spoken\nGo on: 3 lines left"_s);
    QCOMPARE(m_user->child<QPushButton>("Command14")->text(), u"Go On"_s);
}

void TestHandOver::clickDuringAStalledLineDoesWhatTheScreenShowed()
{
    // "Go On" is offered; a new speech is started, whose first line ("n1",
    // the second line received) waits out its bound.
    m_client = std::make_unique<WorldClient>(QStringList{u"--status-only"_s, u"2"_s});
    openWindow();
    new When(
        m_window.get(), [this] { return m_user->status().contains(u"Pause: "_s); },
        [this] { QTest::keyClick(m_window.get(), Qt::Key_Escape); });
    QVERIFY(speak(u"a\r\nb"_s, u"1000"_s));
    auto *button = m_user->child<QPushButton>("Command14");
    QCOMPARE(button->text(), u"Go On"_s);

    // What the button showed when last painted.
    std::mutex paintedLock;
    QString painted;
    struct PaintWatch : QObject
    {
        std::function<void()> painted;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                painted();
            return false;
        }
    } watch;
    watch.painted = [&] {
        const std::lock_guard lock(paintedLock);
        painted = button->text();
    };
    button->installEventFilter(&watch);

    // A click on the button while the new speech's first line waits.
    QString paintedDuringTheCall;
    const QPoint at = centreOf(m_window.get(), "Command14");
    QWindow *window = m_window->windowHandle();
    std::thread click = duringTheCall(*m_client, 2, [&] {
        {
            const std::lock_guard lock(paintedLock);
            paintedDuringTheCall = painted;
        }
        clickAt<QWindowSystemInterface::AsynchronousDelivery>(window, at, stampNow());
    });
    // The click held the speech: "Resume" lets it go on.
    auto *resumed = new When(
        m_window.get(), [this] { return m_user->status().contains(u"Held"_s); },
        [this] { QVERIFY(m_user->click("Command14")); });
    new PausesRunOut(m_window.get(), *m_clock, [resumed] { return resumed->done(); });
    QVERIFY(speak(u"n1\r\nn2"_s, u"1"_s));
    click.join();

    QCOMPARE(paintedDuringTheCall, u"Pause"_s);
    // The new speech whole, after the stopped one's line; the lines that
    // "Go On" offered went with the new speech.
    QCOMPARE(m_client->spokenLines(), (QList<QByteArray>{"a", "n1", "n2", ""}));
    QCOMPARE(m_user->status(), u"3 lines spoken"_s);
    QVERIFY(m_user->messages().isEmpty());
}

// ---- The status ------------------------------------------------------------

void TestHandOver::statusShowsTheLineInHand_data()
{
    QTest::addColumn<bool>("holdFirst");
    QTest::newRow("after a pause") << false;
    QTest::newRow("after a pause held and resumed") << true;
}

void TestHandOver::statusShowsTheLineInHand()
{
    QFETCH(bool, holdFirst);
    m_client = std::make_unique<WorldClient>(busyClient());
    openWindow();
    When *resumed = nullptr;
    if (holdFirst) {
        auto *held = new When(
            m_window.get(), [this] { return m_user->status().contains(u"Pause: "_s); },
            [this] { QVERIFY(m_user->click("Command14")); });
        resumed = new When(
            m_window.get(),
            [this, held] { return held->done() && m_user->status().contains(u"Held"_s); },
            [this] { QVERIFY(m_user->click("Command14")); });
    }
    // The pauses run out, each second of them shown; the first one only once
    // it has been held and resumed, where the test holds it.
    new PausesRunOut(m_window.get(), *m_clock, [resumed] { return !resumed || resumed->done(); });
    // While "b" is being handed over (its first attempts came in).
    QString whileB;
    new When(
        m_window.get(), [this] { return m_client->spokenLines().count("b") >= 2; },
        [&] { whileB = m_user->status(); });

    QVERIFY(speak(u"a\r\nb"_s, u"1"_s));
    QCOMPARE(whileB, u"Line 2 of 3"_s);
    for (const QString &text : std::as_const(m_shown))
        QVERIFY2(!text.contains(u" 0 s"_s), qPrintable(text));
    QCOMPARE(m_user->status(), u"3 lines spoken"_s);
}

// ---- The cap ---------------------------------------------------------------

void TestHandOver::capMessageSaysWhatStopsTheSpeeches()
{
    m_client = std::make_unique<WorldClient>();
    openWindow();
    m_user->paste("Text1", u"x"_s);
    QVERIFY(m_user->chooseDelay(u"1000"_s));

    // Each click's handler runs its speech to the end, so the next click is
    // set up before it: every one comes in the pause of the one before.
    int clicked = 1;
    // Nothing moves the pauses' clock, so only Stop can end them: should any
    // be left a good while after it, they are ended here, and the test fails.
    bool leftOver = false;
    QTimer afterStop;
    afterStop.setSingleShot(true);
    afterStop.setInterval(10 * BoundMs);
    connect(&afterStop, &QTimer::timeout, this, [&] {
        leftOver = speech::PausesUnderWay() > 0;
        speech::StopAllPauses();
    });
    std::function<void()> clickAgain = [&] {
        if (m_user->messages().isEmpty()) {
            ++clicked;
            QTimer::singleShot(20, m_window.get(), clickAgain);
            QVERIFY(m_user->click("Command2"));
            return;
        }
        // Does what the message says.
        QVERIFY2(m_user->messages().first().contains(u"click \"Stop\" to stop them all"_s),
                 qPrintable(m_user->messages().first()));
        afterStop.start();
        QVERIFY(m_user->click("Command13"));
    };
    QTimer::singleShot(20, m_window.get(), clickAgain);
    QVERIFY(m_user->speak());

    QCOMPARE(clicked, Vuderid::MaxRunsUnderWay + 1);
    QVERIFY(!leftOver);
    QCOMPARE(m_user->status(), u"Stopped\n16 lines spoken\nGo on: 16 lines left"_s);
}

QTEST_MAIN(TestHandOver)
#include "tst_handover.moc"
