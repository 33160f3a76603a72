/*
 * Checks the protocol and socket path functions by direct calls, with no client process and no
 * library session. Most tests are tables: a _data() function fills rows, and the slot of the same
 * name runs once for each row. Good lines are parsed and formatted back to the same bytes, bad
 * ones must give one particular error. The splitter tests cover the step before parsing, cutting a
 * byte stream into lines of limited length. The last group works on real folders, links and
 * sockets to see which places are accepted for the socket and which are refused.
 */
#include "printers.h"
#include "protocol.h"
#include "socketpath.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <string>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace velmarch;
using namespace Qt::StringLiterals;

// Lets the two types be used as test table columns, whose values are stored by meta type. The
// macro has to stand outside any namespace, hence the full name.
Q_DECLARE_METATYPE(velmarch::ParseError)
Q_DECLARE_METATYPE(std::string)

namespace {

// Gives a table cell the exact type of its std::string column, which a plain literal would not
// have. The text ends at the first NUL, so a row cannot contain one.
std::string bytes(const char *text) { return std::string(text); }

} // namespace

// Keeps no members, so the tests can run in any order. What they touch outside themselves is the
// process environment, in socketPath(), and for a moment the current folder, in
// linkToASocketNotFollowed().
class TestProtocol : public QObject
{
    Q_OBJECT

private slots:
    // ---- text and number fields ---------------------------------------------
    void hexRoundTrip_data();
    void hexRoundTrip();
    void allBytesRoundTrip();
    void badTextRejected_data();
    void badTextRejected();
    void numbers_data();
    void numbers();

    // ---- lines --------------------------------------------------------------
    void requestRoundTrip_data();
    void requestRoundTrip();
    void answerRoundTrip_data();
    void answerRoundTrip();
    void malformedRequest_data();
    void malformedRequest();
    void malformedAnswer_data();
    void malformedAnswer();

    // ---- framing ------------------------------------------------------------
    void splitterAtEverySplitPoint();
    void splitterLimit_data();
    void splitterLimit();
    void splitterFullSizeLimit();
    void splitterErrorIsFinal();

    // ---- where the two ends meet ----------------------------------------------
    void socketPath_data();
    void socketPath();
    void privateFolder_data();
    void privateFolder();
    void linkToASocketNotFollowed();
};

void TestProtocol::hexRoundTrip_data()
{
    QTest::addColumn<std::string>("text");
    QTest::addColumn<std::string>("field");
    QTest::newRow("empty is a dash") << bytes("") << bytes("-");
    QTest::newRow("application title") << bytes("Vuderid") << bytes("56756465726964");
    QTest::newRow("lowercase digits") << bytes("\xb5\xff\x0a") << bytes("b5ff0a");
    // The byte "-" is written as 2d, so the field "-" can only mean the empty text.
    QTest::newRow("a lone dash is text") << bytes("-") << bytes("2d");
}

void TestProtocol::hexRoundTrip()
{
    QFETCH(std::string, text);
    QFETCH(std::string, field);
    QCOMPARE(encodeText(text), field);
    // Starts with other content, so the test fails if decodeText() appends to the string or leaves
    // it alone when the text is empty.
    std::string decoded = "junk";
    QCOMPARE(decodeText(field, decoded), ParseError::None);
    QCOMPARE(decoded, text);
}

void TestProtocol::allBytesRoundTrip()
{
    std::string all;
    // Starts at 1 because a NUL byte is refused on decoding. The values from 128 up would show a
    // mistake with signed characters.
    for (int byte = 1; byte < 256; ++byte)
        all.push_back(static_cast<char>(byte));
    std::string decoded;
    QCOMPARE(decodeText(encodeText(all), decoded), ParseError::None);
    QCOMPARE(decoded, all);
}

