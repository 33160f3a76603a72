/*
 * Builds the sentences shown to the user about speech files, as plain functions without shared
 * state. Several refusals of a name first say what is wrong, then work out a corrected name and
 * pass it to typeInstead(), which leaves out the example if nothing remains. The cannot...()
 * functions put a quoted path and a reason together, and sentenceEnd() closes them. The reason
 * texts therefore start in lower case, to follow a colon, and end without a full stop.
 */
#include "messages.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace speechfiles::messages {

namespace {

QString quoted(const QString &path) { return u'"' + QDir::toNativeSeparators(path) + u'"'; }

// A reason as a sentence's end: Windows gives its reasons with a full stop.
QString sentenceEnd(const QString &reason)
{
    // "permission denied" gains a full stop, while a reason that already ends in one is not given
    // a second.
    return reason.endsWith(u'.') ? reason : reason + u'.';
}

// A name or path short enough to read in a message: a long one keeps its
// start and its end (the extension), with an ellipsis between.
QString shortened(const QString &text)
{
    constexpr qsizetype Start = 40;
    constexpr qsizetype End = 12;
    // The 1 is the ellipsis: 53 characters are shown whole, and 54 become 40 + 1 + 12 = 53.
    // Cutting at 53 or fewer would hide text without making it shorter.
    if (text.size() <= Start + End + 1)
        return text;
    return text.left(Start) + u'\u2026' + text.right(End);
}

// " Type ..., for example "suggested"." after a refusal; without the example
// when nothing of the name is left to suggest.
QString typeInstead(const QString &how, const QString &suggested)
{
    if (suggested.isEmpty())
        return u" Type the name %1."_s.arg(how);
    // Both values go into one arg() call, which fills the markers in a single pass. With chained
    // calls, a "%2" typed in a name could be taken for a marker.
    return u" Type the name %1, for example \"%2\"."_s.arg(how, suggested);
}

// Covers the ASCII control characters only; U+0080 to U+009F are not counted.
bool isControl(QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; }

} // namespace

QString nameIsEmpty() { return u"Enter a name for the speech file."_s; }

QString nameHasSeparator(const QString &name, QChar separator)
{
    // A path becomes one name: "../a/b" gives "a-b".
    QString suggested = name;
    suggested.replace(u'/', u'-').replace(u'\\', u'-');
    // Dots and dashes are stripped in one loop because they can alternate once the separators are
    // replaced: "./../a" becomes ".-..-a", then "a". A name such as "../" shrinks to nothing and
    // gets no example.
    while (suggested.startsWith(u'.') || suggested.startsWith(u'-'))
        suggested.remove(0, 1);
    return u"The name \"%1\" contains \"%2\"; a speech name cannot contain \"/\" or \"\\\"."_s
               .arg(name, separator) +
           typeInstead(u"without them"_s, suggested);
}

QString nameStartsWithDot(const QString &name)
{
    QString suggested = name;
    // Takes off all the leading dots, since "..notes" with one removed would still be refused; the
    // result is "notes". A name of dots alone leaves an empty suggestion.
    while (suggested.startsWith(u'.'))
        suggested.remove(0, 1);
    return u"The name \"%1\" starts with \".\"; the file would be hidden, and the list of "
           u"speech files would never show it."_s.arg(name) +
           typeInstead(u"without the \".\" at its start"_s, suggested);
}

QString nameHasControlCharacter(QChar character, const QString &name)
{
    // The name is shown only without its control characters: a line break or
    // tab in it would garble the message.
    QString what = u"a control character"_s;
    if (character == u'\t')
        what = u"a tab"_s;
    else if (character == u'\r' || character == u'\n')
        what = u"a line break"_s;
    QString suggested = name;
    // Removal joins what stood on either side: "my\ttalk" gives "mytalk". Blanks that were next to
    // a removed character can end up at the edges, so the result is trimmed below. With the
    // default empty name there is no example.
    suggested.removeIf(isControl);
    return u"The name contains %1; a speech name cannot contain tabs, line breaks or other "
           u"control characters."_s.arg(what) +
           typeInstead(u"without them"_s, suggested.trimmed());
}

QString nameIsBlank()
{
    return u"The name holds only blanks; enter a name with at least one letter or digit."_s;
}

QString nameTooLong(const QString &fileName, qsizetype length, qsizetype limit)
{
    // shortened() keeps the last 12 characters, so ".txt" stays visible in a long name. The
    // numbers are turned into text first because the arg() form with several values takes strings.
    return u"The name is too long: the file \"%1\" would have a name of %2 characters, and a "
           u"file name may have at most %3 characters, \".txt\" included. Type a shorter name."_s
               .arg(shortened(fileName), QString::number(length), QString::number(limit));
}

QString nameTooLongInBytes(const QString &fileName, qsizetype bytes, qsizetype limit)
{
    return u"The name is too long: the file \"%1\" would have a name of %2 bytes, and a file "
           u"name may have at most %3 bytes, \".txt\" included (in UTF-8 a letter such as "
           u"\"\u00E9\" takes 2 bytes, and most other characters 3). Type a shorter name."_s
               .arg(shortened(fileName), QString::number(bytes), QString::number(limit));
}

QString pathTooLong(const QString &path, qsizetype length, qsizetype limit, qsizetype room)
{
    // The quotes are added after shortening, so they neither count towards the length nor get cut
    // off. Separators are converted first, as quoted() does for paths shown whole.
    const QString shown = u'"' + shortened(QDir::toNativeSeparators(path)) + u'"';
    const QString told = u"The name is too long for the program folder: the path %1 would have "
                         u"%2 characters, and Windows takes at most %3 in a path."_s
                             .arg(shown, QString::number(length), QString::number(limit));
    // A room of 5 is the least that allows a name, one character before ".txt". Zero or a negative
    // room also ends here, so the message below never states a useless limit.
    if (room <= 4) // ".txt" alone
        return told + u" The program folder's own path leaves no room for a speech name; move "
                      u"the program's folder to a shorter path."_s;
    // arg() binds to this literal alone, not to the joined text, so a "%1" inside the path already
    // placed in told is left as it is.
    return told + u" In this folder a speech name may have at most %1 characters, \".txt\" "
                  u"included."_s.arg(room);
}

