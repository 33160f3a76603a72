/*
 * Finds out whether a client serves a DDE service, first by a named mutex and only then by a real
 * connect. presenceName() turns the service name into the mutex name, clientPresent() probes it,
 * and clientAnswers() goes on to a short-lived DDEML instance whose string handles DdeNames makes
 * and frees.
 */
#include "ddenames.h"

#include <cstdlib>

namespace velmarch::dde {

std::string defaultService()
{
    const char *value = std::getenv("VELMARCH_SERVICE");
    return value && *value ? std::string(value) : std::string(kDefaultService);
}

std::string presenceName(const std::string &serviceName)
{
    // A backslash would stand for a namespace in a kernel object's name.
    std::string name = "Local\\VelmarchClient.serving." + serviceName;
    // sizeof counts the terminating NUL, so the loop starts at index 6, just past the prefix whose
    // backslash must stay; service "a\b" ends up as "a/b".
    for (std::size_t i = sizeof("Local\\") - 1; i < name.size(); ++i) {
        if (name[i] == '\\')
            name[i] = '/';
    }
    return name;
}

bool clientPresent(const std::string &serviceName)
{
    const HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, presenceName(serviceName).c_str());
    if (!mutex)
        return false;
    // An open handle would keep the mutex alive after its owner has gone, and later probes would
    // still find it.
    CloseHandle(mutex);
    return true;
}

namespace {

HDDEDATA CALLBACK ignoreTransactions(UINT, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR)
{
    return nullptr;
}

} // namespace

bool clientAnswers(const std::string &serviceName)
{
    if (!clientPresent(serviceName))
        return false;
    // DdeInitializeA takes 0 as the request for a new instance.
    DWORD instance = 0;
    if (DdeInitializeA(&instance, ignoreTransactions, APPCMD_CLIENTONLY, 0) != DMLERR_NO_ERROR)
        return false;
    DdeNames names;
    HCONV conversation = nullptr;
    if (names.create(instance, serviceName))
        conversation = DdeConnect(instance, names.service, names.topic, nullptr);
    if (conversation)
        DdeDisconnect(conversation);
    // Runs after a failed create() too, and before DdeUninitialize() because the handles belong to
    // the instance.
    names.free(instance);
    DdeUninitialize(instance);
    return conversation != nullptr;
}

bool DdeNames::create(DWORD instance, const std::string &serviceName)
{
    service = DdeCreateStringHandleA(instance, serviceName.c_str(), CP_WINANSI);
    topic = DdeCreateStringHandleA(instance, kTopic, CP_WINANSI);
    request = DdeCreateStringHandleA(instance, kRequestItem, CP_WINANSI);
    answer = DdeCreateStringHandleA(instance, kAnswerItem, CP_WINANSI);
    return service && topic && request && answer;
}

void DdeNames::free(DWORD instance)
{
    for (HSZ *name : {&service, &topic, &request, &answer}) {
        if (*name)
            DdeFreeStringHandle(instance, *name);
        *name = nullptr;
    }
}

} // namespace velmarch::dde
