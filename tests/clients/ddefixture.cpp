/*
 * Runs the client as a child process serving a DDE service of its own, and opens raw DDE
 * conversations with it. start() names the service to the library through the environment,
 * launches the process with its output going to files or small pipes, and waits until the service
 * answers. stop() and kill() end the process but leave its handles open; the next start() or the
 * destructor releases them. Waits for the client dispatch window messages, since DDE travels by
 * them.
 */
#include "clientfiles.h"
#include "clientfixture.h"
#include "ddenames.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <windows.h>

#include <ddeml.h>

#include <string>

using namespace Qt::StringLiterals;

namespace {

// Reads what the pipe holds now, without waiting.
QByteArray readNow(HANDLE pipe)
{
    QByteArray bytes;
    DWORD available = 0;
    // ReadFile would block on an empty pipe, so only as many bytes as the peek reports are asked
    // for. The peek fails once the pipe is broken and drained, which also ends the loop.
    while (pipe && PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
        QByteArray chunk(qsizetype(available), Qt::Uninitialized);
        DWORD got = 0;
        if (!ReadFile(pipe, chunk.data(), available, &got, nullptr) || got == 0)
            break;
        bytes.append(chunk.constData(), qsizetype(got));
    }
    return bytes;
}

} // namespace

struct ClientFixture::Impl
{
    QTemporaryDir dir;
    // A fresh UUID for each fixture keeps its conversations away from any other client running at
    // the time.
    QString service = u"VelmarchTest-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
    PROCESS_INFORMATION process{};
    bool started = false;
    HANDLE outReader = nullptr; // the pipes' ends, for Output::Unread
    HANDLE errReader = nullptr;

    QString path(const QString &name) const { return dir.filePath(name); }
    bool ended() const
    {
        // The zero timeout makes this a poll. A process never started counts as ended, so stop()
        // returns false and kill() does nothing.
        return !started || WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0;
    }
    DWORD exitCode() const
    {
        // Preset to 1 so that a failed query is not taken for a clean exit.
        DWORD code = 1;
        GetExitCodeProcess(process.hProcess, &code);
        return code;
    }
    // A DDE program that ends or connects sends messages to the windows of its
    // partners, this process among them: waits go on dispatching them.
    bool waitForEnd(int ms) const
    {
        return QTest::qWaitFor([this] { return ended(); }, ms);
    }
    void release()
    {
        if (started) {
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
            started = false;
        }
        // Nulling each handle lets release() run again without closing it twice, and makes
        // readPipe() report that files are in use.
        for (HANDLE *handle : {&outReader, &errReader})
            if (*handle)
                CloseHandle(std::exchange(*handle, nullptr));
    }
};

ClientFixture::ClientFixture()
    : d(std::make_unique<Impl>())
{
}

ClientFixture::~ClientFixture()
{
    // stop() is also false for a nonzero exit status; kill() then finds the process ended and
    // returns at once.
    if (!d->ended() && !stop(5000))
        kill();
    d->release();
}

QString ClientFixture::file(const QString &name) const { return d->path(name); }

QString ClientFixture::where() const { return d->service; }

QStringList ClientFixture::whereOptions() const { return {u"--service"_s, d->service}; }

QByteArray ClientFixture::lineEnd() { return "\r\n"; }

void ClientFixture::pointTheLibraryHere() const
{
    qputenv("VELMARCH_SERVICE", d->service.toLatin1());
}

