// Announcements on AT-SPI: Qt 6.4 raises no event that a screen reader
// speaks for an object without the focus, so the Announcement event is sent
// here, from the accessible object of the source, over the connection of
// Qt's own bridge (readers take an event's sender for its application).
#include "ui/accessible.h"

#include <QAccessible>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QVariantMap>
#include <QWidget>
#include <QtGui/private/qspiaccessiblebridge_p.h>

using namespace Qt::StringLiterals;

namespace accessible {

bool announce(QWidget *source, const QString &text)
{
    QSpiAccessibleBridge *bridge = QSpiAccessibleBridge::instance();
    if (!bridge || !QAccessible::isActive() || !source || text.isEmpty())
        return false;
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(source);
    if (!face)
        return false;
    const QDBusConnection connection = bridge->dBusConnection();
    if (!connection.isConnected())
        return false;
    // The bridge's object path for the interface.
    const QString path = u"/org/a11y/atspi/accessible/"_s +
                         QString::number(QAccessible::uniqueId(face));
    QDBusMessage event = QDBusMessage::createSignal(path, u"org.a11y.atspi.Event.Object"_s,
                                                    u"Announcement"_s);
    // Detail, politeness (1: polite, spoken after what is being said), 0,
    // the text, and no further properties.
    constexpr int Polite = 1;
    event << QString() << Polite << 0 << QVariant::fromValue(QDBusVariant(text)) << QVariantMap();
    return connection.send(event);
}

} // namespace accessible
