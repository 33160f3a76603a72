// velmarch-client for Windows: the stand-in world client as a DDE server. It
// takes request lines poked to the item "request", shows each as a line of
// chat log on stdout (written by a thread of its own, see OutputWriter) and
// hands the answer back through the advise loop of the item "answer". See
// docs/protocol.md.
//
// The answer is never advised from inside the poke's callback: the advise is
// posted to this thread and sent once the callback has returned and the poke
// is acknowledged (under Wine, data sent while the poke is still pending is
// taken for its acknowledgement and lost). To end a conversation the client
// also posts WM_DDE_TERMINATE itself when DdeDisconnect refuses, as Wine's
// does for a server.

#include "clientcore.h"
#include "complain.h"
#include "ddenames.h"
#include "outputwriter.h"

#include <windows.h>

#include <ddeml.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Thread messages of the client's own loop.
constexpr UINT kPostAdvise = WM_APP + 1;
constexpr UINT kEndConversations = WM_APP + 2;

// How long the end gives each output to write what waits for it: together
// with the DDE ending, the client ends well within a second of being told.
constexpr auto kChatDrain = std::chrono::milliseconds(200);
constexpr auto kMessagesDrain = std::chrono::milliseconds(100);
// How long the console's close waits for main() to end before the system
// ends the process.
constexpr DWORD kCloseWaitMs = 900;

DWORD g_mainThread = 0;
HANDLE g_ended = nullptr; // set once main() has ended the client

using velmarch::dde::complain;

std::string systemReason(DWORD error)
{
    char *text = nullptr;
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER |
                                            FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, error, 0, reinterpret_cast<LPSTR>(&text), 0,
                                        nullptr);
    std::string reason = length ? std::string(text, length) : "error " + std::to_string(error);
    if (text)
        LocalFree(text);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r'))
        reason.pop_back();
    return reason;
}

// Ctrl+C, Ctrl+Break, the console's close, a logoff or a shutdown. Called on
// a thread of its own; after a close the system ends the process as soon as
// this returns, so it waits (a bounded time) for main() to end the client.
BOOL WINAPI onConsoleControl(DWORD event)
{
    PostThreadMessageA(g_mainThread, WM_QUIT, 0, 0);
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && g_ended)
        WaitForSingleObject(g_ended, kCloseWaitMs);
    return TRUE;
}

class DdeClient final : public velmarch::ClientCore::Output
{
public:
    DdeClient(const velmarch::ClientOptions &options, HANDLE log)
        : m_core(options, *this)
        , m_service(options.where)
        , m_trickleMs(options.trickleMs)
        , m_log(log)
    {
    }
    ~DdeClient() override { stop(); }

    // Registers the service; false, having said why, when that fails or
    // another client serves it already.
    bool start();
    // Runs until Ctrl+C, the console closing, or WM_CLOSE / WM_QUIT sent to
    // its thread (what a parent process sends to end it).
    void run();

    void chat(const std::string &line) override;
    void log(const std::string &line) override;
    bool logging() const override { return m_log != INVALID_HANDLE_VALUE && !m_logFailed; }

private:
    struct Conversation
    {
        velmarch::Peer peer;
        std::string ready; // to advise once the poke has been acknowledged
        std::string held;  // while trickling, the bytes not yet due
        bool ending = false;
    };

    static HDDEDATA CALLBACK callback(UINT type, UINT format, HCONV conversation, HSZ topic,
                                      HSZ item, HDDEDATA data, ULONG_PTR, ULONG_PTR);
    HDDEDATA handle(UINT type, UINT format, HCONV conversation, HSZ topic, HSZ item, HDDEDATA data);
    HDDEDATA poke(Conversation &conversation, UINT format, HSZ item, HDDEDATA data);
    void end(HCONV conversation);
    void endMarkedConversations();
    // One more byte of every trickling answer becomes ready.
    void trickle();
    void stop();

    static DdeClient *s_instance;

