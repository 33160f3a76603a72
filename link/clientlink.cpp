#include "link/clientlink.h"

#include "link/messages.h"

#include "text/ansi.h"
#include "text/numbers.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLibrary>
#include <QTimer>
#include <chrono>
#include <cstring>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// The link that receives the library's callbacks; set while a link is started.
ClientLink *s_active = nullptr;

qint64 s_busyLimitMs = ClientLink::BusyLimitMs;

extern "C" {

static void VELMARCH_CALL statusCallback(const char *status)
{
    if (s_active)
        s_active->StatusCallback(status);
}

static void VELMARCH_CALL noticeCallback(const char *text1, int32_t value, const char *text2)
{
    if (s_active)
        s_active->NoticeCallback(text1, value, text2);
}

static void VELMARCH_CALL textCallback(const char *text)
{
    if (s_active)
        s_active->TextCallback(text);
}

} // extern "C"

QString fromAnsi(const char *text)
{
    return text ? ansi::toUnicode(QByteArrayView(text, qstrlen(text))) : QString();
}

// The application name as the library receives it, fetched afresh each call.
QByteArray applicationName() { return ansi::fromUnicode(ClientLink::ApplicationName).bytes; }

// A NUL-terminated buffer of the text's own length, which the library may
// change in place or shorten.
class AnsiBuffer
{
public:
    // A QByteArray always ends in a NUL beyond its size: the converted bytes
    // serve as the buffer as they are.
    explicit AnsiBuffer(const QString &text)
        : m_bytes(ansi::fromUnicode(text).bytes)
    {
        m_length = m_bytes.size();
    }

    // An empty text gets a buffer of its own too, never the shared empty one.
    char *data() { return m_length > 0 ? m_bytes.data() : m_empty; }

    // The buffer's text up to its first NUL; never reads past the length it
    // had, should the library have overwritten the terminator.
    QString text() const
    {
        if (m_length == 0)
            return ansi::toUnicode(QByteArrayView());
        return ansi::toUnicode(
            QByteArrayView(m_bytes.constData(), qstrnlen(m_bytes.constData(), size_t(m_length))));
    }

private:
    QByteArray m_bytes;
    qsizetype m_length = 0;
    char m_empty[1] = {'\0'};
};

qint64 monotonicMilliseconds()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return timer.elapsed();
}

ClientLink::CallResults callResultsOf(const DapiLibrary &library)
{
    if (library.fileName().isEmpty())
        return ClientLink::CallResults::Ignored;
    // Loaded already: this only takes another reference to the same library.
    QLibrary loaded(library.fileName());
    return loaded.resolve(ClientLink::ResultsMarker) ? ClientLink::CallResults::Reported
                                                     : ClientLink::CallResults::Ignored;
}

} // namespace

// Marks a command in progress; a Stop() asked for meanwhile is carried out
// when the command is left.
class ClientLink::CommandScope
{
public:
    explicit CommandScope(ClientLink &link)
        : m_link(link)
    {
        m_link.m_inCommand = true;
        m_link.m_aborted = false;
    }
    ~CommandScope()
    {
        m_link.m_inCommand = false;
        m_link.m_aborted = false;
        if (m_link.m_stopPending)
            m_link.stopNow();
    }
    CommandScope(const CommandScope &) = delete;
    CommandScope &operator=(const CommandScope &) = delete;

private:
    ClientLink &m_link;
};

// Marks the time spent inside one library call.
class ClientLink::CallScope
{
public:
    explicit CallScope(ClientLink &link)
        : m_link(link)
    {
        m_link.m_inCall = true;
    }
    ~CallScope() { m_link.m_inCall = false; }
    CallScope(const CallScope &) = delete;
    CallScope &operator=(const CallScope &) = delete;

private:
    ClientLink &m_link;
};

ClientLink::ClientLink()
    : ClientLink(DapiFunctions{})
{
}

ClientLink::ClientLink(const DapiFunctions &functions, CallResults results, Clock clock,
                       Waiter waiter)
    : m_functions(functions)
    , m_callResults(results)
    , m_clock(clock ? std::move(clock) : Clock(monotonicMilliseconds))
    , m_waiter(std::move(waiter))
    , m_busyLimitMs(s_busyLimitMs)
{
}

ClientLink::ClientLink(const DapiLibrary &library)
    : ClientLink(library.functions(), callResultsOf(library))
{
}

void ClientLink::SetBusyLimitMs(qint64 ms) { s_busyLimitMs = ms > 0 ? ms : BusyLimitMs; }

ClientLink::~ClientLink()
{
    m_stopPending = false;
    stopNow();
}

void ClientLink::Start()
{
    if (m_state != State::Idle)
        return;
    m_state = State::Started;
    if (!isAvailable())
        return;
    // Callbacks may come during InitDDE already.
    s_active = this;
    {
        const CallScope call(*this);
        m_functions.InitDDE(applicationName().constData(), statusCallback, noticeCallback,
                            textCallback);
        m_functions.DapiRegister(applicationName().constData());
    }
    // A close that came while the library had the thread.
    if (m_stopPending)
        stopNow();
}

void ClientLink::Stop()
{
    if (inCommand()) {
        // Not from inside a call: the library is busy with it. The command
        // sees the request and ends at its next chance.
        m_stopPending = true;
        Abort();
        return;
    }
    stopNow();
}

