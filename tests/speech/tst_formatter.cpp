/*
 * Checks the two steps that make chat lines out of typed text: gesture tags become single
 * characters, then lines longer than a limit are wrapped into segments separated by CR LF.
 * FormatText() joins the two steps and returns both the raw and the formatted text. Fixed tables
 * pin the edge cases, while random texts are compared with referenceFormat() and
 * referenceReplace(), plain versions of the same rules kept here. A change to a rule therefore has
 * to be made in the program, in the reference and in the tables.
 */
#include "speech/formatter.h"

#include <QRandomGenerator>
#include <QStringList>
#include <QTest>

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

// The wrapping rule written as plainly as possible, to hold the real one to.
QString referenceFormat(const QString &expression, qint32 length)
{
    // Empty text stays empty at any length; without this the split below would give one empty line
    // and add a break.
    if (expression.isEmpty())
        return QString();
    QString result;
    // A break at the end yields a last empty line, which gets a break of its own: "Hello\r\n"
    // becomes "Hello\r\n\r\n".
    for (const QString &line : expression.split(u"\r\n"_s)) {
        // A line that fits is taken as it is, without the blank that wrapping adds after each
        // word. With a negative length not even an empty line fits.
        if (line.size() <= length) {
            result += line + u"\r\n"_s;
            continue;
        }
        // Characters on the segment under way, counting the blank after each word. In 64 bits, so
        // that adding to it cannot overflow even at the largest length.
        qint64 running = 0;
        // A run of blanks gives empty words, each written back as one blank, which is how the run
        // survives.
        for (const QString &word : line.split(u' ')) {
            // Cutting needs a length of 1 or more; at 0 the loop below would cut nothing off and
            // never end.
            if (length >= 1 && word.size() + 1 > length) {
                // No room even alone: the word and its blank cut into chat
                // lines of their own, the blank never left alone on one.
                if (running > 0)
                    result += u"\r\n"_s;
                QString rest = word + u' ';
                while (rest.size() > length) {
                    // At length 10, ten letters and their blank make 11: cutting at 10 would leave
                    // the blank alone, so 9 go first and the last letter keeps it. At length 1 a
                    // cut of 0 would make no progress, so there the blank stands alone.
                    const bool blankAlone = rest.size() - length == 1 && length > 1;
                    const qsizetype cut = blankAlone ? length - 1 : length;
                    result += rest.left(cut) + u"\r\n"_s;
                    rest = rest.mid(cut);
                }
                result += rest;
                // Marks the segment as full, so the next word starts a new one even where the rest
                // of the cut word leaves room.
                running = length;
                continue;
            }
            running += word.size() + 1;
            if (running <= length) {
                result += word + u' ';
            } else {
                // At length 0 or less even the first word comes here, hence the break in front of
                // it in those rows.
                result += u"\r\n"_s + word + u' ';
                running = word.size() + 1;
            }
        }
        result += u"\r\n"_s;
    }
    return result;
}

// Replaces one tag after another over the whole text. The order of the table does not matter,
// since a replacement character is never part of a tag and so cannot complete one.
QString referenceReplace(QString text)
{
    for (const speech::Gesture &gesture : speech::GestureTable)
        text.replace(gesture.tag.toString(), QString(gesture.character));
    return text;
}

// count words of nine letters, one blank between them.
QString nineLetterWords(int count)
{
    QStringList words;
    for (int i = 0; i < count; ++i)
        words << QString(9, QChar(u'a' + i % 26));
    return words.join(u' ');
}

} // namespace

class TestFormatter : public QObject
{
    Q_OBJECT

private slots:
    void formatByLength_data();
    void formatByLength();
    void longLineBreaksAfterWholeWords();
    void matchesPlainRuleOnRandomText();
    void gestureRows_data();
    void gestureRows();
    void replaceGestureTags_data();
    void replaceGestureTags();
    void formatTextOnASpeech();
    void formatTextTwiceEqualsOnce();
};

// ---- wrapping

