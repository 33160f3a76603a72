#include "files/systemnames.h"

#include "files/messages.h"
#include "files/speechfiles.h"

#include <QStringList>
#include <QStringView>

using namespace Qt::StringLiterals;

namespace speechfiles {

namespace {

// Devices that every folder holds under these names, whatever follows the
// first dot: "aux.txt" and "aux.notes.txt" are the device AUX too.
bool isWindowsDeviceName(const QString &name)
{
    static const QStringList devices = [] {
        QStringList list{u"CON"_s,    u"PRN"_s,     u"AUX"_s,   u"NUL"_s,
                         u"CONIN$"_s, u"CONOUT$"_s, u"CLOCK$"_s};
        for (const QString &port : {u"COM"_s, u"LPT"_s}) {
            for (const QChar digit : QStringView(u"123456789\u00B9\u00B2\u00B3"))
                list << port + digit;
        }
        return list;
    }();
    // Blanks before the dot are ignored in the comparison: "con .txt" is CON.
    QStringView base = QStringView(name).left(name.indexOf(u'.'));
    while (base.endsWith(u' '))
        base.chop(1);
    return devices.contains(base.toString(), Qt::CaseInsensitive);
}

} // namespace

QString systemNameProblem(const QString &name)
{
    for (const QChar c : name) {
        if (QStringView(u"<>:\"|?*").contains(c))
            return messages::nameHasWindowsReservedCharacter(name, c);
    }
    if (name.endsWith(u'.') || name.endsWith(u' '))
        return messages::nameEndsInDotOrBlank(name);
    if (isWindowsDeviceName(name + Extension))
        return messages::nameIsWindowsDevice(name);
    return {};
}

} // namespace speechfiles
