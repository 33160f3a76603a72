/*
 * Runs the code that names, encodes, saves, loads and lists speech files against real files in a
 * temporary folder. Most tests put raw bytes or an entry on disk, call one of the functions under
 * test, and compare both its result and what is left on disk. The functions report through text:
 * an empty string or an empty error means success, otherwise it is the message, compared word for
 * word where its wording is fixed. Qt Test calls init() and cleanup() around each test and each
 * data row, so nothing one row writes is seen by the next. The slots whose names end in _data fill
 * the rows that the slot of the same name then fetches.
 */
#include "files/filenames.h"
#include "files/messages.h"
#include "files/speechfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <qt_windows.h>
#endif

using namespace Qt::StringLiterals;
using namespace speechfiles;

namespace {

// The messages under test show paths with the system's own separators, while Qt joins paths with
// "/". Expected messages are built through this, or they would differ on Windows.
QString native(const QString &path) { return QDir::toNativeSeparators(path); }

// Creates the file or empties an existing one. It is opened without QIODevice::Text, so "\r\n" and
// a lone "\n" reach the disk as given on Windows too. The checks return from this helper only:
// after a failed write the calling test is marked as failed but runs on.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A file that cannot be opened gives a marker text with the reason instead of empty bytes. A
// comparison then fails with that reason in its output, and an unreadable file is not mistaken for
// an empty one.
QByteArray readBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<unreadable: " + file.errorString().toUtf8() + '>';
    return file.readAll();
}

// Permissions do not stop root, so the tests that rely on them skip there;
// on Windows Qt's permissions stand for the read-only attribute alone, which
// does not lock a folder or make a file unreadable.
bool permissionsCannotStopUs()
{
#ifdef Q_OS_UNIX
    // The effective user counts here, because that is the one the system checks file access
    // against.
    return geteuid() == 0;
#else
    return true;
#endif
}

#ifdef Q_OS_UNIX

// Lowers the system's limit on the size of a file this process writes for as
// long as it lives, for root as for anyone. A write past it fails with EFBIG
// only because setUpProcess() ran; without it the system would end the test.
class FileSizeLimit
{
public:
    // Only the soft limit is lowered; the hard limit is copied from the saved values. A process
    // without privileges may raise its soft limit back up to the hard one but could never raise a
    // lowered hard limit, so the destructor depends on this.
    explicit FileSizeLimit(rlim_t limit)
    {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        rlimit lowered = m_saved;
        lowered.rlim_cur = limit;
        m_active = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    // Puts the saved limits back on each way out of the scope, also when QSKIP returns early. If
    // lowering them failed, this sets the values that are in force anyway.
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &m_saved); }
    bool isActive() const { return m_active; }

private:
    rlimit m_saved{};
    bool m_active = false;
};
#else
// Windows has no limit on the size of a process's files.
class FileSizeLimit
{
public:
    // Takes the limit and ignores it. Since isActive() is false, failedWriteKeepsOldFile() skips
    // instead of expecting a write to fail.
    explicit FileSizeLimit(qint64) {}
    bool isActive() const { return false; }
};
#endif

} // namespace

// Each test works below m_dir, which init() replaces. A test may therefore leave files, links and
// pipes behind, but it must give back any permission it took from a folder, or the folder's
// content cannot be removed.
class TestSpeechFiles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // Round trips and decoding
    void roundTrip_data();
    void roundTrip();
    void loadBytes_data();
    void loadBytes();
    void everyByteValueLoadsAndSavesBack();

    // Encodings
    void decodesTheEncodingEditorsWrite_data();
    void decodesTheEncodingEditorsWrite();
    void savesAnsiOrElseUtf8_data();
    void savesAnsiOrElseUtf8();
    void limitsCountDecodedCharacters_data();
    void limitsCountDecodedCharacters();

    // Names
    void refusedNameWritesNothing_data();
    void refusedNameWritesNothing();
    void acceptedName_data();
    void acceptedName();
    void pathLongerThanWindowsTakesIsRefused();

    // What lies under the name
    void saveTarget_data();
    void saveTarget();
    void replacedFileKeepsItsPermissions();

    // Bounded loads
    void loadRefusesAFileOverTheLimit();
    void loadReadsNoFurtherThanTheSizeAtOpen();
    void linesAtAndOverTheLimits_data();
    void linesAtAndOverTheLimits();

    // Listing
    void listsOnlySpeechFiles();
    void listKeepsFileSystemOrder();
    void listEmptyFolder();
    void namesOfAnyBytesAreListedAndLoad();
    void fileNameBytesComeBackAsTheyWere();
    void listFailure_data();
    void listFailure();

    // Save failures
    void saveIntoMissingOrFileFolderFails_data();
    void saveIntoMissingOrFileFolderFails();
    void saveOntoFolderFails();
    void saveIntoReadOnlyFolderKeepsOldFile();
    void failedWriteKeepsOldFile();

    // Load failures
    void loadVanishedFileNamesIt();
    void loadFolderFails();
    void loadUnreadableFile();

private:
    // Stands for the folder the program keeps its speeches in. Tests that must notice a write
    // outside that folder use a subfolder named "program" instead and look at this one as the
    // place beside it.
    QString programFolder() const { return m_dir->path(); }
    // Only joins the path; nothing needs to exist there. The name may itself hold a subfolder, as
    // in "program/a".
    QString inFolder(const QString &name) const { return m_dir->filePath(name); }

    // Owns the folder of the current test. The folder and its content are removed when the pointer
    // is given its next folder in init(), or with the test object after the last test, so
    // cleanup() runs while it still exists.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestSpeechFiles::initTestCase()
{
    setUpProcess(); // as the program does at start
}

