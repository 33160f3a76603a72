#include "speechfiles.h"

#include "messages.h"
#include "text/ansi.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace speechfiles {

namespace {

bool isControlCharacter(QChar c)
{
    return c.unicode() < 0x20 || c.unicode() == 0x7F;
}

} // namespace

QString speechNameProblem(const QString &name)
{
    for (const QChar c : name) {
        if (c == u'/' || c == u'\\')
            return messages::nameHasSeparator(name, c);
    }
    if (name == u"."_s || name == u".."_s)
        return messages::nameIsDotName(name);
    for (const QChar c : name) {
        if (isControlCharacter(c))
            return messages::nameHasControlCharacter(c);
    }
    return {};
}

QString speechFilePath(const QString &folder, const QString &name)
{
    return QDir(folder).filePath(name + Extension);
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
    const qsizetype size = text.size();
    QString lines;
    // Exact unless the file has lone CRs or LFs, each of which grows the text by one.
    lines.reserve(size + 2);
    qsizetype lineStart = 0;
    qsizetype i = 0;
    while (i < size) {
        const QChar c = text[i];
        if (c != u'\r' && c != u'\n') {
            ++i;
            continue;
        }
        lines.append(QStringView(text).sliced(lineStart, i - lineStart));
        lines.append(u"\r\n");
        i += (c == u'\r' && i + 1 < size && text[i + 1] == u'\n') ? 2 : 1;
        lineStart = i;
    }
    if (lineStart < size) {
        lines.append(QStringView(text).sliced(lineStart));
        lines.append(u"\r\n");
    }
    return lines;
}

QString saveSpeechFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return messages::cannotSave(path, file.errorString());
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return messages::cannotSave(path, reason);
    }
    if (!file.commit())
        return messages::cannotSave(path, file.errorString());
    return {};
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
    // The directory iterators report no errors of their own, so the usual
    // reasons are found out first.
    const QFileInfo info(folder);
    if (!info.exists())
        return {{}, messages::cannotList(folder, messages::reasonNoFolder())};
    if (!info.isDir())
        return {{}, messages::cannotList(folder, messages::reasonNotAFolder())};
    if (!info.isReadable())
        return {{}, messages::cannotList(folder, messages::reasonFolderNotReadable())};

    // QDir::Files without QDir::Hidden or QDir::System: ordinary files (and
    // links to them) whose names do not start with a dot. Name filters ignore
    // letter case unless told otherwise.
    QDirIterator it(folder, {u"*"_s + Extension}, QDir::Files);
    SpeechList list;
    while (it.hasNext()) {
        it.next();
        list.names.append(it.fileName());
    }
    return list;
}

LoadedSpeech loadSpeechFile(const QString &path)
{
    // Opening a folder or a pipe would fail obscurely or wait for a writer.
    const QFileInfo info(path);
    if (info.exists() && !info.isFile())
        return {{}, messages::cannotLoad(path, messages::reasonNotAnOrdinaryFile())};

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {{}, messages::cannotLoad(path, file.errorString())};
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return {{}, messages::cannotLoad(path, file.errorString())};
    return {decodeSpeech(bytes), {}};
}

} // namespace speechfiles
