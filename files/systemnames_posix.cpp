#include "files/systemnames.h"

namespace speechfiles {

// A POSIX file name is any bytes but "/" and NUL, and those are refused for
// every system already.
QString systemNameProblem(const QString &) { return {}; }

} // namespace speechfiles
