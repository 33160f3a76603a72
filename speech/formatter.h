#pragma once

#include "speech/gestures.h"

#include <QChar>
#include <QList>
#include <QString>
#include <QStringView>
#include <array>

// Format Text: gesture tags become gesture characters, then the speech is
// wrapped into chat lines. Texts use CR LF as their only line break; a lone CR
// or LF is an ordinary character of its line.
namespace speech {

inline constexpr qint32 ChatLineLength = 254;

// Where ReplaceGestureTags() replaced a tag, in the text it was given.
struct ReplacedTag
{
    qsizetype at;     // the tag's '<'
    qsizetype length; // the tag's length; its gesture character took its place
};

// Every tag of GestureTable replaced by its character, row by row in table
// order, left to right without overlapping, case-sensitive. When replaced is
// given, it receives every tag replaced, in the order of the text.
QString ReplaceGestureTags(const QString &text, QList<ReplacedTag> *replaced = nullptr);

// Wraps Expression into segments of at most Length characters: each input line
// (split at CR LF) that fits is kept whole; a longer one is split at single
// blanks and refilled word by word, each word followed by one blank. Every
// input line ends in exactly one CR LF; the empty text gives the empty text.
// A word that does not fit a segment even alone (Length characters or more)
// is cut into pieces of at most Length characters on chat lines of their own,
// the last with the word's blank; the segment under way before it is ended,
// but no empty segment is made in front of it. Characters stay in order; only
// CR LF and blanks are added. A Length below 1 fits nothing: such words then
// stand whole in segments of their own, longer than Length.
// Returns the empty text if memory runs out, never a partial result.
QString FormatByLength(const QString &Expression, qint32 Length);

struct Formatted
{
    QString raw;             // the raw speech with its tags replaced
    QString formatted;       // FormatByLength(raw, ChatLineLength)
    QList<ReplacedTag> tags; // where the raw speech given had its tags
};

// The whole of Format Text on a raw speech.
Formatted FormatText(const QString &raw);

} // namespace speech
