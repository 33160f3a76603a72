// Reads the Windows resources of built programs and libraries back through
// the system's own resource calls, as Explorer and the loader read them, and
// says what it found:
//
//   checkresources --version <x.y[.z[.w]]> [--program] <file> [[--program] <file>...]
//
// Every file must carry version information of that version (ProductName
// "Vuderid", a FileDescription, FileVersion and ProductVersion, its own name
// as OriginalFilename, a LegalCopyright). A file after --program must also
// carry the program's icon in each size Windows uses (16, 24, 32, 48 and
// 256 px, each entry a bitmap or PNG of that size) and a manifest that runs it
// asInvoker, per-monitor DPI aware (PerMonitorV2, and dpiAware for systems
// before it), names the Windows versions it supports and leaves the ANSI code
// page as the system has it. Exits 1 when any file fails, naming what.
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>
#include <QtEndian>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// The text must end in a NUL, since no length is passed on. A resource name that is really an
// integer id must not come here; firstName sorts those out first.
QString wideToString(const wchar_t *text) { return QString::fromWCharArray(text); }

// The problems found in one file, and what was found, line by line.
struct Report
{
    // The bare file name, without its folders; main puts it before every line it prints for this
    // file.
    QString file;
    QStringList found;
    // A file counts as failed when this list is not empty once its checks are done. The found
    // lines are printed either way.
    QStringList problems;
    // Only records the problem. A check that cannot go on without what is missing has to return by
    // itself after calling this.
    void fail(const QString &problem) { problems.append(problem); }
};

// Writes UTF-8 whatever the local code page is. The line is passed as an argument and not as the
// format, so a percent sign in a file name or a resource string is printed as it stands.
void print(const QString &line) { std::printf("%s\n", line.toUtf8().constData()); }

// The version asked for: as written (the version strings must read so), and
// its four numbers, those not written being 0.
struct Version
{
    // Kept apart from the numbers because the two are compared with different things: given "1.2",
    // the version strings must read "1.2" while the fixed block must hold 1.2.0.0.
    QString text;
    QList<int> numbers;
};

// Gives nothing for a text that is no version: "1.2.3.4.5" has too many parts, and the empty
// middle part of "1..2" is no number. "1.2" gives the numbers 1, 2, 0, 0.
std::optional<Version> parseVersion(const QString &text)
{
    const QStringList parts = text.split(u'.');
    if (parts.size() > 4)
        return {};
    Version version{text, {}};
    for (const QString &part : parts) {
        bool ok = false;
        const uint number = part.toUInt(&ok);
        // Each number is stored in 16 bits of the fixed version block, so 65535 is the largest
        // that can be matched there.
        if (!ok || number > 0xFFFF)
            return {};
        version.numbers.append(int(number));
    }
    while (version.numbers.size() < 4)
        version.numbers.append(0);
    return version;
}

// ---- Version information ---------------------------------------------------

