#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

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
