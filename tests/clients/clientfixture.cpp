#include "clientfixture.h"

using namespace Qt::StringLiterals;

// What both systems' fixtures read the same way, from the request log.

QStringList ClientFixture::operations() const
{
    QStringList ops;
    for (const QJsonObject &request : requests())
        ops.append(request.value(u"op"_s).toString());
    return ops;
}

QList<QByteArray> ClientFixture::spokenLines() const
{
    QList<QByteArray> lines;
    for (const QJsonObject &request : requests())
        if (request.value(u"op"_s).toString() == u"COMMUNICATE"_s &&
            request.value(u"code"_s).toInt() == 0)
            lines.append(QByteArray::fromHex(request.value(u"text2"_s).toString().toLatin1()));
    return lines;
}
