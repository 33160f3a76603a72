#include "speech/formatter.h"
#include "speech/pause.h"
#include "speech/speakrun.h"

#include <QElapsedTimer>
#include <QList>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <functional>
#include <optional>

using namespace Qt::StringLiterals;
using speech::RunEnd;

namespace {

// The window as the speak run sees it, recording everything the run does.
// Its pause returns at once, after running duringPause.
class FakeHost : public speech::SpeakHost
{
public:
    QString raw;
    // Stands in for the formatter's result when set.
    std::optional<QString> formatted;
    bool pauseSelected = true;
    QString delayText = u"1"_s;
    // The result of each SpeakLine call in turn; Spoken once it runs out.
    QList<LinkResult> results;
    // Runs "during" the pause of that number (0 for the first of this host).
    std::function<void(int pause)> duringPause;
    // What the pause reports; false as when the application quits.
    bool pauseCompletes = true;
    // Pauses through the real speech::Pause instead.
    bool realPause = false;
    // Milliseconds each SpeakLine takes.
    int lineMs = 0;
    // Runs while line number call (0 for the first of this host) is in hand.
    std::function<void(int call)> duringLine;
    // Runs during each ProcessEvents, with its number.
    std::function<void(int call)> duringEvents;
    // Runs while the runs are held, with the number of the wait; what it
    // returns is whether they were released (false: stopped).
    std::function<bool(int wait)> whileHeld;
    int heldWaits = 0;

    QList<QStringList> lists;
    // Lines in the order they were passed in, including one the link then did not take, since
    // SpeakLine records before it answers.
    QStringList spoken;
    QList<double> delays;
    // Its size is the number of the next pause, and it goes on counting over nested and later runs
    // on the same host.
    QList<double> pauses;
    int processed = 0;
    // What the run reported, in order: "start 3", "taken 1", "end 2/3".
    QStringList progress;

    QString FormatText() override
    {
        return formatted ? *formatted : speech::FormatText(raw).formatted;
    }
    void SetLineList(const QString &formatted, qsizetype count) override
    {
        lists << speech::SpeechParts(formatted);
        if (lists.last().size() != count)
            qWarning("%lld parts listed as %lld", qlonglong(lists.last().size()), qlonglong(count));
    }
    bool PauseSelected() const override { return pauseSelected; }
    QString DelayText() const override { return delayText; }
    void SetDelay(double seconds) override { delays << seconds; }
    LinkResult SpeakLine(QString &line) override
    {
        const qsizetype call = spoken.size();
        spoken << line;
        if (lineMs > 0)
            QTest::qSleep(lineMs);
        if (duringLine)
            duringLine(int(call));
        return call < results.size() ? results.at(call) : LinkResult::Spoken;
    }
    bool Pause(double seconds) override
    {
        const int pause = int(pauses.size());
        pauses << seconds;
        if (realPause)
            return speech::Pause(seconds) == speech::PauseEnd::Elapsed;
        if (duringPause)
            duringPause(pause);
        return pauseCompletes;
    }
    bool WaitWhileHeld() override
    {
        const int wait = heldWaits++;
        return whileHeld ? whileHeld(wait) : true;
    }
    void ProcessEvents() override
    {
        // Counted first: duringEvents may start a run that processes events too.
        const int call = processed++;
        if (duringEvents)
            duringEvents(call);
    }
    void RunStarted(qsizetype count) override { progress << u"start %1"_s.arg(count); }
    void LineTaken(qsizetype taken) override { progress << u"taken %1"_s.arg(taken); }
    void RunEnded(const speech::RunReport &report) override
    {
        progress << u"end %1/%2"_s.arg(report.taken).arg(report.count);
    }
};

// Words word00000, word00001 and so on, joined by single blanks. The number is padded to five
// digits so that each word has the same length and line lengths can be worked out: 60 words take
// 60 * 9 + 59 = 599 characters.
QString words(int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << u"word%1"_s.arg(i, 5, 10, QChar(u'0')); // nine letters and digits
    return list.join(u' ');
}

// The wrapped form of words first..first+count-1: each word and one blank.
QString wrapped(int first, int count)
{
    QString line;
    for (int i = first; i < first + count; ++i)
        line += u"word%1 "_s.arg(i, 5, 10, QChar(u'0'));
    return line;
}

} // namespace

