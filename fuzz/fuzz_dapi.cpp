// The stand-in library velmarchdapi reading an answer from a peer that sends
// any bytes. The fuzzer plays the client on a real local socket: it accepts
// the library's connection, reads the request line, sends the input's bytes
// as the answer and ends its side, while this thread calls the library.
//
// Input: one flag byte (bit 0: DapiCommunicate, else DapiRegister), the
// lengths of the two buffers passed to DapiCommunicate (0 to 63), then the
// answer.
//
// Properties: the library sent the request it was asked to; it returns 1 for
// a complete, well-formed answer of the right kind and -1 (dropped) for any
// other (the client is still there when the library looks); it called exactly the
// callbacks of the well-formed event lines before the first fault, in order,
// with their texts; it copied the OK texts back only into buffers at least as
// long, and never wrote past a buffer (the buffers are allocated to their
// exact size, so AddressSanitizer sees any such write).

#include "check.h"
#include "input.h"

#include "posix/writeall.h"
#include "protocol.h"
#include "velmarchdapi.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr const char *App = "Vuderid";
constexpr std::int16_t Code = 0;

struct Event
{
    velmarch::AnswerKind kind;
    std::string text1;
    std::int32_t number = 0;
    std::string text2;

    bool operator==(const Event &) const = default;
};

std::vector<Event> g_events;

void VELMARCH_CALL onStatus(const char *status)
{
    g_events.push_back({velmarch::AnswerKind::Status, status, 0, {}});
}

void VELMARCH_CALL onNotice(const char *text1, int32_t value, const char *text2)
{
    g_events.push_back({velmarch::AnswerKind::Notice, text1, value, text2});
}

void VELMARCH_CALL onText(const char *text)
{
    g_events.push_back({velmarch::AnswerKind::Text, text, 0, {}});
}

// A listening socket in a folder of its own under $TMPDIR (else /tmp), which
// the library is pointed at. libFuzzer may end the process without running
// destructors, so scripts/fuzz points TMPDIR into the build folder.
class Listener
{
public:
    Listener()
    {
        const char *tmp = std::getenv("TMPDIR");
        std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/vuderid-fuzz-dapi-XXXXXX";
        FUZZ_CHECK(::mkdtemp(folder.data()) != nullptr);
        m_folder = folder;
        m_path = m_folder + "/client.sock";
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        FUZZ_CHECK(m_path.size() < sizeof(address.sun_path));
        std::memcpy(address.sun_path, m_path.data(), m_path.size());
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        FUZZ_CHECK(m_fd >= 0);
        FUZZ_CHECK(::bind(m_fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0);
        FUZZ_CHECK(::listen(m_fd, 4) == 0);
        ::setenv("VELMARCH_SOCKET", m_path.c_str(), 1);
        // A fault that made the library wait would show as a slow input.
        ::setenv("VELMARCH_TIMEOUT_MS", "2000", 1);
    }
    ~Listener()
    {
        ::close(m_fd);
        ::unlink(m_path.c_str());
        ::rmdir(m_folder.c_str());
    }
    int fd() const { return m_fd; }
    // Closes the connections waiting to be accepted: the library's probe
    // whether a client is still there, after an answer that brought nothing.
    void dropPending() const
    {
        pollfd entry{m_fd, POLLIN, 0};
        while (::poll(&entry, 1, 0) > 0) {
            const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                break;
            ::close(fd);
        }
    }

private:
    std::string m_folder;
    std::string m_path;
    int m_fd = -1;
};

// The client's side: the request line, then the answer, then end of stream.
void serve(int fd, std::string_view answer, std::string &request)
{
    char c = 0;
    while (true) {
        const ssize_t n = ::recv(fd, &c, 1, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || c == '\n')
            break;
        request += c;
    }
    // It stops early when the library hangs up, as it does on a fault.
    posix::sendAll(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
}

struct Outcome
{
    std::vector<Event> events;
    bool complete = false;
    std::string text1;
    std::string text2;
};

// What the library must make of answer followed by end of stream.
Outcome expectedOutcome(std::string_view answer, bool wantTexts)
{
    Outcome outcome;
    velmarch::LineSplitter splitter;
    splitter.feed(answer);
    std::string line;
    while (splitter.next(line) == velmarch::LineSplitter::Result::Line) {
        velmarch::Answer parsed;
        if (velmarch::parseAnswer(line, parsed) != velmarch::ParseError::None)
            return outcome;
        switch (parsed.kind) {
        case velmarch::AnswerKind::Status:
        case velmarch::AnswerKind::Text:
        case velmarch::AnswerKind::Notice:
            outcome.events.push_back({parsed.kind, parsed.text1, parsed.number, parsed.text2});
            break;
        case velmarch::AnswerKind::Ok:
        case velmarch::AnswerKind::OkTexts:
            outcome.complete = (parsed.kind == velmarch::AnswerKind::OkTexts) == wantTexts;
            outcome.text1 = parsed.text1;
            outcome.text2 = parsed.text2;
            return outcome;
        }
    }
    return outcome; // the stream ended before an OK line, or a line was too long
}

std::unique_ptr<char[]> buffer(std::size_t length, char fill)
{
    auto text = std::make_unique<char[]>(length + 1);
    std::memset(text.get(), fill, length);
    text[length] = '\0';
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static Listener listener;

    FuzzInput input(data, size);
    const bool communicate = (input.byte() & 1) != 0;
    const std::size_t length1 = input.byte() % 64;
    const std::size_t length2 = input.byte() % 64;
    const std::string_view answer = input.rest();

    FUZZ_CHECK(InitDDE(App, onStatus, onNotice, onText) == 1);
    const int client = ::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC);
    FUZZ_CHECK(client >= 0);
    g_events.clear();
    std::string requestLine;
    std::thread server(serve, client, answer, std::ref(requestLine));

    const std::string original1(length1, 'a');
    const std::string original2(length2, 'b');
    const auto text1 = buffer(length1, 'a');
    const auto text2 = buffer(length2, 'b');
    const std::int32_t result = communicate ? DapiCommunicate(App, Code, text1.get(), text2.get())
                                            : DapiRegister(App);
    // Closing the library's end first frees a server still sending.
    FUZZ_CHECK(KillDDE() == 1);
    server.join();
    ::close(client);
    listener.dropPending();

    velmarch::Request expectedRequest;
    expectedRequest.app = App;
    if (communicate) {
        expectedRequest.verb = velmarch::RequestVerb::Communicate;
        expectedRequest.code = Code;
        expectedRequest.text1 = original1;
        expectedRequest.text2 = original2;
    } else {
        expectedRequest.verb = velmarch::RequestVerb::Register;
    }
    velmarch::Request request;
    FUZZ_CHECK(velmarch::parseRequest(requestLine, request) == velmarch::ParseError::None);
    FUZZ_CHECK(request == expectedRequest);

    const Outcome expected = expectedOutcome(answer, communicate);
    // The server ends the stream after its answer: an incomplete one is a
    // dropped connection, never a time-out.
    FUZZ_CHECK(result == (expected.complete ? 1 : -1));
    FUZZ_CHECK(g_events == expected.events);
    if (communicate) {
        const bool back1 = expected.complete && expected.text1.size() <= length1;
        const bool back2 = expected.complete && expected.text2.size() <= length2;
        FUZZ_CHECK(std::string(text1.get()) == (back1 ? expected.text1 : original1));
        FUZZ_CHECK(std::string(text2.get()) == (back2 ? expected.text2 : original2));
    }
    return 0;
}
