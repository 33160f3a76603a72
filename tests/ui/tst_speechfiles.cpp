// Saving, listing and loading speeches through the Save / Load panel, as a
// user would: open the panel, type a name or pick an entry, press the button.
// The program folder is a folder of its own inside a temporary folder, so a
// file written beside it would be seen.
#include "ui/messages.h"
#include "ui/textbox.h"
#include "ui/vuderid.h"
#include "windowuser.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>
#else
#include <qt_windows.h>
#endif

using namespace Qt::StringLiterals;

// Drives a real Vuderid window through WindowUser, then checks the boxes, the messages told and
// the bytes on disk against each other. Qt Test runs init() before and cleanup() after each test
// and each data row, so a test starts with a new window and an empty program folder, while the
// temporary folder, m_user and its message list live on across tests. A typical test fills Text1
// with paste(), writes or picks a file with saveAs() or load(), and compares the result through
// bytesOf(), folderEntries() and m_messages. Failures are provoked in the real file system, and
// drops are delivered as synthesized Qt events.
class TestSpeechFiles : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds init() and cleanup() by these exact names and calls them around each test, so
    // renaming one silently turns it into a test of its own.
    void init();
    void cleanup();

    // Qt Test pairs a slot with its table by name: savedSpeechLoadsBack_data() runs first and adds
    // the rows, then savedSpeechLoadsBack() runs once for each. The part before "_data" must stay
    // equal to the test's name, or the QFETCH calls find no columns.
    void savedSpeechLoadsBack_data();
    void savedSpeechLoadsBack();
    void nameStartingWithAColonStaysInTheProgramFolder();
    void programFolderIsTheFolderOfTheExecutable();
    void emptyFileLoadsAsTheEmptySpeech();
    void saveFormattedFormatsAlsoWithoutAName();
    void saveFormattedWritesTheFormattedSpeech();
    void emptyNameWritesNothingAndClosesThePanel();
    void listShowsOrdinaryTxtFilesOnly();
    void loadWithNothingSelectedChangesNothing();
    void loadListIsSortedByName_data();
    void loadListIsSortedByName();
    void loadIsOneUndoStep();
    void aLargeLoadKeepsOnlyItselfUndoable();
    void statusTellsWhichFileUntilTheNextAction_data();
    void statusTellsWhichFileUntilTheNextAction();

    // Failures: one message naming the file, nothing lost.
    void refusedNameWritesNothing_data();
    void refusedNameWritesNothing();
    void missingFolderIsReportedOnSaveAndList();
    void failedWriteKeepsTheOldFile();
    void vanishedFileLeavesBothBoxes_data();
    void vanishedFileLeavesBothBoxes();
    void speechAnsiCannotHoldIsSavedAsUtf8_data();
    void speechAnsiCannotHoldIsSavedAsUtf8();

    // Files from other editors and from outside the window
    void loadsEachEncoding_data();
    void loadsEachEncoding();
    void speechFromAUtf8FileAsksBeforeSpeaking();
    void commandLinePathLoadsWhenTheWindowOpens_data();
    void commandLinePathLoadsWhenTheWindowOpens();
    void droppedFileLoadsAsOneUndoStep_data();
    void droppedFileLoadsAsOneUndoStep();
    void droppedFileDropsWhatGoOnWouldSend();
    void droppedTextIsInsertedAndFoldersOrSeveralFilesAreRefused_data();
    void droppedTextIsInsertedAndFoldersOrSeveralFilesAreRefused();

    // What lies under the name
    void existingSpeechIsReplacedOnlyWhenTheUserSaysSo_data();
    void existingSpeechIsReplacedOnlyWhenTheUserSaysSo();
    void replaceQuestionAnsweredLater_data();
    void replaceQuestionAnsweredLater();
    void linkInTheFolderIsNeverFollowed_data();
    void linkInTheFolderIsNeverFollowed();

    // The speech box
    void everyLineBreakTypedOrPastedIsCrLf();
    void tabLeavesTheSpeechBoxAndAPastedTabStays();
    void functionKeysTypeTheirGestureTag_data();
    void functionKeysTypeTheirGestureTag();

private:
    // Whether shown is the note format with fileName, or with the middle of
    // the name left out where the status area is too narrow for it.
    static bool showsNote(const QString &shown, const QString &format, const QString &fileName)
    {
        // The short form is tried only when the full note is not shown. For the format "Saved as
        // %1 (UTF-8)" and the name "ru.txt", both "Saved as ru.txt (UTF-8)" and "Saved as r…t
        // (UTF-8)" pass.
        if (shown == format.arg(fileName))
            return true;
        // The position of "%1" splits the format into the text before it and, two characters
        // further on, the text after it. In "Saved as %1 (UTF-8)" it is 9, so the tail begins at
        // 11.
        const qsizetype at = format.indexOf(u"%1"_s);
        // Only the first and the last character of the name are demanded, since how much survives
        // depends on the font. front() and back() need a name that is not empty.
        return shown.startsWith(format.left(at) + fileName.front()) &&
               shown.endsWith(fileName.back() + format.mid(at + 2)) && shown.contains(u'\u2026');
    }
    // Joined by hand: QDir::filePath() keeps a name like ":x.txt" as it is.
    QString file(const QString &name) const { return m_program.path() + u'/' + name; }
    // Returns the text "<missing>" when the file cannot be opened. QVERIFY cannot be used here,
    // because on failure it returns without a value, so a missing file shows up in the caller's
    // comparison instead.
    QByteArray bytesOf(const QString &name) const;
    // A failed check inside marks the test as failed but returns only from this helper; the
    // calling test runs on to its own checks.
    void writeFile(const QString &name, const QByteArray &bytes) const;
    QStringList folderEntries() const;

    // One folder serves the whole run and is deleted with the test object. What a test leaves in
    // it is cleared by the next init(), apart from subfolders other than "program", which a test
    // has to remove itself.
    QTemporaryDir m_root;
    QDir m_program;
    // Owned by this class through plain new and delete. A test that swaps the window must store
    // the new one here, so that cleanup() deletes it.
    Vuderid *m_window = nullptr;
    // Must stay declared before m_messages: members are initialized in the order of their
    // declaration, and that reference is taken from told() of this object.
    WindowUser m_user;
    // What the window told, each message with its kind.
    const QList<WindowUser::Message> &m_messages = m_user.told();
};

void TestSpeechFiles::init()
{
    QVERIFY(m_root.isValid());
    m_program = QDir(m_root.filePath(u"program"_s));
    // removeRecursively() also succeeds when the folder does not exist, which covers the first
    // test and any test that removed the folder itself.
    QVERIFY(m_program.removeRecursively());
    QVERIFY(QDir(m_root.path()).mkdir(u"program"_s));
    // Files beside the program folder go too, because folderEntries() reports them. A file such as
    // "dropped.txt" left by one row would otherwise appear in the entries of the next test.
    for (const QString &left : QDir(m_root.path()).entryList(QDir::Files | QDir::Hidden))
        QVERIFY(QFile::remove(m_root.filePath(left)));

    // m_user outlives the window, so messages and prepared answers of the previous test are
    // dropped before the new window can say or ask anything.
    m_user.clearMessages();
    m_user.clearAnswers();
    m_window = new Vuderid;
    // Set before the window is shown, so that the tests do not read or write in the folder of the
    // test executable.
    m_window->setProgramFolder(m_program.path());
    m_window->show();
    // Key presses and focus checks need a window that is really on the screen, so the test waits
    // for it before m_user is attached.
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    m_user.attach(m_window);
    // Whatever the window said about the world client while opening is not
    // what these tests look at.
    m_user.clearMessages();
}

void TestSpeechFiles::cleanup()
{
    // Runs also when a test has ended early on a failed check, so no window is left to take the
    // focus from the next one.
    delete m_window;
    m_window = nullptr;
}

QByteArray TestSpeechFiles::bytesOf(const QString &name) const
{
    QFile f(file(name));
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    return f.readAll();
}

