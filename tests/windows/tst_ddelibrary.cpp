#include "../clients/dapicalls.h"
#include "link/dapilibrary.h"
#include "worldclient.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QTimer>

#include <windows.h>

#include <ddeml.h>

#include <memory>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;

// What only the DDE stand-in library does, loaded as the program loads it,
// against the real DDE velmarch-client process: it waits for an answer by
// dispatching messages. What both transports share is tests/clients.

class TestDdeLibrary : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void windowMessagesDispatchedInsideACall();
    void quitMessageWaitsForTheCaller();

private:
    int32_t initDde() { return m_dapi.InitDDE("Vuderid", onStatus, onNotice, onText); }
    int32_t speak(const std::string &line, std::string *after = nullptr)
    {
        return speakThrough(m_dapi.DapiCommunicate, line, after);
    }

    DapiLibrary m_library;
    DapiFunctions m_dapi;
    std::unique_ptr<WorldClient> m_client;
};

void TestDdeLibrary::initTestCase()
{
    QVERIFY2(m_library.load(QCoreApplication::applicationDirPath()),
             qPrintable(m_library.errorString()));
    m_dapi = m_library.functions();
}

void TestDdeLibrary::init()
{
    g_statuses.clear();
    qunsetenv("VELMARCH_TIMEOUT_MS");
}

void TestDdeLibrary::cleanup()
{
    m_dapi.KillDDE();
    m_client.reset();
}

void TestDdeLibrary::windowMessagesDispatchedInsideACall()
{
    m_client = std::make_unique<WorldClient>();
    QCOMPARE(initDde(), 1);
    QCOMPARE(m_dapi.DapiRegister("Vuderid"), 1);

    // The loop below never returns to the event loop: every tick of the timer
    // comes from the library dispatching messages while it waits.
    bool inside = false;
    int ticksInside = 0;
    int ticksOutside = 0;
    int32_t nested = -1;
    QTimer timer;
    timer.setInterval(1);
    connect(&timer, &QTimer::timeout, this, [&] {
        (inside ? ticksInside : ticksOutside)++;
        if (nested == -1)
            nested = speak("from inside the call");
    });
    timer.start();
    int calls = 0;
    QElapsedTimer clock;
    clock.start();
    while (ticksInside < 3 && clock.elapsed() < 20000) {
        inside = true;
        QCOMPARE(speak("line " + std::to_string(calls)), 1);
        inside = false;
        ++calls;
    }
    timer.stop();

    QVERIFY2(ticksInside >= 3, qPrintable(QString::number(ticksInside)));
    QCOMPARE(ticksOutside, 0);
    // The call made from inside another does nothing and sends nothing.
    QCOMPARE(nested, 0);
    QCOMPARE(g_statuses.size(), size_t(calls));
    const QList<QByteArray> spoken = m_client->spokenLines();
    QCOMPARE(spoken.size(), calls);
    for (int i = 0; i < calls; ++i)
        QCOMPARE(spoken[i], "line " + QByteArray::number(i));
}

void TestDdeLibrary::quitMessageWaitsForTheCaller()
{
    m_client = std::make_unique<WorldClient>(QStringList{u"--trickle"_s, u"1"_s});
    QCOMPARE(initDde(), 1);
    // A quit met while the answer trickles in: the line is still taken, and
    // the quit is left for the caller's own loop.
    PostQuitMessage(7);
    QCOMPARE(speak("before the quit"), 1);
    QCOMPARE(g_statuses, std::vector<std::string>{"0"});
    MSG message;
    QVERIFY(PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    QCOMPARE(int(message.wParam), 7);
    QVERIFY(!PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

QTEST_MAIN(TestDdeLibrary)
#include "tst_ddelibrary.moc"
