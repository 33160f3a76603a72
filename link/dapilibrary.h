#pragma once

#include "link/velmarchdapi.h"

class QLibrary;
#include <QString>

// The world client library's functions, each as its exact C signature. A null
// pointer means the function is not there; ClientLink calls nothing when a
// required one is missing.
struct DapiFunctions {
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
class DapiLibrary
{
public:
    static inline constexpr QStringView DefaultName = u"velmarchdapi";

    DapiLibrary() = default;
    DapiLibrary(const DapiLibrary &) = delete;
    DapiLibrary &operator=(const DapiLibrary &) = delete;

    // Returns true when a library was found and has every required function.
    // Otherwise functions() stays empty and errorString() tells, in one
    // message for the user, which library could not be loaded (each file
    // tried, with the loader's reason) or which functions it lacks.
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
