#include "files/systemnames.h"

#include "files/filenames.h"
#include "files/messages.h"

namespace speechfiles {

namespace {

// The longest file name, in bytes, that the usual file systems take (NAME_MAX).
constexpr qsizetype MaxFileNameBytes = 255;

} // namespace

// A POSIX file name is any bytes but "/" and NUL, and those are refused for
// every system already.
QString systemNameProblem(const QString &) { return {}; }

QString systemFileNameLengthProblem(const QString &fileName)
{
    const qsizetype bytes = filenames::toBytes(fileName).size();
    if (bytes > MaxFileNameBytes)
        return messages::nameTooLongInBytes(fileName, bytes, MaxFileNameBytes);
    return {};
}

// A speech file is opened by its name inside its folder, which is opened
// first: the length of the whole path does not matter.
QString systemPathLengthProblem(const QString &) { return {}; }

} // namespace speechfiles
