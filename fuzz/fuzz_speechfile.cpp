// Reading speech files: decodeSpeech on any bytes, and loadSpeechFile on a
// real file holding them. The input is the file's contents.
//
// Properties: the encoding is the one a plain reference picks (the mark, or
// else valid UTF-8 with a byte over 0x7F, or else ANSI), and the bytes are
// refused exactly when they are not what their mark says; the text equals a
// plain reference reader of the characters; it is empty only for no
// characters and otherwise ends in CR LF; it holds no lone CR or LF; with
// line ends left out it is the file's characters in order; saving it and
// loading it again gives it back with one more (empty) line, as every save
// appends a line break, in whichever encoding the save chose.

#include "check.h"

#include "files/filenames.h"
#include "files/speechfiles.h"
#include "text/ansi.h"

#include <QFile>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

const QString LineBreak = u"\r\n"_s;

// A line ends at CR LF, a lone CR or a lone LF; an unended last line counts.
QString referenceDecode(const QString &characters)
{
    QString text;
    bool lineOpen = false;
    for (qsizetype i = 0; i < characters.size(); ++i) {
        const QChar c = characters[i];
        if (c == u'\r' || c == u'\n') {
            text += LineBreak;
            if (c == u'\r' && i + 1 < characters.size() && characters[i + 1] == u'\n')
                ++i;
            lineOpen = false;
        } else {
            text += c;
            lineOpen = true;
        }
    }
    if (lineOpen)
        text += LineBreak;
    return text;
}

QString withoutLineEnds(QString text)
{
    text.remove(u'\r');
    text.remove(u'\n');
    return text;
}

bool everyLineEndIsPaired(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r' && (i + 1 == text.size() || text[i + 1] != u'\n'))
            return false;
        if (text[i] == u'\n' && (i == 0 || text[i - 1] != u'\r'))
            return false;
    }
    return true;
}

struct Reference
{
    speechfiles::Encoding encoding;
    bool valid;
    QString characters;
};

// UTF-8 as it is, a U+FEFF at the start included.
QString utf8(QByteArrayView bytes)
{
    return QStringDecoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom)(bytes);
}

// The characters the bytes hold, by Qt's own checks of UTF-8 and UTF-16.
Reference referenceCharacters(QByteArrayView bytes)
{
    using speechfiles::Encoding;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        const QByteArrayView rest = bytes.sliced(3);
        return {Encoding::Utf8, rest.isValidUtf8(), utf8(rest)};
    }
    const bool little = bytes.startsWith("\xFF\xFE");
    if (little || bytes.startsWith("\xFE\xFF")) {
        const QByteArrayView rest = bytes.sliced(2);
        QString characters;
        for (qsizetype i = 0; i + 1 < rest.size(); i += 2) {
            const auto a = uchar(rest[i]), b = uchar(rest[i + 1]);
            characters += QChar(char16_t(little ? (a | b << 8) : (a << 8 | b)));
        }
        const bool valid = rest.size() % 2 == 0 && QStringView(characters).isValidUtf16();
        return {little ? Encoding::Utf16LittleEndian : Encoding::Utf16BigEndian, valid, characters};
    }
    const bool high = std::any_of(bytes.begin(), bytes.end(),
                                  [](char c) { return uchar(c) > 0x7F; });
    if (high && bytes.isValidUtf8())
        return {Encoding::Utf8, true, utf8(bytes)};
    return {Encoding::Ansi, true, ansi::toUnicode(bytes)};
}

QString scratchFile()
{
    static QTemporaryDir folder;
    FUZZ_CHECK(folder.isValid());
    return folder.filePath(u"speech.txt"_s);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const Reference reference = referenceCharacters(bytes);
    const speechfiles::DecodedSpeech decoded = speechfiles::decodeSpeech(bytes);
    const QString &text = decoded.text;

    FUZZ_CHECK(decoded.encoding == reference.encoding);
    FUZZ_CHECK(decoded.problem.isEmpty() == reference.valid);
    if (!reference.valid) {
        FUZZ_CHECK(text.isEmpty());
    } else {
        const QString &characters = reference.characters;
        FUZZ_CHECK(text == referenceDecode(characters));
        FUZZ_CHECK(text.isEmpty() == characters.isEmpty());
        if (!characters.isEmpty())
            FUZZ_CHECK(text.endsWith(LineBreak));
        FUZZ_CHECK(everyLineEndIsPaired(text));
        FUZZ_CHECK(withoutLineEnds(text) == withoutLineEnds(characters));

        const speechfiles::EncodedSpeech saved = speechfiles::encodeSpeech(text);
        const bool ansiHoldsAll = ansi::countUnconvertible(text) == 0;
        FUZZ_CHECK(saved.encoding == speechfiles::Encoding::Ansi ||
                   saved.encoding == speechfiles::Encoding::Utf8);
        if (saved.encoding == speechfiles::Encoding::Ansi)
            FUZZ_CHECK(ansiHoldsAll && saved.bytes == ansi::fromUnicode(text).bytes + "\r\n");
        const speechfiles::DecodedSpeech again = speechfiles::decodeSpeech(saved.bytes);
        FUZZ_CHECK(again.problem.isEmpty());
        FUZZ_CHECK(again.text == text + LineBreak);
    }

    // The same bytes as a file name come back as they were.
    FUZZ_CHECK(speechfiles::filenames::toBytes(speechfiles::filenames::fromBytes(bytes)) == bytes);

    const QString path = scratchFile();
    {
        QFile file(path);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        FUZZ_CHECK(file.write(bytes) == bytes.size());
    }
    const speechfiles::LoadedSpeech loaded = speechfiles::loadSpeechFile(path);
    // Refused only for what decoding refused or over the limits, and then
    // with no text.
    qsizetype longest = 0;
    for (const QStringView line : QStringView(text).split(LineBreak))
        longest = std::max(longest, line.size());
    const bool withinLimits = reference.valid &&
                              text.count(LineBreak) <= speechfiles::MaxLoadLines &&
                              longest <= speechfiles::MaxLineLength;
    FUZZ_CHECK(loaded.error.isEmpty() == withinLimits);
    FUZZ_CHECK(loaded.text == (withinLimits ? text : QString()));
    return 0;
}