void TestSpeechFiles::writeFile(const QString &name, const QByteArray &bytes) const
{
    QFile f(file(name));
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

QStringList TestSpeechFiles::folderEntries() const
{
    // QDir::System is what makes links to nothing appear in the list, and QDir::Hidden shows dot
    // files, so neither a dangling link nor a hidden temporary file can go unnoticed.
    QStringList entries = m_program.entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                              QDir::NoDotAndDotDot);
    // Entries beside the program folder are added with "../" in front. A save that escaped as
    // "../escape" would show as "../escape.txt" and break the comparison.
    for (const QString &beside :
         QDir(m_root.path())
             .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        if (beside != u"program"_s)
            entries.append(u"../"_s + beside);
    // Sorted by code point after both lists are joined, so callers can write the expected list
    // down: "../elsewhere" comes before "saved.txt", as "." is lower than the letters.
    entries.sort();
    return entries;
}

// ---- Round trips -----------------------------------------------------------

void TestSpeechFiles::savedSpeechLoadsBack_data()
{
    // typed: the raw speech saved through the panel; a null text means the
    // file is written as the given bytes instead, and only loaded.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("loaded");

    // Saving appends one CR LF whatever the text ends with, so "a" is stored as three bytes.
    // Loading adds a break only when the last line lacks one, so these three bytes come back as
    // they are.
    QTest::newRow("one line gains a break") << u"a"_s << QByteArray("a\r\n") << u"a\r\n"_s;
    QTest::newRow("each round trip adds a break")
        << u"a\r\n"_s << QByteArray("a\r\n\r\n") << u"a\r\n\r\n"_s;
    QTest::newRow("comma kept whole")
        << u"Hi, all"_s << QByteArray("Hi, all\r\n") << u"Hi, all\r\n"_s;
    // The quotes and the comma are plain characters of the speech here, not the quoting and
    // separators of a list of fields.
    QTest::newRow("quoted line kept with its quotes")
        << u"\"x, y\""_s << QByteArray("\"x, y\"\r\n") << u"\"x, y\"\r\n"_s;
    QTest::newRow("blanks, hash signs and numbers kept")
        << u"  007 ,  #1# , 1e3  "_s << QByteArray("  007 ,  #1# , 1e3  \r\n")
        << u"  007 ,  #1# , 1e3  \r\n"_s;
    QTest::newRow("several lines")
        << u"one\r\n\r\ntwo"_s << QByteArray("one\r\n\r\ntwo\r\n") << u"one\r\n\r\ntwo\r\n"_s;
    // U+00B0 to U+00B9 have the same values as single bytes in Windows-1252, so each gesture
    // character takes one byte in the file.
    QTest::newRow("gesture characters as single bytes")
        << u"\u00B0\u00B1\u00B2\u00B3\u00B4 hi \u00B5\u00B6\u00B7\u00B8\u00B9"_s
        << QByteArray("\xB0\xB1\xB2\xB3\xB4 hi \xB5\xB6\xB7\xB8\xB9\r\n")
        << u"\u00B0\u00B1\u00B2\u00B3\u00B4 hi \u00B5\u00B6\u00B7\u00B8\u00B9\r\n"_s;
    // The euro sign is byte 0x80 in Windows-1252. The literal is cut in two before the "5" because
    // a hex escape takes all the hex digits that follow, and "\x805" would not be one byte.
    QTest::newRow("Windows-1252 letters") << u"caf\u00E9 \u20AC5"_s
                                          << QByteArray("caf\xE9 \x80"
                                                        "5\r\n")
                                          << u"caf\u00E9 \u20AC5\r\n"_s;
    // "a\nb\r\nc" mixes two kinds of break and has none at its end. All of them load as CR LF, and
    // the missing last one is added, which gives three complete lines.
    QTest::newRow("file with a lone LF")
        << QString() << QByteArray("a\nb\r\nc") << u"a\r\nb\r\nc\r\n"_s;
    QTest::newRow("file with a lone CR") << QString() << QByteArray("a\rb\r\n") << u"a\r\nb\r\n"_s;
}

void TestSpeechFiles::savedSpeechLoadsBack()
{
    QFETCH(QString, typed);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, loaded);

    // The test is for null, not for empty: QString() in a row is null and selects the file branch,
    // whereas an empty literal would still be typed and saved.
    if (typed.isNull()) {
        writeFile(u"speech.txt"_s, bytes);
    } else {
        m_user.paste(u"Text1"_s, typed);
        QVERIFY(m_user.saveAs(u"speech"_s));
        QVERIFY(!m_user.panelOpen());
        QCOMPARE(bytesOf(u"speech.txt"_s), bytes);
        // The whole folder is compared, so a leftover temporary file or a second file beside the
        // speech fails the test as well.
        QCOMPARE(folderEntries(), QStringList{u"speech.txt"_s});
    }

    // Both boxes get other text first. Without this, the comparison after the load would pass even
    // if the load did nothing, because Text1 would still hold what was typed.
    m_user.paste(u"Text1"_s, u"something else"_s);
    m_user.paste(u"Text2"_s, u"formatted before"_s);
    QVERIFY(m_user.load(u"speech.txt"_s));
    QVERIFY(!m_user.panelOpen());
    QCOMPARE(m_user.text(u"Text1"_s), loaded);
    QCOMPARE(m_user.text(u"Text2"_s), QString()); // not formatted until the next Format Text
    QCOMPARE(m_messages.size(), 0);
}

// Qt reads a path that begins with ":" as one of its resources; a speech named
// so must still be saved to and loaded from the program folder.
void TestSpeechFiles::nameStartingWithAColonStaysInTheProgramFolder()
{
#ifdef Q_OS_WIN
    QSKIP("Windows refuses a \":\" in a name (refusedNameWritesNothing)");
#endif
    m_user.paste(u"Text1"_s, u"colon"_s);
    QVERIFY(m_user.saveAs(u":x"_s));
    QCOMPARE(bytesOf(u":x.txt"_s), QByteArray("colon\r\n"));
    m_user.paste(u"Text1"_s, u"something else"_s);
    QVERIFY(m_user.load(u":x.txt"_s));
    QCOMPARE(m_user.text(u"Text1"_s), u"colon\r\n"_s);
    QCOMPARE(m_messages.size(), 0);
}

// Without a folder set, the window saves and lists where the system says
// the program was started from.
void TestSpeechFiles::programFolderIsTheFolderOfTheExecutable()
{
#ifdef Q_OS_WIN
    // The path is asked from the system rather than from Qt, so the check does not lean on the
    // same call the window may use.
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    // GetModuleFileNameW returns 0 on failure and the full buffer size when the path was cut off,
    // so only a length strictly between the two is a whole path.
    QVERIFY(length > 0 && length < MAX_PATH);
    const QString executable = QString::fromWCharArray(path, int(length));
#else
    // On Linux, /proc/self/exe is a link to the running executable.
    const QString executable = QFile::symLinkTarget(u"/proc/self/exe"_s);
#endif
    const QDir folder = QFileInfo(executable).dir();
    // The process id keeps this file apart from others in the real program folder and from a
    // second test run at the same time.
    const QString name = u"program-folder-%1"_s.arg(QCoreApplication::applicationPid());
    const QString saved = folder.filePath(name + u".txt"_s);
    // This file lies outside the temporary folder, so init() would never clear it. The guard
    // removes it also when a check below returns early.
    const auto removeSaved = qScopeGuard([&] { QFile::remove(saved); });

    m_window->setProgramFolder(QString());
    m_user.paste(u"Text1"_s, u"beside the program"_s);
    QVERIFY(m_user.saveAs(name));
    QCOMPARE(m_messages.size(), 0);
    QFile file(saved);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(saved));
    QCOMPARE(file.readAll(), QByteArray("beside the program\r\n"));
    // Emptying the box first makes sure that the text compared below comes from the file.
    m_user.paste(u"Text1"_s, QString());
    QVERIFY(m_user.load(name + u".txt"_s));
    QCOMPARE(m_user.text(u"Text1"_s), u"beside the program\r\n"_s);
}

void TestSpeechFiles::emptyFileLoadsAsTheEmptySpeech()
{
    // A file of no bytes gets no line break on loading, unlike a last line without one: the speech
    // is empty, not one blank line.
    writeFile(u"empty.txt"_s, {});
    QVERIFY(m_user.load(u"empty.txt"_s));
    QCOMPARE(m_user.text(u"Text1"_s), QString());
    QCOMPARE(m_user.text(u"Text2"_s), QString());
    QCOMPARE(m_messages.size(), 0);
    QVERIFY(!m_user.panelOpen());
}

// ---- Saving the formatted speech -------------------------------------------

void TestSpeechFiles::saveFormattedFormatsAlsoWithoutAName()
{
    m_user.paste(u"Text1"_s, u"Hello everyone <wave>"_s);
    // Command7 saves the formatted speech. With an empty name no file is written, but the
    // formatting still happens: "<wave>" becomes U+00B5 in both boxes, and only Text2 gains a line
    // break at its end.
    QVERIFY(m_user.saveAs(QString(), u"Command7"_s));
    QCOMPARE(m_user.text(u"Text1"_s), u"Hello everyone \u00B5"_s);
    QCOMPARE(m_user.text(u"Text2"_s), u"Hello everyone \u00B5\r\n"_s);
    QCOMPARE(folderEntries(), QStringList());
    QCOMPARE(m_messages.size(), 0);
    QVERIFY(!m_user.panelOpen());
}

void TestSpeechFiles::saveFormattedWritesTheFormattedSpeech()
{
    // A line over 254 characters: the file holds it wrapped, as Text2 shows it.
    const QString longLine = u"word "_s.repeated(60);
    // "word " sixty times is 300 characters, so it has to be wrapped at least once. The short
    // first line shows that the comma and the gesture character survive beside it.
    m_user.paste(u"Text1"_s, u"<bow> Hi, all\r\n"_s + longLine);
    QVERIFY(m_user.saveAs(u"formatted"_s, u"Command7"_s));
    QVERIFY(!m_user.panelOpen());
    // Only the tag is replaced in the raw box; the long line stays unwrapped there.
    QCOMPARE(m_user.text(u"Text1"_s), u"\u00B7 Hi, all\r\n"_s + longLine);
    const QString formatted = m_user.text(u"Text2"_s);
    QVERIFY2(formatted.startsWith(u"\u00B7 Hi, all\r\n"_s), qPrintable(formatted));
    for (const QString &line : formatted.split(u"\r\n"_s))
        QVERIFY(line.size() <= 254);
    const QByteArray bytes = bytesOf(u"formatted.txt"_s);
    // The save puts a further CR LF after whatever Text2 shows. toLatin1() is enough for the
    // expected bytes, since U+00B7 has the same value as its byte.
    QCOMPARE(bytes, formatted.toLatin1() + "\r\n");
    QVERIFY(bytes.startsWith("\xB7 Hi, all\r\n"));
    QCOMPARE(m_messages.size(), 0);
}

