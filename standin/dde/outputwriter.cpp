#include "outputwriter.h"

#include "complain.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace velmarch::dde {

namespace {

// How long the end waits, once it has cancelled a write held up, for the
// thread to see it.
constexpr int kCancelTries = 5;
constexpr DWORD kCancelWaitMs = 20;

} // namespace

struct OutputWriter::State
{
    State(HANDLE out, std::string what, std::string where, std::chrono::milliseconds gather)
        : out(out)
        , gather(gather)
        , queue("\r\n", std::move(what), std::move(where))
    {
    }

    HANDLE out;
    bool console = false;
    std::chrono::milliseconds gather;
    bool reportsFailure = false; // says so on stderr when it fails
    std::mutex mutex;
    std::condition_variable wake;    // to the thread: something to write, or the end
    std::condition_variable changed; // from the thread: a batch went out, or it ended
    OutputQueue queue;
    bool stop = false;    // write what waits, then end
    bool abandon = false; // end without another write
    bool ended = false;
};

std::wstring utf16(std::string_view utf8)
{
    if (utf8.empty())
        return {};
    const int size = static_cast<int>(std::min<std::size_t>(utf8.size(), 1u << 30));
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring text(static_cast<std::size_t>(std::max(length, 0)), L'\0');
    if (length > 0)
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, text.data(), length);
    return text;
}