void TestProtocol::badTextRejected_data()
{
    QTest::addColumn<std::string>("field");
    QTest::addColumn<ParseError>("error");
    QTest::newRow("uppercase hex") << bytes("4A") << ParseError::BadHex;
    QTest::newRow("not hex") << bytes("4g") << ParseError::BadHex;
    QTest::newRow("odd length") << bytes("414") << ParseError::OddHexLength;
    // Only a single dash stands for the empty text; two are just characters that are not
    // hexadecimal.
    QTest::newRow("two dashes") << bytes("--") << ParseError::BadHex;
    // A field of no characters is an error and not an empty text, which has to be written as a
    // dash.
    QTest::newRow("empty field") << bytes("") << ParseError::BadHex;
    // 41 and 00 are both valid pairs; the line is refused because the second one decodes to a NUL,
    // which would end a C string early.
    QTest::newRow("NUL byte") << bytes("4100") << ParseError::NulByte;
}

void TestProtocol::badTextRejected()
{
    QFETCH(std::string, field);
    QFETCH(ParseError, error);
    std::string decoded;
    QCOMPARE(decodeText(field, decoded), error);
}

void TestProtocol::numbers_data()
{
    QTest::addColumn<std::string>("field");
    QTest::addColumn<ParseError>("error");
    QTest::addColumn<int>("value");
    QTest::newRow("zero") << bytes("0") << ParseError::None << 0;
    QTest::newRow("negative") << bytes("-7") << ParseError::None << -7;
    QTest::newRow("int32 max") << bytes("2147483647") << ParseError::None << 2147483647;
    // 2147483648 does not fit an int, so the literal is a long long that is negated first and then
    // narrowed.
    QTest::newRow("int32 min") << bytes("-2147483648") << ParseError::None << int(-2147483648LL);
    // In the rows that fail, the last column is the 0 that numbers() starts with: a refused field
    // must not leave a partial value behind.
    QTest::newRow("above int32") << bytes("2147483648") << ParseError::NumberRange << 0;
    QTest::newRow("below int32") << bytes("-2147483649") << ParseError::NumberRange << 0;
    // Far beyond 64 bits as well; it still has to count as out of range and not as malformed.
    QTest::newRow("huge") << bytes("99999999999999999999999") << ParseError::NumberRange << 0;
    // Every number has one spelling only. "06", "-0" and "+6" are refused although their value is
    // clear, so parsing and formatting a line always gives the same bytes back.
    QTest::newRow("leading zero") << bytes("06") << ParseError::BadNumber << 0;
    QTest::newRow("minus zero") << bytes("-0") << ParseError::BadNumber << 0;
    QTest::newRow("plus sign") << bytes("+6") << ParseError::BadNumber << 0;
    QTest::newRow("lone minus") << bytes("-") << ParseError::BadNumber << 0;
    QTest::newRow("hex digits") << bytes("6a") << ParseError::BadNumber << 0;
    QTest::newRow("empty") << bytes("") << ParseError::BadNumber << 0;
}

void TestProtocol::numbers()
{
    QFETCH(std::string, field);
    QFETCH(ParseError, error);
    QFETCH(int, value);
    std::int32_t parsed = 0;
    QCOMPARE(decodeNumber(field, parsed), error);
    QCOMPARE(parsed, value);
}

// The lines carry their line feed, as formatRequest() writes it. The expected text1 is empty in
// every row and so has no column.
void TestProtocol::requestRoundTrip_data()
{
    QTest::addColumn<std::string>("line");
    QTest::addColumn<int>("verb");
    QTest::addColumn<int>("code");
    QTest::addColumn<std::string>("text2");
    QTest::newRow("register") << bytes("REGISTER 56756465726964\n") << int(RequestVerb::Register)
                              << 0 << bytes("");
    QTest::newRow("unregister") << bytes("UNREGISTER 56756465726964\n")
                                << int(RequestVerb::Unregister) << 0 << bytes("");
    // The fields are the application, the code and two texts: "-" is the empty text1, and 4869b5
    // gives "Hi" followed by the byte b5.
    QTest::newRow("speak a line") << bytes("COMMUNICATE 56756465726964 0 - 4869b5\n")
                                  << int(RequestVerb::Communicate) << 0 << bytes("Hi\xb5");
    // -32768 is the lowest code allowed, the lower end of 16 bits.
    QTest::newRow("negative code") << bytes("COMMUNICATE 56756465726964 -32768 - -\n")
                                   << int(RequestVerb::Communicate) << -32768 << bytes("");
}

