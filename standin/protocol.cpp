#include "protocol.h"

#include <array>
#include <charconv>
#include <limits>
#include <vector>

namespace velmarch {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Splits line at single blanks. Empty fields and bytes other than printable
// ASCII make the line malformed.
ParseError splitFields(std::string_view line, std::vector<std::string_view> &fields)
{
    if (line.empty())
        return ParseError::Empty;
    for (const char c : line) {
        if (c != ' ' && (c < 0x21 || c > 0x7e))
            return ParseError::BadCharacter;
    }
    std::size_t start = 0;
    while (true) {
        const std::size_t blank = line.find(' ', start);
        const std::string_view field =
            line.substr(start, blank == std::string_view::npos ? std::string_view::npos
                                                               : blank - start);
        if (field.empty())
            return ParseError::BadCharacter;
        fields.push_back(field);
        if (blank == std::string_view::npos)
            return ParseError::None;
        start = blank + 1;
    }
}

void appendNumber(std::string &out, std::int32_t value)
{
    std::array<char, 16> digits{};
    const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    out.append(digits.data(), result.ptr);
}

} // namespace

const char *errorName(ParseError error)
{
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

std::string encodeText(std::string_view bytes)
{
    if (bytes.empty())
        return std::string(1, '-');
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        out.push_back(kHexDigits[byte >> 4]);
        out.push_back(kHexDigits[byte & 0x0f]);
    }
    return out;
}

ParseError decodeText(std::string_view field, std::string &bytes)
{
    bytes.clear();
    if (field == "-")
        return ParseError::None;
    if (field.empty())
        return ParseError::BadHex;
    for (const char c : field) {
        if (hexValue(c) < 0)
            return ParseError::BadHex;
    }
    if (field.size() % 2 != 0)
        return ParseError::OddHexLength;
    bytes.reserve(field.size() / 2);
    for (std::size_t i = 0; i < field.size(); i += 2) {
        const int byte = hexValue(field[i]) * 16 + hexValue(field[i + 1]);
        if (byte == 0) {
            bytes.clear();
            return ParseError::NulByte;
        }
        bytes.push_back(static_cast<char>(byte));
    }
    return ParseError::None;
}

ParseError decodeNumber(std::string_view field, std::int32_t &value)
{
    std::string_view digits = field;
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
    std::int32_t parsed = 0;
    const auto result = std::from_chars(field.data(), field.data() + field.size(), parsed);
    if (result.ec == std::errc::result_out_of_range)
        return ParseError::NumberRange;
    if (result.ec != std::errc{} || result.ptr != field.data() + field.size())
        return ParseError::BadNumber;
    value = parsed;
    return ParseError::None;
}

std::string formatRequest(const Request &request)
{
    std::string line;
    switch (request.verb) {
    case RequestVerb::Register:
        line = "REGISTER ";
        line += encodeText(request.app);
        break;
    case RequestVerb::Unregister:
        line = "UNREGISTER ";
        line += encodeText(request.app);
        break;
    case RequestVerb::Communicate:
        line = "COMMUNICATE ";
        line += encodeText(request.app);
        line += ' ';
        appendNumber(line, request.code);
        line += ' ';
        line += encodeText(request.text1);
        line += ' ';
        line += encodeText(request.text2);
        break;
    }
    line += '\n';
    return line;
}

ParseError parseRequest(std::string_view line, Request &request)
{
    std::vector<std::string_view> fields;
    if (const ParseError error = splitFields(line, fields); error != ParseError::None)
        return error;

    Request parsed;
    std::size_t expected = 0;
    if (fields[0] == "REGISTER") {
        parsed.verb = RequestVerb::Register;
        expected = 2;
    } else if (fields[0] == "UNREGISTER") {
        parsed.verb = RequestVerb::Unregister;
        expected = 2;
    } else if (fields[0] == "COMMUNICATE") {
        parsed.verb = RequestVerb::Communicate;
        expected = 5;
    } else {
        return ParseError::UnknownVerb;
    }
    if (fields.size() != expected)
        return ParseError::FieldCount;

    if (const ParseError error = decodeText(fields[1], parsed.app); error != ParseError::None)
        return error;
    if (parsed.verb == RequestVerb::Communicate) {
        std::int32_t code = 0;
        if (const ParseError error = decodeNumber(fields[2], code); error != ParseError::None)
            return error;
        if (code < std::numeric_limits<std::int16_t>::min() ||
            code > std::numeric_limits<std::int16_t>::max())
            return ParseError::NumberRange;
        parsed.code = static_cast<std::int16_t>(code);
        if (const ParseError error = decodeText(fields[3], parsed.text1);
            error != ParseError::None)
            return error;
        if (const ParseError error = decodeText(fields[4], parsed.text2);
            error != ParseError::None)
            return error;
    }
    request = std::move(parsed);
    return ParseError::None;
}

