#include "link/clientlink.h"
#include "ui/vuderid.h"
#include "windowuser.h"
#include "worldclient.h"

#include <QElapsedTimer>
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
    void eventsInsideALibraryCall_data();
    void eventsInsideALibraryCall();

private:
    void openWindow();

    std::unique_ptr<WorldClient> m_client;
    std::unique_ptr<Vuderid> m_window;
    std::unique_ptr<WindowUser> m_user;
};

void TestDdeSpeak::cleanup()
{
    QGuiApplication::styleHints()->setMouseDoubleClickInterval(-1);
    m_window.reset();
    m_user.reset();
    m_client.reset();
}

void TestDdeSpeak::openWindow()
{
    m_user = std::make_unique<WindowUser>();
    m_window = std::make_unique<Vuderid>(QCoreApplication::applicationDirPath(), u"velmarchdapi"_s);
    QVERIFY(windowtest::showActive(m_window.get()));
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

void TestDdeSpeak::eventsInsideALibraryCall_data()
{
    QTest::addColumn<QString>("event");
    QTest::newRow("Speak Text") << u"Speak Text"_s;
    QTest::newRow("Escape") << u"Escape"_s;
    QTest::newRow("close") << u"close"_s;
}

// The library dispatches the window's messages while it waits for an
// answer; a client that answers slowly (a byte at a time) makes that wait
// most of a speech's time. Whatever the user does then is handled inside the
// library's call: no line may be lost or doubled, and no request may start
// from inside the call.
void TestDdeSpeak::eventsInsideALibraryCall()
{
    QFETCH(QString, event);
    m_client = std::make_unique<WorldClient>(QStringList{u"--trickle"_s, u"1"_s});
    openWindow();
    QList<QByteArray> lines;
    QStringList speech;
    for (int i = 0; i < 20; ++i) {
        lines.append("line " + QByteArray::number(i));
        speech.append(QString::fromLatin1(lines.last()));
    }
    lines.append(QByteArray()); // the run ends with the empty line
    m_user->paste("Text1", speech.join(u"\r\n"_s));
    QVERIFY(m_user->chooseDelay());

    // Tried until it lands inside the call of a line after the first (so
    // that lines have gone before it and more are to come, however fast the
    // machine), no sooner than a double-click's interval after the click; asked
    // every millisecond.
    QGuiApplication::styleHints()->setMouseDoubleClickInterval(10);
    QElapsedTimer sinceSpeak;
    windowtest::When probe(
        m_window.get(),
        [&] {
            return sinceSpeak.elapsed() >
                       QGuiApplication::styleHints()->mouseDoubleClickInterval() &&
                   m_window->link().inCommand() && m_client->spokenLines().size() >= 2;
        },
        [&] {
            if (event == u"Speak Text"_s)
                QVERIFY(m_user->speak());
            else if (event == u"Escape"_s)
                QTest::keyClick(m_user->child<QPlainTextEdit>("Text1"), Qt::Key_Escape);
            else
                m_window->close();
        },
        1);
    sinceSpeak.start();
    QVERIFY(m_user->speak());
    probe.stop();
    QVERIFY(probe.done());
    QVERIFY2(m_user->messages().isEmpty(), qPrintable(m_user->messages().join(u'\n')));

    const QList<QByteArray> spoken = m_client->spokenLines();
    // The lines before the event, the one being handed over then among them.
    qsizetype before = 0;
    while (before < spoken.size() && before < lines.size() && spoken[before] == lines[before])
        ++before;
    QVERIFY2(before > 0 && before < lines.size(),
             qPrintable(u"%1 lines as sent of %2 received"_s.arg(before).arg(spoken.size())));
    if (event == u"Speak Text"_s) {
        // The second run spoke its speech whole once the line in hand was
        // taken; then the first went on with its next line.
        QCOMPARE(spoken, lines.first(before) + lines + lines.sliced(before));
    } else {
        QCOMPARE(spoken.size(), before);
    }
    if (event == u"close"_s) {
        QVERIFY(!m_window->isVisible());
        QTRY_COMPARE(m_client->operations().last(), u"UNREGISTER"_s);
        QCOMPARE(m_client->operations().count(u"UNREGISTER"_s), 1);
    } else {
        QVERIFY(!m_client->operations().contains(u"UNREGISTER"_s));
    }
}

QTEST_MAIN(TestDdeSpeak)
#include "tst_ddespeak.moc"