void TestSpeechFiles::emptyNameWritesNothingAndClosesThePanel()
{
    m_user.paste(u"Text1"_s, u"keep <wave>"_s);
    // The default button of saveAs() is the raw save, so the tag in Text1 must stay a tag here, in
    // contrast to the formatted save without a name.
    QVERIFY(m_user.saveAs(QString()));
    QVERIFY(!m_user.panelOpen());
    QCOMPARE(folderEntries(), QStringList());
    QCOMPARE(m_user.text(u"Text1"_s), u"keep <wave>"_s); // the raw save does not format
    QCOMPARE(m_messages.size(), 0);
}

// ---- Listing and loading ---------------------------------------------------

void TestSpeechFiles::listShowsOrdinaryTxtFilesOnly()
{
    // "a.txt" and "B.TXT" are the only two that qualify, so the suffix is matched without regard
    // to case. The others each fail for one reason: a folder, a name starting with a dot, another
    // suffix, and ".txt" not at the end.
    writeFile(u"a.txt"_s, "a\r\n");
    writeFile(u"B.TXT"_s, "b\r\n");
    QVERIFY(m_program.mkdir(u"c.txt"_s));
    writeFile(u".d.txt"_s, "d\r\n");
    writeFile(u"e.text"_s, "e\r\n");
    writeFile(u"f.txt.bak"_s, "f\r\n");

    QVERIFY(m_user.click(u"Command11"_s));
    auto *list = m_user.child<QListWidget>(u"loadlistbox"_s);
    QStringList listed;
    for (int i = 0; i < list->count(); ++i)
        listed.append(list->item(i)->text());
    QCOMPARE(listed, (QStringList{u"a.txt"_s, u"B.TXT"_s}));
    QCOMPARE(m_messages.size(), 0);

    // Command12 closes the panel that Command11 opened. load() is given a closed panel, as in the
    // other tests.
    QVERIFY(m_user.click(u"Command12"_s));
    QVERIFY(m_user.load(u"B.TXT"_s));
    QCOMPARE(m_user.text(u"Text1"_s), u"b\r\n"_s);
}

void TestSpeechFiles::loadWithNothingSelectedChangesNothing()
{
    // The file must exist: with an entry in the list, loading the current one instead of the
    // selected one would put "from the file" into the box.
    writeFile(u"a.txt"_s, "from the file\r\n");
    m_user.paste(u"Text1"_s, u"raw <wave>"_s);
    m_user.paste(u"Text2"_s, u"formatted"_s);
    QVERIFY(m_user.click(u"Command11"_s));
    // Focus gives the list a current entry, but nothing is selected.
    m_user.child(u"loadlistbox"_s)->setFocus();
    QVERIFY(m_user.click(u"Command5"_s));
    QVERIFY(!m_user.panelOpen());
    QCOMPARE(m_user.text(u"Text1"_s), u"raw <wave>"_s);
    QCOMPARE(m_user.text(u"Text2"_s), u"formatted"_s);
    QCOMPARE(m_messages.size(), 0);
}

void TestSpeechFiles::loadListIsSortedByName_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("listed");
    // Plain code point order would put "Zebra.txt" first, because capital letters are lower than
    // small ones. Ignoring case moves it behind "my speech.txt".
    QTest::newRow("letter case ignored")
        << QStringList{u"my speech.txt"_s, u"Zebra.txt"_s, u"greeting.txt"_s, u"apple.TXT"_s}
        << QStringList{u"apple.TXT"_s, u"greeting.txt"_s, u"my speech.txt"_s, u"Zebra.txt"_s};
    // No number sorting: "10.txt" precedes "9.txt" because "1" is lower than "9". "1 b.txt"
    // precedes "1.txt" because the blank is lower than the dot.
    QTest::newRow("digits as characters")
        << QStringList{u"10.txt"_s, u"9.txt"_s, u"2a.txt"_s, u"1.txt"_s, u"1 b.txt"_s}
        << QStringList{u"1 b.txt"_s, u"1.txt"_s, u"10.txt"_s, u"2a.txt"_s, u"9.txt"_s};
    QTest::newRow("accented letters")
        << QStringList{u"\u00C9t\u00E9.txt"_s, u"\u00E9a.txt"_s, u"ez.txt"_s}
        << QStringList{u"ez.txt"_s, u"\u00E9a.txt"_s, u"\u00C9t\u00E9.txt"_s};
#ifndef Q_OS_WIN
    // Names apart only in their case (not on a Windows disk) keep one order.
    QTest::newRow("equal but for case")
        << QStringList{u"b.txt"_s, u"a.txt"_s, u"B.txt"_s, u"A.TXT"_s}
        << QStringList{u"A.TXT"_s, u"a.txt"_s, u"B.txt"_s, u"b.txt"_s};
#endif
}

void TestSpeechFiles::loadListIsSortedByName()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, listed);
    // The files are made in the order of the first column, which differs from the expected one, so
    // an unsorted listing does not pass by the order of creation.
    for (const QString &name : files)
        writeFile(name, "x\r\n");
    QVERIFY(m_user.click(u"Command11"_s));
    auto *list = m_user.child<QListWidget>(u"loadlistbox"_s);
    QStringList shown;
    for (int i = 0; i < list->count(); ++i)
        shown.append(list->item(i)->text());
    QCOMPARE(shown, listed);
}

