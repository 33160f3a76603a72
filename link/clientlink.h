#pragma once

#include "link/dapilibrary.h"

#include <QString>
#include <functional>

// The link to the world client through its library: the calls, the three
// callbacks, the client's last status, and the repetition of a command while
// the client answers "6".
//
// The library delivers its callbacks as plain C functions; they reach the one
// ClientLink that is started at the time. Callbacks that arrive while no link
// is started are ignored. Everything happens on the thread of the window.
class ClientLink
{
public:
    // How a command ended.
    enum class Result {
        Spoken,      // the client took it (reported a status other than "6")
        ClientBusy,  // the client kept answering "6" for BusyLimitMs; given up
        NoAnswer,    // an attempt took NoAnswerLimitMs or longer and brought no status
        Unavailable, // nothing was sent: no library, not started, or stopped
    };

    // Milliseconds on a monotonic clock.
    using Clock = std::function<qint64()>;

    static inline constexpr QStringView ApplicationName = u"Vuderid";
    static inline constexpr QStringView BusyStatus = u"6";
    // A command is given up after this long of uninterrupted "6", so a client
    // that died while busy cannot freeze the window for good.
    static inline constexpr qint64 BusyLimitMs = 5000;
    // A client that takes this long over one attempt and reports no status
    // is not answering; without this bound every further line of a speech
    // would freeze the window for as long as the library waits.
    static inline constexpr qint64 NoAnswerLimitMs = 2000;

    // A link without a library: every call does nothing.
    ClientLink();
    // A link calling functions, which must stay valid while the link lives.
    // An incomplete set of functions gives a link that does nothing. The clock
    // defaults to the system's monotonic clock.
    explicit ClientLink(const DapiFunctions &functions, Clock clock = {});
    ~ClientLink();

    ClientLink(const ClientLink &) = delete;
    ClientLink &operator=(const ClientLink &) = delete;

    bool isAvailable() const { return m_functions.isComplete(); }
    bool isStarted() const { return m_state == State::Started; }

    // InitDDE with the three callbacks, then DapiRegister. Only the first call
    // does anything, and none after Stop().
    void Start();
    // DapiUnregister, then KillDDE, when started. After Stop() the link calls
    // nothing more; further calls of Stop() do nothing.
    void Stop();

    // Command 0: hands line to the client; line becomes the second buffer as
    // the library left it after the last attempt.
    Result SpeakLine(QString &line);
    // Command 1, like SpeakLine.
    Result SendCommand1(QString &text);
    // Command 2 with two texts; both buffers come back into the copies only.
    Result SendCommand2(QString first, QString second);

    // The client's last status in the general number format; empty until the
    // first status arrives. Kept from one command to the next.
    QString LastStatus() const { return m_lastStatus; }
    // The last text the client delivered through TextCallback.
    QString LastText() const { return m_lastText; }

    // Handlers of the library's callbacks, texts as the library passed them.
    void StatusCallback(const char *status);
    void NoticeCallback(const char *text1, qint32 value, const char *text2);
    void TextCallback(const char *text);

    // The messages for the user when a line was given up as ClientBusy or
    // NoAnswer.
    static QString BusyMessage();
    static QString NoAnswerMessage();

    // The Windows folder and the system folder; the empty text on systems
    // other than Windows, or when the call fails.
    static QString WindowsDirectory();
    static QString SystemDirectory();

private:
    enum class State { Idle, Started, Stopped };

    Result communicate(qint16 code, QString &first, QString &second);

    DapiFunctions m_functions;
    Clock m_clock;
    State m_state = State::Idle;
    QString m_lastStatus;
    bool m_statusArrived = false;
    QString m_lastText;
};
