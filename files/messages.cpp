#include "messages.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace speechfiles::messages {

namespace {

QString quoted(const QString &path) { return u'"' + QDir::toNativeSeparators(path) + u'"'; }

// A reason as a sentence's end: Windows gives its reasons with a full stop.
QString sentenceEnd(const QString &reason)
{
    return reason.endsWith(u'.') ? reason : reason + u'.';
}

// A name or path short enough to read in a message: a long one keeps its
// start and its end (the extension), with an ellipsis between.
QString shortened(const QString &text)
{
    constexpr qsizetype Start = 40;
    constexpr qsizetype End = 12;
    if (text.size() <= Start + End + 1)
        return text;
    return text.left(Start) + u'\u2026' + text.right(End);
}

} // namespace

QString nameIsEmpty() { return u"Enter a name for the speech file."_s; }

QString nameHasSeparator(const QString &name, QChar separator)
{
    return u"The name \"%1\" contains \"%2\"; a speech name cannot contain \"/\" or \"\\\"."_s
        .arg(name, separator);
}

QString nameStartsWithDot(const QString &name)
{
    return u"The name \"%1\" starts with \".\"; the file would be hidden, and the list of "
           u"speech files would never show it."_s.arg(name);
}

QString nameHasControlCharacter(QChar character)
{
    // The name itself is not shown: a line break or tab in it would garble the message.
    const QString code = QString::number(character.unicode(), 16).toUpper().rightJustified(4, u'0');
    return u"The name contains the control character U+%1; a speech name cannot contain "
           u"control characters."_s.arg(code);
}

QString nameIsBlank()
{
    return u"The name holds only blanks; enter a name with at least one letter or digit."_s;
}

QString nameTooLong(const QString &fileName, qsizetype length, qsizetype limit)
{
    return u"The name is too long: the file \"%1\" would have a name of %2 characters, and a "
           u"file name may have at most %3 characters, \".txt\" included."_s
               .arg(shortened(fileName), QString::number(length), QString::number(limit));
}

QString nameTooLongInBytes(const QString &fileName, qsizetype bytes, qsizetype limit)
{
    return u"The name is too long: the file \"%1\" would have a name of %2 bytes, and a file "
           u"name may have at most %3 bytes, \".txt\" included (in UTF-8 a letter such as "
           u"\"\u00E9\" takes 2 bytes, and most other characters 3)."_s.arg(shortened(fileName),
                                                                            QString::number(bytes),
                                                                            QString::number(limit));
}

QString pathTooLong(const QString &path, qsizetype length, qsizetype limit, qsizetype room)
{
    const QString shown = u'"' + shortened(QDir::toNativeSeparators(path)) + u'"';
    const QString told = u"The name is too long for the program folder: the path %1 would have "
                         u"%2 characters, and Windows takes at most %3 in a path."_s
                             .arg(shown, QString::number(length), QString::number(limit));
    if (room <= 4) // ".txt" alone
        return told + u" The program folder's own path leaves no room for a speech name; move "
                      u"the program's folder to a shorter path."_s;
    return told + u" In this folder a speech name may have at most %1 characters, \".txt\" "
                  u"included."_s.arg(room);
}

QString nameIsWindowsDevice(const QString &name)
{
    return u"The name \"%1\" cannot be used; Windows keeps the names CON, PRN, AUX, NUL, "
           u"CONIN$, CONOUT$, CLOCK$, COM1 to COM9 and LPT1 to LPT9 for devices, also with an "
           u"extension after them."_s.arg(name);
}

QString nameHasWindowsReservedCharacter(const QString &name, QChar character)
{
    return u"The name \"%1\" contains \"%2\"; on Windows a speech name cannot contain any of "
           u"< > : \" | ? *."_s.arg(name, character);
}

QString nameEndsInDotOrBlank(const QString &name)
{
    return u"The name \"%1\" ends in a dot or a blank, which Windows drops from the end of a "
           u"name."_s.arg(name);
}

QString cannotSave(const QString &path, const QString &reason)
{
    return u"Cannot save the speech to %1: %2"_s.arg(quoted(path), sentenceEnd(reason));
}

QString cannotList(const QString &folder, const QString &reason)
{
    return u"Cannot list the speech files in %1: %2"_s.arg(quoted(folder), sentenceEnd(reason));
}

QString cannotLoad(const QString &path, const QString &reason)
{
    return u"Cannot load the speech from %1: %2"_s.arg(quoted(path), sentenceEnd(reason));
}

QString replaceSpeechFile(const QString &path)
{
    return u"The speech file %1 already exists. Replace it?"_s.arg(quoted(path));
}

QString reasonNoFolder() { return u"the folder does not exist"_s; }

QString reasonNotAFolder() { return u"it is not a folder"_s; }

QString reasonFolderNotReadable() { return u"permission denied"_s; }

QString reasonFolderNotWritable(const QString &systemReason)
{
    return u"%1 Vuderid saves speeches in its own folder, and this folder cannot be written "
           u"to: move the Vuderid folder to one of your own folders (Documents, say) and start "
           u"it from there"_s.arg(sentenceEnd(systemReason));
}

QString reasonNotAnOrdinaryFile() { return u"it is not an ordinary file"_s; }

QString reasonSymbolicLink()
{
    return u"it is a symbolic link, and speech files are never read or written through a link"_s;
}

QString reasonTooLarge(qint64 size, qint64 limit)
{
    return u"it holds %1 bytes, more than the limit of %2 bytes (%3 MiB)"_s.arg(size).arg(limit).arg(
        limit / (1024 * 1024));
}

QString reasonTooManyLines(qsizetype lines, qsizetype limit)
{
    return u"it holds %1 lines, more than the limit of %2 lines; the window would stop "
           u"answering for too long while the speech box takes them in"_s.arg(lines)
               .arg(limit);
}

QString reasonLineTooLong(qsizetype line, qsizetype length, qsizetype limit)
{
    return u"line %1 holds %2 characters, more than the limit of %3 characters a line; the "
           u"window would stop answering for too long while the speech box lays it out"_s.arg(line)
               .arg(length)
               .arg(limit);
}

QString reasonUtf16OddLength()
{
    return u"it is marked as UTF-16, but it holds an odd number of bytes, so its last character "
           u"is cut in half"_s;
}

QString reasonUtf16BrokenPair(qsizetype line)
{
    return u"it is marked as UTF-16, but line %1 holds half of a character written in two "
           u"parts (a broken surrogate pair)"_s.arg(line);
}

QString reasonUtf8Invalid(qsizetype line)
{
    return u"it is marked as UTF-8, but line %1 holds bytes that are not valid UTF-8"_s.arg(line);
}

} // namespace speechfiles::messages
