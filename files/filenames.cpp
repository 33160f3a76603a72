/*
 * Converts file names between raw bytes and QString without losing a byte. fromBytes() walks the
 * input with utf8SequenceLength(), decodes each run of valid sequences through fromUtf8() and
 * writes any other byte as an escape unit. toBytes() walks back, encoding the text between escapes
 * and turning each escape into its byte. The round trip holds only while utf8SequenceLength()
 * refuses encoded surrogates.
 */
#include "files/filenames.h"

#include "text/utf16.h"

#include <QStringDecoder>

namespace speechfiles::filenames {

namespace {

constexpr char16_t EscapeBase = 0xDC00;

// Starts at 0xDC80 because a byte below 0x80 is valid UTF-8 by itself and never needs an escape.
bool isEscape(char16_t c) { return c >= EscapeBase + 0x80 && c <= EscapeBase + 0xFF; }

} // namespace

qsizetype utf8SequenceLength(QByteArrayView bytes)
{
    const auto byte = [&bytes](qsizetype i) { return uchar(bytes[i]); };
    const uchar lead = byte(0);
    if (lead < 0x80)
        return 1;
    qsizetype length = 0;
    char32_t code = 0;
    char32_t smallest = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        code = lead & 0x1F;
        smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        code = lead & 0x0F;
        smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        code = lead & 0x07;
        smallest = 0x10000;
    } else {
        return 0;
    }
    if (bytes.size() < length)
        return 0;
    for (qsizetype i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (byte(i) & 0x3F);
    }
    // C0 AF gives 0x2F, below the smallest 0x80 for two bytes, so it is refused. ED B2 80 would
    // give U+DC80, the same unit as the escape for a lone byte 0x80.
    if (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

QString fromUtf8(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom |
                                                       QStringConverter::Flag::Stateless);
    return decoder.decode(bytes);
}

QString fromBytes(QByteArrayView bytes)
{
    QString name;
    name.reserve(bytes.size());
    qsizetype valid = 0; // where the run of valid UTF-8 under way began
    for (qsizetype i = 0; i < bytes.size();) {
        const qsizetype length = utf8SequenceLength(bytes.sliced(i));
        if (length > 0) {
            i += length;
            continue;
        }
        name += fromUtf8(bytes.sliced(valid, i - valid));
        name += QChar(char16_t(EscapeBase + uchar(bytes[i])));
        // Steps over one byte only, so the rest of a broken sequence is tested afresh: E2 82 41
        // gives two escapes, then "A".
        valid = ++i;
    }
    name += fromUtf8(bytes.sliced(valid));
    return name;
}

QByteArray toBytes(QStringView name)
{
    QByteArray bytes;
    qsizetype plain = 0; // where the run of ordinary characters under way began
    for (qsizetype i = 0; i < name.size();) {
        const qsizetype size = utf16::characterSize(name, i);
        // A unit in the escape range that is the second half of a pair belongs to an ordinary
        // character and stays in the run.
        if (size == 1 && isEscape(name[i].unicode())) {
            bytes += name.sliced(plain, i - plain).toUtf8();
            bytes += char(name[i].unicode() - EscapeBase);
            plain = i + 1;
        }
        i += size;
    }
    bytes += name.sliced(plain).toUtf8();
    return bytes;
}

} // namespace speechfiles::filenames