void TestProtocol::requestRoundTrip()
{
    QFETCH(std::string, line);
    QFETCH(int, verb);
    QFETCH(int, code);
    QFETCH(std::string, text2);
    Request request;
    // The parser takes a line without its line feed, while formatRequest() adds one. The cut here
    // stands in for what LineSplitter does on a real stream.
    QCOMPARE(parseRequest(std::string_view(line).substr(0, line.size() - 1), request),
             ParseError::None);
    QCOMPARE(int(request.verb), verb);
    QCOMPARE(request.app, bytes("Vuderid"));
    QCOMPARE(int(request.code), code);
    QCOMPARE(request.text1, bytes(""));
    QCOMPARE(request.text2, text2);
    // Formatting has to give back the very same line, which holds only as long as each value has a
    // single spelling.
    QCOMPARE(formatRequest(request), line);
}

void TestProtocol::answerRoundTrip_data()
{
    QTest::addColumn<std::string>("line");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("number");
    QTest::newRow("status") << bytes("STATUS 36\n") << int(AnswerKind::Status) << 0;
    QTest::newRow("text") << bytes("TEXT -\n") << int(AnswerKind::Text) << 0;
    // A notice is a text, a number and a text: 61 is "a" and 62 is "b". It is the only row with a
    // number; the others expect 0.
    QTest::newRow("notice") << bytes("NOTICE 61 -12 62\n") << int(AnswerKind::Notice) << -12;
    // A bare OK and an OK with two texts are different kinds, so formatAnswer() can tell which of
    // the two to write even when both texts are empty.
    QTest::newRow("bare OK") << bytes("OK\n") << int(AnswerKind::Ok) << 0;
    QTest::newRow("OK with texts") << bytes("OK - 4869\n") << int(AnswerKind::OkTexts) << 0;
}

void TestProtocol::answerRoundTrip()
{
    QFETCH(std::string, line);
    QFETCH(int, kind);
    QFETCH(int, number);
    Answer answer;
    QCOMPARE(parseAnswer(std::string_view(line).substr(0, line.size() - 1), answer),
             ParseError::None);
    QCOMPARE(int(answer.kind), kind);
    // For kinds that carry no number this also checks that the field reads 0.
    QCOMPARE(answer.number, number);
    QCOMPARE(formatAnswer(answer), line);
}

void TestProtocol::malformedRequest_data()
{
    QTest::addColumn<std::string>("line");
    QTest::addColumn<ParseError>("error");
    QTest::newRow("empty line") << bytes("") << ParseError::Empty;
    QTest::newRow("lowercase verb") << bytes("register 41") << ParseError::UnknownVerb;
    QTest::newRow("answer as request") << bytes("STATUS 30") << ParseError::UnknownVerb;
    QTest::newRow("missing app") << bytes("REGISTER") << ParseError::FieldCount;
    QTest::newRow("extra field") << bytes("REGISTER 41 42") << ParseError::FieldCount;
    QTest::newRow("short communicate") << bytes("COMMUNICATE 41 0 -") << ParseError::FieldCount;
    // A second blank is reported as a bad character, not as an empty field in between or a wrong
    // number of fields.
    QTest::newRow("double blank") << bytes("REGISTER  41") << ParseError::BadCharacter;
    QTest::newRow("trailing blank") << bytes("REGISTER 41 ") << ParseError::BadCharacter;
    QTest::newRow("carriage return") << bytes("REGISTER 41\r") << ParseError::BadCharacter;
    // The whole line is checked for stray characters before the verb is looked up; otherwise
    // "REGISTER\t41" would be an unknown verb.
    QTest::newRow("tab") << bytes("REGISTER\t41") << ParseError::BadCharacter;
    QTest::newRow("bad hex app") << bytes("REGISTER 4G") << ParseError::BadHex;
    QTest::newRow("odd hex text") << bytes("COMMUNICATE 41 0 - 414") << ParseError::OddHexLength;
    QTest::newRow("code not decimal") << bytes("COMMUNICATE 41 x - -") << ParseError::BadNumber;
    // One above the highest 16-bit value, 32767. decodeNumber() alone would accept it, so the
    // narrower range is a rule of the request's code.
    QTest::newRow("code beyond int16")
        << bytes("COMMUNICATE 41 32768 - -") << ParseError::NumberRange;
}

