/*
 * Checks the conversions between text and double in both directions, as tables of input and
 * expected result. A strict reader (isNumeric and toNumber) takes a text as a whole or not at all,
 * while leadingValue reads as far as it can and falls back to 0. Both hold results to the finite
 * range of double. generalFormat turns a double back into text, and statusText chains it after
 * leadingValue, so that different spellings of one number end as the same text.
 */
#include "text/numbers.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace {
// About 1.8e308, the value an overflowing number is held to in place of infinity.
constexpr double Largest = std::numeric_limits<double>::max();
}

class TestNumbers : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls the private slots by itself: a _data slot fills a table, and the slot of the
    // same name runs once for each row.
    void delayBoxTest_data();
    void delayBoxTest();
    void outOfRangeIsClamped_data();
    void outOfRangeIsClamped();
    void leadingValue_data();
    void leadingValue();
    void statusText_data();
    void statusText();
    void generalFormat_data();
    void generalFormat();
};

// ---- the delay box's numeric test

void TestNumbers::delayBoxTest_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("numeric");
    QTest::addColumn<double>("value");

    QTest::newRow("0") << u"0"_s << true << 0.0;
    QTest::newRow("0.") << u"0."_s << true << 0.0;
    QTest::newRow("0.5") << u"0.5"_s << true << 0.5;
    QTest::newRow(".5") << u".5"_s << true << 0.5;
    QTest::newRow(".02") << u".02"_s << true << 0.02;
    QTest::newRow("-3") << u"-3"_s << true << -3.0;
    QTest::newRow("250") << u"250"_s << true << 250.0;
    QTest::newRow("1e2") << u"1e2"_s << true << 100.0;
    QTest::newRow("1E-3") << u"1E-3"_s << true << 0.001;
    QTest::newRow(" 7 ") << u" 7 "_s << true << 7.0;
    QTest::newRow("+.5e-3") << u"+.5e-3"_s << true << 0.0005;
    QTest::newRow("5.e+1") << u"5.e+1"_s << true << 50.0;

    QTest::newRow("empty") << u""_s << false << 0.0;
    QTest::newRow("blanks only") << u"   "_s << false << 0.0;
    QTest::newRow("abc") << u"abc"_s << false << 0.0;
    QTest::newRow("1a") << u"1a"_s << false << 0.0;
    QTest::newRow(".") << u"."_s << false << 0.0;
    QTest::newRow("-") << u"-"_s << false << 0.0;
    QTest::newRow("+") << u"+"_s << false << 0.0;
    QTest::newRow("-.") << u"-."_s << false << 0.0;
    // An exponent letter must have digits after it; leadingValue is more lenient and reads "7e" as
    // 7.
    QTest::newRow("1e") << u"1e"_s << false << 0.0;
    QTest::newRow("1e+") << u"1e+"_s << false << 0.0;
    QTest::newRow("e5") << u"e5"_s << false << 0.0;
    QTest::newRow("1.2.3") << u"1.2.3"_s << false << 0.0;
    QTest::newRow("1 2") << u"1 2"_s << false << 0.0;
    QTest::newRow("1,5") << u"1,5"_s << false << 0.0;
    QTest::newRow("--1") << u"--1"_s << false << 0.0;
    QTest::newRow("tab") << u"\t1"_s << false << 0.0;
    QTest::newRow("inf") << u"inf"_s << false << 0.0;
    QTest::newRow("nan") << u"nan"_s << false << 0.0;
    QTest::newRow("hex") << u"0x10"_s << false << 0.0;
    // U+0661 is a decimal digit to QChar::isDigit(), so a reader built on that would let it
    // through; just 0 to 9 count here.
    QTest::newRow("arabic-indic digit") << u"\u0661"_s << false << 0.0;
}

void TestNumbers::delayBoxTest()
{
    QFETCH(QString, text);
    QFETCH(bool, numeric);
    QFETCH(double, value);
    QCOMPARE(numbers::isNumeric(text), numeric);
    const std::optional<double> number = numbers::toNumber(text);
    QCOMPARE(number.has_value(), numeric);
    // An empty optional must not be dereferenced, so the value is compared for accepted texts
    // alone.
    if (numeric)
        QCOMPARE(*number, value);
}

