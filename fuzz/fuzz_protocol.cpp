// The stand-in link's line protocol as both ends read it: a LineSplitter fed
// with the peer's bytes in reads of any size, and each line parsed as a
// request (the client's side) and as an answer (the library's side).
//
// Input: one byte for the line limit (0: the real limit, else 1 to 255 bytes,
// so that over-long lines are reached), one byte for the number of reads
// before the last (0 to 15), one size byte for each, two bytes of a command
// code, four of a number, then the byte stream.
//
// Properties: the splitter returns exactly the stream's complete lines, fails
// as soon as a line is known to be over the limit and stays failed; a line
// that parses formats back to the same line, and a failed parse leaves its
// result alone; any request or answer made of the stream's bytes formats to a
// line that parses back to it.

#include "check.h"
#include "input.h"

#include "protocol.h"

#include <cstring>
#include <string>
#include <vector>

using velmarch::Answer;
using velmarch::AnswerKind;
using velmarch::LineSplitter;
using velmarch::ParseError;
using velmarch::Request;
using velmarch::RequestVerb;

namespace {

// What LineSplitter should do: the bytes not yet returned, and each next().
class SplitterModel
{
public:
    explicit SplitterModel(std::size_t limit)
        : m_limit(limit)
    {
    }

    void feed(std::string_view bytes)
    {
        if (!m_failed)
            m_pending.append(bytes);
    }
    LineSplitter::Result next(std::string &line)
    {
        if (m_failed)
            return LineSplitter::Result::TooLong;
        const std::size_t newline = m_pending.find('\n');
        const std::size_t known = newline == std::string::npos ? m_pending.size() : newline;
        if (known > m_limit) {
            m_failed = true;
            return LineSplitter::Result::TooLong;
        }
        if (newline == std::string::npos)
            return LineSplitter::Result::NeedMore;
        line = m_pending.substr(0, newline);
        m_pending.erase(0, newline + 1);
        return LineSplitter::Result::Line;
    }
    std::size_t pending() const { return m_failed ? 0 : m_pending.size(); }

private:
    std::size_t m_limit;
    std::string m_pending;
    bool m_failed = false;
};

void checkLine(const std::string &line)
{
    // Sentinels that a failed parse must leave as they are.
    const Request requestBefore{RequestVerb::Communicate, "sentinel", 7, "one", "two"};
    Request request = requestBefore;
    if (velmarch::parseRequest(line, request) == ParseError::None) {
        FUZZ_CHECK(velmarch::formatRequest(request) == line + '\n');
    } else {
        FUZZ_CHECK(request == requestBefore);
    }

    const Answer answerBefore{AnswerKind::Notice, "sentinel", 7, "two"};
    Answer answer = answerBefore;
    if (velmarch::parseAnswer(line, answer) == ParseError::None) {
        FUZZ_CHECK(velmarch::formatAnswer(answer) == line + '\n');
    } else {
        FUZZ_CHECK(answer == answerBefore);
    }
}

void checkSplitting(std::size_t limit, const std::vector<std::size_t> &reads,
                    std::string_view stream)
{
    LineSplitter splitter(limit);
    SplitterModel model(limit);
    bool failed = false;
    std::string line;
    std::string expected;
    auto drain = [&] {
        while (true) {
            const LineSplitter::Result result = splitter.next(line);
            const LineSplitter::Result wanted = model.next(expected);
            FUZZ_CHECK(result == wanted);
            if (result == LineSplitter::Result::TooLong) {
                failed = true;
                FUZZ_CHECK(splitter.failed());
                FUZZ_CHECK(splitter.pending() == 0);
                return;
            }
            // Once failed, never a line again.
            FUZZ_CHECK(!failed);
            FUZZ_CHECK(!splitter.failed());
            FUZZ_CHECK(splitter.pending() == model.pending());
            if (result == LineSplitter::Result::NeedMore)
                return;
            FUZZ_CHECK(line == expected);
            FUZZ_CHECK(line.size() <= limit);
            checkLine(line);
        }
    };
    std::size_t offset = 0;
    for (const std::size_t size : reads) {
        const std::string_view piece = stream.substr(offset, size);
        offset += piece.size();
        splitter.feed(piece);
        model.feed(piece);
        drain();
    }
    splitter.feed(stream.substr(offset));
    model.feed(stream.substr(offset));
    drain();
    // Failure is final, also for bytes fed afterwards.
    if (failed) {
        splitter.feed("OK\n");
        FUZZ_CHECK(splitter.next(line) == LineSplitter::Result::TooLong);
    }
}

// Texts carry no byte 0; every other byte can be in them.
std::string textOf(std::string_view bytes)
{
    std::string text(bytes);
    std::erase(text, '\0');
    return text;
}

std::string withoutLineFeed(const std::string &line)
{
    FUZZ_CHECK(!line.empty() && line.back() == '\n');
    FUZZ_CHECK(line.find('\n') == line.size() - 1);
    return line.substr(0, line.size() - 1);
}

void checkRoundTrips(std::int16_t code, std::int32_t number, std::string_view stream)
{
    const std::size_t third = stream.size() / 3;
    const std::string a = textOf(stream.substr(0, third));
    const std::string b = textOf(stream.substr(third, third));
    const std::string c = textOf(stream.substr(2 * third));

    std::string decoded;
    FUZZ_CHECK(velmarch::decodeText(velmarch::encodeText(c), decoded) == ParseError::None);
    FUZZ_CHECK(decoded == c);

    const Request requests[] = {
        {RequestVerb::Register, a, 0, {}, {}},
        {RequestVerb::Unregister, a, 0, {}, {}},
        {RequestVerb::Communicate, a, code, b, c},
    };
    for (const Request &request : requests) {
        Request parsed;
        FUZZ_CHECK(velmarch::parseRequest(withoutLineFeed(velmarch::formatRequest(request)),
                                          parsed) == ParseError::None);
        FUZZ_CHECK(parsed == request);
    }
    const Answer answers[] = {
        {AnswerKind::Status, a, 0, {}},     {AnswerKind::Text, b, 0, {}},
        {AnswerKind::Notice, a, number, c}, {AnswerKind::Ok, {}, 0, {}},
        {AnswerKind::OkTexts, b, 0, c},
    };
    for (const Answer &answer : answers) {
        Answer parsed;
        FUZZ_CHECK(velmarch::parseAnswer(withoutLineFeed(velmarch::formatAnswer(answer)), parsed) ==
                   ParseError::None);
        FUZZ_CHECK(parsed == answer);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzInput input(data, size);
    const std::uint8_t limitByte = input.byte();
    const std::size_t limit = limitByte == 0 ? velmarch::kMaxLineLength : limitByte;
    std::vector<std::size_t> reads(input.byte() % 16);
    for (std::size_t &read : reads)
        read = input.byte();
    const auto code = static_cast<std::int16_t>(input.word());
    std::int32_t number = 0;
    const std::string_view numberBytes = input.bytes(sizeof number);
    if (!numberBytes.empty())
        std::memcpy(&number, numberBytes.data(), numberBytes.size());
    const std::string_view stream = input.rest();

    checkSplitting(limit, reads, stream);
    checkRoundTrips(code, number, stream);
    return 0;
}
