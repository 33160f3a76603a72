#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

// The file system calls of the speech files that differ between systems, one
// source file a system (nofollow_posix.cpp, nofollow_win.cpp), chosen by the
// build. None of them follows a symbolic link (or on Windows a junction or
// other reparse point) at the path it is given: a link is refused, never
// written or read through. That is also why QSaveFile is not used for the
// save: it writes to the file a link points to.
//
// A path here is always a folder, "/" and one file name. Reasons are a
// sentence's end for the messages of files/messages.h, without the file's
// name; the empty text means success.
namespace speechfiles::nofollow {

enum class Entry { Missing, OrdinaryFile, Link, Other };

// What the name itself stands for, links not followed. Missing also when it
// cannot be found out; the action that follows reports why.
Entry entryAt(const QString &path);

// Writes bytes to path as a whole: they go to a new temporary file beside it,
// which replaces the entry at path only after a full write and flush to the
// disk, so a failed save leaves the old file as it was and removes its
// temporary file. A replaced file keeps its permissions. A link, or anything
// but an ordinary file, at path is refused.
QString replaceFile(const QString &path, QByteArrayView bytes);

struct ReadFile
{
    QByteArray bytes;
    QString reason; // empty on success
};

// The bytes of the ordinary file at path. What was opened is what is checked,
// not what the name means by then; a file larger than maxBytes is refused
// before any of it is read, and no more than the size it had when opened is
// read.
ReadFile readFile(const QString &path, qint64 maxBytes);

struct FolderList
{
    QStringList names;
    QString reason; // empty on success
};

// The names of the ordinary files of folder whose names end in ".txt", letter
// case ignored, in the order the file system gives them: no folders, links,
// special files or hidden files (names starting with a dot). Each name is
// one that the other functions here take back for the same file, whatever
// bytes it holds on a system where names are bytes.
FolderList listSpeechNames(const QString &folder);

// Sets the process up for the calls here; the program calls it once at
// start, before any file is written. Where the system can end a process
// whose write meets its file size limit, the write fails instead, so that a
// save reports it.
void setUpProcess();

// A hidden name of our own for the temporary file of a save, so that a
// left-over is never listed as a speech.
inline QString temporaryName()
{
    return QStringLiteral(".vuderid-") +
           QString::number(QRandomGenerator::global()->generate64(), 36) + QStringLiteral(".tmp");
}

} // namespace speechfiles::nofollow
