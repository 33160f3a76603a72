#pragma once

#include <QString>

// Every text the speech file functions show to the user, in one place. Paths
// are shown in native separators; reasons come from the file classes and are
// shown as given.
namespace speechfiles::messages {

QString nameIsEmpty();
QString nameHasSeparator(const QString &name, QChar separator);
QString nameStartsWithDot(const QString &name);
// name: the name typed, shown without its control characters.
QString nameHasControlCharacter(QChar character, const QString &name = {});
QString nameIsBlank();
// fileName is the speech's file name, ".txt" included; length counts UTF-16
// units, or bytes of UTF-8 on systems whose names are bytes.
QString nameTooLong(const QString &fileName, qsizetype length, qsizetype limit);
QString nameTooLongInBytes(const QString &fileName, qsizetype bytes, qsizetype limit);
// room: how many characters of the path the file name may have, ".txt"
// included.
QString pathTooLong(const QString &path, qsizetype length, qsizetype limit, qsizetype room);
// Names that Windows itself refuses or changes; asked for on Windows only.
QString nameIsWindowsDevice(const QString &name);
QString nameHasWindowsReservedCharacter(const QString &name, QChar character);
QString nameEndsInDotOrBlank(const QString &name);

QString cannotSave(const QString &path, const QString &reason);
QString cannotList(const QString &folder, const QString &reason);
QString cannotLoad(const QString &path, const QString &reason);

// The question asked before a speech file is replaced.
QString replaceSpeechFile(const QString &path);

// Reasons of our own, for failures that the file classes do not describe.
QString reasonNoFolder();
QString reasonNotAFolder();
QString reasonFolderNotReadable();
// The program folder refuses new files (a zip unpacked under Program Files);
// systemReason is the system's own word for it.
QString reasonFolderNotWritable(const QString &systemReason);
QString reasonNotAnOrdinaryFile();
QString reasonSymbolicLink();
QString reasonTooLarge(qint64 size, qint64 limit);
QString reasonTooManyLines(qsizetype lines, qsizetype limit);
// line counts from 1.
QString reasonLineTooLong(qsizetype line, qsizetype length, qsizetype limit);
// Files that say by their mark how they are written, and are not.
QString reasonUtf16OddLength();
QString reasonUtf16BrokenPair(qsizetype line);
QString reasonUtf8Invalid(qsizetype line);

} // namespace speechfiles::messages
