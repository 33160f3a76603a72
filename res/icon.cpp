#include "icon.h"

#include <QFontDatabase>

using namespace Qt::StringLiterals;

namespace resources {

QIcon programIcon()
{
    QIcon icon;
    for (int size : {16, 24, 32, 48, 256})
        icon.addFile(u":/vuderid/icon/vuderid-%1.png"_s.arg(size), QSize(size, size));
    return icon;
}

QString broughtFace()
{
#ifdef Q_OS_WIN
    static const QString family = [] {
        QString regular;
        for (const QString &file : {u"DejaVuSans.ttf"_s, u"DejaVuSans-Bold.ttf"_s}) {
            const int id = QFontDatabase::addApplicationFont(u":/vuderid/fonts/"_s + file);
            if (regular.isEmpty())
                regular = QFontDatabase::applicationFontFamilies(id).value(0);
        }
        return regular;
    }();
    return family;
#else
    return {};
#endif
}

} // namespace resources
