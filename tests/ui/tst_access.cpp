// What a screen reader receives of the window over AT-SPI: run inside a
// desktop session of its own (tests/ui/access-session), a client of ours on
// the accessibility bus asks for the events a reader asks for, and reads the
// tree and the events as the window runs under Xvfb.
#include "ui/statusannouncer.h"
#include "ui/vuderid.h"
#include "windowuser.h"
#include "worldclient.h"

#include <QAccessible>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QSignalSpy>
#include <QTimer>
#include <QtGui/private/qspiaccessiblebridge_p.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// One event as the bus carried it.
struct Event
{
    QString member; // "PropertyChange", "Announcement", ...
    QString path;
    QString detail;
    QString text; // the event's value, when it is a text
    qint64 atMs = 0;
};

// The reader's side: registered for every object event, it records those
// that come.
class Listener : public QObject
{
    Q_OBJECT
public:
    bool connectToBus()
    {
        const QDBusMessage ask = QDBusMessage::createMethodCall(u"org.a11y.Bus"_s,
                                                                u"/org/a11y/bus"_s,
                                                                u"org.a11y.Bus"_s, u"GetAddress"_s);
        const QDBusReply<QString> address = QDBusConnection::sessionBus().call(ask);
        if (!address.isValid())
            return false;
        m_bus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(address.value(), u"reader"_s));
        if (!m_bus->isConnected())
            return false;
        for (const QString &member : {u"PropertyChange"_s, u"Announcement"_s, u"StateChanged"_s})
            m_bus->connect(QString(), QString(), u"org.a11y.atspi.Event.Object"_s, member, this,
                           SLOT(received(QDBusMessage)));
        // As a reader does: the application sends only the events asked for.
        const QDBusMessage registerEvents =
            QDBusMessage::createMethodCall(u"org.a11y.atspi.Registry"_s,
                                           u"/org/a11y/atspi/registry"_s,
                                           u"org.a11y.atspi.Registry"_s, u"RegisterEvent"_s)
            << u"object:"_s;
        const QDBusMessage reply = m_bus->call(registerEvents);
        m_clock.start();
        return reply.type() == QDBusMessage::ReplyMessage;
    }

    QDBusConnection &bus() { return *m_bus; }

    QList<Event> events;

    QList<Event> of(const QString &member, const QString &path) const
    {
        QList<Event> found;
        for (const Event &e : events) {
            if (e.member == member && e.path == path)
                found.append(e);
        }
        return found;
    }

private slots:
    void received(const QDBusMessage &message)
    {
        Event e;
        e.member = message.member();
        e.path = message.path();
        e.atMs = m_clock.elapsed();
        const QList<QVariant> args = message.arguments();
        if (!args.isEmpty())
            e.detail = args.at(0).toString();
        if (args.size() > 3) {
            QVariant value = args.at(3);
            if (value.canConvert<QDBusVariant>())
                value = value.value<QDBusVariant>().variant();
            // A name change carries the object, whose name the reader asks for.
            if (value.userType() == QMetaType::QString)
                e.text = value.toString();
        }
        events.append(e);
    }

private:
    std::unique_ptr<QDBusConnection> m_bus;
    QElapsedTimer m_clock;
};

// Types text into w key by key. On xcb QTest's key clicks go through the
// platform's shortcut check first, which takes them from this window; the
// events are sent as the window system would hand them on.
void type(QWidget *w, const QString &text)
{
    for (const QChar c : text) {
        const int key = c.isDigit() ? Qt::Key_0 + c.digitValue() : int(c.toUpper().unicode());
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &release);
    }
}

} // namespace

class TestAccess : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void statusAreaIsAStatusBarNamedByItsText();
    void aSpeechIsHeardFromStartToEnd();
    void aSaveIsHeard();

private:
    void openWindow();
    // The object path and bus name under which the program's bridge shows w.
    QString pathOf(QWidget *w) const;
    QString service() const;
    QVariant call(const QString &path, const QString &interface, const QString &method,
                  const QList<QVariant> &args = {});
    QString roleName(const QString &path)
    {
        return call(path, u"org.a11y.atspi.Accessible"_s, u"GetRoleName"_s).toString();
    }
    QString nameOf(const QString &path);

    Listener m_reader;
    QTemporaryDir m_program;
    std::unique_ptr<WorldClient> m_client;
    std::unique_ptr<Vuderid> m_window;
    std::unique_ptr<WindowUser> m_user;
};

