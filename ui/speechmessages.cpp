/*
 * Words the message about a line that did not go through, and the question asked before a speech
 * that cannot be sent as typed. Nothing is kept between calls. The result of a line splits its
 * message in two: mayHaveBeenSpoken() picks the wording for a line that may already have been
 * heard, and the other results get advice that depends on the cause. Both wordings quote the line
 * through excerpt(), which puts tags in place of gesture characters before it shortens.
 * unsendable() counts first, then joins a sentence for each kind of trouble found to one question
 * that matches them.
 */
#include "ui/speechmessages.h"

#include "speech/gestures.h"
#include "text/ansi.h"
#include "text/utf16.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace speechmessages {
namespace {

// How many of the characters that cannot be sent a question names.
constexpr int ShownCharacters = 5;

// Walks the table from its start and returns the first match. An empty result means no tag was
// found, which withTags() takes as its cue to keep the character.
QString tagFor(QChar c)
{
    for (const speech::Gesture &g : speech::GestureTable) {
        if (g.character == c)
            return g.tag.toString();
    }
    return QString();
}

QString withTags(QStringView text)
{
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        const QString tag = tagFor(c);
        if (tag.isEmpty())
            shown.append(c);
        else
            shown.append(tag);
    }
    return shown;
}

} // namespace

// SpeakStatus::runEnded() asks this too, so the status row and the message agree on whether a line
// failed or is merely unconfirmed.
bool mayHaveBeenSpoken(ClientLink::Result result)
{
    return result == ClientLink::Result::NoAnswer || result == ClientLink::Result::Dropped;
}

// simplified() leaves single spaces between words, so counting words comes down to finding spaces.
// The tags go in before the cut, so the limits apply to the text as it is shown.
QString excerpt(const QString &line)
{
    constexpr int Words = 6;
    constexpr qsizetype Characters = 40;
    const QString simple = withTags(line.simplified());
    if (simple.isEmpty())
        return u"an empty line"_s;
    // Steps from space to space, and the sixth one ends the excerpt: "a b c d e f g" gives 1, 3,
    // 5, 7, 9 and 11, so six words. With six words or fewer indexOf() returns -1, the loop ends
    // and the whole line is taken.
    qsizetype end = 0;
    for (int w = 0; w < Words && end >= 0; ++w)
        end = simple.indexOf(u' ', end + (w > 0 ? 1 : 0));
    if (end < 0)
        end = simple.size();
    end = qMin(end, Characters);
    const QString start = simple.left(end);
    return u"\"%1\""_s.arg(end < simple.size() ? start + u"\u2026"_s : start);
}

QString lineNotTaken(const NotTaken &r)
{
    using Result = ClientLink::Result;
    const QString reason = ClientLink::ReasonText(r.result, r.waitedMs);
    const QString others = r.othersStopped ? u" The other speeches under way were stopped too."_s
                                           : QString();
    if (mayHaveBeenSpoken(r.result)) {
        const qsizetype after = r.count - r.line;
        QString stopped = u"The speech was stopped."_s;
        if (after == 1)
            stopped = u"The speech was stopped: the line after it was not spoken."_s;
        else if (after > 1)
            stopped = u"The speech was stopped: the %1 lines after it were not spoken."_s.arg(after);
        // The numbers go in first, then the four texts in one call that fills their places in a
        // single pass, so a "%4" typed in the quoted line stays as it is.
        return u"Line %1 of %2, %3, was not confirmed: %4. It may have been spoken. %5%6\n\n"
               u"Check that the world client is running and answers, then press \"Go On\" to "
               u"speak the lines left from line %1 on; line %1 may then be spoken twice."_s
                   .arg(r.line)
                   .arg(r.count)
                   .arg(excerpt(r.text), reason, stopped, others);
    }
    QString advice;
    switch (r.result) {
    case Result::NoClient:
        advice = u"Start the world client, then press \"Go On\" to speak the lines left."_s;
        break;
    case Result::ClientBusy:
        advice = u"Wait until the world client is no longer busy, then press \"Go On\" to speak "
                 u"the lines left."_s;
        break;
    default:
        advice = u"Press \"Go On\" to try the lines left again."_s;
        break;
    }
    const qsizetype left = r.count - r.line + 1;
    return u"Line %1 of %2, %3, was not spoken: %4. The speech was stopped: %5 not spoken.%6\n\n"
           u"%7"_s.arg(r.line)
               .arg(r.count)
               .arg(excerpt(r.text), reason,
                    left == 1 ? u"1 line was"_s : u"%1 lines were"_s.arg(left), others, advice);
}

