// The stand-in world client library for Windows: the same calls and lines as
// the socket library, carried over a DDE conversation with velmarch-client.
// A request is poked to the item "request"; its answer comes back through
// the advise loop of the item "answer" (in one advise, or in several when the
// client trickles). While it waits for the answer the library
// dispatches every message of the calling thread, as DDE clients do, so the
// caller's windows go on receiving their messages inside a call.
//
// Several habits below are there for Wine's DDE, which is how this library is
// tested; each is harmless where DDE behaves as documented:
// - a conversation the server ended is seen by its status (ST_CONNECTED), as
//   no XTYP_DISCONNECT may come;
// - every connection starts in a fresh DDEML instance, since an instance
//   whose conversation was ended by the server may never connect again;
// - no XTYP_REQUEST and no asynchronous transaction is used at all;
// - the message queue is emptied before each wait, so that data queued during
//   the poke is not slept over.

#include "dapicore.h"
#include "ddenames.h"

#include <windows.h>

#include <ddeml.h>

#include <optional>
#include <string>

namespace {

using velmarch::Clock;

int remainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

class DdeTransport final : public velmarch::Transport
{
public:
    void configure() override;
    bool open() override;
    void close() override;
    bool isOpen() const override { return m_conversation != nullptr; }
    Io send(const std::string &line, Clock::time_point deadline) override;
    Io receive(std::string &bytes, Clock::time_point deadline) override;

private:
    static HDDEDATA CALLBACK callback(UINT type, UINT format, HCONV conversation, HSZ topic,
                                      HSZ item, HDDEDATA data, ULONG_PTR, ULONG_PTR);
    HDDEDATA handle(UINT type, UINT format, HCONV conversation, HSZ item, HDDEDATA data);
    bool connected() const;
    // Dispatches the thread's messages until advised bytes have come; after
    // a WM_QUIT, only DDE messages.
    Io waitForAnswer(Clock::time_point deadline);
    // Dispatches the DDE messages already queued, and only those.
    void takeDdeMessages();
    // PeekMessage with PM_REMOVE, except that a WM_QUIT, which PeekMessage
    // returns whatever the filter, is kept in m_quit instead.
    bool takeMessage(MSG &message, UINT first, UINT last);
    // Puts a WM_QUIT taken meanwhile back for the caller's own loop.
    void giveBackQuit();
    void uninitialize();