void TestFormatter::formatByLength_data()
{
    QTest::addColumn<QString>("expression");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("expected");

    const QString exact = QString(126, u'a') + u"  "_s + QString(126, u'b');
    Q_ASSERT(exact.size() == 254);
    const QString over = QString(50, QChar()).replace(QChar(), u"aaaa "_s) + u"aaaa "_s;
    Q_ASSERT(over.size() == 255);

    QTest::newRow("one line") << u"Hello"_s << 254 << u"Hello\r\n"_s;
    QTest::newRow("line break at the end") << u"Hello\r\n"_s << 254 << u"Hello\r\n\r\n"_s;
    QTest::newRow("empty") << u""_s << 254 << u""_s;
    QTest::newRow("only a line break") << u"\r\n"_s << 254 << u"\r\n\r\n"_s;
    QTest::newRow("254 stays whole with its blanks") << exact << 254 << exact + u"\r\n"_s;
    // The 51st word would bring the count to 255, so it moves to a second segment. Its two blanks
    // are its own and that of the empty word after the last blank.
    QTest::newRow("255 with blanks is wrapped")
        << over << 254 << QString(50, QChar()).replace(QChar(), u"aaaa "_s) + u"\r\naaaa  \r\n"_s;
    QTest::newRow("short line keeps its blanks") << u" a  b "_s << 10 << u" a  b \r\n"_s;
    QTest::newRow("aaa bbb ccc ddd") << u"aaa bbb ccc ddd"_s << 10 << u"aaa bbb \r\nccc ddd \r\n"_s;
    QTest::newRow("two wrapped lines each start at 0")
        << u"aaa bbb ccc ddd\r\naaa bbb ccc ddd"_s << 10
        << u"aaa bbb \r\nccc ddd \r\naaa bbb \r\nccc ddd \r\n"_s;
    // Words that do not fit a segment alone: cut, never an empty segment first.
    QTest::newRow("long first word is cut, nothing in front")
        << u"abcdefghijkl yy"_s << 10 << u"abcdefghij\r\nkl \r\nyy \r\n"_s;
    QTest::newRow("long word after a line")
        << u"ok\r\nabcdefghijkl yy"_s << 10 << u"ok\r\nabcdefghij\r\nkl \r\nyy \r\n"_s;
    // klmno and b would fit on one segment together, but nothing shares a segment with the rest of
    // a cut word.
    QTest::newRow("long word ends the segment under way and has its lines alone")
        << u"aa abcdefghijklmno b"_s << 10 << u"aa \r\nabcdefghij\r\nklmno \r\nb \r\n"_s;
    QTest::newRow("long word after blanks")
        << u"  abcdefghijkl"_s << 10 << u"  \r\nabcdefghij\r\nkl \r\n"_s;
    QTest::newRow("word of exactly Length keeps its blank off a line of its own")
        << u"abcdefghij yy"_s << 10 << u"abcdefghi\r\nj \r\nyy \r\n"_s;
    // Eleven characters with the blank: 5 are cut off, leaving 6, one too many, so 4 go next and
    // the last letter stays with its blank.
    QTest::newRow("word of twice Length")
        << u"abcdefghij x"_s << 5 << u"abcde\r\nfghi\r\nj \r\nx \r\n"_s;
    QTest::newRow("two long words in a row")
        << u"abcdefg hijklmn"_s << 5 << u"abcde\r\nfg \r\nhijkl\r\nmn \r\n"_s;
    const QString link = QString(400, u'x');
    QTest::newRow("a 400-character link in a sentence")
        << u"see "_s + link + u" ok"_s << 254
        << u"see \r\n"_s + link.left(254) + u"\r\n"_s + link.mid(254) + u" \r\nok \r\n"_s;
    QTest::newRow("length 1 holds a character or the blank")
        << u"a b"_s << 1 << u"a\r\n \r\nb\r\n \r\n"_s;
    // cccccc and dd with their blanks make exactly 10, which still fits.
    QTest::newRow("two blanks survive wrapping")
        << u"a  b cccccc dd"_s << 10 << u"a  b \r\ncccccc dd \r\n"_s;
    // Three blanks split into four empty words, so four blanks come out, two to a segment.
    QTest::newRow("blanks only") << u"   "_s << 2 << u"  \r\n  \r\n"_s;
    QTest::newRow("tab does not separate words")
        << u"aaaa\tbbbb cc"_s << 10 << u"aaaa\tbbbb \r\ncc \r\n"_s;
    QTest::newRow("lone CR and LF inside a line") << u"ab\rcd\nef"_s << 254 << u"ab\rcd\nef\r\n"_s;
    QTest::newRow("lone CR and LF inside wrapped words")
        << u"ab\rcd e\ngh"_s << 6 << u"ab\rcd \r\ne\ngh \r\n"_s;
    QTest::newRow("CR before CR LF") << u"a\r\r\nb"_s << 254 << u"a\r\r\nb\r\n"_s;
    QTest::newRow("CR at the very end") << u"a\r"_s << 254 << u"a\r\r\n"_s;
    QTest::newRow("LF CR is no line break") << u"a\n\rb"_s << 254 << u"a\n\rb\r\n"_s;

    const QString sixty = nineLetterWords(60);
    QString sixtyWrapped;
    // Word i starts at i * 10. Twenty-five words with their blanks take 250 characters and a 26th
    // would need 260, so breaks follow words 24 and 49, counted from 0, and the last.
    for (int i = 0; i < 60; ++i) {
        sixtyWrapped += sixty.mid(i * 10, 9) + u' ';
        if (i == 24 || i == 49 || i == 59)
            sixtyWrapped += u"\r\n"_s;
    }
    QTest::newRow("sixty nine-letter words: 25, 25, 10") << sixty << 254 << sixtyWrapped;

    // Any 32-bit Length is taken as it comes.
    QTest::newRow("length 0, empty lines fit") << u"\r\n"_s << 0 << u"\r\n\r\n"_s;
    QTest::newRow("length 0") << u"abc d"_s << 0 << u"\r\nabc \r\nd \r\n"_s;
    QTest::newRow("negative length, empty line") << u""_s << -1 << u""_s;
    // Two empty lines, neither fitting in -1: each becomes a break, the blank of its one empty
    // word and the closing break.
    QTest::newRow("negative length, empty lines") << u"\r\n"_s << -1 << u"\r\n \r\n\r\n \r\n"_s;
    QTest::newRow("smallest length")
        << u"a b"_s << std::numeric_limits<qint32>::min() << u"\r\na \r\nb \r\n"_s;
    QTest::newRow("largest length")
        << sixty << std::numeric_limits<qint32>::max() << sixty + u"\r\n"_s;
}

