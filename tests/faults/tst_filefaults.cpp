// Speech files under failing disks and folders, and files far from what the
// program writes itself: huge, or holding every byte value. Nothing typed or
// saved before is lost, every failure is one message naming the file, and the
// window saves and loads again once the cause is gone.
#include "ui/vuderid.h"
#include "windowuser.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

class TestFileFaults : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void fullDiskKeepsTheOldFile();
    void unwritableFolder_data();
    void unwritableFolder();
    void fileGoneBetweenListingAndLoading_data();
    void fileGoneBetweenListingAndLoading();
    void hugeFileLoadsWhole();
    void oversizedFileIsRefusedBeforeReading_data();
    void oversizedFileIsRefusedBeforeReading();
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
    QStringList entries =
            m_program.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    entries.sort();
    return entries;
}

void TestFileFaults::toldOnceAbout(const QString &what)
{
    const QStringList told = m_user->takeMessages();
    QCOMPARE(told.size(), 1);
    QVERIFY2(told.first().contains(what), qPrintable(told.first()));
}

void TestFileFaults::fullDiskKeepsTheOldFile()
{
    const QByteArray old = "the old speech\r\n";
    QVERIFY(writeFile(u"speech.txt"_s, old));
    // About 1 MB, far more than the limit and than any write buffer, so the
    // write itself fails part way.
    QString speech;
    for (int i = 0; i < 20000; ++i)
        speech += u"line %1 of a speech too long for the disk\r\n"_s.arg(i, 5, 10, QChar(u'0'));
    m_user->paste("Text1", speech);

    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN); // EFBIG instead of death
    rlimit small = saved;
    small.rlim_cur = 64 * 1024;
    m_user->setAnswerTo(u"Replace it?"_s, true);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool saving = m_user->saveAs(u"speech"_s);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &saved), 0);
    std::signal(SIGXFSZ, previousHandler);
    QVERIFY(saving);

    // The question whether to replace it, then the failure.
    const QStringList told = m_user->takeMessages();
    QCOMPARE(told.size(), 2);
    QVERIFY2(told[0].contains(u"Replace it?"_s), qPrintable(told[0]));
    QVERIFY2(told[1].contains(native(u"speech.txt"_s)), qPrintable(told[1]));
    QVERIFY(!m_user->panelOpen());
    QCOMPARE(bytesOf(u"speech.txt"_s), old);
    QCOMPARE(folderEntries(), QStringList{u"speech.txt"_s}); // no part-written file left
    QCOMPARE(m_user->text("Text1"), speech);

    // With room again, the same speech is saved and comes back whole.
    QVERIFY(m_user->saveAs(u"speech"_s));
    QCOMPARE(m_user->takeMessages().size(), 1); // Replace it? once more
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
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner |
                                                      QFile::ExeOwner));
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
    // 50 MB in lines that differ, so a lost, doubled or moved part shows.
    constexpr qsizetype Size = 50 * 1000 * 1000;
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
    for (const qsizetype at : {qsizetype(0), bytes.size() / 3, bytes.size() / 2,
                               bytes.size() - 4096}) {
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
    QTest::newRow("one byte over 64 MiB") << qint64(64) * 1024 * 1024 + 1;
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
             u"67108864 bytes (64 MiB)."_s.arg(native(u"big.txt"_s))
                 .arg(size));
    QVERIFY(!m_user->panelOpen());
    QCOMPARE(m_user->text("Text1"), u"raw speech"_s);
    QCOMPARE(m_user->text("Text2"), u"formatted speech"_s);
}

void TestFileFaults::growingFileLoadsWhatItHeldWhenOpened()
{
    // Another program keeps appending to the speech while it is loaded; a
    // file size limit of its own stops it at 48 MiB whatever happens here.
    const QString path = file(u"growing.txt"_s);
    QProcess writer;
    writer.start(u"bash"_s, {u"-c"_s, u"ulimit -f 49152; exec yes 'a line that keeps coming' >> \"$0\""_s,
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
