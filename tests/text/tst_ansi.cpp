/*
 * Checks the conversion between Unicode text and a single-byte ANSI page. Every byte has to
 * survive the way to Unicode and back, chosen bytes have to match a written table in both
 * directions, and a character without a byte has to become "?" and be counted. fromUnicode returns
 * the bytes together with that count, and countUnconvertible has to report the same number for the
 * same text.
 */
#include "text/ansi.h"

#include <QTest>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

using namespace Qt::StringLiterals;

class TestAnsi : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyByteRoundTrips();
    void byteMeansCharacter_data();
    void byteMeansCharacter();
    void unconvertibleCharacters_data();
    void unconvertibleCharacters();
};

// When this fails, Qt Test runs none of the other tests, whose tables hold only for page 1252. On
// other systems it checks nothing.
void TestAnsi::initTestCase()
{
#ifdef Q_OS_WIN
    // On Windows the conversion is the system's: these tests expect the page
    // of a Western system (under Wine, an English or German locale).
    QVERIFY2(GetACP() == 1252, qPrintable(u"the ANSI code page is %1"_s.arg(GetACP())));
#endif
}

void TestAnsi::everyByteRoundTrips()
{
    // Begins with 0x00, so a NUL must not end the text early: 256 bytes have to give 256
    // characters.
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    const QString text = ansi::toUnicode(all);
    QCOMPARE(text.size(), 256);
    const ansi::Encoded back = ansi::fromUnicode(text);
    QCOMPARE(back.bytes, all);
    QCOMPARE(back.unconvertible, 0);
    QCOMPARE(ansi::countUnconvertible(text), 0);

    // Each byte alone as well, so a fault in one byte names that byte.
    for (int b = 0; b < 256; ++b) {
        const QByteArray one(1, char(b));
        QCOMPARE(ansi::fromUnicode(ansi::toUnicode(one)).bytes, one);
    }
}

void TestAnsi::byteMeansCharacter_data()
{
    QTest::addColumn<int>("byte");
    QTest::addColumn<int>("character");

    // 0x80 to 0x9F, the undefined five standing for C1 controls.
    const int high[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                          0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                          0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                          0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    // Entry i belongs to byte 0x80 + i: high[0] makes 0x80 the euro sign, and high[1] maps the
    // undefined 0x81 to U+0081.
    for (int i = 0; i < 32; ++i)
        QTest::addRow("0x%02X", 0x80 + i) << 0x80 + i << high[i];
    // The gesture characters.
    for (int b = 0xB0; b <= 0xB9; ++b)
        QTest::addRow("0x%02X", b) << b << b;
    // The ends of the two ranges in which byte and character have the same number, 0x00 to 0x7F
    // and 0xA0 to 0xFF.
    QTest::newRow("0x00") << 0x00 << 0x0000;
    QTest::newRow("0x7F") << 0x7F << 0x007F;
    QTest::newRow("0xA0") << 0xA0 << 0x00A0;
    QTest::newRow("0xFF") << 0xFF << 0x00FF;
}

// Compares each direction with the table separately. A round trip alone would also pass if two
// bytes were swapped on both ways.
void TestAnsi::byteMeansCharacter()
{
    QFETCH(int, byte);
    QFETCH(int, character);
    const QString text = ansi::toUnicode(QByteArray(1, char(byte)));
    QCOMPARE(text, QString(QChar(character)));
    const ansi::Encoded back = ansi::fromUnicode(QString(QChar(character)));
    QCOMPARE(back.bytes, QByteArray(1, char(byte)));
    QCOMPARE(back.unconvertible, 0);
}

void TestAnsi::unconvertibleCharacters_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("unconvertible");

    QTest::newRow("CJK") << u"\u4E2D"_s << "?"_ba << 1;
    QTest::newRow("CJK inside") << u"a\u4E2Db\u4E2D"_s << "a?b?"_ba << 2;
    // U+1F600 is stored as the two units D83D and DE00, but it is one character and gives one "?".
    QTest::newRow("emoji pair counts once") << u"x\U0001F600y"_s << "x?y"_ba << 1;
    QTest::newRow("lone high surrogate") << (u"a"_s + QChar(0xD83D) + u"b"_s) << "a?b"_ba << 1;
    QTest::newRow("lone low surrogate") << (u"a"_s + QChar(0xDE00)) << "a?"_ba << 1;
    QTest::newRow("high surrogate at end") << QString(QChar(0xD83D)) << "?"_ba << 1;
    // Neither has a low half behind it, so they are not a pair and count as two.
    QTest::newRow("two high surrogates")
        << (QString(QChar(0xD83D)) + QChar(0xD83D)) << "??"_ba << 2;
    // Byte 0x80 already means U+20AC and 0x9F means U+0178, so the controls with these numbers
    // have no byte. Those in the next row do, since their bytes are otherwise undefined.
    QTest::newRow("C1 whose byte is taken") << u"\u0080\u009F"_s << "??"_ba << 2;
    QTest::newRow("undefined bytes' controls")
        << u"\u0081\u008D\u008F\u0090\u009D"_s << "\x81\x8D\x8F\x90\x9D"_ba << 0;
    QTest::newRow("Latin Extended-A outside the page") << u"\u0100"_s << "?"_ba << 1;
    // A best-fit conversion would turn these into "\\" or "/", and a name or
    // line into a path.
    QTest::newRow("fullwidth reverse solidus") << u"a\uFF3Cb"_s << "a?b"_ba << 1;
    QTest::newRow("fullwidth solidus") << u"a\uFF0Fb"_s << "a?b"_ba << 1;
    QTest::newRow("division slash and set minus") << u"\u2215\u2216"_s << "??"_ba << 2;
    QTest::newRow("fraction slash") << u"1\u20442"_s << "1?2"_ba << 1;
    QTest::newRow("fullwidth colon and dot") << u"c\uFF1A\uFF0E"_s << "c??"_ba << 2;
    // The count therefore cannot be taken from the number of "?" in the result.
    QTest::newRow("a real question mark is not counted") << u"?"_s << "?"_ba << 0;
    QTest::newRow("euro and gestures") << u"\u20AC\u00B5\u00B0"_s << "\x80\xB5\xB0"_ba << 0;
    QTest::newRow("empty") << QString() << QByteArray() << 0;
}

void TestAnsi::unconvertibleCharacters()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QFETCH(int, unconvertible);
    const ansi::Encoded encoded = ansi::fromUnicode(text);
    QCOMPARE(encoded.bytes, bytes);
    QCOMPARE(encoded.unconvertible, unconvertible);
    QCOMPARE(ansi::countUnconvertible(text), unconvertible);
}

QTEST_APPLESS_MAIN(TestAnsi)
#include "tst_ansi.moc"
