#include "link/dapilibrary.h"
#include "worldclient.h"

#include "ddenames.h"

#include <QCoreApplication>
#include <QTest>
#include <QUuid>

#include <windows.h>

#include <ddeml.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// The library's bound on an answer in these tests.
constexpr int AnswerBoundMs = 300;

// A DDE server, on a thread of its own, that takes every conversation and
// never acknowledges a poke: DDEML holds each one back (CBR_BLOCK), and the
// library waits out its bound for an acknowledgement that never comes.
class SilentServer
{
public:
    explicit SilentServer(const std::string &service)
        : m_service(service)
    {
        m_thread = std::thread([this] { serve(); });
        // Serving once its presence mutex is there; the test checks ready().
        (void)QTest::qWaitFor([this] { return m_ready.load(); }, 10000);
    }
    ~SilentServer()
    {
        PostThreadMessageA(m_threadId.load(), WM_QUIT, 0, 0);
        m_thread.join();
    }
    bool ready() const { return m_ready; }
    int pokes() const { return m_pokes; }

private:
    static HDDEDATA CALLBACK callback(UINT type, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR,
                                      ULONG_PTR)
    {
        switch (type) {
        case XTYP_CONNECT:
        case XTYP_ADVSTART:
            return reinterpret_cast<HDDEDATA>(TRUE);
        case XTYP_POKE:
            ++s_server->m_pokes;
            return CBR_BLOCK;
        default:
            return nullptr;
        }
    }

    void serve()
    {
        s_server = this;
        MSG message;
        PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE); // the thread's queue
        m_threadId = GetCurrentThreadId();
        DWORD instance = 0;
        if (DdeInitializeA(&instance, callback, APPCLASS_STANDARD, 0) != DMLERR_NO_ERROR)
            return;
        velmarch::dde::DdeNames names;
        names.create(instance, m_service);
        DdeNameService(instance, names.service, nullptr, DNS_REGISTER);
        const HANDLE presence = CreateMutexA(nullptr, FALSE,
                                             velmarch::dde::presenceName(m_service).c_str());
        m_ready = presence != nullptr;
        while (GetMessageA(&message, nullptr, 0, 0) > 0)
            DispatchMessageA(&message);
        if (presence)
            CloseHandle(presence);
        DdeNameService(instance, names.service, nullptr, DNS_UNREGISTER);
        names.free(instance);
        DdeUninitialize(instance);
    }

    static inline SilentServer *s_server = nullptr;
    std::string m_service;
    std::thread m_thread;
    std::atomic<DWORD> m_threadId = 0;
    std::atomic<bool> m_ready = false;
    std::atomic<int> m_pokes = 0;
};

} // namespace

// A poke whose acknowledgement never comes costs the call its bound, and
// nothing after it: the library leaves that conversation and DDEML instance
// behind, and the next client is reached as if nothing had happened.
class TestLostAck : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(m_library.load(QCoreApplication::applicationDirPath()),
                 qPrintable(m_library.errorString()));
        m_dapi = m_library.functions();
        qputenv("VELMARCH_TIMEOUT_MS", QByteArray::number(AnswerBoundMs));
    }
    void cleanup() { m_dapi.KillDDE(); }

    void nextClientIsReachedAfterALostAcknowledgement();

private:
    DapiLibrary m_library;
    DapiFunctions m_dapi;
};

void TestLostAck::nextClientIsReachedAfterALostAcknowledgement()
{
    const std::string silent = "VelmarchSilent-" +
                               QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    {
        SilentServer server(silent);
        QVERIFY(server.ready());
        qputenv("VELMARCH_SERVICE", silent.c_str());
        QCOMPARE(m_dapi.InitDDE("Vuderid", nullptr, nullptr, nullptr), 1);
        QCOMPARE(m_dapi.DapiRegister("Vuderid"), -2);
        QCOMPARE(server.pokes(), 1);
        // The next call connects afresh, and is not acknowledged either.
        std::vector<char> empty(1, '\0');
        std::vector<char> text{'h', 'i', '\0'};
        QCOMPARE(m_dapi.DapiCommunicate("Vuderid", 0, empty.data(), text.data()), -2);
        QCOMPARE(server.pokes(), 2);
        m_dapi.KillDDE();
    }

    // In the same process, a client that answers.
    WorldClient client; // its service is the library's from now on
    QVERIFY(client.answers());
    QCOMPARE(m_dapi.InitDDE("Vuderid", nullptr, nullptr, nullptr), 1);
    QCOMPARE(m_dapi.DapiRegister("Vuderid"), 1);
    std::vector<char> empty(1, '\0');
    std::vector<char> text{'a', 'f', 't', 'e', 'r', '\0'};
    QCOMPARE(m_dapi.DapiCommunicate("Vuderid", 0, empty.data(), text.data()), 1);
    QCOMPARE(client.spokenLines(), QList<QByteArray>{"after"});
}

QTEST_MAIN(TestLostAck)
#include "tst_lostack.moc"