void TestSpeechFiles::loadIsOneUndoStep()
{
    writeFile(u"greeting.txt"_s, "Hello\r\nall\r\n");
    auto *text1 = m_user.child<QPlainTextEdit>(u"Text1"_s);
    QVERIFY(m_user.click(u"Text1"_s));
    // Selecting everything makes the first key replace the text the box opens with.
    text1->selectAll();
    QTest::keyClicks(text1, u"typed <wave>"_s);
    QTest::keyClick(text1, Qt::Key_Return);
    QTest::keyClicks(text1, u"second line"_s);
    // The typing is several edits, with a Return among them. The snapshot is what one single undo
    // after the load must bring back, not a part of it.
    const QString typed = m_user.text(u"Text1"_s);

    QVERIFY(m_user.load(u"greeting.txt"_s));
    const QString loaded = u"Hello\r\nall\r\n"_s;
    QCOMPARE(m_user.text(u"Text1"_s), loaded);

    // The load has moved the focus to the panel, so the box is clicked again before it is sent
    // Ctrl+Z.
    QVERIFY(m_user.click(u"Text1"_s));
    QTest::keyClick(text1, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(m_user.text(u"Text1"_s), typed);
    // Ctrl+Shift+Z redoes the load, which leaves the greeting as the starting point of the second
    // load below.
    QTest::keyClick(text1, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(m_user.text(u"Text1"_s), loaded);
    // Two loads are two steps.
    writeFile(u"other.txt"_s, "other\r\n");
    QVERIFY(m_user.load(u"other.txt"_s));
    QVERIFY(m_user.click(u"Text1"_s));
    QTest::keyClick(text1, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(m_user.text(u"Text1"_s), loaded);
    QTest::keyClick(text1, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(m_user.text(u"Text1"_s), typed);
    QCOMPARE(m_messages.size(), 0);
}

void TestSpeechFiles::aLargeLoadKeepsOnlyItselfUndoable()
{
    QByteArray first;
    QByteArray second;
    // The bound is inclusive, so each file has LargeEditLines + 1 lines, one more than the
    // constant. The two files differ in every line, so a mix of both could not pass.
    for (qsizetype i = 0; i <= textbox::LargeEditLines; ++i) {
        first += "first " + QByteArray::number(i) + "\r\n";
        second += "second " + QByteArray::number(i) + "\r\n";
    }
    writeFile(u"first.txt"_s, first);
    writeFile(u"second.txt"_s, second);
    auto *text1 = m_user.child<QPlainTextEdit>(u"Text1"_s);
    QVERIFY(m_user.click(u"Text1"_s));
    text1->selectAll();
    QTest::keyClicks(text1, u"typed"_s);
    QVERIFY(m_user.load(u"first.txt"_s));
    QVERIFY(m_user.load(u"second.txt"_s));
    QCOMPARE(m_user.text(u"Text1"_s), QString::fromLatin1(second));

    // The last load goes back and forth; what lay before it is gone.
    QVERIFY(m_user.click(u"Text1"_s));
    QTest::keyClick(text1, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(m_user.text(u"Text1"_s), QString::fromLatin1(first));
    // A second undo must change nothing. If the step before the first load had been kept, "typed"
    // would come back here.
    QTest::keyClick(text1, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(m_user.text(u"Text1"_s), QString::fromLatin1(first));
    QTest::keyClick(text1, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(m_user.text(u"Text1"_s), QString::fromLatin1(second));
    // After the redo the caret is at the start of the speech, not at the end of the text put in.
    QCOMPARE(text1->textCursor().position(), 0);
    QCOMPARE(m_messages.size(), 0);
}

void TestSpeechFiles::statusTellsWhichFileUntilTheNextAction_data()
{
    // Either one of the words "load", "refuse" and "fail", or the object name of the save button
    // that is handed to saveAs().
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("name"); // saved as
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("next"); // clicked, or "type" for a key in the speech box

    const QString greeting = u"greeting"_s;
    QTest::newRow("save, then typing")
        << u"Command6"_s << greeting << u"Saved as greeting.txt"_s << u"type"_s;
    QTest::newRow("save formatted, then help")
        << u"Command7"_s << greeting << u"Saved as greeting.txt"_s << u"Command4"_s;
    QTest::newRow("load, then Save")
        << u"load"_s << greeting << u"Loaded greeting.txt"_s << u"Command10"_s;
    QTest::newRow("load, then the delay")
        << u"load"_s << greeting << u"Loaded greeting.txt"_s << u"Option1"_s;
    QTest::newRow("name wider than the area")
        << u"Command6"_s << u"thespeechforthewholepartytonight"_s
        << u"Saved as thespeechforthewholepartytonight.txt"_s << u"type"_s;
    // An empty status is expected for both a refused replacement and a failed save: a note naming
    // a file appears only when one was really saved or loaded.
    QTest::newRow("replace refused") << u"refuse"_s << greeting << QString() << u"type"_s;
    QTest::newRow("save failed") << u"fail"_s << greeting << QString() << u"type"_s;
}

void TestSpeechFiles::statusTellsWhichFileUntilTheNextAction()
{
    QFETCH(QString, action);
    QFETCH(QString, name);
    QFETCH(QString, status);
    QFETCH(QString, next);

    m_user.paste(u"Text1"_s, u"Hi <wave>"_s);
    if (action == u"load"_s) {
        writeFile(name + u".txt"_s, "Hi\r\n");
        QVERIFY(m_user.load(name + u".txt"_s));
    } else if (action == u"refuse"_s) {
        writeFile(name + u".txt"_s, "old\r\n");
        // The answer is bound to the text of the question. Refusing leaves the panel open, so
        // Command12 closes it and all branches meet again with a closed panel.
        m_user.setAnswerTo(u"Replace it?"_s, false);
        QVERIFY(m_user.saveAs(name));
        QVERIFY(m_user.click(u"Command12"_s));
    } else if (action == u"fail"_s) {
        // With its folder gone the save has to fail. The next init() makes the folder again.
        QVERIFY(m_program.removeRecursively());
        QVERIFY(m_user.saveAs(name));
        QCOMPARE(m_messages.size(), 1);
        if (m_user.panelOpen())
            QVERIFY(m_user.click(u"Command12"_s));
    } else {
        QVERIFY(m_user.saveAs(name, action));
    }
    QVERIFY(!m_user.panelOpen());

    // Nothing is cut off: a note too wide for the area is shortened in the
    // middle of the file name, keeping its start and its end.
    auto *label = m_user.child<QLabel>(u"Label12"_s);
    const QRect area = label->contentsRect();
    // Measures the text as the label would lay it out. The height of 10000 only gives wrapped
    // lines room, so the returned rectangle shows the height really needed, which is then compared
    // with the label's own.
    const auto fits = [&](const QString &text) {
        const QRect needed = label->fontMetrics().boundingRect(QRect(0, 0, area.width(), 10000),
                                                               label->wordWrap() ? Qt::TextWordWrap
                                                                                 : 0,
                                                               text);
        return needed.width() <= area.width() && needed.height() <= area.height();
    };
    const QString shown = m_user.status();
    QVERIFY2(fits(shown), qPrintable(shown));
    // Fonts differ between machines, so whether the full note fits is measured instead of assumed.
    // The empty status of the failing rows fits as well and is compared exactly.
    if (fits(status)) {
        QCOMPARE(shown, status);
    } else {
        // Takes the name and the four characters of ".txt" off the end. "Saved as greeting.txt"
        // has 21 characters, and 21 - 8 - 4 leaves the nine of "Saved as ".
        const QString before = status.left(status.size() - name.size() - 4);
        QVERIFY2(shown.startsWith(before) && shown.endsWith(u".txt"_s) &&
                     shown.contains(u'\u2026') && shown.size() < status.size(),
                 qPrintable(shown));
    }

    if (next == u"type"_s) {
        QVERIFY(m_user.click(u"Text1"_s));
        QTest::keyClicks(m_user.child(u"Text1"_s), u"x"_s);
    } else {
        QVERIFY(m_user.click(next));
    }
    // Any one of these actions clears the note. A note that stayed would claim something about a
    // file while the user is already doing something else.
    QCOMPARE(m_user.status(), QString());
}

// ---- Failures --------------------------------------------------------------

void TestSpeechFiles::refusedNameWritesNothing_data()
{
    QTest::addColumn<QString>("name");
    // A part of the message that tells why the name was refused, so that a general error, or the
    // wrong reason, does not pass.
    QTest::addColumn<QString>("named"); // what the message must show

    // The folder "sub" exists when this row runs, so a plain write would succeed; only the check
    // of the name can stop it.
    QTest::newRow("slash into a subfolder") << u"sub/x"_s << u"sub/x"_s;
    // This name would land beside the program folder, where folderEntries() still sees it.
    QTest::newRow("slash out of the folder") << u"../escape"_s << u"../escape"_s;
    QTest::newRow("backslash") << u"a\\b"_s << u"a\\b"_s;
    QTest::newRow("dot") << u"."_s << u"\".\""_s;
    QTest::newRow("dot dot") << u".."_s << u"\"..\""_s;
    QTest::newRow("hidden name") << u".hidden"_s << u"\".hidden\" starts with \".\""_s;
    QTest::newRow("tab") << u"a\tb"_s << u"contains a tab"_s;
    QTest::newRow("line feed") << u"a\nb"_s << u"contains a line break"_s;
    QTest::newRow("delete") << u"a\u007Fb"_s << u"contains a control character"_s;
    QTest::newRow("blanks only") << u"   "_s << u"only blanks"_s;
    // The ending is no help: with ".txt" taken off, only blanks are left as the name.
    QTest::newRow("blanks and .txt") << u"  .txt"_s << u"only blanks"_s;
    // 300 characters are more than the 255 that common file systems allow for a name, so it is
    // refused with a reason before any write is tried.
    QTest::newRow("too long") << QString(300, u'x') << u"is too long"_s;
#ifdef Q_OS_WIN
    // Windows reserves "aux" as a device name even when an ending follows, and a colon separates a
    // file from a stream inside it, so neither names an ordinary file there.
    QTest::newRow("device") << u"aux.txt"_s << u"\"aux.txt\" cannot be used"_s;
    QTest::newRow("colon") << u"a:b"_s << u"\"a:b\" contains \":\""_s;
#endif
}

void TestSpeechFiles::refusedNameWritesNothing()
{
    QFETCH(QString, name);
    QFETCH(QString, named);

    QVERIFY(m_program.mkdir(u"sub"_s));
    m_user.paste(u"Text1"_s, u"my speech <wave>"_s);
    const QStringList before = folderEntries();
    auto *nameBox = m_user.child<QLineEdit>(u"savenamebox"_s);
    for (const QString &button : {u"Command6"_s, u"Command7"_s}) {
        // Cleared for each button, so the count of one below holds for the raw and the formatted
        // save separately.
        m_user.clearMessages();
        QVERIFY(m_user.saveAs(name, button));
        QCOMPARE(folderEntries(), before);
        // folderEntries() does not look into subfolders, so a file written as "sub/x.txt" would be
        // missed without this line.
        QCOMPARE(QDir(m_program.filePath(u"sub"_s)).entryList(QDir::Files), QStringList());
        QCOMPARE(m_messages.size(), 1);
        QCOMPARE(m_messages[0].kind, messages::Kind::Error);
        QVERIFY2(m_messages[0].text.contains(named), qPrintable(m_messages[0].text));
        // The panel stays open with the name selected, to be typed over.
        QVERIFY(m_user.panelOpen());
        QCOMPARE(QApplication::focusWidget(), nameBox);
        QCOMPARE(nameBox->selectedText(), name);
        // Closes the panel the refusal left open, so that the second button starts from the same
        // state.
        QVERIFY(m_user.click(u"Command12"_s));
    }
    // The raw speech was only formatted, never lost.
    QCOMPARE(m_user.text(u"Text1"_s), u"my speech \u00B5"_s);
    QCOMPARE(m_user.child<QLineEdit>(u"savenamebox"_s)->text(), name);
}

void TestSpeechFiles::missingFolderIsReportedOnSaveAndList()
{
    // The program folder's parent is a regular file, so nothing can be
    // created there.
    writeFile(u"plain"_s, "not a folder");
    // The path goes through a regular file, which fails for every user. Taking away write
    // permission would not stop root.
    const QString folder = file(u"plain/program"_s);
    m_window->setProgramFolder(folder);

    m_user.paste(u"Text1"_s, u"keep me"_s);
    QVERIFY(m_user.saveAs(u"speech"_s));
    // Unlike a refused name, a folder that cannot be written closes the panel, since typing
    // another name would not help.
    QVERIFY(!m_user.panelOpen());
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages[0].kind, messages::Kind::Error);
    QVERIFY2(m_messages[0].text.contains(QDir::toNativeSeparators(folder + u"/speech.txt"_s)),
             qPrintable(m_messages[0].text));
    QCOMPARE(m_user.text(u"Text1"_s), u"keep me"_s);
    QCOMPARE(folderEntries(), QStringList{u"plain"_s});
    QCOMPARE(bytesOf(u"plain"_s), QByteArray("not a folder"));

    m_user.clearMessages();
    // Opening the list reports the folder too, rather than showing an empty list as if there were
    // no speeches.
    QVERIFY(m_user.click(u"Command11"_s));
    QCOMPARE(m_user.child<QListWidget>(u"loadlistbox"_s)->count(), 0);
    QCOMPARE(m_messages.size(), 1);
    QVERIFY2(m_messages[0].text.contains(QDir::toNativeSeparators(folder)),
             qPrintable(m_messages[0].text));
}

void TestSpeechFiles::failedWriteKeepsTheOldFile()
{
#ifndef Q_OS_UNIX
    QSKIP("Windows has no file size limit to lower");
#else
    // The disk fills up during the save: a file size limit, which binds root
    // as well, makes the write fail part way.
    const QByteArray old = "the old speech\r\n";
    writeFile(u"speech.txt"_s, old);
    // 4096 characters are well over the limit of 1024 bytes set below, so the write starts and
    // then fails.
    m_user.paste(u"Text1"_s, QString(4096, u'n'));

    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Writing past the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets
    // the write return an error that the window can report.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered. The hard limit stays, so the old value can be set again
    // without special rights.
    small.rlim_cur = 1024;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    m_user.setAnswerTo(u"Replace it?"_s, true);
    // The result is kept and checked after the limit and the handler are restored. A QVERIFY here
    // could return early and leave the whole process with the small limit.
    const bool clicked = m_user.saveAs(u"speech"_s);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    QVERIFY(clicked);
    QVERIFY(!m_user.panelOpen());
    QCOMPARE(m_messages.size(), 2); // Replace?, then the failure
    QCOMPARE(m_messages[1].kind, messages::Kind::Error);
    QVERIFY2(m_messages[1].text.contains(QDir::toNativeSeparators(file(u"speech.txt"_s))),
             qPrintable(m_messages[1].text));
    QCOMPARE(bytesOf(u"speech.txt"_s), old);
    QCOMPARE(folderEntries(), QStringList{u"speech.txt"_s}); // no temporary file left
    // The speech that could not be saved is still in the box, so the user can save it elsewhere.
    QCOMPARE(m_user.text(u"Text1"_s), QString(4096, u'n'));
#endif
}

void TestSpeechFiles::vanishedFileLeavesBothBoxes_data()
{
    QTest::addColumn<bool>("becomesFolder");
    QTest::newRow("removed") << false;
    QTest::newRow("replaced by a folder") << true;
}

void TestSpeechFiles::vanishedFileLeavesBothBoxes()
{
    QFETCH(bool, becomesFolder);

    writeFile(u"gone.txt"_s, "never seen\r\n");
    m_user.paste(u"Text1"_s, u"raw speech"_s);
    m_user.paste(u"Text2"_s, u"formatted speech"_s);
    QVERIFY(m_user.click(u"Command11"_s));
    auto *list = m_user.child<QListWidget>(u"loadlistbox"_s);
    QCOMPARE(list->count(), 1);
    // The click goes to the viewport because visualItemRect() gives its coordinates. The entry is
    // selected while the file still exists; the file disappears only afterwards.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(0)).center());
    QVERIFY(list->item(0)->isSelected());

    QVERIFY(QFile::remove(file(u"gone.txt"_s)));
    // A folder under the same name exists but cannot be read as a speech, so checking for
    // existence alone would not catch this row.
    if (becomesFolder)
        QVERIFY(m_program.mkdir(u"gone.txt"_s));
    QVERIFY(m_user.click(u"Command5"_s));

    QVERIFY(!m_user.panelOpen());
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages[0].kind, messages::Kind::Error);
    // The message gives the full path in the form the system uses, with backslashes on Windows.
    QVERIFY2(m_messages[0].text.contains(QDir::toNativeSeparators(file(u"gone.txt"_s))),
             qPrintable(m_messages[0].text));
    QCOMPARE(m_user.text(u"Text1"_s), u"raw speech"_s);
    QCOMPARE(m_user.text(u"Text2"_s), u"formatted speech"_s);
}

void TestSpeechFiles::speechAnsiCannotHoldIsSavedAsUtf8_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("fileName");
    QTest::newRow("Save Speech to File") << u"Command6"_s << u"ru"_s << u"ru.txt"_s;
    // A name typed with its ending keeps it as typed: the file is "ru.TXT", neither "ru.TXT.txt"
    // nor "ru.txt".
    QTest::newRow("Save Formatted Speech to File., name with its .txt")
        << u"Command7"_s << u"ru.TXT"_s << u"ru.TXT"_s;
}

// Nothing is lost and nothing asked: the file is UTF-8, and loads back whole.
void TestSpeechFiles::speechAnsiCannotHoldIsSavedAsUtf8()
{
    QFETCH(QString, button);
    QFETCH(QString, name);
    QFETCH(QString, fileName);

    m_user.paste(u"Text1"_s, u"\u041F\u0440\u0438\u0432\u0435\u0442 caf\u00E9 \u4E2D"_s);
    QVERIFY(m_user.saveAs(name, button));
    // As typed, or as formatted: with a line break at its end.
    const QString speech = m_user.text(button == u"Command6"_s ? u"Text1"_s : u"Text2"_s);
    QVERIFY(!m_user.panelOpen());
    QCOMPARE(m_messages.size(), 0);
    QCOMPARE(folderEntries(), QStringList{fileName});
    // The file starts with the three bytes of the UTF-8 mark, and the usual CR LF is added after
    // the text.
    QCOMPARE(bytesOf(fileName), "\xEF\xBB\xBF" + speech.toUtf8() + "\r\n");
    QVERIFY2(showsNote(m_user.status(), u"Saved as %1 (UTF-8)"_s, fileName),
             qPrintable(m_user.status()));

    m_user.paste(u"Text1"_s, u"something else"_s);
    QVERIFY(m_user.load(fileName));
    QCOMPARE(m_user.text(u"Text1"_s), speech + u"\r\n"_s);
    QCOMPARE(m_messages.size(), 0);
}

// ---- Files from other editors and from outside the window -----------------

void TestSpeechFiles::loadsEachEncoding_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("loaded"); // null: refused, with a message saying why
    QTest::addColumn<QString>("reason");

    const QString cafe = u"caf\u00E9 \u2019q\u2019 \u20AC"_s;
    QTest::newRow("UTF-8 with its mark") << "\xEF\xBB\xBF" + cafe.toUtf8() + "\r\n"
                                         << cafe + u"\r\n"_s << QString();
    QTest::newRow("UTF-8 without a mark") << cafe.toUtf8() << cafe + u"\r\n"_s << QString();
    // Byte 0xE9 followed by a blank cannot be UTF-8, where it would need two continuation bytes.
    // The quotes are 0x92 and the euro sign is 0x80.
    QTest::newRow("Windows-1252") << QByteArray("caf\xE9 \x92q\x92 \x80") << cafe + u"\r\n"_s
                                  << QString();
    // The length is given because the zero bytes would otherwise end the string: 2 for the mark
    // and 2 for each of 6 units make 14. The literal is split after the mark because "c" is a hex
    // digit and would join the escape.
    QTest::newRow("UTF-16 little-endian") << QByteArray("\xFF\xFE"
                                                        "c\0a\0f\0\xE9\0\r\0\n\0",
                                                        14)
                                          << u"caf\u00E9\r\n"_s << QString();
    QTest::newRow("UTF-16 big-endian")
        << QByteArray("\xFE\xFF\0c\0a\0f\0\xE9", 10) << u"caf\u00E9\r\n"_s << QString();
    // Five bytes are the mark and three more, so the last unit has only half of its two bytes. The
    // whole file is refused instead of loading the part that can be read.
    QTest::newRow("UTF-16 of an odd length") << QByteArray("\xFF\xFE"
                                                           "c\0a",
                                                           5)
                                             << QString() << u"odd number of bytes"_s;
    // The bytes 3D D8 are the unit 0xD83D, the first half of a surrogate pair, and the file ends
    // before the second half.
    QTest::newRow("UTF-16 with a broken pair") << QByteArray("\xFF\xFE"
                                                             "c\0\x3D\xD8",
                                                             6)
                                               << QString() << u"broken surrogate pair"_s;
}

void TestSpeechFiles::loadsEachEncoding()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, loaded);
    QFETCH(QString, reason);

    writeFile(u"speech.txt"_s, bytes);
    m_user.paste(u"Text1"_s, u"kept"_s);
    QVERIFY(m_user.load(u"speech.txt"_s));
    QVERIFY(!m_user.panelOpen());
    // The null marks a refusal. In that case the box must still hold "kept", and the message must
    // give both the file and the reason.
    if (!loaded.isNull()) {
        QCOMPARE(m_user.text(u"Text1"_s), loaded);
        QCOMPARE(m_messages.size(), 0);
        return;
    }
    QCOMPARE(m_user.text(u"Text1"_s), u"kept"_s);
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages[0].kind, messages::Kind::Error);
    QVERIFY2(m_messages[0].text.contains(QDir::toNativeSeparators(file(u"speech.txt"_s))) &&
                 m_messages[0].text.contains(reason),
             qPrintable(m_messages[0].text));
}

