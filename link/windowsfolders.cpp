#include "link/windowsfolders.h"

// On Windows the folders come from the system's own calls; elsewhere there are
// none.

#ifdef Q_OS_WIN
#include "text/ansi.h"

#include <QByteArray>

#include <windows.h>

namespace {

constexpr UINT FolderBufferSize = 145;

template <typename Call> QString systemFolder(Call call)
{
    QByteArray buffer(FolderBufferSize, '\0');
    const UINT reported = call(buffer.data(), FolderBufferSize);
    // A result of the buffer's size or more is the size the call would need;
    // the buffer then holds no folder.
    if (reported == 0 || reported >= FolderBufferSize)
        return QString();
    return ansi::toUnicode(QByteArrayView(buffer.constData(), qsizetype(reported)));
}

} // namespace

QString windowsfolders::windowsDirectory() { return systemFolder(GetWindowsDirectoryA); }

QString windowsfolders::systemDirectory() { return systemFolder(GetSystemDirectoryA); }
#else
QString windowsfolders::windowsDirectory() { return QString(); }

QString windowsfolders::systemDirectory() { return QString(); }
#endif
