#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

// How velmarch-client tells what it does and what went wrong: one line on
// stderr each.
namespace velmarch {

inline void complain(const std::string &message)
{
    std::fprintf(stderr, "velmarch-client: %s\n", message.c_str());
    std::fflush(stderr);
}

// The text of errno.
inline std::string reason() { return std::strerror(errno); }

} // namespace velmarch
