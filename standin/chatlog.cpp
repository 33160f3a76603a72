/*
 * Builds the lines of the chat log: a local time stamp, then texts received as Windows-1252 bytes,
 * turned into UTF-8. Every received text passes through one routine, which puts tags for gesture
 * characters and escapes for control characters, so a CR or LF in a text cannot split its line.
 * That routine picks the cheapest of three ways that fits the text: copying the bytes, encoding
 * character by character, or converting a whole QString. The formatted time is kept between calls
 * without a lock, so callers stay on one thread.
 */
#include "chatlog.h"

#include "text/ansi.h"

#include <QString>

#include <array>
#include <ctime>

using namespace Qt::StringLiterals;

namespace velmarch {

namespace {

// The world client's own names of its gestures, by character from U+00B0.
constexpr std::array<const char16_t *, 10> kGestureTags = {
    u"<relax>", u"<sigh>",  u"<frown>", u"<grin>",  u"<jump>",
    u"<wave>",  u"<react>", u"<bow>",   u"<shrug>", u"<present>",
};

// Every value accepted here is below 0x100, so the two hex digits of an escape always hold it: LF
// becomes \x0a.
bool isControl(char16_t c) { return c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0); }

// Starts a chat line with the time it is shown at.
std::string stampedStart()
{
    std::string line;
    line.reserve(64);
    line += '[';
    line += clockTime();
    line += "] ";
    return line;
}

// Takes no surrogates and nothing above U+FFFF, as three bytes are the longest form written.
// U+20AC gives e2 82 ac.
void appendUtf8(std::string &out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xc0 | (c >> 6));
        out += char(0x80 | (c & 0x3f));
    } else {
        out += char(0xe0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3f));
        out += char(0x80 | (c & 0x3f));
    }
}

void appendChatText(std::string &out, std::string_view ansiBytes)
{
    // Printable ASCII is the same in Windows-1252 and UTF-8 and needs no
    // tag or escape: most chat lines are shown as they came.
    bool plain = true;
    // Bytes from 0x80 up fail this test whether char is signed (negative) or unsigned (above
    // 0x7e).
    for (const char c : ansiBytes)
        plain = plain && c >= 0x20 && c < 0x7f;
    if (plain) {
        out += ansiBytes;
        return;
    }
    const QString text = ansi::toUnicode(
        QByteArrayView(ansiBytes.data(), static_cast<qsizetype>(ansiBytes.size())));
    // A code page that yields surrogates takes the general way below; every
    // other character is written out as UTF-8 here.
    bool basic = true;
    for (const QChar c : text)
        basic = basic && !c.isSurrogate();
    if (basic) {
        for (const QChar c : text) {
            const char16_t u = c.unicode();
            // The range keeps the index within the ten tags: 0xb5 gives index 5, "<wave>".
            if (u >= 0xb0 && u <= 0xb9) {
                for (const char16_t *tag = kGestureTags[u - 0xb0]; *tag; ++tag)
                    out += char(*tag);
            } else if (isControl(u)) {
                static constexpr char kDigits[] = "0123456789abcdef";
                out += "\\x";
                out += kDigits[(u >> 4) & 0x0f];
                out += kDigits[u & 0x0f];
            } else {
                appendUtf8(out, u);
            }
        }
        return;
    }
    // The same replacements as above, but surrogate pairs stay together in the string, so toUtf8()
    // can encode each pair as one character.
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0xb0 && u <= 0xb9)
            shown += QStringView(kGestureTags[u - 0xb0]);
        else if (isControl(u))
            shown += u"\\x%1"_s.arg(static_cast<uint>(u), 2, 16, QChar(u'0'));
        else
            shown += c;
    }
    const QByteArray utf8 = shown.toUtf8();
    out.append(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

void appendQuoted(std::string &out, std::string_view text)
{
    // Without quotes, so that an empty text differs from one that reads "(empty)".
    if (text.empty()) {
        out += "(empty)";
        return;
    }
    out += '"';
    appendChatText(out, text);
    out += '"';
}

} // namespace

std::string chatText(std::string_view ansiBytes)
{
    std::string shown;
    appendChatText(shown, ansiBytes);
    return shown;
}

std::string clockTime()
{
    // One conversion a second, however many lines come in it.
    static std::time_t shownSecond = -1;
    static char shown[16] = "";
    const std::time_t now = std::time(nullptr);
    // Tests for a different second, not a later one, so a clock set back is followed too.
    if (now != shownSecond) {
        std::tm local{};
#ifdef _WIN32
        localtime_s(&local, &now);
#else
        localtime_r(&now, &local);
#endif
        std::strftime(shown, sizeof(shown), "%H:%M:%S", &local);
        shownSecond = now;
    }
    return shown;
}

std::string joinedLine(std::string_view app)
{
    std::string line = stampedStart();
    appendChatText(line, app);
    line += " joined";
    return line;
}

std::string leftLine(std::string_view app)
{
    std::string line = stampedStart();
    appendChatText(line, app);
    line += " left";
    return line;
}

std::string communicateLine(std::string_view app, std::int16_t code, std::string_view text1,
                            std::string_view text2, bool busy)
{
    std::string line = stampedStart();
    if (busy)
        line += "(busy) ";
    appendChatText(line, app);
    if (code == 0) {
        line += ": ";
        if (text2.empty())
            line += "(empty line)";
        else
            appendChatText(line, text2);
    } else {
        // With code 3, an empty text1 and "hi" as text2, the line ends in: command 3: (empty) "hi"
        line += ": command ";
        line += std::to_string(code);
        line += ": ";
        appendQuoted(line, text1);
        line += ' ';
        appendQuoted(line, text2);
    }
    return line;
}

} // namespace velmarch