class TestSpeakRun : public QObject
{
    Q_OBJECT

private slots:
    void init();

    // Lines
    void partsListedAndSent_data();
    void partsListedAndSent();
    void everyLineOfAHugeSpeechIsSent();

    // Delays
    void delays_data();
    void delays();
    void changesDuringAPauseApplyFromTheNext_data();
    void changesDuringAPauseApplyFromTheNext();

    // Nesting and stopping
    void runStartedDuringAPauseRunsInsideIt();
    void stopAllDuringAPauseSendsNoFurtherLine();
    void stopAllDuringANestedRunStopsBoth();
    void stopAllEndsARealPauseAtOnce();
    void stopWhileALineIsInHandEndsTheRunBeforeItsPause_data();
    void stopWhileALineIsInHandEndsTheRunBeforeItsPause();
    void quittingDuringAPauseStopsTheRun();
    void linkNotTakingALineStopsTheRun_data();
    void linkNotTakingALineStopsTheRun();
    void linesLeftStartAtTheFirstNotConfirmed_data();
    void linesLeftStartAtTheFirstNotConfirmed();
    void linesGivenAreSentAsTheyStand();

    // Holding
    void heldRunSendsNothingUntilReleased();
    void runStartedWhileHeldWaitsAndStopEndsTheHold();

    // Events between lines
    void eventsProcessedBetweenLinesWithoutPause_data();
    void eventsProcessedBetweenLinesWithoutPause();
    void runStartedFromEventsNestsAndStopStopsBoth_data();
    void runStartedFromEventsNestsAndStopStopsBoth();

private:
    // Shared by the tests. A runner keeps using this object, so settings changed after the runner
    // was made, or during a run, still take effect.
    FakeHost m_host;
};

// Qt Test calls this before each test function and each data row. A fresh host also drops the
// callbacks of the previous test, whose lambdas refer to local variables that no longer exist.
void TestSpeakRun::init() { m_host = FakeHost(); }

void TestSpeakRun::partsListedAndSent_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<std::optional<QString>>("formatted");
    QTest::addColumn<QStringList>("lines");

    // Left without a value, so the rows using it go through the real formatter.
    const std::optional<QString> format;
    QTest::newRow("Hi") << u"Hi"_s << format << QStringList{u"Hi"_s, QString()};
    QTest::newRow("ending in a line break")
        << u"Hi\r\n"_s << format << QStringList{u"Hi"_s, QString(), QString()};
    // The break between a and b separates two parts, and the empty part after them is sent as a
    // line too.
    QTest::newRow("two lines") << u"a\r\nb"_s << format << QStringList{u"a"_s, u"b"_s, QString()};
    // 60 words split as 25 + 25 + 10. The blank at each wrap stays at the end of its line, and the
    // last ten words end in a blank as well.
    QTest::newRow("sixty 9-letter words")
        << words(60) << format
        << QStringList{wrapped(0, 25), wrapped(25, 25), wrapped(50, 10), QString()};
    QTest::newRow("empty speech: nothing") << QString() << format << QStringList();
    // A CR without its LF splits nothing; only the parts that exist are sent.
    QTest::newRow("lone CR") << QString() << std::optional(u"a\rb\r\n"_s)
                             << QStringList{u"a\rb"_s, QString()};
    // There is no CR LF at all here, so the text is one part and no empty line follows it.
    QTest::newRow("lone CR at the end")
        << QString() << std::optional(u"a\r"_s) << QStringList{u"a\r"_s};
}

void TestSpeakRun::partsListedAndSent()
{
    QFETCH(QString, raw);
    QFETCH(std::optional<QString>, formatted);
    QFETCH(QStringList, lines);

    m_host.raw = raw;
    m_host.formatted = formatted;
    speech::SpeakRunner runner(m_host);
    QCOMPARE(runner.Run().end, RunEnd::Finished);
    // One list is set per run, even for an empty speech: lists then holds one empty list rather
    // than nothing.
    QCOMPARE(m_host.lists, QList<QStringList>{lines});
    QCOMPARE(m_host.spoken, lines);
    // One pause follows each line, the last one included. The parentheses matter: they make
    // lines.size() copies of 1.0, where braces would make a list of two numbers.
    QCOMPARE(m_host.pauses, QList<double>(lines.size(), 1.0));
    QCOMPARE(runner.RunsInProgress(), 0);
}

