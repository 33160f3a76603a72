/*
 * Checks the text shown for requests: how chat bytes become printable UTF-8, and how whole log
 * lines are put together. Both tests are tables of input and expected output. The line test checks
 * the form of the time stamp only, since its value changes from run to run, and compares the rest
 * exactly.
 */
#include "chatlog.h"
#include "printers.h"

#include <QRegularExpression>
#include <QTest>

#include <string>

using namespace Qt::StringLiterals;

// What velmarch-client shows of the requests it receives.
class TestChatLog : public QObject
{
    Q_OBJECT

private slots:
    void chatText_data();
    void chatText();
    void lines_data();
    void lines();
};

void TestChatLog::chatText_data()
{
    QTest::addColumn<std::string>("ansi");
    QTest::addColumn<std::string>("shown");
    QTest::newRow("plain") << std::string("Hello everyone") << std::string("Hello everyone");
    QTest::newRow("every gesture")
        << std::string("\xb0\xb1\xb2\xb3\xb4\xb5\xb6\xb7\xb8\xb9")
        << std::string("<relax><sigh><frown><grin><jump><wave><react><bow><shrug><present>");
    QTest::newRow("gesture in a line") << std::string("Hi \xb5!") << std::string("Hi <wave>!");
    QTest::newRow("Windows-1252 letters")
        << std::string("\x80 caf\xe9 \xaf \xba") << std::string("\u20ac caf\u00e9 \u00af \u00ba");
    // A line break inside a text is written out as an escape, here \x0d and \x0a, so one request
    // stays one line of the log.
    QTest::newRow("lone CR and LF stay on the line")
        << std::string("a\rb\nc") << std::string("a\\x0db\\x0ac");
    QTest::newRow("undefined byte as C1 control") << std::string("\x81") << std::string("\\x81");
    // Only the ESC byte is replaced. The rest stays as plain characters, and a terminal no longer
    // takes them as a command.
    QTest::newRow("escape sequence") << std::string("\x1b[2J") << std::string("\\x1b[2J");
}

void TestChatLog::chatText()
{
    QFETCH(std::string, ansi);
    QFETCH(std::string, shown);
    QCOMPARE(velmarch::chatText(ansi), shown);
}

void TestChatLog::lines_data()
{
    QTest::addColumn<std::string>("line");
    QTest::addColumn<QString>("afterTime");
    QTest::newRow("joined") << velmarch::joinedLine("Vuderid") << u"Vuderid joined"_s;
    QTest::newRow("left") << velmarch::leftLine("Vuderid") << u"Vuderid left"_s;
    QTest::newRow("chat line") << velmarch::communicateLine("Vuderid", 0, "", "Hi \xb3", false)
                               << u"Vuderid: Hi <grin>"_s;
    QTest::newRow("empty line") << velmarch::communicateLine("Vuderid", 0, "", "", false)
                                << u"Vuderid: (empty line)"_s;
    QTest::newRow("busy attempt") << velmarch::communicateLine("Vuderid", 0, "", "Hi", true)
                                  << u"(busy) Vuderid: Hi"_s;
    // A non-zero command number shows both texts, quoted, with (empty) for a missing one.
    QTest::newRow("command 1") << velmarch::communicateLine("Vuderid", 1, "", "look", false)
                               << uR"(Vuderid: command 1: (empty) "look")"_s;
    QTest::newRow("command 2") << velmarch::communicateLine("Vuderid", 2, "a", "\xb5", false)
                               << uR"(Vuderid: command 2: "a" "<wave>")"_s;
}

void TestChatLog::lines()
{
    QFETCH(std::string, line);
    QFETCH(QString, afterTime);
    const QString text = QString::fromStdString(line);
    static const QRegularExpression stamp(u"^\\[\\d\\d:\\d\\d:\\d\\d\\] "_s);
    QVERIFY2(stamp.match(text).hasMatch(), line.c_str());
    // The stamp, such as "[12:34:56] ", is 10 characters and a blank, so the text begins at index
    // 11.
    QCOMPARE(text.mid(11), afterTime);
}

// No application object is created, as these functions need no event loop.
QTEST_APPLESS_MAIN(TestChatLog)
#include "tst_chatlog.moc"