void TestProtocol::malformedRequest()
{
    QFETCH(std::string, line);
    QFETCH(ParseError, error);
    Request request;
    // parseRequest() may write to the request only when the whole line is good. In "COMMUNICATE 41
    // x - -" the application decodes to "A" before the code fails, and that "A" must not end up in
    // here.
    request.app = "untouched";
    QCOMPARE(parseRequest(line, request), error);
    QCOMPARE(request.app, bytes("untouched"));
}

void TestProtocol::malformedAnswer_data()
{
    QTest::addColumn<std::string>("line");
    QTest::addColumn<ParseError>("error");
    QTest::newRow("request as answer") << bytes("REGISTER 41") << ParseError::UnknownVerb;
    // OK takes no text or exactly two, so both one and three are refused.
    QTest::newRow("OK with one text") << bytes("OK -") << ParseError::FieldCount;
    QTest::newRow("OK with three texts") << bytes("OK - - -") << ParseError::FieldCount;
    QTest::newRow("status without text") << bytes("STATUS") << ParseError::FieldCount;
    QTest::newRow("notice short") << bytes("NOTICE 41 5") << ParseError::FieldCount;
    // A notice's number may use all 32 bits, unlike a request's code; this is one above the
    // highest value.
    QTest::newRow("notice number range")
        << bytes("NOTICE 41 2147483648 42") << ParseError::NumberRange;
    QTest::newRow("status uppercase hex") << bytes("STATUS 3A") << ParseError::BadHex;
    QTest::newRow("text with NUL") << bytes("TEXT 00") << ParseError::NulByte;
    // Bytes outside ASCII travel as hexadecimal only; a raw b5 in the line is refused.
    QTest::newRow("high byte") << bytes("OK - \xb5") << ParseError::BadCharacter;
}

void TestProtocol::malformedAnswer()
{
    QFETCH(std::string, line);
    QFETCH(ParseError, error);
    Answer answer;
    QCOMPARE(parseAnswer(line, answer), error);
}

// Cuts a stream of 32 bytes into three pieces in every possible way, 561 in all, and expects the
// same lines each time. Pieces can be empty, and a cut can fall right before or after a line feed.
void TestProtocol::splitterAtEverySplitPoint()
{
    // Contains an empty line, which must be handed out as a line, and ends in an unfinished one.
    const std::string stream = "STATUS 36\n\nTEXT 4869\nOK - -\nNOTI";
    const std::vector<std::string> expected = {"STATUS 36", "", "TEXT 4869", "OK - -"};
    for (std::size_t first = 0; first <= stream.size(); ++first) {
        for (std::size_t second = first; second <= stream.size(); ++second) {
            LineSplitter splitter;
            std::vector<std::string> lines;
            std::string line;
            for (const auto &piece : {stream.substr(0, first), stream.substr(first, second - first),
                                      stream.substr(second)}) {
                splitter.feed(piece);
                // Takes every complete line before the next piece is fed, as one piece may hold
                // several or none.
                while (splitter.next(line) == LineSplitter::Result::Line)
                    lines.push_back(line);
            }
            QCOMPARE(lines, expected);
            // The four bytes of "NOTI" stay behind until their line feed arrives.
            QCOMPARE(splitter.pending(), std::size_t{4});
        }
    }
}

void TestProtocol::splitterLimit_data()
{
    QTest::addColumn<std::string>("stream");
    QTest::addColumn<bool>("tooLong");
    // The limit counts the text without its line feed: eight characters pass although nine bytes
    // were fed.
    QTest::newRow("line at the limit") << bytes("12345678\n") << false;
    QTest::newRow("line over the limit") << bytes("123456789\n") << true;
    // Nine characters are too many whatever follows, so the error does not wait for the line feed.
    // With eight, the next byte may still be the line feed.
    QTest::newRow("unfinished line over the limit") << bytes("123456789") << true;
    QTest::newRow("unfinished line at the limit") << bytes("12345678") << false;
}

