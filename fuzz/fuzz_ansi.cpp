// The ANSI code page conversion (Windows-1252 off Windows). The input is used
// three ways: as bytes, as UTF-16 code units and as one character a byte.
//
// Properties: any bytes convert to text and back unchanged with nothing
// unconvertible; text converts to the byte of each character the page holds
// and to one '?' for each character (a surrogate pair being one) it does not
// hold, and exactly those are counted.

#include "check.h"
#include "input.h"

#include "text/ansi.h"

#include <QHash>

namespace {

// Character to byte, from the decoding of all 256 bytes.
const QHash<char16_t, char> &pageCharacters()
{
    static const QHash<char16_t, char> characters = [] {
        QByteArray all(256, Qt::Uninitialized);
        for (int b = 0; b < 256; ++b)
            all[b] = char(b);
        const QString decoded = ansi::toUnicode(all);
        FUZZ_CHECK(decoded.size() == 256);
        QHash<char16_t, char> map;
        for (int b = 0; b < 256; ++b)
            map.insert(decoded[b].unicode(), char(b));
        // One character a byte: the page is a one-to-one table.
        FUZZ_CHECK(map.size() == 256);
        return map;
    }();
    return characters;
}

void checkBytes(QByteArrayView bytes)
{
    const QString text = ansi::toUnicode(bytes);
    FUZZ_CHECK(text.size() == bytes.size());
    const ansi::Encoded back = ansi::fromUnicode(text);
    FUZZ_CHECK(back.bytes == bytes);
    FUZZ_CHECK(back.unconvertible == 0);
    FUZZ_CHECK(ansi::countUnconvertible(text) == 0);
}

void checkText(const QString &text)
{
    const QHash<char16_t, char> &page = pageCharacters();
    QByteArray expected;
    qsizetype unconvertible = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (const auto it = page.constFind(c); it != page.cend()) {
            expected += *it;
            continue;
        }
        expected += '?';
        ++unconvertible;
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
    }
    const ansi::Encoded encoded = ansi::fromUnicode(text);
    FUZZ_CHECK(encoded.bytes == expected);
    FUZZ_CHECK(encoded.unconvertible == unconvertible);
    FUZZ_CHECK(ansi::countUnconvertible(text) == unconvertible);
    FUZZ_CHECK(encoded.bytes.count('?') - text.count(u'?') == unconvertible);
    // What the page holds comes back as it was.
    const QString back = ansi::toUnicode(encoded.bytes);
    if (unconvertible == 0)
        FUZZ_CHECK(back == text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    checkBytes(QByteArrayView(data, qsizetype(size)));
    checkText(FuzzInput(data, size).restAsText(true));
    checkText(FuzzInput(data, size).restAsText(false));
    return 0;
}
