#pragma once

#include <QString>

// The two system folders the library loader searches on Windows.
namespace windowsfolders {

// The Windows folder and the system folder; the empty text on systems other
// than Windows, or when the call fails.
QString windowsDirectory();
QString systemDirectory();

} // namespace windowsfolders