    velmarch::ClientCore m_core;
    std::string m_service;
    int m_trickleMs;
    UINT_PTR m_trickleTimer = 0;
    HANDLE m_log;
    bool m_logFailed = false;
    DWORD m_instance = 0;
    velmarch::dde::DdeNames m_names;
    bool m_registered = false;
    HANDLE m_presence = nullptr; // held while the service is served
    std::map<HCONV, Conversation> m_conversations;
    velmarch::dde::OutputWriter &m_chat = velmarch::dde::chatLog();
};

DdeClient *DdeClient::s_instance = nullptr;

HDDEDATA CALLBACK DdeClient::callback(UINT type, UINT format, HCONV conversation, HSZ topic,
                                      HSZ item, HDDEDATA data, ULONG_PTR, ULONG_PTR)
{
    return s_instance ? s_instance->handle(type, format, conversation, topic, item, data) : nullptr;
}

bool DdeClient::start()
{
    s_instance = this;
    const UINT error = DdeInitializeA(&m_instance, callback,
                                      APPCLASS_STANDARD | CBF_FAIL_SELFCONNECTIONS |
                                          CBF_FAIL_EXECUTES | CBF_FAIL_REQUESTS |
                                          CBF_SKIP_REGISTRATIONS | CBF_SKIP_UNREGISTRATIONS,
                                      0);
    if (error != DMLERR_NO_ERROR) {
        m_instance = 0;
        complain("cannot start DDE (error " + std::to_string(error) + ")");
        return false;
    }
    if (!m_names.create(m_instance, m_service)) {
        complain("cannot create the DDE names (error " +
                 std::to_string(DdeGetLastError(m_instance)) + ")");
        return false;
    }
    // Nobody else may serve the same service: the library would talk to
    // whichever answered first. The mutex says so without a connect, which
    // would be a broadcast to every window of the desktop.
    m_presence = CreateMutexA(nullptr, FALSE, velmarch::dde::presenceName(m_service).c_str());
    if (!m_presence || GetLastError() == ERROR_ALREADY_EXISTS) {
        complain("another velmarch-client already serves the DDE service " + m_service);
        return false;
    }
    if (!DdeNameService(m_instance, m_names.service, nullptr, DNS_REGISTER | DNS_FILTERON)) {
        complain("cannot register the DDE service " + m_service + " (error " +
                 std::to_string(DdeGetLastError(m_instance)) + ")");
        return false;
    }
    m_registered = true;
    return true;
}

