#include "link/dapilibrary.h"

#include <QDir>
#include <QLibrary>
#include <QStringList>

using namespace Qt::StringLiterals;

bool DapiFunctions::isComplete() const
{
    return InitDDE && DapiRegister && DapiCommunicate && DapiUnregister && KillDDE;
}

namespace {

// QLibrary hands out untyped addresses; each one is cast to the exact
// signature of its function here and nowhere else.
template<typename Function>
Function resolveAs(QLibrary &library, const char *symbol)
{
    return reinterpret_cast<Function>(library.resolve(symbol));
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
    DapiFunctions functions;
    functions.InitDDE = resolveAs<InitDDEFunction>(library, "InitDDE");
    functions.DapiRegister = resolveAs<DapiRegisterFunction>(library, "DapiRegister");
    functions.DapiCommunicate = resolveAs<DapiCommunicateFunction>(library, "DapiCommunicate");
    functions.DapiUnregister = resolveAs<DapiUnregisterFunction>(library, "DapiUnregister");
    functions.KillDDE = resolveAs<KillDDEFunction>(library, "KillDDE");
    functions.DapiGetAllText = resolveAs<DapiGetAllTextFunction>(library, "DapiGetAllText");
    functions.DapiSend = resolveAs<DapiSendFunction>(library, "DapiSend");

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
    library.unload();
    return false;
}
