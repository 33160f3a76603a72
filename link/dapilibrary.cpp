#include "link/dapilibrary.h"

#include "link/messages.h"
#include "link/pemachine.h"
#include "link/windowsfolders.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QList>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QStringList>

using namespace Qt::StringLiterals;

// Off unless asked for (QT_LOGGING_RULES="vuderid.library.info=true"): why no
// library was loaded, for a check of the package without its window.
Q_LOGGING_CATEGORY(lcLibrary, "vuderid.library", QtWarningMsg)

bool DapiFunctions::isComplete() const
{
    return InitDDE && DapiRegister && DapiCommunicate && DapiUnregister && KillDDE;
}

namespace {

// The bytes of arguments a stdcall function takes off the stack: each
// argument fills whole 4-byte slots (an int16_t takes one slot).
template <typename Function> struct Signature;
template <typename Result, typename... Arguments>
struct Signature<Result(VELMARCH_CALL *)(Arguments...)>
{
    static constexpr int StackBytes = (0 + ... + int((sizeof(Arguments) + 3) / 4 * 4));
};
#if defined(Q_OS_WIN) && defined(Q_PROCESSOR_X86_32)
static_assert(Signature<InitDDEFunction>::StackBytes == 16);
static_assert(Signature<DapiCommunicateFunction>::StackBytes == 16);
static_assert(Signature<KillDDEFunction>::StackBytes == 0);
#endif

// The names to look a function up by, in order. A 32-bit Windows library
// built without a .def file exports a stdcall function under a decorated
// name carrying its argument bytes ("InitDDE@16" from MinGW, "_InitDDE@16"
// from other compilers); elsewhere there is only the plain name.
QList<QByteArray> exportNames(const char *name, int stackBytes)
{
    QList<QByteArray> names{QByteArray(name)};
#if defined(Q_OS_WIN) && defined(Q_PROCESSOR_X86_32)
    const QByteArray decorated = QByteArray(name) + '@' + QByteArray::number(stackBytes);
    names << decorated << '_' + decorated;
#else
    Q_UNUSED(stackBytes);
#endif
    return names;
}

// Looks the function up by each of its names and casts the first address
// found to the function's exact signature: the only cast from QLibrary's
// untyped addresses. On failure the names tried are added to tried.
template <typename Function>
Function resolveAs(QLibrary &library, const char *name, QStringList &tried)
{
    const QList<QByteArray> names = exportNames(name, Signature<Function>::StackBytes);
    for (const QByteArray &symbol : names) {
        if (QFunctionPointer address = library.resolve(symbol.constData()))
            return reinterpret_cast<Function>(address);
    }
    if (names.size() > 1) {
        QStringList spelled;
        for (const QByteArray &symbol : names)
            spelled << QString::fromLatin1(symbol);
        tried << spelled.join(u", "_s);
    }
    return nullptr;
}

// The file a library of this name is in: "velmarchdapi.dll" on Windows,
// "libvelmarchdapi.so" elsewhere, as the loader looks for it.
QString libraryFileName(const QString &name)
{
#ifdef Q_OS_WIN
    return name.contains(u'.') ? name : name + u".dll"_s;
#else
    return name.contains(u'.') ? name : u"lib"_s + name + u".so"_s;
#endif
}

// The folders the system looks in for a library loaded by its name alone,
// after the program's own, in order.
QStringList searchFolders()
{
    QStringList folders;
#ifdef Q_OS_WIN
    folders << windowsfolders::systemDirectory() << windowsfolders::windowsDirectory()
            << QDir::currentPath();
    folders << qEnvironmentVariable("PATH").split(u';', Qt::SkipEmptyParts);
#else
    folders << qEnvironmentVariable("LD_LIBRARY_PATH").split(u':', Qt::SkipEmptyParts);
#endif
    folders.removeAll(QString());
    return folders;
}

// The loader's reason without QLibrary's "Cannot load library NAME: ", and
// without an error number where the system has no words for it.
QString loaderReason(const QLibrary &library)
{
    QString reason = library.errorString();
    static const QString prefix = u"Cannot load library "_s;
    if (reason.startsWith(prefix)) {
        // Windows paths hold a colon, but never one followed by a blank.
        const qsizetype colon = reason.indexOf(u": "_s, prefix.size());
        if (colon >= 0)
            reason = reason.mid(colon + 2);
    }
    // dlerror()'s words come in parentheses, after the file's path again.
    if (reason.startsWith(u'(') && reason.endsWith(u')'))
        reason = reason.mid(1, reason.size() - 2);
    if (reason.startsWith(u'/')) {
        const qsizetype colon = reason.indexOf(u": "_s);
        if (colon >= 0)
            reason = reason.mid(colon + 2);
    }
    while (reason.endsWith(u'.'))
        reason.chop(1);
    static const QRegularExpression number(u"^Unknown error( 0x[0-9a-fA-F]+)?$"_s);
    if (reason.isEmpty() || number.match(reason).hasMatch())
        return u"the system gave no reason"_s;
    return reason;
}

// Why neither the program folder nor the search path gave a library: none
// was found; one was found for another processor (whose PE header says
// which); or one was found and the loader refused it.
QString whyNotLoaded(const QString &folder, const QString &name, const QString &folderReason,
                     const QString &searchReason)
{
    const QString fileName = libraryFileName(name);
    const QString inFolder = QDir(folder).filePath(fileName);
    QStringList found;
    if (QFileInfo(inFolder).isFile())
        found << inFolder;
    QStringList onSearchPath;
    for (const QString &searched : searchFolders()) {
        const QString candidate = QDir(searched).filePath(fileName);
        if (QFileInfo(candidate).isFile() && !found.contains(candidate))
            onSearchPath << candidate;
    }
    for (const QString &file : found + onSearchPath) {
        const pe::Machine machine = pe::machineOfFile(file);
        if (machine != pe::Machine::None && machine != pe::thisMachine())
            return clientlink::messages::libraryForOtherMachine(QDir::toNativeSeparators(file),
                                                                machine);
    }
    const auto notLoadable = [](const QString &file, const QString &reason) {
#ifdef Q_OS_WIN
        if (pe::machineOfFile(file) == pe::Machine::None)
            return clientlink::messages::libraryNotLoadable(QDir::toNativeSeparators(file),
                                                            u"it is not a Windows library"_s);
#endif
        return clientlink::messages::libraryNotLoadable(QDir::toNativeSeparators(file), reason);
    };
    if (!found.isEmpty())
        return notLoadable(inFolder, folderReason);
    if (!onSearchPath.isEmpty())
        return notLoadable(onSearchPath.first(), searchReason);
    return clientlink::messages::libraryNotFound(fileName, QDir::toNativeSeparators(folder));
}

} // namespace

