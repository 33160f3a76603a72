#pragma once

#include <QString>

// The window's caption, also the title of its message boxes and the name the
// About panel shows.
inline QString programTitle() { return QStringLiteral("Orlivox 1.1"); }
