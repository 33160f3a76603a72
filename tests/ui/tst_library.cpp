// The world client's library put in place while the window runs: the first
// speech after that finds it, starts the link and is spoken, with no need to
// start the program again. The window is given a folder of its own to look
// in, under a library name that nothing on the search path has, and each
// test a name of its own: a library once loaded stays loaded, and Windows
// hands it out again for its name alone (so its folder cannot be removed
// there either).
#include "ui/vuderid.h"
#include "windowuser.h"
#include "worldclient.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The file the loader looks for under a library name.
QString libraryFile(const QString &name)
{
#ifdef Q_OS_WIN
    return name + u".dll"_s;
#else
    return u"lib"_s + name + u".so"_s;
#endif
}

// The stand-in library, built beside the tests.
QString standInLibrary()
{
    return QCoreApplication::applicationDirPath() + u'/' + QStringLiteral(STANDIN_LIBRARY);
}

} // namespace

class TestLibrary : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void libraryPutInPlaceIsFoundBySpeakText();
    void libraryStillMissingIsToldWithItsFix();

private:
    void openWindow();
    QString libraryName() const
    {
        return u"vuderid-late-dapi-"_s + QString::fromLatin1(QTest::currentTestFunction());
    }

    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<WorldClient> m_client;
    std::unique_ptr<WindowUser> m_user;
    std::unique_ptr<Vuderid> m_window;
};

void TestLibrary::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
    m_client = std::make_unique<WorldClient>();
    QVERIFY(m_client->answers());
    m_user = std::make_unique<WindowUser>();
}

void TestLibrary::cleanup()
{
    m_window.reset();
    m_client.reset();
    m_user.reset();
    m_folder.reset();
}

void TestLibrary::openWindow()
{
    m_window = std::make_unique<Vuderid>(m_folder->path(), libraryName());
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    m_user->attach(m_window.get());
    // The library is missing at start, and the window says so.
    QTRY_COMPARE(m_user->messages().size(), 1);
    QVERIFY2(m_user->messages().first().contains(libraryFile(libraryName())),
             qPrintable(m_user->messages().first()));
    m_user->clearMessages();
    QCOMPARE(m_client->operations(), QStringList());
}

void TestLibrary::libraryPutInPlaceIsFoundBySpeakText()
{
    openWindow();
    QVERIFY(QFile::copy(standInLibrary(), m_folder->filePath(libraryFile(libraryName()))));

    m_user->paste("Text1", u"Hello everyone <wave>"_s);
    QVERIFY(m_user->chooseDelay());
    QVERIFY(m_user->speak());
    QTRY_COMPARE(m_client->spokenLines(), (QList<QByteArray>{"Hello everyone \xB5", ""}));
    QVERIFY2(m_user->messages().isEmpty(), qPrintable(m_user->messages().join(u'\n')));
    // Registered once found, before the speech.
    QCOMPARE(m_client->operations().first(), u"REGISTER"_s);
    QCOMPARE(m_client->operations().count(u"REGISTER"_s), 1);

#ifndef Q_OS_WIN
    // A library loaded once stays loaded: its file may go (Windows keeps a
    // loaded library's file from being removed).
    QVERIFY(QFile::remove(m_folder->filePath(libraryFile(libraryName()))));
#endif
    m_user->paste("Text1", u"again"_s);
    QVERIFY(m_user->speak());
    QTRY_COMPARE(m_client->spokenLines().size(), 4);
    QCOMPARE(m_client->spokenLines().mid(2), (QList<QByteArray>{"again", ""}));
    QCOMPARE(m_client->operations().count(u"REGISTER"_s), 1);

    // The window leaves the client as usual when it closes.
    QVERIFY(m_window->close());
    QTRY_COMPARE(m_client->operations().last(), u"UNREGISTER"_s);
    QVERIFY(m_user->messages().isEmpty());
}

void TestLibrary::libraryStillMissingIsToldWithItsFix()
{
    openWindow();
    m_user->paste("Text1", u"Hello"_s);
    QVERIFY(m_user->speak());
    QCOMPARE(m_user->messages().size(), 1);
    QVERIFY2(m_user->messages().first().startsWith(u"Nothing was spoken. "_s) &&
                 m_user->messages().first().contains(libraryFile(libraryName())),
             qPrintable(m_user->messages().first()));

    // A file that is no library is looked at afresh, and named as such.
    m_user->clearMessages();
    {
        QFile notALibrary(m_folder->filePath(libraryFile(libraryName())));
        QVERIFY(notALibrary.open(QIODevice::WriteOnly));
        notALibrary.write("not a library");
    }
    QVERIFY(m_user->speak());
    QCOMPARE(m_user->messages().size(), 1);
    QVERIFY2(m_user->messages().first().contains(
                 QDir::toNativeSeparators(m_folder->filePath(libraryFile(libraryName())))),
             qPrintable(m_user->messages().first()));
    QCOMPARE(m_client->spokenLines(), QList<QByteArray>());
}

QTEST_MAIN(TestLibrary)
#include "tst_library.moc"
