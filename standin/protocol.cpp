/*
 * Turns requests and answers into single text lines and back, and cuts a byte stream into such
 * lines. The append functions write a verb, blank-separated fields and a line feed; the parsers
 * split a line into views of it, check the fields, and only then store the decoded values.
 * LineSplitter comes before the parsers on the receiving side: bytes go in through feed(), and
 * next() is called until it stops returning Line. Apart from the splitter's buffer and offsets, no
 * state outlives a call.
 */
#include "protocol.h"

#include <array>
#include <charconv>
#include <limits>

namespace velmarch {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// Value of each byte as a lowercase hex digit, -1 for every other byte.
struct HexValues
{
    // Signed, so that -1 can mark the bytes that are no digit; uppercase letters are among them.
    std::array<signed char, 256> value{};
    constexpr HexValues()
    {
        for (auto &v : value)
            v = -1;
        for (int i = 0; i < 16; ++i)
            value[static_cast<unsigned char>(kHexDigits[i])] = static_cast<signed char>(i);
    }
};
constexpr HexValues kHex;

int hexValue(char c) { return kHex.value[static_cast<unsigned char>(c)]; }

// The fields of one line, split at single blanks. Only the first kMaxFields
// are kept: no message has more, and count still tells how many there were.
struct Fields
{
    // COMMUNICATE is the longest message: the verb, the app, the code and two texts. The views
    // point into the parsed line, which must outlive them.
    static constexpr std::size_t kMaxFields = 5;
    std::array<std::string_view, kMaxFields> field;
    std::size_t count = 0;

    const std::string_view &operator[](std::size_t i) const { return field[i]; }
    std::size_t size() const { return count; }
};

// Empty fields and bytes other than printable ASCII make the line malformed.
ParseError splitFields(std::string_view line, Fields &fields)
{
    if (line.empty())
        return ParseError::Empty;
    for (const char c : line) {
        // Where char is signed, bytes from 0x80 up are negative and fail the first comparison;
        // where it is unsigned they fail the second. They are refused either way.
        if (c != ' ' && (c < 0x21 || c > 0x7e))
            return ParseError::BadCharacter;
    }
    std::size_t start = 0;
    while (true) {
        const std::size_t blank = line.find(' ', start);
        const std::string_view field = line.substr(start, blank == std::string_view::npos
                                                              ? std::string_view::npos
                                                              : blank - start);
        // A leading, doubled or trailing blank shows up here as an empty field. For "OK " the
        // second round starts at the end of the line, where substr() still gives an empty view.
        if (field.empty())
            return ParseError::BadCharacter;
        if (fields.count < Fields::kMaxFields)
            fields.field[fields.count] = field;
        // Counts past kMaxFields as well, so a line with six fields is refused for its count and
        // not taken for one with five.
        ++fields.count;
        if (blank == std::string_view::npos)
            return ParseError::None;
        start = blank + 1;
    }
}

// What decodeText() reports for field, without decoding it.
ParseError checkText(std::string_view field)
{
    if (field == "-")
        return ParseError::None;
    // splitFields() lets no empty field through, but decodeText() can be handed one directly.
    if (field.empty())
        return ParseError::BadHex;
    // Digits are checked before the length, so "abg" is reported as BadHex and not as
    // OddHexLength.
    for (const char c : field) {
        if (hexValue(c) < 0)
            return ParseError::BadHex;
    }
    if (field.size() % 2 != 0)
        return ParseError::OddHexLength;
    // Goes by whole pairs: "1001" is the bytes 0x10 and 0x01 and passes, though two zeros stand
    // side by side.
    for (std::size_t i = 0; i < field.size(); i += 2) {
        if (field[i] == '0' && field[i + 1] == '0')
            return ParseError::NulByte;
    }
    return ParseError::None;
}

// Decodes a field that checkText() has passed, reusing the room bytes has.
void decodeChecked(std::string_view field, std::string &bytes)
{
    if (field == "-") {
        bytes.clear();
        return;
    }
    // Two digits make one byte: "4a" becomes 4 * 16 + 10 = 74, the letter J. The even length
    // checked earlier keeps field[i + 1] inside the field.
    bytes.resize(field.size() / 2);
    char *out = bytes.data();
    for (std::size_t i = 0; i < field.size(); i += 2)
        *out++ = static_cast<char>(hexValue(field[i]) * 16 + hexValue(field[i + 1]));
}

void appendNumber(std::string &out, std::int32_t value)
{
    // The longest int32, "-2147483648", has 11 characters, so to_chars() cannot run out of room
    // and its error code needs no look.
    std::array<char, 16> digits{};
    const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    out.append(digits.data(), result.ptr);
}

} // namespace