bool ClientFixture::start(const QStringList &options, Output output)
{
    pointTheLibraryHere();
    d->release();
    m_output.clear();
    m_errors.clear();
    // TRUE makes the handles inheritable, without which the client could not use them as its
    // output.
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE outWriter = nullptr;
    HANDLE errWriter = nullptr;
    if (output == Output::Unread) {
        // Small pipes, read only when the test says so.
        if (!CreatePipe(&d->outReader, &outWriter, &inherit, 4096) ||
            !CreatePipe(&d->errReader, &errWriter, &inherit, 4096))
            return false;
        // CreatePipe made both ends inheritable, but the client is to have only the writing ones.
        SetHandleInformation(d->outReader, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(d->errReader, HANDLE_FLAG_INHERIT, 0);
    } else {
        const auto open = [&](const QString &name) {
            // Append access with OPEN_ALWAYS keeps what an earlier start() of this fixture left in
            // the file. The sharing flags let the test read it while the client writes.
            return CreateFileW(reinterpret_cast<LPCWSTR>(
                                   QDir::toNativeSeparators(d->path(name)).utf16()),
                               FILE_APPEND_DATA,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        };
        outWriter = open(u"client.chat"_s);
        errWriter = open(u"client.errors"_s);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = outWriter;
    startup.hStdError = errWriter;
    QString command = u"\""_s + QDir::toNativeSeparators(clientProgram() + u".exe"_s) +
                      u"\" --service "_s + d->service + u" --log \""_s +
                      QDir::toNativeSeparators(d->path(u"client.log"_s)) + u"\""_s;
    for (const QString &option : options)
        command += u" \""_s + option + u"\""_s;
    // CreateProcessW may write into its command line, so it gets a modifiable buffer.
    std::wstring line = command.toStdWString();
    // No console of its own: under Wine a console window for each client,
    // among the windows every DDE connect is broadcast to, went with the
    // window tests beside this suite losing their DDE link.
    d->started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                &startup, &d->process) != 0;
    // The client holds its own copies. Were these kept open, a pipe would not break when the
    // client ends.
    CloseHandle(outWriter);
    CloseHandle(errWriter);
    // The wait also stops when the client exits early, so serving() is asked once more to tell the
    // two cases apart.
    return d->started && QTest::qWaitFor([this] { return serving() || d->ended(); }, 10000) &&
           serving();
}

bool ClientFixture::serving() const
{
    return velmarch::dde::clientAnswers(d->service.toStdString());
}

QStringList ClientFixture::stopWays() { return {u"WM_CLOSE"_s}; }

// What a parent process sends to end it (Ctrl+C and the console's close
// reach the same end from the client's console handler).
bool ClientFixture::stop(int ms, const QString &, qint64 *elapsed)
{
    if (d->ended())
        return false;
    QElapsedTimer clock;
    clock.start();
    // Posted to the queue of the client's first thread, not to a window.
    PostThreadMessageA(d->process.dwThreadId, WM_CLOSE, 0, 0);
    const bool ended = d->waitForEnd(ms);
    if (elapsed)
        *elapsed = clock.elapsed();
    if (!ended) {
        kill();
        return false;
    }
    return d->exitCode() == 0;
}

void ClientFixture::kill()
{
    if (d->ended())
        return;
    TerminateProcess(d->process.hProcess, 1);
    d->waitForEnd(5000);
}

// Waits dispatching messages, as Impl::waitForEnd() does.
bool ClientFixture::endsWithin(QProcess &process, int ms)
{
    // A program that failed to launch is NotRunning too; waiting for the start first keeps it from
    // passing as one that ended.
    return process.waitForStarted(5000) &&
           QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, ms);
}

std::optional<QByteArray> ClientFixture::readPipe(Stream stream) const
{
    const HANDLE reader = stream == Stream::Output ? d->outReader : d->errReader;
    // nullopt sends written() to the file, while an empty array means a pipe with nothing in it
    // now.
    return reader ? std::optional(readNow(reader)) : std::nullopt;
}

struct RawPeer::Impl
{
    static HDDEDATA CALLBACK callback(UINT, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR)
    {
        return nullptr;
    }

    DWORD instance = 0;
    HSZ service = nullptr;
    HSZ topic = nullptr;
    HSZ request = nullptr;
    HCONV conversation = nullptr;
};

RawPeer::RawPeer(const ClientFixture &client)
    : d(std::make_unique<Impl>())
{
    // On failure the handles stay null, so connected() and send() return false.
    if (DdeInitializeA(&d->instance, Impl::callback, APPCMD_CLIENTONLY, 0) != DMLERR_NO_ERROR)
        return;
    const QByteArray name = client.where().toLatin1();
    d->service = DdeCreateStringHandleA(d->instance, name.constData(), CP_WINANSI);
    d->topic = DdeCreateStringHandleA(d->instance, velmarch::dde::kTopic, CP_WINANSI);
    d->request = DdeCreateStringHandleA(d->instance, velmarch::dde::kRequestItem, CP_WINANSI);
    d->conversation = DdeConnect(d->instance, d->service, d->topic, nullptr);
}

RawPeer::~RawPeer()
{
    // The conversation ends first, then the string handles go, and the instance they all belong to
    // comes last.
    if (d->conversation)
        DdeDisconnect(d->conversation);
    for (HSZ name : {d->service, d->topic, d->request})
        if (name)
            DdeFreeStringHandle(d->instance, name);
    if (d->instance)
        DdeUninitialize(d->instance);
}

bool RawPeer::connected() const
{
    CONVINFO info{};
    info.cb = sizeof(info);
    // The handle stays non-null after the client ends the conversation; only the status flag shows
    // it.
    return d->conversation && DdeQueryConvInfo(d->conversation, QID_SYNC, &info) &&
           (info.wStatus & ST_CONNECTED);
}

// The client refuses a malformed request (the poke is not taken) and ends
// the conversation; true when the request was sent at all.
bool RawPeer::send(const QByteArray &line)
{
    if (!d->conversation)
        return false;
    DWORD result = 0;
    QByteArray data = line;
    // The extra byte is the terminating zero that CF_TEXT expects: a line of 8 bytes goes out as
    // 9. The outcome is ignored, as a refusal is an expected answer.
    DdeClientTransaction(reinterpret_cast<LPBYTE>(data.data()), DWORD(data.size() + 1),
                         d->conversation, d->request, CF_TEXT, XTYP_POKE, 5000, &result);
    return true;
}

bool RawPeer::endedByClient(int ms)
{
    return QTest::qWaitFor([this] { return !connected(); }, ms);
}
