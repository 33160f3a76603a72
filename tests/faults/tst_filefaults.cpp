// Speech files under failing disks and folders, and files far from what the
// program writes itself: huge, or holding every byte value. Nothing typed or
// saved before is lost, every failure is one message naming the file, and the
// window saves and loads again once the cause is gone.
#include "files/speechfiles.h"
#include "speech/formatter.h"
#include "ui/vuderid.h"
#include "windowuser.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextCursor>

#include <sys/resource.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

class TestFileFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void fileSizeLimitKeepsTheOldFile_data();
    void fileSizeLimitKeepsTheOldFile();
    void unwritableFolder_data();
    void unwritableFolder();
    void readOnlyProgramFolderNamesTheFix();
    void fileGoneBetweenListingAndLoading_data();
    void fileGoneBetweenListingAndLoading();
    void hugeFileLoadsWhole();
    void oversizedFileIsRefusedBeforeReading_data();
    void oversizedFileIsRefusedBeforeReading();
    void speechAtTheLimitsLoads_data();
    void speechAtTheLimitsLoads();
    void speechOverALimitIsRefused_data();
    void speechOverALimitIsRefused();
    void formatTextOnABigSpeech_data();
    void formatTextOnABigSpeech();
    void namesThatAreNotUtf8AreListedAndLoad();
    void growingFileLoadsWhatItHeldWhenOpened();
    void everyByteValueSurvivesLoadAndSave();

private:
    QString file(const QString &name) const { return m_program.filePath(name); }
    QString native(const QString &name) const { return QDir::toNativeSeparators(file(name)); }
    QByteArray bytesOf(const QString &name) const;
    bool writeFile(const QString &name, const QByteArray &bytes) const;
    QStringList folderEntries() const;
    // The one message shown since the last call names what.
    void toldOnceAbout(const QString &what);

    QTemporaryDir m_root;
    QDir m_program;
    Vuderid *m_window = nullptr;
    WindowUser *m_user = nullptr;
};

void TestFileFaults::initTestCase()
{
    speechfiles::setUpProcess(); // as the program does at start
}

void TestFileFaults::init()
{
    QVERIFY(m_root.isValid());
    m_program = QDir(m_root.filePath(u"program"_s));
    QVERIFY(QDir(m_root.path()).mkpath(u"program"_s));

    m_user = new WindowUser;
    m_window = new Vuderid;
    m_window->setProgramFolder(m_program.path());
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    m_user->attach(m_window);
    // What the window said about the world client is not looked at here.
    m_user->clearMessages();
}

void TestFileFaults::cleanup()
{
    delete m_window;
    m_window = nullptr;
    delete m_user;
    m_user = nullptr;
    // Whatever a test did to the folder, the next one starts afresh.
    QFile::setPermissions(m_program.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Qt's own removal passes over names that are not UTF-8.
    if (DIR *dir = ::opendir(QFile::encodeName(m_program.path()).constData())) {
        while (const dirent *entry = ::readdir(dir)) {
            const QByteArrayView name(entry->d_name);
            if (name != "." && name != ".." && !QByteArrayView(name).isValidUtf8())
                ::unlinkat(::dirfd(dir), entry->d_name, entry->d_type == DT_DIR ? AT_REMOVEDIR : 0);
        }
        ::closedir(dir);
    }
    QVERIFY(m_program.removeRecursively());
}

QByteArray TestFileFaults::bytesOf(const QString &name) const
{
    QFile f(file(name));
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    return f.readAll();
}

bool TestFileFaults::writeFile(const QString &name, const QByteArray &bytes) const
{
    QFile f(file(name));
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.flush();
}

QStringList TestFileFaults::folderEntries() const
{
    QStringList entries = m_program.entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                              QDir::NoDotAndDotDot);
    entries.sort();
    return entries;
}

void TestFileFaults::toldOnceAbout(const QString &what)
{
    const QStringList told = m_user->takeMessages();
    QCOMPARE(told.size(), 1);
    QVERIFY2(told.first().contains(what), qPrintable(told.first()));
}

void TestFileFaults::fileSizeLimitKeepsTheOldFile_data()
{
    QTest::addColumn<bool>("replacing");
    QTest::newRow("a speech replaced") << true;
    QTest::newRow("a new speech") << false;
}

