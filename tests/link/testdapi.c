/* A small world client library for the loader tests, built in three forms:
 * complete (TESTDAPI_OPTIONAL), with the required functions only, and partial
 * (TESTDAPI_PARTIAL: InitDDE and DapiRegister only); on 32-bit Windows also
 * with the required functions exported by a .def file under decorated names
 * (TESTDAPI_DEF_FILE). Its DapiCommunicate reports
 * status "0", sends the text "\xB5" back through the text callback, and turns
 * the second buffer into upper case in place. */
#include "link/velmarchdapi.h"

#include <ctype.h>

#if defined(TESTDAPI_DEF_FILE)
#define TESTDAPI_EXPORT
#elif defined(_WIN32)
#define TESTDAPI_EXPORT __declspec(dllexport)
#else
#define TESTDAPI_EXPORT __attribute__((visibility("default")))
#endif

static VelmarchStatusCallback s_status;
static VelmarchTextCallback s_text;

TESTDAPI_EXPORT int32_t VELMARCH_CALL InitDDE(const char *app, VelmarchStatusCallback status,
                                              VelmarchNoticeCallback notice,
                                              VelmarchTextCallback text)
{
    (void)app;
    (void)notice;
    s_status = status;
    s_text = text;
    return 0;
}

TESTDAPI_EXPORT int32_t VELMARCH_CALL DapiRegister(const char *app)
{
    (void)app;
    return 0;
}

#ifndef TESTDAPI_PARTIAL
TESTDAPI_EXPORT int32_t VELMARCH_CALL DapiCommunicate(const char *app, int16_t code, char *text1,
                                                      char *text2)
{
    (void)app;
    (void)code;
    (void)text1;
    for (char *c = text2; *c; ++c)
        *c = (char)toupper((unsigned char)*c);
    s_text("\xB5");
    s_status("0");
    return 0;
}

TESTDAPI_EXPORT int32_t VELMARCH_CALL DapiUnregister(const char *app)
{
    (void)app;
    return 0;
}

TESTDAPI_EXPORT int32_t VELMARCH_CALL KillDDE(void)
{
    s_status = 0;
    s_text = 0;
    return 0;
}
#endif

#ifdef TESTDAPI_OPTIONAL
TESTDAPI_EXPORT int32_t VELMARCH_CALL DapiGetAllText(const char *app, char *buffer)
{
    (void)app;
    (void)buffer;
    return 0;
}

TESTDAPI_EXPORT int32_t VELMARCH_CALL DapiSend(const char *app, char *text)
{
    (void)app;
    (void)text;
    return 0;
}
#endif
