/*
 * Runs DapiLibrary against real files on disk: load() gets a folder, and the tests check its
 * result, the error text and the functions it hands out. The libraries come in several forms, one
 * subfolder of TESTDAPI_FOLDER for each, while the missing and the garbage library are staged in
 * temporary folders. Several user-visible messages are compared word for word, so a change of
 * wording has to be made here too. The last test passes the loaded functions to a ClientLink and
 * speaks a line, which covers the path from file to callback.
 */
#include "link/clientlink.h"
#include "link/dapilibrary.h"

#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Only joins the path, without checking that it exists: "partial" gives the subfolder partial of
// TESTDAPI_FOLDER.
QString testLibraryFolder(const QString &form)
{
    return QDir(QString::fromUtf8(TESTDAPI_FOLDER)).filePath(form);
}

} // namespace

// Qt Test runs the private slots, calling a slot ending in _data first to get the rows for its
// namesake. Each test makes its own DapiLibrary, so no result carries over between tests.
class TestDapiLibrary : public QObject
{
    Q_OBJECT

private slots:
    void missingLibrarySaysWhereToPutIt();
    void unusableLibrarySaysWhy_data();
    void unusableLibrarySaysWhy();
    void missingFunctionsAreNamed_data();
    void missingFunctionsAreNamed();
    void loadedFromTheProgramFolder();
    void linkWorksThroughTheLoadedLibrary_data();
    void linkWorksThroughTheLoadedLibrary();
};

// The expected message says the search path is tried as well, so a copy of the library there could
// make this test fail.
void TestDapiLibrary::missingLibrarySaysWhereToPutIt()
{
    QTemporaryDir folder; // the program folder, without the library
    QVERIFY(folder.isValid());
    DapiLibrary library;
    QVERIFY(!library.load(folder.path()));
    // The message shows the path in the system's own form, with backslashes on Windows. arg()
    // replaces every %1, so one argument fills both places.
    const QString where = QDir::toNativeSeparators(folder.path());
#ifdef Q_OS_WIN
    QCOMPARE(library.errorString(),
             u"The world client library velmarchdapi.dll was not found, so no speech can be sent "
             u"to the world client.\n\nVuderid looked for it in its own folder, %1, and in the "
             u"folders of the system search path (PATH).\n\nCopy velmarchdapi.dll from the "
             u"world client's folder into %1, then click \"Speak Text\"."_s.arg(where));
#else
    QCOMPARE(library.errorString(),
             u"The world client library libvelmarchdapi.so was not found, so no speech can be "
             u"sent to the world client.\n\nVuderid looked for it in its own folder, %1, and on "
             u"the library search path (LD_LIBRARY_PATH and the system's library folders).\n\n"
             u"To speak to the stand-in world client, put its library libvelmarchdapi.so, built "
             u"with Vuderid, into %1, then click \"Speak Text\"."_s.arg(where));
#endif
    QVERIFY(!library.functions().InitDDE);
    QVERIFY(!library.functions().isComplete());
    QCOMPARE(library.fileName(), QString());
}

void TestDapiLibrary::unusableLibrarySaysWhy_data()
{
    QTest::addColumn<QString>("folder"); // empty: a file that is no library at all
    // The message, %1 standing for the file; where the reason is the
    // system's own, only its start.
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("whole");

    // The %1 after this shared opening stays unfilled in the rows, because the garbage file's
    // folder exists only once the test runs.
    const QString cannot = u"The world client library cannot be loaded, so no speech can be sent "
                           u"to the world client.\n\n"_s;
#ifdef Q_OS_WIN
    QTest::newRow("not a library") << QString()
                                   << cannot + u"%1 could not be loaded: it is not a Windows "
                                               u"library."_s
                                   << true;
#ifdef Q_PROCESSOR_X86_64
    QTest::newRow("a 32-bit library")
        << testLibraryFolder(u"otherarch"_s)
        << cannot + u"%1 is a 32-bit library; this Vuderid is 64-bit. Use the 32-bit Vuderid "
                    u"(vuderid-windows-x86.zip) with it."_s
        << true;
#else
    QTest::newRow("a 64-bit library")
        << testLibraryFolder(u"otherarch"_s)
        << cannot + u"%1 is a 64-bit library; this Vuderid is 32-bit. Use the 64-bit Vuderid "
                    u"(vuderid-windows-x86_64.zip) with it."_s
        << true;
#endif
#else
    // The reason is the dynamic loader's own wording, as glibc gives it; another C library may put
    // it differently.
    QTest::newRow("not a library")
        << QString() << cannot + u"%1 could not be loaded: invalid ELF header."_s << true;
#endif
}

void TestDapiLibrary::unusableLibrarySaysWhy()
{
    QFETCH(QString, folder);
    QFETCH(QString, message);
    QFETCH(bool, whole);

    QTemporaryDir made;
    QVERIFY(made.isValid());
#ifdef Q_OS_WIN
    const QString fileName = u"velmarchdapi.dll"_s;
#else
    const QString fileName = u"libvelmarchdapi.so"_s;
#endif
    // The file has the right name but no valid header. It is 4096 bytes long because glibc reports
    // a very short file as "file too short" instead. The end of this block destroys the QFile,
    // which flushes and closes it before load() runs.
    if (folder.isEmpty()) {
        folder = made.path();
        QFile file(QDir(folder).filePath(fileName));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'x'));
    }
    DapiLibrary library;
    QVERIFY(!library.load(folder));
    const QString error = library.errorString();
    const QString expected = message.arg(QDir::toNativeSeparators(QDir(folder).filePath(fileName)));
    if (whole)
        QCOMPARE(error, expected);
    else
        QVERIFY2(error.startsWith(expected) && error.size() > expected.size(), qPrintable(error));
    // The system's words only: no error number, nor Qt's own wording.
    QVERIFY2(!error.contains(u"0x"_s) && !error.contains(u"Cannot load library"_s),
             qPrintable(error));
    QVERIFY(!library.functions().InitDDE);
}