void TestSpeakRun::everyLineOfAHugeSpeechIsSent()
{
    // More lines than a 16-bit list count could hold.
    m_host.formatted = u"x\r\n"_s.repeated(40000);
    // Otherwise the run would ask for a pause after each of the lines.
    m_host.pauseSelected = false;
    speech::SpeakRunner runner(m_host);
    QCOMPARE(runner.Run().end, RunEnd::Finished);
    // 40000 lines of x and the empty one after the last CR LF, which is above 32767, the largest
    // signed 16-bit number.
    QCOMPARE(m_host.spoken.size(), 40001);
    QCOMPARE(m_host.lists.first().size(), 40001);
    QCOMPARE(m_host.spoken.last(), QString());
}

void TestSpeakRun::delays_data()
{
    QTest::addColumn<bool>("pauseSelected");
    QTest::addColumn<QString>("delayText");
    QTest::addColumn<QList<double>>("delays");
    QTest::addColumn<QList<double>>("pauses");

    using D = QList<double>;
    QTest::newRow("1") << true << u"1"_s << D{1, 1} << D{1, 1};
    // Each list has two entries because "Hi" is sent as two lines, "Hi" and the empty one.
    QTest::newRow("2.9 rounds down") << true << u"2.9"_s << D{2, 2} << D{2, 2};
    // The delay is set even when it comes to 0 or less; only the pause is left out then.
    QTest::newRow("0.5: no pause") << true << u"0.5"_s << D{0, 0} << D{};
    QTest::newRow("-1: no pause") << true << u"-1"_s << D{-1, -1} << D{};
    // Rounding goes down, not towards zero: -0.5 becomes -1, where cutting off the fraction would
    // give 0.
    QTest::newRow("-0.5 rounds to -1") << true << u"-0.5"_s << D{-1, -1} << D{};
    // Far beyond the range of the integer types, so the rounding has to stay in floating point for
    // the value to arrive unchanged.
    QTest::newRow("1e300") << true << u"1e300"_s << D{1e300, 1e300} << D{1e300, 1e300};
    QTest::newRow("not a number counts as 1") << true << u"abc"_s << D{1, 1} << D{1, 1};
    // Without a pause selected the delay is not set either, so both lists stay empty whatever the
    // text says.
    QTest::newRow("None never pauses") << false << u"2"_s << D{} << D{};
}

void TestSpeakRun::delays()
{
    QFETCH(bool, pauseSelected);
    QFETCH(QString, delayText);
    QFETCH(QList<double>, delays);
    QFETCH(QList<double>, pauses);

    m_host.raw = u"Hi"_s;
    m_host.pauseSelected = pauseSelected;
    m_host.delayText = delayText;
    speech::SpeakRunner runner(m_host);
    QCOMPARE(runner.Run().end, RunEnd::Finished);
    // The delay affects the waiting only, so both lines go out in each row.
    QCOMPARE(m_host.spoken.size(), 2);
    QCOMPARE(m_host.delays, delays);
    QCOMPARE(m_host.pauses, pauses);
}

void TestSpeakRun::changesDuringAPauseApplyFromTheNext_data()
{
    QTest::addColumn<QString>("delayText");
    QTest::addColumn<bool>("pauseSelected");
    QTest::addColumn<QList<double>>("pauses");

    // Three lines mean three pauses. The first had already begun with 1 when the text changed, and
    // the delay is read again for each of the other two.
    QTest::newRow("delay 1 to 3") << u"3"_s << true << QList<double>{1, 3, 3};
    QTest::newRow("Sec: to None") << u"1"_s << false << QList<double>{1};
}

void TestSpeakRun::changesDuringAPauseApplyFromTheNext()
{
    QFETCH(QString, delayText);
    QFETCH(bool, pauseSelected);
    QFETCH(QList<double>, pauses);

    m_host.raw = u"a\r\nb"_s;
    m_host.duringPause = [&](int pause) {
        // Pause 0 is the one after "a", so the change falls between the first and the second line.
        if (pause == 0) {
            m_host.delayText = delayText;
            m_host.pauseSelected = pauseSelected;
        }
    };
    speech::SpeakRunner runner(m_host);
    QCOMPARE(runner.Run().end, RunEnd::Finished);
    QCOMPARE(m_host.spoken, (QStringList{u"a"_s, u"b"_s, QString()}));
    QCOMPARE(m_host.pauses, pauses);
}

