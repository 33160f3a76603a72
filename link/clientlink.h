#pragma once

#include "link/dapilibrary.h"
#include "link/linkresult.h"

#include <QString>
#include <functional>

class QEventLoop;

// The link to the world client through its library: the calls, the three
// callbacks, the client's last status, and sending a command again for as
// long as the client reports "6" (busy).
//
// The library delivers its callbacks as plain C functions; they reach the one
// ClientLink that is started at the time. Callbacks that arrive while no link
// is started are ignored. Everything happens on the thread of the window.
//
// A command is "in progress" from its first library call to its return,
// including the waits between busy attempts, during which window events are
// processed (and, with a library that dispatches window messages while it
// waits, also inside each call). Whatever those events ask of the link is
// made safe: a nested command sends nothing, Abort() ends the waiting, and
// Stop() is put off until the command has returned.
class ClientLink
{
public:
    // How a command ended (link/linkresult.h).
    using Result = LinkResult;

    // Whether the library's call results carry meaning. The project's own
    // stand-in libraries say so by exporting ResultsMarker; their results are
    // the ResultCode values. Results of any other library are ignored, and
    // only the status callbacks count.
    enum class CallResults { Ignored, Reported };
    static inline constexpr char ResultsMarker[] = "DapiReportsResults";
    enum ResultCode : int32_t {
        CallAnswered = 1,  // the client answered in full
        CallNotSent = 0,   // no client reached: nothing was handed over
        CallDropped = -1,  // handed over; the connection failed before the answer ended
        CallTimedOut = -2, // handed over; the answer did not end within the bound
    };

    // Milliseconds on a monotonic clock.
    using Clock = std::function<qint64()>;
    // Waits ms milliseconds between busy attempts while the window's events
    // are processed; returns false when the wait was cut short by Abort() or
    // Stop(). The default runs a local event loop.
    using Waiter = std::function<bool(int ms)>;

    static inline constexpr QStringView ApplicationName = u"Vuderid";
    static inline constexpr QStringView BusyStatus = u"6";
    // A command is given up after this long of uninterrupted "6", so a client
    // that died while busy cannot freeze the window for good.
    static inline constexpr qint64 BusyLimitMs = 5000;
    // The busy limit of the links made from now on: BusyLimitMs unless set
    // otherwise (tests set a shorter one); 0 or less sets BusyLimitMs again.
    static void SetBusyLimitMs(qint64 ms);
    // With a library whose results are ignored: a call that brought no status
    // and took at least this long was waiting for an answer that never came;
    // a quicker one found no client to ask.
    static inline constexpr qint64 SlowCallMs = 1000;
    // Busy attempts after the second are spaced by waits that start here and
    // double up to the longest.
    static inline constexpr int FirstBusyWaitMs = 1;
    static inline constexpr int LongestBusyWaitMs = 50;

    // A link without a library: every call does nothing.
    ClientLink();
    // A link calling functions, which must stay valid while the link lives.
    // An incomplete set of functions gives a link that does nothing. The clock
    // defaults to the system's monotonic clock, the waiter to a local event
    // loop.
    explicit ClientLink(const DapiFunctions &functions, CallResults results = CallResults::Ignored,
                        Clock clock = {}, Waiter waiter = {});
    // A link calling the functions of a loaded library, its results taken
    // into account when it exports ResultsMarker.
    explicit ClientLink(const DapiLibrary &library);
    ~ClientLink();

    ClientLink(const ClientLink &) = delete;
    ClientLink &operator=(const ClientLink &) = delete;

    bool isAvailable() const { return m_functions.isComplete(); }
    bool isStarted() const { return m_state == State::Started; }
    bool callResultsReported() const { return m_callResults == CallResults::Reported; }

    // InitDDE with the three callbacks, then DapiRegister. Only the first call
    // does anything, and none after Stop().
    void Start();
    // DapiUnregister, then KillDDE, when started. After Stop() the link calls
    // nothing more; further calls of Stop() do nothing. Called while a command
    // is in progress, it ends a busy wait and is carried out once the command
    // has returned.
    void Stop();

    // Command 0: hands line to the client; line becomes the second buffer as
    // the library left it after the last attempt.
    Result SpeakLine(QString &line);
    // Command 1, like SpeakLine.
    Result SendCommand1(QString &text);
    // Command 2 with two texts; both buffers come back into the copies only.
    Result SendCommand2(QString first, QString second);

    // True from a command's first library call until it returns, busy waits
    // included; also during the library calls of Start() and Stop().
    bool inCommand() const { return m_inCall || m_inCommand; }
    // Ends a busy wait under way as soon as possible; the command then returns
    // Stopped without another attempt. Does nothing when no command is in
    // progress.
    void Abort();

    // How the last command ended, and how long it waited before it ended:
    // for NoAnswer the attempt that got no answer, otherwise the whole
    // command. Unavailable leaves both as they were.
    Result lastResult() const { return m_lastResult; }
    qint64 lastWaitMs() const { return m_lastWaitMs; }

    // The reason a command did not get its line taken, in plain words that
    // fit after "because" or on their own, lower case, no full stop.
    // waitedMs: lastWaitMs() of that command.
    static QString ReasonText(Result result, qint64 waitedMs);

    // The client's last status in the general number format; empty until the
    // first status arrives. Kept from one command to the next.
    QString LastStatus() const { return m_lastStatus; }
    // The last text the client delivered through TextCallback.
    QString LastText() const { return m_lastText; }

    // Handlers of the library's callbacks, texts as the library passed them.
    void StatusCallback(const char *status);
    void NoticeCallback(const char *text1, qint32 value, const char *text2);
    void TextCallback(const char *text);

private:
    enum class State { Idle, Started, Stopped };
    class CommandScope;
    class CallScope;

    Result communicate(qint16 code, QString &first, QString &second);
    Result attempt(qint16 code, QString &first, QString &second, qint64 &tookMs);
    Result finish(Result result, qint64 waitedMs);
    bool waitProcessingEvents(int ms);
    void stopNow();

    DapiFunctions m_functions;
    CallResults m_callResults = CallResults::Ignored;
    Clock m_clock;
    Waiter m_waiter;
    qint64 m_busyLimitMs = BusyLimitMs;
    State m_state = State::Idle;
    QString m_lastStatus;
    bool m_statusArrived = false;
    QString m_lastText;

    bool m_inCall = false;
    bool m_inCommand = false;
    bool m_aborted = false;
    bool m_stopPending = false;
    QEventLoop *m_waitLoop = nullptr;
    Result m_lastResult = Result::Unavailable;
    qint64 m_lastWaitMs = 0;
};
