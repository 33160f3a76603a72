#include "text/ansi.h"

#include "text/utf16.h"

#include <algorithm>
#include <array>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

namespace ansi {

#ifdef Q_OS_WIN

// The system's ANSI code page. Best-fit mapping is turned off so that a
// character the page cannot hold becomes '?' instead of a look-alike letter
// (which could, for instance, turn a harmless character into a path separator).

namespace {

// Where the system runs UTF-8 as its ANSI code page, the default-character
// flag is not allowed; there only lone surrogates cannot be converted, and the
// conversion reports them by failing.
struct Conversion
{
    DWORD flags = WC_NO_BEST_FIT_CHARS;
    bool askDefault = true;
};

Conversion conversion()
{
    if (GetACP() == CP_UTF8)
        return {WC_ERR_INVALID_CHARS, false};
    return {};
}

// Converts count UTF-16 units into out, or only measures them when size is 0.
// Returns the number of bytes, or 0 if any character cannot be converted.
int convert(const Conversion &c, const wchar_t *units, int count, char *out, int size)
{
    BOOL usedDefault = FALSE;
    const int written = WideCharToMultiByte(CP_ACP, c.flags, units, count, out, size, nullptr,
                                            c.askDefault ? &usedDefault : nullptr);
    return usedDefault ? 0 : written;
}

// Converts one character (one or two UTF-16 units); returns false if the code
// page cannot hold it.
bool encodeOne(const Conversion &c, const wchar_t *unit, int units, QByteArray &out)
{
    char buffer[8];
    const int written = convert(c, unit, units, buffer, int(sizeof buffer));
    if (written <= 0)
        return false;
    out.append(buffer, written);
    return true;
}

} // namespace

Encoded fromUnicode(QStringView text)
{
    Encoded result;
    if (text.isEmpty())
        return result;
    const auto *wide = reinterpret_cast<const wchar_t *>(text.utf16());
    const int length = int(text.size());
    const Conversion c = conversion();
    const int needed = convert(c, wide, length, nullptr, 0);
    if (needed > 0) {
        result.bytes.resize(needed);
        convert(c, wide, length, result.bytes.data(), needed);
        return result;
    }
    // Something cannot be converted: go character by character so that each
    // such character becomes exactly one '?' and is counted once.
    const qsizetype n = text.size();
    result.bytes.reserve(n);
    for (qsizetype i = 0; i < n;) {
        const qsizetype units = utf16::characterSize(text, i);
        if (!encodeOne(c, wide + i, int(units), result.bytes)) {
            result.bytes.append('?');
            ++result.unconvertible;
        }
        i += units;
    }
    return result;
}

QString toUnicode(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return QString();
    const int length = int(bytes.size());
    const int needed = MultiByteToWideChar(CP_ACP, 0, bytes.data(), length, nullptr, 0);
    QString result(needed, Qt::Uninitialized);
    MultiByteToWideChar(CP_ACP, 0, bytes.data(), length, reinterpret_cast<wchar_t *>(result.data()),
                        needed);
    return result;
}

qsizetype countUnconvertible(QStringView text) { return fromUnicode(text).unconvertible; }

#else // Windows-1252 from our own table

namespace {

// 0x80 to 0x9F; the undefined bytes stand for the C1 control of the same value.
constexpr std::array<char16_t, 32> HighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, // 0x88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, // 0x98
};

struct Decoder
{
    std::array<char16_t, 256> table{};
    constexpr Decoder()
    {
        for (int b = 0; b < 256; ++b)
            table[b] = char16_t(b);
        for (int b = 0; b < 32; ++b)
            table[0x80 + b] = HighControls[b];
    }
};
constexpr Decoder DecodeTable;

struct ReverseEntry
{
    char16_t character;
    char byte;
};

// The 32 characters of 0x80 to 0x9F, sorted by character for a binary search.
struct Encoder
{
    std::array<ReverseEntry, 32> entries{};
    constexpr Encoder()
    {
        for (int b = 0; b < 32; ++b)
            entries[b] = {HighControls[b], char(0x80 + b)};
        std::sort(entries.begin(), entries.end(),
                  [](ReverseEntry a, ReverseEntry b) { return a.character < b.character; });
    }
};
constexpr Encoder EncodeTable;

// The byte for c, or 0 if the page cannot hold c. Only 0x00 itself maps to
// byte 0, and the caller handles everything below 0x80 before asking.
inline char encodeUnit(char16_t c)
{
    if (c >= 0xA0 && c <= 0xFF)
        return char(c);
    const auto &e = EncodeTable.entries;
    const auto it = std::lower_bound(e.begin(), e.end(), c,
                                     [](ReverseEntry r, char16_t v) { return r.character < v; });
    if (it != e.end() && it->character == c)
        return it->byte;
    return 0;
}

} // namespace

Encoded fromUnicode(QStringView text)
{
    Encoded result;
    const auto *p = reinterpret_cast<const char16_t *>(text.utf16());
    const qsizetype n = text.size();
    // Every character gives one byte at most, so the output never outgrows n.
    result.bytes.resize(n);
    char *out = result.bytes.data();
    qsizetype written = 0;
    for (qsizetype i = 0; i < n;) {
        const char16_t c = p[i];
        if (c < 0x80) {
            out[written++] = char(c);
            ++i;
            continue;
        }
        const char b = encodeUnit(c);
        if (b != 0) {
            out[written++] = b;
            ++i;
            continue;
        }
        out[written++] = '?';
        ++result.unconvertible;
        i += utf16::characterSize(text, i);
    }
    result.bytes.truncate(written);
    return result;
}

QString toUnicode(QByteArrayView bytes)
{
    const qsizetype n = bytes.size();
    QString result(n, Qt::Uninitialized);
    const auto *in = reinterpret_cast<const unsigned char *>(bytes.data());
    char16_t *out = reinterpret_cast<char16_t *>(result.data());
    const char16_t *table = DecodeTable.table.data();
    for (qsizetype i = 0; i < n; ++i)
        out[i] = table[in[i]];
    return result;
}

qsizetype countUnconvertible(QStringView text)
{
    const auto *p = reinterpret_cast<const char16_t *>(text.utf16());
    const qsizetype n = text.size();
    qsizetype count = 0;
    for (qsizetype i = 0; i < n;) {
        const char16_t c = p[i];
        if (c < 0x80 || encodeUnit(c) != 0) {
            ++i;
            continue;
        }
        ++count;
        i += utf16::characterSize(text, i);
    }
    return count;
}

#endif

} // namespace ansi