void TestSpeakRun::runStartedDuringAPauseRunsInsideIt()
{
    m_host.raw = u"a\r\nb"_s;
    speech::SpeakRunner runner(m_host);
    int insideRuns = 0;
    m_host.duringPause = [&](int pause) {
        // The nested run pauses too, with numbers 1 and 2. Without this check each of its pauses
        // would start yet another run.
        if (pause == 0) {
            m_host.raw = u"x"_s;
            // Read before the nested run starts, so only the outer run is counted.
            insideRuns = runner.RunsInProgress();
            QCOMPARE(runner.Run().end, RunEnd::Finished);
        }
    };
    QCOMPARE(runner.Run().end, RunEnd::Finished);
    QCOMPARE(insideRuns, 1);
    // The outer run stops after "a", the nested one sends its two lines to the end, and then the
    // outer one goes on with "b".
    QCOMPARE(m_host.spoken, (QStringList{u"a"_s, u"x"_s, QString(), u"b"_s, QString()}));
    // The nested run refilled the list; the outer one kept its own parts.
    QCOMPARE(m_host.lists, (QList<QStringList>{{u"a"_s, u"b"_s, QString()}, {u"x"_s, QString()}}));
}

void TestSpeakRun::stopAllDuringAPauseSendsNoFurtherLine()
{
    m_host.raw = u"a\r\nb"_s;
    speech::SpeakRunner runner(m_host);
    m_host.duringPause = [&](int pause) {
        if (pause == 0)
            runner.StopAll();
    };
    // The host's pause still reports that it completed, so the runner has to notice the stop by
    // itself before it sends "b".
    QCOMPARE(runner.Run().end, RunEnd::Stopped);
    QCOMPARE(m_host.spoken, QStringList{u"a"_s});

    // A run started after the stop goes through.
    m_host.spoken.clear();
    // The pauses list was not cleared, so this run's pauses are numbered 1 to 3 and the callback
    // does not stop it again.
    QCOMPARE(runner.Run().end, RunEnd::Finished);
    QCOMPARE(m_host.spoken, (QStringList{u"a"_s, u"b"_s, QString()}));
}

void TestSpeakRun::stopAllDuringANestedRunStopsBoth()
{
    m_host.raw = u"a\r\nb"_s;
    speech::SpeakRunner runner(m_host);
    m_host.duringPause = [&](int pause) {
        if (pause == 0) {
            m_host.raw = u"x\r\ny"_s;
            // Stopped from inside its own pause, which is pause 1. Its second line, "y", is not
            // sent.
            QCOMPARE(runner.Run().end, RunEnd::Stopped);
        } else if (pause == 1) {
            QCOMPARE(runner.RunsInProgress(), 2);
            runner.StopAll();
        }
    };
    // The outer run is still inside pause 0 when the stop comes. One StopAll therefore has to
    // reach it as well, and "b" stays unsent.
    QCOMPARE(runner.Run().end, RunEnd::Stopped);
    QCOMPARE(m_host.spoken, (QStringList{u"a"_s, u"x"_s}));
    QCOMPARE(runner.RunsInProgress(), 0);
}

void TestSpeakRun::stopAllEndsARealPauseAtOnce()
{
    m_host.raw = u"a\r\nb"_s;
    m_host.delayText = u"1000"_s;
    m_host.realPause = true;
    speech::SpeakRunner runner(m_host);
    // The timer needs a running event loop. The host's ProcessEvents runs none, so it can fire
    // only while speech::Pause waits after "a".
    QTimer::singleShot(20, this, [&] { runner.StopAll(); });
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(runner.Run().end, RunEnd::Stopped);
    // A wide margin for slow machines, yet far below the 1000 seconds the pause would otherwise
    // last.
    QVERIFY(clock.elapsed() < 10000);
    QCOMPARE(m_host.spoken, QStringList{u"a"_s});
    // The interrupted pause has to take itself off the count of pauses under way.
    QCOMPARE(speech::PausesUnderWay(), 0);
}

void TestSpeakRun::quittingDuringAPauseStopsTheRun()
{
    m_host.raw = u"a\r\nb"_s;
    m_host.pauseCompletes = false;
    speech::SpeakRunner runner(m_host);
    // Nobody calls StopAll here; a pause that reports false is enough to end the run as stopped.
    QCOMPARE(runner.Run().end, RunEnd::Stopped);
    QCOMPARE(m_host.spoken, QStringList{u"a"_s});
}

