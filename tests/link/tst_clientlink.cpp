#include "link/clientlink.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QTest>
#include <cstring>
#include <functional>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// A fake world client library: plain functions with the library's exact
// signatures, recording every call and reporting scripted statuses.
struct FakeDapi {
    QStringList log;
    // One entry a DapiCommunicate call: the status it reports, or none.
    QList<std::optional<QByteArray>> statuses;
    // The status reported once the script has run out; none when empty.
    std::optional<QByteArray> laterStatus;
    // Changes the buffers in place during DapiCommunicate.
    std::function<void(char *first, char *second)> edit;
    // Milliseconds added to the fake clock by each DapiCommunicate.
    qint64 clockStep = 0;
    qint64 clock = 0;
    int communicateCalls = 0;

    VelmarchStatusCallback status = nullptr;
    VelmarchNoticeCallback notice = nullptr;
    VelmarchTextCallback text = nullptr;
};

FakeDapi *s_fake = nullptr;

QString bytes(const char *text)
{
    return QString::fromLatin1(QByteArray(text).toHex());
}

extern "C" {

static int32_t VELMARCH_CALL fakeInitDDE(const char *app, VelmarchStatusCallback status,
                                         VelmarchNoticeCallback notice, VelmarchTextCallback text)
{
    s_fake->log << u"InitDDE %1"_s.arg(QString::fromLatin1(app));
    s_fake->status = status;
    s_fake->notice = notice;
    s_fake->text = text;
    return 0;
}

static int32_t VELMARCH_CALL fakeDapiRegister(const char *app)
{
    s_fake->log << u"DapiRegister %1"_s.arg(QString::fromLatin1(app));
    return 0;
}

static int32_t VELMARCH_CALL fakeDapiCommunicate(const char *app, int16_t code, char *text1,
                                                 char *text2)
{
    // Texts logged as hexadecimal bytes, so the ANSI form shows.
    s_fake->log << u"DapiCommunicate %1 %2 [%3] [%4]"_s.arg(QString::fromLatin1(app))
                           .arg(code)
                           .arg(bytes(text1), bytes(text2));
    const int call = s_fake->communicateCalls++;
    s_fake->clock += s_fake->clockStep;
    if (s_fake->edit)
        s_fake->edit(text1, text2);
    const std::optional<QByteArray> status =
            call < s_fake->statuses.size() ? s_fake->statuses.at(call) : s_fake->laterStatus;
    if (status)
        s_fake->status(status->constData());
    return 0;
}

static int32_t VELMARCH_CALL fakeDapiUnregister(const char *app)
{
    s_fake->log << u"DapiUnregister %1"_s.arg(QString::fromLatin1(app));
    return 0;
}

static int32_t VELMARCH_CALL fakeKillDDE()
{
    s_fake->log << u"KillDDE"_s;
    return 0;
}

} // extern "C"

DapiFunctions fakeFunctions()
{
    DapiFunctions functions;
    functions.InitDDE = fakeInitDDE;
    functions.DapiRegister = fakeDapiRegister;
    functions.DapiCommunicate = fakeDapiCommunicate;
    functions.DapiUnregister = fakeDapiUnregister;
    functions.KillDDE = fakeKillDDE;
    return functions;
}

QString hex(QByteArrayView text)
{
    return QString::fromLatin1(text.toByteArray().toHex());
}

} // namespace

class TestClientLink : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // Busy retry
    void retryWhileBusy_data();
    void retryWhileBusy();
    void busyStatusLeftFromEarlierIsRepeated();
    void givesUpAfterFiveSecondsOfBusy_data();
    void givesUpAfterFiveSecondsOfBusy();

    // Status callback
    void givesUpOnAClientThatDoesNotAnswer_data();
    void givesUpOnAClientThatDoesNotAnswer();
    void statusReading_data();
    void statusReading();

    // Calls and buffers
    void lifecycleAndApplicationName();
    void buffersAreAnsiOfTheTextsOwnLength();
    void changedBufferComesBackIntoTheLine();
    void retrySendsTheTextAsLeftByThePreviousAttempt();
    void textCallbackKeepsTheLastText();

    // No library, not started, stopped
    void incompleteLibraryCallsNothing();
    void commandBeforeStartSendsNothing();
    void callbacksAfterStopAreIgnored();
    void foldersAreEmptyOffWindows();

