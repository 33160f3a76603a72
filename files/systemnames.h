#pragma once

#include <QString>

namespace speechfiles {

// Why the system itself would refuse or change the name of a speech (less
// its extension), beyond the rules every system shares: the empty text when
// it would not. One source file a system, chosen by the build.
QString systemNameProblem(const QString &name);

} // namespace speechfiles
