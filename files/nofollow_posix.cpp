#include "files/nofollow.h"

#include "files/filenames.h"
#include "files/messages.h"
#include "posix/writeall.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

using namespace Qt::StringLiterals;

namespace speechfiles::nofollow {

namespace {

// The folder and the one name in it.
struct PathParts
{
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

// An open file descriptor, closed at the end of its life.
class Descriptor
{
public:
    Descriptor() = default;
    explicit Descriptor(int fd)
        : m_fd(fd)
    {
    }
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
    // Gives up the descriptor without closing it.
    int release() { return std::exchange(m_fd, -1); }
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

// The path in the system's bytes: the folder as Qt gives it, the name as
// listSpeechNames() read it.
QByteArray encodePath(const PathParts &parts)
{
    QByteArray path = QFile::encodeName(parts.folder);
    if (!path.endsWith('/'))
        path += '/';
    return path + filenames::toBytes(parts.name);
}

bool endsInSpeechExtension(QByteArrayView name)
{
    constexpr QByteArrayView extension(".txt");
    return name.size() > extension.size() &&
           QByteArrayView(name).last(extension.size()).compare(extension, Qt::CaseInsensitive) == 0;
}

// 0, or the errno of the write that failed.
int writeAll(int fd, QByteArrayView bytes)
{
    return posix::writeAll(fd, bytes.data(), size_t(bytes.size()));
}

} // namespace

Entry entryAt(const QString &path)
{
    struct stat info
    {};
    if (::lstat(encodePath(splitPath(path)).constData(), &info) != 0)
        return Entry::Missing;
    if (S_ISLNK(info.st_mode))
        return Entry::Link;
    return S_ISREG(info.st_mode) ? Entry::OrdinaryFile : Entry::Other;
}

QString replaceFile(const QString &path, QByteArrayView bytes)
{
    const PathParts parts = splitPath(path);
    const Descriptor folder(openFolder(parts.folder));
    if (!folder.isOpen())
        return qt_error_string(errno);
    const QByteArray name = filenames::toBytes(parts.name);

    // The entry is looked at, never opened; the rename below replaces the
    // entry itself, so a link put there after this look is replaced, not
    // written through.
    mode_t mode = 0666; // the umask applies to a new file
    bool replacing = false;
    struct stat old
    {};
    if (::fstatat(folder.get(), name.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(old.st_mode))
            return messages::reasonSymbolicLink();
        if (!S_ISREG(old.st_mode))
            return messages::reasonNotAnOrdinaryFile();
        replacing = true;
        mode = old.st_mode & 07777;
    } else if (errno != ENOENT) {
        return qt_error_string(errno);
    }

    QByteArray tempName;
    Descriptor temp;
    for (int attempt = 0; attempt < 100 && !temp.isOpen(); ++attempt) {
        tempName = QFile::encodeName(temporaryName());
        temp = Descriptor(::openat(folder.get(), tempName.constData(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                   replacing ? 0600 : mode));
        if (!temp.isOpen() && errno != EEXIST) {
            // The folder takes no new file: writing there is not allowed.
            if (errno == EACCES || errno == EPERM || errno == EROFS)
                return messages::reasonFolderNotWritable(qt_error_string(errno));
            return qt_error_string(errno);
        }
    }
    if (!temp.isOpen())
        return qt_error_string(EEXIST);

    const auto fail = [&](int error) {
        temp.close();
        ::unlinkat(folder.get(), tempName.constData(), 0);
        return qt_error_string(error);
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
}

ReadFile readFile(const QString &path, qint64 maxBytes)
{
    const PathParts parts = splitPath(path);
    const Descriptor folder(openFolder(parts.folder));
    if (!folder.isOpen())
        return {{}, qt_error_string(errno)};
    // No blocking on a pipe (it is refused below), no terminal taken over,
    // and no link followed.
    const Descriptor file(::openat(folder.get(), filenames::toBytes(parts.name).constData(),
                                   O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.isOpen()) {
        const int error = errno;
        if (error == ELOOP && entryAt(path) == Entry::Link)
            return {{}, messages::reasonSymbolicLink()};
        return {{}, qt_error_string(error)};
    }
    struct stat info
    {};
    if (::fstat(file.get(), &info) != 0)
        return {{}, qt_error_string(errno)};
    if (!S_ISREG(info.st_mode))
        return {{}, messages::reasonNotAnOrdinaryFile()};
    if (info.st_size > maxBytes)
        return {{}, messages::reasonTooLarge(info.st_size, maxBytes)};

    QByteArray bytes(qsizetype(info.st_size), Qt::Uninitialized);
    qsizetype got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(file.get(), bytes.data() + got, size_t(bytes.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return {{}, qt_error_string(errno)};
        if (n == 0)
            break; // cut short meanwhile: what is there is the speech
        got += n;
    }
    bytes.truncate(got);
    return {bytes, {}};
}

FolderList listSpeechNames(const QString &folder)
{
    Descriptor handle(openFolder(folder));
    if (!handle.isOpen())
        return {{}, qt_error_string(errno)};
    DIR *dir = ::fdopendir(handle.get());
    if (!dir)
        return {{}, qt_error_string(errno)};
    (void)handle.release(); // the folder stream owns it now
    FolderList list;
    for (;;) {
        errno = 0;
        const dirent *entry = ::readdir(dir);
        if (!entry) {
            if (errno != 0)
                list = {{}, qt_error_string(errno)};
            break;
        }
        const QByteArrayView name(entry->d_name);
        if (name.startsWith('.') || !endsInSpeechExtension(name))
            continue;
        bool ordinary = entry->d_type == DT_REG;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat info
            {};
            ordinary = ::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                       S_ISREG(info.st_mode);
        }
        if (ordinary)
            list.names.append(filenames::fromBytes(name));
    }
    ::closedir(dir);
    return list;
}

void setUpProcess()
{
    // A write past the file size limit then fails with EFBIG.
    struct sigaction ignore
    {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, nullptr);
}

} // namespace speechfiles::nofollow