void checkVersion(Report &report, const QString &path, const Version &expected)
{
    const std::wstring wide = path.toStdWString();
    DWORD handle = 0;
    // The size doubles as the test for whether the file has version information at all. The handle
    // is only there because the call takes one; nothing reads it afterwards.
    const DWORD size = ::GetFileVersionInfoSizeW(wide.c_str(), &handle);
    if (size == 0) {
        report.fail(u"no version information"_s);
        return;
    }
    // VerQueryValueW hands out pointers into this buffer and copies nothing, so it must stay alive
    // and unchanged for as long as fixed, translations and the string values are in use.
    std::vector<char> data(size);
    if (!::GetFileVersionInfoW(wide.c_str(), 0, size, data.data())) {
        report.fail(u"its version information cannot be read"_s);
        return;
    }

    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT length = 0;
    // The order matters: the pointer is only followed once the query has succeeded and the block
    // is known to be long enough to hold the signature.
    if (!::VerQueryValueW(data.data(), L"\\", reinterpret_cast<void **>(&fixed), &length) ||
        length < sizeof(VS_FIXEDFILEINFO) || fixed->dwSignature != 0xFEEF04BD) {
        report.fail(u"no fixed version block"_s);
        return;
    }
    const QList<int> &want = expected.numbers;
    const QList<int> file{int(HIWORD(fixed->dwFileVersionMS)), int(LOWORD(fixed->dwFileVersionMS)),
                          int(HIWORD(fixed->dwFileVersionLS)), int(LOWORD(fixed->dwFileVersionLS))};
    const QList<int> product{int(HIWORD(fixed->dwProductVersionMS)),
                             int(LOWORD(fixed->dwProductVersionMS)),
                             int(HIWORD(fixed->dwProductVersionLS)),
                             int(LOWORD(fixed->dwProductVersionLS))};
    const auto dotted = [](const QList<int> &parts) {
        QStringList text;
        for (int part : parts)
            text.append(QString::number(part));
        return text.join(u'.');
    };
    // A mismatch here does not end the check, so the strings below are still read and one run
    // names every difference.
    if (file != want || product != want)
        report.fail(u"its fixed file and product versions are %1 and %2, not %3"_s
                        .arg(dotted(file), dotted(product), dotted(want)));

    struct Translation
    {
        WORD language;
        WORD codePage;
    } *translations = nullptr;
    // The strings sit in a block named after a language and a code page, so this pair has to be
    // known before any of them can be looked up. Only the first pair is used when there are
    // several.
    if (!::VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation",
                          reinterpret_cast<void **>(&translations), &length) ||
        length < sizeof(Translation)) {
        report.fail(u"no translation in its version information"_s);
        return;
    }
    // Both numbers are written as four hex digits, padded with zeros: language 0x0409 with code
    // page 1200 gives \StringFileInfo\040904b0\.
    const QString block = u"\\StringFileInfo\\%1%2\\"_s
                              .arg(uint(translations->language), 4, 16, QChar(u'0'))
                              .arg(uint(translations->codePage), 4, 16, QChar(u'0'));
    // A string that is missing and one that is there but empty both come back empty; the loop
    // below reports them alike.
    const auto value = [&](const QString &name) -> QString {
        const std::wstring key = (block + name).toStdWString();
        wchar_t *text = nullptr;
        UINT chars = 0;
        if (!::VerQueryValueW(data.data(), key.c_str(), reinterpret_cast<void **>(&text), &chars) ||
            chars == 0)
            return {};
        // The count may take in the closing NUL, so the text is cut at the first one. Left in, it
        // would make the comparison with the expected text fail.
        return QString::fromWCharArray(text, int(chars)).section(QChar(0), 0, 0);
    };

    QStringList shown{u"version %1"_s.arg(dotted(file))};
    const QString &version = expected.text;
    // OriginalFilename is held against the name the file has now, so a renamed copy fails.
    const struct
    {
        QString name;
        QString expected; // empty: any text but the empty one
    } strings[] = {
        {u"ProductName"_s, u"Vuderid"_s},
        {u"FileDescription"_s, {}},
        {u"FileVersion"_s, version},
        {u"ProductVersion"_s, version},
        {u"OriginalFilename"_s, QFileInfo(path).fileName()},
        {u"LegalCopyright"_s, {}},
    };
    for (const auto &string : strings) {
        const QString text = value(string.name);
        shown.append(u"%1 \"%2\""_s.arg(string.name, text));
        // Text made of spaces alone counts as missing. The comparison further down ignores case,
        // so "TOOL.EXE" passes for tool.exe.
        if (text.trimmed().isEmpty())
            report.fail(u"no %1"_s.arg(string.name));
        else if (!string.expected.isEmpty() &&
                 text.compare(string.expected, Qt::CaseInsensitive) != 0)
            report.fail(u"its %1 is \"%2\", not \"%3\""_s.arg(string.name, text, string.expected));
    }
    report.found.append(shown.join(u"; "_s));
}

// ---- The icon -------------------------------------------------------------------

