#include "complain.h"

#include "outputwriter.h"

namespace velmarch::dde {

namespace {

bool isConsole(HANDLE handle)
{
    DWORD mode = 0;
    return GetFileType(handle) == FILE_TYPE_CHAR && GetConsoleMode(handle, &mode);
}

// stdout and stderr are one output: the same handle, or the console.
bool oneOutput()
{
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    return out == err || (isConsole(out) && isConsole(err));
}

} // namespace

// Never destroyed: code that runs while the process ends may still write.
OutputWriter &chatLog()
{
    static OutputWriter *const writer = [] {
        auto *chat = new OutputWriter(GetStdHandle(STD_OUTPUT_HANDLE), "chat line(s)",
                                      "the chat log", std::chrono::milliseconds(100));
        // Shared with stderr, it cannot tell of its own failure.
        chat->reportFailure(!oneOutput());
        return chat;
    }();
    return *writer;
}

OutputWriter &messages()
{
    static OutputWriter *const writer = oneOutput()
                                            ? &chatLog()
                                            : new OutputWriter(GetStdHandle(STD_ERROR_HANDLE),
                                                               "message(s)", "stderr",
                                                               std::chrono::milliseconds(0));
    return *writer;
}

void complain(const std::string &message) { messages().add("velmarch-client: " + message); }

} // namespace velmarch::dde
