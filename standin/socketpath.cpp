/*
 * Works out the socket path from the environment afresh on each call, keeping no state.
 */
#include "socketpath.h"

#include <cstdlib>
#include <unistd.h>

namespace velmarch {

std::string defaultSocketPath()
{
    if (const char *path = std::getenv("VELMARCH_SOCKET"); path && *path)
        return path;
    if (const char *runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        return std::string(runtime) + "/velmarch-client.sock";
    // The real uid keeps users sharing /tmp apart: uid 1000 gives /tmp/velmarch-client-1000.sock.
    return "/tmp/velmarch-client-" + std::to_string(getuid()) + ".sock";
}

} // namespace velmarch
