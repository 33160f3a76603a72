#include "link/clientlink.h"
#include "ui/messages.h"
#include "ui/textbox.h"
#include "ui/vuderid.h"
#include "windowtest.h"
#include "worldclient.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <memory>

using namespace Qt::StringLiterals;

// Speaking through the window, with the real stand-in library beside the test
// and a real stand-in client process.
class TestSpeak : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void registersAtLoadAndLeavesAtClose();
    void speechArrivesAtTheClient_data();
    void speechArrivesAtTheClient();
    void pausesBetweenLinesWhileTheWindowStaysUsable();
    void escapeStopsTheSpeechAfterTheLineBeingSent();
    void closeDuringAPauseEndsTheRunAndLeaves();
    void missingLibraryIsReportedAndSpeakingSendsNothing();

private:
    template <typename W> W *child(const char *name)
    {
        return windowtest::control<W>(m_window.get(), QString::fromLatin1(name));
    }
    void openWindow(const QString &libraryName = u"velmarchdapi"_s);
    void typeSpeech(const QString &text)
    {
        textbox::setText(child<QPlainTextEdit>("Text1"), text);
    }
    void setDelay(const QString &delay)
    {
        child<QRadioButton>("Option2")->click();
        child<QLineEdit>("DelayInput")->setText(delay);
    }
    void speak() { QTest::mouseClick(child<QPushButton>("Command2"), Qt::LeftButton); }

    std::unique_ptr<WorldClient> m_client;
    std::unique_ptr<Vuderid> m_window;
    QStringList m_messages;
};

void TestSpeak::init()
{
    m_messages.clear();
    messages::setHandler([this](messages::Kind, const QString &text) {
        m_messages.append(text);
        return false;
    });
}

void TestSpeak::cleanup()
{
    m_window.reset();
    m_client.reset();
    messages::setHandler({});
}

