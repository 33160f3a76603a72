#include "link/clientlink.h"
#include "link/dapilibrary.h"

#include <QDir>
#include <QLibrary>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

QString testLibraryFolder(const QString &form)
{
    return QDir(QString::fromUtf8(TESTDAPI_FOLDER)).filePath(form);
}

} // namespace

class TestDapiLibrary : public QObject
{
    Q_OBJECT

private slots:
    void missingLibraryNamesEveryFileTried();
    void missingFunctionsAreNamed_data();
    void missingFunctionsAreNamed();
    void loadedFromTheProgramFolder();
    void linkWorksThroughTheLoadedLibrary_data();
    void linkWorksThroughTheLoadedLibrary();
};

void TestDapiLibrary::missingLibraryNamesEveryFileTried()
{
    DapiLibrary library;
    const QString folder = u"/nonexistent/vuderid-folder"_s;
    QVERIFY(!library.load(folder, u"velmarchdapi-missing"_s));
    const QString error = library.errorString();
    QVERIFY2(error.contains(u"\"velmarchdapi-missing\""_s), qPrintable(error));
    QVERIFY2(error.contains(QDir::toNativeSeparators(folder + u"/velmarchdapi-missing"_s)),
             qPrintable(error));
    QVERIFY2(error.contains(u"system search path"_s), qPrintable(error));
    QVERIFY(!library.functions().InitDDE);
    QVERIFY(!library.functions().isComplete());
    QCOMPARE(library.fileName(), QString());
}

void TestDapiLibrary::missingFunctionsAreNamed_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QStringList>("missing");
    QTest::addColumn<QStringList>("present");

    const QStringList all = {u"InitDDE"_s, u"DapiRegister"_s, u"DapiCommunicate"_s,
                             u"DapiUnregister"_s, u"KillDDE"_s};
    QTest::newRow("complete") << u"complete"_s << QStringList() << all;
    QTest::newRow("without the two never called") << u"required"_s << QStringList() << all;
    QTest::newRow("only InitDDE and DapiRegister")
            << u"partial"_s << all.mid(2) << all.first(2);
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
    for (const QString &name : present)
        QVERIFY2(!error.contains(name), qPrintable(error));
    if (!loaded) {
        QVERIFY2(error.contains(QDir::toNativeSeparators(testLibraryFolder(form))),
                 qPrintable(error));
        QVERIFY(!library.functions().InitDDE);
    }
#if defined(Q_OS_WIN) && defined(Q_PROCESSOR_X86_32)
    // Every spelling looked for is named, with the argument bytes of each.
    if (missing.contains(u"DapiCommunicate"_s)) {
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
    QVERIFY(library.fileName().startsWith(testLibraryFolder(u"complete"_s)));
    QCOMPARE(library.errorString(), QString());
    QVERIFY(library.functions().DapiGetAllText);
    QVERIFY(library.functions().DapiSend);
    // Our own libraries export the plain names, also as 32-bit Windows DLLs.
    QLibrary exported(library.fileName());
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
    QVERIFY(!library.functions().DapiSend);

    ClientLink link(library.functions());
    link.Start();
    QString line = u"hello \u00B5"_s;
    QCOMPARE(link.SpeakLine(line), ClientLink::Result::Spoken);
    // The library upper-cases the buffer in place and reports "0".
    QCOMPARE(line, u"HELLO \u00B5"_s);
    QCOMPARE(link.LastStatus(), u"0"_s);
    QCOMPARE(link.LastText(), u"\u00B5"_s);
    link.Stop();
}

QTEST_GUILESS_MAIN(TestDapiLibrary)
#include "tst_dapilibrary.moc"
