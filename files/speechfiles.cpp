#include "speechfiles.h"

#include "files/filenames.h"
#include "files/nofollow.h"
#include "files/systemnames.h"
#include "messages.h"
#include "text/ansi.h"

#include <QFileInfo>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace speechfiles {

namespace {

// The marks at the start of a file that say how the rest is written.
constexpr QByteArrayView Utf8Mark("\xEF\xBB\xBF");
constexpr QByteArrayView Utf16LittleEndianMark("\xFF\xFE");
constexpr QByteArrayView Utf16BigEndianMark("\xFE\xFF");

bool isControlCharacter(QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; }

bool endsInExtension(QStringView name)
{
    return name.size() > Extension.size() && name.endsWith(Extension, Qt::CaseInsensitive);
}

} // namespace

QString speechFileName(const QString &name)
{
    return endsInExtension(name) ? name : name + Extension;
}

QString speechNameProblem(const QString &name)
{
    for (const QChar c : name) {
        if (c == u'/' || c == u'\\')
            return messages::nameHasSeparator(name, c);
    }
    if (name.startsWith(u'.'))
        return messages::nameStartsWithDot(name);
    for (const QChar c : name) {
        if (isControlCharacter(c))
            return messages::nameHasControlCharacter(c, name);
    }
    const QStringView stem = endsInExtension(name) ? QStringView(name).chopped(Extension.size())
                                                   : QStringView(name);
    if (!stem.isEmpty() &&
        std::all_of(stem.begin(), stem.end(), [](QChar c) { return c.isSpace(); }))
        return messages::nameIsBlank();
    if (QString problem = systemNameProblem(name); !problem.isEmpty())
        return problem;
    return systemFileNameLengthProblem(speechFileName(name));
}

QString speechFilePath(const QString &folder, const QString &name)
{
    return listedFilePath(folder, speechFileName(name));
}

QString listedFilePath(const QString &folder, const QString &fileName)
{
    // Not QDir::filePath(), which returns a name like ":x.txt" unchanged.
    if (folder.isEmpty() || folder.endsWith(u'/'))
        return folder + fileName;
    return folder + u'/' + fileName;
}