private:
    std::unique_ptr<FakeDapi> m_fake;
    std::unique_ptr<ClientLink> m_link;

    void startLink();
};

void TestClientLink::init()
{
    m_fake = std::make_unique<FakeDapi>();
    s_fake = m_fake.get();
}

void TestClientLink::cleanup()
{
    m_link.reset();
    s_fake = nullptr;
    m_fake.reset();
}

void TestClientLink::startLink()
{
    m_link = std::make_unique<ClientLink>(fakeFunctions(), [this] { return m_fake->clock; });
    m_link->Start();
}

void TestClientLink::retryWhileBusy_data()
{
    QTest::addColumn<QList<std::optional<QByteArray>>>("statuses");
    QTest::addColumn<int>("calls");

    using S = QList<std::optional<QByteArray>>;
    QTest::newRow("6 once, then 0") << S{"6", "0"} << 2;
    QTest::newRow("no status yet: no repeat") << S{} << 1;
    QTest::newRow("0") << S{"0"} << 1;
    QTest::newRow("60 is not busy") << S{"60"} << 1;
    QTest::newRow("6a reads as 6") << S{"6a", "0"} << 2;
    QTest::newRow("6 three times, then 1") << S{"6", "6", "6", "1"} << 4;
    // The status stays "6" when an attempt reports none.
    QTest::newRow("6, then no status, then 0") << S{"6", std::nullopt, "0"} << 3;
}

void TestClientLink::retryWhileBusy()
{
    QFETCH(QList<std::optional<QByteArray>>, statuses);
    QFETCH(int, calls);

    m_fake->statuses = statuses;
    startLink();
    QString line = u"Hi"_s;
    QCOMPARE(m_link->SpeakLine(line), ClientLink::Result::Spoken);
    QCOMPARE(m_fake->communicateCalls, calls);
}

void TestClientLink::busyStatusLeftFromEarlierIsRepeated()
{
    startLink();
    // A status may arrive outside any command, during event processing.
    m_fake->status("6");
    m_fake->statuses = {std::nullopt, "0"};
    QString line = u"Hi"_s;
    QCOMPARE(m_link->SpeakLine(line), ClientLink::Result::Spoken);
    QCOMPARE(m_fake->communicateCalls, 2);
    QCOMPARE(m_link->LastStatus(), u"0"_s);
}

void TestClientLink::givesUpAfterFiveSecondsOfBusy_data()
{
    QTest::addColumn<qint64>("stepMs");
    QTest::addColumn<int>("calls");

    QTest::newRow("1 s an attempt") << qint64(1000) << 5;
    QTest::newRow("2.5 s an attempt") << qint64(2500) << 2;
    QTest::newRow("just under 5 s") << qint64(4999) << 2;
    QTest::newRow("5 s at once") << qint64(5000) << 1;
}

void TestClientLink::givesUpAfterFiveSecondsOfBusy()
{
    QFETCH(qint64, stepMs);
    QFETCH(int, calls);

    m_fake->clockStep = stepMs;
    m_fake->laterStatus = "6";
    startLink();
    QString line = u"Hi"_s;
    QCOMPARE(m_link->SpeakLine(line), ClientLink::Result::ClientBusy);
    QCOMPARE(m_fake->communicateCalls, calls);

    // The next line gets its own five seconds, and goes once the client is free.
    m_fake->communicateCalls = 0;
    m_fake->clockStep = 1;
    m_fake->statuses = {"6", "0"};
    QCOMPARE(m_link->SpeakLine(line), ClientLink::Result::Spoken);
    QCOMPARE(m_fake->communicateCalls, 2);
}

