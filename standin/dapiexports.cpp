// The functions the stand-in library exports, the same whatever carries the
// lines: each hands its call to the library's one DapiCore.

#include "velmarchdapi.h"

#include "dapicore.h"

extern "C" {

int32_t VELMARCH_CALL InitDDE(const char *, VelmarchStatusCallback status,
                              VelmarchNoticeCallback notice, VelmarchTextCallback text)
{
    return velmarch::dapiCore().init(status, notice, text);
}

int32_t VELMARCH_CALL DapiRegister(const char *app)
{
    return velmarch::dapiCore().registerApp(app);
}

int32_t VELMARCH_CALL DapiCommunicate(const char *app, int16_t code, char *text1, char *text2)
{
    return velmarch::dapiCore().communicate(app, code, text1, text2);
}

int32_t VELMARCH_CALL DapiUnregister(const char *app)
{
    return velmarch::dapiCore().unregisterApp(app);
}

int32_t VELMARCH_CALL KillDDE(void) { return velmarch::dapiCore().kill(); }

int32_t VELMARCH_CALL DapiGetAllText(const char *, char *) { return 0; }

int32_t VELMARCH_CALL DapiSend(const char *, char *) { return 0; }

int32_t VELMARCH_CALL DapiReportsResults(void) { return 1; }
}