void TestNumbers::outOfRangeIsClamped_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("value");

    QTest::newRow("1e400") << u"1e400"_s << Largest;
    QTest::newRow("-1e400") << u"-1e400"_s << -Largest;
    QTest::newRow("1e-400") << u"1e-400"_s << 0.0;
    QTest::newRow("-1e-400") << u"-1e-400"_s << 0.0;
    // The exponent itself overflows an integer here, and its sign must still decide between
    // Largest and 0.
    QTest::newRow("exponent beyond 64 bits") << u"1e99999999999999999999999999"_s << Largest;
    QTest::newRow("negative exponent beyond 64 bits") << u"1e-99999999999999999999999999"_s << 0.0;
    // A zero mantissa wins over the exponent: clamping on the exponent alone would give Largest.
    QTest::newRow("zero with huge exponent") << u"0e99999"_s << 0.0;
    QTest::newRow("400 digits") << (u"1"_s + QString(400, u'0')) << Largest;
    // 10^400 times 10^-395 is 10^5: the digits alone exceed the range, so clamping has to wait
    // until the exponent is applied.
    QTest::newRow("400 digits with small exponent")
        << (u"1"_s + QString(400, u'0') + u"e-395"_s) << 1e5;
    QTest::newRow("400 leading fraction zeros") << (u"0."_s + QString(400, u'0') + u"1"_s) << 0.0;
    QTest::newRow("huge pasted text") << (u"9"_s + QString(1 << 20, u'9')) << Largest;
    QTest::newRow("huge pasted fraction")
        << (u"0."_s + QString(1 << 20, u'5')) << 0.5555555555555556;
}

void TestNumbers::outOfRangeIsClamped()
{
    QFETCH(QString, text);
    QFETCH(double, value);
    const std::optional<double> number = numbers::toNumber(text);
    // QVERIFY leaves the function on failure, so the optional is dereferenced below only when it
    // holds a value.
    QVERIFY(number.has_value());
    QVERIFY(std::isfinite(*number));
    QCOMPARE(*number, value);
    // The value-of-text reader shares the rule.
    QCOMPARE(numbers::leadingValue(text), value);
}

// ---- the value of a status text

void TestNumbers::leadingValue_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("value");

    QTest::newRow("empty") << u""_s << 0.0;
    QTest::newRow("letters") << u"busy"_s << 0.0;
    QTest::newRow("6 busy") << u"6 busy"_s << 6.0;
    // Space, tab and line feed are skipped even between digits, giving 1234; a carriage return
    // ends the number, as the next row shows.
    QTest::newRow("blanks inside digits") << u" 1 2\t3\n4"_s << 1234.0;
    QTest::newRow("CR is not removed") << u"1\r2"_s << 1.0;
    QTest::newRow("sign") << u"-2.5x"_s << -2.5;
    QTest::newRow("sign after blanks") << u"  - 4"_s << -4.0;
    QTest::newRow("lone sign") << u"-"_s << 0.0;
    QTest::newRow("lone point") << u"."_s << 0.0;
    QTest::newRow(".5") << u".5"_s << 0.5;
    QTest::newRow("second point stops") << u"1.2.3"_s << 1.2;
    QTest::newRow("exponent e") << u"1e3"_s << 1000.0;
    QTest::newRow("exponent D") << u"2D2"_s << 200.0;
    QTest::newRow("exponent with sign") << u"5e-1"_s << 0.5;
    QTest::newRow("exponent without digits") << u"7e"_s << 7.0;
    // An exponent without digits is dropped together with its sign, and the 7 before it stands.
    QTest::newRow("exponent sign without digits") << u"7e+x"_s << 7.0;
    QTest::newRow("comma stops") << u"1,5"_s << 1.0;
    QTest::newRow("hex") << u"&H1F"_s << 31.0;
    QTest::newRow("hex lower case") << u"&hff"_s << 255.0;
    QTest::newRow("hex stops at non-digit") << u"&H1G"_s << 1.0;
    QTest::newRow("octal") << u"&O17"_s << 15.0;
    // The 8 is no octal digit, so 1 * 8 + 7 = 15 remains.
    QTest::newRow("octal stops at 8") << u"&o178"_s << 15.0;
    QTest::newRow("ampersand and digits") << u"&12"_s << 0.0;
    QTest::newRow("hex without digits") << u"&H"_s << 0.0;
    QTest::newRow("sign before hex") << u"-&H10"_s << 0.0;
    // More than 64 bits are written, yet the result stays at 2^64 - 1, which as a double rounds up
    // to 2^64.
    QTest::newRow("hex beyond 64 bits") << u"&H1FFFFFFFFFFFFFFFF"_s << 18446744073709551615.0;
}

