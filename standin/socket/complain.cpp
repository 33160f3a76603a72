/*
 * Makes the writers for stdout and stderr on first use and passes prefixed messages to the latter,
 * or to the stdout writer when both descriptors are one file.
 */
#include "complain.h"

#include "outputwriter.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace velmarch {

namespace {

bool sameFile(int a, int b)
{
    struct stat first
    {};
    struct stat second
    {};
    return ::fstat(a, &first) == 0 && ::fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

} // namespace

// Made on first use, ended with the process: their last write is made by
// whoever ends the client (OutputWriter::finish).
OutputWriter &chatLog()
{
    static OutputWriter writer(STDOUT_FILENO, "chat line(s)", "the chat log",
                               std::chrono::milliseconds(20));
    return writer;
}

OutputWriter &messages()
{
    // Decided once, on the first message. When shared, messages also wait up to 20 ms along with
    // the chat lines; if fstat() fails, stderr gets a writer of its own.
    static OutputWriter *const shared = sameFile(STDOUT_FILENO, STDERR_FILENO) ? &chatLog()
                                                                               : nullptr;
    if (shared)
        return *shared;
    static OutputWriter writer(STDERR_FILENO, "message(s)", "stderr", std::chrono::milliseconds(0));
    return writer;
}

void complain(const std::string &message) { messages().add("velmarch-client: " + message); }

std::string reason() { return std::strerror(errno); }

} // namespace velmarch