void TestAccess::initTestCase()
{
    if (!QDBusConnection::sessionBus().interface() ||
        !QDBusConnection::sessionBus().interface()->isServiceRegistered(u"org.a11y.Bus"_s))
        QSKIP("no accessibility bus: run through tests/ui/access-session");
    QVERIFY(m_reader.connectToBus());
    QVERIFY(QAccessible::isActive() || QSpiAccessibleBridge::instance());
}

void TestAccess::init()
{
    m_reader.events.clear();
    m_user = std::make_unique<WindowUser>();
}

void TestAccess::cleanup()
{
    m_window.reset();
    m_user.reset();
    m_client.reset();
}

void TestAccess::openWindow()
{
    m_window = std::make_unique<Vuderid>();
    m_window->setProgramFolder(m_program.path());
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // No window manager: the window takes the keyboard itself.
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    m_user->attach(m_window.get());
}

QString TestAccess::pathOf(QWidget *w) const
{
    return u"/org/a11y/atspi/accessible/"_s +
           QString::number(QAccessible::uniqueId(QAccessible::queryAccessibleInterface(w)));
}

QString TestAccess::service() const
{
    return QSpiAccessibleBridge::instance()->dBusConnection().baseService();
}

QVariant TestAccess::call(const QString &path, const QString &interface, const QString &method,
                          const QList<QVariant> &args)
{
    QDBusMessage message = QDBusMessage::createMethodCall(service(), path, interface, method);
    message.setArguments(args);
    // The bridge answers from this thread's event loop: the call waits for
    // it while the loop runs.
    QDBusPendingCall pending = m_reader.bus().asyncCall(message);
    if (!QTest::qWaitFor([&] { return pending.isFinished(); }, 10000))
        return QVariant();
    const QDBusMessage reply = pending.reply();
    return reply.arguments().value(0);
}

QString TestAccess::nameOf(const QString &path)
{
    const QVariant name = call(path, u"org.freedesktop.DBus.Properties"_s, u"Get"_s,
                               {u"org.a11y.atspi.Accessible"_s, u"Name"_s});
    return name.value<QDBusVariant>().variant().toString();
}

// The reader's view of the window: a frame; its status area a status bar,
// named by what it shows; no separator lines.
void TestAccess::statusAreaIsAStatusBarNamedByItsText()
{
    openWindow();
    QLabel *status = m_user->child<QLabel>("Label12");
    QCOMPARE(roleName(pathOf(m_window.get())), u"frame"_s);
    QCOMPARE(roleName(pathOf(status)), u"status bar"_s);

    m_user->setAnswer(false);
    QVERIFY(m_user->click("Command10"));
    QVERIFY(m_user->click("Command6")); // no name
    QCOMPARE(status->text(), u"Nothing saved: type a name first"_s);
    QCOMPARE(nameOf(pathOf(status)), status->text());

    // The window's children, as the reader lists them.
    const QDBusArgument children = call(pathOf(m_window.get()), u"org.a11y.atspi.Accessible"_s,
                                        u"GetChildren"_s)
                                       .value<QDBusArgument>();
    QStringList paths;
    children.beginArray();
    while (!children.atEnd()) {
        QString name;
        QDBusObjectPath path;
        children.beginStructure();
        children >> name >> path;
        children.endStructure();
        paths.append(path.path());
    }
    children.endArray();
    QVERIFY(paths.contains(pathOf(status)));
    for (const char *line : {"Line1", "Line2"})
        QVERIFY2(!paths.contains(pathOf(m_user->child(line))), line);
    QStringList roles;
    for (const QString &path : std::as_const(paths))
        roles.append(roleName(path));
    QVERIFY2(!roles.contains(u"separator"_s), qPrintable(roles.join(u", "_s)));
}

