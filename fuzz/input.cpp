/*
 * Consumes all the input still unread and turns it into a QString, so later reads find nothing.
 */
#include "input.h"

QString FuzzInput::restAsText(bool unitsOfTwoBytes)
{
    const std::string_view raw = rest();
    if (!unitsOfTwoBytes)
        return QString::fromLatin1(raw.data(), qsizetype(raw.size()));
    QString text(qsizetype(raw.size() / 2), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Where char is signed, a low byte such as 0xE9 would otherwise sign-extend and fill the
        // high half with ones.
        const auto low = std::uint8_t(raw[std::size_t(2 * i)]);
        const auto high = std::uint8_t(raw[std::size_t(2 * i + 1)]);
        text[i] = QChar(char16_t(low | (high << 8)));
    }
    return text;
}