const char *errorName(ParseError error)
{
    // Without a default label a compiler can warn about an enumerator left out; a value that is no
    // enumerator falls through to the last return.
    switch (error) {
    case ParseError::None:
        return "no error";
    case ParseError::Empty:
        return "empty line";
    case ParseError::BadCharacter:
        return "bad character or blank";
    case ParseError::UnknownVerb:
        return "unknown message";
    case ParseError::FieldCount:
        return "wrong number of fields";
    case ParseError::BadHex:
        return "bad hexadecimal text";
    case ParseError::OddHexLength:
        return "odd length of hexadecimal text";
    case ParseError::NulByte:
        return "text holds a NUL byte";
    case ParseError::BadNumber:
        return "bad decimal number";
    case ParseError::NumberRange:
        return "number out of range";
    }
    return "unknown error";
}

void appendText(std::string &out, std::string_view bytes)
{
    // An empty field would read as a misplaced blank to splitFields(), so the empty text needs a
    // mark of its own. "-" is no hex digit and cannot be mistaken for one.
    if (bytes.empty()) {
        out += '-';
        return;
    }
    const std::size_t start = out.size();
    // Grows once and then fills in place. The resize may move the buffer, so bytes must not be a
    // view into out.
    out.resize(start + bytes.size() * 2);
    char *digit = out.data() + start;
    for (const char c : bytes) {
        // Shifting a negative char would give a negative index into kHexDigits.
        const auto byte = static_cast<unsigned char>(c);
        *digit++ = kHexDigits[byte >> 4];
        *digit++ = kHexDigits[byte & 0x0f];
    }
}

std::string encodeText(std::string_view bytes)
{
    std::string out;
    appendText(out, bytes);
    return out;
}

ParseError decodeText(std::string_view field, std::string &bytes)
{
    // Unlike the parsers, this leaves the output empty on an error. field must not point into
    // bytes, which is overwritten here.
    bytes.clear();
    if (const ParseError error = checkText(field); error != ParseError::None)
        return error;
    decodeChecked(field, bytes);
    return ParseError::None;
}

ParseError decodeNumber(std::string_view field, std::int32_t &value)
{
    std::string_view digits = field;
    // digits is the field without its sign and serves the spelling checks only. The test for a
    // leading zero compares its size with that of the field to notice a sign: "0" and "-5" pass,
    // "007" and "-0" do not.
    if (!digits.empty() && digits.front() == '-')
        digits.remove_prefix(1);
    if (digits.empty())
        return ParseError::BadNumber;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return ParseError::BadNumber;
    }
    // One spelling a value, so that formatting a parsed line gives it back.
    if (digits.front() == '0' && (digits.size() > 1 || digits.size() != field.size()))
        return ParseError::BadNumber;
    // Parsed into a local, so value stays as it was on an error. The whole field goes in, sign
    // included: "-2147483648" fits, while "2147483648" gives NumberRange.
    std::int32_t parsed = 0;
    const auto result = std::from_chars(field.data(), field.data() + field.size(), parsed);
    if (result.ec == std::errc::result_out_of_range)
        return ParseError::NumberRange;
    if (result.ec != std::errc{} || result.ptr != field.data() + field.size())
        return ParseError::BadNumber;
    value = parsed;
    return ParseError::None;
}

void appendRequest(std::string &out, RequestVerb verb, std::string_view app, std::int16_t code,
                   std::string_view text1, std::string_view text2)
{
    // code, text1 and text2 are ignored for REGISTER and UNREGISTER. The texts go out as given:
    // one that holds a NUL byte is encoded here but refused by checkText() on the other side.
    switch (verb) {
    case RequestVerb::Register:
        out += "REGISTER ";
        appendText(out, app);
        break;
    case RequestVerb::Unregister:
        out += "UNREGISTER ";
        appendText(out, app);
        break;
    case RequestVerb::Communicate:
        out += "COMMUNICATE ";
        appendText(out, app);
        out += ' ';
        appendNumber(out, code);
        out += ' ';
        appendText(out, text1);
        out += ' ';
        appendText(out, text2);
        break;
    }
    // Shared by all verbs. The parsers refuse a line feed as a bad character, so a formatted line
    // must lose it first, as LineSplitter::next() sees to.
    out += '\n';
}

