#include "speechfiles.h"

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

bool isControlCharacter(QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; }

} // namespace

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
    return systemNameProblem(name);
}

QString speechFilePath(const QString &folder, const QString &name)
{
    return listedFilePath(folder, name + Extension);
}

QString listedFilePath(const QString &folder, const QString &fileName)
{
    // Not QDir::filePath(), which returns a name like ":x.txt" unchanged.
    if (folder.isEmpty() || folder.endsWith(u'/'))
        return folder + fileName;
    return folder + u'/' + fileName;
}

EncodedSpeech encodeSpeech(QStringView text)
{
    ansi::Encoded encoded = ansi::fromUnicode(text);
    encoded.bytes.append("\r\n");
    return {std::move(encoded.bytes), encoded.unconvertible};
}

QString decodeSpeech(QByteArrayView bytes)
{
    const QString text = ansi::toUnicode(bytes);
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
    return saveSpeechFile(speechFilePath(folder, name), bytes);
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
    QString text = decodeSpeech(read.bytes);
    if (const QString problem = speechLinesProblem(text); !problem.isEmpty())
        return {{}, messages::cannotLoad(path, problem)};
    return {std::move(text), {}};
}

void setUpProcess() { nofollow::setUpProcess(); }

} // namespace speechfiles