namespace {

// Every line of text followed by CR LF: CR LF, a lone LF and a lone CR each
// end a line, and an unended last line is ended.
QString speechLines(const QString &text)
{
    const char16_t *const begin = reinterpret_cast<const char16_t *>(text.constData());
    const char16_t *const end = begin + text.size();
    const auto isPair = [end](const char16_t *p) {
        return p[0] == u'\r' && p + 1 != end && p[1] == u'\n';
    };

    // Each lone CR or LF becomes CR LF, one character more; an unended last
    // line gets a CR LF.
    qsizetype loneEnds = 0;
    for (const char16_t *p = begin; p != end; ++p) {
        if (isPair(p))
            ++p;
        else if (*p == u'\r' || *p == u'\n')
            ++loneEnds;
    }
    const bool lastLineUnended = begin != end && end[-1] != u'\r' && end[-1] != u'\n';
    // A file as this program writes it is its own result: no copy.
    if (loneEnds == 0 && !lastLineUnended)
        return text;

    QString lines(text.size() + loneEnds + (lastLineUnended ? 2 : 0), Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(lines.data());
    const auto isLineEnd = [](char16_t c) { return c == u'\r' || c == u'\n'; };
    for (const char16_t *p = begin; p != end;) {
        const char16_t *const lineEnd = std::find_if(p, end, isLineEnd);
        out = std::copy(p, lineEnd, out);
        if (lineEnd == end)
            break;
        *out++ = u'\r';
        *out++ = u'\n';
        p = isPair(lineEnd) ? lineEnd + 2 : lineEnd + 1;
    }
    if (lastLineUnended) {
        *out++ = u'\r';
        *out++ = u'\n';
    }
    Q_ASSERT(out == reinterpret_cast<char16_t *>(lines.data()) + lines.size());
    return lines;
}

// The line, counted from 1, that the character or byte at index lies on:
// CR LF, a lone LF and a lone CR end lines, as speechLines() has them.
char16_t unitAt(const QString &text, qsizetype i) { return text[i].unicode(); }
char16_t unitAt(QByteArrayView bytes, qsizetype i) { return uchar(bytes[i]); }

template <typename Text> qsizetype lineAt(const Text &text, qsizetype index)
{
    qsizetype line = 1;
    for (qsizetype i = 0; i < index; ++i) {
        const char16_t c = unitAt(text, i);
        if (c == u'\n' || (c == u'\r' && !(i + 1 < text.size() && unitAt(text, i + 1) == u'\n')))
            ++line;
    }
    return line;
}

// Where bytes stop being valid UTF-8 (bytes.size() when they are valid
// throughout), and whether a character of several bytes came before.
struct Utf8Scan
{
    qsizetype validUpTo = 0;
    bool multiByte = false;
};

Utf8Scan scanUtf8(QByteArrayView bytes)
{
    Utf8Scan scan;
    qsizetype i = 0;
    while (i < bytes.size()) {
        if (uchar(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        const qsizetype length = filenames::utf8SequenceLength(bytes.sliced(i));
        if (length == 0)
            break;
        scan.multiByte = true;
        i += length;
    }
    scan.validUpTo = i;
    return scan;
}

// UTF-16 in the given byte order, every surrogate in a pair.
DecodedSpeech decodeUtf16(QByteArrayView bytes, Encoding encoding)
{
    if (bytes.size() % 2 != 0)
        return {{}, encoding, messages::reasonUtf16OddLength()};
    const bool littleEndian = encoding == Encoding::Utf16LittleEndian;
    QString text(bytes.size() / 2, Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(text.data());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const uchar first = uchar(bytes[2 * i]);
        const uchar second = uchar(bytes[2 * i + 1]);
        out[i] = littleEndian ? char16_t(first | second << 8) : char16_t(first << 8 | second);
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i;
        } else if (c.isSurrogate()) {
            return {{}, encoding, messages::reasonUtf16BrokenPair(lineAt(text, i))};
        }
    }
    return {speechLines(text), encoding, {}};
}

// How decodeSpeech() reads bytes, found without decoding them.
Encoding encodingOf(QByteArrayView bytes)
{
    if (bytes.startsWith(Utf8Mark))
        return Encoding::Utf8;
    if (bytes.startsWith(Utf16LittleEndianMark))
        return Encoding::Utf16LittleEndian;
    if (bytes.startsWith(Utf16BigEndianMark))
        return Encoding::Utf16BigEndian;
    const Utf8Scan scan = scanUtf8(bytes);
    return scan.multiByte && scan.validUpTo == bytes.size() ? Encoding::Utf8 : Encoding::Ansi;
}

} // namespace

EncodedSpeech encodeSpeech(QStringView text)
{
    ansi::Encoded encoded = ansi::fromUnicode(text);
    encoded.bytes.append("\r\n");
    // The ANSI bytes do, unless a character does not fit, or they would be
    // read back as something else: "\u00EF\u00BB\u00BF" at the start reads as
    // the UTF-8 mark, "\u00C3\u00A9" as the UTF-8 of one letter.
    if (encoded.unconvertible == 0 && encodingOf(encoded.bytes) == Encoding::Ansi)
        return {std::move(encoded.bytes), Encoding::Ansi};
    QByteArray bytes = Utf8Mark.toByteArray();
    bytes.append(text.toUtf8()).append("\r\n");
    return {std::move(bytes), Encoding::Utf8};
}

DecodedSpeech decodeSpeech(QByteArrayView bytes)
{
    if (bytes.startsWith(Utf8Mark)) {
        const QByteArrayView rest = bytes.sliced(Utf8Mark.size());
        const Utf8Scan scan = scanUtf8(rest);
        if (scan.validUpTo != rest.size())
            return {{}, Encoding::Utf8, messages::reasonUtf8Invalid(lineAt(rest, scan.validUpTo))};
        return {speechLines(filenames::fromUtf8(rest)), Encoding::Utf8, {}};
    }
    switch (encodingOf(bytes)) {
    case Encoding::Utf16LittleEndian:
        return decodeUtf16(bytes.sliced(2), Encoding::Utf16LittleEndian);
    case Encoding::Utf16BigEndian:
        return decodeUtf16(bytes.sliced(2), Encoding::Utf16BigEndian);
    case Encoding::Utf8:
        return {speechLines(filenames::fromUtf8(bytes)), Encoding::Utf8, {}};
    case Encoding::Ansi:
        break;
    }
    return {speechLines(ansi::toUnicode(bytes)), Encoding::Ansi, {}};
}

QString saveSpeechFile(const QString &path, const QByteArray &bytes)
{
    if (QString reason = nofollow::replaceFile(path, bytes); !reason.isEmpty())
        return messages::cannotSave(path, reason);
    return {};
}

SaveTarget checkSaveTarget(const QString &folder, const QString &name)
{
    SaveTarget target;
    if (name.isEmpty()) {
        target.problem = messages::nameIsEmpty();
        return target;
    }
    target.problem = speechNameProblem(name);
    if (!target.problem.isEmpty())
        return target;
    target.path = speechFilePath(folder, name);
    target.problem = systemPathLengthProblem(target.path);
    if (!target.problem.isEmpty())
        return target;
    switch (nofollow::entryAt(target.path)) {
    case nofollow::Entry::Missing:
        break;
    case nofollow::Entry::OrdinaryFile:
        target.replaces = true;
        break;
    case nofollow::Entry::Link:
        target.problem = messages::cannotSave(target.path, messages::reasonSymbolicLink());
        break;
    case nofollow::Entry::Other:
        target.problem = messages::cannotSave(target.path, messages::reasonNotAnOrdinaryFile());
        break;
    }
    return target;
}

QString saveSpeech(const QString &folder, const QString &name, const QByteArray &bytes)
{
    if (name.isEmpty())
        return messages::nameIsEmpty();
    if (QString problem = speechNameProblem(name); !problem.isEmpty())
        return problem;
    const QString path = speechFilePath(folder, name);
    if (QString problem = systemPathLengthProblem(path); !problem.isEmpty())
        return problem;
    return saveSpeechFile(path, bytes);
}

SpeechList listSpeechFiles(const QString &folder)
{
    // The usual reasons are found out first, to be told in words of our own.
    const QFileInfo info(folder);
    if (!info.exists())
        return {{}, messages::cannotList(folder, messages::reasonNoFolder())};
    if (!info.isDir())
        return {{}, messages::cannotList(folder, messages::reasonNotAFolder())};
    if (!info.isReadable())
        return {{}, messages::cannotList(folder, messages::reasonFolderNotReadable())};

    nofollow::FolderList list = nofollow::listSpeechNames(folder);
    if (!list.reason.isEmpty())
        return {{}, messages::cannotList(folder, list.reason)};
    return {std::move(list.names), {}};
}

namespace {

// Why the box should not be given text: too many lines, or too long a line.
QString speechLinesProblem(QStringView text)
{
    // As decodeSpeech() gives it, every line of text ends in CR LF.
    qsizetype lines = 0;
    qsizetype start = 0;
    for (; start < text.size() && lines <= MaxLoadLines; ++lines) {
        const qsizetype end = text.indexOf(u'\n', start);
        const qsizetype length = end - 1 - start; // less the CR
        if (length > MaxLineLength)
            return messages::reasonLineTooLong(lines + 1, length, MaxLineLength);
        start = end + 1;
    }
    if (lines > MaxLoadLines) {
        lines += std::count(text.begin() + start, text.end(), u'\n');
        return messages::reasonTooManyLines(lines, MaxLoadLines);
    }
    return {};
}

} // namespace

LoadedSpeech loadSpeechFile(const QString &path)
{
    const nofollow::ReadFile read = nofollow::readFile(path, MaxLoadBytes);
    if (!read.reason.isEmpty())
        return {{}, messages::cannotLoad(path, read.reason)};
    DecodedSpeech decoded = decodeSpeech(read.bytes);
    if (!decoded.problem.isEmpty())
        return {{}, messages::cannotLoad(path, decoded.problem), decoded.encoding};
    if (const QString problem = speechLinesProblem(decoded.text); !problem.isEmpty())
        return {{}, messages::cannotLoad(path, problem), decoded.encoding};
    return {std::move(decoded.text), {}, decoded.encoding};
}

void setUpProcess() { nofollow::setUpProcess(); }

} // namespace speechfiles
