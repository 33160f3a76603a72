#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

// What velmarch-client has to say (its chat log, its messages) waits here for
// an output that may stop taking it: a terminal on hold, a console with a
// selection, a pipe nobody empties. The text kept is bounded; a line that
// does not fit is dropped and counted, and once the output moves again a note
// saying how many were dropped goes out before the lines that follow. The
// queue does no output itself and knows no thread: each system's writer takes
// the waiting text, writes what it can and says how much went out.
namespace velmarch {

// Text kept for an output that is not taking it.
constexpr std::size_t kOutputBound = std::size_t{1} << 20;

class OutputQueue
{
public:
    // lineEnd ends every line ("\n", or "\r\n" on Windows); what names the
    // lines ("chat line(s)") and where the output ("the chat log"), for the
    // notes.
    OutputQueue(std::string lineEnd, std::string what, std::string where,
                std::size_t bound = kOutputBound);

    // Queues line (given without its end); false when it was dropped.
    bool add(std::string_view line);
    // The text waiting, oldest first.
    std::string_view waiting() const { return m_pending; }
    bool empty() const { return m_pending.empty(); }
    // The first bytes of waiting() went out.
    void written(std::size_t bytes);
    // The output failed for good: nothing more is kept.
    void fail();
    bool failed() const { return m_failed; }

    // Lines that have not reached the output: those dropped and not yet told,
    // those whose note has not gone out, and those still waiting.
    std::size_t lost() const;
    // Lines dropped since the start, told or not.
    std::size_t droppedInAll() const { return m_droppedInAll; }
    // The last words about lost(), or empty when nothing was lost:
    // "velmarch-client: 3 chat line(s) never reached the chat log: it was not
    // being read".
    std::string lostNote() const;

private:
    void noteDropped();

    std::string m_lineEnd;
    std::string m_what;
    std::string m_where;
    std::size_t m_bound;
    std::string m_pending;
    bool m_failed = false;
    std::size_t m_dropped = 0; // not yet told
    std::size_t m_droppedInAll = 0;
    // Bytes written since the start: a note is found in m_pending by where
    // it ends, counted from the start.
    std::uint64_t m_writtenBytes = 0;
    struct Note
    {
        std::uint64_t end;
        std::size_t count;
    };
    std::deque<Note> m_notes; // notes still waiting, oldest first
};

} // namespace velmarch
