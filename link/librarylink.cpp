#include "link/librarylink.h"

namespace librarylink {

bool loadIfMissing(DapiLibrary &library, std::unique_ptr<ClientLink> &link, const QString &folder,
                   const QString &name)
{
    if (link->isAvailable())
        return true;
    if (!link->isStarted() || link->inCommand())
        return false;
    if (!library.load(folder, name))
        return false;
    link = std::make_unique<ClientLink>(library);
    link->Start();
    return link->isAvailable();
}

} // namespace librarylink
