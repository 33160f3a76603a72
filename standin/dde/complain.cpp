#include "complain.h"

#include "outputwriter.h"

namespace velmarch::dde {

OutputWriter &messages()
{
    // Never destroyed: code that runs while the process ends may still
    // complain.
    static OutputWriter *const writer = new OutputWriter(GetStdHandle(STD_ERROR_HANDLE),
                                                         "message(s)", "stderr",
                                                         std::chrono::milliseconds(0));
    return *writer;
}

void complain(const std::string &message) { messages().add("velmarch-client: " + message); }

} // namespace velmarch::dde