void TestSpeechFiles::init()
{
    // The new folder is made before the assignment destroys the old one, so two tests in a row
    // never get the same path.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestSpeechFiles::cleanup()
{
#ifdef Q_OS_UNIX
    // Qt's own removal of the folder passes over names that are not UTF-8.
    if (DIR *dir = opendir(QFile::encodeName(programFolder()).constData())) {
        while (const dirent *entry = readdir(dir)) {
            // The entry is removed by its raw bytes, relative to the open folder, so no conversion
            // to QString can change the name. AT_REMOVEDIR works like rmdir, so a folder with such
            // a name has to be empty by now. Names that are valid UTF-8 are left to QTemporaryDir.
            if (!QByteArrayView(entry->d_name).isValidUtf8())
                unlinkat(dirfd(dir), entry->d_name, entry->d_type == DT_DIR ? AT_REMOVEDIR : 0);
        }
        closedir(dir);
    }
#endif
}

// ---- Round trips and decoding ---------------------------------------------

void TestSpeechFiles::roundTrip_data()
{
    // The three columns follow one speech: the text given, the bytes expected on disk, and the
    // text a load returns. Saving adds one CR LF, and loading adds none to a line that has its
    // end, so "a" becomes the bytes 61 0D 0A and comes back as "a\r\n".
    QTest::addColumn<QString>("speech");
    QTest::addColumn<QByteArray>("fileBytes");
    QTest::addColumn<QString>("loaded");

    QTest::newRow("one line") << u"a"_s << QByteArray("a\r\n") << u"a\r\n"_s;
    // The speech already ends in a line break and still gets another, so saving and loading in
    // turn makes a speech one empty line longer each time.
    QTest::newRow("each save adds a line break")
        << u"a\r\n"_s << QByteArray("a\r\n\r\n") << u"a\r\n\r\n"_s;
    QTest::newRow("comma kept") << u"Hi, all"_s << QByteArray("Hi, all\r\n") << u"Hi, all\r\n"_s;
    QTest::newRow("quotes kept") << u"\"x, y\""_s << QByteArray("\"x, y\"\r\n")
                                 << u"\"x, y\"\r\n"_s;
    QTest::newRow("blanks kept") << u"  a ,  b  "_s << QByteArray("  a ,  b  \r\n")
                                 << u"  a ,  b  \r\n"_s;
    QTest::newRow("hash signs kept")
        << u"#1#, #TRUE#"_s << QByteArray("#1#, #TRUE#\r\n") << u"#1#, #TRUE#\r\n"_s;
    QTest::newRow("number keeps its digits")
        << u"007.50"_s << QByteArray("007.50\r\n") << u"007.50\r\n"_s;

    // For B0 to B9 the character code and the Windows-1252 byte are the same number, so the cast
    // to char gives the expected byte. In UTF-8 these values can only continue a sequence; a file
    // that starts with one is not valid UTF-8 and is read as ANSI.
    QString gestures;
    QByteArray gestureBytes;
    for (char16_t c = 0xB0; c <= 0xB9; ++c) {
        gestures += QChar(c);
        gestureBytes += char(c);
    }
    QTest::newRow("gesture characters are bytes B0 to B9") << gestures << gestureBytes + "\r\n"
                                                           << gestures + u"\r\n"_s;
    // The literal is split after \x80 because a hex escape takes in each hex digit that follows;
    // unsplit, the 5 would become part of the escape. Byte 80 is the euro sign in Windows-1252.
    QTest::newRow("Windows-1252 letters") << u"caf\u00e9 \u20ac5"_s
                                          << QByteArray("caf\xe9 \x80"
                                                        "5\r\n")
                                          << u"caf\u00e9 \u20ac5\r\n"_s;
    // Even an empty speech writes its line break, so it comes back as one empty line and not as
    // empty text.
    QTest::newRow("empty speech") << QString() << QByteArray("\r\n") << u"\r\n"_s;
}

// Takes one speech through encodeSpeech(), saveSpeech() and loadSpeechFile(). The bytes on disk
// are checked between saving and loading, so two errors that cancel each other out cannot pass.
void TestSpeechFiles::roundTrip()
{
    QFETCH(QString, speech);
    QFETCH(QByteArray, fileBytes);
    QFETCH(QString, loaded);

    const EncodedSpeech encoded = encodeSpeech(speech);
    QCOMPARE(encoded.encoding, Encoding::Ansi);
    // The name is given without an extension and the file is then looked for as speech.txt: the
    // save adds ".txt". An empty result means that it succeeded.
    QCOMPARE(saveSpeech(programFolder(), u"speech"_s, encoded.bytes), QString());

    const QString path = inFolder(u"speech.txt"_s);
    QCOMPARE(readBytes(path), fileBytes);
    const LoadedSpeech result = loadSpeechFile(path);
    QCOMPARE(result.error, QString());
    QCOMPARE(result.text, loaded);
}

void TestSpeechFiles::loadBytes_data()
{
    // CR LF, a lone LF and a lone CR each end one line and all come back as CR LF. A last line
    // without an end gets one.
    QTest::addColumn<QByteArray>("fileBytes");
    QTest::addColumn<QString>("loaded");

    // No bytes means no line, so nothing is added; a file with only a line break does hold one
    // empty line and keeps it.
    QTest::newRow("empty file") << QByteArray() << QString();
    QTest::newRow("no final line break") << QByteArray("a\r\nb") << u"a\r\nb\r\n"_s;
    QTest::newRow("lone LF") << QByteArray("a\nb\n") << u"a\r\nb\r\n"_s;
    QTest::newRow("lone CR") << QByteArray("a\rb") << u"a\r\nb\r\n"_s;
    // The LF ends "a", the CR then ends an empty line, and "b" gets the missing end: three line
    // ends in all. Only the order CR LF counts as one.
    QTest::newRow("LF CR is two line ends") << QByteArray("a\n\rb") << u"a\r\n\r\nb\r\n"_s;
    QTest::newRow("ends in lone CR") << QByteArray("a\r") << u"a\r\n"_s;
    QTest::newRow("mixed line ends") << QByteArray("a\r\nb\nc\r\nd") << u"a\r\nb\r\nc\r\nd\r\n"_s;
    // The first CR is not followed by LF and ends "a"; the CR LF after it ends an empty line. That
    // makes two line ends, not one or three.
    QTest::newRow("CR CR LF") << QByteArray("a\r\r\n") << u"a\r\n\r\n"_s;
    QTest::newRow("empty lines") << QByteArray("\r\n\r\n") << u"\r\n\r\n"_s;
    QTest::newRow("line break alone") << QByteArray("\n") << u"\r\n"_s;
    // The length 3 is given because the constructor would otherwise stop at the NUL. The _s
    // literal takes its length from the array and needs no such help.
    QTest::newRow("NUL kept") << QByteArray("a\0b", 3) << u"a\0b\r\n"_s;
}

void TestSpeechFiles::loadBytes()
{
    QFETCH(QByteArray, fileBytes);
    QFETCH(QString, loaded);

    const QString path = inFolder(u"speech.txt"_s);
    writeBytes(path, fileBytes);
    const LoadedSpeech result = loadSpeechFile(path);
    QCOMPARE(result.error, QString());
    QCOMPARE(result.text, loaded);
}

// Shows that reading as ANSI loses nothing. CR and LF are left out because a load rewrites line
// ends, which leaves 254 byte values.
void TestSpeechFiles::everyByteValueLoadsAndSavesBack()
{
    QByteArray bytes;
    for (int b = 0; b < 256; ++b) {
        if (b != '\r' && b != '\n')
            bytes += char(b);
    }
    const QString path = inFolder(u"bytes.txt"_s);
    writeBytes(path, bytes + "\r\n");

    const LoadedSpeech result = loadSpeechFile(path);
    QCOMPARE(result.error, QString());
    // One character for each of the 254 bytes plus the CR LF makes 256. A decoder that joined or
    // dropped bytes would give another count.
    QCOMPARE(result.text.size(), bytes.size() + 2);
    QCOMPARE(result.text.front(), QChar(u'\0'));
    // Windows-1252 assigns no character to 81, 8D, 8F, 90 and 9D. They must not turn into the
    // replacement character, since one character for several bytes could not be turned back into
    // the right one.
    QVERIFY(!result.text.contains(QChar::ReplacementCharacter));

    // Saving what was loaded, less the line break that saving adds, gives the file back.
    const EncodedSpeech again = encodeSpeech(QStringView(result.text).chopped(2));
    QCOMPARE(again.encoding, Encoding::Ansi);
    QCOMPARE(again.bytes, bytes + "\r\n");
}

// ---- Encodings ---------------------------------------------------------------

namespace {

// Gives the text as a UTF-16 file with its byte order mark in front: "a" is FF FE 61 00
// little-endian and FE FF 00 61 big-endian. It works on code units and checks no pairs, so the
// rows can also build broken surrogates.
QByteArray utf16(const QString &text, bool littleEndian)
{
    QByteArray bytes = littleEndian ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF");
    for (const QChar c : text) {
        const char high = char(c.unicode() >> 8);
        const char low = char(c.unicode() & 0xFF);
        bytes.append(littleEndian ? low : high).append(littleEndian ? high : low);
    }
    return bytes;
}

} // namespace

void TestSpeechFiles::decodesTheEncodingEditorsWrite_data()
{
    // The encoding is expected for refused files as well, since it is known from the mark before
    // the content proves wrong. In a refused row the text is empty; in a row that loads the
    // problem is empty.
    QTest::addColumn<QByteArray>("fileBytes");
    QTest::addColumn<Encoding>("encoding");
    QTest::addColumn<QString>("loaded");  // when read
    QTest::addColumn<QString>("problem"); // when refused

    const QString cafe = u"caf\u00E9 \u2019q\u2019 \u20AC"_s;
    QTest::newRow("UTF-8 with its mark")
        << "\xEF\xBB\xBF" + cafe.toUtf8() << Encoding::Utf8 << cafe + u"\r\n"_s << QString();
    QTest::newRow("UTF-8 without a mark") << cafe.toUtf8() + "\r\n"
                                          << Encoding::Utf8 << cafe + u"\r\n"_s << QString();
    // Only the first mark is dropped. The second is content and stays as the character U+FEFF.
    QTest::newRow("UTF-8 keeps a second mark") << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBFx")
                                               << Encoding::Utf8 << u"\uFEFFx\r\n"_s << QString();
    // After the mark nothing is left, so there is no line to end and the text is empty, just as
    // for an empty file; the encoding is still reported as UTF-8.
    QTest::newRow("the mark alone")
        << QByteArray("\xEF\xBB\xBF") << Encoding::Utf8 << QString() << QString();
    // These bytes are valid as UTF-8 too. Plain ASCII is reported as ANSI, so the encoding does
    // not depend on which check comes first.
    QTest::newRow("ASCII is ANSI")
        << QByteArray("plain\r\n") << Encoding::Ansi << u"plain\r\n"_s << QString();
    QTest::newRow("Windows-1252 letters")
        << QByteArray("caf\xE9 \x80") << Encoding::Ansi << u"caf\u00E9 \u20AC\r\n"_s << QString();
    // A formatted speech: a gesture byte after a letter that would start UTF-8.
    QTest::newRow("gesture byte is never UTF-8") << QByteArray("\xC3\xA9 \xB5") << Encoding::Ansi
                                                 << u"\u00C3\u00A9 \u00B5\r\n"_s << QString();
    // The emoji lies outside the BMP and takes two UTF-16 code units, so this row shows that a
    // proper surrogate pair is let through and comes back whole.
    const QString russian =
        u"\u041F\u0440\u0438\u0432\u0435\u0442 \U0001F600\r\n\u0432\u0441\u0435\u043C"_s;
    QTest::newRow("UTF-16 little-endian")
        << utf16(russian, true) << Encoding::Utf16LittleEndian << russian + u"\r\n"_s << QString();
    QTest::newRow("UTF-16 big-endian, lone LF")
        << utf16(u"a\nb"_s, false) << Encoding::Utf16BigEndian << u"a\r\nb\r\n"_s << QString();
    // The mark and two characters are 6 bytes; without the last one 5 remain, and "b" has lost its
    // high byte.
    QTest::newRow("UTF-16 odd length")
        << utf16(u"ab"_s, true).chopped(1) << Encoding::Utf16LittleEndian << QString()
        << u"it is marked as UTF-16, but it holds an odd number of bytes, so its last character "
           u"is cut in half"_s;
    // The line number counts lines as a load does, so the rows that follow mix line ends to prove
    // the count.
    const QString broken = u"it is marked as UTF-16, but line %1 holds half of a character "
                           u"written in two parts (a broken surrogate pair)"_s;
    QTest::newRow("UTF-16 high surrogate alone")
        << utf16(u"a\r\nb"_s + QChar(0xD83D) + u"c"_s, true) << Encoding::Utf16LittleEndian
        << QString() << broken.arg(2);
    QTest::newRow("UTF-16 low surrogate alone at the end")
        << utf16(u"a\rb\nc"_s + QChar(0xDE00), false) << Encoding::Utf16BigEndian << QString()
        << broken.arg(3);
    // Without a mark, a stray E9 makes a file ANSI, as in the row "Windows-1252 letters". With the
    // mark there is no falling back: the file is refused, and the line with the bad byte is named.
    QTest::newRow("UTF-8 mark, invalid after it")
        << QByteArray("\xEF\xBB\xBFok\r\nbad \xE9") << Encoding::Utf8 << QString()
        << u"it is marked as UTF-8, but line 2 holds bytes that are not valid UTF-8"_s;
}

// Checks decodeSpeech() on the bytes alone and then loadSpeechFile() on a file that holds them, so
// both must agree on text and problem. Only the load knows the path and puts it into the message.
void TestSpeechFiles::decodesTheEncodingEditorsWrite()
{
    QFETCH(QByteArray, fileBytes);
    QFETCH(Encoding, encoding);
    QFETCH(QString, loaded);
    QFETCH(QString, problem);

    const DecodedSpeech decoded = decodeSpeech(fileBytes);
    QCOMPARE(decoded.encoding, encoding);
    QCOMPARE(decoded.problem, problem);
    QCOMPARE(decoded.text, loaded);

    // A load says the same, naming the file.
    const QString path = inFolder(u"speech.txt"_s);
    writeBytes(path, fileBytes);
    const LoadedSpeech result = loadSpeechFile(path);
    QCOMPARE(result.text, loaded);
    // The problem is a part of a sentence; the load adds the words before it and the full stop.
    // Both values go into one arg() call, so a "%" sign in the path is not taken for a place to
    // fill.
    QCOMPARE(result.error,
             problem.isEmpty()
                 ? QString()
                 : u"Cannot load the speech from \"%1\": %2."_s.arg(native(path), problem));
}

void TestSpeechFiles::savesAnsiOrElseUtf8_data()
{
    // The column ansiBytes counts only where the encoding is ANSI; for UTF-8 rows the test builds
    // the expected bytes from the speech, and the column stays empty.
    QTest::addColumn<QString>("speech");
    QTest::addColumn<Encoding>("encoding");
    QTest::addColumn<QByteArray>("ansiBytes");

    QTest::newRow("every character fits")
        << u"caf\u00E9 \u00B5 \u20AC"_s << Encoding::Ansi << QByteArray("caf\xE9 \xB5 \x80\r\n");
    QTest::newRow("Cyrillic") << u"\u041F\u0440\u0438\u0432\u0435\u0442"_s << Encoding::Utf8
                              << QByteArray();
    QTest::newRow("outside the BMP") << u"hi \U0001F600"_s << Encoding::Utf8 << QByteArray();
    // Characters that fit, but whose bytes would read back as something else.
    QTest::newRow("bytes that are UTF-8") << u"\u00C3\u00A9"_s << Encoding::Utf8 << QByteArray();
    // In Windows-1252 these three letters are EF BB BF. A load would take them for the UTF-8 mark
    // and drop them, so "a" alone would come back.
    QTest::newRow("starts with the UTF-8 mark's bytes")
        << u"\u00EF\u00BB\u00BFa"_s << Encoding::Utf8 << QByteArray();
    // As ANSI the file would be FF FE 61 0D 0A. A load would see a little-endian mark in 5 bytes,
    // an odd number, and refuse the speech that was just saved.
    QTest::newRow("starts with a UTF-16 mark's bytes")
        << u"\u00FF\u00FEa"_s << Encoding::Utf8 << QByteArray();
}

// Whatever the encoding, a saved speech loads back whole.
void TestSpeechFiles::savesAnsiOrElseUtf8()
{
    QFETCH(QString, speech);
    QFETCH(Encoding, encoding);
    QFETCH(QByteArray, ansiBytes);

    const EncodedSpeech encoded = encodeSpeech(speech);
    QCOMPARE(encoded.encoding, encoding);
    if (encoding == Encoding::Ansi)
        QCOMPARE(encoded.bytes, ansiBytes);
    else
        QCOMPARE(encoded.bytes, "\xEF\xBB\xBF" + speech.toUtf8() + "\r\n");
    // The encoded bytes are written unchanged; saveSpeech() gets bytes, not text, so the choice of
    // encoding is made before it is called.
    QCOMPARE(saveSpeech(programFolder(), u"speech"_s, encoded.bytes), QString());
    const LoadedSpeech loaded = loadSpeechFile(inFolder(u"speech.txt"_s));
    QCOMPARE(loaded.error, QString());
    QCOMPARE(loaded.encoding, encoding);
    QCOMPARE(loaded.text, speech + u"\r\n"_s);
}

void TestSpeechFiles::limitsCountDecodedCharacters_data()
{
    QTest::addColumn<QByteArray>("fileBytes");
    QTest::addColumn<bool>("loads");

    // Twice as many bytes as characters: only the characters count.
    const QString longest(MaxLineLength, QChar(0x00E9));
    // The longest line is 32768 characters, here 65536 bytes in UTF-8 and, with the mark, 65538 in
    // UTF-16. A limit that counted bytes would refuse both rows.
    QTest::newRow("UTF-8, the longest line") << longest.toUtf8() << true;
    QTest::newRow("UTF-16, the longest line") << utf16(longest, true) << true;
    QTest::newRow("UTF-8, one character more") << (longest + u"x"_s).toUtf8() << false;
    QTest::newRow("UTF-16, one character more") << utf16(longest + u"x"_s, false) << false;
    // The line feeds end as many lines as are allowed, and the "a" without an end is one line
    // more.
    QTest::newRow("UTF-16, one line too many")
        << utf16(u"\n"_s.repeated(MaxLoadLines) + u"a"_s, true) << false;
}

void TestSpeechFiles::limitsCountDecodedCharacters()
{
    QFETCH(QByteArray, fileBytes);
    QFETCH(bool, loads);

    const QString path = inFolder(u"speech.txt"_s);
    writeBytes(path, fileBytes);
    const LoadedSpeech result = loadSpeechFile(path);
    // A load gives either a text or an error, never both and, for these rows, never neither.
    QCOMPARE(result.error.isEmpty(), loads);
    QCOMPARE(result.text.isEmpty(), !loads);
    if (!loads)
        QVERIFY2(result.error.contains(u"more than the limit"_s), qPrintable(result.error));
}

// ---- Names ------------------------------------------------------------------

void TestSpeechFiles::refusedNameWritesNothing_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("problem");

    // Each refusal says what to type instead, with the name made good when
    // anything of it is left.
    const QString separatorProblem =
        u"The name \"%1\" contains \"%2\"; a speech name cannot contain \"/\" or \"\\\". Type the "
        u"name without them, for example \"%3\"."_s;
    // The message names the separator it found, and its example puts "-" in its place.
    QTest::newRow("slash") << u"a/b"_s << separatorProblem.arg(u"a/b"_s, u"/"_s, u"a-b"_s);
    QTest::newRow("backslash") << u"a\\b"_s << separatorProblem.arg(u"a\\b"_s, u"\\"_s, u"a-b"_s);
    // The example must itself be a name that would be accepted, so the dots at the start and a "-"
    // left in front go too: "../escape" gives "escape" and "/tmp/escape" gives "tmp-escape".
    QTest::newRow("parent folder")
        << u"../escape"_s << separatorProblem.arg(u"../escape"_s, u"/"_s, u"escape"_s);
    QTest::newRow("absolute path")
        << u"/tmp/escape"_s << separatorProblem.arg(u"/tmp/escape"_s, u"/"_s, u"tmp-escape"_s);
    const QString dotProblem = u"The name \"%1\" starts with \".\"; the file would be hidden, "
                               u"and the list of speech files would never show it. Type the name "
                               u"without the \".\" at its start%2."_s;
    // Goes into the second place of the messages above and below. When nothing is left of a name
    // to suggest, an empty string goes there and the sentence simply ends.
    const QString example = u", for example \"%1\""_s;
    QTest::newRow("dot") << u"."_s << dotProblem.arg(u"."_s, QString());
    QTest::newRow("dot dot") << u".."_s << dotProblem.arg(u".."_s, QString());
    QTest::newRow("hidden name") << u".speech"_s
                                 << dotProblem.arg(u".speech"_s, example.arg(u"speech"_s));
    // Counted as a hidden name, not as an empty name with its extension, so what remains without
    // the dot, "txt", is suggested.
    QTest::newRow("dot and the extension")
        << u".txt"_s << dotProblem.arg(u".txt"_s, example.arg(u"txt"_s));
    const QString controlProblem = u"The name contains %1; a speech name cannot contain tabs, "
                                   u"line breaks or other control characters. Type the name "
                                   u"without them%2."_s;
    QTest::newRow("tab") << u"a\tb"_s << controlProblem.arg(u"a tab"_s, example.arg(u"ab"_s));
    // CR and LF together are reported as one line break, and both are missing from the example.
    QTest::newRow("line break") << u"a\r\nb"_s
                                << controlProblem.arg(u"a line break"_s, example.arg(u"ab"_s));
    // The literal keeps its NUL because _s takes the length from the array. A name cut at the NUL
    // would end up as "a" and be accepted.
    QTest::newRow("NUL") << u"a\0b"_s
                         << controlProblem.arg(u"a control character"_s, example.arg(u"ab"_s));
    QTest::newRow("DEL") << u"a\u007f"_s
                         << controlProblem.arg(u"a control character"_s, example.arg(u"a"_s));
    // The only character is the refused one, so there is no example to give.
    QTest::newRow("unit separator")
        << u"\u001f"_s << controlProblem.arg(u"a control character"_s, QString());
    QTest::newRow("empty") << QString() << u"Enter a name for the speech file."_s;
    const QString blank =
        u"The name holds only blanks; enter a name with at least one letter or digit."_s;
    QTest::newRow("blanks only") << u"   "_s << blank;
    // Blanks in front of the extension do not make a name, and the extension is recognised in
    // capitals too. With no blank before it the name would be refused for its dot instead.
    QTest::newRow("blanks and .txt") << u"  .TXT"_s << blank;
    // A no-break space counts as a blank like the ordinary one; otherwise the file would show in
    // the list as an empty name.
    QTest::newRow("no-break space") << u"\u00A0"_s << blank;
#ifdef Q_OS_WIN
    const QString tooLong = u"The name is too long: the file \"%1\" would have a name of %2 "
                            u"characters, and a file name may have at most 255 characters, "
                            u"\".txt\" included. Type a shorter name."_s;
    // A name that is too long is shortened in the message: its first 40 characters, an ellipsis,
    // its last 8, and the extension.
    const QString shown = QString(40, u'x') + u"\u2026"_s + QString(8, u'x') + u".txt"_s;
    QTest::newRow("one character too long") << QString(252, u'x') << tooLong.arg(shown).arg(256);
    // The extension is already there and is not added again, so this is the same 252 + 4 = 256
    // characters as the row before.
    QTest::newRow("too long with its .txt")
        << QString(252, u'x') + u".txt"_s << tooLong.arg(shown).arg(256);
#else
    const QString tooLong = u"The name is too long: the file \"%1\" would have a name of %2 "
                            u"bytes, and a file name may have at most 255 bytes, \".txt\" "
                            u"included (in UTF-8 a letter such as \"\u00E9\" takes 2 bytes, and "
                            u"most other characters 3). Type a shorter name."_s;
    // 252 letters and the 4 bytes of ".txt" make 256, one more than the limit.
    QTest::newRow("one byte too long")
        << QString(252, u'x')
        << tooLong.arg(QString(40, u'x') + u"\u2026"_s + QString(8, u'x') + u".txt"_s).arg(256);
    // 126 letters of 2 bytes each and ".txt" make 256 bytes. A check that counted characters would
    // see only 130 and accept the name.
    QTest::newRow("two-byte letters")
        << QString(126, QChar(0xE9))
        << tooLong.arg(QString(40, QChar(0xE9)) + u"\u2026"_s + QString(8, QChar(0xE9)) + u".txt"_s)
               .arg(256);
#endif
#ifdef Q_OS_WIN
    // Names Windows would take for a device, an alternate stream of another
    // file, or a pattern, or would shorten.
    const QString device = u"The name \"%1\" cannot be used; Windows keeps the names CON, PRN, "
                           u"AUX, NUL, CONIN$, CONOUT$, CLOCK$, COM1 to COM9 and LPT1 to LPT9 for "
                           u"devices, also with an extension after them. Type the name with a "
                           u"word before it, for example \"my %1\"."_s;
    QTest::newRow("CON") << u"CON"_s << device.arg(u"CON"_s);
    QTest::newRow("console input") << u"CONIN$"_s << device.arg(u"CONIN$"_s);
    QTest::newRow("console output, lower case") << u"conout$"_s << device.arg(u"conout$"_s);
    // The part before the dot decides, in capitals or not, so an added extension does not make a
    // device name usable.
    QTest::newRow("clock, with an extension") << u"Clock$.notes"_s << device.arg(u"Clock$.notes"_s);
    QTest::newRow("lower case") << u"nul"_s << device.arg(u"nul"_s);
    QTest::newRow("with an extension") << u"aux.txt"_s << device.arg(u"aux.txt"_s);
    // The blank between the device name and the dot does not count either.
    QTest::newRow("blank before the extension") << u"com9 .notes"_s << device.arg(u"com9 .notes"_s);
    // Windows also takes the superscript digits 1, 2 and 3 for port numbers, so this is LPT1.
    QTest::newRow("superscript port") << u"LPT\u00B9"_s << device.arg(u"LPT\u00B9"_s);
    const QString character = u"The name \"%1\" contains \"%2\"; on Windows a speech name cannot "
                              u"contain any of < > : \" | ? *. Type the name without them, for "
                              u"example \"%3\"."_s;
    QTest::newRow("colon: a stream of the file a")
        << u"a:b"_s << character.arg(u"a:b"_s, u":"_s, u"ab"_s);
    QTest::newRow("drive") << u"c:x"_s << character.arg(u"c:x"_s, u":"_s, u"cx"_s);
    // The message names the first refused character, while the example leaves out both.
    QTest::newRow("wildcards") << u"a*?"_s << character.arg(u"a*?"_s, u"*"_s, u"a"_s);
    QTest::newRow("quote") << u"say \"hi\""_s
                           << character.arg(u"say \"hi\""_s, u"\""_s, u"say hi"_s);
    QTest::newRow("pipe") << u"a|b"_s << character.arg(u"a|b"_s, u"|"_s, u"ab"_s);
    const QString end = u"The name \"%1\" ends in a dot or a blank, which Windows drops from the "
                        u"end of a name. Type the name without them at its end, for example "
                        u"\"speech\"."_s;
    QTest::newRow("trailing dot") << u"speech."_s << end.arg(u"speech."_s);
    QTest::newRow("trailing blank") << u"speech "_s << end.arg(u"speech "_s);
#endif
}