// The system's limit on the size of a file a process writes, as "prlimit
// --fsize" or "ulimit -f" sets it: the save fails with a message, where the
// system would end the program, and nothing of it is left.
void TestFileFaults::fileSizeLimitKeepsTheOldFile()
{
    QFETCH(bool, replacing);
    const QByteArray old = "the old speech\r\n";
    if (replacing)
        QVERIFY(writeFile(u"speech.txt"_s, old));
    // About 1 MB, far more than the limit and than any write buffer, so the
    // write itself fails part way.
    QString speech;
    for (int i = 0; i < 20000; ++i)
        speech += u"line %1 of a speech too long for the disk\r\n"_s.arg(i, 5, 10, QChar(u'0'));
    m_user->paste("Text1", speech);

    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 16 * 1024;
    m_user->setAnswerTo(u"Replace it?"_s, true);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool saving = m_user->saveAs(u"speech"_s);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &saved), 0);
    QVERIFY(saving);

    // The question whether to replace it, then the failure.
    QStringList told = m_user->takeMessages();
    if (replacing) {
        QCOMPARE(told.size(), 2);
        const QString question = told.takeFirst();
        QVERIFY2(question.contains(u"Replace it?"_s), qPrintable(question));
    }
    QCOMPARE(told, QStringList{u"Cannot save the speech to \"%1\": File too large."_s.arg(
                       native(u"speech.txt"_s))});
    QVERIFY(!m_user->panelOpen());
    QCOMPARE(folderEntries(), replacing ? QStringList{u"speech.txt"_s} : QStringList());
    if (replacing)
        QCOMPARE(bytesOf(u"speech.txt"_s), old);
    QCOMPARE(m_user->text("Text1"), speech);

    // With room again, the same speech is saved and comes back whole.
    QVERIFY(m_user->saveAs(u"speech"_s));
    QCOMPARE(m_user->takeMessages().size(), replacing ? 1 : 0); // Replace it? once more
    m_user->paste("Text1", QString());
    QVERIFY(m_user->load(u"speech.txt"_s));
    QCOMPARE(m_user->text("Text1"), speech + u"\r\n"_s); // each save adds a line break
}

void TestFileFaults::unwritableFolder_data()
{
    QTest::addColumn<bool>("byPermissions");
    // Permissions do not bind root; a folder that cannot exist binds everyone.
    QTest::newRow("folder without write permission") << true;
    QTest::newRow("folder under a regular file") << false;
}

void TestFileFaults::unwritableFolder()
{
    QFETCH(bool, byPermissions);
    if (byPermissions && ::geteuid() == 0)
        QSKIP("running as root, whom missing write permission does not stop");

    const QByteArray old = "kept\r\n";
    QString folder = m_program.path();
    if (byPermissions) {
        QVERIFY(writeFile(u"old.txt"_s, old));
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    } else {
        // The program folder's parent is a file, so nothing can be made there.
        QVERIFY(writeFile(u"blocker"_s, "not a folder"));
        folder = file(u"blocker/program"_s);
        m_window->setProgramFolder(folder);
    }
    const QString folderNative = QDir::toNativeSeparators(folder);

    m_user->paste("Text1", u"new speech"_s);
    QVERIFY(m_user->saveAs(u"new"_s));
    toldOnceAbout(QDir::toNativeSeparators(folder + u"/new.txt"_s));
    QVERIFY(!m_user->panelOpen());
    QCOMPARE(m_user->text("Text1"), u"new speech"_s);

    if (byPermissions) {
        // An existing speech is not replaced either, nor damaged, and the
        // folder can still be listed and loaded from.
        m_user->setAnswerTo(u"Replace it?"_s, true);
        QVERIFY(m_user->saveAs(u"old"_s));
        const QStringList told = m_user->takeMessages();
        QCOMPARE(told.size(), 2); // Replace it?, then the failure
        QVERIFY2(told[1].contains(native(u"old.txt"_s)), qPrintable(told[1]));
        QCOMPARE(bytesOf(u"old.txt"_s), old);
        QCOMPARE(folderEntries(), QStringList{u"old.txt"_s});
        QVERIFY(m_user->load(u"old.txt"_s));
        QVERIFY(m_user->messages().isEmpty());
        QCOMPARE(m_user->text("Text1"), u"kept\r\n"_s);
        m_user->paste("Text1", u"new speech"_s);
        QVERIFY(
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    } else {
        QVERIFY(m_user->click("Command11"));
        QCOMPARE(m_user->child<QListWidget>("loadlistbox")->count(), 0);
        toldOnceAbout(folderNative);
        QVERIFY(m_user->click("Command12")); // Cancel
        QCOMPARE(bytesOf(u"blocker"_s), QByteArray("not a folder"));
        QVERIFY(QFile::remove(file(u"blocker"_s)));
        QVERIFY(QDir().mkpath(folder));
    }

    // Once the folder can be written, the same window saves there.
    QVERIFY(m_user->saveAs(u"new"_s));
    QVERIFY(m_user->messages().isEmpty());
    QFile saved(folder + u"/new.txt"_s);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), QByteArray("new speech\r\n"));
}

