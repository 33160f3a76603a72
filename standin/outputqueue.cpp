#include "outputqueue.h"

#include <algorithm>

namespace velmarch {

OutputQueue::OutputQueue(std::string lineEnd, std::string what, std::string where, std::size_t bound)
    : m_lineEnd(std::move(lineEnd))
    , m_what(std::move(what))
    , m_where(std::move(where))
    , m_bound(bound)
{
}

bool OutputQueue::add(std::string_view line)
{
    if (m_failed)
        return false;
    const auto fits = [&] { return m_pending.size() + line.size() + m_lineEnd.size() <= m_bound; };
    // Checked before the note too, so that no note is queued for a line that
    // is then dropped.
    if (fits()) {
        noteDropped();
        if (fits()) {
            m_pending += line;
            m_pending += m_lineEnd;
            return true;
        }
    }
    ++m_dropped;
    ++m_droppedInAll;
    return false;
}

void OutputQueue::noteDropped()
{
    if (m_dropped == 0)
        return;
    const std::string note = "velmarch-client: " + std::to_string(m_dropped) + " " + m_what +
                             " dropped: " + m_where + " was not being read" + m_lineEnd;
    if (m_pending.size() + note.size() > m_bound)
        return;
    m_pending += note;
    m_notes.push_back({m_writtenBytes + m_pending.size(), m_dropped});
    m_dropped = 0;
}

void OutputQueue::written(std::size_t bytes)
{
    bytes = std::min(bytes, m_pending.size());
    if (bytes == 0)
        return;
    m_pending.erase(0, bytes);
    m_writtenBytes += bytes;
    while (!m_notes.empty() && m_notes.front().end <= m_writtenBytes)
        m_notes.pop_front();
    // A queue that grew large once is not kept at that size.
    if (m_pending.empty() && m_pending.capacity() > (std::size_t{64} << 10))
        m_pending = std::string();
    // The output moves again: it says at once how many lines it lost.
    noteDropped();
}

void OutputQueue::fail()
{
    m_failed = true;
    m_pending = std::string();
    m_notes.clear();
}

std::size_t OutputQueue::lost() const
{
    if (m_failed)
        return 0;
    std::size_t lines = static_cast<std::size_t>(
        std::count(m_pending.begin(), m_pending.end(), '\n'));
    // A note waiting is no line of its own, but the lines it tells of are lost.
    for (const Note &note : m_notes)
        lines += note.count - 1;
    return m_dropped + lines;
}

std::string OutputQueue::lostNote() const
{
    const std::size_t count = lost();
    if (count == 0)
        return {};
    return "velmarch-client: " + std::to_string(count) + " " + m_what + " never reached " +
           m_where + ": it was not being read";
}

} // namespace velmarch