void TestProtocol::splitterLimit()
{
    QFETCH(std::string, stream);
    QFETCH(bool, tooLong);
    LineSplitter splitter(8);
    std::string line;
    // A line before the tested one shows that the limit applies to each line and not to all the
    // bytes fed so far.
    splitter.feed("ok\n");
    QCOMPARE(splitter.next(line), LineSplitter::Result::Line);
    // Fed one byte at a time, so the limit has to hold over many small pieces and not just within
    // one.
    for (const char c : stream)
        splitter.feed(std::string_view(&c, 1));
    // One call is enough: it gives the line, asks for more, or reports the error. For an
    // unfinished line at the limit it is NeedMore, which counts as not too long.
    auto result = splitter.next(line);
    if (result == LineSplitter::Result::Line)
        QCOMPARE(line.size(), std::size_t{8});
    QCOMPARE(result == LineSplitter::Result::TooLong, tooLong);
    QCOMPARE(splitter.failed(), tooLong);
}

// Uses the default limit, kMaxLineLength. A text of exactly that length is still allowed and only
// waits for its line feed.
void TestProtocol::splitterFullSizeLimit()
{
    LineSplitter splitter;
    std::string line;
    splitter.feed(std::string(kMaxLineLength, 'a'));
    QCOMPARE(splitter.next(line), LineSplitter::Result::NeedMore);
    splitter.feed("\n");
    QCOMPARE(splitter.next(line), LineSplitter::Result::Line);
    QCOMPARE(line.size(), kMaxLineLength);

    // Known to be too long before its line feed arrives.
    splitter.feed(std::string(kMaxLineLength + 1, 'a'));
    QCOMPARE(splitter.next(line), LineSplitter::Result::TooLong);
}

void TestProtocol::splitterErrorIsFinal()
{
    LineSplitter splitter(4);
    std::string line;
    // The limit is 4 and "toolong" has 7 characters. The good "OK" behind it must not come out
    // either: after an oversized line the splitter no longer hands out anything.
    splitter.feed("toolong\nOK\n");
    QCOMPARE(splitter.next(line), LineSplitter::Result::TooLong);
    splitter.feed("OK\n");
    QCOMPARE(splitter.next(line), LineSplitter::Result::TooLong);
    // What is fed after the failure is thrown away, so a peer that keeps sending cannot make the
    // buffer grow.
    QCOMPARE(splitter.pending(), std::size_t{0});

    // Only reset() ends it: the splitter then starts over on what comes next
    // (a reused splitter, after a failed answer and a new connection).
    splitter.reset();
    QVERIFY(!splitter.failed());
    splitter.feed("OK\nST");
    QCOMPARE(splitter.next(line), LineSplitter::Result::Line);
    QCOMPARE(line, std::string("OK"));
    QCOMPARE(splitter.next(line), LineSplitter::Result::NeedMore);
    // Drops the unfinished "ST". Were it kept, the next line would come out as "STAB" and mix the
    // end of one connection with the start of another.
    splitter.reset();
    splitter.feed("AB\n");
    QCOMPARE(splitter.next(line), LineSplitter::Result::Line);
    QCOMPARE(line, std::string("AB"));
}