    std::string m_service = velmarch::dde::kDefaultService;
    int m_timeoutMs = velmarch::kAnswerTimeoutMs;
    DWORD m_instance = 0;
    velmarch::dde::DdeNames m_names;
    HCONV m_conversation = nullptr;
    bool m_disconnected = false; // XTYP_DISCONNECT arrived
    std::string m_inbox;         // advised bytes not yet taken by receive()
    std::optional<int> m_quit;   // a WM_QUIT's exit code, held during a call
};

DdeTransport g_transport;

HDDEDATA CALLBACK DdeTransport::callback(UINT type, UINT format, HCONV conversation, HSZ, HSZ item,
                                         HDDEDATA data, ULONG_PTR, ULONG_PTR)
{
    return g_transport.handle(type, format, conversation, item, data);
}

HDDEDATA DdeTransport::handle(UINT type, UINT format, HCONV conversation, HSZ item, HDDEDATA data)
{
    if (conversation != m_conversation || !m_conversation)
        return nullptr;
    if (type == XTYP_DISCONNECT) {
        m_disconnected = true;
        return nullptr;
    }
    if (type != XTYP_ADVDATA)
        return nullptr;
    if (format != CF_TEXT || DdeCmpStringHandles(item, m_names.answer) != 0 || !data)
        return reinterpret_cast<HDDEDATA>(DDE_FNOTPROCESSED);
    const DWORD size = DdeGetData(data, nullptr, 0, 0);
    std::string bytes(size, '\0');
    if (size > 0)
        DdeGetData(data, reinterpret_cast<LPBYTE>(bytes.data()), size, 0);
    // CF_TEXT ends at its first NUL; the protocol never sends one.
    bytes.resize(bytes.find('\0') == std::string::npos ? bytes.size() : bytes.find('\0'));
    m_inbox += bytes;
    return reinterpret_cast<HDDEDATA>(DDE_FACK);
}

void DdeTransport::configure()
{
    m_service = velmarch::dde::defaultService();
    m_timeoutMs = velmarch::timeoutFromEnvironment();
}

bool DdeTransport::open()
{
    close();
    // A connect is answered by every top-level window of the desktop in
    // turn, however long each takes: without a client there is nothing to
    // wait for.
    if (!velmarch::dde::clientPresent(m_service))
        return false;
    if (DdeInitializeA(&m_instance, callback,
                       APPCMD_CLIENTONLY | CBF_SKIP_REGISTRATIONS | CBF_SKIP_UNREGISTRATIONS,
                       0) != DMLERR_NO_ERROR) {
        m_instance = 0;
        return false;
    }
    if (!m_names.create(m_instance, m_service)) {
        uninitialize();
        return false;
    }
    m_conversation = DdeConnect(m_instance, m_names.service, m_names.topic, nullptr);
    if (!m_conversation) {
        uninitialize();
        return false;
    }
    DWORD result = 0;
    if (!DdeClientTransaction(nullptr, 0, m_conversation, m_names.answer, CF_TEXT, XTYP_ADVSTART,
                              static_cast<DWORD>(m_timeoutMs), &result)) {
        close();
        return false;
    }
    return true;
}

void DdeTransport::close()
{
    if (m_conversation)
        DdeDisconnect(m_conversation);
    m_conversation = nullptr;
    uninitialize();
}

void DdeTransport::uninitialize()
{
    if (m_instance) {
        m_names.free(m_instance);
        DdeUninitialize(m_instance);
    }
    m_instance = 0;
    m_conversation = nullptr;
    m_disconnected = false;
    m_inbox.clear();
}

bool DdeTransport::connected() const
{
    if (!m_conversation || m_disconnected)
        return false;
    CONVINFO info{};
    info.cb = sizeof(info);
    return DdeQueryConvInfo(m_conversation, QID_SYNC, &info) != 0 &&
           (info.wStatus & ST_CONNECTED) != 0;
}

bool DdeTransport::takeMessage(MSG &message, UINT first, UINT last)
{
    while (PeekMessageA(&message, nullptr, first, last, PM_REMOVE)) {
        if (message.message != WM_QUIT)
            return true;
        m_quit = static_cast<int>(message.wParam);
    }
    return false;
}

void DdeTransport::giveBackQuit()
{
    if (m_quit)
        PostQuitMessage(*m_quit);
    m_quit.reset();
}

void DdeTransport::takeDdeMessages()
{
    MSG message;
    while (takeMessage(message, WM_DDE_FIRST, WM_DDE_LAST))
        DispatchMessageA(&message);
}

DdeTransport::Io DdeTransport::send(const std::string &line, Clock::time_point deadline)
{
    // A conversation the client has ended, or one that brought data nobody
    // asked for, is out of step: the request goes on a new one instead.
    takeDdeMessages();
    if (!m_inbox.empty() || !connected()) {
        giveBackQuit();
        return Io::Gone;
    }
    const int timeout = remainingMs(deadline);
    if (timeout == 0) {
        giveBackQuit();
        return Io::TimedOut;
    }
    // Held during the poke too, whose own wait might take it.
    MSG quit;
    if (PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE))
        m_quit = static_cast<int>(quit.wParam);
    DWORD result = 0;
    // CF_TEXT data carries its terminating NUL.
    const bool poked = DdeClientTransaction(reinterpret_cast<LPBYTE>(
                                                const_cast<char *>(line.c_str())),
                                            static_cast<DWORD>(line.size() + 1), m_conversation,
                                            m_names.request, CF_TEXT, XTYP_POKE,
                                            static_cast<DWORD>(timeout), &result) != nullptr;
    const UINT error = poked ? DMLERR_NO_ERROR : DdeGetLastError(m_instance);
    giveBackQuit();
    if (poked)
        return Io::Done;
    return error == DMLERR_POKEACKTIMEOUT ? Io::TimedOut : Io::Failed;
}

DdeTransport::Io DdeTransport::receive(std::string &bytes, Clock::time_point deadline)
{
    const Io io = waitForAnswer(deadline);
    giveBackQuit();
    if (io == Io::Done) {
        bytes += m_inbox;
        m_inbox.clear();
    }
    return io;
}

DdeTransport::Io DdeTransport::waitForAnswer(Clock::time_point deadline)
{
    while (m_inbox.empty()) {
        // Once the caller has asked to quit, nothing of its own is
        // dispatched any more; the answer still arrives.
        MSG message;
        while (m_inbox.empty() &&
               takeMessage(message, m_quit ? WM_DDE_FIRST : 0, m_quit ? WM_DDE_LAST : 0)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        if (!m_inbox.empty())
            break;
        if (!connected())
            return Io::Failed;
        const int timeout = remainingMs(deadline);
        if (timeout == 0)
            return Io::TimedOut;
        // After a quit the caller's messages stay queued: then only new
        // messages end the wait, or it would end at once, again and again.
        MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(timeout), QS_ALLINPUT,
                                    m_quit ? 0 : MWMO_INPUTAVAILABLE);
    }
    return Io::Done;
}

} // namespace

velmarch::DapiCore &velmarch::dapiCore()
{
    static DapiCore core(g_transport);
    return core;
}