// For as long as it lives, the process acts as the unprivileged user nobody
// when it runs as root, whom permissions do not stop; otherwise it does
// nothing.
class AsUnprivilegedUser
{
public:
    AsUnprivilegedUser()
    {
        if (::geteuid() != 0)
            return;
        m_switched = true;
        constexpr uid_t Nobody = 65534;
        m_ok = ::setegid(Nobody) == 0 && ::seteuid(Nobody) == 0;
    }
    ~AsUnprivilegedUser()
    {
        if (m_switched && (::seteuid(0) != 0 || ::setegid(0) != 0))
            qFatal("could not become root again");
    }
    bool ok() const { return m_ok; }

private:
    bool m_switched = false;
    bool m_ok = true;
};

// A program folder the user may not write to, as a zip unpacked under
// Program Files is, is named on a save with what to do about it.
void TestFileFaults::readOnlyProgramFolderNamesTheFix()
{
    const auto readAndSearch = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                               QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    QVERIFY(QFile::setPermissions(m_root.path(), readAndSearch | QFile::WriteOwner));
    QVERIFY(QFile::setPermissions(m_program.path(), readAndSearch));
    {
        const AsUnprivilegedUser user;
        QVERIFY(user.ok());
        m_user->paste("Text1", u"new speech"_s);
        QVERIFY(m_user->saveAs(u"new"_s));
    }
    const QStringList told = m_user->takeMessages();
    QCOMPARE(told.size(), 1);
    QCOMPARE(told.first(),
             u"Cannot save the speech to \"%1\": Permission denied. Vuderid saves speeches in its "
             u"own folder, and this folder cannot be written to: move the Vuderid folder to one "
             u"of your own folders (Documents, say) and start it from there."_s.arg(
                 native(u"new.txt"_s)));
    QCOMPARE(folderEntries(), QStringList());
    QCOMPARE(m_user->text("Text1"), u"new speech"_s);
}

void TestFileFaults::fileGoneBetweenListingAndLoading_data()
{
    QTest::addColumn<bool>("becomesPipe");
    QTest::newRow("removed") << false;
    // Opening a pipe for reading would wait for a writer for ever.
    QTest::newRow("replaced by a named pipe") << true;
}

void TestFileFaults::fileGoneBetweenListingAndLoading()
{
    QFETCH(bool, becomesPipe);
    QVERIFY(writeFile(u"gone.txt"_s, "never seen\r\n"));
    QVERIFY(writeFile(u"other.txt"_s, "other speech\r\n"));
    m_user->paste("Text1", u"raw speech"_s);
    m_user->paste("Text2", u"formatted speech"_s);

    QVERIFY(m_user->click("Command11"));
    QVERIFY(m_user->select(u"gone.txt"_s));
    QVERIFY(QFile::remove(file(u"gone.txt"_s)));
    if (becomesPipe)
        QCOMPARE(::mkfifo(QFile::encodeName(file(u"gone.txt"_s)).constData(), 0600), 0);
    QVERIFY(m_user->click("Command5"));

    toldOnceAbout(native(u"gone.txt"_s));
    QVERIFY(!m_user->panelOpen());
    QCOMPARE(m_user->text("Text1"), u"raw speech"_s);
    QCOMPARE(m_user->text("Text2"), u"formatted speech"_s);

    // The list, opened again, shows what is there now; the rest still loads.
    QVERIFY(m_user->click("Command11"));
    auto *list = m_user->child<QListWidget>("loadlistbox");
    QCOMPARE(list->count(), 1);
    QCOMPARE(list->item(0)->text(), u"other.txt"_s);
    QVERIFY(m_user->select(u"other.txt"_s));
    QVERIFY(m_user->click("Command5"));
    QVERIFY(m_user->messages().isEmpty());
    QCOMPARE(m_user->text("Text1"), u"other speech\r\n"_s);
}