void TestSpeakRun::stopWhileALineIsInHandEndsTheRunBeforeItsPause_data()
{
    QTest::addColumn<bool>("nested");
    QTest::newRow("stopped in the hand-over") << false;
    // A run started from the hand-over's events, stopped in its pause: the
    // run it nests in took its line but must not pause after it either.
    QTest::newRow("stopped in a run nested in the hand-over") << true;
}

void TestSpeakRun::stopWhileALineIsInHandEndsTheRunBeforeItsPause()
{
    QFETCH(bool, nested);
    m_host.raw = u"a\r\nb"_s;
    speech::SpeakRunner runner(m_host);
    m_host.duringLine = [&](int call) {
        if (call != 0)
            return;
        if (!nested) {
            runner.StopAll();
            return;
        }
        m_host.raw = u"x"_s;
        QCOMPARE(runner.Run().end, RunEnd::Stopped);
    };
    m_host.duringPause = [&](int pause) {
        if (pause == 0 && nested)
            runner.StopAll();
    };
    const speech::RunReport report = runner.Run();
    QCOMPARE(report.end, RunEnd::Stopped);
    QCOMPARE(report.taken, 1);
    QCOMPARE(report.left.count, 2); // "b" and the empty line
    QCOMPARE(m_host.spoken, nested ? (QStringList{u"a"_s, u"x"_s}) : QStringList{u"a"_s});
    // One pause at most: the nested run's.
    QCOMPARE(m_host.pauses.size(), nested ? 1 : 0);
}

void TestSpeakRun::linkNotTakingALineStopsTheRun_data()
{
    QTest::addColumn<LinkResult>("result");
    QTest::addColumn<RunEnd>("end");

    using R = LinkResult;
    QTest::newRow("no client") << R::NoClient << RunEnd::NotTaken;
    QTest::newRow("line dropped") << R::Dropped << RunEnd::NotTaken;
    QTest::newRow("client did not answer") << R::NoAnswer << RunEnd::NotTaken;
    QTest::newRow("client stayed busy") << R::ClientBusy << RunEnd::NotTaken;
    QTest::newRow("no link") << R::Unavailable << RunEnd::NotTaken;
    // Escape cut a busy client's back-off short: the user's stop, no fault.
    QTest::newRow("back-off aborted") << R::Stopped << RunEnd::Stopped;
}

void TestSpeakRun::linkNotTakingALineStopsTheRun()
{
    QFETCH(LinkResult, result);
    QFETCH(RunEnd, end);

    m_host.raw = u"a\r\nb"_s;
    m_host.results = {LinkResult::Spoken, result};
    speech::SpeakRunner runner(m_host);
    const speech::RunReport report = runner.Run();
    QCOMPARE(report.end, end);
    QCOMPARE(report.taken, 1);
    QCOMPARE(report.count, 3);
    if (end == RunEnd::NotTaken) {
        QCOMPARE(report.result, result);
        QCOMPARE(report.line, u"b"_s);
    }
    QCOMPARE(m_host.spoken, (QStringList{u"a"_s, u"b"_s}));
    // No pause after the line that was not taken.
    QCOMPARE(m_host.pauses, QList<double>{1});
    QCOMPARE(m_host.progress, (QStringList{u"start 3"_s, u"taken 1"_s, u"end 1/3"_s}));
}

void TestSpeakRun::linesLeftStartAtTheFirstNotConfirmed_data()
{
    QTest::addColumn<QList<LinkResult>>("results");
    QTest::addColumn<int>("stopInPause"); // -1: none
    QTest::addColumn<QStringList>("left");

    using R = LinkResult;
    // "a", "b", "c" and the empty last line.
    QTest::newRow("stopped in the first pause")
        << QList<R>{} << 0 << QStringList{u"b"_s, u"c"_s, QString()};
    QTest::newRow("line 2 not taken")
        << QList<R>{R::Spoken, R::NoAnswer} << -1 << QStringList{u"b"_s, u"c"_s, QString()};
    QTest::newRow("line 2 stopped in a busy back-off")
        << QList<R>{R::Spoken, R::Stopped} << -1 << QStringList{u"b"_s, u"c"_s, QString()};
    QTest::newRow("only the empty line left") << QList<R>{} << 2 << QStringList{QString()};
    QTest::newRow("stopped after the last line") << QList<R>{} << 3 << QStringList{};
    QTest::newRow("finished") << QList<R>{} << -1 << QStringList{};
}