#pragma pack(push, 2)
struct IconGroupHeader
{
    // These structures are copied straight out of the resource's bytes, so the order, width and
    // packing of their fields must stay exactly as they are.
    WORD reserved;
    WORD type; // 1: icons
    WORD count;
};
// Packed to 2, an entry takes 14 bytes. With the default alignment it would be padded to 16, and
// every entry after the first would be read from the wrong place.
struct IconGroupEntry
{
    BYTE width; // 0 stands for 256
    BYTE height;
    BYTE colours;
    BYTE reserved;
    WORD planes;
    WORD bitCount;
    // The size of the image resource the entry points to; checkIcon demands that it matches
    // exactly.
    DWORD bytes;
    // The integer id of the RT_ICON resource that holds the image itself; the group is only a
    // directory.
    WORD id;
};
#pragma pack(pop)

// Callers pass on what FindResourceW returned without testing it, and take an empty array to mean
// that the resource is not there. The bytes are copied, so the result does not depend on the
// module staying loaded.
QByteArray resourceData(HMODULE module, HRSRC resource)
{
    HGLOBAL loaded = ::LoadResource(module, resource);
    const void *data = loaded ? ::LockResource(loaded) : nullptr;
    if (!data)
        return {};
    return QByteArray(static_cast<const char *>(data), int(::SizeofResource(module, resource)));
}

// The last argument carries the address of the caller's QString. An integer name such as 101 is
// stored as "#101", a text name as it stands; checkIcon turns either back into what FindResourceW
// needs.
BOOL CALLBACK firstName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR found)
{
    auto *first = reinterpret_cast<QString *>(found);
    *first = IS_INTRESOURCE(name) ? u"#%1"_s.arg(quintptr(name)) : wideToString(name);
    return FALSE; // the first group is the one Explorer shows
}

// What one icon entry holds: a PNG or a bitmap, and its size in pixels; an
// empty kind when it is neither.
struct IconImage
{
    QString kind;
    int width = 0;
    int height = 0;
};

IconImage imageOf(const QByteArray &data)
{
    static const QByteArray png("\x89PNG\r\n\x1a\n", 8);
    // After the 8 bytes of signature come the 4-byte length and the name of the first chunk, at
    // offset 12; the width is at 16 and the height at 20, both big-endian. Hence the 24 bytes
    // needed before anything is read.
    if (data.startsWith(png) && data.size() >= 24 && data.mid(12, 4) == "IHDR")
        return {u"PNG"_s, int(qFromBigEndian<quint32>(data.constData() + 16)),
                int(qFromBigEndian<quint32>(data.constData() + 20))};
    // A bitmap in an icon resource starts at its info header, with no file header before it. A 32
    // px icon has a biHeight of 64, 32 rows of colours and 32 of mask, and is returned as 32 x 32.
    if (data.size() >= int(sizeof(BITMAPINFOHEADER))) {
        BITMAPINFOHEADER header;
        memcpy(&header, data.constData(), sizeof header);
        // The height counts the mask below the colours too.
        if (header.biSize >= sizeof header && header.biPlanes == 1 && header.biHeight % 2 == 0)
            return {u"%1-bit bitmap"_s.arg(header.biBitCount), int(header.biWidth),
                    int(header.biHeight / 2)};
    }
    return {};
}

