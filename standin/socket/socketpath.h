#pragma once

#include <string>

namespace velmarch {

// Where both stand-ins meet, in this order: $VELMARCH_SOCKET when set and not
// empty; $XDG_RUNTIME_DIR/velmarch-client.sock when that is set and not
// empty; otherwise velmarch-client.sock in the folder fallbackFolder(), which
// only its owner may enter, so that no other user can put a socket of their
// own in its place.
struct SocketLocation
{
    std::string path;
    // The private folder the fallback path lies in; empty for the others.
    std::string privateFolder;
};

SocketLocation socketLocation();
// socketLocation().path.
std::string defaultSocketPath();
// /tmp/velmarch-<uid>, with the effective user's numeric id.
std::string fallbackFolder();

// Checks that folder is private to us: a folder itself (not a symbolic link
// to one), owned by the effective user, with no access at all for group or
// others. With create, a missing folder is made, with mode 0700. Returns
// false with error set to a sentence naming the folder and what is wrong.
bool ensurePrivateFolder(const std::string &folder, bool create, std::string &error);

// connect() of the stream socket fd to the socket file at path, except that
// a symbolic link as the path's last part is never followed: the call then
// fails with ELOOP, and with ENOTSOCK when the path is some other file.
// Other failures are those of connect(). Not limited to the length of
// sun_path.
int connectNoFollow(int fd, const std::string &path);

} // namespace velmarch