void TestSpeechFiles::speechFromAUtf8FileAsksBeforeSpeaking()
{
    // Six Cyrillic letters of two bytes each, without a mark. The tag and the line break are plain
    // ASCII.
    writeFile(u"ru.txt"_s, "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 <wave>\r\n");
    QVERIFY(m_user.load(u"ru.txt"_s));
    QCOMPARE(m_user.text(u"Text1"_s), u"\u041F\u0440\u0438\u0432\u0435\u0442 <wave>\r\n"_s);
    // The answer is no, so the question stays the only message: nothing is sent, and no complaint
    // about a missing client follows it.
    m_user.setAnswer(false);
    QVERIFY(m_user.speak());
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages[0].kind, messages::Kind::Question);
    QVERIFY2(m_messages[0].text.contains(
                 u"The speech holds 6 characters the world client cannot take"_s),
             qPrintable(m_messages[0].text));
}

void TestSpeechFiles::commandLinePathLoadsWhenTheWindowOpens_data()
{
    QTest::addColumn<QStringList>("arguments"); // after the program; "<file>" for the file
    QTest::addColumn<QByteArray>("bytes");      // of the file, when written
    QTest::addColumn<QString>("loaded");        // null: the box keeps its first text
    QTest::addColumn<QString>("told");          // in the one message, when there is one

    QTest::newRow("no argument") << QStringList() << QByteArray() << QString() << QString();
    QTest::newRow("a UTF-8 file elsewhere")
        << QStringList{u"<file>"_s} << QByteArray("caf\xC3\xA9\n") << u"caf\u00E9\r\n"_s
        << QString();
    QTest::newRow("only the first path counts")
        << QStringList{u"<file>"_s, u"<other>"_s} << QByteArray("first") << u"first\r\n"_s
        << QString();
    // With no bytes and a null text the test does not create the file, so the path leads nowhere.
    QTest::newRow("a missing file") << QStringList{u"<file>"_s} << QByteArray() << QString()
                                    << u"Cannot load the speech from"_s;
    // Three bytes: the little-endian mark and a single "x", which is half a unit.
    QTest::newRow("a refused UTF-16 file") << QStringList{u"<file>"_s} << QByteArray("\xFF\xFEx")
                                           << QString() << u"odd number of bytes"_s;
}

