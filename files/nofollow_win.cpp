#include "files/nofollow.h"

#include "files/messages.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>
#include <string>
#include <utility>

#include <windows.h>

using namespace Qt::StringLiterals;

namespace speechfiles::nofollow {

namespace {

// A Windows file handle, closed at the end of its life.
class Handle
{
public:
    Handle() = default;
    explicit Handle(HANDLE handle)
        : m_handle(handle)
    {
    }
    ~Handle() { close(); }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    Handle &operator=(Handle &&other) noexcept
    {
        if (this != &other) {
            close();
            m_handle = std::exchange(other.m_handle, INVALID_HANDLE_VALUE);
        }
        return *this;
    }

    bool isOpen() const { return m_handle != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return m_handle; }
    // False when the close failed; GetLastError() tells why.
    bool close()
    {
        if (m_handle == INVALID_HANDLE_VALUE)
            return true;
        return ::CloseHandle(std::exchange(m_handle, INVALID_HANDLE_VALUE)) != 0;
    }

private:
    HANDLE m_handle = INVALID_HANDLE_VALUE;
};

// The path for the wide Windows calls, in native separators.
std::wstring wide(const QString &path) { return QDir::toNativeSeparators(path).toStdWString(); }

QString lastError() { return qt_error_string(int(::GetLastError())); }

} // namespace

Entry entryAt(const QString &path)
{
    const QFileInfo info(path);
    if (info.isSymLink() || info.isJunction() || info.isShortcut())
        return Entry::Link;
    if (!info.exists())
        return Entry::Missing;
    return info.isFile() ? Entry::OrdinaryFile : Entry::Other;
}

QString replaceFile(const QString &path, QByteArrayView bytes)
{
    // The temporary file is new, and the move replaces the entry at path,
    // never what a link there points to.
    switch (entryAt(path)) {
    case Entry::Link:
        return messages::reasonSymbolicLink();
    case Entry::Other:
        return messages::reasonNotAnOrdinaryFile();
    case Entry::Missing:
    case Entry::OrdinaryFile:
        break;
    }
    const qsizetype slash = path.lastIndexOf(u'/');
    const QString folder = slash < 0 ? u"."_s : path.left(slash);
    QString tempPath;
    Handle temp;
    for (int attempt = 0; attempt < 100 && !temp.isOpen(); ++attempt) {
        tempPath = folder + u'/' + temporaryName();
        temp = Handle(::CreateFileW(wide(tempPath).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!temp.isOpen() && ::GetLastError() != ERROR_FILE_EXISTS) {
            // The folder takes no new file (Program Files, for a user who
            // is no administrator, with file virtualization off).
            const DWORD error = ::GetLastError();
            if (error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT)
                return messages::reasonFolderNotWritable(qt_error_string(int(error)));
            return qt_error_string(int(error));
        }
    }
    if (!temp.isOpen())
        return qt_error_string(ERROR_FILE_EXISTS);

    const auto fail = [&](DWORD error) {
        temp.close();
        ::DeleteFileW(wide(tempPath).c_str());
        return qt_error_string(int(error));
    };
    for (qsizetype done = 0; done < bytes.size();) {
        DWORD written = 0;
        const DWORD chunk = DWORD(std::min<qsizetype>(bytes.size() - done, 1 << 24));
        if (!::WriteFile(temp.get(), bytes.data() + done, chunk, &written, nullptr))
            return fail(::GetLastError());
        done += written;
    }
    if (!::FlushFileBuffers(temp.get()))
        return fail(::GetLastError());
    if (!temp.close())
        return fail(::GetLastError());
    if (!::MoveFileExW(wide(tempPath).c_str(), wide(path).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return fail(::GetLastError());
    return {};
}

ReadFile readFile(const QString &path, qint64 maxBytes)
{
    // Opened as it is, not as a link or junction there would lead.
    const Handle file(::CreateFileW(wide(path).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                    nullptr));
    if (!file.isOpen())
        return {{}, lastError()};
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!::GetFileInformationByHandleEx(file.get(), FileAttributeTagInfo, &tag, sizeof tag))
        return {{}, lastError()};
    if (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return {{}, messages::reasonSymbolicLink()};
    if ((tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        ::GetFileType(file.get()) != FILE_TYPE_DISK)
        return {{}, messages::reasonNotAnOrdinaryFile()};
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.get(), &size))
        return {{}, lastError()};
    if (size.QuadPart > maxBytes)
        return {{}, messages::reasonTooLarge(size.QuadPart, maxBytes)};

    QByteArray bytes(qsizetype(size.QuadPart), Qt::Uninitialized);
    qsizetype got = 0;
    while (got < bytes.size()) {
        DWORD n = 0;
        if (!::ReadFile(file.get(), bytes.data() + got, DWORD(bytes.size() - got), &n, nullptr))
            return {{}, lastError()};
        if (n == 0)
            break;
        got += n;
    }
    bytes.truncate(got);
    return {bytes, {}};
}

FolderList listSpeechNames(const QString &folder)
{
    // QDir::Files without QDir::Hidden or QDir::System: ordinary files whose
    // names do not start with a dot and that are not hidden; links are left
    // out, since a load would refuse them. Name filters ignore letter case
    // unless told otherwise.
    QDirIterator it(folder, {u"*.txt"_s}, QDir::Files | QDir::NoSymLinks);
    FolderList list;
    while (it.hasNext()) {
        it.next();
        list.names.append(it.fileName());
    }
    return list;
}

// Windows ends no process for the size of its files.
void setUpProcess() {}

} // namespace speechfiles::nofollow