void TestFileFaults::hugeFileLoadsWhole()
{
    // 30 MB in lines that differ, so a lost, doubled or moved part shows.
    constexpr qsizetype Size = 30 * 1000 * 1000;
    QByteArray bytes;
    bytes.reserve(Size + 200);
    for (int i = 0; bytes.size() < Size; ++i) {
        bytes += "Line ";
        bytes += QByteArray::number(i);
        bytes += ": a speech long enough for a whole evening <wave> and more, ";
        bytes += QByteArray(i % 97, char('a' + i % 26));
        bytes += "\r\n";
    }
    QVERIFY(writeFile(u"huge.txt"_s, bytes));

    QVERIFY(m_user->load(u"huge.txt"_s));
    QVERIFY(m_user->messages().isEmpty());
    const QString loaded = m_user->text("Text1");
    // Every byte is ASCII and every line ends in CR LF: the text is the file.
    QCOMPARE(loaded.size(), bytes.size());
    for (const qsizetype at :
         {qsizetype(0), bytes.size() / 3, bytes.size() / 2, bytes.size() - 4096}) {
        QCOMPARE(loaded.mid(at, 4096), QString::fromLatin1(bytes.mid(at, 4096)));
    }
    QVERIFY(loaded.endsWith(u"\r\n"_s));
}

void TestFileFaults::everyByteValueSurvivesLoadAndSave()
{
    // Every byte value, NUL in runs among them; a lone CR and a lone LF become
    // the line break CR LF, and nothing else changes.
    QByteArray bytes;
    QByteArray expected;
    for (int round = 0; round < 2; ++round) {
        for (int value = 0; value < 256; ++value) {
            const char c = char(value);
            bytes += c;
            expected += (c == '\r' || c == '\n') ? QByteArray("\r\n") : QByteArray(1, c);
        }
        bytes += QByteArray(3, '\0') + "\r\n";
        expected += QByteArray(3, '\0') + "\r\n";
    }
    QVERIFY(writeFile(u"bytes.txt"_s, bytes));

    QVERIFY(m_user->load(u"bytes.txt"_s));
    QVERIFY(m_user->messages().isEmpty());
    const QString loaded = m_user->text("Text1");
    QCOMPARE(loaded.size(), expected.size());
    QCOMPARE(loaded.count(QChar(u'\0')), 2 * 4);

    QVERIFY(m_user->saveAs(u"copy"_s));
    QVERIFY2(m_user->messages().isEmpty(), qPrintable(m_user->messages().join(u'\n')));
    QCOMPARE(bytesOf(u"copy.txt"_s), expected + "\r\n"); // each save adds a line break
}

void TestFileFaults::oversizedFileIsRefusedBeforeReading_data()
{
    QTest::addColumn<qint64>("size");
    QTest::newRow("one byte over 32 MiB") << qint64(32) * 1024 * 1024 + 1;
    // Sparse: a load that read it would run out of memory long before the end.
    QTest::newRow("a terabyte") << (qint64(1) << 40);
}

void TestFileFaults::oversizedFileIsRefusedBeforeReading()
{
    QFETCH(qint64, size);
    {
        QFile f(file(u"big.txt"_s));
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY2(f.resize(size), qPrintable(f.errorString()));
    }
    m_user->paste("Text1", u"raw speech"_s);
    m_user->paste("Text2", u"formatted speech"_s);

    QVERIFY(m_user->load(u"big.txt"_s));
    const QStringList told = m_user->takeMessages();
    QCOMPARE(told.size(), 1);
    QCOMPARE(told.first(),
             u"Cannot load the speech from \"%1\": it holds %2 bytes, more than the limit of "
             u"33554432 bytes (32 MiB). Split it into smaller files and load them one at a time."_s
                 .arg(native(u"big.txt"_s))
                 .arg(size));
    QVERIFY(!m_user->panelOpen());
    QCOMPARE(m_user->text("Text1"), u"raw speech"_s);
    QCOMPARE(m_user->text("Text2"), u"formatted speech"_s);
}

