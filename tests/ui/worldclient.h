#pragma once

#include "../clients/clientfiles.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>

#ifdef Q_OS_WIN
#include "ddenames.h"

#include <QUuid>
#include <windows.h>
#include <ddeml.h>
#else
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

// A real stand-in world client, velmarch-client, with its request log: on a
// socket of its own, or on Windows serving a DDE service of its own. Construct
// it before the window: the window's library reads VELMARCH_SOCKET or
// VELMARCH_SERVICE when it connects.
class WorldClient
{
public:
    // How long a client may take to serve once started, however loaded the
    // machine.
    static constexpr int StartBoundMs = 10000;

    explicit WorldClient(const QStringList &options = {}) { start(options); }
    ~WorldClient()
    {
        stop();
#ifdef Q_OS_WIN
        // Under Wine the client's output file may stay open a moment after
        // the process has ended; the folder can only go once it is closed.
        if (!QTest::qWaitFor(
                [this] { return !QFile::exists(chatPath()) || QFile::remove(chatPath()); }, 5000))
            qWarning("the client's chat file %s is still open", qPrintable(chatPath()));
#endif
    }

#ifdef Q_OS_WIN
    // Unique to the client object, so that tests run side by side under one
    // Wine prefix never reach each other's client.
    QString service() const { return m_service; }
#else
    QString socketPath() const { return m_dir.filePath(QStringLiteral("client.sock")); }
#endif

    bool start(const QStringList &options = {})
    {
        m_process.setProgram(clientProgram());
#ifdef Q_OS_WIN
        qputenv("VELMARCH_SERVICE", m_service.toLatin1());
        const QStringList where{QStringLiteral("--service"), m_service};
#else
        qputenv("VELMARCH_SOCKET", QFile::encodeName(socketPath()));
        const QStringList where{QStringLiteral("--socket"), socketPath()};
#endif
        m_process.setArguments(
            where + QStringList{QStringLiteral("--log"), QDir::toNativeSeparators(logPath())} +
            options);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The chat goes to a file the tests can read back; a pipe nobody reads
        // would only make the client drop chat lines.
        m_process.setStandardOutputFile(chatPath(), QIODevice::Append);
        // Once under Wine, with many programs starting side by side, a
        // test's client neither served nor said a word, as if it had never
        // started: a start that fails is tried once more, and said.
        for (int attempt = 1;; ++attempt) {
            m_process.start();
            if (m_process.waitForStarted(5000))
                break;
            qWarning("velmarch-client did not start (attempt %d): %s", attempt,
                     qPrintable(m_process.errorString()));
            if (attempt == 2)
                return false;
        }
        // The socket file alone proves nothing: a killed client leaves its
        // file behind, and its successor only replaces it once it listens.
        if (QTest::qWaitFor([this] { return answers(); }, StartBoundMs))
            return true;
        if (m_process.state() == QProcess::NotRunning)
            qWarning("velmarch-client ended before it served, with exit code %d",
                     m_process.exitCode());
        else
            qWarning("velmarch-client did not serve within %d ms", StartBoundMs);
        return false;
    }

#ifdef Q_OS_WIN
    // Whether a client serves the service now.
    bool answers() const { return velmarch::dde::clientAnswers(m_service.toStdString()); }
#else
    // Whether a client accepts connections on the socket now.
    bool answers() const
    {
        const QByteArray path = QFile::encodeName(socketPath());
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (size_t(path.size()) >= sizeof(address.sun_path))
            return false;
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        const bool connected = ::connect(fd, reinterpret_cast<const sockaddr *>(&address),
                                         sizeof(address)) == 0;
        ::close(fd);
        return connected;
    }
#endif

    qint64 processId() const { return m_process.processId(); }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!waitForExit())
            m_process.kill();
        waitForExit();
    }

    void kill()
    {
        m_process.kill();
        waitForExit();
    }

    // The requests received so far, in order, one JSON object each.
    QList<QJsonObject> requests() const { return requestsIn(logPath()); }

    // The texts of the chat lines (command 0) received, as bytes.
    QList<QByteArray> spokenLines() const { return spokenLinesOf(requests()); }

    // The chat log the client printed, every run of it, without the time
    // stamps ("[hh:mm:ss] ").
    QStringList chat() const { return chatLinesOf(contentsOf(chatPath())); }

    // Texts as the client receives them: in Latin-1, which is Windows-1252
    // for every character the tests speak.
    static QList<QByteArray> bytesOf(const QStringList &texts)
    {
        QList<QByteArray> list;
        for (const QString &text : texts)
            list.append(text.toLatin1());
        return list;
    }

    QStringList operations() const { return operationsOf(requests()); }

private:
    bool waitForExit()
    {
#ifdef Q_OS_WIN
        // A DDE program that ends or connects sends messages to the windows of
        // its partners, this process among them, and waits for their answer:
        // the wait has to go on dispatching them.
        return QTest::qWaitFor([this] { return m_process.state() == QProcess::NotRunning; }, 5000);
#else
        return m_process.waitForFinished(5000);
#endif
    }

    QString logPath() const { return m_dir.filePath(QStringLiteral("client.log")); }
    QString chatPath() const { return m_dir.filePath(QStringLiteral("client.chat")); }

#ifdef Q_OS_WIN
    QString m_service = QStringLiteral("VelmarchTest-") +
                        QUuid::createUuid().toString(QUuid::WithoutBraces);
#endif
    QTemporaryDir m_dir;
    QProcess m_process;
};