// A speech with a hold in its first pause: each text of the status area is
// told once, a few a second at most, and the start, the hold, the going on
// and the end are announced.
void TestAccess::aSpeechIsHeardFromStartToEnd()
{
    m_client = std::make_unique<WorldClient>();
    openWindow();
    QLabel *status = m_user->child<QLabel>("Label12");
    const QString path = pathOf(status);
    m_user->paste("Text1", u"one\r\ntwo"_s);
    QVERIFY(m_user->click("Option2") && m_user->click("DelayInput"));
    auto *delay = m_user->child<QLineEdit>("DelayInput");
    delay->selectAll();
    type(delay, u"2"_s);
    QCOMPARE(delay->text(), u"2"_s);
    m_reader.events.clear();
    QSignalSpy toldTexts(status->findChild<StatusAnnouncer *>(), &StatusAnnouncer::announced);
    // When each text was told, on the window's side: the bus may hand a
    // reader several events at once on a loaded machine, so the rate is
    // judged where it is made.
    QList<qint64> toldAtMs;
    QElapsedTimer toldClock;
    toldClock.start();
    connect(status->findChild<StatusAnnouncer *>(), &StatusAnnouncer::announced, this,
            [&] { toldAtMs.append(toldClock.elapsed()); });

    const auto announced = [&] { return m_reader.of(u"Announcement"_s, path); };
    // In the first pause: held once the start has been heard, let go once
    // the hold has.
    QTimer::singleShot(0, m_window.get(), [&] {
        QVERIFY(QTest::qWaitFor([&] { return announced().size() >= 1; }, 10000));
        QTest::keyClick(m_window.get(), Qt::Key_F12);
        QVERIFY(QTest::qWaitFor([&] { return announced().size() >= 2; }, 10000));
        QTest::keyClick(m_window.get(), Qt::Key_F12);
    });
    QVERIFY(m_user->speak());
    QTRY_VERIFY_WITH_TIMEOUT(announced().size() >= 4, 10000);

    QStringList heard;
    for (const Event &e : announced())
        heard.append(e.text);
    QCOMPARE(heard.size(), 4);
    QVERIFY2(heard[0].startsWith(u"Line 1 of 3"_s), qPrintable(heard.join(u" | "_s)));
    QVERIFY2(heard[1].contains(u"Held"_s), qPrintable(heard.join(u" | "_s)));
    // The resume names the line; the rest of the pause is on it only if the
    // pause had not run out meanwhile, which a loaded machine decides.
    QVERIFY2(heard[2].startsWith(u"Line 1 of 3"_s) && !heard[2].contains(u"Held"_s),
             qPrintable(heard.join(u" | "_s)));
    QCOMPARE(heard[3], u"3 lines spoken"_s);

    // The name changes: one event for each text told, each text new, no more
    // than three within any second, and the name read at the end the text
    // shown.
    const auto nameChanges = [&] {
        QList<Event> found;
        for (const Event &e : m_reader.of(u"PropertyChange"_s, path)) {
            if (e.detail == u"accessible-name"_s)
                found.append(e);
        }
        return found;
    };
    // The last text is told once its interval is over; then every event the
    // window raised has come.
    QTRY_COMPARE(toldTexts.last().first().toString(), status->text());
    QTRY_COMPARE(nameChanges().size(), toldTexts.size());
    const QList<Event> names = nameChanges();
    QStringList told;
    for (const QList<QVariant> &e : std::as_const(toldTexts))
        told.append(e.first().toString());
    QVERIFY(told.size() >= 4);
    QCOMPARE(names.size(), told.size());
    QCOMPARE(told.last(), status->text());
    QCOMPARE(nameOf(path), status->text());
    for (qsizetype i = 1; i < told.size(); ++i)
        QVERIFY2(told[i] != told[i - 1], qPrintable(told.join(u" | "_s)));
    QCOMPARE(toldAtMs.size(), told.size());
    for (qsizetype i = 3; i < toldAtMs.size(); ++i)
        QVERIFY2(toldAtMs[i] - toldAtMs[i - 3] >= 900,
                 qPrintable(u"%1 ms for four"_s.arg(toldAtMs[i] - toldAtMs[i - 3])));
}

void TestAccess::aSaveIsHeard()
{
    openWindow();
    const QString path = pathOf(m_user->child<QLabel>("Label12"));
    QVERIFY(m_user->click("Command10") && m_user->click("savenamebox"));
    type(m_user->child("savenamebox"), u"hello"_s);
    QVERIFY(m_user->click("Command6"));
    QTRY_VERIFY(!m_reader.of(u"Announcement"_s, path).isEmpty());
    QCOMPARE(m_reader.of(u"Announcement"_s, path).last().text, u"Saved as hello.txt"_s);
}

QTEST_MAIN(TestAccess)
#include "tst_access.moc"