void TestFileFaults::speechAtTheLimitsLoads_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("a million short lines, 4 MB") << QByteArray("hi\r\n").repeated(1000000);
    QByteArray longest;
    while (longest.size() < speechfiles::MaxLineLength)
        longest += "many words <wave> ";
    longest.truncate(speechfiles::MaxLineLength);
    QTest::newRow("lines of the longest length") << (longest + "\n").repeated(40);
}

void TestFileFaults::speechAtTheLimitsLoads()
{
    QFETCH(QByteArray, bytes);
    QVERIFY(writeFile(u"speech.txt"_s, bytes));
    QVERIFY(m_user->load(u"speech.txt"_s));
    QVERIFY2(m_user->messages().isEmpty(), qPrintable(m_user->messages().join(u'\n')));
    QCOMPARE(m_user->text("Text1"), speechfiles::decodeSpeech(bytes).text);
}

void TestFileFaults::speechOverALimitIsRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");

    QTest::newRow("a line too many")
        << QByteArray("\n").repeated(speechfiles::MaxLoadLines + 1)
        << u"it holds 1000001 lines, more than the limit of 1000000 lines; the window would stop "
           u"answering for too long while the speech box takes them in. Split it into files of "
           u"fewer lines and load them one at a time"_s;
    // As one paragraph pasted from elsewhere would be.
    QTest::newRow("a line too long")
        << "Dear all,\r\n\r\n" + QByteArray("word ").repeated(6600) + "\r\n"
        << u"line 3 holds 33000 characters, more than the limit of 32768 characters a line; the "
           u"window would stop answering for too long while the speech box lays it out. Break "
           u"that line into shorter ones in a text editor, then load the file again"_s;
}

// The box would keep the window from answering for too long: the file is
// refused, by name, and the speech in the box stays.
void TestFileFaults::speechOverALimitIsRefused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    QVERIFY(writeFile(u"big.txt"_s, bytes));
    m_user->paste("Text1", u"raw speech"_s);
    m_user->paste("Text2", u"formatted speech"_s);

    QVERIFY(m_user->load(u"big.txt"_s));
    QCOMPARE(m_user->takeMessages(),
             QStringList{
                 u"Cannot load the speech from \"%1\": %2."_s.arg(native(u"big.txt"_s), reason)});
    QVERIFY(!m_user->panelOpen());
    QCOMPARE(m_user->text("Text1"), u"raw speech"_s);
    QCOMPARE(m_user->text("Text2"), u"formatted speech"_s);
}

void TestFileFaults::formatTextOnABigSpeech_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("caret");  // where the caret is put first, counted in the box
    QTest::addColumn<int>("anchor"); // the other end of the selection

    const QByteArray everyLine =
        QByteArray("line <wave> with <grin> tags <bow>\r\n<react>\r\nplain line\r\n").repeated(3000);
    QTest::newRow("tags on many lines") << everyLine << 0 << 0;
    // Between "with " and "<grin>" on line 100, and from after its "<wave>"
    // into the "plain line" two lines on.
    const int line100 = 33 * 54; // 33 times 3 lines of 34, 7 and 10 characters and their breaks
    QTest::newRow("caret between tags") << everyLine << line100 + 17 << line100 + 17;
    QTest::newRow("selection from a tag's end to the next line")
        << everyLine << line100 + 11 << line100 + 46;
    QTest::newRow("a line full of tags")
        << QByteArray("<relax><sigh>x<frown>").repeated(1500) + "\r\nend" << 0 << 0;
    QTest::newRow("caret right before a tag") << QByteArray("ab<jump>cd<shrug>") << 2 << 2;
    QTest::newRow("selection from inside a tag to inside the next")
        << QByteArray("ab<jump>cd<shrug>") << 14 << 4;
}