// The rows follow the order of choice: VELMARCH_SOCKET, then XDG_RUNTIME_DIR, then a folder in
// /tmp. The folder column is filled only for the last, the one place the program picks for itself.
void TestProtocol::socketPath_data()
{
    QTest::addColumn<QByteArray>("socket");
    QTest::addColumn<QByteArray>("runtime");
    QTest::addColumn<std::string>("path");
    QTest::addColumn<std::string>("folder");
    // Never straight in /tmp, where anyone may put a file of that name.
    const std::string folder = "/tmp/velmarch-" + std::to_string(geteuid());
    // For user 1000 this is /tmp/velmarch-1000/velmarch-client.sock; the number keeps the users'
    // folders apart.
    const std::string fallback = folder + "/velmarch-client.sock";
    QTest::newRow("VELMARCH_SOCKET first") << QByteArray("/x/my.sock") << QByteArray("/run/u")
                                           << std::string("/x/my.sock") << std::string();
    QTest::newRow("then the runtime folder")
        << QByteArray("") << QByteArray("/run/u") << std::string("/run/u/velmarch-client.sock")
        << std::string();
    QTest::newRow("then a folder of the uid in /tmp")
        << QByteArray("") << QByteArray("") << fallback << folder;
    QTest::newRow("unset is as empty") << QByteArray() << QByteArray() << fallback << folder;
}

void TestProtocol::socketPath()
{
    QFETCH(QByteArray, socket);
    QFETCH(QByteArray, runtime);
    QFETCH(std::string, path);
    // Keeps two cases apart: a null QByteArray removes the variable, an empty one sets it to
    // nothing. Both must lead to the same path.
    const auto set = [](const char *name, const QByteArray &value) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    };
    QFETCH(std::string, folder);
    set("VELMARCH_SOCKET", socket);
    set("XDG_RUNTIME_DIR", runtime);
    QCOMPARE(defaultSocketPath(), path);
    QCOMPARE(socketLocation().privateFolder, folder);
}

void TestProtocol::privateFolder_data()
{
    // How the folder is laid out before the check, under a fresh base.
    QTest::addColumn<QString>("layout");
    // Whether ensurePrivateFolder() may make the folder. Most rows that must fail set it to true,
    // to show that permission to create does not lead to repairing or replacing what is already
    // there.
    QTest::addColumn<bool>("create");
    QTest::addColumn<bool>("accepted");
    // A part of the message, which names the folder as well.
    QTest::addColumn<std::string>("why");

    QTest::newRow("missing, made") << u"missing"_s << true << true << std::string();
    QTest::newRow("missing, not made")
        << u"missing"_s << false << false << std::string("cannot open");
    QTest::newRow("ours, 0700") << u"0700"_s << false << true << std::string();
    QTest::newRow("ours, but 0755")
        << u"0755"_s << true << false << std::string("other users may enter it (mode 0755");
    // Entry for the group alone is enough to refuse the folder.
    QTest::newRow("ours, but 0710") << u"0710"_s << true << false << std::string("mode 0710");
    QTest::newRow("a link to a private folder")
        << u"link"_s << true << false << std::string("is a symbolic link");
    QTest::newRow("a file") << u"file"_s << true << false << std::string("is not a folder");
    // The folder has mode 0700, so its owner is the only thing wrong with it.
    QTest::newRow("someone else's")
        << u"other"_s << true << false << std::string("belongs to user 65534");
}

