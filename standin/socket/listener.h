#pragma once

#include <string>

#include <sys/stat.h>

// The client's socket file: made for the owner alone, in place of a stale one
// nobody answers on, never over a client that answers or over anything that
// is not a socket, and removed at the end only while it is still ours.
namespace velmarch {

// The listening, non-blocking socket at path; -1, having said why, when it
// cannot be made. bound receives the socket file's identity.
int listenOn(const std::string &path, struct stat &bound);
// Removes the socket file at path when it is still the one bound.
void removeSocket(const std::string &path, const struct stat &bound);

} // namespace velmarch
