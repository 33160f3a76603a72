#pragma once

// The C interface of the world client's library, velmarchdapi. Texts cross it
// as NUL-terminated byte strings in the ANSI code page. The library may change
// the characters of a buffer it is given, or shorten it, never lengthen it.
// Results are int32 values that the program does not examine.

#include <stdint.h>

#if defined(_WIN32)
#define VELMARCH_CALL __stdcall
#else
#define VELMARCH_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef void(VELMARCH_CALL *VelmarchStatusCallback)(const char *status);
typedef void(VELMARCH_CALL *VelmarchNoticeCallback)(const char *text1, int32_t value,
                                                    const char *text2);
typedef void(VELMARCH_CALL *VelmarchTextCallback)(const char *text);

// Function types, to cast resolved symbols to their exact signatures.
typedef int32_t(VELMARCH_CALL *InitDDEFunction)(const char *app, VelmarchStatusCallback status,
                                                VelmarchNoticeCallback notice,
                                                VelmarchTextCallback text);
typedef int32_t(VELMARCH_CALL *DapiRegisterFunction)(const char *app);
typedef int32_t(VELMARCH_CALL *DapiCommunicateFunction)(const char *app, int16_t code, char *text1,
                                                        char *text2);
typedef int32_t(VELMARCH_CALL *DapiUnregisterFunction)(const char *app);
typedef int32_t(VELMARCH_CALL *KillDDEFunction)(void);
// Declared for completeness; the program never calls them.
typedef int32_t(VELMARCH_CALL *DapiGetAllTextFunction)(const char *app, char *buffer);
typedef int32_t(VELMARCH_CALL *DapiSendFunction)(const char *app, char *text);

#ifdef __cplusplus
}
#endif
