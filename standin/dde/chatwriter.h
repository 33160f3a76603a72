#pragma once

#include <windows.h>

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace velmarch::dde {

// The chat log on stdout, written by a thread of its own so that answering
// never waits for it: a console window holds every write while the user
// selects text in it, and a pipe nobody empties fills up. Lines wait, gathered
// into one write, up to kBound bytes; lines beyond that are dropped and
// counted, and the log says how many once it moves again. A file on disk,
// which never holds a write up, is written line by line as they come.
class ChatWriter
{
public:
    static constexpr std::size_t kBound = std::size_t{1} << 20;

    explicit ChatWriter(HANDLE out);
    ~ChatWriter();
    ChatWriter(const ChatWriter &) = delete;
    ChatWriter &operator=(const ChatWriter &) = delete;

    // Queues line (without its line end); never waits for the writer.
    void add(std::string_view line);
    // At the end: gives the writer a moment to write what waits, then says
    // on stderr how many lines never reached the log. A writer held up for
    // good is left behind; the process ends it.
    void finish();

private:
    void run();
    // Appends the note about dropped lines to m_pending, when it fits.
    void noteDropped();

    HANDLE m_out;
    std::mutex m_mutex;
    std::condition_variable m_wake;    // something to write, or the end
    std::condition_variable m_written; // a batch went out
    std::string m_pending;
    std::size_t m_inFlight = 0; // lines of the batch being written
    std::size_t m_dropped = 0;
    bool m_idle = false; // the writer waits for m_wake
    bool m_stop = false;
    bool m_failed = false;
    bool m_finished = false;
    bool m_direct = false; // a disk file: written at once, without the thread
    std::string m_line;    // the line being written, when m_direct
    std::thread m_thread;
};

} // namespace velmarch::dde
