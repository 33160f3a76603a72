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
    u"<relax>", u"<sigh>", u"<frown>", u"<grin>", u"<jump>",
    u"<wave>",  u"<react>", u"<bow>",  u"<shrug>", u"<present>",
};

bool isControl(char16_t c)
{
    return c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0);
}

std::string stamped(const std::string &rest)
{
    return '[' + clockTime() + "] " + rest;
}

std::string quoted(std::string_view text)
{
    return text.empty() ? std::string("(empty)") : '"' + chatText(text) + '"';
}

} // namespace

std::string chatText(std::string_view ansiBytes)
{
    // Printable ASCII is the same in Windows-1252 and UTF-8 and needs no
    // tag or escape: most chat lines are shown as they came.
    bool plain = true;
    for (const char c : ansiBytes)
        plain = plain && c >= 0x20 && c < 0x7f;
    if (plain)
        return std::string(ansiBytes);
    const QString text =
        ansi::toUnicode(QByteArrayView(ansiBytes.data(), static_cast<qsizetype>(ansiBytes.size())));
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
    return std::string(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

std::string clockTime()
{
    // One conversion a second, however many lines come in it.
    static std::time_t shownSecond = -1;
    static char shown[16] = "";
    const std::time_t now = std::time(nullptr);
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
    return stamped(chatText(app) + " joined");
}

std::string leftLine(std::string_view app)
{
    return stamped(chatText(app) + " left");
}

std::string communicateLine(std::string_view app, std::int16_t code, std::string_view text1,
                            std::string_view text2, bool busy)
{
    std::string line = busy ? "(busy) " : "";
    line += chatText(app);
    if (code == 0) {
        line += ": ";
        line += text2.empty() ? std::string("(empty line)") : chatText(text2);
    } else {
        line += ": command " + std::to_string(code) + ": " + quoted(text1) + ' ' + quoted(text2);
    }
    return stamped(line);
}

} // namespace velmarch