std::string formatRequest(const Request &request)
{
    std::string line;
    appendRequest(line, request.verb, request.app, request.code, request.text1, request.text2);
    return line;
}

ParseError parseRequest(std::string_view line, Request &request)
{
    Fields fields;
    if (const ParseError error = splitFields(line, fields); error != ParseError::None)
        return error;

    RequestVerb verb = RequestVerb::Register;
    // Counts the verb as a field too, hence 2 for a verb with an app.
    std::size_t expected = 0;
    if (fields[0] == "REGISTER") {
        verb = RequestVerb::Register;
        expected = 2;
    } else if (fields[0] == "UNREGISTER") {
        verb = RequestVerb::Unregister;
        expected = 2;
    } else if (fields[0] == "COMMUNICATE") {
        verb = RequestVerb::Communicate;
        expected = 5;
    } else {
        return ParseError::UnknownVerb;
    }
    // Has to come before any field after the verb is used: the slots past the count are empty
    // views that were never filled from the line.
    if (fields.size() != expected)
        return ParseError::FieldCount;

    // Everything is checked before request is touched, so that a bad line
    // leaves it as it was, and the texts are then decoded into the room
    // request already has.
    if (const ParseError error = checkText(fields[1]); error != ParseError::None)
        return error;
    // Stays 0 for REGISTER and UNREGISTER, which clears a code left in a reused request.
    std::int32_t code = 0;
    if (verb == RequestVerb::Communicate) {
        if (const ParseError error = decodeNumber(fields[2], code); error != ParseError::None)
            return error;
        // decodeNumber() accepts all of int32. A code of 40000 passes there and is stopped here,
        // which makes the later cast to int16 lossless.
        if (code < std::numeric_limits<std::int16_t>::min() ||
            code > std::numeric_limits<std::int16_t>::max())
            return ParseError::NumberRange;
        if (const ParseError error = checkText(fields[3]); error != ParseError::None)
            return error;
        if (const ParseError error = checkText(fields[4]); error != ParseError::None)
            return error;
    }
    // No error is returned from here on, so the fields of request change together.
    request.verb = verb;
    decodeChecked(fields[1], request.app);
    request.code = static_cast<std::int16_t>(code);
    if (verb == RequestVerb::Communicate) {
        decodeChecked(fields[3], request.text1);
        decodeChecked(fields[4], request.text2);
    } else {
        // A reused request must not keep the texts of an earlier COMMUNICATE, or it would differ
        // from a fresh one under operator==.
        request.text1.clear();
        request.text2.clear();
    }
    return ParseError::None;
}

void appendAnswer(std::string &out, AnswerKind kind, std::string_view text1, std::int32_t number,
                  std::string_view text2)
{
    // Parts a kind has no field for are ignored, so a number given with TEXT, for instance, is
    // lost in the line.
    switch (kind) {
    case AnswerKind::Status:
        out += "STATUS ";
        appendText(out, text1);
        break;
    case AnswerKind::Text:
        out += "TEXT ";
        appendText(out, text1);
        break;
    case AnswerKind::Notice:
        out += "NOTICE ";
        appendText(out, text1);
        out += ' ';
        appendNumber(out, number);
        out += ' ';
        appendText(out, text2);
        break;
    case AnswerKind::Ok:
        out += "OK";
        break;
    case AnswerKind::OkTexts:
        out += "OK ";
        appendText(out, text1);
        out += ' ';
        appendText(out, text2);
        break;
    }
    out += '\n';
}

std::string formatAnswer(const Answer &answer)
{
    std::string line;
    appendAnswer(line, answer.kind, answer.text1, answer.number, answer.text2);
    return line;
}

