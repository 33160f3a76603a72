#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// Conversion between the program's UTF-16 texts and the ANSI code page, the
// single-byte form in which texts reach the world client library and the
// speech files. On Windows that is the system's ANSI code page; everywhere else
// it is Windows-1252, from a table of our own, so the result never depends on
// how Qt was built.
//
// Windows-1252 leaves 0x81, 0x8D, 0x8F, 0x90 and 0x9D undefined; like Windows,
// we map them to the C1 control characters of the same value, so every byte
// string converts to text and back unchanged.
namespace ansi {

struct Encoded
{
    QByteArray bytes;
    // Characters the code page cannot hold; each became one '?' in bytes.
    // A surrogate pair counts as one character.
    qsizetype unconvertible = 0;
};

Encoded fromUnicode(QStringView text);
QString toUnicode(QByteArrayView bytes);

// Number of characters of text that fromUnicode() would replace by '?'.
qsizetype countUnconvertible(QStringView text);

} // namespace ansi
