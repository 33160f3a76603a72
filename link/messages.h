#pragma once

#include "link/linkresult.h"
#include "link/pemachine.h"

#include <QString>
#include <QStringList>

// Every text of the link that the user reads, in one place: why a line was
// not taken, and what is wrong with the world client library. Paths are given
// in native separators.
namespace clientlink::messages {

// Why a command did not get its line taken (ClientLink::ReasonText), in plain
// words that fit after "because" or on their own, lower case, no full stop.
// waitedMs: lastWaitMs() of that command.
QString lineNotTaken(LinkResult result, qint64 waitedMs);

// No file of the library's name in the program folder, nor on the search
// path. fileName: the library's file name ("velmarchdapi.dll").
QString libraryNotFound(const QString &fileName, const QString &programFolder);
// The file at path is a library for another processor than this program's.
QString libraryForOtherMachine(const QString &path, pe::Machine library);
// The file at path is there but does not load; reason: the loader's, in words.
QString libraryNotLoadable(const QString &path, const QString &reason);
// The library at path loaded, but lacks the functions named in missing;
// triedNames: the names looked for, for each function with more than one.
QString libraryLacksFunctions(const QString &path, const QStringList &missing,
                              const QStringList &triedNames);

} // namespace clientlink::messages
