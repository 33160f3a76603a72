#include "chatwriter.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace velmarch::dde {

namespace {

// Lines end as a console and the editors of this system expect.
constexpr std::string_view kLineEnd = "\r\n";
// How long the writer lets lines gather before it writes them.
constexpr auto kGather = std::chrono::milliseconds(100);
// How long the end waits for the last lines to be written.
constexpr auto kFinishWait = std::chrono::seconds(1);

// WriteFile until all of it is written; false, with GetLastError() set, when
// a write fails.
bool writeAll(HANDLE out, const char *data, std::size_t size)
{
    while (size > 0) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        if (!WriteFile(out, data, chunk, &written, nullptr))
            return false;
        if (written == 0) {
            SetLastError(ERROR_WRITE_FAULT);
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

std::size_t linesIn(const std::string &text)
{
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

} // namespace

ChatWriter::ChatWriter(HANDLE out)
    : m_out(out)
{
    if (m_out == nullptr || m_out == INVALID_HANDLE_VALUE) {
        m_failed = true;
        return;
    }
    // A file on disk takes a write at once, whoever reads it: its lines are
    // written as they come, in step with the answers.
    m_direct = GetFileType(m_out) == FILE_TYPE_DISK;
    if (!m_direct)
        m_thread = std::thread(&ChatWriter::run, this);
}

ChatWriter::~ChatWriter() { finish(); }

void ChatWriter::add(std::string_view line)
{
    if (m_direct) {
        if (m_failed)
            return;
        m_line.assign(line);
        m_line.append(kLineEnd);
        if (!writeAll(m_out, m_line.data(), m_line.size())) {
            m_failed = true;
            std::fprintf(stderr,
                         "velmarch-client: cannot write the chat log (error %lu); the chat log "
                         "stops\n",
                         static_cast<unsigned long>(GetLastError()));
            std::fflush(stderr);
        }
        return;
    }
    bool wake = false;
    {
        const std::lock_guard lock(m_mutex);
        if (m_failed || m_stop)
            return;
        if (m_pending.size() + line.size() + kLineEnd.size() > kBound) {
            ++m_dropped;
            return;
        }
        noteDropped();
        m_pending.append(line);
        m_pending.append(kLineEnd);
        wake = m_idle;
        m_idle = false;
    }
    // Woken only from waiting: a writer still busy takes the line with the
    // rest once its write returns.
    if (wake)
        m_wake.notify_one();
}

void ChatWriter::noteDropped()
{
    if (m_dropped == 0)
        return;
    const std::string note = "velmarch-client: " + std::to_string(m_dropped) +
                             " chat line(s) dropped: the chat log was not being read" +
                             std::string(kLineEnd);
    if (m_pending.size() + note.size() > kBound)
        return;
    m_pending += note;
    m_dropped = 0;
}

void ChatWriter::run()
{
    std::string batch;
    while (true) {
        {
            std::unique_lock lock(m_mutex);
            m_inFlight = 0;
            if (m_stop)
                m_written.notify_all();
            m_idle = m_pending.empty();
            m_wake.wait(lock, [this] { return !m_pending.empty() || m_stop; });
            m_idle = false;
            if (m_pending.empty())
                return; // stopped, all written
            // The lines that follow within a moment go with this one: a burst
            // costs a few writes and wake-ups, not one of each a line.
            m_wake.wait_for(lock, kGather, [this] { return m_stop; });
            batch.swap(m_pending);
            m_pending.clear();
            m_inFlight = linesIn(batch);
        }
        if (!writeAll(m_out, batch.data(), batch.size())) {
            const DWORD error = GetLastError();
            const std::lock_guard lock(m_mutex);
            m_failed = true;
            m_inFlight = 0;
            m_pending.clear();
            m_written.notify_all();
            std::fprintf(stderr,
                         "velmarch-client: cannot write the chat log (error %lu); the chat log "
                         "stops\n",
                         static_cast<unsigned long>(error));
            std::fflush(stderr);
            return;
        }
        // A batch that grew large once is not kept at that size.
        if (batch.capacity() > (std::size_t{64} << 10))
            batch = std::string();
        else
            batch.clear();
        // The log moves again: it says at once how many lines it lost.
        const std::lock_guard lock(m_mutex);
        noteDropped();
    }
}

void ChatWriter::finish()
{
    std::size_t lost = 0;
    bool drained = true;
    {
        std::unique_lock lock(m_mutex);
        if (m_finished)
            return;
        m_finished = true;
        m_stop = true;
        m_wake.notify_one();
        if (m_thread.joinable())
            drained = m_written.wait_for(lock, kFinishWait, [this] {
                return m_failed || (m_pending.empty() && m_inFlight == 0);
            });
        if (!m_failed)
            lost = m_dropped + linesIn(m_pending) + m_inFlight;
    }
    if (m_thread.joinable()) {
        if (drained)
            m_thread.join();
        else
            m_thread.detach(); // held up in its write; ending the process ends it
    }
    // Said only where it cannot hold the end up too: not into a console that
    // has held up the chat log.
    const bool console = GetFileType(GetStdHandle(STD_ERROR_HANDLE)) == FILE_TYPE_CHAR;
    if (lost > 0 && (drained || !console)) {
        std::fprintf(stderr,
                     "velmarch-client: %zu chat line(s) never reached the chat log: it was not "
                     "being read\n",
                     lost);
        std::fflush(stderr);
    }
}

} // namespace velmarch::dde
