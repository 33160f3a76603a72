// Format Text and FormatByLength on any UTF-16 text and any Length from 1 to
// 300. Input: two bytes for Length, one mode byte (bit 0: the text is UTF-16
// code units, else one character a byte), then the text.
//
// Properties: the wrapped text equals a plain reference wrapper; it holds the
// input's characters in order with only CR, LF and blanks added; every
// segment is at most Length long, words too long for one cut into pieces;
// Format Text's tag replacement equals the row-by-row replacement of the
// table; Format Text on its own result changes nothing.

#include "check.h"
#include "input.h"

#include "speech/formatter.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace {

const QString LineBreak = u"\r\n"_s;

// Every tag replaced row by row, in table order, with the whole text searched
// once for each row.
QString referenceReplace(QString text)
{
    for (const speech::Gesture &gesture : speech::GestureTable)
        text.replace(gesture.tag.toString(), QString(gesture.character));
    return text;
}

// The text rebuilt from the places reported alone: each must hold a tag of
// the table, in order and apart, and each becomes its character.
bool tagPlacesRebuild(const QString &text, const speech::Formatted &result)
{
    QString rebuilt;
    qsizetype from = 0;
    for (const speech::ReplacedTag &tag : result.tags) {
        if (tag.at < from || tag.length < 1 || tag.at + tag.length > text.size())
            return false;
        const QStringView found = QStringView(text).sliced(tag.at, tag.length);
        const speech::Gesture *row = nullptr;
        for (const speech::Gesture &gesture : speech::GestureTable) {
            if (gesture.tag == found)
                row = &gesture;
        }
        if (!row)
            return false;
        rebuilt += QStringView(text).sliced(from, tag.at - from);
        rebuilt += row->character;
        from = tag.at + tag.length;
    }
    rebuilt += QStringView(text).sliced(from);
    return rebuilt == result.raw;
}

// The wrapping rules, step by step, with lists of lines and words.
QString referenceWrap(const QString &expression, qint32 length)
{
    QString result;
    if (expression.isEmpty())
        return result;
    for (const QString &line : expression.split(LineBreak)) {
        if (line.size() <= length) {
            result += line + LineBreak;
            continue;
        }
        qint64 running = 0;
        for (const QString &word : line.split(u' ')) {
            if (word.size() + 1 > length) {
                // Pieces of Length, on lines of their own; the last keeps the
                // word's blank and at least one of its characters.
                if (running > 0)
                    result += LineBreak;
                qsizetype at = 0;
                while (word.size() + 1 - at > length) {
                    const bool evenEnd = word.size() - at == length && length > 1;
                    const qsizetype piece = evenEnd ? length - 1 : length;
                    result += word.mid(at, piece) + LineBreak;
                    at += piece;
                }
                result += word.mid(at) + u' ';
                running = length;
                continue;
            }
            running += word.size() + 1;
            if (running > length) {
                result += LineBreak;
                running = word.size() + 1;
            }
            result += word + u' ';
        }
        result += LineBreak;
    }
    return result;
}

// wrapped is text with only CR, LF and blanks inserted.
bool onlyBreaksAndBlanksInserted(const QString &text, const QString &wrapped)
{
    qsizetype i = 0;
    for (const QChar c : wrapped) {
        if (i < text.size() && c == text[i])
            ++i;
        else if (c != u'\r' && c != u'\n' && c != u' ')
            return false;
    }
    return i == text.size();
}

void checkSegments(const QString &text, const QString &wrapped, qint32 length)
{
    if (text.isEmpty()) {
        FUZZ_CHECK(wrapped.isEmpty());
        return;
    }
    FUZZ_CHECK(wrapped.endsWith(LineBreak));
    QStringList segments = wrapped.split(LineBreak);
    segments.removeLast(); // after the final line break
    // Every input line gives at least one segment.
    FUZZ_CHECK(segments.size() >= text.count(LineBreak) + 1);
    for (const QString &segment : segments)
        FUZZ_CHECK(segment.size() <= length);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzInput input(data, size);
    const qint32 length = 1 + input.word() % 300;
    const bool utf16 = (input.byte() & 1) != 0;
    const QString text = input.restAsText(utf16);

    const QString wrapped = speech::FormatByLength(text, length);
    FUZZ_CHECK(wrapped == referenceWrap(text, length));
    FUZZ_CHECK(onlyBreaksAndBlanksInserted(text, wrapped));
    checkSegments(text, wrapped, length);

    const speech::Formatted once = speech::FormatText(text);
    FUZZ_CHECK(once.raw == referenceReplace(text));
    FUZZ_CHECK(tagPlacesRebuild(text, once));
    FUZZ_CHECK(once.formatted == speech::FormatByLength(once.raw, speech::ChatLineLength));
    const speech::Formatted twice = speech::FormatText(once.raw);
    FUZZ_CHECK(twice.raw == once.raw);
    FUZZ_CHECK(twice.formatted == once.formatted);
    return 0;
}
