#include "files/systemnames.h"

#include "files/messages.h"
#include "files/speechfiles.h"

#include <QDir>
#include <QStringList>
#include <QStringView>

#include <windows.h>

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

// The longest file name, in UTF-16 units, and the longest path, less its
// terminating NUL, that Windows takes from a program that has not been given
// long paths.
constexpr qsizetype MaxFileNameLength = 255;
constexpr qsizetype MaxPathLength = MAX_PATH - 1;

// Whether this process may use paths longer than MaxPathLength: only when the
// system has long paths turned on and the program says it can take them. The
// call exists from Windows 10 1607; where it does not, long paths are off.
bool longPathsEnabled()
{
    using Query = BOOLEAN(WINAPI *)();
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    if (!ntdll)
        return false;
    const auto query = reinterpret_cast<Query>(
        reinterpret_cast<void *>(::GetProcAddress(ntdll, "RtlAreLongPathsEnabled")));
    return query && query() != 0;
}

} // namespace

QString systemFileNameLengthProblem(const QString &fileName)
{
    if (fileName.size() > MaxFileNameLength)
        return messages::nameTooLong(fileName, fileName.size(), MaxFileNameLength);
    return {};
}

QString systemPathLengthProblem(const QString &path)
{
    const QString native = QDir::toNativeSeparators(path);
    if (native.size() <= MaxPathLength || longPathsEnabled())
        return {};
    const qsizetype slash = native.lastIndexOf(u'\\');
    // What is left of the path for the file name, ".txt" included.
    const qsizetype room = MaxPathLength - (slash + 1);
    return messages::pathTooLong(path, native.size(), MaxPathLength, room);
}

QString systemNameProblem(const QString &name)
{
    for (const QChar c : name) {
        if (QStringView(u"<>:\"|?*").contains(c))
            return messages::nameHasWindowsReservedCharacter(name, c);
    }
    if (name.endsWith(u'.') || name.endsWith(u' '))
        return messages::nameEndsInDotOrBlank(name);
    if (isWindowsDeviceName(speechFileName(name)))
        return messages::nameIsWindowsDevice(name);
    return {};
}

} // namespace speechfiles