void TestNumbers::leadingValue()
{
    QFETCH(QString, text);
    QFETCH(double, value);
    QCOMPARE(numbers::leadingValue(text), value);
}

void TestNumbers::statusText_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("stored");

    QTest::newRow("6") << u"6"_s << u"6"_s;
    QTest::newRow("06") << u"06"_s << u"6"_s;
    QTest::newRow(" 6") << u" 6"_s << u"6"_s;
    QTest::newRow("6.0") << u"6.0"_s << u"6"_s;
    QTest::newRow("6 busy") << u"6 busy"_s << u"6"_s;
    QTest::newRow("6a") << u"6a"_s << u"6"_s;
    QTest::newRow("60") << u"60"_s << u"60"_s;
    QTest::newRow("empty") << u""_s << u"0"_s;
    QTest::newRow("-0") << u"-0"_s << u"0"_s;
    QTest::newRow("6.5") << u"6.5"_s << u"6.5"_s;
    QTest::newRow("&H6") << u"&H6"_s << u"6"_s;
}

void TestNumbers::statusText()
{
    QFETCH(QString, status);
    QFETCH(QString, stored);
    // Reading and formatting again normalizes: "06" becomes 6.0 and then "6", while "60" and "6.5"
    // stay distinct from it.
    QCOMPARE(numbers::generalFormat(numbers::leadingValue(status)), stored);
}

// ---- the general number format

void TestNumbers::generalFormat_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");

    QTest::newRow("6") << 6.0 << u"6"_s;
    QTest::newRow("-3") << -3.0 << u"-3"_s;
    QTest::newRow("0") << 0.0 << u"0"_s;
    QTest::newRow("-0") << -0.0 << u"0"_s;
    QTest::newRow("0.5") << 0.5 << u"0.5"_s;
    QTest::newRow("6.25") << 6.25 << u"6.25"_s;
    QTest::newRow("0.1") << 0.1 << u"0.1"_s;
    QTest::newRow("-2.5") << -2.5 << u"-2.5"_s;
    // Fifteen integer digits are still written out; the next row, 1e15, would need sixteen and
    // goes to exponent form.
    QTest::newRow("largest in full digits") << 999999999999999.0 << u"999999999999999"_s;
    QTest::newRow("1e15") << 1e15 << u"1e+15"_s;
    QTest::newRow("0.001") << 0.001 << u"0.001"_s;
    // Small values switch form between 0.001 and 0.0001; the exponent has at least two digits,
    // hence "e-04".
    QTest::newRow("0.0001") << 0.0001 << u"1e-04"_s;
    QTest::newRow("1e300") << 1e300 << u"1e+300"_s;
    QTest::newRow("largest double") << Largest << u"1.7976931348623157e+308"_s;
    QTest::newRow("infinity is clamped")
        << std::numeric_limits<double>::infinity() << u"1.7976931348623157e+308"_s;
    QTest::newRow("NaN is zero") << std::numeric_limits<double>::quiet_NaN() << u"0"_s;
}

void TestNumbers::generalFormat()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(numbers::generalFormat(value), text);
}

// No application object is created: the tests need no event loop.
QTEST_APPLESS_MAIN(TestNumbers)
#include "tst_numbers.moc"