void TestSpeak::openWindow(const QString &libraryName)
{
    m_window = std::make_unique<Vuderid>(QCoreApplication::applicationDirPath(), libraryName);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestSpeak::registersAtLoadAndLeavesAtClose()
{
    m_client = std::make_unique<WorldClient>();
    // Registered before the window is first shown.
    m_window = std::make_unique<Vuderid>();
    QTRY_COMPARE(m_client->operations(), QStringList{u"REGISTER"_s});
    QCOMPARE(m_client->requests().first().value(u"app"_s).toString(),
             QString::fromLatin1(QByteArray("Vuderid").toHex()));

    m_window->show();
    QVERIFY(m_window->close());
    QVERIFY(!m_window->isVisible());
    QTRY_COMPARE(m_client->operations(), (QStringList{u"REGISTER"_s, u"UNREGISTER"_s}));
    QVERIFY(m_messages.isEmpty());
}

void TestSpeak::speechArrivesAtTheClient_data()
{
    QTest::addColumn<int>("busy");
    QTest::newRow("client ready") << 0;
    QTest::newRow("client busy once a line") << 1;
}

void TestSpeak::speechArrivesAtTheClient()
{
    QFETCH(int, busy);
    m_client = std::make_unique<WorldClient>(
        busy ? QStringList{u"--busy"_s, QString::number(busy)} : QStringList{});
    openWindow();

    typeSpeech(u"Hello everyone <wave>"_s);
    child<QRadioButton>("Option1")->click(); // "None"
    speak();

    const QByteArray hello = QByteArray("Hello everyone ") + char(0xB5);
    QList<QByteArray> expected;
    for (const QByteArray &line : {hello, QByteArray()})
        for (int attempt = 0; attempt <= busy; ++attempt)
            expected.append(line);
    QCOMPARE(m_client->spokenLines(), expected);

    auto *list = child<QListWidget>("List1");
    QCOMPARE(list->count(), 2);
    QCOMPARE(list->item(0)->text(), u"Hello everyone \u00B5"_s);
    QCOMPARE(list->item(1)->text(), QString());
    QCOMPARE(textbox::text(child<QPlainTextEdit>("Text1")), u"Hello everyone \u00B5"_s);
    QCOMPARE(m_window->link().LastStatus(), u"0"_s);
    QVERIFY(m_messages.isEmpty());
}

void TestSpeak::pausesBetweenLinesWhileTheWindowStaysUsable()
{
    m_client = std::make_unique<WorldClient>();
    openWindow();
    typeSpeech(u"one"_s);
    setDelay(u"1.9"_s); // rounded down: one second after each of the two lines

    // During the first pause the user types into the speech box.
    QTimer::singleShot(300, m_window.get(), [this] {
        QCOMPARE(m_client->spokenLines(), QList<QByteArray>{"one"});
        QTest::keyClicks(child<QPlainTextEdit>("Text1"), u"typed"_s);
    });
    QElapsedTimer clock;
    clock.start();
    speak();
    const qint64 took = clock.elapsed();

    QCOMPARE(m_client->spokenLines(), (QList<QByteArray>{"one", ""}));
    QCOMPARE(m_window->Delay(), 1.0);
    QVERIFY2(took >= 2000, qPrintable(QString::number(took)));
    QVERIFY(textbox::text(child<QPlainTextEdit>("Text1")).contains(u"typed"_s));
}

void TestSpeak::escapeStopsTheSpeechAfterTheLineBeingSent()
{
    m_client = std::make_unique<WorldClient>();
    openWindow();
    typeSpeech(u"first\r\nsecond\r\nthird"_s);
    setDelay(u"1000"_s);

    QTimer::singleShot(200, m_window.get(), [this] {
        QTest::keyClick(child<QPlainTextEdit>("Text1"), Qt::Key_Escape);
    });
    QElapsedTimer clock;
    clock.start();
    speak();
    QVERIFY(clock.elapsed() < 5000);
    QCOMPARE(m_client->spokenLines(), QList<QByteArray>{"first"});
    QVERIFY(m_messages.isEmpty());

    // Nothing else changed: the next speech is spoken whole.
    child<QRadioButton>("Option1")->click();
    typeSpeech(u"again"_s);
    speak();
    QCOMPARE(m_client->spokenLines(), (QList<QByteArray>{"first", "again", ""}));
}

void TestSpeak::closeDuringAPauseEndsTheRunAndLeaves()
{
    m_client = std::make_unique<WorldClient>();
    openWindow();
    typeSpeech(u"first\r\nsecond"_s);
    setDelay(u"1000"_s);

    QTimer::singleShot(200, m_window.get(), [this] { m_window->close(); });
    QElapsedTimer clock;
    clock.start();
    speak();
    QVERIFY(clock.elapsed() < 5000);
    QVERIFY(!m_window->isVisible());
    QTRY_COMPARE(m_client->operations(),
                 (QStringList{u"REGISTER"_s, u"COMMUNICATE"_s, u"UNREGISTER"_s}));
    QCOMPARE(m_client->spokenLines(), QList<QByteArray>{"first"});
}

void TestSpeak::missingLibraryIsReportedAndSpeakingSendsNothing()
{
    m_client = std::make_unique<WorldClient>();
    openWindow(u"no-such-library"_s);
    QTRY_COMPARE(m_messages.size(), 1);
    QVERIFY2(m_messages.first().contains(u"no-such-library"_s), qPrintable(m_messages.first()));

    // Formatting still works; speaking sends nothing and says why.
    typeSpeech(u"Hi <grin>"_s);
    speak();
    QCOMPARE(textbox::text(child<QPlainTextEdit>("Text1")), u"Hi \u00B3"_s);
    QCOMPARE(child<QListWidget>("List1")->count(), 2);
    QCOMPARE(m_messages.size(), 2);
    QVERIFY(m_messages.last().contains(u"no-such-library"_s));
    QVERIFY(m_client->requests().isEmpty());
}

QTEST_MAIN(TestSpeak)
#include "tst_speak.moc"