QString unsendable(const QString &formatted)
{
    const qsizetype unconvertible = ansi::countUnconvertible(formatted);
    const qsizetype nul = formatted.count(QChar(u'\0'));
    if (unconvertible == 0 && nul == 0)
        return QString();

    QStringList parts;
    if (unconvertible > 0) {
        // The first few different ones, in the order they first come; those
        // that show no mark on screen are only counted.
        QStringList shown;
        qsizetype different = 0;
        qsizetype unseen = 0;
        QStringList seen;
        const QStringView text(formatted);
        for (qsizetype i = 0; i < text.size();) {
            // Steps by whole characters, so a surrogate pair is tested, compared and quoted as
            // one.
            const qsizetype units = utf16::characterSize(text, i);
            const QString character = text.sliced(i, units).toString();
            i += units;
            // ASCII is passed over, and with it NUL, which gets its own sentence below.
            if (character.front().unicode() < 0x80 || ansi::countUnconvertible(character) == 0 ||
                seen.contains(character))
                continue;
            seen.append(character);
            ++different;
            const char32_t code = character.toUcs4().front();
            const bool visible = QChar::isPrint(code) && !QChar::isSpace(code) &&
                                 QChar::category(code) != QChar::Mark_NonSpacing &&
                                 QChar::category(code) != QChar::Mark_Enclosing;
            if (!visible)
                ++unseen;
            else if (shown.size() < ShownCharacters)
                shown.append(u"\"%1\""_s.arg(character));
        }
        const bool one = unconvertible == 1;
        QString named = shown.join(u", "_s);
        // True only when visible characters were left out after the fifth. With 8 different, 1 of
        // them unseen and 5 shown, 8 > 6; with 6 different it is 6 > 6 and the list is complete.
        if (different > shown.size() + unseen)
            named = u"among them "_s + named;
        if (unseen > 0)
            named += (named.isEmpty() ? QString() : u", and "_s) +
                     (unseen == 1 ? u"1 that does not show on screen"_s
                                  : u"%1 that do not show on screen"_s.arg(unseen));
        parts.append(u"The speech holds %1 the world client cannot take: %2. %3 will arrive as "
                     u"\"?\"."_s.arg(one ? u"1 character"_s : u"%1 characters"_s.arg(unconvertible),
                                     named, one ? u"It"_s : u"They"_s));
    }
    if (nul == 1)
        parts.append(u"1 NUL character cuts its line short: the rest of that line will not be "
                     u"spoken."_s);
    else if (nul > 1)
        parts.append(u"%1 NUL characters cut their lines short: the rest of those lines will not "
                     u"be spoken."_s.arg(nul));

    // With one kind of trouble the question names it; with both it stays general, as the sentences
    // before it have told each.
    QString question;
    if (nul == 0)
        question = unconvertible == 1 ? u"Speak it as \"?\" anyway?"_s
                                      : u"Speak them as \"?\" anyway?"_s;
    else if (unconvertible == 0)
        question = nul == 1 ? u"Speak the speech anyway, with that line cut short?"_s
                            : u"Speak the speech anyway, with those lines cut short?"_s;
    else
        question = u"Speak the speech anyway?"_s;
    return parts.join(u' ') + u"\n\n"_s + question;
}

} // namespace speechmessages