// Checks the message from speechNameProblem() and from saveSpeech(), then that the refused save
// left no trace beside the folder, in it or below it.
void TestSpeechFiles::refusedNameWritesNothing()
{
    QFETCH(QString, name);
    QFETCH(QString, problem);

    // The empty name is checked only through saveSpeech(), which must refuse it with the problem
    // of its row.
    if (!name.isEmpty())
        QCOMPARE(speechNameProblem(name), problem);

    // The program folder is a subfolder, so a write beside it would show too.
    const QString folder = inFolder(u"program"_s);
    QVERIFY(QDir().mkdir(folder));
    // Gives a name such as "a/b" a folder it could land in. Without it a write through the
    // separator would fail by itself, and the test could not tell that from a refusal.
    QVERIFY(QDir().mkdir(inFolder(u"program/a"_s)));
    QCOMPARE(saveSpeech(folder, name, "x\r\n"), problem);

    // Hidden entries are included, because a file written for a name like ".speech" would not show
    // otherwise.
    const auto entries = [](const QString &path) {
        return QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    };
    QCOMPARE(entries(programFolder()), QStringList{u"program"_s});
    QCOMPARE(entries(folder), QStringList{u"a"_s});
    QCOMPARE(entries(inFolder(u"program/a"_s)), QStringList());
}

