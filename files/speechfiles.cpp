#include "speechfiles.h"

#include "messages.h"
#include "text/ansi.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <utility>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <string>
#include <windows.h>
#endif

using namespace Qt::StringLiterals;

namespace speechfiles {

namespace {

bool isControlCharacter(QChar c)
{
    return c.unicode() < 0x20 || c.unicode() == 0x7F;
}

#ifdef Q_OS_UNIX
// A path as the functions here take it: the folder and the one name in it.
struct PathParts {
    QString folder;
    QString name;
};

PathParts splitPath(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0)
        return {u"."_s, path};
    return {slash == 0 ? u"/"_s : path.left(slash), path.mid(slash + 1)};
}
#endif

enum class Entry { Missing, OrdinaryFile, Link, Other };

// What the name itself stands for, links not followed. Missing also when it
// cannot be found out; the action that follows reports why.
Entry entryAt(const QString &path)
{
#ifdef Q_OS_UNIX
    struct stat info{};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return Entry::Missing;
    if (S_ISLNK(info.st_mode))
        return Entry::Link;
    return S_ISREG(info.st_mode) ? Entry::OrdinaryFile : Entry::Other;
#else
    const QFileInfo info(path);
    if (info.isSymLink() || info.isJunction() || info.isShortcut())
        return Entry::Link;
    if (!info.exists())
        return Entry::Missing;
    return info.isFile() ? Entry::OrdinaryFile : Entry::Other;
#endif
}

#ifdef Q_OS_UNIX
// An open file descriptor, closed at the end of its life.
class Descriptor
{
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() { close(); }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    Descriptor &operator=(Descriptor &&other) noexcept
    {
        if (this != &other) {
            close();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }

    bool isOpen() const { return m_fd >= 0; }
    int get() const { return m_fd; }
    // 0, or the errno of a failed close.
    int close()
    {
        if (m_fd < 0)
            return 0;
        const int result = ::close(std::exchange(m_fd, -1));
        return result == 0 ? 0 : errno;
    }

private:
    int m_fd = -1;
};

int openFolder(const QString &folder)
{
    return ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// 0, or the errno of the write that failed.
int writeAll(int fd, QByteArrayView bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        done += n;
    }
    return 0;
}
#endif

#ifdef Q_OS_WIN
// A Windows file handle, closed at the end of its life.
class Handle
{
public:
    Handle() = default;
    explicit Handle(HANDLE handle) : m_handle(handle) {}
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
std::wstring wide(const QString &path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}
#endif

} // namespace

#ifdef Q_OS_WIN
namespace {

// Devices that every folder holds under these names, whatever follows the
// first dot: "aux.txt" and "aux.notes.txt" are the device AUX too.
bool isWindowsDeviceName(const QString &name)
{
    static const QStringList devices = [] {
        QStringList list{u"CON"_s, u"PRN"_s, u"AUX"_s, u"NUL"_s};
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

QString windowsNameProblem(const QString &name)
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

} // namespace
#endif

QString speechNameProblem(const QString &name)
{
    for (const QChar c : name) {
        if (c == u'/' || c == u'\\')
            return messages::nameHasSeparator(name, c);
    }
    if (name.startsWith(u'.'))
        return messages::nameStartsWithDot(name);
    for (const QChar c : name) {
        if (isControlCharacter(c))
            return messages::nameHasControlCharacter(c);
    }
#ifdef Q_OS_WIN
    return windowsNameProblem(name);
#else
    return {};
#endif
}

QString speechFilePath(const QString &folder, const QString &name)
{
    return listedFilePath(folder, name + Extension);
}

QString listedFilePath(const QString &folder, const QString &fileName)
{
    // Not QDir::filePath(), which returns a name like ":x.txt" unchanged.
    if (folder.isEmpty() || folder.endsWith(u'/'))
        return folder + fileName;
    return folder + u'/' + fileName;
}

EncodedSpeech encodeSpeech(QStringView text)
{
    ansi::Encoded encoded = ansi::fromUnicode(text);
    encoded.bytes.append("\r\n");
    return {std::move(encoded.bytes), encoded.unconvertible};
}

QString decodeSpeech(QByteArrayView bytes)
{
    const QString text = ansi::toUnicode(bytes);
    const char16_t *const begin = reinterpret_cast<const char16_t *>(text.constData());
    const char16_t *const end = begin + text.size();
    const auto isPair = [end](const char16_t *p) {
        return p[0] == u'\r' && p + 1 != end && p[1] == u'\n';
    };

    // Each lone CR or LF becomes CR LF, one character more; an unended last
    // line gets a CR LF.
    qsizetype loneEnds = 0;
    for (const char16_t *p = begin; p != end; ++p) {
        if (isPair(p))
            ++p;
        else if (*p == u'\r' || *p == u'\n')
            ++loneEnds;
    }
    const bool lastLineUnended = begin != end && end[-1] != u'\r' && end[-1] != u'\n';
    // A file as this program writes it is its own result: no copy.
    if (loneEnds == 0 && !lastLineUnended)
        return text;

    QString lines(text.size() + loneEnds + (lastLineUnended ? 2 : 0), Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(lines.data());
    const auto isLineEnd = [](char16_t c) { return c == u'\r' || c == u'\n'; };
    for (const char16_t *p = begin; p != end;) {
        const char16_t *const lineEnd = std::find_if(p, end, isLineEnd);
        out = std::copy(p, lineEnd, out);
        if (lineEnd == end)
            break;
        *out++ = u'\r';
        *out++ = u'\n';
        p = isPair(lineEnd) ? lineEnd + 2 : lineEnd + 1;
    }
    if (lastLineUnended) {
        *out++ = u'\r';
        *out++ = u'\n';
    }
    Q_ASSERT(out == reinterpret_cast<char16_t *>(lines.data()) + lines.size());
    return lines;
}

QString saveSpeechFile(const QString &path, const QByteArray &bytes)
{
#ifdef Q_OS_UNIX
    const PathParts parts = splitPath(path);
    const Descriptor folder(openFolder(parts.folder));
    if (!folder.isOpen())
        return messages::cannotSave(path, qt_error_string(errno));
    const QByteArray name = QFile::encodeName(parts.name);

    // The entry is looked at, never opened; the rename below replaces the
    // entry itself, so a link put there after this look is replaced, not
    // written through.
    mode_t mode = 0666; // the umask applies to a new file
    bool replacing = false;
    struct stat old{};
    if (::fstatat(folder.get(), name.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(old.st_mode))
            return messages::cannotSave(path, messages::reasonSymbolicLink());
        if (!S_ISREG(old.st_mode))
            return messages::cannotSave(path, messages::reasonNotAnOrdinaryFile());
        replacing = true;
        mode = old.st_mode & 07777;
    } else if (errno != ENOENT) {
        return messages::cannotSave(path, qt_error_string(errno));
    }

    // A hidden name of our own, so a left-over is never listed as a speech.
    QByteArray tempName;
    Descriptor temp;
    for (int attempt = 0; attempt < 100 && !temp.isOpen(); ++attempt) {
        tempName = ".vuderid-" + QByteArray::number(QRandomGenerator::global()->generate64(), 36) +
                   ".tmp";
        temp = Descriptor(::openat(folder.get(), tempName.constData(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                   replacing ? 0600 : mode));
        if (!temp.isOpen() && errno != EEXIST)
            return messages::cannotSave(path, qt_error_string(errno));
    }
    if (!temp.isOpen())
        return messages::cannotSave(path, qt_error_string(EEXIST));

    const auto fail = [&](int error) {
        temp.close();
        ::unlinkat(folder.get(), tempName.constData(), 0);
        return messages::cannotSave(path, qt_error_string(error));
    };
    if (replacing && ::fchmod(temp.get(), mode) != 0)
        return fail(errno);
    if (const int error = writeAll(temp.get(), bytes); error != 0)
        return fail(error);
    if (::fsync(temp.get()) != 0)
        return fail(errno);
    if (const int error = temp.close(); error != 0)
        return fail(error);
    if (::renameat(folder.get(), tempName.constData(), folder.get(), name.constData()) != 0)
        return fail(errno);
    return {};
#else
    // The same steps as above, by the Windows calls: the temporary file is
    // new, and the move replaces the entry at path, never what a link there
    // points to.
    switch (entryAt(path)) {
    case Entry::Link:
        return messages::cannotSave(path, messages::reasonSymbolicLink());
    case Entry::Other:
        return messages::cannotSave(path, messages::reasonNotAnOrdinaryFile());
    case Entry::Missing:
    case Entry::OrdinaryFile:
        break;
    }
    const qsizetype slash = path.lastIndexOf(u'/');
    const QString folder = slash < 0 ? u"."_s : path.left(slash);
    QString tempPath;
    Handle temp;
    for (int attempt = 0; attempt < 100 && !temp.isOpen(); ++attempt) {
        tempPath = folder + u"/.vuderid-"_s +
                   QString::number(QRandomGenerator::global()->generate64(), 36) + u".tmp"_s;
        temp = Handle(::CreateFileW(wide(tempPath).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!temp.isOpen() && ::GetLastError() != ERROR_FILE_EXISTS)
            return messages::cannotSave(path, qt_error_string(int(::GetLastError())));
    }
    if (!temp.isOpen())
        return messages::cannotSave(path, qt_error_string(ERROR_FILE_EXISTS));

    const auto fail = [&](DWORD error) {
        temp.close();
        ::DeleteFileW(wide(tempPath).c_str());
        return messages::cannotSave(path, qt_error_string(int(error)));
    };
    for (qsizetype done = 0; done < bytes.size();) {
        DWORD written = 0;
        const DWORD chunk = DWORD(std::min<qsizetype>(bytes.size() - done, 1 << 24));
        if (!::WriteFile(temp.get(), bytes.constData() + done, chunk, &written, nullptr))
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
#endif
}

SaveTarget checkSaveTarget(const QString &folder, const QString &name)
{
    SaveTarget target;
    if (name.isEmpty()) {
        target.problem = messages::nameIsEmpty();
        return target;
    }
    target.problem = speechNameProblem(name);
    if (!target.problem.isEmpty())
        return target;
    target.path = speechFilePath(folder, name);
    switch (entryAt(target.path)) {
    case Entry::Missing:
        break;
    case Entry::OrdinaryFile:
        target.replaces = true;
        break;
    case Entry::Link:
        target.problem = messages::cannotSave(target.path, messages::reasonSymbolicLink());
        break;
    case Entry::Other:
        target.problem = messages::cannotSave(target.path, messages::reasonNotAnOrdinaryFile());
        break;
    }
    return target;
}

QString saveSpeech(const QString &folder, const QString &name, const QByteArray &bytes)
{
    if (name.isEmpty())
        return messages::nameIsEmpty();
    if (QString problem = speechNameProblem(name); !problem.isEmpty())
        return problem;
    return saveSpeechFile(speechFilePath(folder, name), bytes);
}

SpeechList listSpeechFiles(const QString &folder)
{
    // The directory iterators report no errors of their own, so the usual
    // reasons are found out first.
    const QFileInfo info(folder);
    if (!info.exists())
        return {{}, messages::cannotList(folder, messages::reasonNoFolder())};
    if (!info.isDir())
        return {{}, messages::cannotList(folder, messages::reasonNotAFolder())};
    if (!info.isReadable())
        return {{}, messages::cannotList(folder, messages::reasonFolderNotReadable())};

    // QDir::Files without QDir::Hidden or QDir::System: ordinary files whose
    // names do not start with a dot; links are left out, since a load would
    // refuse them. Name filters ignore letter case unless told otherwise.
    QDirIterator it(folder, {u"*"_s + Extension}, QDir::Files | QDir::NoSymLinks);
    SpeechList list;
    while (it.hasNext()) {
        it.next();
        list.names.append(it.fileName());
    }
    return list;
}

LoadedSpeech loadSpeechFile(const QString &path)
{
#ifdef Q_OS_UNIX
    const PathParts parts = splitPath(path);
    const Descriptor folder(openFolder(parts.folder));
    if (!folder.isOpen())
        return {{}, messages::cannotLoad(path, qt_error_string(errno))};
    // No blocking on a pipe (it is refused below), no terminal taken over,
    // and no link followed.
    const Descriptor file(::openat(folder.get(), QFile::encodeName(parts.name).constData(),
                                   O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.isOpen()) {
        const int error = errno;
        if (error == ELOOP && entryAt(path) == Entry::Link)
            return {{}, messages::cannotLoad(path, messages::reasonSymbolicLink())};
        return {{}, messages::cannotLoad(path, qt_error_string(error))};
    }
    // What was opened is what is looked at, not what the name means by now.
    struct stat info{};
    if (::fstat(file.get(), &info) != 0)
        return {{}, messages::cannotLoad(path, qt_error_string(errno))};
    if (!S_ISREG(info.st_mode))
        return {{}, messages::cannotLoad(path, messages::reasonNotAnOrdinaryFile())};
    if (info.st_size > MaxLoadBytes)
        return {{}, messages::cannotLoad(path, messages::reasonTooLarge(info.st_size, MaxLoadBytes))};

    QByteArray bytes(qsizetype(info.st_size), Qt::Uninitialized);
    qsizetype got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(file.get(), bytes.data() + got, size_t(bytes.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return {{}, messages::cannotLoad(path, qt_error_string(errno))};
        if (n == 0)
            break; // cut short meanwhile: what is there is the speech
        got += n;
    }
    bytes.truncate(got);
    return {decodeSpeech(bytes), {}};
#else
    // Opened as it is, not as a link or junction there would lead: what was
    // opened is then looked at, as above.
    const Handle file(::CreateFileW(wide(path).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                    nullptr));
    if (!file.isOpen())
        return {{}, messages::cannotLoad(path, qt_error_string(int(::GetLastError())))};
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!::GetFileInformationByHandleEx(file.get(), FileAttributeTagInfo, &tag, sizeof tag))
        return {{}, messages::cannotLoad(path, qt_error_string(int(::GetLastError())))};
    if (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return {{}, messages::cannotLoad(path, messages::reasonSymbolicLink())};
    if ((tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) || ::GetFileType(file.get()) != FILE_TYPE_DISK)
        return {{}, messages::cannotLoad(path, messages::reasonNotAnOrdinaryFile())};
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.get(), &size))
        return {{}, messages::cannotLoad(path, qt_error_string(int(::GetLastError())))};
    if (size.QuadPart > MaxLoadBytes)
        return {{}, messages::cannotLoad(path, messages::reasonTooLarge(size.QuadPart, MaxLoadBytes))};

    QByteArray bytes(qsizetype(size.QuadPart), Qt::Uninitialized);
    qsizetype got = 0;
    while (got < bytes.size()) {
        DWORD n = 0;
        if (!::ReadFile(file.get(), bytes.data() + got, DWORD(bytes.size() - got), &n, nullptr))
            return {{}, messages::cannotLoad(path, qt_error_string(int(::GetLastError())))};
        if (n == 0)
            break;
        got += n;
    }
    bytes.truncate(got);
    return {decodeSpeech(bytes), {}};
#endif
}

} // namespace speechfiles