namespace {

// Hands all of [data, data + size) to write in pieces of at most piece;
// false, with error set, when a piece fails or none of it is taken.
template <typename Char, typename Write>
bool writeInPieces(const Char *data, std::size_t size, std::size_t piece, DWORD &error, Write write)
{
    while (size > 0) {
        DWORD written = 0;
        if (!write(data, static_cast<DWORD>(std::min(size, piece)), &written)) {
            error = GetLastError();
            return false;
        }
        if (written == 0) {
            error = ERROR_WRITE_FAULT;
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

// Writes all of text; false, with error set, when a write fails.
bool writeAll(const OutputWriter::State &state, std::string_view text, DWORD &error)
{
    if (state.console) {
        const std::wstring wide = utf16(text);
        // A console takes a bounded amount in one call.
        return writeInPieces(wide.data(), wide.size(), 8192, error,
                             [&](const wchar_t *data, DWORD size, DWORD *written) {
                                 return WriteConsoleW(state.out, data, size, written, nullptr) != 0;
                             });
    }
    return writeInPieces(text.data(), text.size(), std::size_t{1} << 30, error,
                         [&](const char *data, DWORD size, DWORD *written) {
                             return WriteFile(state.out, data, size, written, nullptr) != 0;
                         });
}

// The output failed for good. Returns what to say of it on stderr, once the
// lock is released (empty: nothing).
std::string failed(OutputWriter::State &state, DWORD error)
{
    state.queue.fail();
    if (!state.reportsFailure)
        return {};
    return "cannot write the chat log (error " + std::to_string(error) + "); the chat log stops";
}

DWORD WINAPI run(void *parameter)
{
    const auto owned = static_cast<std::shared_ptr<OutputWriter::State> *>(parameter);
    const std::shared_ptr<OutputWriter::State> state = std::move(*owned);
    delete owned;
    std::string batch;
    std::unique_lock lock(state->mutex);
    while (true) {
        state->wake.wait(lock, [&] { return !state->queue.empty() || state->stop; });
        if (state->queue.empty() || state->abandon || state->queue.failed())
            break; // stopped, all written
        // The lines that follow within a moment go with this one: a burst
        // costs a few writes and wake-ups, not one of each a line.
        if (!state->stop && state->gather.count() > 0)
            state->wake.wait_for(lock, state->gather, [&] { return state->stop; });
        if (state->abandon)
            break;
        batch.assign(state->queue.waiting());
        lock.unlock();
        DWORD error = 0;
        const bool ok = writeAll(*state, batch, error);
        lock.lock();
        if (!ok) {
            // Cancelled at the end: what was not written is counted as lost.
            if (!(state->stop && error == ERROR_OPERATION_ABORTED)) {
                const std::string complaint = failed(*state, error);
                if (!complaint.empty()) {
                    lock.unlock();
                    complain(complaint);
                    lock.lock();
                }
            }
            break;
        }
        state->queue.written(batch.size());
        // A batch that grew large once is not kept at that size.
        if (batch.capacity() > (std::size_t{64} << 10))
            batch = std::string();
        state->changed.notify_all();
    }
    state->ended = true;
    state->changed.notify_all();
    return 0;
}

} // namespace

OutputWriter::OutputWriter(HANDLE out, std::string what, std::string where,
                           std::chrono::milliseconds gather)
    : m_state(std::make_shared<State>(out, what, where, gather))
{
    if (out == nullptr || out == INVALID_HANDLE_VALUE) {
        m_state->queue.fail();
        return;
    }
    const DWORD type = GetFileType(out);
    // A file on disk takes a write at once, whoever reads it.
    if (type == FILE_TYPE_DISK)
        return;
    DWORD mode = 0;
    m_state->console = type == FILE_TYPE_CHAR && GetConsoleMode(out, &mode);
    auto *parameter = new std::shared_ptr<State>(m_state);
    m_thread = CreateThread(nullptr, 0, run, parameter, 0, nullptr);
    if (!m_thread) {
        delete parameter;
        m_state->queue.fail();
    }
}

OutputWriter::~OutputWriter()
{
    finish(std::chrono::milliseconds(0));
    if (m_thread)
        CloseHandle(m_thread);
}

void OutputWriter::add(std::string_view line)
{
    State &state = *m_state;
    if (!m_thread) {
        // A file on disk, written in step with the answers. The lock, since
        // another writer's thread may complain meanwhile.
        std::string complaint;
        {
            const std::lock_guard lock(state.mutex);
            if (state.stop || state.queue.failed() || !state.queue.add(line))
                return;
            // The queue stays as it is until written(): the lock is held.
            const std::string_view text = state.queue.waiting();
            DWORD error = 0;
            if (writeAll(state, text, error))
                state.queue.written(text.size());
            else
                complaint = failed(state, error);
        }
        if (!complaint.empty())
            complain(complaint);
        return;
    }
    {
        const std::lock_guard lock(state.mutex);
        if (state.stop || !state.queue.add(line))
            return;
    }
    state.wake.notify_one();
}

void OutputWriter::reportFailure(bool report)
{
    const std::lock_guard lock(m_state->mutex);
    m_state->reportsFailure = report;
}

bool OutputWriter::finish(std::chrono::milliseconds drain)
{
    if (m_finished)
        return !m_thread || WaitForSingleObject(m_thread, 0) == WAIT_OBJECT_0;
    m_finished = true;
    State &state = *m_state;
    std::unique_lock lock(state.mutex);
    state.stop = true;
    state.wake.notify_all();
    if (m_thread && !state.changed.wait_for(lock, drain, [&] { return state.ended; })) {
        // Held up in a write (a console with a selection, a pipe nobody
        // reads): no more writes, and the one under way is cancelled.
        state.abandon = true;
        state.wake.notify_all();
        lock.unlock();
        for (int i = 0; i < kCancelTries; ++i) {
            if (WaitForSingleObject(m_thread, 0) == WAIT_OBJECT_0)
                break;
            CancelSynchronousIo(m_thread);
            WaitForSingleObject(m_thread, kCancelWaitMs);
        }
        lock.lock();
    }
    m_lostNote = state.queue.lostNote();
    lock.unlock();
    // The thread has said it ends, or had its write cancelled: wait for it to
    // be gone.
    return !m_thread || WaitForSingleObject(m_thread, kCancelWaitMs) == WAIT_OBJECT_0;
}

} // namespace velmarch::dde