void TestSpeechFiles::acceptedName_data()
{
    // The file name is written out in each row, since the extension is added to some names and not
    // to others.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("fileName");

    QTest::newRow("plain") << u"speech"_s << u"speech.txt"_s;
    QTest::newRow("blanks and comma") << u"Hi, all"_s << u"Hi, all.txt"_s;
    QTest::newRow("dots inside") << u"a..b"_s << u"a..b.txt"_s;
    QTest::newRow("already ends in .txt") << u"a.txt"_s << u"a.txt"_s;
    // An extension already typed is recognised whatever its capitals and is kept as typed.
    QTest::newRow("already ends in .TXT") << u"Speech.TxT"_s << u"Speech.TxT"_s;
    QTest::newRow("blanks before .txt") << u"a  .txt"_s << u"a  .txt"_s;
    // Only ".txt" itself counts as the extension; one that merely starts like it gets ".txt"
    // added.
    QTest::newRow("another extension") << u"a.text"_s << u"a.text.txt"_s;
    QTest::newRow("non-Latin letters")
        << u"\u00e9t\u00e9 \u4e2d"_s << u"\u00e9t\u00e9 \u4e2d.txt"_s;
    // "~" is a home folder only to a shell. It must stay an ordinary file in the program folder.
    QTest::newRow("looks like a home folder") << u"~"_s << u"~.txt"_s;
#ifdef Q_OS_WIN
    // (A name of 255 characters, the most a file name may have, fits in no
    // folder unless long paths are enabled: pathLongerThanWindowsTakesIsRefused.)
    // Close to a device name, but none.
    QTest::newRow("device name inside a word") << u"CONSOLE"_s << u"CONSOLE.txt"_s;
    // The device ports end at 9, so a check that looked only at the first four characters would
    // wrongly refuse this name.
    QTest::newRow("port ten") << u"com10"_s << u"com10.txt"_s;
    QTest::newRow("device name after the dot") << u"speech.con"_s << u"speech.con.txt"_s;
#else
    // The longest a file system takes: 255 bytes of UTF-8.
    QTest::newRow("longest name") << QString(251, u'x') << QString(251, u'x') + u".txt"_s;
    // 251 letters and the typed ".txt" are exactly 255 bytes. Adding the extension again would
    // push the name over the limit.
    QTest::newRow("longest name with its .txt")
        << QString(251, u'y') + u".txt"_s << QString(251, u'y') + u".txt"_s;
    // 125 letters of 2 bytes, the "x" and ".txt" are 250 + 1 + 4 = 255 bytes.
    QTest::newRow("longest name of two-byte letters")
        << QString(125, QChar(0xE9)) + u"x"_s << QString(125, QChar(0xE9)) + u"x.txt"_s;
    QTest::newRow("ends in dots") << u"a..."_s << u"a....txt"_s;
    QTest::newRow("wildcard characters") << u"a*?<>|:b"_s << u"a*?<>|:b.txt"_s;
    // Qt takes a path that starts with ":" for a resource inside the program. The folder comes
    // first in the path, so the name has to work as an ordinary file.
    QTest::newRow("looks like a Qt resource path") << u":res"_s << u":res.txt"_s;
#endif
}

