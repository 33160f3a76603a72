#include "link/clientlink.h"
#include "ui/vuderid.h"
#include "windowuser.h"
#include "worldclient.h"

#include <QJsonObject>

#include <memory>

using namespace Qt::StringLiterals;

// Speaking through the window on Windows, to the DDE stand-in client through
// the DDE stand-in library, both real, as a user of the program would.
class TestDdeSpeak : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void roadOfOneSpeech();

private:
    void openWindow();

    std::unique_ptr<WorldClient> m_client;
    std::unique_ptr<Vuderid> m_window;
    std::unique_ptr<WindowUser> m_user;
};

void TestDdeSpeak::cleanup()
{
    m_window.reset();
    m_user.reset();
    m_client.reset();
}

void TestDdeSpeak::openWindow()
{
    m_user = std::make_unique<WindowUser>();
    m_window = std::make_unique<Vuderid>(QCoreApplication::applicationDirPath(),
                                         u"velmarchdapi"_s);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    m_user->attach(m_window.get());
}

// "Hello everyone <wave>" with "Sec:" 2, to a client that is busy once for
// every line.
void TestDdeSpeak::roadOfOneSpeech()
{
    m_client = std::make_unique<WorldClient>(QStringList{u"--busy"_s, u"1"_s});
    QVERIFY(m_client->answers());
    openWindow();
    QCOMPARE(m_client->operations(), QStringList{u"REGISTER"_s});

    QVERIFY(m_user->click("Text1"));
    auto *speech = m_user->child<QPlainTextEdit>("Text1");
    QTest::keyClick(speech, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(speech, u"Hello everyone <wave>"_s);
    QVERIFY(m_user->chooseDelay(u"2"_s));
    QVERIFY(m_user->speak());
    QVERIFY(m_window->close());
    QTRY_COMPARE(m_client->operations().size(), 6);

    const QList<QJsonObject> requests = m_client->requests();
    QCOMPARE(m_client->operations(),
             (QStringList{u"REGISTER"_s, u"COMMUNICATE"_s, u"COMMUNICATE"_s, u"COMMUNICATE"_s,
                          u"COMMUNICATE"_s, u"UNREGISTER"_s}));
    const QString vuderid = QString::fromLatin1(QByteArray("Vuderid").toHex());
    for (const QJsonObject &request : requests)
        QCOMPARE(request.value(u"app"_s).toString(), vuderid);
    // The line with the gesture as byte 0xB5, sent again on "6"; then the
    // empty line, the same way.
    const QString hello = QString::fromLatin1((QByteArray("Hello everyone ") + char(0xB5)).toHex());
    const QStringList texts{hello, hello, QString(), QString()};
    const QList<int> statuses{6, 0, 6, 0};
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(requests[i + 1].value(u"code"_s).toInt(-1), 0);
        QCOMPARE(requests[i + 1].value(u"text1"_s).toString(), QString());
        QCOMPARE(requests[i + 1].value(u"text2"_s).toString(), texts[i]);
        QCOMPARE(requests[i + 1].value(u"status"_s).toInt(-1), statuses[i]);
    }
    // The retry follows at once; two seconds pass between the lines (less a
    // margin for Wine's coarse timers).
    const auto t = [&](int i) { return requests[i].value(u"t"_s).toDouble(); };
    QVERIFY2(t(2) - t(1) < 1.0, qPrintable(QString::number(t(2) - t(1))));
    QVERIFY2(t(3) - t(2) >= 1.9 && t(3) - t(2) < 10, qPrintable(QString::number(t(3) - t(2))));
    QVERIFY2(t(4) - t(3) < 1.0, qPrintable(QString::number(t(4) - t(3))));
    QCOMPARE(m_client->chat(),
             (QStringList{u"Vuderid joined"_s, u"(busy) Vuderid: Hello everyone <wave>"_s,
                          u"Vuderid: Hello everyone <wave>"_s, u"(busy) Vuderid: (empty line)"_s,
                          u"Vuderid: (empty line)"_s, u"Vuderid left"_s}));
    QCOMPARE(m_user->text("Text1"), u"Hello everyone \u00B5"_s);
    QVERIFY(m_user->messages().isEmpty());
}

QTEST_MAIN(TestDdeSpeak)
#include "tst_ddespeak.moc"
