#pragma once

#include <cerrno>
#include <cstddef>

#include <sys/socket.h>
#include <unistd.h>

// Writing a whole buffer to a descriptor, the one loop for it: it goes on
// after a partial write and after a signal interrupted the call (EINTR).
// Header only, so that the stand-in library, the client, the speech files and
// the tools all share it without a library between them.
namespace posix {

namespace detail {

template <typename Write> int writeAllWith(const void *data, std::size_t size, Write write)
{
    const char *bytes = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t n = write(bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return EIO; // a write that takes nothing would loop for good
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

} // namespace detail

// 0 once all of it is written, or the errno of the write that failed.
inline int writeAll(int fd, const void *data, std::size_t size)
{
    return detail::writeAllWith(data, size, [fd](const char *bytes, std::size_t left) {
        return ::write(fd, bytes, left);
    });
}

// The same through send(2) with flags (MSG_NOSIGNAL: a peer gone is EPIPE,
// not SIGPIPE).
inline int sendAll(int fd, const void *data, std::size_t size, int flags)
{
    return detail::writeAllWith(data, size, [fd, flags](const char *bytes, std::size_t left) {
        return ::send(fd, bytes, left, flags);
    });
}

} // namespace posix