// Follows a name through its whole life: checked, turned into a path, saved, listed and loaded by
// the listed name.
void TestSpeechFiles::acceptedName()
{
    QFETCH(QString, name);
    QFETCH(QString, fileName);

    QCOMPARE(speechNameProblem(name), QString());
    const QString path = speechFilePath(programFolder(), name);
    QCOMPARE(path, programFolder() + u'/' + fileName);
    QCOMPARE(saveSpeech(programFolder(), name, "x\r\n"), QString());
    QCOMPARE(readBytes(path), QByteArray("x\r\n"));

    // Listed and loaded back as a user would: through the name in the list.
    const SpeechList list = listSpeechFiles(programFolder());
    QCOMPARE(list.names, QStringList{fileName});
    // listedFilePath() takes a name from the list, with its extension, while speechFilePath()
    // takes a name as typed. For an accepted name both must lead to the same file.
    const QString listedPath = listedFilePath(programFolder(), list.names.front());
    QCOMPARE(listedPath, path);
    const LoadedSpeech loaded = loadSpeechFile(listedPath);
    QCOMPARE(loaded.error, QString());
    QCOMPARE(loaded.text, u"x\r\n"_s);
}

// A path Windows would refuse is refused before anything is written, saying
// how long a name may be in that folder. The folder need not exist: the
// length is looked at first.
void TestSpeechFiles::pathLongerThanWindowsTakesIsRefused()
{
#ifndef Q_OS_WIN
    QSKIP("only Windows limits the whole path of a file it creates");
#else
    using Query = BOOLEAN(WINAPI *)();
    // The function is looked up while running because a Windows without it would not start a
    // program linked to it. A null result is treated like long paths being off. The step through
    // void * avoids a compiler warning about casting between unlike function types.
    const auto query = reinterpret_cast<Query>(reinterpret_cast<void *>(
        ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "RtlAreLongPathsEnabled")));
    if (query && query())
        QSKIP("long paths are enabled on this system");
    // The two parts of 60 characters leave fewer than 136 for the file name, so the limit on the
    // whole path is reached well before the 255 characters a name may have.
    const QString folder = programFolder() + u'/' + QString(60, u'f') + u'/' + QString(60, u'g');
    const qsizetype folderLength = QDir::toNativeSeparators(folder).size() + 1;
    // 259 is the Windows limit of 260 less the closing NUL. With a program folder of 40
    // characters, folderLength is 40 + 122 + 1 = 163 and room is 96, the ".txt" included.
    const qsizetype room = 259 - folderLength;
    QVERIFY(room > 10);
    const QString fits(room - 4, u'n');
    // 92 letters and ".txt" fill a room of 96 exactly. The folder does not exist, so another
    // problem may be reported; it just must not be the length.
    QCOMPARE(checkSaveTarget(folder, fits).problem.contains(u"too long"_s), false);

    const QString over = fits + u'n';
    const QString path = folder + u'/' + over + u".txt"_s;
    // One letter more makes the path 260 characters. The message must also give the room, as that
    // is the number a user can act on.
    const SaveTarget target = checkSaveTarget(folder, over);
    QCOMPARE(target.problem, messages::pathTooLong(path, 260, 259, room));
    QVERIFY2(target.problem.contains(u"may have at most %1 characters"_s.arg(room)),
             qPrintable(target.problem));
    QCOMPARE(saveSpeech(folder, over, "x\r\n"), target.problem);
    // A folder too deep for any name says so.
    const QString deep = folder + u'/' + QString(room, u'h');
    // The deep folder's path is already 259 characters long, so not even the separator fits after
    // it.
    QVERIFY2(checkSaveTarget(deep, u"a"_s).problem.contains(u"leaves no room"_s),
             qPrintable(checkSaveTarget(deep, u"a"_s).problem));
#endif
}

// ---- What lies under the name ----------------------------------------------

void TestSpeechFiles::saveTarget_data()
{
    // The entry is a keyword that saveTarget() turns into a file, folder, pipe or link, since rows
    // are made before the folder of their test exists.
    QTest::addColumn<QString>("entry"); // what is at <folder>/speech.txt
    QTest::addColumn<bool>("replaces");
    QTest::addColumn<QString>("reason"); // why it is refused; empty when it is not

    QTest::newRow("nothing") << u"nothing"_s << false << QString();
    QTest::newRow("a speech file") << u"file"_s << true << QString();
    QTest::newRow("a folder") << u"folder"_s << false << u"it is not an ordinary file"_s;
#ifdef Q_OS_UNIX
    QTest::newRow("a named pipe") << u"pipe"_s << false << u"it is not an ordinary file"_s;
    const QString link =
        u"it is a symbolic link, and speech files are never read or written through a link"_s;
    QTest::newRow("link to a file outside") << u"link"_s << false << link;
    QTest::newRow("link to nothing") << u"dangling link"_s << false << link;
    // A link is refused for being a link, not for where it leads, so one that stays inside the
    // folder is refused as well.
    QTest::newRow("link to a speech in the folder") << u"inner link"_s << false << link;
#endif
}

// A link is neither written through nor replaced, and loading it reads
// nothing; the target, inside the folder or outside, stays as it was.
void TestSpeechFiles::saveTarget()
{
    QFETCH(QString, entry);
    QFETCH(bool, replaces);
    QFETCH(QString, reason);

    // The program folder is a subfolder, so that outside.txt and the target of the dangling link
    // lie outside it but still inside the temporary folder.
    const QString folder = inFolder(u"program"_s);
    QVERIFY(QDir().mkdir(folder));
    const QString path = folder + u"/speech.txt"_s;
    const QString outside = inFolder(u"outside.txt"_s);
    const QString inner = folder + u"/inner.txt"_s;
    // Two files with known bytes are there in each row, not only for the links. A save that
    // followed a link would change one of them and is caught by the comparisons after it.
    writeBytes(outside, "outside\r\n");
    writeBytes(inner, "inner\r\n");
    if (entry == u"file"_s)
        writeBytes(path, "old\r\n");
    else if (entry == u"folder"_s)
        QVERIFY(QDir().mkdir(path));
#ifdef Q_OS_UNIX
    const auto linkTo = [&](const QString &target) {
        QCOMPARE(symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()),
                 0);
    };
    // A plain open of a pipe waits until somebody opens the other end. A save that opened it that
    // way would hang the test rather than fail it, so the entry's kind has to be found out first.
    if (entry == u"pipe"_s)
        QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0644), 0);
    else if (entry == u"link"_s)
        linkTo(outside);
    else if (entry == u"dangling link"_s)
        linkTo(inFolder(u"nowhere.txt"_s));
    else if (entry == u"inner link"_s)
        linkTo(inner);