void checkIcon(Report &report, HMODULE module)
{
    // Stays empty when the enumeration never calls firstName, which is how a file without an icon
    // group is noticed.
    QString group;
    ::EnumResourceNamesW(module, RT_GROUP_ICON, firstName, reinterpret_cast<LONG_PTR>(&group));
    if (group.isEmpty()) {
        report.fail(u"no icon"_s);
        return;
    }
    const std::wstring groupName = group.toStdWString();
    HRSRC found = group.startsWith(u'#')
                      ? ::FindResourceW(module, MAKEINTRESOURCEW(group.mid(1).toUShort()),
                                        RT_GROUP_ICON)
                      : ::FindResourceW(module, groupName.c_str(), RT_GROUP_ICON);
    const QByteArray directory = resourceData(module, found);
    // Zeroed so that a directory too short to hold a header keeps type 0 and fails the next test.
    IconGroupHeader header{};
    if (directory.size() >= int(sizeof header))
        memcpy(&header, directory.constData(), sizeof header);
    // The count comes from the file, so it is checked against the real length before the loop
    // relies on it: five entries need 6 + 5 * 14 = 76 bytes.
    if (header.type != 1 ||
        directory.size() < int(sizeof header + header.count * sizeof(IconGroupEntry))) {
        report.fail(u"its icon %1 has no valid directory"_s.arg(group));
        return;
    }
    QList<int> sizes;
    QStringList shown;
    for (int i = 0; i < header.count; ++i) {
        IconGroupEntry entry;
        memcpy(&entry, directory.constData() + sizeof header + i * sizeof entry, sizeof entry);
        // A byte cannot hold 256, so 0 stands for it. The entry's height is not looked at; the
        // image's own width and height are both held against this size.
        const int size = entry.width == 0 ? 256 : entry.width;
        const QByteArray data = resourceData(module,
                                             ::FindResourceW(module, MAKEINTRESOURCEW(entry.id),
                                                             RT_ICON));
        const IconImage image = imageOf(data);
        // An entry that fails here or below never gets into sizes, so its size is then also
        // missing from the comparison after the loop.
        if (data.isEmpty()) {
            report.fail(u"its %1 px icon (id %2) is missing"_s.arg(size).arg(entry.id));
            continue;
        }
        if (image.kind.isEmpty() || image.width != size || image.height != size ||
            uint(data.size()) != entry.bytes) {
            report.fail(
                u"its %1 px icon (id %2) holds no %1 x %1 image (%3 x %4, %5 bytes)"_s.arg(size)
                    .arg(entry.id)
                    .arg(image.width)
                    .arg(image.height)
                    .arg(data.size()));
            continue;
        }
        sizes.append(size);
        shown.append(u"%1 px (%2)"_s.arg(size).arg(image.kind));
    }
    // The directory may list its images in any order. The comparison is exact once they are
    // sorted: a second 32 px image or an extra 64 px one fails just as a missing size does.
    std::sort(sizes.begin(), sizes.end());
    const QList<int> wanted{16, 24, 32, 48, 256};
    if (sizes != wanted) {
        QStringList have;
        for (int size : sizes)
            have.append(QString::number(size));
        report.fail(
            u"its icon %1 has the sizes %2, not 16, 24, 32, 48 and 256"_s.arg(group,
                                                                              have.join(u", "_s)));
    }
    report.found.append(u"icon %1: %2"_s.arg(group, shown.join(u", "_s)));
}

// ---- The manifest ------------------------------------------------------------------

// The systems a supportedOS id stands for.
QString systemOf(const QString &id)
{
    static const struct
    {
        const char16_t *id;
        const char16_t *system;
    } known[] = {
        {u"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}", u"Windows 10 and 11"},
        {u"{1f676c76-80e1-4239-95bb-83d0f6d0da78}", u"Windows 8.1"},
        {u"{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}", u"Windows 8"},
        {u"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", u"Windows 7"},
        {u"{e2011457-1546-43c5-a5fe-008deee3d3f0}", u"Windows Vista"},
    };
    for (const auto &k : known) {
        // The hex digits of an id may be written in either case. An id not in the table gives an
        // empty text, which checkManifest reports as a problem.
        if (id.compare(QStringView(k.id), Qt::CaseInsensitive) == 0)
            return QString::fromUtf16(k.system);
    }
    return {};
}

// The architecture a manifest names for the machine in a PE file's header;
// empty when the header cannot be read.
QString architectureOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Only the start of the file is read; a PE header that lies beyond these bytes counts as
    // unreadable.
    const QByteArray head = file.read(4096);
    if (head.size() < 0x40 || !head.startsWith("MZ"))
        return {};
    // The offset of the PE header is stored at 0x3c. With an offset of 0xF8 the signature is at
    // 0xF8 and the machine at 0xFC, so the file's head must have at least 0xFE bytes.
    const quint32 pe = qFromLittleEndian<quint32>(head.constData() + 0x3c);
    if (qsizetype(pe) + 6 > head.size() || head.mid(pe, 4) != QByteArray("PE\0\0", 4))
        return {};
    switch (qFromLittleEndian<quint16>(head.constData() + pe + 4)) {
    case 0x8664:
        return u"amd64"_s;
    case 0x014c:
        return u"x86"_s;
    case 0xaa64:
        return u"arm64"_s;
    default:
        return {};
    }
}

