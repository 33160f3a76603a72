#include "speech/formatter.h"

#include <cstring>
#include <limits>
#include <new>

namespace speech {

namespace {

// The replacement runs in one pass over the text, which gives the same result
// as replacing the tags row by row in table order as long as no two
// occurrences of tags can overlap and no replacement can form a new tag. Both
// hold when every tag starts with '<', ends with '>' and has neither inside,
// and no gesture character is '<' or '>'. The table is checked for that here.
constexpr bool tagsAllowOnePass()
{
    for (const Gesture &gesture : GestureTable) {
        const QStringView tag = gesture.tag;
        if (tag.size() < 2 || tag.front() != u'<' || tag.back() != u'>')
            return false;
        for (qsizetype i = 1; i + 1 < tag.size(); ++i) {
            if (tag[i] == u'<' || tag[i] == u'>')
                return false;
        }
        if (gesture.character == u'<' || gesture.character == u'>')
            return false;
    }
    return true;
}
static_assert(tagsAllowOnePass(), "the gesture table needs row-by-row replacement");

// The row of GestureTable whose tag starts at text[at], or nullptr.
const Gesture *tagAt(QStringView text, qsizetype at)
{
    const QStringView rest = text.sliced(at);
    for (const Gesture &gesture : GestureTable) {
        if (rest.startsWith(gesture.tag))
            return &gesture;
    }
    return nullptr;
}

constexpr char16_t CR = u'\r';
constexpr char16_t LF = u'\n';
constexpr char16_t Blank = u' ';

// The wrapping runs twice over the same text: once into a Counter to learn
// the exact size of the result, once into a Writer that fills a buffer of that
// size. Both passes make the same calls, so the sizes agree by construction.
struct Counter
{
    quint64 size = 0;
    void append(QStringView piece) { size += quint64(piece.size()); }
    void append(char16_t) { ++size; }
    void lineBreak() { size += 2; }
};

struct Writer
{
    char16_t *out;
    void append(QStringView piece)
    {
        std::memcpy(out, piece.utf16(), std::size_t(piece.size()) * sizeof(char16_t));
        out += piece.size();
    }
    void append(char16_t c) { *out++ = c; }
    void lineBreak()
    {
        *out++ = CR;
        *out++ = LF;
    }
};

// A word with no room in a segment even alone, its blank after it: cut into
// pieces of length characters, each ending its segment, and a last piece
// short enough to take the word's blank. When the word would come out even
// (no characters left for the last piece), the piece before gives up one
// character, so that the blank never stands on a chat line of its own
// (except at length 1, which holds a character or the blank but not both).
template <typename Sink> void cutWord(QStringView word, qint32 length, Sink &sink)
{
    qsizetype at = 0;
    while (word.size() - at + 1 > length) {
        qsizetype piece = length;
        if (word.size() - at == piece && piece > 1)
            --piece;
        sink.append(word.sliced(at, piece));
        sink.lineBreak();
        at += piece;
    }
    sink.append(word.sliced(at));
    sink.append(Blank);
}

template <typename Sink> void wrapLine(QStringView line, qint32 length, Sink &sink)
{
    if (line.size() <= length) {
        sink.append(line);
        sink.lineBreak();
        return;
    }
    // Wide enough that adding a word's length never overflows.
    qint64 running = 0;
    qsizetype start = 0;
    for (;;) {
        const qsizetype blank = line.indexOf(QChar(Blank), start);
        const qsizetype end = blank < 0 ? line.size() : blank;
        const QStringView word = line.sliced(start, end - start);
        const qint64 before = running;
        running += word.size() + 1;
        if (running > length && length >= 1 && word.size() + 1 > length) {
            // Its own chat lines: after the segment under way, if any, and
            // with nothing after it on its last line.
            if (before > 0)
                sink.lineBreak();
            cutWord(word, length, sink);
            running = length;
        } else {
            if (running > length) {
                sink.lineBreak();
                running = word.size() + 1;
            }
            sink.append(word);
            sink.append(Blank);
        }
        if (blank < 0)
            break;
        start = blank + 1;
    }
    sink.lineBreak();
}

template <typename Sink> void wrap(QStringView expression, qint32 length, Sink &sink)
{
    if (expression.isEmpty())
        return;
    // Lines end at CR LF only; a CR that is not followed by LF stays in its
    // line, and so does a lone LF.
    qsizetype start = 0;
    qsizetype from = 0;
    for (;;) {
        const qsizetype cr = expression.indexOf(QChar(CR), from);
        if (cr < 0 || cr + 1 == expression.size()) {
            wrapLine(expression.sliced(start), length, sink);
            return;
        }
        if (expression[cr + 1] != QChar(LF)) {
            from = cr + 1;
            continue;
        }
        wrapLine(expression.sliced(start, cr - start), length, sink);
        start = from = cr + 2;
    }
}

} // namespace

QString ReplaceGestureTags(const QString &text, QList<ReplacedTag> *tags)
{
    const QStringView view(text);
    QString result;
    bool replaced = false;
    if (tags)
        tags->clear();
    qsizetype from = 0;
    qsizetype bracket = view.indexOf(u'<');
    while (bracket >= 0) {
        const Gesture *gesture = tagAt(view, bracket);
        if (!gesture) {
            bracket = view.indexOf(u'<', bracket + 1);
            continue;
        }
        if (!replaced) {
            result.reserve(text.size());
            replaced = true;
        }
        result.append(view.sliced(from, bracket - from));
        result.append(gesture->character);
        if (tags)
            tags->append({bracket, gesture->tag.size()});
        from = bracket + gesture->tag.size();
        bracket = view.indexOf(u'<', from);
    }
    if (!replaced)
        return text;
    result.append(view.sliced(from));
    return result;
}

QString FormatByLength(const QString &Expression, qint32 Length)
{
    try {
        Counter counter;
        wrap(Expression, Length, counter);
        // Larger than any text could be: as good as out of memory.
        if (counter.size > quint64(std::numeric_limits<qsizetype>::max() / 4))
            return QString();
        QString result(qsizetype(counter.size), Qt::Uninitialized);
        Writer writer{reinterpret_cast<char16_t *>(result.data())};
        wrap(Expression, Length, writer);
        Q_ASSERT(writer.out ==
                 reinterpret_cast<const char16_t *>(result.constData()) + result.size());
        return result;
    } catch (const std::bad_alloc &) {
        return QString();
    }
}

Formatted FormatText(const QString &raw)
{
    Formatted result;
    result.raw = ReplaceGestureTags(raw, &result.tags);
    result.formatted = FormatByLength(result.raw, ChatLineLength);
    return result;
}

} // namespace speech
