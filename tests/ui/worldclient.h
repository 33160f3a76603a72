#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// A real stand-in world client, velmarch-client, on a socket of its own, with
// its request log. Construct it before the window: the window's library reads
// VELMARCH_SOCKET when it connects.
class WorldClient
{
public:
    explicit WorldClient(const QStringList &options = {}) { start(options); }
    ~WorldClient() { stop(); }

    QString socketPath() const { return m_dir.filePath(QStringLiteral("client.sock")); }

    bool start(const QStringList &options = {})
    {
        qputenv("VELMARCH_SOCKET", QFile::encodeName(socketPath()));
        m_process.setProgram(QCoreApplication::applicationDirPath() +
                             QStringLiteral("/velmarch-client"));
        m_process.setArguments(QStringList{QStringLiteral("--socket"), socketPath(),
                                           QStringLiteral("--log"), logPath()} +
                               options);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Nobody reads the chat: were it kept in the pipe, a long speech would
        // fill it and stall the client in the middle of an answer.
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.start();
        if (!m_process.waitForStarted(5000))
            return false;
        // The socket file alone proves nothing: a killed client leaves its
        // file behind, and its successor only replaces it once it listens.
        for (int i = 0; i < 250 && !answers(); ++i)
            QTest::qWait(20);
        return answers();
    }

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
        const bool connected =
                ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0;
        ::close(fd);
        return connected;
    }

    qint64 processId() const { return m_process.processId(); }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }

    void kill()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }

    // The requests received so far, in order, one JSON object each.
    QList<QJsonObject> requests() const
    {
        QFile log(logPath());
        QList<QJsonObject> result;
        if (!log.open(QIODevice::ReadOnly))
            return result;
        for (const QByteArray &line : log.readAll().split('\n'))
            if (!line.isEmpty())
                result.append(QJsonDocument::fromJson(line).object());
        return result;
    }

    // The texts of the chat lines (command 0) received, as bytes.
    QList<QByteArray> spokenLines() const
    {
        QList<QByteArray> lines;
        for (const QJsonObject &r : requests())
            if (r.value(QStringLiteral("op")).toString() == QStringLiteral("COMMUNICATE") &&
                r.value(QStringLiteral("code")).toInt() == 0)
                lines.append(QByteArray::fromHex(r.value(QStringLiteral("text2")).toString().toLatin1()));
        return lines;
    }

    QStringList operations() const
    {
        QStringList ops;
        for (const QJsonObject &r : requests())
            ops.append(r.value(QStringLiteral("op")).toString());
        return ops;
    }

private:
    QString logPath() const { return m_dir.filePath(QStringLiteral("client.log")); }

    QTemporaryDir m_dir;
    QProcess m_process;
};