void TestProtocol::privateFolder()
{
    QFETCH(QString, layout);
    QFETCH(bool, create);
    QFETCH(bool, accepted);
    QFETCH(std::string, why);

    QTemporaryDir base;
    QVERIFY(base.isValid());
    const QString folder = base.filePath(u"velmarch"_s);
    const QByteArray path = QFile::encodeName(folder);
    if (layout == u"0700"_s || layout == u"0755"_s || layout == u"0710"_s || layout == u"other"_s) {
        QCOMPARE(::mkdir(path.constData(), 0700), 0);
        // The layout's name is read as an octal number: "0755" gives the mode rwxr-xr-x. It is set
        // by chmod() because mkdir() lets the umask take bits away.
        const mode_t mode = layout == u"other"_s ? 0700 : mode_t(layout.toUInt(nullptr, 8));
        QCOMPARE(::chmod(path.constData(), mode), 0);
        if (layout == u"other"_s) {
            // Only root may give a folder away, so the row is skipped for other users.
            if (::geteuid() != 0)
                QSKIP("needs root to give a folder to another user");
            QCOMPARE(::chown(path.constData(), 65534, 65534), 0);
        }
    } else if (layout == u"link"_s) {
        const QByteArray target = QFile::encodeName(base.filePath(u"target"_s));
        // The target would be accepted by itself, so the refusal can only come from the link.
        QCOMPARE(::mkdir(target.constData(), 0700), 0);
        QCOMPARE(::symlink(target.constData(), path.constData()), 0);
    } else if (layout == u"file"_s) {
        QFile file(folder);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    std::string error;
    // The path given is that of the folder, link or file itself; the row says whether it has to be
    // accepted.
    QCOMPARE(ensurePrivateFolder(path.toStdString(), create, error), accepted);
    if (accepted) {
        QCOMPARE(error, std::string());
        // Accepted means a real folder, seen by lstat() and so not through a link, with exactly
        // mode 0700. The mask 07777 takes in the set-id and sticky bits too. For the row that
        // creates the folder this checks how it was made.
        struct stat info
        {};
        QCOMPARE(::lstat(path.constData(), &info), 0);
        QVERIFY(S_ISDIR(info.st_mode));
        QCOMPARE(info.st_mode & 07777, mode_t{0700});
    } else {
        QVERIFY2(error.find(why) != std::string::npos, error.c_str());
        // The message has to name the folder, so that a user knows which one to put right.
        QVERIFY2(error.find(path.toStdString()) != std::string::npos, error.c_str());
    }
}

void TestProtocol::linkToASocketNotFollowed()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Longer than sun_path holds, which the connect does not mind.
    const QString deep = dir.filePath(QString(60, u'd') + u'/' + QString(60, u'e'));
    // Two folder names of 60 characters each push the path past the 108 bytes sun_path has on
    // Linux.
    QVERIFY(QDir().mkpath(deep));
    const std::string socketPath = QFile::encodeName(deep + u"/client.sock"_s).toStdString();
    // Guards the test itself: with a shorter path the long case would go untested without anyone
    // noticing.
    QVERIFY(socketPath.size() > sizeof(sockaddr_un::sun_path));
    const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    QVERIFY(server >= 0);
    // bind() needs a short name: bind in the folder itself.
    const std::string here = QDir::currentPath().toStdString();
    // A relative name depends on the current folder, which belongs to the whole process.
    QCOMPARE(::chdir(deep.toLocal8Bit().constData()), 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, "client.sock");
    const int bound = ::bind(server, reinterpret_cast<const sockaddr *>(&address), sizeof(address));
    // Goes back before the result of bind() is checked, because a failed check returns at once and
    // would leave later tests in the wrong folder.
    QCOMPARE(::chdir(here.c_str()), 0);
    QCOMPARE(bound, 0);
    // Nobody calls accept(): the kernel completes a connection as soon as there is room in the
    // queue, which is all the attempts below need.
    QCOMPARE(::listen(server, 4), 0);

    const std::string link = QFile::encodeName(dir.filePath(u"link.sock"_s)).toStdString();
    QCOMPARE(::symlink(socketPath.c_str(), link.c_str()), 0);
    const std::string file = QFile::encodeName(dir.filePath(u"file"_s)).toStdString();
    // The temporary QFile creates an empty file and closes it at the end of the statement.
    QFile(QString::fromStdString(file)).open(QIODevice::WriteOnly);

    // Returns 0 or the errno of the connect, saved before close() can change it. Each attempt has
    // its own socket, so a failed one does not affect the next.
    const auto attempt = [](const std::string &path) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int result = connectNoFollow(fd, path);
        const int error = result == 0 ? 0 : errno;
        ::close(fd);
        return error;
    };
    QCOMPARE(attempt(socketPath), 0);
    // The link points to the socket that has just accepted a connection, so ELOOP can only come
    // from not following it.
    QCOMPARE(attempt(link), ELOOP);
    // The remaining two keep their own errors, so a caller can tell a link, an ordinary file and
    // an absent path apart.
    QCOMPARE(attempt(file), ENOTSOCK);
    QCOMPARE(attempt(dir.filePath(u"missing"_s).toStdString()), ENOENT);
    ::close(server);
}

// Runs without an application object, as no test here needs an event loop.
QTEST_APPLESS_MAIN(TestProtocol)
#include "tst_protocol.moc"