void TestFormatter::formatByLength()
{
    QFETCH(QString, expression);
    QFETCH(int, length);
    QFETCH(QString, expected);
    const QString before = expression;
    QCOMPARE(speech::FormatByLength(expression, length), expected);
    QCOMPARE(expression, before);
}

void TestFormatter::longLineBreaksAfterWholeWords()
{
    // Each wrapped segment with its trailing blank stays within the limit, and
    // taking the inserted breaks out gives back the words, one blank after each.
    QString line;
    // Since 7 and 12 share no factor, the word lengths run through all of 1 to 12 in mixed order:
    // 1, 8, 3, 10 and so on.
    for (int i = 0; i < 400; ++i)
        line += QString(1 + i * 7 % 12, QChar(u'a' + i % 26)) + u' ';
    line.chop(1);
    const QString formatted = speech::FormatByLength(line, speech::ChatLineLength);
    QVERIFY(formatted.endsWith(u" \r\n"_s));
    QStringList segments = formatted.split(u"\r\n"_s);
    QCOMPARE(segments.takeLast(), QString());
    QVERIFY(segments.size() > 1);
    for (const QString &segment : segments) {
        QVERIFY2(segment.size() <= speech::ChatLineLength, qPrintable(segment));
        QVERIFY(segment.endsWith(u' '));
    }
    QCOMPARE(segments.join(QString()), line + u' ');
}

void TestFormatter::matchesPlainRuleOnRandomText()
{
    // Texts made of short words, tags, runs of blanks, lone CRs and LFs and
    // CR LF line breaks, wrapped at lengths around the edges of the rule.
    QRandomGenerator random(20240611);
    // The fixed seed gives the same texts on every run, so a failure can be repeated. The two
    // halves of the wave tag may meet by chance and form a whole one.
    const QString pieces[] = {u"a"_s,      u"bb"_s,     u"ccc"_s,  u"dddddddd"_s, u" "_s,
                              u"  "_s,     u"\r"_s,     u"\n"_s,   u"\r\n"_s,     u"\r\n\r\n"_s,
                              u"<wave>"_s, u"<grin>"_s, u"<wav"_s, u"e>"_s,       u"\u00B5"_s};
    const qint32 lengths[] = {-1, 0, 1, 2, 3, 5, 10, 254};
    for (int round = 0; round < 500; ++round) {
        QString text;
        const int count = int(random.bounded(60));
        for (int i = 0; i < count; ++i)
            text += pieces[random.bounded(int(std::size(pieces)))];
        const QString replaced = speech::ReplaceGestureTags(text);
        QCOMPARE(replaced, referenceReplace(text));
        for (qint32 length : lengths) {
            const QString formatted = speech::FormatByLength(replaced, length);
            QCOMPARE(formatted, referenceFormat(replaced, length));
            if (length < 1)
                continue;
            for (const QString &segment : formatted.split(u"\r\n"_s))
                QVERIFY2(segment.size() <= length, qPrintable(segment));
        }
    }
}

// ---- gesture tags

void TestFormatter::gestureRows_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<int>("character");

    // The row numbers pin the order of the table, which does not follow the character codes: wave
    // is row 4 with 0xB5 and jump row 8 with 0xB4.
    QTest::newRow("relax") << 0 << u"<relax>"_s << 0xB0;
    QTest::newRow("grin") << 1 << u"<grin>"_s << 0xB3;
    QTest::newRow("sigh") << 2 << u"<sigh>"_s << 0xB1;
    QTest::newRow("frown") << 3 << u"<frown>"_s << 0xB2;
    QTest::newRow("wave") << 4 << u"<wave>"_s << 0xB5;
    QTest::newRow("bow") << 5 << u"<bow>"_s << 0xB7;
    QTest::newRow("shrug") << 6 << u"<shrug>"_s << 0xB8;
    QTest::newRow("present") << 7 << u"<present>"_s << 0xB9;
    QTest::newRow("jump") << 8 << u"<jump>"_s << 0xB4;
    QTest::newRow("react") << 9 << u"<react>"_s << 0xB6;
}

