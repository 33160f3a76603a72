#pragma once

#include <QString>

namespace speechfiles {

// Why the system itself would refuse or change the name of a speech (as the
// user typed it), beyond the rules every system shares: the empty text when
// it would not. One source file a system, chosen by the build.
QString systemNameProblem(const QString &name);

// Why the system would refuse fileName, a speech's file name with its
// extension, for its length; the empty text when it would not.
QString systemFileNameLengthProblem(const QString &fileName);

// Why the system would refuse the whole path of a speech file for its length,
// the folder's part included; the empty text when it would not.
QString systemPathLengthProblem(const QString &path);

} // namespace speechfiles