#endif

    const SaveTarget target = checkSaveTarget(folder, u"speech"_s);
    // The path is given even when the target is refused; the message names it.
    QCOMPARE(target.path, path);
    QCOMPARE(target.replaces, replaces);
    const QString problem = reason.isEmpty()
                                ? QString()
                                : u"Cannot save the speech to \"%1\": %2."_s.arg(native(path),
                                                                                 reason);
    QCOMPARE(target.problem, problem);
    // The save must refuse for itself with the same message, because a caller need not have asked
    // checkSaveTarget() first.
    QCOMPARE(saveSpeech(folder, u"speech"_s, "new\r\n"), problem);

    QCOMPARE(readBytes(outside), QByteArray("outside\r\n"));
    QCOMPARE(readBytes(inner), QByteArray("inner\r\n"));
    // Writing through the dangling link would have created this file.
    QVERIFY(!QFileInfo::exists(inFolder(u"nowhere.txt"_s)));
    if (reason.isEmpty()) {
        QCOMPARE(readBytes(path), QByteArray("new\r\n"));
    } else if (entry.contains(u"link"_s)) {
        // The link must still be a link: replacing it by a file would leave its target untouched
        // but destroy the link.
        QVERIFY(QFileInfo(path).isSymLink());
        const LoadedSpeech loaded = loadSpeechFile(path);
        QCOMPARE(loaded.error,
                 u"Cannot load the speech from \"%1\": %2."_s.arg(native(path), reason));
        QCOMPARE(loaded.text, QString());
    }
    // No temporary file is left, whatever happened.
    QStringList left = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                              QDir::NoDotAndDotDot);
    left.sort();
    // The list is the same in each row: speech.txt is either the entry made above or, for
    // "nothing", the file just saved. The filter includes system entries because Qt counts pipes
    // and broken links among them.
    QCOMPARE(left, (QStringList{u"inner.txt"_s, u"speech.txt"_s}));
}

void TestSpeechFiles::replacedFileKeepsItsPermissions()
{
#ifndef Q_OS_UNIX
    QSKIP("Windows files have no permission bits to keep");
#else
    const QString path = inFolder(u"speech.txt"_s);
    writeBytes(path, "old\r\n");
    // 0640 differs from the 0644 a new file gets under the common umask of 022, so kept
    // permissions can be told from fresh ones.
    QCOMPARE(chmod(QFile::encodeName(path).constData(), 0640), 0);
    QCOMPARE(saveSpeech(programFolder(), u"speech"_s, "new\r\n"), QString());
    // The word struct is needed because stat is also the name of the function called next.
    struct stat info
    {};
    QCOMPARE(stat(QFile::encodeName(path).constData(), &info), 0);
    // The mask drops the bits of st_mode that hold the kind of file and leaves only the
    // permissions.
    QCOMPARE(info.st_mode & 07777, mode_t(0640));

    // A new file gets the usual permissions, less the umask.
    const mode_t mask = umask(022);
    // The umask can only be read by setting it, so the call before has changed it. This puts the
    // old one back before the save that depends on it.
    umask(mask);
    QCOMPARE(saveSpeech(programFolder(), u"fresh"_s, "new\r\n"), QString());
    QCOMPARE(stat(QFile::encodeName(inFolder(u"fresh.txt"_s)).constData(), &info), 0);
    // With a umask of 022 this is 0644. A temporary file is often made readable by its owner
    // alone, and a save that goes through one must not leave it so.
    QCOMPARE(info.st_mode & 07777, mode_t(0666 & ~mask));
#endif
}

// ---- Bounded loads ----------------------------------------------------------

void TestSpeechFiles::loadRefusesAFileOverTheLimit()
{
    const QString path = inFolder(u"big.txt"_s);
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Growing the file sets its size without writing 32 MiB of content. One byte over the
        // limit must be enough to refuse it.
        QVERIFY(file.resize(MaxLoadBytes + 1));
    }
    const LoadedSpeech result = loadSpeechFile(path);
    QCOMPARE(result.error,
             u"Cannot load the speech from \"%1\": it holds 33554433 bytes, more "
             u"than the limit of 33554432 bytes (32 MiB). Split it into smaller files and load "
             u"them one at a time."_s.arg(native(path)));
    QCOMPARE(result.text, QString());
}

// A file that gives more than its size said when it was opened (as one that
// is being written does) is read only as far as that size. The kernel's own
// files show it at once: they give text for a size of 0.
void TestSpeechFiles::loadReadsNoFurtherThanTheSizeAtOpen()
{
    const QString path = u"/proc/self/status"_s;
    // Three conditions make this a proof: the file exists, claims a size of 0, and gives text all
    // the same. If it gave none, the empty result below would say nothing.
    if (!QFileInfo::exists(path) || QFileInfo(path).size() != 0 || readBytes(path).isEmpty())
        QSKIP("no kernel file that gives text for a size of 0");
    const LoadedSpeech result = loadSpeechFile(path);
    // Stopping at the size seen at open is no error; the result is that of an empty file.
    QCOMPARE(result.error, QString());
    QCOMPARE(result.text, QString());
}

void TestSpeechFiles::linesAtAndOverTheLimits_data()
{
    QTest::addColumn<QByteArray>("fileBytes");
    QTest::addColumn<QString>("reason"); // empty when it loads

    const QByteArray longest(MaxLineLength, 'x');
    // The line break does not count towards the length, or this line would be two characters over.
    QTest::newRow("the longest line") << longest + "\r\n" << QString();
    QTest::newRow("the longest line, unended") << "a\r\n" + longest << QString();
    // The last break ends the last line and starts no further one, so this is exactly the limit.
    QTest::newRow("the most lines") << QByteArray("\r\n").repeated(MaxLoadLines) << QString();
    QTest::newRow("the most lines, ended by lone LF")
        << QByteArray("a\n").repeated(MaxLoadLines) << QString();
    // Lone CRs end lines, so these lines are short.
    QTest::newRow("short lines ended by lone CR")
        << QByteArray(4000, 'x').append('\r').repeated(16) << QString();

    const QString tooLong = u"line %1 holds %2 characters, more than the limit of 32768 "
                            u"characters a line; the window would stop answering for too long "
                            u"while the speech box lays it out. Break that line into shorter ones in "
                            u"a text editor, then load the file again"_s;
    // The line holds 32769 characters and is the first, so both numbers in the message are known.
    QTest::newRow("one character too many") << longest + "x\r\n"
                                            << tooLong.arg(1).arg(MaxLineLength + 1);
    QTest::newRow("a long line after short ones, unended")
        << "a\r\nb\nc\r" + longest + "yz" << tooLong.arg(4).arg(MaxLineLength + 2);
    const QString tooMany = u"it holds %1 lines, more than the limit of 1000000 lines; the window "
                            u"would stop answering for too long while the speech box takes them "
                            u"in. Split it into files of fewer lines and load them one at a time"_s;
    // The "a" after the last break is a line of its own, so the count is 1000001.
    QTest::newRow("one line too many")
        << QByteArray("\r\n").repeated(MaxLoadLines) + "a" << tooMany.arg(MaxLoadLines + 1);
    // 4194304 bytes are far below the limit of 32 MiB, so only the count of lines can refuse this
    // file. The message gives the full number, so counting goes on after the limit is passed.
    QTest::newRow("four million line feeds") << QByteArray(4 << 20, '\n') << tooMany.arg(4 << 20);
}

// A speech the box would take too long to show is refused, however few bytes
// it has; one at the limits loads whole.
void TestSpeechFiles::linesAtAndOverTheLimits()
{
    QFETCH(QByteArray, fileBytes);
    QFETCH(QString, reason);

    const QString path = inFolder(u"speech.txt"_s);
    writeBytes(path, fileBytes);
    const LoadedSpeech result = loadSpeechFile(path);
    if (reason.isEmpty()) {
        QCOMPARE(result.error, QString());
        // The text is compared with decodeSpeech() on the same bytes, so a load that cut a speech
        // at the limit without saying so would fail here.
        QCOMPARE(result.text, decodeSpeech(fileBytes).text);
    } else {
        QCOMPARE(result.error,
                 u"Cannot load the speech from \"%1\": %2."_s.arg(native(path), reason));
        QCOMPARE(result.text, QString());
    }
}

// ---- Listing ----------------------------------------------------------------