void TestFormatter::gestureRows()
{
    QFETCH(int, row);
    QFETCH(QString, tag);
    QFETCH(int, character);
    QCOMPARE(speech::GestureTable[row].tag, tag);
    QCOMPARE(speech::GestureTable[row].character, QChar(character));
    QCOMPARE(speech::ReplaceGestureTags(u"x "_s + tag + u" y"_s),
             u"x "_s + QChar(character) + u" y"_s);
}

void TestFormatter::replaceGestureTags_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("two in a row") << u"<wave><wave>"_s << u"\u00B5\u00B5"_s;
    QTest::newRow("capitalised") << u"<Wave>"_s << u"<Wave>"_s;
    QTest::newRow("upper case") << u"<WAVE>"_s << u"<WAVE>"_s;
    QTest::newRow("blank inside") << u"<wav e>"_s << u"<wav e>"_s;
    QTest::newRow("unclosed") << u"<wave"_s << u"<wave"_s;
    QTest::newRow("nested brackets") << u"<<wave>>"_s << u"<\u00B5>"_s;
    // The character put in for the inner tag stays between the halves of the outer one, so they
    // never join into a tag.
    QTest::newRow("tag split by a tag") << u"<gr<relax>in>"_s << u"<gr\u00B0in>"_s;
    QTest::newRow("all ten")
        << u"<relax><grin><sigh><frown><wave><bow><shrug><present><jump><react>"_s
        << u"\u00B0\u00B3\u00B1\u00B2\u00B5\u00B7\u00B8\u00B9\u00B4\u00B6"_s;
    QTest::newRow("unknown tag") << u"<smile>"_s << u"<smile>"_s;
    QTest::newRow("empty") << QString() << QString();
}

void TestFormatter::replaceGestureTags()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(speech::ReplaceGestureTags(text), expected);

    // The places reported are every tag replaced: the text rebuilt from them
    // alone is the result.
    QList<speech::ReplacedTag> tags{{-1, -1}};
    // The list starts with a false entry, which the call must clear; left in, its place of -1
    // would fail the order check below.
    QCOMPARE(speech::ReplaceGestureTags(text, &tags), expected);
    QString rebuilt;
    qsizetype from = 0;
    for (const speech::ReplacedTag &tag : tags) {
        // Places must come in text order and not overlap, as from is the end of the tag before.
        QVERIFY(tag.at >= from);
        const QStringView found = QStringView(text).sliced(tag.at, tag.length);
        const auto row = std::find_if(speech::GestureTable.begin(), speech::GestureTable.end(),
                                      [&](const speech::Gesture &g) { return g.tag == found; });
        QVERIFY2(row != speech::GestureTable.end(), qPrintable(found.toString()));
        rebuilt += QStringView(text).sliced(from, tag.at - from);
        rebuilt += row->character;
        from = tag.at + tag.length;
    }
    rebuilt += QStringView(text).sliced(from);
    QCOMPARE(rebuilt, expected);
    QCOMPARE(speech::FormatText(text).tags.size(), tags.size());
}

// ---- Format Text

void TestFormatter::formatTextOnASpeech()
{
    const speech::Formatted result = speech::FormatText(u"Hello everyone <wave>"_s);
    QCOMPARE(result.raw, u"Hello everyone \u00B5"_s);
    QCOMPARE(result.formatted, u"Hello everyone \u00B5\r\n"_s);

    // The limit counts a gesture character as one: 253 letters and a tag fit.
    const QString full = QString(253, u'x') + u"<present>"_s;
    // 262 characters as typed, 254 once the nine of the tag become one, so replacing has to come
    // before wrapping.
    QCOMPARE(speech::FormatText(full).formatted, QString(253, u'x') + u"\u00B9\r\n"_s);
}

void TestFormatter::formatTextTwiceEqualsOnce()
{
    const QString raw = u"Hi <wave>\r\n"_s + nineLetterWords(60) + u" <bow>\r\n<grin>\r\n"_s;
    const speech::Formatted once = speech::FormatText(raw);
    // The raw text goes in again, not the formatted one, which has breaks inserted and would gain
    // another at its end.
    const speech::Formatted twice = speech::FormatText(once.raw);
    QCOMPARE(twice.raw, once.raw);
    QCOMPARE(twice.formatted, once.formatted);
    QVERIFY(!once.raw.contains(u'<'));
}

QTEST_APPLESS_MAIN(TestFormatter)
#include "tst_formatter.moc"