void TestDapiLibrary::missingFunctionsAreNamed_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QStringList>("missing");
    QTest::addColumn<QStringList>("present");

    // The order matters: the partial form exports the first two, so first(2) gives the names
    // present and mid(2) the three missing.
    const QStringList all = {u"InitDDE"_s, u"DapiRegister"_s, u"DapiCommunicate"_s,
                             u"DapiUnregister"_s, u"KillDDE"_s};
    QTest::newRow("complete") << u"complete"_s << QStringList() << all;
    QTest::newRow("without the two never called") << u"required"_s << QStringList() << all;
    QTest::newRow("only InitDDE and DapiRegister") << u"partial"_s << all.mid(2) << all.first(2);
}

void TestDapiLibrary::missingFunctionsAreNamed()
{
    QFETCH(QString, form);
    QFETCH(QStringList, missing);
    QFETCH(QStringList, present);

    DapiLibrary library;
    const bool loaded = library.load(testLibraryFolder(form));
    const QString error = library.errorString();
    QCOMPARE(loaded, missing.isEmpty());
    QCOMPARE(library.functions().isComplete(), missing.isEmpty());
    for (const QString &name : missing)
        QVERIFY2(error.contains(name), qPrintable(error));
    // The check is case-sensitive, so a message naming DapiUnregister does not count as naming
    // DapiRegister.
    for (const QString &name : present)
        QVERIFY2(!error.contains(name), qPrintable(error));
    if (!loaded) {
        QVERIFY2(error.contains(QDir::toNativeSeparators(testLibraryFolder(form))),
                 qPrintable(error));
        // The partial library does export InitDDE, yet a failed load must hand out no function,
        // not even those it found.
        QVERIFY(!library.functions().InitDDE);
    }
#if defined(Q_OS_WIN) && defined(Q_PROCESSOR_X86_32)
    // Every spelling looked for is named, with the argument bytes of each.
    if (missing.contains(u"DapiCommunicate"_s)) {
        // The number after @ is the stdcall argument size: four arguments of 4 bytes each make 16,
        // the int16_t code taking a full slot too. KillDDE has none, hence @0.
        QVERIFY2(error.contains(u"DapiCommunicate, DapiCommunicate@16, _DapiCommunicate@16"_s),
                 qPrintable(error));
        QVERIFY2(error.contains(u"KillDDE, KillDDE@0, _KillDDE@0"_s), qPrintable(error));
    }
#endif
}

void TestDapiLibrary::loadedFromTheProgramFolder()
{
    DapiLibrary library;
    QVERIFY2(library.load(testLibraryFolder(u"complete"_s)), qPrintable(library.errorString()));
    // Shows that the copy in the given folder was loaded, not one from the search path.
    QVERIFY(library.fileName().startsWith(testLibraryFolder(u"complete"_s)));
    QCOMPARE(library.errorString(), QString());
    QVERIFY(library.functions().DapiGetAllText);
    QVERIFY(library.functions().DapiSend);
    // Our own libraries export the plain names, also as 32-bit Windows DLLs.
    QLibrary exported(library.fileName());
    // Resolved by a separate QLibrary, so the names are checked as exported and not through
    // DapiLibrary's own lookup.
    QVERIFY(exported.resolve("InitDDE"));
    QVERIFY(exported.resolve("DapiCommunicate"));
}

void TestDapiLibrary::linkWorksThroughTheLoadedLibrary_data()
{
    QTest::addColumn<QString>("form");
    QTest::newRow("plain names") << u"required"_s;
#if defined(Q_OS_WIN) && defined(Q_PROCESSOR_X86_32)
    // InitDDE@16 and _DapiRegister@4 and the like, as 32-bit libraries built
    // without a .def file export them.
    QTest::newRow("decorated names only") << u"decorated"_s;
#endif
}

void TestDapiLibrary::linkWorksThroughTheLoadedLibrary()
{
    QFETCH(QString, form);
    DapiLibrary library;
    QVERIFY2(library.load(testLibraryFolder(form)), qPrintable(library.errorString()));
    // This form lacks the optional functions, so the link below has to work without them.
    QVERIFY(!library.functions().DapiSend);

    // The link calls into the loaded library, so it is declared after it and destroyed before it.
    ClientLink link(library.functions());
    link.Start();
    // U+00B5 travels as the byte 0xB5, which toupper leaves alone in the C locale; only the
    // letters change.
    QString line = u"hello \u00B5"_s;
    QCOMPARE(link.SpeakLine(line), ClientLink::Result::Spoken);
    // The library upper-cases the buffer in place and reports "0".
    QCOMPARE(line, u"HELLO \u00B5"_s);
    QCOMPARE(link.LastStatus(), u"0"_s);
    // The library sends the byte 0xB5 through the text callback during the command, and the link
    // reads it back as U+00B5.
    QCOMPARE(link.LastText(), u"\u00B5"_s);
    link.Stop();
}

QTEST_GUILESS_MAIN(TestDapiLibrary)
#include "tst_dapilibrary.moc"
