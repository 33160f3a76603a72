#include "complain.h"

#include "outputwriter.h"

namespace velmarch::dde {

namespace {

bool isConsole(HANDLE handle)
{
    DWORD mode = 0;
    return GetFileType(handle) == FILE_TYPE_CHAR && GetConsoleMode(handle, &mode);
}

} // namespace

// Never destroyed: code that runs while the process ends may still write.
OutputWriter &chatLog()
{
    static OutputWriter *const writer = new OutputWriter(GetStdHandle(STD_OUTPUT_HANDLE),
                                                         "chat line(s)", "the chat log",
                                                         std::chrono::milliseconds(100));
    return *writer;
}

OutputWriter &messages()
{
    static OutputWriter *const writer = [] {
        const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
        const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
        if (out == err || (isConsole(out) && isConsole(err)))
            return &chatLog();
        return new OutputWriter(err, "message(s)", "stderr", std::chrono::milliseconds(0));
    }();
    return *writer;
}

void complain(const std::string &message) { messages().add("velmarch-client: " + message); }

} // namespace velmarch::dde