void DdeClient::run()
{
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        if (message.hwnd == nullptr) {
            if (message.message == WM_CLOSE)
                return;
            if (message.message == kPostAdvise) {
                DdePostAdvise(m_instance, m_names.topic, m_names.answer);
                continue;
            }
            if (message.message == kEndConversations) {
                endMarkedConversations();
                continue;
            }
            if (message.message == WM_TIMER && message.wParam == m_trickleTimer) {
                trickle();
                continue;
            }
        }
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

HDDEDATA DdeClient::handle(UINT type, UINT format, HCONV conversation, HSZ topic, HSZ item,
                           HDDEDATA data)
{
    switch (type) {
    case XTYP_CONNECT:
        return reinterpret_cast<HDDEDATA>(
            static_cast<UINT_PTR>(DdeCmpStringHandles(topic, m_names.topic) == 0));
    case XTYP_CONNECT_CONFIRM:
        m_conversations[conversation] = Conversation{m_core.newPeer(), {}, {}, false};
        return nullptr;
    case XTYP_DISCONNECT:
        m_conversations.erase(conversation);
        return nullptr;
    case XTYP_ADVSTART:
        return reinterpret_cast<HDDEDATA>(static_cast<UINT_PTR>(
            format == CF_TEXT && DdeCmpStringHandles(item, m_names.answer) == 0));
    case XTYP_ADVREQ: {
        // DdePostAdvise asks every conversation with an advise loop; only
        // those with an answer waiting get data.
        const auto found = m_conversations.find(conversation);
        if (found == m_conversations.end() || found->second.ready.empty() ||
            DdeCmpStringHandles(item, m_names.answer) != 0)
            return nullptr;
        std::string &answer = found->second.ready;
        const HDDEDATA reply = DdeCreateDataHandle(m_instance,
                                                   reinterpret_cast<LPBYTE>(answer.data()),
                                                   static_cast<DWORD>(answer.size() + 1), 0,
                                                   m_names.answer, CF_TEXT, 0);
        answer.clear();
        return reply;
    }
    case XTYP_POKE: {
        const auto found = m_conversations.find(conversation);
        if (found == m_conversations.end() || found->second.ending)
            return reinterpret_cast<HDDEDATA>(DDE_FNOTPROCESSED);
        return poke(found->second, format, item, data);
    }
    default:
        return nullptr;
    }
}

HDDEDATA DdeClient::poke(Conversation &conversation, UINT format, HSZ item, HDDEDATA data)
{
    if (format != CF_TEXT || DdeCmpStringHandles(item, m_names.request) != 0 || !data)
        return reinterpret_cast<HDDEDATA>(DDE_FNOTPROCESSED);
    const DWORD size = DdeGetData(data, nullptr, 0, 0);
    std::string bytes(size, '\0');
    if (size > 0)
        DdeGetData(data, reinterpret_cast<LPBYTE>(bytes.data()), size, 0);
    if (const auto nul = bytes.find('\0'); nul != std::string::npos)
        bytes.resize(nul);
    conversation.peer.splitter.feed(bytes);

    bool answered = false;
    while (true) {
        std::string answer;
        std::string why;
        const auto next = m_core.next(conversation.peer, answer, why);
        if (next == velmarch::ClientCore::Next::NeedMore)
            break;
        if (next == velmarch::ClientCore::Next::Fault) {
            complain("closed conversation " + std::to_string(conversation.peer.id) + ": " + why);
            conversation.ending = true;
            conversation.ready.clear();
            conversation.held.clear();
            PostThreadMessageA(GetCurrentThreadId(), kEndConversations, 0, 0);
            return reinterpret_cast<HDDEDATA>(DDE_FNOTPROCESSED);
        }
        // A stalled answer goes at once; a full one, when trickling, a byte
        // at a time.
        if (answer.empty())
            continue; // a request left unanswered
        if (m_trickleMs > 0 && !conversation.peer.stalled) {
            conversation.held += answer;
            if (!m_trickleTimer)
                m_trickleTimer = SetTimer(nullptr, 0, static_cast<UINT>(m_trickleMs), nullptr);
        } else {
            conversation.ready += answer;
            answered = true;
        }
    }
    if (answered)
        PostThreadMessageA(GetCurrentThreadId(), kPostAdvise, 0, 0);
    return reinterpret_cast<HDDEDATA>(DDE_FACK);
}

void DdeClient::trickle()
{
    bool moved = false;
    bool more = false;
    for (auto &entry : m_conversations) {
        Conversation &conversation = entry.second;
        if (conversation.held.empty())
            continue;
        conversation.ready += conversation.held.front();
        conversation.held.erase(0, 1);
        moved = true;
        more = more || !conversation.held.empty();
    }
    if (!more) {
        KillTimer(nullptr, m_trickleTimer);
        m_trickleTimer = 0;
    }
    if (moved)
        DdePostAdvise(m_instance, m_names.topic, m_names.answer);
}

// Ends a conversation from this side. Where DdeDisconnect refuses (Wine's,
// for a server), the terminate message is posted to the partner by hand;
// where it works, nothing more is sent.
void DdeClient::end(HCONV conversation)
{
    CONVINFO info{};
    info.cb = sizeof(info);
    const bool known = DdeQueryConvInfo(conversation, QID_SYNC, &info) != 0;
    if (!DdeDisconnect(conversation) && known && info.hwndPartner)
        PostMessageA(info.hwndPartner, WM_DDE_TERMINATE, reinterpret_cast<WPARAM>(info.hwnd), 0);
    m_conversations.erase(conversation);
}

void DdeClient::endMarkedConversations()
{
    std::vector<HCONV> ending;
    for (const auto &[conversation, state] : m_conversations)
        if (state.ending)
            ending.push_back(conversation);
    for (const HCONV conversation : ending)
        end(conversation);
}

void DdeClient::stop()
{
    if (m_trickleTimer)
        KillTimer(nullptr, m_trickleTimer);
    m_trickleTimer = 0;
    // No library starts another connect from now on.
    if (m_presence)
        CloseHandle(m_presence);
    m_presence = nullptr;
    if (!m_instance)
        return;
    std::vector<HCONV> all;
    for (const auto &entry : m_conversations)
        all.push_back(entry.first);
    for (const HCONV conversation : all)
        end(conversation);
    if (m_registered)
        DdeNameService(m_instance, m_names.service, nullptr, DNS_UNREGISTER);
    m_names.free(m_instance);
    DdeUninitialize(m_instance);
    m_instance = 0;
    s_instance = nullptr;
}

void DdeClient::chat(const std::string &line) { m_chat.add(line); }

void DdeClient::log(const std::string &line)
{
    if (m_log == INVALID_HANDLE_VALUE || m_logFailed)
        return;
    const std::string bytes = line + '\n';
    DWORD written = 0;
    if (!WriteFile(m_log, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written != bytes.size()) {
        complain("cannot write the log: " + systemReason(GetLastError()) + "; logging stops");
        m_logFailed = true;
    }
}

int serve(int argc, char **argv);

} // namespace

// Whatever way the client ends, its messages get their last write, bounded.
int main(int argc, char **argv)
{
    // "Try with the stand-in.cmd" asks first whether a client serves already,
    // so as not to open a second console that could only fail: exit status 0
    // when one serves the service (VELMARCH_SERVICE or the usual one), 1 when
    // none does.
    if (argc == 2 && std::strcmp(argv[1], "--serving") == 0)
        return velmarch::dde::clientPresent(velmarch::dde::defaultService()) ? 0 : 1;
    g_ended = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    const int status = serve(argc, argv);
    velmarch::dde::OutputWriter &chat = velmarch::dde::chatLog();
    velmarch::dde::OutputWriter &messages = velmarch::dde::messages();
    chat.finish(kChatDrain);
    if (const std::string note = chat.lostNote(); !note.empty() && &messages != &chat)
        messages.add(note);
    messages.finish(kMessagesDrain);
    if (g_ended)
        SetEvent(g_ended);
    return status;
}

namespace {

int serve(int argc, char **argv)
{
    const std::string usage =
        velmarch::clientUsage("--service NAME",
                              "serve the DDE service NAME instead of VelmarchClient", ", over DDE");
    int exitStatus = 0;
    const std::optional<velmarch::ClientOptions> parsed =
        velmarch::clientOptionsOrUsage(argc, argv, "--service", usage.c_str(), exitStatus);
    if (!parsed)
        return exitStatus;
    velmarch::ClientOptions options = *parsed;
    if (options.where.empty())
        options.where = velmarch::dde::defaultService();

    g_mainThread = GetCurrentThreadId();
    // Make sure the thread has its message queue before anyone posts to it.
    MSG peek;
    PeekMessageA(&peek, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    SetConsoleCtrlHandler(onConsoleControl, TRUE);

    HANDLE log = INVALID_HANDLE_VALUE;
    if (!options.logFile.empty()) {
        log = CreateFileA(options.logFile.c_str(), FILE_APPEND_DATA,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (log == INVALID_HANDLE_VALUE) {
            complain("cannot open the log " + options.logFile + ": " + systemReason(GetLastError()));
            return 1;
        }
    }

    int status = 1;
    {
        DdeClient client(options, log);
        if (client.start()) {
            complain("serving the DDE service " + options.where);
            client.run();
            status = 0;
        }
    }
    if (log != INVALID_HANDLE_VALUE)
        CloseHandle(log);
    if (status == 0)
        complain("stopped");
    return status;
}

} // namespace