void TestSpeakRun::linesLeftStartAtTheFirstNotConfirmed()
{
    QFETCH(QList<LinkResult>, results);
    QFETCH(int, stopInPause);
    QFETCH(QStringList, left);
    m_host.raw = u"a\r\nb\r\nc"_s;
    m_host.results = results;
    speech::SpeakRunner runner(m_host);
    m_host.duringPause = [&](int pause) {
        if (pause == stopInPause)
            runner.StopAll();
    };
    const speech::RunReport report = runner.Run();
    QCOMPARE(report.left.count, qsizetype(left.size()));
    // Spoken as a speech of its own, they are exactly those lines.
    FakeHost again;
    speech::SpeakRunner goOn(again);
    goOn.Run(report.left);
    QCOMPARE(again.spoken, left);
}

void TestSpeakRun::linesGivenAreSentAsTheyStand()
{
    // Lines of two stopped speeches, one after the other: no Format Text,
    // empty lines kept.
    const speech::Lines inner{QString(), 1};
    // Splits into "<wave> x" and an empty line. Together with the single empty line of inner that
    // makes 3. The count of inner is what tells one empty line from no line, as its text is empty
    // either way.
    const speech::Lines outer = speech::Lines::of(u"<wave> x\r\n"_s);
    const speech::Lines both = inner.followedBy(outer);
    QCOMPARE(both.count, 3);
    // Would turn up among the spoken lines if a run with given lines still asked the host for its
    // text.
    m_host.raw = u"never formatted"_s;
    speech::SpeakRunner runner(m_host);
    QCOMPARE(runner.Run(both).end, RunEnd::Finished);
    QCOMPARE(m_host.spoken, (QStringList{QString(), u"<wave> x"_s, QString()}));
    QCOMPARE(m_host.lists, QList<QStringList>{m_host.spoken});
}

void TestSpeakRun::heldRunSendsNothingUntilReleased()
{
    m_host.raw = u"a\r\nb"_s;
    speech::SpeakRunner runner(m_host);
    // Held in the first pause; while held the line after it waits.
    m_host.duringPause = [&](int pause) {
        if (pause == 0)
            runner.Hold();
    };
    QStringList spokenWhileHeld;
    bool pausesHeld = false;
    m_host.whileHeld = [&](int) {
        // Copied at the moment of the wait, because the list goes on growing once the run is
        // released.
        spokenWhileHeld = m_host.spoken;
        pausesHeld = speech::PausesHeld();
        runner.Release();
        return true;
    };
    QCOMPARE(runner.Run().end, RunEnd::Finished);
    QCOMPARE(spokenWhileHeld, QStringList{u"a"_s});
    QVERIFY(pausesHeld);
    // The host is asked to wait only while the runs are held, so the two lines after the release
    // add no further wait.
    QCOMPARE(m_host.heldWaits, 1);
    QCOMPARE(m_host.spoken, (QStringList{u"a"_s, u"b"_s, QString()}));
    // Releasing the runner has to release the pauses as well. PausesHeld is a free function, so
    // its state is not tied to this runner.
    QVERIFY(!runner.Held() && !speech::PausesHeld());
}

void TestSpeakRun::runStartedWhileHeldWaitsAndStopEndsTheHold()
{
    m_host.raw = u"a"_s;
    speech::SpeakRunner runner(m_host);
    runner.Hold();
    // Escape while held: nothing was sent, and the hold is over.
    m_host.whileHeld = [&](int) {
        runner.StopAll();
        return false;
    };
    const speech::RunReport report = runner.Run();
    QCOMPARE(report.end, RunEnd::Stopped);
    QVERIFY(m_host.spoken.isEmpty());
    // Both lines, "a" and the empty one, are still left, since the hold came before the first of
    // them.
    QCOMPARE(report.left.count, 2);
    QVERIFY(!runner.Held() && !speech::PausesHeld());
}

