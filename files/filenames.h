#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// File names where the system keeps them as bytes, as Linux does. Most are
// UTF-8, but not all: a name copied from a Windows disk can hold a Latin-1
// "\xE9". QFile::decodeName() turns such a byte into U+FFFD, after which the
// name no longer leads to its file (and Qt's folder listing leaves such names
// out). Here every byte that is not part of valid UTF-8 stands for itself as
// a lone surrogate, U+DC00 plus the byte (U+DC80 to U+DCFF), which no valid
// UTF-8 gives, so any bytes come back from toBytes() exactly as they went
// into fromBytes().
namespace speechfiles::filenames {

QString fromBytes(QByteArrayView bytes);
// UTF-8, but for U+DC80 to U+DCFF standing alone, which are the bytes 0x80 to
// 0xFF.
QByteArray toBytes(QStringView name);

// The length of the valid UTF-8 sequence at the start of bytes (which must
// not be empty), or 0 when none starts there: no overlong forms, no
// surrogates, nothing past U+10FFFF.
qsizetype utf8SequenceLength(QByteArrayView bytes);

// The characters of valid UTF-8, every one of them: unlike
// QString::fromUtf8(), a U+FEFF at the start is kept.
QString fromUtf8(QByteArrayView bytes);

} // namespace speechfiles::filenames