void TestClientLink::givesUpOnAClientThatDoesNotAnswer_data()
{
    QTest::addColumn<qint64>("stepMs");
    QTest::addColumn<QList<std::optional<QByteArray>>>("statuses");
    QTest::addColumn<ClientLink::Result>("result");
    QTest::addColumn<int>("calls");

    using S = QList<std::optional<QByteArray>>;
    QTest::newRow("slow, no status") << qint64(2000) << S{} << ClientLink::Result::NoAnswer << 1;
    QTest::newRow("quick, no status: as designed, no repeat")
            << qint64(1999) << S{} << ClientLink::Result::Spoken << 1;
    QTest::newRow("slow, with a status") << qint64(2000) << S{"0"} << ClientLink::Result::Spoken << 1;
    // A "6" left over would otherwise repeat the line until the busy limit.
    QTest::newRow("busy, then slow with no status")
            << qint64(2000) << S{"6", std::nullopt} << ClientLink::Result::NoAnswer << 2;
}

void TestClientLink::givesUpOnAClientThatDoesNotAnswer()
{
    QFETCH(qint64, stepMs);
    QFETCH(QList<std::optional<QByteArray>>, statuses);
    QFETCH(ClientLink::Result, result);
    QFETCH(int, calls);

    m_fake->clockStep = stepMs;
    m_fake->statuses = statuses;
    startLink();
    QString line = u"Hi"_s;
    QCOMPARE(m_link->SpeakLine(line), result);
    QCOMPARE(m_fake->communicateCalls, calls);
}

void TestClientLink::statusReading_data()
{
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QString>("lastStatus");

    QTest::newRow("6") << QByteArray("6") << u"6"_s;
    QTest::newRow("06") << QByteArray("06") << u"6"_s;
    QTest::newRow("blank 6") << QByteArray(" 6") << u"6"_s;
    QTest::newRow("6.0") << QByteArray("6.0") << u"6"_s;
    QTest::newRow("6 busy") << QByteArray("6 busy") << u"6"_s;
    QTest::newRow("60") << QByteArray("60") << u"60"_s;
    QTest::newRow("6a") << QByteArray("6a") << u"6"_s;
    QTest::newRow("empty") << QByteArray("") << u"0"_s;
    QTest::newRow("&H6") << QByteArray("&H6") << u"6"_s;
    QTest::newRow("&O6") << QByteArray("&O6") << u"6"_s;
    QTest::newRow("fraction") << QByteArray("6.5") << u"6.5"_s;
    QTest::newRow("text") << QByteArray("busy") << u"0"_s;
}

void TestClientLink::statusReading()
{
    QFETCH(QByteArray, status);
    QFETCH(QString, lastStatus);

    startLink();
    QCOMPARE(m_link->LastStatus(), QString());
    m_fake->status(status.constData());
    QCOMPARE(m_link->LastStatus(), lastStatus);
}

void TestClientLink::lifecycleAndApplicationName()
{
    startLink();
    QString line = u"Hi"_s;
    QString text = u"x"_s;
    QCOMPARE(m_link->SpeakLine(line), ClientLink::Result::Spoken);
    QCOMPARE(m_link->SendCommand1(text), ClientLink::Result::Spoken);
    QCOMPARE(m_link->SendCommand2(u"a"_s, u"b"_s), ClientLink::Result::Spoken);
    m_link->Stop();
    // Nothing after Stop: not a second Stop, not a Start, not a command.
    m_link->Stop();
    m_link->Start();
    QCOMPARE(m_link->SpeakLine(line), ClientLink::Result::Unavailable);

    const QStringList expected = {
        u"InitDDE Vuderid"_s,
        u"DapiRegister Vuderid"_s,
        u"DapiCommunicate Vuderid 0 [] [%1]"_s.arg(hex("Hi")),
        u"DapiCommunicate Vuderid 1 [] [%1]"_s.arg(hex("x")),
        u"DapiCommunicate Vuderid 2 [%1] [%2]"_s.arg(hex("a"), hex("b")),
        u"DapiUnregister Vuderid"_s,
        u"KillDDE"_s,
    };
    QCOMPARE(m_fake->log, expected);
}

void TestClientLink::buffersAreAnsiOfTheTextsOwnLength()
{
    QList<qsizetype> lengths;
    m_fake->edit = [&](char *first, char *second) {
        lengths << qsizetype(std::strlen(first)) << qsizetype(std::strlen(second));
    };
    startLink();
    // U+00B5 is the gesture byte 0xB5; U+03A9 has no Windows-1252 byte.
    QString line = u"Hi \u00B5\u03A9"_s;
    m_link->SpeakLine(line);
    QCOMPARE(m_fake->log.last(), u"DapiCommunicate Vuderid 0 [] [%1]"_s.arg(hex("Hi \xB5?")));
    QCOMPARE(lengths, (QList<qsizetype>{0, 5}));
    // Unchanged buffers still come back through the code page.
    QCOMPARE(line, u"Hi \u00B5?"_s);
}

