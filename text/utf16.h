#pragma once

#include <QChar>
#include <QStringView>

// Stepping through UTF-16 text one character at a time.
namespace utf16 {

// The number of UTF-16 units of the character that starts at text[at]: 2 for
// a surrogate pair, 1 for anything else, a lone surrogate included. at must
// lie inside text.
inline qsizetype characterSize(QStringView text, qsizetype at)
{
    if (text[at].isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate())
        return 2;
    return 1;
}

} // namespace utf16