ParseError parseAnswer(std::string_view line, Answer &answer)
{
    Fields fields;
    if (const ParseError error = splitFields(line, fields); error != ParseError::None)
        return error;

    // As in parseRequest(): check all, then decode into answer's own room.
    AnswerKind kind = AnswerKind::Ok;
    // Written to the answer whatever its kind, so a number from an earlier NOTICE does not survive
    // in a reused one.
    std::int32_t number = 0;
    std::string_view text1;
    std::string_view text2;
    if (fields[0] == "STATUS" || fields[0] == "TEXT") {
        kind = fields[0] == "STATUS" ? AnswerKind::Status : AnswerKind::Text;
        if (fields.size() != 2)
            return ParseError::FieldCount;
        text1 = fields[1];
        if (const ParseError error = checkText(text1); error != ParseError::None)
            return error;
    } else if (fields[0] == "NOTICE") {
        kind = AnswerKind::Notice;
        if (fields.size() != 4)
            return ParseError::FieldCount;
        text1 = fields[1];
        text2 = fields[3];
        if (const ParseError error = checkText(text1); error != ParseError::None)
            return error;
        if (const ParseError error = decodeNumber(fields[2], number); error != ParseError::None)
            return error;
        if (const ParseError error = checkText(text2); error != ParseError::None)
            return error;
    } else if (fields[0] == "OK") {
        // Two messages share the verb OK and are told apart by the count alone: 1 field is the
        // bare form, 3 carry two texts. "OK 61" has 2 and is refused.
        if (fields.size() == 1) {
            kind = AnswerKind::Ok;
        } else if (fields.size() == 3) {
            kind = AnswerKind::OkTexts;
            text1 = fields[1];
            text2 = fields[2];
            if (const ParseError error = checkText(text1); error != ParseError::None)
                return error;
            if (const ParseError error = checkText(text2); error != ParseError::None)
                return error;
        } else {
            return ParseError::FieldCount;
        }
    } else {
        return ParseError::UnknownVerb;
    }
    answer.kind = kind;
    answer.number = number;
    // An absent text is decoded as the empty one ("-").
    decodeChecked(text1.empty() ? std::string_view("-") : text1, answer.text1);
    // A field that was present is never empty here, since an empty text travels as "-"; an empty
    // view can therefore only mean that the kind has no such text.
    decodeChecked(text2.empty() ? std::string_view("-") : text2, answer.text2);
    return ParseError::None;
}

LineSplitter::LineSplitter(std::size_t maxLineLength)
    : m_maxLineLength(maxLineLength)
{
}

void LineSplitter::feed(std::string_view bytes)
{
    // After a line that was too long the place where the next one starts is lost, so input is
    // ignored until reset().
    if (m_failed)
        return;
    // Drop what has been returned before the buffer grows, so that a long run
    // of short lines never costs more than the bytes still pending.
    if (m_start > 0 && m_start >= m_buffer.size() / 2) {
        // m_scan is never below m_start, so the subtraction cannot wrap. With 10 bytes held,
        // m_start 6 and m_scan 10, 4 bytes stay and m_scan becomes 4.
        m_buffer.erase(0, m_start);
        m_scan -= m_start;
        m_start = 0;
    }
    m_buffer.append(bytes);
}

LineSplitter::Result LineSplitter::next(std::string &line)
{
    if (m_failed)
        return Result::TooLong;
    // Starting at m_scan spares a long line that arrives in many small pieces from being searched
    // from its beginning each time.
    const std::size_t newline = m_buffer.find('\n', m_scan);
    if (newline == std::string::npos) {
        m_scan = m_buffer.size();
        // Catches a line whose end has not come yet. One of exactly the maximum length may still
        // wait for its line feed.
        if (m_buffer.size() - m_start > m_maxLineLength)
            return fail();
        return Result::NeedMore;
    }
    // A whole line can arrive in a single feed(), so the limit is checked again when the end is
    // found.
    if (newline - m_start > m_maxLineLength)
        return fail();
    line.assign(m_buffer, m_start, newline - m_start);
    // Only the offset moves; the returned bytes stay in the buffer until feed() drops them, which
    // saves an erase for each line.
    m_start = newline + 1;
    m_scan = m_start;
    return Result::Line;
}

void LineSplitter::reset()
{
    m_buffer.clear();
    m_start = 0;
    m_scan = 0;
    m_failed = false;
}

LineSplitter::Result LineSplitter::fail()
{
    m_failed = true;
    // Drops the unfinished line, so pending() is 0 after a failure.
    m_buffer = std::string();
    m_start = 0;
    m_scan = 0;
    return Result::TooLong;
}

} // namespace velmarch