void TestSpeechFiles::listsOnlySpeechFiles()
{
    // Three names count, in any capitals. The others are hidden, end in something else, or lack
    // the dot: "txt" alone is a name without an extension.
    for (const QString &name : {u"a.txt"_s, u"B.TXT"_s, u"c.Txt"_s, u".e.txt"_s, u"f.txt.bak"_s,
                                u"g.text"_s, u"txt"_s, u"i.tx"_s})
        writeBytes(inFolder(name), "x");
    // The name fits but the entry is a folder, so a listing that looked at names alone would fail.
    QVERIFY(QDir().mkdir(inFolder(u"d.txt"_s)));
#ifdef Q_OS_UNIX
    QCOMPARE(mkfifo(QFile::encodeName(inFolder(u"fifo.txt"_s)).constData(), 0644), 0);
    // Links are left out, to a speech file or to nothing alike.
    QCOMPARE(symlink("a.txt", QFile::encodeName(inFolder(u"link.txt"_s)).constData()), 0);
    QCOMPARE(symlink("gone.txt", QFile::encodeName(inFolder(u"dangling.txt"_s)).constData()), 0);
#endif

    const SpeechList list = listSpeechFiles(programFolder());
    QCOMPARE(list.error, QString());
    // Sorted before comparing, because the list comes in the order of the file system; capitals
    // sort before small letters.
    QStringList names = list.names;
    names.sort();
    QCOMPARE(names, (QStringList{u"B.TXT"_s, u"a.txt"_s, u"c.Txt"_s}));
}

// The names must come as the system gives them, not sorted. The test reads the folder itself and
// expects the same order.
void TestSpeechFiles::listKeepsFileSystemOrder()
{
    // With 64 files, a chance match between sorted and stored order is unlikely where the file
    // system does not sort. The numbers have no leading zeros, so creation order and alphabetical
    // order differ too.
    for (int i = 0; i < 64; ++i)
        writeBytes(inFolder(u"speech %1.txt"_s.arg(i)), "x");

    QStringList directoryOrder;
#ifdef Q_OS_UNIX
    DIR *dir = opendir(QFile::encodeName(programFolder()).constData());
    QVERIFY(dir);
    while (const dirent *entry = readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        // Also leaves out the entries "." and "..", which readdir() gives like any other.
        if (name.endsWith(u".txt"_s))
            directoryOrder.append(name);
    }
    closedir(dir);
#else
    const QString pattern = native(programFolder() + u"/*"_s);
    WIN32_FIND_DATAW entry;
    const HANDLE find = FindFirstFileW(reinterpret_cast<const wchar_t *>(pattern.utf16()), &entry);
    QVERIFY(find != INVALID_HANDLE_VALUE);
    // FindFirstFileW() has already filled in the first entry, so it is used before the next is
    // asked for; a plain while loop would lose it.
    do {
        const QString name = QString::fromWCharArray(entry.cFileName);
        if (name.endsWith(u".txt"_s))
            directoryOrder.append(name);
    } while (FindNextFileW(find, &entry));
    FindClose(find);
#endif

    // Nothing changes the folder between the two readings, so their order can be compared.
    QCOMPARE(listSpeechFiles(programFolder()).names, directoryOrder);
}

// A folder without speeches is a normal state: the list is empty and so is the error, which tells
// it from a folder that could not be read.
void TestSpeechFiles::listEmptyFolder()
{
    const SpeechList list = listSpeechFiles(programFolder());
    QCOMPARE(list.error, QString());
    QCOMPARE(list.names, QStringList());
}

