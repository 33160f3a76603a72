#include "complain.h"

#include "outputwriter.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace velmarch {

OutputWriter &messages()
{
    // Made on first use, ended with the process: its last write is made by
    // whoever ends the client (OutputWriter::finish).
    static OutputWriter writer(STDERR_FILENO, "message(s)", "stderr", std::chrono::milliseconds(0));
    return writer;
}

void complain(const std::string &message) { messages().add("velmarch-client: " + message); }

std::string reason() { return std::strerror(errno); }

} // namespace velmarch