bool DapiLibrary::load(const QString &programFolder, const QString &name)
{
    m_functions = {};
    m_errorString.clear();
    m_fileName.clear();

    const QString folder = QDir(programFolder).absolutePath();
    QLibrary inFolder(QDir(folder).filePath(name));
    if (inFolder.load())
        return resolve(inFolder);
    QLibrary onSearchPath(name);
    if (onSearchPath.load())
        return resolve(onSearchPath);
    m_errorString = whyNotLoaded(folder, name, loaderReason(inFolder), loaderReason(onSearchPath));
    qCInfo(lcLibrary).noquote() << m_errorString;
    return false;
}

bool DapiLibrary::resolve(QLibrary &library)
{
    // Names tried for the functions not found, when there is more than one
    // spelling to try; the optional functions are left out.
    QStringList tried;
    QStringList ignored;
    DapiFunctions functions;
    functions.InitDDE = resolveAs<InitDDEFunction>(library, "InitDDE", tried);
    functions.DapiRegister = resolveAs<DapiRegisterFunction>(library, "DapiRegister", tried);
    functions.DapiCommunicate = resolveAs<DapiCommunicateFunction>(library, "DapiCommunicate",
                                                                   tried);
    functions.DapiUnregister = resolveAs<DapiUnregisterFunction>(library, "DapiUnregister", tried);
    functions.KillDDE = resolveAs<KillDDEFunction>(library, "KillDDE", tried);
    functions.DapiGetAllText = resolveAs<DapiGetAllTextFunction>(library, "DapiGetAllText", ignored);
    functions.DapiSend = resolveAs<DapiSendFunction>(library, "DapiSend", ignored);

    if (functions.isComplete()) {
        m_functions = functions;
        m_fileName = library.fileName();
        return true;
    }

    QStringList missing;
    if (!functions.InitDDE)
        missing << u"InitDDE"_s;
    if (!functions.DapiRegister)
        missing << u"DapiRegister"_s;
    if (!functions.DapiCommunicate)
        missing << u"DapiCommunicate"_s;
    if (!functions.DapiUnregister)
        missing << u"DapiUnregister"_s;
    if (!functions.KillDDE)
        missing << u"KillDDE"_s;
    m_errorString = clientlink::messages::libraryLacksFunctions(QDir::toNativeSeparators(
                                                                    library.fileName()),
                                                                missing, tried);
    library.unload();
    return false;
}
