#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// velmarch-client's files as the tests see them: the program, built beside
// the test, and what it writes, read back: its chat log and its log of the
// requests it received.

inline QString clientProgram()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/velmarch-client");
}

// The lines of a chat log without their line ends and time stamps
// ("[hh:mm:ss] ").
inline QStringList chatLinesOf(const QByteArray &output)
{
    QStringList lines;
    for (const QByteArray &line : output.split('\n')) {
        const QString text = QString::fromUtf8(line).trimmed();
        if (!text.isEmpty())
            lines.append(text.startsWith(u'[') ? text.mid(11) : text);
    }
    return lines;
}

// The whole file, or nothing while it does not exist.
inline QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The requests in the request log at path, in order, one JSON object each.
inline QList<QJsonObject> requestsIn(const QString &path)
{
    QList<QJsonObject> result;
    for (const QByteArray &line : contentsOf(path).split('\n'))
        if (!line.isEmpty())
            result.append(QJsonDocument::fromJson(line).object());
    return result;
}

// Their operations ("REGISTER", "COMMUNICATE", ...), in order.
inline QStringList operationsOf(const QList<QJsonObject> &requests)
{
    QStringList ops;
    for (const QJsonObject &request : requests)
        ops.append(request.value(QStringLiteral("op")).toString());
    return ops;
}

// The texts of the chat lines (command 0) among them, as bytes.
inline QList<QByteArray> spokenLinesOf(const QList<QJsonObject> &requests)
{
    QList<QByteArray> lines;
    for (const QJsonObject &request : requests)
        if (request.value(QStringLiteral("op")).toString() == QStringLiteral("COMMUNICATE") &&
            request.value(QStringLiteral("code")).toInt() == 0)
            lines.append(
                QByteArray::fromHex(request.value(QStringLiteral("text2")).toString().toLatin1()));
    return lines;
}
