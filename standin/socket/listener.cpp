#include "listener.h"

#include "complain.h"
#include "socketpath.h"

#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace velmarch {

namespace {

bool fillAddress(const std::string &path, sockaddr_un &address)
{
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    return true;
}

// Makes room for our socket at path: refuses when a client answers there or
// the path is something other than a socket; removes a socket nobody answers.
bool clearPath(const std::string &path)
{
    struct stat info
    {};
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT)
            return true;
        complain("cannot use socket " + path + ": " + reason());
        return false;
    }
    if (S_ISLNK(info.st_mode)) {
        complain("cannot use socket " + path + ": the path is a symbolic link");
        return false;
    }
    if (!S_ISSOCK(info.st_mode)) {
        complain("cannot use socket " + path + ": the path exists and is not a socket");
        return false;
    }
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) {
        complain("cannot create a socket: " + reason());
        return false;
    }
    const int result = velmarch::connectNoFollow(probe, path);
    const int connectError = errno;
    ::close(probe);
    if (result == 0) {
        complain("another velmarch-client is already listening on " + path);
        return false;
    }
    if (connectError != ECONNREFUSED) {
        errno = connectError;
        complain("cannot use socket " + path + ": " + reason());
        return false;
    }
    if (::unlink(path.c_str()) != 0) {
        complain("cannot remove the stale socket " + path + ": " + reason());
        return false;
    }
    complain("removed the stale socket " + path);
    return true;
}

} // namespace

// The listening socket, which only its owner may read or write: the umask
// is set around bind() since a socket file takes its mode from it.
int listenOn(const std::string &path, struct stat &bound)
{
    sockaddr_un address;
    if (!fillAddress(path, address)) {
        complain("cannot use socket " + path + ": the path is empty or too long");
        return -1;
    }
    if (!clearPath(path))
        return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        complain("cannot create a socket: " + reason());
        return -1;
    }
    const mode_t oldMask = ::umask(0177);
    const int result = ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address));
    const int bindError = errno;
    ::umask(oldMask);
    if (result != 0) {
        errno = bindError;
        complain("cannot listen on " + path + ": " + reason());
        ::close(fd);
        return -1;
    }
    if (::lstat(path.c_str(), &bound) != 0 || ::listen(fd, 16) != 0) {
        complain("cannot listen on " + path + ": " + reason());
        ::unlink(path.c_str());
        ::close(fd);
        return -1;
    }
    return fd;
}

// Removes the socket file only while it is still the one we bound: another
// client may have replaced it after ours was removed by hand.
void removeSocket(const std::string &path, const struct stat &bound)
{
    struct stat now
    {};
    if (::lstat(path.c_str(), &now) == 0 && now.st_dev == bound.st_dev && now.st_ino == bound.st_ino)
        ::unlink(path.c_str());
}

} // namespace velmarch