// As main() does it: the window is made and shown, then given the arguments.
void TestSpeechFiles::commandLinePathLoadsWhenTheWindowOpens()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, loaded);
    QFETCH(QString, told);

    // Outside the program folder, under a name that is no speech name.
    QDir elsewhere(m_root.filePath(u"elsewhere"_s));
    // init() removes only files beside the program folder, so this folder has to be taken away
    // here. Left behind, it would make the mkdir() of the next row fail.
    const auto removeElsewhere = qScopeGuard([&] { elsewhere.removeRecursively(); });
    QVERIFY(QDir(m_root.path()).mkdir(u"elsewhere"_s));
    // The ending is ".text", which the list in the panel leaves out. A path given by the user is
    // loaded all the same.
    const QString path = m_root.filePath(u"elsewhere/from explorer.text"_s);
    if (!bytes.isEmpty() || !loaded.isNull()) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    const QString other = m_root.filePath(u"elsewhere/other.txt"_s);
    {
        QFile f(other);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("second\r\n");
    }
    // The program's own path comes first, as in the argument list of a process, and must not be
    // taken for the speech.
    QStringList given{QCoreApplication::applicationFilePath()};
    for (const QString &argument : arguments)
        given.append(argument == u"<file>"_s ? QDir::toNativeSeparators(path) : other);

    // The window made by init() is already open, so a new one replaces it to go through the
    // opening with arguments. m_window points to the new one, which cleanup() then deletes.
    delete m_window;
    m_window = new Vuderid;
    m_window->setProgramFolder(m_program.path());
    m_window->show();
    m_window->openFromCommandLine(given);
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    m_user.attach(m_window);
    QTRY_VERIFY(m_window->isVisible());

    // The library's own message, if any, is not what this looks at.
    QStringList fileMessages;
    for (const WindowUser::Message &message : m_messages) {
        if (message.text.contains(u"speech"_s))
            fileMessages.append(message.text);
    }
    if (told.isEmpty()) {
        QCOMPARE(fileMessages, QStringList());
    } else {
        QCOMPARE(fileMessages.size(), 1);
        QVERIFY2(fileMessages[0].contains(told) &&
                     fileMessages[0].contains(QDir::toNativeSeparators(path)),
                 qPrintable(fileMessages[0]));
    }
    // Without a loaded file the box shows the text a new window starts with. A failed load must
    // not empty it.
    QCOMPARE(m_user.text(u"Text1"_s), loaded.isNull() ? u"Enter Raw Text Here.\r\n"_s : loaded);
    if (!loaded.isNull())
        QVERIFY2(showsNote(m_user.status(), u"Loaded %1"_s, u"from explorer.text"_s),
                 qPrintable(m_user.status()));
    // Saving still goes to the program folder.
    QVERIFY(m_user.saveAs(u"saved"_s));
    QCOMPARE(folderEntries(), (QStringList{u"../elsewhere"_s, u"saved.txt"_s}));
}

namespace {

// Drags data over widget and drops it there, as the system delivers a drop:
// to the control under the pointer or, when that takes no drops, to the
// nearest one around it that does. Returns whether the drop was taken, and
// as what.
Qt::DropAction dropOnto(QWidget *widget, QMimeData *data,
                        Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction)
{
    QWidget *target = widget;
    // Climbs until a widget takes drops, and stops at the window in any case, so the loop cannot
    // leave the window under test.
    while (target && !target->acceptDrops() && !target->isWindow())
        target = target->parentWidget();
    // A scroll area such as a QPlainTextEdit receives its drag events through its viewport, and
    // the position is counted from there.
    if (auto *area = qobject_cast<QAbstractScrollArea *>(target))
        target = area->viewport();
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, offered, data, Qt::LeftButton, {});
    QApplication::sendEvent(target, &enter);
    // Without an accepted enter event the system would deliver neither move nor drop, so the
    // sequence ends here and the drop counts as ignored.
    if (!enter.isAccepted())
        return Qt::IgnoreAction;
    QDragMoveEvent move(at, offered, data, Qt::LeftButton, {});
    QApplication::sendEvent(target, &move);
    QDropEvent drop(QPointF(at), offered, data, Qt::LeftButton, {});
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
}

// The caller owns the returned object; the tests hold it in a unique_ptr. The paths become file
// URLs, the form in which a file manager offers files.
QMimeData *filesData(const QStringList &paths)
{
    auto *data = new QMimeData;
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls.append(QUrl::fromLocalFile(path));
    data->setUrls(urls);
    return data;
}

} // namespace

void TestSpeechFiles::droppedFileLoadsAsOneUndoStep_data()
{
    QTest::addColumn<QString>("onto");
    // The targets differ in what they do with drops by themselves: a text box would insert the
    // dropped path as text, and a button takes none. The file has to load as the speech in each
    // case.
    QTest::newRow("the speech box") << u"Text1"_s;
    QTest::newRow("a button") << u"Command2"_s;
    QTest::newRow("the advice text") << u"Label6"_s;
    QTest::newRow("the delay box") << u"DelayInput"_s;
}

void TestSpeechFiles::droppedFileLoadsAsOneUndoStep()
{
    QFETCH(QString, onto);

    const QString path = m_root.filePath(u"dropped.txt"_s);
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // UTF-8 with its mark, three Cyrillic letters, and a last line without a break, so the
        // drop is seen to use the same decoding and line rules as a load.
        f.write("\xEF\xBB\xBF\xD0\x9F\xD1\x80\xD0\xB8\r\nline two");
    }
    auto *box = m_user.child<QPlainTextEdit>(u"Text1"_s);
    QVERIFY(m_user.click(u"Text1"_s));
    box->selectAll();
    QTest::keyClicks(box, u"typed"_s);

    std::unique_ptr<QMimeData> data(filesData({path}));
    // A file manager's move is taken as a copy: the dropped file stays.
    QCOMPARE(dropOnto(m_user.child(onto), data.get()), Qt::CopyAction);
    QCOMPARE(m_messages.size(), 0);
    QVERIFY(QFileInfo::exists(path));
    const QString loaded = u"\u041F\u0440\u0438\r\nline two\r\n"_s;
    QCOMPARE(m_user.text(u"Text1"_s), loaded);
    // The delay box still has its own value, so the path was not inserted there when it was the
    // target.
    QCOMPARE(m_user.text(u"DelayInput"_s), u"1"_s);
    QVERIFY2(showsNote(m_user.status(), u"Loaded %1"_s, u"dropped.txt"_s),
             qPrintable(m_user.status()));

    QVERIFY(m_user.click(u"Text1"_s));
    QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(m_user.text(u"Text1"_s), u"typed"_s);
}

