// The DDE stand-ins under load, run by hand under Wine (or on Windows):
//
//     build-windows-x86_64/wine-run build-windows-x86_64/bin/bench_dde.exe [lines]
//
// (with DISPLAY set: DDE under Wine needs one). Each row gives lines a second
// for a speech of that many lines with no pause, the best of three runs:
//
// - floor: a bare DDE exchange between this process and a child of its own
//   (this program again, as a server): the request line poked, the answer of
//   the same size advised back after the poke's callback, as the stand-ins
//   do, and nothing else;
// Keep lines to a few thousand: under Wine a session takes only about 65,535
// DDE transactions on the stand-ins' items in all (see docs/protocol.md), and
// the default of 2,000 makes 18,000.
//
// - through ClientLink, the stand-in velmarchdapi.dll found beside this
//   program and a velmarch-client.exe whose chat log goes to a console window
//   of its own, as "Try with the stand-in.cmd" starts it; and, beside it,
//   to a file. The goal for the console row is at least 0.8 of the floor.
#include "ddenames.h"
#include "link/clientlink.h"
#include "link/dapilibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include <windows.h>

#include <ddeml.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace Qt::StringLiterals;

namespace {

const QString Line = u"Hello everyone \u00B5"_s;
// What the library and the client put on the wire for Line, in size.
const std::string Request = "COMMUNICATE 56756465726964 0 - 48656c6c6f2065766572796f6e6520b5\n";
const std::string Reply = "STATUS 30\nOK - 48656c6c6f2065766572796f6e6520b5\n";
constexpr UINT kPostAdvise = WM_APP + 1;

// Processes the thread's messages for ms milliseconds.
void pump(int ms)
{
    QElapsedTimer clock;
    clock.start();
    MSG message;
    while (clock.elapsed() < ms) {
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        MsgWaitForMultipleObjectsEx(0, nullptr, 5, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
}

// A child process of this benchmark, ended with WM_CLOSE to its thread.
class Child
{
public:
    // output: nullptr for a console of its own, else the file for its stdout.
    Child(const std::wstring &commandLine, HANDLE output)
    {
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        DWORD flags = 0;
        if (output) {
            startup.dwFlags = STARTF_USESTDHANDLES;
            startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
            startup.hStdOutput = output;
            startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        } else {
            flags = CREATE_NEW_CONSOLE;
        }
        std::wstring line = commandLine;
        m_started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, output != nullptr, flags,
                                   nullptr, nullptr, &startup, &m_process) != 0;
    }
    ~Child()
    {
        if (!m_started)
            return;
        PostThreadMessageA(m_process.dwThreadId, WM_CLOSE, 0, 0);
        // Its ending sends messages to this process's DDE windows: keep
        // dispatching them while waiting.
        for (int i = 0; i < 500 && WaitForSingleObject(m_process.hProcess, 0) == WAIT_TIMEOUT; ++i)
            pump(10);
        if (WaitForSingleObject(m_process.hProcess, 0) == WAIT_TIMEOUT)
            TerminateProcess(m_process.hProcess, 1);
        CloseHandle(m_process.hThread);
        CloseHandle(m_process.hProcess);
    }
    bool started() const { return m_started; }

private:
    PROCESS_INFORMATION m_process{};
    bool m_started = false;
};

bool waitUntilServed(const std::string &service)
{
    for (int i = 0; i < 500; ++i) {
        if (velmarch::dde::clientAnswers(service))
            return true;
        pump(20);
    }
    return false;
}

// ---- the floor: a bare server and a bare client ------------------------------

DWORD s_serverInstance = 0;
HSZ s_topic = nullptr;
HSZ s_answerItem = nullptr;
bool s_answerReady = false;

HDDEDATA CALLBACK bareServerCallback(UINT type, UINT format, HCONV, HSZ topic, HSZ item, HDDEDATA,
                                     ULONG_PTR, ULONG_PTR)
{
    switch (type) {
    case XTYP_CONNECT:
        return reinterpret_cast<HDDEDATA>(UINT_PTR(DdeCmpStringHandles(topic, s_topic) == 0));
    case XTYP_ADVSTART:
        return reinterpret_cast<HDDEDATA>(UINT_PTR(format == CF_TEXT));
    case XTYP_POKE:
        // Answered once the poke is acknowledged, as the stand-in client does.
        PostThreadMessageA(GetCurrentThreadId(), kPostAdvise, 0, 0);
        return reinterpret_cast<HDDEDATA>(DDE_FACK);
    case XTYP_ADVREQ:
        if (!s_answerReady || DdeCmpStringHandles(item, s_answerItem) != 0)
            return nullptr;
        s_answerReady = false;
        return DdeCreateDataHandle(s_serverInstance,
                                   reinterpret_cast<LPBYTE>(const_cast<char *>(Reply.c_str())),
                                   DWORD(Reply.size() + 1), 0, s_answerItem, CF_TEXT, 0);
    default:
        return nullptr;
    }
}

int runBareServer(const std::string &service)
{
    if (DdeInitializeA(&s_serverInstance, bareServerCallback,
                       APPCLASS_STANDARD | CBF_SKIP_REGISTRATIONS | CBF_SKIP_UNREGISTRATIONS,
                       0) != DMLERR_NO_ERROR)
        return 1;
    HSZ name = DdeCreateStringHandleA(s_serverInstance, service.c_str(), CP_WINANSI);
    s_topic = DdeCreateStringHandleA(s_serverInstance, velmarch::dde::kTopic, CP_WINANSI);
    s_answerItem = DdeCreateStringHandleA(s_serverInstance, velmarch::dde::kAnswerItem, CP_WINANSI);
    // Held while serving, as the stand-in client does: the probe for a
    // server connects only while it exists.
    const HANDLE presence = CreateMutexA(nullptr, FALSE,
                                         velmarch::dde::presenceName(service).c_str());
    DdeNameService(s_serverInstance, name, nullptr, DNS_REGISTER);
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        if (message.hwnd == nullptr && message.message == WM_CLOSE)
            break;
        if (message.hwnd == nullptr && message.message == kPostAdvise) {
            s_answerReady = true;
            DdePostAdvise(s_serverInstance, s_topic, s_answerItem);
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    DdeNameService(s_serverInstance, name, nullptr, DNS_UNREGISTER);
    if (presence)
        CloseHandle(presence);
    DdeUninitialize(s_serverInstance);
    return 0;
}

std::string s_inbox;

HDDEDATA CALLBACK bareClientCallback(UINT type, UINT, HCONV, HSZ, HSZ, HDDEDATA data, ULONG_PTR,
                                     ULONG_PTR)
{
    if (type != XTYP_ADVDATA || !data)
        return nullptr;
    const DWORD size = DdeGetData(data, nullptr, 0, 0);
    std::string bytes(size, '\0');
    DdeGetData(data, reinterpret_cast<LPBYTE>(bytes.data()), size, 0);
    s_inbox.append(bytes.c_str());
    return reinterpret_cast<HDDEDATA>(DDE_FACK);
}

// Lines a second of the bare exchange; 0 when it failed.
double bareRate(const std::string &service, int lines)
{
    DWORD instance = 0;
    if (DdeInitializeA(&instance, bareClientCallback, APPCMD_CLIENTONLY, 0) != DMLERR_NO_ERROR)
        return 0;
    HSZ name = DdeCreateStringHandleA(instance, service.c_str(), CP_WINANSI);
    HSZ topic = DdeCreateStringHandleA(instance, velmarch::dde::kTopic, CP_WINANSI);
    HSZ request = DdeCreateStringHandleA(instance, velmarch::dde::kRequestItem, CP_WINANSI);
    HSZ answer = DdeCreateStringHandleA(instance, velmarch::dde::kAnswerItem, CP_WINANSI);
    double rate = 0;
    const HCONV conversation = DdeConnect(instance, name, topic, nullptr);
    DWORD result = 0;
    if (conversation && DdeClientTransaction(nullptr, 0, conversation, answer, CF_TEXT,
                                             XTYP_ADVSTART, 5000, &result)) {
        QElapsedTimer clock;
        clock.start();
        int done = 0;
        for (; done < lines; ++done) {
            s_inbox.clear();
            if (!DdeClientTransaction(reinterpret_cast<LPBYTE>(const_cast<char *>(Request.c_str())),
                                      DWORD(Request.size() + 1), conversation, request, CF_TEXT,
                                      XTYP_POKE, 5000, &result))
                break;
            MSG message;
            while (s_inbox.size() < Reply.size()) {
                while (s_inbox.size() < Reply.size() &&
                       PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
                    TranslateMessage(&message);
                    DispatchMessageA(&message);
                }
                if (s_inbox.size() < Reply.size())
                    MsgWaitForMultipleObjectsEx(0, nullptr, 5000, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
            }
        }
        if (done == lines)
            rate = lines * 1000.0 / std::max<qint64>(clock.elapsed(), 1);
        DdeDisconnect(conversation);
    }
    for (HSZ handle : {name, topic, request, answer})
        DdeFreeStringHandle(instance, handle);
    DdeUninitialize(instance);
    return rate;
}

// ---- the stand-in pair through ClientLink -------------------------------------

double pairRate(DapiLibrary &library, int lines)
{
    ClientLink link(library);
    link.Start();
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < lines; ++i) {
        QString line = Line;
        if (const ClientLink::Result result = link.SpeakLine(line);
            result != ClientLink::Result::Spoken) {
            std::fprintf(stderr, "bench_dde: line %d of %d not spoken: %s\n", i + 1, lines,
                         qPrintable(ClientLink::ReasonText(result, link.lastWaitMs())));
            return 0;
        }
    }
    const double rate = lines * 1000.0 / std::max<qint64>(clock.elapsed(), 1);
    link.Stop();
    return rate;
}

std::wstring quoted(const QString &text)
{
    return L"\"" + QDir::toNativeSeparators(text).toStdWString() + L"\"";
}

void row(const char *name, int lines, double rate, double floor)
{
    if (floor > 0)
        std::printf("%-34s %6d lines %9.0f lines/s   %.2f of the floor\n", name, lines, rate,
                    rate / floor);
    else
        std::printf("%-34s %6d lines %9.0f lines/s\n", name, lines, rate);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::string(argv[1]) == "--bare-server")
        return runBareServer(argv[2]);

    QCoreApplication app(argc, argv);
    const int lines = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
    const std::string pid = std::to_string(GetCurrentProcessId());
    const QString folder = QCoreApplication::applicationDirPath();
    constexpr int Runs = 3;

    double floor = 0;
    {
        const std::string service = "VuderidBench-floor-" + pid;
        Child server(quoted(QCoreApplication::applicationFilePath()) + L" --bare-server " +
                         std::wstring(service.begin(), service.end()),
                     GetStdHandle(STD_OUTPUT_HANDLE));
        if (!server.started() || !waitUntilServed(service)) {
            std::fprintf(stderr, "bench_dde: the bare server did not start\n");
            return 1;
        }
        for (int run = 0; run < Runs; ++run)
            floor = std::max(floor, bareRate(service, lines));
    }
    row("floor: bare DDE poke and advise", lines, floor, 0);

    DapiLibrary library;
    if (!library.load(folder)) {
        std::fprintf(stderr, "bench_dde: %s\n", qPrintable(library.errorString()));
        return 1;
    }
    const QString client = QDir(folder).filePath(u"velmarch-client.exe"_s);
    for (const bool console : {true, false}) {
        const std::string service = "VuderidBench-pair-" + pid + (console ? "-console" : "-file");
        qputenv("VELMARCH_SERVICE", QByteArray::fromStdString(service));
        HANDLE file = nullptr;
        if (!console) {
            SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
            const std::string path = QDir::toNativeSeparators(
                                         QDir::temp().filePath(u"bench_dde-chat.txt"_s))
                                         .toStdString();
            file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                               CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        }
        double rate = 0;
        {
            Child pair(quoted(client) + L" --service " +
                           std::wstring(service.begin(), service.end()),
                       file);
            if (!pair.started() || !waitUntilServed(service)) {
                std::fprintf(stderr, "bench_dde: velmarch-client.exe did not start\n");
                return 1;
            }
            for (int run = 0; run < Runs; ++run)
                rate = std::max(rate, pairRate(library, lines));
        }
        if (file)
            CloseHandle(file);
        row(console ? "stand-ins, chat log to a console" : "stand-ins, chat log to a file", lines,
            rate, floor);
    }
    return 0;
}