// A Linux file name is bytes. One that is not valid UTF-8 (a Latin-1 letter
// from a Windows disk, a cut sequence) is listed, and the listed name opens
// that file and no other, also beside a file whose name differs only there.
void TestSpeechFiles::namesOfAnyBytesAreListedAndLoad()
{
#ifndef Q_OS_UNIX
    QSKIP("Windows file names are UTF-16");
#else
    const QByteArray folder = QFile::encodeName(programFolder()) + '/';
    // Uses the system's calls with raw bytes, since the conversion of names is what is being
    // tested. O_EXCL makes the call fail if the name is taken, so two names that a file system
    // treats as one are noticed here.
    const auto create = [&](const QByteArray &name, const QByteArray &bytes) {
        const int fd = ::open((folder + name).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        QVERIFY2(fd >= 0, name.constData());
        QCOMPARE(::write(fd, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
        ::close(fd);
    };
    // The name each file gets in the list: letters where the bytes are UTF-8.
    const QList<std::pair<QByteArray, QString>> files{
        {"caf\xe9.txt", u"caf\xdce9.txt"_s},                     // Latin-1
        {"caf\xc3\xa9.txt", u"caf\u00e9.txt"_s},                 // the same word in UTF-8
        {"caf\xc3.txt", u"caf\xdcc3.txt"_s},                     // a sequence cut short
        {"\xc0\xae.txt", u"\xdcc0\xdcae.txt"_s},                 // an overlong "."
        {"caf\xed\xb3\xa9.txt", u"caf\xdced\xdcb3\xdca9.txt"_s}, // U+DCE9 in UTF-8's way
        {"\xff\xfe\xe9\xe8.txt", u"\xdcff\xdcfe\xdce9\xdce8.txt"_s},
    };
    // Each file holds the bytes of its own name, so the text loaded later shows which file was
    // opened.
    for (const auto &[bytes, name] : files)
        create(bytes, "speech " + bytes + "\r\n");
    // Hidden files and folders stay out, whatever their names hold.
    create(".caf\xe9.txt", "hidden");
    // This folder is empty and its name is not valid UTF-8, so it is cleanup() that removes it.
    QCOMPARE(::mkdir((folder + "d\xe9.txt").constData(), 0755), 0);

    QStringList expected;
    for (const auto &file : files)
        expected.append(file.second);
    const SpeechList list = listSpeechFiles(programFolder());
    QCOMPARE(list.error, QString());
    QStringList names = list.names;
    names.sort();
    expected.sort();
    QCOMPARE(names, expected);

    // In the listed names, each byte that is not part of valid UTF-8 stands as U+DC00 plus its
    // value: E9 becomes U+DCE9. The bytes ED B3 A9, which would spell U+DCE9 directly, become
    // three such characters, so they do not share a name with the file holding E9.
    for (const auto &[bytes, name] : files) {
        const QString path = listedFilePath(programFolder(), name);
        const LoadedSpeech loaded = loadSpeechFile(path);
        QCOMPARE(loaded.error, QString());
        // Which encoding a file is read as depends on the bytes of the name in it, so the expected
        // text comes from decodeSpeech() instead of being written out.
        QCOMPARE(loaded.text, decodeSpeech("speech " + bytes + "\r\n").text);
        // A save under the listed name replaces that very file.
        const SaveTarget target = checkSaveTarget(programFolder(), name.chopped(4));
        QCOMPARE(target.problem, QString());
        QVERIFY(target.replaces);
        // saveSpeechFile() takes a whole path and adds no line break to the bytes, so the file
        // must hold exactly these afterwards.
        QCOMPARE(saveSpeechFile(path, "saved " + bytes), QString());
        // Read back by its raw name: going through the conversion again could hide that the save
        // went to another file.
        const int fd = ::open((folder + bytes).constData(), O_RDONLY);
        QVERIFY(fd >= 0);
        QByteArray back(256, '\0');
        // Cut to the number of bytes read; the buffer is larger than any of these contents.
        back.truncate(::read(fd, back.data(), size_t(back.size())));
        ::close(fd);
        QCOMPARE(back, "saved " + bytes);
    }
    QCOMPARE(listSpeechFiles(programFolder()).names.size(), files.size()); // nothing new
#endif
}

// Any bytes: most of them the lead and follow bytes of UTF-8, so that valid,
// cut, overlong and surrogate sequences all come up.
void TestSpeechFiles::fileNameBytesComeBackAsTheyWere()
{
    // The seed is fixed, so each run tries the same names and a failure can be repeated.
    QRandomGenerator random(20261224);
    static constexpr uchar Bytes[] = {'a',  '.',  0x7F, 0x80, 0xA9, 0xBF, 0xC0, 0xC3,
                                      0xDF, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
    for (int round = 0; round < 20000; ++round) {
        QByteArray bytes;
        // Lengths run from 0 to 11, so the empty name is tried too.
        for (int i = random.bounded(12); i > 0; --i) {
            // About one byte in three is any of the 256 values; the others come from the table.
            // With even chances for all values, long valid or nearly valid sequences would be
            // rare.
            bytes += char(random.bounded(3) == 0 ? random.bounded(256)
                                                 : Bytes[random.bounded(int(std::size(Bytes)))]);
        }
        const QString name = filenames::fromBytes(bytes);
        // Getting the same bytes back also means that two different names can never turn into the
        // same text, which is what lets a listed name stand for one file.
        QCOMPARE(filenames::toBytes(name), bytes);
        if (QByteArrayView(bytes).isValidUtf8())
            QCOMPARE(name, QString::fromUtf8(bytes));
    }
}

void TestSpeechFiles::listFailure_data()
{
    // The folder's name also selects what listFailure() makes there: nothing, a file, or a folder
    // without permissions.
    QTest::addColumn<QString>("folderName");
    QTest::addColumn<QString>("reason");

    QTest::newRow("missing folder") << u"missing"_s << u"the folder does not exist"_s;
    QTest::newRow("a file, not a folder") << u"plain.txt"_s << u"it is not a folder"_s;
    QTest::newRow("unreadable folder") << u"locked"_s << u"permission denied"_s;
}

void TestSpeechFiles::listFailure()
{
    QFETCH(QString, folderName);
    QFETCH(QString, reason);

    const QString folder = inFolder(folderName);
    if (folderName == u"plain.txt"_s)
        writeBytes(folder, "x");
    if (folderName == u"locked"_s) {
        if (permissionsCannotStopUs())
            QSKIP("permissions do not stop root");
        QVERIFY(QDir().mkdir(folder));
        // There is a speech inside, so an empty list with no error would be a wrong answer and not
        // just an incomplete one.
        writeBytes(folder + u"/a.txt"_s, "x");
        QVERIFY(QFile::setPermissions(folder, {}));
    }

    const SpeechList list = listSpeechFiles(folder);
    // Given back before the comparisons, because a failed one returns at once, and the temporary
    // folder could then not be emptied.
    if (folderName == u"locked"_s)
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(list.error,
             u"Cannot list the speech files in \"%1\": %2."_s.arg(native(folder), reason));
    QCOMPARE(list.names, QStringList());
}

// ---- Save failures ----------------------------------------------------------

void TestSpeechFiles::saveIntoMissingOrFileFolderFails_data()
{
    QTest::addColumn<bool>("folderIsFile");
    QTest::newRow("missing folder") << false;
    QTest::newRow("folder path is a file") << true;
}

// Neither case may be helped along: a missing folder is not made, and a file in the folder's place
// is not touched.
void TestSpeechFiles::saveIntoMissingOrFileFolderFails()
{
    QFETCH(bool, folderIsFile);

    const QString folder = inFolder(u"program"_s);
    if (folderIsFile)
        writeBytes(folder, "old");
    const QString error = saveSpeech(folder, u"speech"_s, "new\r\n");

    const QString path = folder + u"/speech.txt"_s;
    QVERIFY2(error.startsWith(u"Cannot save the speech to \"%1\": "_s.arg(native(path))),
             qPrintable(error));
    // The fixed words and quotes around the path take 30 characters, so a size over path + 32
    // leaves at least 3 for the reason and the full stop. The reason itself is not compared.
    QVERIFY2(error.size() > path.size() + 32, qPrintable(error)); // a reason follows
    QVERIFY(error.endsWith(u'.'));
    if (folderIsFile)
        QCOMPARE(readBytes(folder), QByteArray("old"));
    else
        QVERIFY(!QFileInfo::exists(folder));
}

void TestSpeechFiles::saveOntoFolderFails()
{
    const QString path = inFolder(u"d.txt"_s);
    QVERIFY(QDir().mkdir(path));
    // Something inside shows afterwards that the folder was not removed and made anew or emptied.
    writeBytes(path + u"/inside"_s, "kept");

    const QString error = saveSpeech(programFolder(), u"d"_s, "new\r\n");
    QVERIFY2(error.startsWith(u"Cannot save the speech to \"%1\": "_s.arg(native(path))),
             qPrintable(error));
    QVERIFY(QFileInfo(path).isDir());
    QCOMPARE(readBytes(path + u"/inside"_s), QByteArray("kept"));
}

void TestSpeechFiles::saveIntoReadOnlyFolderKeepsOldFile()
{
    if (permissionsCannotStopUs())
        QSKIP("permissions do not stop root; failedWriteKeepsOldFile covers a failed save");
    const QString path = inFolder(u"speech.txt"_s);
    writeBytes(path, "old\r\n");
    // Only the folder is locked; speech.txt itself stays writable. A save that wrote straight into
    // the file would succeed and lose the old speech, so this also shows that the new bytes are
    // first put beside it.
    QVERIFY(QFile::setPermissions(programFolder(), QFile::ReadOwner | QFile::ExeOwner));

    const QString error = saveSpeech(programFolder(), u"speech"_s, "new\r\n");
    // Given back before the checks, since a failed check returns and would leave a folder that
    // cannot be emptied.
    QFile::setPermissions(programFolder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY2(error.startsWith(u"Cannot save the speech to \"%1\": "_s.arg(native(path))),
             qPrintable(error));
    QCOMPARE(readBytes(path), QByteArray("old\r\n"));
}

// Covers a save that starts well and breaks off in the middle, also for root, whom permissions do
// not stop.
void TestSpeechFiles::failedWriteKeepsOldFile()
{
    const QString path = inFolder(u"speech.txt"_s);
    writeBytes(path, "old\r\n");
    // 64 KiB is 16 times the limit set below, so the write cannot complete.
    const QByteArray speech(64 * 1024, 'n');

    QString error;
    {
        // The limit holds only in this block. It must be gone before the checks and the second
        // save, which has to write the whole 64 KiB.
        FileSizeLimit limit(4096);
        if (!limit.isActive())
            QSKIP("cannot lower the file size limit");
        error = saveSpeech(programFolder(), u"speech"_s, speech);
    }
    QVERIFY2(error.startsWith(u"Cannot save the speech to \"%1\": "_s.arg(native(path))),
             qPrintable(error));
    QCOMPARE(readBytes(path), QByteArray("old\r\n"));
    // No half-written temporary file is left behind.
    QCOMPARE(QDir(programFolder()).entryList(QDir::Files | QDir::Hidden),
             QStringList{u"speech.txt"_s});

    // Once writing works again the same save succeeds.
    QCOMPARE(saveSpeech(programFolder(), u"speech"_s, speech), QString());
    // saveSpeech() adds nothing to the bytes it is given; the line break comes from
    // encodeSpeech(), which is not used here.
    QCOMPARE(readBytes(path), speech);
}

// ---- Load failures ----------------------------------------------------------

void TestSpeechFiles::loadVanishedFileNamesIt()
{
    const QString path = inFolder(u"gone.txt"_s);
    writeBytes(path, "listed once\r\n");
    // The file is listed and then removed, as when another program deletes it while the list is
    // open.
    QCOMPARE(listSpeechFiles(programFolder()).names, QStringList{u"gone.txt"_s});
    QVERIFY(QFile::remove(path));

    const LoadedSpeech result = loadSpeechFile(path);
#ifdef Q_OS_WIN
    // The system's reason, with one full stop at the end, not two.
    const QString start = u"Cannot load the speech from \"%1\": "_s.arg(native(path));
    QVERIFY2(result.error.startsWith(start), qPrintable(result.error));
    QVERIFY2(result.error.size() > start.size() + 8, qPrintable(result.error));
    QVERIFY2(result.error.endsWith(u'.') && !result.error.endsWith(u".."_s),
             qPrintable(result.error));
    QVERIFY2(!result.error.contains(u'/'), qPrintable(result.error)); // "\\" only
#else
    QCOMPARE(result.error,
             u"Cannot load the speech from \"%1\": No such file or directory."_s.arg(native(path)));
#endif
    QCOMPARE(result.text, QString());
}

// A folder can carry a name that ends in ".txt", so the load has to look at the kind of entry and
// refuse it with its own reason.
void TestSpeechFiles::loadFolderFails()
{
    const QString path = inFolder(u"d.txt"_s);
    QVERIFY(QDir().mkdir(path));
    const LoadedSpeech result = loadSpeechFile(path);
    QCOMPARE(result.error, u"Cannot load the speech from \"%1\": it is not an ordinary file."_s.arg(
                               native(path)));
    QCOMPARE(result.text, QString());
}

void TestSpeechFiles::loadUnreadableFile()
{
    if (permissionsCannotStopUs())
        QSKIP("permissions do not stop root");
    const QString path = inFolder(u"locked.txt"_s);
    writeBytes(path, "secret\r\n");
    // The file stays in a folder that can be written, so it can still be removed at the end
    // without giving its permissions back.
    QVERIFY(QFile::setPermissions(path, {}));

    const LoadedSpeech result = loadSpeechFile(path);
    QCOMPARE(result.error,
             u"Cannot load the speech from \"%1\": Permission denied."_s.arg(native(path)));
    QCOMPARE(result.text, QString());
}

// No window is needed, so the test runs without a display. The file included after it holds the
// generated code for the class, which is needed here because the class is declared in a source
// file and not in a header.
QTEST_GUILESS_MAIN(TestSpeechFiles)
#include "tst_speechfiles.moc"
