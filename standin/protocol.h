#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The line protocol between the stand-in library velmarchdapi and the stand-in
// world client velmarch-client (see docs/protocol.md).
//
// Every function here is pure: bytes in, a value or an error out. Nothing
// throws on bad input, nothing reads the environment.
namespace velmarch {

// Longest line accepted, counted without its terminating line feed.
inline constexpr std::size_t kMaxLineLength = std::size_t{1} << 20;

enum class ParseError {
    None,
    Empty,        // the line holds no bytes
    BadCharacter, // a byte outside printable ASCII, or a blank where none belongs
    UnknownVerb,  // the first field names no message of its direction
    FieldCount,   // too few or too many fields for the verb
    BadHex,       // a text field holds something other than lowercase hex digits
    OddHexLength, // a text field with an odd number of digits
    NulByte,      // a text field encodes the byte 0 (texts are C strings)
    BadNumber,    // a number field that is not canonical decimal
    NumberRange,  // a number outside int32 (or int16 for a command code)
};

// Short English name of the error, for log messages.
const char *errorName(ParseError error);

// A text field spells each byte as two lowercase hex digits; a text of no
// bytes is written as a single "-".
std::string encodeText(std::string_view bytes);
// encodeText() appended to out.
void appendText(std::string &out, std::string_view bytes);
// Accepts exactly what encodeText() produces for a text without byte 0.
ParseError decodeText(std::string_view field, std::string &bytes);

// Number fields: canonical decimal, "-" allowed for negatives, no "+", no
// leading zeros, no "-0"; the value must fit int32.
ParseError decodeNumber(std::string_view field, std::int32_t &value);

// ---- Requests: library -> client --------------------------------------------

enum class RequestVerb { Register, Communicate, Unregister };

struct Request
{
    RequestVerb verb = RequestVerb::Register;
    std::string app;
    std::int16_t code = 0; // COMMUNICATE only
    std::string text1;     // COMMUNICATE only
    std::string text2;     // COMMUNICATE only

    bool operator==(const Request &) const = default;
};

// The line for request, with its terminating line feed.
std::string formatRequest(const Request &request);
// formatRequest() of the request made of these parts, appended to out.
void appendRequest(std::string &out, RequestVerb verb, std::string_view app, std::int16_t code,
                   std::string_view text1, std::string_view text2);
// line is one line without its line feed. On an error request is left as it
// was.
ParseError parseRequest(std::string_view line, Request &request);

// ---- Answers: client -> library ---------------------------------------------

enum class AnswerKind {
    Status,  // STATUS <text1>
    Text,    // TEXT <text1>
    Notice,  // NOTICE <text1> <number> <text2>
    Ok,      // OK                 (ends REGISTER and UNREGISTER)
    OkTexts, // OK <text1> <text2> (ends COMMUNICATE)
};

struct Answer
{
    AnswerKind kind = AnswerKind::Ok;
    std::string text1;
    std::int32_t number = 0; // NOTICE only
    std::string text2;

    bool operator==(const Answer &) const = default;
};

std::string formatAnswer(const Answer &answer);
// formatAnswer() of the answer made of these parts, appended to out.
void appendAnswer(std::string &out, AnswerKind kind, std::string_view text1, std::int32_t number,
                  std::string_view text2);
// As parseRequest().
ParseError parseAnswer(std::string_view line, Answer &answer);

// ---- Framing ----------------------------------------------------------------

// Cuts a byte stream into lines, whatever the split of the stream into reads.
// A line longer than kMaxLineLength is an error as soon as it is known to be
// one (without waiting for its end); the error is final.
class LineSplitter
{
public:
    enum class Result { Line, NeedMore, TooLong };

    explicit LineSplitter(std::size_t maxLineLength = kMaxLineLength);

    void feed(std::string_view bytes);
    // Line: line holds the next line, without its line feed.
    Result next(std::string &line);

    // Bytes received but not yet returned as lines.
    std::size_t pending() const { return m_buffer.size() - m_start; }
    bool failed() const { return m_failed; }
    // Back to a splitter that has been fed nothing, keeping its buffer's room.
    void reset();

private:
    Result fail();

    std::size_t m_maxLineLength;
    std::string m_buffer;
    std::size_t m_start = 0; // first byte not yet returned
    std::size_t m_scan = 0;  // bytes before this offset hold no line feed
    bool m_failed = false;
};

} // namespace velmarch