void checkManifest(Report &report, HMODULE module, const QString &architecture)
{
    // 24 is RT_MANIFEST; id 1 is the one a process is started with.
    const QByteArray xml = resourceData(module, ::FindResourceW(module, MAKEINTRESOURCEW(1),
                                                                MAKEINTRESOURCEW(24)));
    if (xml.isEmpty()) {
        report.fail(u"no manifest"_s);
        return;
    }
    const QString asmV3 = u"urn:schemas-microsoft-com:asm.v3"_s;
    const QString settings2005 = u"http://schemas.microsoft.com/SMI/2005/WindowsSettings"_s;
    const QString settings2016 = u"http://schemas.microsoft.com/SMI/2016/WindowsSettings"_s;
    const QString settings2019 = u"http://schemas.microsoft.com/SMI/2019/WindowsSettings"_s;
    const QString compatibility = u"urn:schemas-microsoft-com:compatibility.v1"_s;

    // What the manifest does not mention stays empty. An empty level, dpiAware or dpiAwareness
    // then fails its test below, while a missing architecture is accepted.
    QString level;
    QString identityArchitecture;
    QString dpiAware;
    QString dpiAwareness;
    QStringList systems;
    bool codePage = false;
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        // Elements are matched by local name and namespace, so the prefixes a manifest chooses
        // make no difference, and an element of the right name in another namespace is passed
        // over.
        const QStringView name = reader.name();
        const QStringView ns = reader.namespaceUri();
        if (name == u"assemblyIdentity" && ns == u"urn:schemas-microsoft-com:asm.v1"_s) {
            identityArchitecture = reader.attributes().value(u"processorArchitecture"_s).toString();
        } else if (name == u"requestedExecutionLevel" && ns == asmV3) {
            level = reader.attributes().value(u"level"_s).toString();
        } else if (name == u"dpiAware" && ns == settings2005) {
            // Moves the reader on to the closing tag. A child element inside would be a reader
            // error, which the test after the loop catches.
            dpiAware = reader.readElementText().trimmed();
        } else if (name == u"dpiAwareness" && ns == settings2016) {
            dpiAwareness = reader.readElementText().trimmed();
        } else if (name == u"supportedOS" && ns == compatibility) {
            const QString id = reader.attributes().value(u"Id"_s).toString();
            const QString system = systemOf(id);
            if (system.isEmpty())
                report.fail(u"its manifest names an unknown system %1"_s.arg(id));
            else
                systems.append(system);
        } else if (name == u"activeCodePage" && (ns == settings2019 || ns.isEmpty() ||
                                                 ns.startsWith(u"http://schemas.microsoft"))) {
            // The element's presence is enough, whatever value it holds.
            codePage = true;
        }
    }
    // The reader also stops at its first error, so the values may be incomplete; they are not
    // judged then, and the one problem reported is the XML itself.
    if (reader.hasError()) {
        report.fail(u"its manifest is no well-formed XML: %1 (line %2)"_s.arg(reader.errorString())
                        .arg(reader.lineNumber()));
        return;
    }
    // A manifest of another architecture keeps the program from starting.
    if (!identityArchitecture.isEmpty() && identityArchitecture != u"*"_s &&
        identityArchitecture.compare(architecture, Qt::CaseInsensitive) != 0)
        report.fail(u"its manifest is for %1, the program for %2"_s.arg(identityArchitecture,
                                                                        architecture.isEmpty()
                                                                            ? u"an unknown machine"_s
                                                                            : architecture));
    if (level != u"asInvoker"_s)
        report.fail(u"its manifest asks for the execution level \"%1\", not asInvoker"_s.arg(level));
    // The first of a list of awarenesses is the one a system that knows it takes.
    if (dpiAwareness.section(u',', 0, 0).trimmed().compare(u"PerMonitorV2"_s, Qt::CaseInsensitive))
        report.fail(u"its manifest's dpiAwareness is \"%1\", not PerMonitorV2"_s.arg(dpiAwareness));
    // Either spelling passes; a plain "true" does not.
    if (dpiAware.compare(u"true/pm"_s, Qt::CaseInsensitive) != 0 &&
        dpiAware.compare(u"per monitor"_s, Qt::CaseInsensitive) != 0)
        report.fail(u"its manifest's dpiAware is \"%1\", not per monitor (true/pm)"_s.arg(dpiAware));
    if (systems.isEmpty())
        report.fail(u"its manifest names no supported Windows version"_s);
    if (codePage)
        report.fail(u"its manifest changes the ANSI code page (activeCodePage)"_s);
    // Added even when some of the tests above failed, so that the output shows the values next to
    // the problems.
    report.found.append(u"manifest: %1, level %2, dpiAwareness %3, dpiAware %4, supported: %5; %6"_s
                            .arg(identityArchitecture, level, dpiAwareness, dpiAware,
                                 systems.join(u", "_s),
                                 codePage ? u"activeCodePage set"_s : u"no activeCodePage"_s));
}

} // namespace