void TestSpeakRun::eventsProcessedBetweenLinesWithoutPause_data()
{
    QTest::addColumn<bool>("pauseSelected");
    QTest::addColumn<QString>("delayText");
    QTest::newRow("None") << false << u"1"_s;
    QTest::newRow("Sec: 0.5 rounds to no pause") << true << u"0.5"_s;
}

void TestSpeakRun::eventsProcessedBetweenLinesWithoutPause()
{
    QFETCH(bool, pauseSelected);
    QFETCH(QString, delayText);
    // 60 lines of 2 ms each: the window must see its events several times.
    QStringList lines;
    for (int i = 0; i < 60; ++i)
        lines << QString::number(i);
    m_host.raw = lines.join(u"\r\n"_s);
    m_host.pauseSelected = pauseSelected;
    m_host.delayText = delayText;
    // The 61 lines take at least 122 ms together, time enough for several rounds of events.
    // SpeakLine sleeps without handling events itself.
    m_host.lineMs = 2;
    speech::SpeakRunner runner(m_host);
    QCOMPARE(runner.Run().end, RunEnd::Finished);
    QCOMPARE(m_host.spoken, lines + QStringList{QString()});
    QVERIFY2(m_host.processed >= 3, qPrintable(QString::number(m_host.processed)));
    // At most one round of events per line, counting the empty last one.
    QVERIFY(m_host.processed <= 61);
}

void TestSpeakRun::runStartedFromEventsNestsAndStopStopsBoth_data()
{
    QTest::addColumn<int>("lineMs");
    QTest::newRow("quick lines") << 2;
    // Slow enough that the inner run processes events between its own lines.
    QTest::newRow("slow lines") << 2 * speech::EventsIntervalMs;
}

void TestSpeakRun::runStartedFromEventsNestsAndStopStopsBoth()
{
    QFETCH(int, lineMs);
    QStringList lines;
    for (int i = 0; i < 40; ++i)
        lines << QString::number(i);
    m_host.raw = lines.join(u"\r\n"_s);
    m_host.pauseSelected = false;
    m_host.lineMs = lineMs;
    speech::SpeakRunner runner(m_host);
    qsizetype outerBefore = -1;
    // No click comes while the inner run processes events of its own.
    bool inInner = false;
    int outerCalls = 0;
    // Acts on the outer run's events only: the first call starts the inner run, the second one
    // stops everything. Without the check on inInner, a slow inner run could take the second call
    // and be stopped itself.
    m_host.duringEvents = [&](int) {
        if (inInner)
            return;
        const int call = outerCalls++;
        if (call == 0) {
            // A click on "Speak Text" processed between two lines.
            outerBefore = m_host.spoken.size();
            m_host.raw = u"inner"_s;
            inInner = true;
            const RunEnd innerEnd = runner.Run().end;
            // Reset before the comparisons, because a failing QCOMPARE returns from the lambda and
            // would leave the flag set.
            inInner = false;
            QCOMPARE(innerEnd, RunEnd::Finished);
            QCOMPARE(runner.RunsInProgress(), 1);
        } else if (call == 1) {
            runner.StopAll(); // Escape
        }
    };
    const speech::RunReport report = runner.Run();
    QCOMPARE(report.end, RunEnd::Stopped);
    // The outer run had sent at least one line before it first processed events. The value is also
    // the index at which the inner run's lines begin.
    QVERIFY(outerBefore > 0);
    // The inner run's two lines came between two of the outer run's, and
    // the outer run kept its own lines in order.
    QCOMPARE(m_host.spoken.mid(outerBefore, 2), (QStringList{u"inner"_s, QString()}));
    QStringList outer = m_host.spoken;
    outer.remove(outerBefore, 2);
    QCOMPARE(outer, lines.mid(0, outer.size()));
    // Each run counts its own lines, so the two of the inner run are not in the outer report.
    QCOMPARE(report.taken, outer.size());
    QCOMPARE(m_host.progress.first(), u"start 41"_s);
    QVERIFY(m_host.progress.contains(u"start 2"_s));
    QVERIFY(m_host.progress.contains(u"end 2/2"_s));
    QCOMPARE(m_host.progress.last(), u"end %1/41"_s.arg(outer.size()));
}

// Creates a QCoreApplication, which the timer and the real pause need for their event loop, but no
// GUI.
QTEST_GUILESS_MAIN(TestSpeakRun)
#include "tst_speakrun.moc"
