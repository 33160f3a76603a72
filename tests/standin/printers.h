#pragma once

#include "protocol.h"

#include <QTest>

#include <string>
#include <vector>

// Readable values in QCOMPARE failures for the plain C++ types of the
// stand-ins.
namespace QTest {

template <> inline char *toString(const std::string &text)
{
    return QTest::toPrettyCString(text.data(), static_cast<qsizetype>(text.size()));
}

template <> inline char *toString(const std::vector<std::string> &lines)
{
    QByteArray all = "[";
    for (const std::string &line : lines) {
        if (all.size() > 1)
            all += ", ";
        all += '"' + QByteArray::fromStdString(line) + '"';
    }
    all += ']';
    return qstrdup(all.constData());
}

template <> inline char *toString(const velmarch::ParseError &error)
{
    return qstrdup(velmarch::errorName(error));
}

} // namespace QTest