// The lines a stopped speech left are dropped, as a load from the list drops
// them: here a speech that found no client (the tests' socket has none).
void TestSpeechFiles::droppedFileDropsWhatGoOnWouldSend()
{
    m_user.paste(u"Text1"_s, u"one\r\ntwo"_s);
    QVERIFY(m_user.chooseDelay());
    QVERIFY(m_user.speak());
    // QTRY_COMPARE keeps the event loop running until the text matches, because the speech fails
    // some time after speak() has returned.
    QTRY_COMPARE(m_user.child<QPushButton>(u"Command14"_s)->text(), u"Go On"_s);
    QVERIFY(m_user.status().contains(u"Go on"_s));
    // The message about the missing client belongs to the preparation, so it must not count in the
    // check at the end.
    m_user.clearMessages();

    writeFile(u"next.txt"_s, "next\r\n");
    std::unique_ptr<QMimeData> data(filesData({file(u"next.txt"_s)}));
    QCOMPARE(dropOnto(m_user.child(u"Text1"_s), data.get()), Qt::CopyAction);
    QCOMPARE(m_user.text(u"Text1"_s), u"next\r\n"_s);
    // The button may be hidden or carry another text; what must not be seen is "Go On", which
    // would offer to send lines of the old speech.
    QVERIFY(!m_user.child<QPushButton>(u"Command14"_s)->isVisible() ||
            m_user.child<QPushButton>(u"Command14"_s)->text() != u"Go On"_s);
    QVERIFY2(!m_user.status().contains(u"Go on"_s), qPrintable(m_user.status()));
    QCOMPARE(m_messages.size(), 0);
}

void TestSpeechFiles::droppedTextIsInsertedAndFoldersOrSeveralFilesAreRefused_data()
{
    QTest::addColumn<QString>("dropped"); // "text", "folder", "two files"
    QTest::addColumn<QString>("told");
    QTest::newRow("text") << u"text"_s << QString();
    QTest::newRow("a folder") << u"folder"_s << u"is a folder"_s;
    QTest::newRow("two files") << u"two files"_s << u"2 files were dropped"_s;
}

void TestSpeechFiles::droppedTextIsInsertedAndFoldersOrSeveralFilesAreRefused()
{
    QFETCH(QString, dropped);
    QFETCH(QString, told);

    writeFile(u"a.txt"_s, "a\r\n");
    writeFile(u"b.txt"_s, "b\r\n");
    // The box is emptied so that the dropped words can be compared as its whole text.
    m_user.paste(u"Text1"_s, QString());
    std::unique_ptr<QMimeData> data;
    if (dropped == u"text"_s) {
        data = std::make_unique<QMimeData>();
        data->setText(u"dropped words"_s);
    } else if (dropped == u"folder"_s) {
        data.reset(filesData({m_program.path()}));
    } else {
        data.reset(filesData({file(u"a.txt"_s), file(u"b.txt"_s)}));
    }
    const Qt::DropAction action = dropOnto(m_user.child(u"Text1"_s), data.get());
    if (told.isEmpty()) {
        // Copy or move are both fine for text; it only has to be taken.
        QVERIFY(action != Qt::IgnoreAction);
        QCOMPARE(m_user.text(u"Text1"_s), u"dropped words"_s);
        QCOMPARE(m_messages.size(), 0);
        return;
    }
    // A refused drop leaves the box empty, so neither a file's content nor the paths themselves
    // were put in.
    QCOMPARE(m_user.text(u"Text1"_s), QString());
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages[0].kind, messages::Kind::Error);
    QVERIFY2(m_messages[0].text.contains(told), qPrintable(m_messages[0].text));
}

// ---- What lies under the name ---------------------------------------------

void TestSpeechFiles::existingSpeechIsReplacedOnlyWhenTheUserSaysSo_data()
{
    QTest::addColumn<bool>("replace");
    QTest::newRow("Replace") << true;
    QTest::newRow("Cancel") << false;
}

void TestSpeechFiles::existingSpeechIsReplacedOnlyWhenTheUserSaysSo()
{
    QFETCH(bool, replace);

    // The old speech is much longer than "new", so writing over it without cutting it off would
    // leave some of the old lines behind.
    const QByteArray old = "one\r\ntwo\r\nthree\r\nfour\r\nfive\r\nsix\r\n";
    writeFile(u"speech.txt"_s, old);
    m_user.paste(u"Text1"_s, u"new"_s);
    m_user.setAnswerTo(u"Replace it?"_s, replace);
    QVERIFY(m_user.saveAs(u"speech"_s));

    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages[0].kind, messages::Kind::Question);
    QCOMPARE(m_messages[0].text, u"The speech file \"speech.txt\" already exists. Replace it?"_s);
    QCOMPARE(bytesOf(u"speech.txt"_s), replace ? QByteArray("new\r\n") : old);
    QCOMPARE(folderEntries(), QStringList{u"speech.txt"_s});
    // Cancel goes back to the name, to be typed over.
    QCOMPARE(m_user.panelOpen(), !replace);
    if (!replace)
        QCOMPARE(m_user.child<QLineEdit>(u"savenamebox"_s)->selectedText(), u"speech"_s);

    // A name of no file saves without a question.
    if (!replace)
        QVERIFY(m_user.click(u"Command12"_s));
    m_user.clearMessages();
    QVERIFY(m_user.saveAs(u"other"_s));
    QCOMPARE(m_messages.size(), 0);
    QCOMPARE(bytesOf(u"other.txt"_s), QByteArray("new\r\n"));
}

void TestSpeechFiles::replaceQuestionAnsweredLater_data()
{
    QTest::addColumn<bool>("replace");
    QTest::newRow("Replace") << true;
    QTest::newRow("Cancel") << false;
}

// The question stays open while the window goes on; the save waits for the
// answer, and a second press of the button does not ask again.
void TestSpeechFiles::replaceQuestionAnsweredLater()
{
    QFETCH(bool, replace);
    // Keeps an open question: its text for the check, and the callback that continues the save
    // when it is called with the user's choice.
    struct Held
    {
        QString text;
        messages::Answer answer;
    };
    QList<Held> held;
    // Takes the place of the handler of m_user, which would answer at once. It keeps a reference
    // to the local list, so it must not stay installed after this function.
    messages::setHeldHandler([&held](messages::Kind, const QString &text, messages::Answer answer) {
        held.append({text, std::move(answer)});
    });
    // Puts the handler of m_user back on every way out. Declared after the list, it is destroyed
    // first, so the handler is gone before the list it refers to.
    const auto restore = qScopeGuard([this] { m_user.listen(); });

    writeFile(u"speech.txt"_s, "old\r\n");
    m_user.paste(u"Text1"_s, u"new"_s);
    QVERIFY(m_user.saveAs(u"speech"_s));
    QCOMPARE(held.size(), 1);
    QCOMPARE(held[0].text, u"The speech file \"speech.txt\" already exists. Replace it?"_s);
    QVERIFY(m_user.panelOpen());
    QCOMPARE(bytesOf(u"speech.txt"_s), QByteArray("old\r\n"));
    // The question is still open, so this press must be ignored. A second question would show up
    // as a second entry.
    QVERIFY(m_user.click(u"Command6"_s));
    QCOMPARE(held.size(), 1);

    // The save goes on inside this call, so the file and the panel can be checked directly
    // afterwards.
    held[0].answer(replace);
    QCOMPARE(bytesOf(u"speech.txt"_s), replace ? QByteArray("new\r\n") : QByteArray("old\r\n"));
    QCOMPARE(m_user.panelOpen(), !replace);
    // The note may be shortened in the middle of the name where the face
    // leaves the status area too little room for it.
    const QString note = m_user.status();
    if (replace)
        QVERIFY2(note.startsWith(u"Saved as sp"_s) && note.endsWith(u".txt"_s), qPrintable(note));
    else
        QCOMPARE(note, QString());
    if (!replace) {
        QCOMPARE(m_user.child<QLineEdit>(u"savenamebox"_s)->selectedText(), u"speech"_s);
        // The button works again once the question is answered.
        QVERIFY(m_user.click(u"Command6"_s));
        // A new question after Cancel shows that the first answer has ended the waiting state. It
        // stays unanswered, and the old file stays untouched.
        QCOMPARE(held.size(), 2);
    }
    QCOMPARE(folderEntries(), QStringList{u"speech.txt"_s});
}

