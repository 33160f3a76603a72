#include "link/dapilibrary.h"

#include <QDir>
#include <QByteArray>
#include <QLibrary>
#include <QList>
#include <QStringList>

using namespace Qt::StringLiterals;

bool DapiFunctions::isComplete() const
{
    return InitDDE && DapiRegister && DapiCommunicate && DapiUnregister && KillDDE;
}

namespace {

// The bytes of arguments a stdcall function takes off the stack: each
// argument fills whole 4-byte slots (an int16_t takes one slot).
template<typename Function>
struct Signature;
template<typename Result, typename... Arguments>
struct Signature<Result(VELMARCH_CALL *)(Arguments...)> {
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
template<typename Function>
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

} // namespace

bool DapiLibrary::load(const QString &programFolder, const QString &name)
{
    m_functions = {};
    m_errorString.clear();
    m_fileName.clear();

    QStringList failures;
    const QStringList candidates = {
        QDir(QDir(programFolder).absolutePath()).filePath(name),
        name,
    };
    for (const QString &candidate : candidates) {
        QLibrary library(candidate);
        if (!library.load()) {
            const QString where = candidate == name
                    ? u"the system search path"_s
                    : QDir::toNativeSeparators(candidate);
            failures << u"%1: %2"_s.arg(where, library.errorString());
            continue;
        }
        return resolve(library);
    }
    m_errorString = u"The world client library \"%1\" could not be loaded, so no speech can be "
                    u"sent to the world client.\n\n%2"_s.arg(name, failures.join(u'\n'));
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
    functions.DapiCommunicate =
            resolveAs<DapiCommunicateFunction>(library, "DapiCommunicate", tried);
    functions.DapiUnregister = resolveAs<DapiUnregisterFunction>(library, "DapiUnregister", tried);
    functions.KillDDE = resolveAs<KillDDEFunction>(library, "KillDDE", tried);
    functions.DapiGetAllText =
            resolveAs<DapiGetAllTextFunction>(library, "DapiGetAllText", ignored);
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
    m_errorString = u"The world client library %1 lacks the function%2 %3, so no speech can be "
                    u"sent to the world client."_s
                            .arg(QDir::toNativeSeparators(library.fileName()),
                                 missing.size() == 1 ? QString() : u"s"_s,
                                 missing.join(u", "_s));
    if (!tried.isEmpty())
        m_errorString += u"\n\nNames looked for: %1."_s.arg(tried.join(u"; "_s));
    library.unload();
    return false;
}