void TestClientLink::changedBufferComesBackIntoTheLine()
{
    // The library shortens the second buffer and changes a character.
    m_fake->edit = [](char *, char *second) {
        second[0] = '\xB0';
        second[3] = '\0';
    };
    startLink();
    QString line = u"Hello"_s;
    m_link->SpeakLine(line);
    QCOMPARE(line, u"\u00B0el"_s);
    QString text = u"World"_s;
    m_link->SendCommand1(text);
    QCOMPARE(text, u"\u00B0or"_s);
}

void TestClientLink::retrySendsTheTextAsLeftByThePreviousAttempt()
{
    m_fake->edit = [](char *first, char *second) {
        if (*first)
            first[std::strlen(first) - 1] = '\0';
        second[std::strlen(second) - 1] = '\0';
    };
    m_fake->statuses = {"6", "0"};
    startLink();
    QCOMPARE(m_link->SendCommand2(u"abc"_s, u"xyz"_s), ClientLink::Result::Spoken);
    QCOMPARE(m_fake->log.mid(2),
             (QStringList{u"DapiCommunicate Vuderid 2 [%1] [%2]"_s.arg(hex("abc"), hex("xyz")),
                          u"DapiCommunicate Vuderid 2 [%1] [%2]"_s.arg(hex("ab"), hex("xy"))}));
}

void TestClientLink::textCallbackKeepsTheLastText()
{
    startLink();
    QCOMPARE(m_link->LastText(), QString());
    m_fake->text("first");
    m_fake->text("caf\xE9 \xB5");
    QCOMPARE(m_link->LastText(), u"caf\u00E9 \u00B5"_s);
    // Notices change nothing.
    m_fake->notice("a", 1, "b");
    QCOMPARE(m_link->LastText(), u"caf\u00E9 \u00B5"_s);
    QCOMPARE(m_link->LastStatus(), QString());
}

void TestClientLink::incompleteLibraryCallsNothing()
{
    DapiFunctions functions = fakeFunctions();
    functions.KillDDE = nullptr;
    ClientLink link(functions);
    QVERIFY(!link.isAvailable());
    link.Start();
    QString line = u"Hi"_s;
    QCOMPARE(link.SpeakLine(line), ClientLink::Result::Unavailable);
    link.Stop();
    QCOMPARE(m_fake->log, QStringList());

    ClientLink none;
    none.Start();
    QCOMPARE(none.SpeakLine(line), ClientLink::Result::Unavailable);
    QCOMPARE(line, u"Hi"_s);
}

void TestClientLink::commandBeforeStartSendsNothing()
{
    ClientLink link(fakeFunctions());
    QString line = u"Hi"_s;
    QCOMPARE(link.SpeakLine(line), ClientLink::Result::Unavailable);
    QCOMPARE(m_fake->log, QStringList());
    // Never started: stopping calls nothing either.
    link.Stop();
    QCOMPARE(m_fake->log, QStringList());
}

void TestClientLink::callbacksAfterStopAreIgnored()
{
    startLink();
    m_fake->status("0");
    m_link->Stop();
    m_fake->status("6");
    m_fake->text("late");
    QCOMPARE(m_link->LastStatus(), u"0"_s);
    QCOMPARE(m_link->LastText(), QString());
    // Nor do they reach a link destroyed while started.
    m_link.reset();
    startLink();
    m_link.reset();
    m_fake->status("6");
}

void TestClientLink::foldersAreEmptyOffWindows()
{
#ifdef Q_OS_WIN
    QVERIFY(!ClientLink::WindowsDirectory().isEmpty());
    QVERIFY(!ClientLink::SystemDirectory().isEmpty());
#else
    QCOMPARE(ClientLink::WindowsDirectory(), QString());
    QCOMPARE(ClientLink::SystemDirectory(), QString());
#endif
}

QTEST_GUILESS_MAIN(TestClientLink)
#include "tst_clientlink.moc"