std::string formatAnswer(const Answer &answer)
{
    std::string line;
    switch (answer.kind) {
    case AnswerKind::Status:
        line = "STATUS ";
        line += encodeText(answer.text1);
        break;
    case AnswerKind::Text:
        line = "TEXT ";
        line += encodeText(answer.text1);
        break;
    case AnswerKind::Notice:
        line = "NOTICE ";
        line += encodeText(answer.text1);
        line += ' ';
        appendNumber(line, answer.number);
        line += ' ';
        line += encodeText(answer.text2);
        break;
    case AnswerKind::Ok:
        line = "OK";
        break;
    case AnswerKind::OkTexts:
        line = "OK ";
        line += encodeText(answer.text1);
        line += ' ';
        line += encodeText(answer.text2);
        break;
    }
    line += '\n';
    return line;
}

ParseError parseAnswer(std::string_view line, Answer &answer)
{
    std::vector<std::string_view> fields;
    if (const ParseError error = splitFields(line, fields); error != ParseError::None)
        return error;

    Answer parsed;
    if (fields[0] == "STATUS" || fields[0] == "TEXT") {
        parsed.kind = fields[0] == "STATUS" ? AnswerKind::Status : AnswerKind::Text;
        if (fields.size() != 2)
            return ParseError::FieldCount;
        if (const ParseError error = decodeText(fields[1], parsed.text1);
            error != ParseError::None)
            return error;
    } else if (fields[0] == "NOTICE") {
        parsed.kind = AnswerKind::Notice;
        if (fields.size() != 4)
            return ParseError::FieldCount;
        if (const ParseError error = decodeText(fields[1], parsed.text1);
            error != ParseError::None)
            return error;
        if (const ParseError error = decodeNumber(fields[2], parsed.number);
            error != ParseError::None)
            return error;
        if (const ParseError error = decodeText(fields[3], parsed.text2);
            error != ParseError::None)
            return error;
    } else if (fields[0] == "OK") {
        if (fields.size() == 1) {
            parsed.kind = AnswerKind::Ok;
        } else if (fields.size() == 3) {
            parsed.kind = AnswerKind::OkTexts;
            if (const ParseError error = decodeText(fields[1], parsed.text1);
                error != ParseError::None)
                return error;
            if (const ParseError error = decodeText(fields[2], parsed.text2);
                error != ParseError::None)
                return error;
        } else {
            return ParseError::FieldCount;
        }
    } else {
        return ParseError::UnknownVerb;
    }
    answer = std::move(parsed);
    return ParseError::None;
}

LineSplitter::LineSplitter(std::size_t maxLineLength)
    : m_maxLineLength(maxLineLength)
{
}

void LineSplitter::feed(std::string_view bytes)
{
    if (m_failed)
        return;
    // Drop what has been returned before the buffer grows, so that a long run
    // of short lines never costs more than the bytes still pending.
    if (m_start > 0 && m_start >= m_buffer.size() / 2) {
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
    const std::size_t newline = m_buffer.find('\n', m_scan);
    if (newline == std::string::npos) {
        m_scan = m_buffer.size();
        if (m_buffer.size() - m_start > m_maxLineLength)
            return fail();
        return Result::NeedMore;
    }
    if (newline - m_start > m_maxLineLength)
        return fail();
    line.assign(m_buffer, m_start, newline - m_start);
    m_start = newline + 1;
    m_scan = m_start;
    return Result::Line;
}

LineSplitter::Result LineSplitter::fail()
{
    m_failed = true;
    m_buffer = std::string();
    m_start = 0;
    m_scan = 0;
    return Result::TooLong;
}

} // namespace velmarch