// Exits 0 when every file passes, 1 when at least one fails, and 2 when the arguments make no
// sense and nothing was checked.
int main(int argc, char *argv[])
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    std::optional<Version> version;
    if (args.size() >= 2 && args[0] == u"--version"_s) {
        version = parseVersion(args[1]);
        args = args.mid(2);
    }
    // A version that is absent and one that cannot be parsed both end here. Refusing a trailing
    // --program is what lets the loop below step past that option and still find a file.
    if (!version || args.isEmpty() || args.last() == u"--program"_s) {
        std::fprintf(stderr, "usage: checkresources --version <x.y> [--program] <file>...\n");
        return 2;
    }

    int failed = 0;
    int files = 0;
    for (qsizetype i = 0; i < args.size(); ++i) {
        // The option holds for the next file alone: in "a.dll --program b.exe c.dll" only b.exe
        // has its icon and manifest checked.
        const bool program = args[i] == u"--program"_s;
        if (program)
            ++i;
        const QString path = args[i];
        Report report{QFileInfo(path).fileName(), {}, {}};
        ++files;
        if (!QFileInfo(path).isFile()) {
            report.fail(u"there is no such file"_s);
        } else {
            checkVersion(report, path, *version);
            if (program) {
                const std::wstring wide = path.toStdWString();
                // Opened as data, the file is not run and its imports are not loaded, so a program
                // built for another architecture can be checked too.
                HMODULE module = ::LoadLibraryExW(wide.c_str(), nullptr,
                                                  LOAD_LIBRARY_AS_DATAFILE |
                                                      LOAD_LIBRARY_AS_IMAGE_RESOURCE);
                if (!module) {
                    report.fail(u"it cannot be opened for its resources (error %1)"_s.arg(
                        ::GetLastError()));
                } else {
                    checkIcon(report, module);
                    // The architecture is read from the file on disk, because a module opened as
                    // data has a handle that is not a plain pointer to its headers.
                    checkManifest(report, module, architectureOf(path));
                    ::FreeLibrary(module);
                }
            }
        }
        for (const QString &line : report.found)
            print(u"%1: %2"_s.arg(report.file, line));
        for (const QString &problem : report.problems)
            print(u"%1: FAIL: %2"_s.arg(report.file, problem));
        // Counts files and not problems, to go with the total in the closing line.
        if (!report.problems.isEmpty())
            ++failed;
    }
    if (failed) {
        print(u"checkresources: %1 of %2 files failed"_s.arg(failed).arg(files));
        return 1;
    }
    print(u"checkresources: all %1 files carry their resources"_s.arg(files));
    return 0;
}