// Format Text writes each gesture character where its tag was, whatever the
// speech; Ctrl+Z gives the speech back as it was loaded, and the caret and
// selection stay on the characters they were on.
void TestFileFaults::formatTextOnABigSpeech()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, caret);
    QFETCH(int, anchor);
    QVERIFY(writeFile(u"speech.txt"_s, bytes));
    QVERIFY(m_user->load(u"speech.txt"_s));
    const QString loaded = m_user->text("Text1");

    auto *box = m_user->child<QPlainTextEdit>("Text1");
    QTextCursor cursor = box->textCursor();
    cursor.setPosition(anchor);
    cursor.setPosition(caret, QTextCursor::KeepAnchor);
    box->setTextCursor(cursor);
    // Where the caret and the anchor should be afterwards: each tag before
    // them became one character, and one inside a tag goes before it. Box
    // positions count a line break as one.
    QList<speech::ReplacedTag> tags;
    const QString replaced = speech::ReplaceGestureTags(loaded, &tags);
    const auto after = [&](int at) {
        qsizetype raw = 0; // where at lies in the text, CR LF counting two
        for (int i = 0; i < at; ++raw)
            i += loaded[raw] == u'\r' ? 0 : 1;
        int moved = at;
        for (const speech::ReplacedTag &tag : tags) {
            if (tag.at + tag.length <= raw)
                moved -= int(tag.length - 1);
            else if (tag.at < raw) // inside the tag: before its character
                moved -= int(raw - tag.at);
        }
        return moved;
    };

    m_window->FormatText();
    QCOMPARE(m_user->text("Text1"), replaced);
    QCOMPARE(box->textCursor().position(), after(caret));
    QCOMPARE(box->textCursor().anchor(), after(anchor));

    box->setFocus();
    QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(m_user->text("Text1"), loaded);
    QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(m_user->text("Text1"), replaced);
}

// A Linux file name holds bytes; one that is not UTF-8 (a Latin-1 "é" from a
// Windows disk) is listed and loads like any other.
void TestFileFaults::namesThatAreNotUtf8AreListedAndLoad()
{
    const QByteArray folder = QFile::encodeName(m_program.path()) + '/';
    const auto create = [&](const QByteArray &name, const QByteArray &bytes) {
        const int fd = ::open((folder + name).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
        ::close(fd);
    };
    create("caf\xe9.txt", "Latin-1 name\r\n");
    create("caf\xc3\xa9.txt", "UTF-8 name\r\n");
    create(".caf\xe9.txt", "hidden\r\n");
    QCOMPARE(::mkdir((folder + "d\xe9.txt").constData(), 0755), 0);

    QVERIFY(m_user->click("Command11"));
    auto *list = m_user->child<QListWidget>("loadlistbox");
    QCOMPARE(list->count(), 2);
    QVERIFY(m_user->click("Command12"));
    const QString latin1 = u"caf\xdce9.txt"_s; // the byte kept as it is
    QVERIFY(m_user->load(latin1));
    QVERIFY2(m_user->messages().isEmpty(), qPrintable(m_user->messages().join(u'\n')));
    QCOMPARE(m_user->text("Text1"), u"Latin-1 name\r\n"_s);
    QVERIFY(m_user->load(u"caf\u00e9.txt"_s));
    QCOMPARE(m_user->text("Text1"), u"UTF-8 name\r\n"_s);
}

void TestFileFaults::growingFileLoadsWhatItHeldWhenOpened()
{
    // Another program keeps appending to the speech while it is loaded; a
    // file size limit of its own stops it at 16 MiB, within what a load
    // takes, whatever happens here.
    const QString path = file(u"growing.txt"_s);
    QProcess writer;
    writer.start(u"bash"_s,
                 {u"-c"_s, u"ulimit -f 16384; exec yes 'a line that keeps coming' >> \"$0\""_s,
                  path});
    QVERIFY(writer.waitForStarted(10000));
    QDeadlineTimer deadline(30000);
    while (QFileInfo(path).size() < 1024 * 1024 && !deadline.hasExpired())
        QTest::qWait(5);
    QVERIFY(QFileInfo(path).size() >= 1024 * 1024);

    const bool loading = m_user->load(u"growing.txt"_s);
    writer.kill();
    writer.waitForFinished(10000);
    QVERIFY(loading);
    QVERIFY2(m_user->messages().isEmpty(), qPrintable(m_user->messages().join(u'\n')));
    QVERIFY(!m_user->panelOpen());

    // Whole lines as the file held them, the last one perhaps cut short.
    const QString loaded = m_user->text("Text1");
    QVERIFY(loaded.size() >= 1024 * 1024);
    const qsizetype lastLine = loaded.lastIndexOf(u"\r\n"_s, loaded.size() - 3);
    const QByteArray whole = loaded.left(lastLine + 2).toLatin1();
    QCOMPARE(whole, QByteArray("a line that keeps coming\r\n").repeated(whole.size() / 26));
}

QTEST_MAIN(TestFileFaults)
#include "tst_filefaults.moc"
