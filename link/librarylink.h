#pragma once

#include "link/clientlink.h"
#include "link/dapilibrary.h"

#include <QString>
#include <memory>

// The world client's library, looked for again when it was missing at start:
// a user who puts it in place while the program runs need not start it again.
namespace librarylink {

// When link has no library and is started (it never had one), loads library
// from folder or the system's search path, with every check of the first
// load (its architecture, its functions); once one loads, link becomes a
// link to it, started (InitDDE, DapiRegister). A link that has its library,
// or that was stopped, is left alone, so a library loaded once stays in use.
// Returns whether link has a library now; when not, library.errorString()
// tells why, as found this time.
bool loadIfMissing(DapiLibrary &library, std::unique_ptr<ClientLink> &link, const QString &folder,
                   const QString &name);

} // namespace librarylink
