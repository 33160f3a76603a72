#pragma once

#include <string>

namespace velmarch {

// The socket both stand-ins meet on: $VELMARCH_SOCKET when set and not empty,
// else $XDG_RUNTIME_DIR/velmarch-client.sock when that is set and not empty,
// else /tmp/velmarch-client-<uid>.sock.
std::string defaultSocketPath();

} // namespace velmarch
