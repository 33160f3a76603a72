#include "link/clientlink.h"

#include "text/ansi.h"
#include "text/numbers.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <cstring>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

using namespace Qt::StringLiterals;

namespace {

// The link that receives the library's callbacks; set while a link is started.
ClientLink *s_active = nullptr;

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
QByteArray applicationName()
{
    return ansi::fromUnicode(ClientLink::ApplicationName).bytes;
}

// A NUL-terminated buffer of the text's own length, which the library may
// change in place or shorten.
class AnsiBuffer
{
public:
    explicit AnsiBuffer(const QString &text)
    {
        const QByteArray bytes = ansi::fromUnicode(text).bytes;
        m_length = bytes.size();
        m_bytes = QByteArray(m_length + 1, '\0');
        std::memcpy(m_bytes.data(), bytes.constData(), size_t(m_length));
    }

    char *data() { return m_bytes.data(); }

    // The buffer's text up to its first NUL; never reads past the length it
    // had, should the library have overwritten the terminator.
    QString text() const
    {
        return ansi::toUnicode(
                QByteArrayView(m_bytes.constData(), qstrnlen(m_bytes.constData(), size_t(m_length))));
    }

private:
    QByteArray m_bytes;
    qsizetype m_length = 0;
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

} // namespace

ClientLink::ClientLink() : ClientLink(DapiFunctions{}) { }

ClientLink::ClientLink(const DapiFunctions &functions, Clock clock)
    : m_functions(functions), m_clock(clock ? std::move(clock) : Clock(monotonicMilliseconds))
{
}

ClientLink::~ClientLink()
{
    Stop();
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
    m_functions.InitDDE(applicationName().constData(), statusCallback, noticeCallback, textCallback);
    m_functions.DapiRegister(applicationName().constData());
}

void ClientLink::Stop()
{
    const bool wasStarted = m_state == State::Started;
    m_state = State::Stopped;
    if (wasStarted && isAvailable()) {
        m_functions.DapiUnregister(applicationName().constData());
        m_functions.KillDDE();
    }
    if (s_active == this)
        s_active = nullptr;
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
    if (!isStarted() || !isAvailable())
        return Result::Unavailable;

    const qint64 begin = m_clock();
    for (;;) {
        AnsiBuffer firstBuffer(first);
        AnsiBuffer secondBuffer(second);
        m_statusArrived = false;
        const qint64 attemptBegin = m_clock();
        m_functions.DapiCommunicate(applicationName().constData(), code, firstBuffer.data(),
                                    secondBuffer.data());
        first = firstBuffer.text();
        second = secondBuffer.text();

        if (!m_statusArrived && m_clock() - attemptBegin >= NoAnswerLimitMs)
            return Result::NoAnswer;

        // The retry is immediate: no pause and no event processing between
        // attempts, bounded only by the time the client has stayed busy.
        if (m_lastStatus != BusyStatus)
            return Result::Spoken;
        if (m_clock() - begin >= BusyLimitMs)
            return Result::ClientBusy;
    }
}

void ClientLink::StatusCallback(const char *status)
{
    m_lastStatus = numbers::generalFormat(numbers::leadingValue(fromAnsi(status)));
    m_statusArrived = true;
}

void ClientLink::NoticeCallback(const char *, qint32, const char *) { }

void ClientLink::TextCallback(const char *text)
{
    m_lastText = fromAnsi(text);
}

QString ClientLink::BusyMessage()
{
    return u"The world client stayed busy for %1 seconds and did not take the line. "
           u"The speech was stopped."_s.arg(BusyLimitMs / 1000);
}

QString ClientLink::NoAnswerMessage()
{
    return u"The world client did not answer within %1 seconds and may have stopped working. "
           u"The speech was stopped."_s.arg(NoAnswerLimitMs / 1000);
}

#ifdef Q_OS_WIN
namespace {

constexpr UINT FolderBufferSize = 145;

template<typename Call>
QString systemFolder(Call call)
{
    QByteArray buffer(FolderBufferSize, '\0');
    const UINT reported = call(buffer.data(), FolderBufferSize);
    // A result of the buffer's size or more is the size the call would need;
    // the buffer then holds no folder.
    if (reported == 0 || reported >= FolderBufferSize)
        return QString();
    return ansi::toUnicode(QByteArrayView(buffer.constData(), qsizetype(reported)));
}

} // namespace

QString ClientLink::WindowsDirectory()
{
    return systemFolder(GetWindowsDirectoryA);
}

QString ClientLink::SystemDirectory()
{
    return systemFolder(GetSystemDirectoryA);
}
#else
QString ClientLink::WindowsDirectory()
{
    return QString();
}

QString ClientLink::SystemDirectory()
{
    return QString();
}
#endif
