#pragma once

#include "outputqueue.h"

#include <windows.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace velmarch::dde {

// One of the client's outputs (the chat log on stdout, its messages on
// stderr), written by a thread of its own so that answering never waits for
// it: a console holds every write while the user selects text in it, and a
// pipe nobody empties fills up. What waits is kept in an OutputQueue, which
// drops and counts what it has no room for. A console is written as UTF-16
// (WriteConsoleW), so that it shows every character whatever its code page;
// a file or a pipe gets the UTF-8 bytes. A file on disk, which never holds a
// write up, is written line by line as they come, without the thread.
class OutputWriter
{
public:
    // gather: how long the thread lets lines gather before it writes them.
    OutputWriter(HANDLE out, std::string what, std::string where, std::chrono::milliseconds gather);
    ~OutputWriter();
    OutputWriter(const OutputWriter &) = delete;
    OutputWriter &operator=(const OutputWriter &) = delete;

    // Whether a failed write is told on stderr (through complain()): not by
    // the writer of stderr itself.
    void reportFailure(bool report);
    // Queues line (without its line end); never waits for the writer.
    void add(std::string_view line);
    // At the end: gives the thread up to drain to write what waits, then
    // cancels the write it is held up in and waits for it to end. Done once;
    // later calls do nothing. True when no thread of the writer is left
    // (false only where a write could not be cancelled: its thread still owns
    // what it uses, and the process ends it).
    bool finish(std::chrono::milliseconds drain);
    // What finish() found had never been written (empty when all was).
    std::string lostNote() const { return m_lostNote; }

    struct State;

private:
    // Shared with the thread: should a write be held up for good in a way
    // that cannot be cancelled, the thread still owns what it uses, and the
    // process ends it.
    std::shared_ptr<State> m_state;
    HANDLE m_thread = nullptr;
    bool m_finished = false;
    std::string m_lostNote;
};

// UTF-8 as UTF-16, for a console; bytes that are no UTF-8 become U+FFFD.
std::wstring utf16(std::string_view utf8);

} // namespace velmarch::dde