QString nameIsWindowsDevice(const QString &name)
{
    // The suggestion puts a word in front because an extension does not help: "con.txt" is still a
    // device name, while "my con.txt" is not.
    return u"The name \"%1\" cannot be used; Windows keeps the names CON, PRN, AUX, NUL, "
           u"CONIN$, CONOUT$, CLOCK$, COM1 to COM9 and LPT1 to LPT9 for devices, also with an "
           u"extension after them."_s.arg(name) +
           typeInstead(u"with a word before it"_s, u"my "_s + name);
}

QString nameHasWindowsReservedCharacter(const QString &name, QChar character)
{
    QString suggested = name;
    // Slash and backslash are not in this set; nameHasSeparator() deals with them. "Why? " becomes
    // "Why" after the trim, and a name made only of these characters gets no example.
    suggested.removeIf([](QChar c) { return QStringView(u"<>:\"|?*").contains(c); });
    return u"The name \"%1\" contains \"%2\"; on Windows a speech name cannot contain any of "
           u"< > : \" | ? *."_s.arg(name, character) +
           typeInstead(u"without them"_s, suggested.trimmed());
}

QString nameEndsInDotOrBlank(const QString &name)
{
    QString suggested = name;
    // Both endings are tested on each turn because they can alternate: "talk. ." loses the dot,
    // the blank and the other dot to give "talk".
    while (suggested.endsWith(u'.') || suggested.endsWith(u' '))
        suggested.chop(1);
    return u"The name \"%1\" ends in a dot or a blank, which Windows drops from the end of a "
           u"name."_s.arg(name) +
           typeInstead(u"without them at its end"_s, suggested);
}

QString cannotSave(const QString &path, const QString &reason)
{
    // Path and reason are filled in by one call, so a percent sign with a digit in the path cannot
    // take the reason's place. The path is shown whole, not shortened, so that the user can find
    // the file.
    return u"Cannot save the speech to %1: %2"_s.arg(quoted(path), sentenceEnd(reason));
}

QString cannotList(const QString &folder, const QString &reason)
{
    return u"Cannot list the speech files in %1: %2"_s.arg(quoted(folder), sentenceEnd(reason));
}

QString cannotLoad(const QString &path, const QString &reason)
{
    return u"Cannot load the speech from %1: %2"_s.arg(quoted(path), sentenceEnd(reason));
}

QString replaceSpeechFile(const QString &path)
{
    return u"The speech file %1 already exists. Replace it?"_s.arg(quoted(path));
}

QString reasonNoFolder() { return u"the folder does not exist"_s; }

QString reasonNotAFolder() { return u"it is not a folder"_s; }

QString reasonFolderNotReadable() { return u"permission denied"_s; }

QString reasonFolderNotWritable(const QString &systemReason)
{
    // The system's reason is closed here because a new sentence follows it. The text's own end
    // stays open for cannotSave() to close.
    return u"%1 Vuderid saves speeches in its own folder, and this folder cannot be written "
           u"to: move the Vuderid folder to one of your own folders (Documents, say) and start "
           u"it from there"_s.arg(sentenceEnd(systemReason));
}

QString reasonNotAnOrdinaryFile() { return u"it is not an ordinary file"_s; }

QString reasonSymbolicLink()
{
    return u"it is a symbolic link, and speech files are never read or written through a link"_s;
}

QString reasonTooLarge(qint64 size, qint64 limit)
{
    // Chained arg() calls each fill the lowest marker left, so their order must match the text.
    // That works here because numbers cannot bring in new markers. The MiB figure is a
    // whole-number division: a limit of 10485760 bytes shows as 10.
    return u"it holds %1 bytes, more than the limit of %2 bytes (%3 MiB). Split it into smaller "
           u"files and load them one at a time"_s.arg(size)
               .arg(limit)
               .arg(limit / (1024 * 1024));
}

QString reasonTooManyLines(qsizetype lines, qsizetype limit)
{
    return u"it holds %1 lines, more than the limit of %2 lines; the window would stop "
           u"answering for too long while the speech box takes them in. Split it into files of "
           u"fewer lines and load them one at a time"_s.arg(lines)
               .arg(limit);
}

QString reasonLineTooLong(qsizetype line, qsizetype length, qsizetype limit)
{
    // The values must stay in the order line, length, limit; all three are numbers, so a swap
    // would compile and give a wrong message.
    return u"line %1 holds %2 characters, more than the limit of %3 characters a line; the "
           u"window would stop answering for too long while the speech box lays it out. Break "
           u"that line into shorter ones in a text editor, then load the file again"_s.arg(line)
               .arg(length)
               .arg(limit);
}

QString reasonUtf16OddLength()
{
    return u"it is marked as UTF-16, but it holds an odd number of bytes, so its last character "
           u"is cut in half"_s;
}

QString reasonUtf16BrokenPair(qsizetype line)
{
    // Only the line number is given, not the broken half itself, which could not be shown as a
    // character.
    return u"it is marked as UTF-16, but line %1 holds half of a character written in two "
           u"parts (a broken surrogate pair)"_s.arg(line);
}

QString reasonUtf8Invalid(qsizetype line)
{
    return u"it is marked as UTF-8, but line %1 holds bytes that are not valid UTF-8"_s.arg(line);
}

} // namespace speechfiles::messages
