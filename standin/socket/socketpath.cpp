/*
 * Chooses the local socket's path and connects to it without being led elsewhere by a link.
 * socketLocation() names a folder only for the fallback path, and callers pass that folder to
 * ensurePrivateFolder() before they use the path. connectNoFollow() pins the socket file with a
 * descriptor, checks its type and connects through that descriptor. No state is shared; failures
 * come back as errno or as an error text.
 */
#include "socketpath.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace velmarch {

namespace {

constexpr char kSocketName[] = "velmarch-client.sock";

// The mask drops the file type bits, so a folder's 040755 gives "0755" and four digits are enough.
std::string octal(mode_t mode)
{
    char text[8];
    std::snprintf(text, sizeof(text), "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

int connectTo(int fd, const char *path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t length = std::strlen(path);
    // The strict bound leaves room for the terminating zero. An empty path gets the same error.
    if (length == 0 || length >= sizeof(address.sun_path)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(address.sun_path, path, length);
    int result;
    do {
        result = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address));
    } while (result != 0 && errno == EINTR);
    return result;
}

} // namespace

std::string fallbackFolder() { return "/tmp/velmarch-" + std::to_string(::geteuid()); }

SocketLocation socketLocation()
{
    // A variable set to an empty string counts as unset. The empty second member tells callers
    // there is no folder to check.
    if (const char *path = std::getenv("VELMARCH_SOCKET"); path && *path)
        return {path, {}};
    if (const char *runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        return {std::string(runtime) + '/' + kSocketName, {}};
    const std::string folder = fallbackFolder();
    return {folder + '/' + kSocketName, folder};
}

std::string defaultSocketPath() { return socketLocation().path; }

bool ensurePrivateFolder(const std::string &folder, bool create, std::string &error)
{
    bool made = false;
    if (create) {
        // An existing folder is no failure here, but it has to pass the checks below like any
        // other.
        if (::mkdir(folder.c_str(), 0700) == 0)
            made = true;
        else if (errno != EEXIST) {
            error = "cannot create the folder " + folder + ": " + std::strerror(errno);
            return false;
        }
    }
    // Opened without following a link, so that what is checked is what the
    // socket is looked up in.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int openError = errno;
        struct stat info
        {};
        // A link makes the open() fail with an errno that does not always say so, hence the
        // lstat(). openError is saved first because lstat() may change errno.
        if (openError != ENOENT && ::lstat(folder.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
            error = "will not use the folder " + folder + ": it is a symbolic link";
        else if (openError == ENOTDIR)
            error = "will not use the folder " + folder + ": it is not a folder";
        else
            error = "cannot open the folder " + folder + ": " + std::strerror(openError);
        return false;
    }
    struct stat info
    {};
    bool ok = ::fstat(fd, &info) == 0;
    if (!ok) {
        error = "cannot read the folder " + folder + ": " + std::strerror(errno);
    } else if (info.st_uid != ::geteuid()) {
        error = "will not use the folder " + folder + ": it belongs to user " +
                std::to_string(info.st_uid) + ", not to user " + std::to_string(::geteuid());
        ok = false;
    } else if (made) {
        // Whatever the umask took away, the owner needs all three.
        ::fchmod(fd, 0700);
    } else if ((info.st_mode & 077) != 0) {
        // Any bit for group or others refuses the folder: 0750 & 077 leaves 050, while 0700 leaves
        // 0.
        error = "will not use the folder " + folder + ": other users may enter it (mode " +
                octal(info.st_mode) + "; it must be 0700)";
        ok = false;
    }
    ::close(fd);
    return ok;
}

int connectNoFollow(int fd, const std::string &path)
{
    // O_PATH can open a socket file, which an ordinary open() refuses. With O_NOFOLLOW it opens a
    // link itself, so fstat() below can recognise one.
    const int file = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (file < 0)
        return -1;
    struct stat info
    {};
    if (::fstat(file, &info) != 0 || !S_ISSOCK(info.st_mode)) {
        const int why = S_ISLNK(info.st_mode) ? ELOOP : ENOTSOCK;
        ::close(file);
        errno = why;
        return -1;
    }
    // The descriptor's entry under /proc names the very file opened, whatever
    // is put at path meanwhile.
    const std::string opened = "/proc/self/fd/" + std::to_string(file);
    // A name such as /proc/self/fd/7 always fits sun_path, however long path is.
    int result = connectTo(fd, opened.c_str());
    int connectError = errno;
    // ENOENT alone does not show that /proc is missing, so access() decides. On this way path
    // itself has to fit sun_path.
    if (result != 0 && connectError == ENOENT && ::access("/proc/self/fd", F_OK) != 0) {
        // No /proc: the type was checked a moment ago.
        result = connectTo(fd, path.c_str());
        connectError = errno;
    }
    ::close(file);
    // close() may change errno, and listenOn() depends on seeing ECONNREFUSED to recognise a stale
    // socket.
    errno = connectError;
    return result;
}

} // namespace velmarch