void TestSpeechFiles::linkInTheFolderIsNeverFollowed_data()
{
    QTest::addColumn<bool>("dangling");
    QTest::newRow("link to a file outside the folder") << false;
    QTest::newRow("link to nothing") << true;
}

void TestSpeechFiles::linkInTheFolderIsNeverFollowed()
{
#ifndef Q_OS_UNIX
    QSKIP("making a symbolic link on Windows takes rights a user rarely has");
#else
    QFETCH(bool, dangling);

    const QString outside = m_root.filePath(u"outside.txt"_s);
    const QByteArray secret = "not a speech of this folder\r\n";
    // In the dangling row the target is never created. A save that followed the link would create
    // it, which the comparison of the outside bytes would show.
    if (!dangling) {
        QFile f(outside);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(secret);
    }
    // Makes a link in the program folder that points to the outside file. The names are turned
    // into the bytes of the local file system, as symlink() expects them.
    const auto link = [&](const QString &name) {
        return ::symlink(QFile::encodeName(outside).constData(),
                         QFile::encodeName(file(name)).constData()) == 0;
    };
    QVERIFY(link(u"x.txt"_s));
    // Taken after the link exists. The entries include it even when it leads nowhere, so its
    // removal would be noticed.
    const QStringList before = folderEntries();
    const auto outsideBytes = [&] {
        QFile f(outside);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    };
    const QByteArray outsideBefore = outsideBytes();

    // The list leaves the link out.
    QVERIFY(m_user.click(u"Command11"_s));
    QCOMPARE(m_user.child<QListWidget>(u"loadlistbox"_s)->count(), 0);
    QVERIFY(m_user.click(u"Command12"_s));

    // Saving under its name is refused, naming it; the panel stays open.
    m_user.paste(u"Text1"_s, u"my speech"_s);
    for (const QString &button : {u"Command6"_s, u"Command7"_s}) {
        m_user.clearMessages();
        QVERIFY(m_user.saveAs(u"x"_s, button));
        QCOMPARE(m_messages.size(), 1);
        QCOMPARE(m_messages[0].kind, messages::Kind::Error);
        QVERIFY2(m_messages[0].text.contains(QDir::toNativeSeparators(file(u"x.txt"_s))),
                 qPrintable(m_messages[0].text));
        QVERIFY2(m_messages[0].text.contains(u"symbolic link"_s), qPrintable(m_messages[0].text));
        QVERIFY(m_user.panelOpen());
        QCOMPARE(m_user.child<QLineEdit>(u"savenamebox"_s)->selectedText(), u"x"_s);
        QVERIFY(m_user.click(u"Command12"_s));
    }
    QCOMPARE(outsideBytes(), outsideBefore);
    QCOMPARE(folderEntries(), before);
    // The bytes outside alone would not reveal a save that replaced the link by an ordinary file,
    // so the kind of the entry is checked too.
    QVERIFY(QFileInfo(file(u"x.txt"_s)).isSymLink());

    // A listed speech turned into a link before it is loaded is not read.
    writeFile(u"y.txt"_s, "y\r\n");
    QVERIFY(m_user.click(u"Command11"_s));
    // The entry is selected while "y.txt" is an ordinary file, and the link takes its place only
    // then. The check therefore has to be made when loading, not just when listing.
    QVERIFY(m_user.select(u"y.txt"_s));
    QVERIFY(QFile::remove(file(u"y.txt"_s)));
    QVERIFY(link(u"y.txt"_s));
    m_user.clearMessages();
    QVERIFY(m_user.click(u"Command5"_s));
    QCOMPARE(m_messages.size(), 1);
    QVERIFY2(m_messages[0].text.contains(QDir::toNativeSeparators(file(u"y.txt"_s))),
             qPrintable(m_messages[0].text));
    QVERIFY2(m_messages[0].text.contains(u"symbolic link"_s), qPrintable(m_messages[0].text));
    // In the first row the link leads to a readable file, so unchanged text shows that its content
    // did not reach the box.
    QCOMPARE(m_user.text(u"Text1"_s), u"my speech"_s);
#endif
}

// ---- The speech box --------------------------------------------------------

void TestSpeechFiles::everyLineBreakTypedOrPastedIsCrLf()
{
    auto *box = m_user.child<QPlainTextEdit>(u"Text1"_s);
    QVERIFY(m_user.click(u"Text1"_s));
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(box, u"a"_s);
    // Qt's text boxes insert U+2028 for Shift+Return instead of starting a new paragraph. This
    // break must come out as CR LF like any other.
    QTest::keyClick(box, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(box, u"b"_s);
    QTest::keyClick(box, Qt::Key_Enter, Qt::ShiftModifier | Qt::KeypadModifier);
    QTest::keyClicks(box, u"c"_s);
    QTest::keyClick(box, Qt::Key_Return);
    // Five kinds of break in one paste: U+2028, U+2029, CR LF, a lone CR and a lone LF. CR LF must
    // count as one, so "f" and "g" have no blank line between them.
    QApplication::clipboard()->setText(u"d\u2028e\u2029f\r\ng\rh\ni"_s);
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    const QString lines = u"a\r\nb\r\nc\r\nd\r\ne\r\nf\r\ng\r\nh\r\ni"_s;
    QCOMPARE(m_user.text(u"Text1"_s), lines);

    // Spoken, saved and loaded as separate lines, with no "?" for a break.
    QVERIFY(m_user.saveAs(u"breaks"_s));
    // Neither separator exists in a single-byte encoding, so a break kept as U+2028 would be
    // turned into "?" or change the encoding of the file.
    QCOMPARE(bytesOf(u"breaks.txt"_s), lines.toLatin1() + "\r\n");
    QVERIFY(m_user.load(u"breaks.txt"_s));
    QCOMPARE(m_user.text(u"Text1"_s), lines + u"\r\n"_s);
    QCOMPARE(m_messages.size(), 0);
}

void TestSpeechFiles::tabLeavesTheSpeechBoxAndAPastedTabStays()
{
    auto *box = m_user.child<QPlainTextEdit>(u"Text1"_s);
    m_user.paste(u"Text1"_s, u"one"_s);
    QVERIFY(m_user.click(u"Text1"_s));
    // The caret is put at the end, so that the paste further down continues after "one".
    QTest::keyClick(box, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(box, Qt::Key_Tab);
    QVERIFY(QApplication::focusWidget() != box);
    // Shift+Tab goes to the widget that now has the focus. Coming back to the box shows that Tab
    // moved exactly one step forward.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), box);
    // The key only moved the focus and left no tab character in the speech; a tab from the
    // clipboard below is kept.
    QCOMPARE(m_user.text(u"Text1"_s), u"one"_s);

    QApplication::clipboard()->setText(u"\ttwo\tthree"_s);
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(m_user.text(u"Text1"_s), u"one\ttwo\tthree"_s);
}

void TestSpeechFiles::functionKeysTypeTheirGestureTag_data()
{
    QTest::addColumn<int>("key");
    // The key and the modifiers travel as int, which needs no registration as a table type, and
    // are turned back into Qt's types in the test.
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("typed");

    QTest::newRow("F2, the first row") << int(Qt::Key_F2) << 0 << u"<relax>"_s;
    QTest::newRow("F6") << int(Qt::Key_F6) << 0 << u"<wave>"_s;
    QTest::newRow("F11, the last row") << int(Qt::Key_F11) << 0 << u"<react>"_s;
    QTest::newRow("F1 is not in the table") << int(Qt::Key_F1) << 0 << QString();
    QTest::newRow("F12 is not in the table") << int(Qt::Key_F12) << 0 << QString();
    QTest::newRow("Shift+F2 types nothing")
        << int(Qt::Key_F2) << int(Qt::ShiftModifier) << QString();
}

void TestSpeechFiles::functionKeysTypeTheirGestureTag()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, typed);

    auto *box = m_user.child<QPlainTextEdit>(u"Text1"_s);
    m_user.paste(u"Text1"_s, u"Hi all"_s);
    QVERIFY(m_user.click(u"Text1"_s));
    QTest::keyClick(box, Qt::Key_Home, Qt::ControlModifier);
    // Three steps from the start put the caret between "Hi " and "all", so F6 has to give "Hi
    // <wave>all". A tag added at the end or at the start would not match.
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(box, Qt::Key_Right);
    QTest::keyClick(box, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(m_user.text(u"Text1"_s), u"Hi "_s + typed + u"all"_s);
    // For keys that type nothing the unchanged text above is the whole check.
    if (typed.isEmpty())
        return;

    // The tag is typed at the caret, which ends after it, and becomes its
    // gesture character on Format Text.
    QTest::keyClicks(box, u" "_s);
    QCOMPARE(m_user.text(u"Text1"_s), u"Hi "_s + typed + u" all"_s);
    m_window->FormatText();
    QVERIFY2(!m_user.text(u"Text1"_s).contains(u'<'), qPrintable(m_user.text(u"Text1"_s)));
}

// Makes the QApplication and runs the private slots in the order of their declaration. The
// generated file is included below it because a class with Q_OBJECT declared in a source file
// needs its meta-object code in the same translation unit.
QTEST_MAIN(TestSpeechFiles)
#include "tst_speechfiles.moc"
