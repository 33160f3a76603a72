#pragma once

#include "link/velmarchdapi.h"

class QLibrary;
#include <QString>

// The world client library's functions, each as its exact C signature. A null
// pointer means the function is not there; ClientLink calls nothing when a
// required one is missing.
struct DapiFunctions
{
    InitDDEFunction InitDDE = nullptr;
    DapiRegisterFunction DapiRegister = nullptr;
    DapiCommunicateFunction DapiCommunicate = nullptr;
    DapiUnregisterFunction DapiUnregister = nullptr;
    KillDDEFunction KillDDE = nullptr;
    // Optional: the program never calls them.
    DapiGetAllTextFunction DapiGetAllText = nullptr;
    DapiSendFunction DapiSend = nullptr;

    // True when every function the program calls is there.
    bool isComplete() const;
};

// Loads the world client library by name: first from the program folder, by
// its absolute path (the dynamic loader does not look there by itself), then
// through the system's search path. The library stays loaded for the rest of
// the process, so function pointers handed out never dangle.
//
// Each function is looked up by its plain name ("InitDDE"); on 32-bit Windows,
// failing that, by its stdcall-decorated names too ("InitDDE@16", then
// "_InitDDE@16"), which a library built without a .def file exports.
class DapiLibrary
{
public:
    static inline constexpr QStringView DefaultName = u"velmarchdapi";

    DapiLibrary() = default;
    DapiLibrary(const DapiLibrary &) = delete;
    DapiLibrary &operator=(const DapiLibrary &) = delete;

    // Returns true when a library was found and has every required function.
    // Otherwise functions() stays empty and errorString() tells, in one
    // message for the user, what went wrong and what to do: no library found
    // (where it was looked for, and where to put it), one found for the
    // other architecture (from its PE header: which Vuderid to use with it),
    // one found that would not load (the loader's reason, in words), or one
    // that lacks functions (which, and where there are several, the names
    // looked for).
    bool load(const QString &programFolder, const QString &name = DefaultName.toString());

    const DapiFunctions &functions() const { return m_functions; }
    QString errorString() const { return m_errorString; }
    // The file actually loaded; empty until load() succeeded.
    QString fileName() const { return m_fileName; }

private:
    bool resolve(QLibrary &library);

    DapiFunctions m_functions;
    QString m_errorString;
    QString m_fileName;
};