void ClientLink::stopNow()
{
    m_stopPending = false;
    const bool wasStarted = m_state == State::Started;
    m_state = State::Stopped;
    if (wasStarted && isAvailable()) {
        const CallScope call(*this);
        m_functions.DapiUnregister(applicationName().constData());
        m_functions.KillDDE();
    }
    if (s_active == this)
        s_active = nullptr;
}

void ClientLink::Abort()
{
    if (!m_inCommand)
        return;
    m_aborted = true;
    if (m_waitLoop)
        m_waitLoop->quit();
}

ClientLink::Result ClientLink::SpeakLine(QString &line)
{
    QString empty;
    return communicate(0, empty, line);
}

ClientLink::Result ClientLink::SendCommand1(QString &text)
{
    QString empty;
    return communicate(1, empty, text);
}

ClientLink::Result ClientLink::SendCommand2(QString first, QString second)
{
    return communicate(2, first, second);
}

ClientLink::Result ClientLink::communicate(qint16 code, QString &first, QString &second)
{
    if (inCommand() || !isStarted() || !isAvailable())
        return Result::Unavailable;

    const CommandScope command(*this);
    const qint64 begin = m_clock();
    int attempts = 0;
    int waitMs = FirstBusyWaitMs;
    for (;;) {
        qint64 tookMs = 0;
        const Result result = attempt(code, first, second, tookMs);
        ++attempts;
        if (result == Result::NoAnswer)
            return finish(result, tookMs);
        if (result != Result::Spoken)
            return finish(result, m_clock() - begin);
        if (m_lastStatus != BusyStatus)
            return finish(Result::Spoken, m_clock() - begin);
        if (m_aborted)
            return finish(Result::Stopped, m_clock() - begin);

        const qint64 busyFor = m_clock() - begin;
        if (busyFor >= m_busyLimitMs)
            return finish(Result::ClientBusy, busyFor);
        // A client busy for a moment gets its second attempt at once; after
        // that the attempts are spaced out, so that a client answering "6"
        // for the whole limit costs next to nothing and the window goes on
        // working meanwhile.
        if (attempts >= 2) {
            const int ms = int(qMin<qint64>(waitMs, m_busyLimitMs - busyFor));
            waitMs = qMin(waitMs * 2, LongestBusyWaitMs);
            const bool waited = m_waiter ? m_waiter(ms) : waitProcessingEvents(ms);
            if (!waited || m_aborted)
                return finish(Result::Stopped, m_clock() - begin);
        }
    }
}

// One library call; Spoken when the client reported a status for it (which
// may be "6"), otherwise why the line was not taken.
ClientLink::Result ClientLink::attempt(qint16 code, QString &first, QString &second, qint64 &tookMs)
{
    AnsiBuffer firstBuffer(first);
    AnsiBuffer secondBuffer(second);
    m_statusArrived = false;
    const qint64 attemptBegin = m_clock();
    int32_t called;
    {
        const CallScope call(*this);
        called = m_functions.DapiCommunicate(applicationName().constData(), code,
                                             firstBuffer.data(), secondBuffer.data());
    }
    tookMs = m_clock() - attemptBegin;
    first = firstBuffer.text();
    second = secondBuffer.text();

    if (m_callResults == CallResults::Reported) {
        // A status other than "6" means the client has the line, whatever
        // became of the rest of the answer.
        if (m_statusArrived && m_lastStatus != BusyStatus)
            return Result::Spoken;
        switch (called) {
        case CallAnswered:
            // An answer without a status did not take the line either.
            return m_statusArrived ? Result::Spoken : Result::Dropped;
        case CallNotSent:
            return Result::NoClient;
        case CallTimedOut:
            return Result::NoAnswer;
        default:
            return Result::Dropped;
        }
    }
    if (m_statusArrived)
        return Result::Spoken;
    return tookMs >= SlowCallMs ? Result::NoAnswer : Result::NoClient;
}

ClientLink::Result ClientLink::finish(Result result, qint64 waitedMs)
{
    m_lastResult = result;
    m_lastWaitMs = waitedMs;
    return result;
}

bool ClientLink::waitProcessingEvents(int ms)
{
    if (m_aborted)
        return false;
    if (!QCoreApplication::instance()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return !m_aborted;
    }
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    m_waitLoop = &loop;
    loop.exec();
    m_waitLoop = nullptr;
    return !m_aborted;
}

void ClientLink::StatusCallback(const char *status)
{
    // The usual status is one digit, most often the one of the last line.
    if (status && status[0] >= '0' && status[0] <= '9' && status[1] == '\0' &&
        m_lastStatus.size() == 1 && m_lastStatus.at(0) == QLatin1Char(status[0])) {
        m_statusArrived = true;
        return;
    }
    m_lastStatus = numbers::generalFormat(numbers::leadingValue(fromAnsi(status)));
    m_statusArrived = true;
}

void ClientLink::NoticeCallback(const char *, qint32, const char *) {}

void ClientLink::TextCallback(const char *text) { m_lastText = fromAnsi(text); }

QString ClientLink::ReasonText(Result result, qint64 waitedMs)
{
    return clientlink::messages::lineNotTaken(result, waitedMs);
}
