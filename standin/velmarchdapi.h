#pragma once

// The functions the stand-in library exports, with the types the program
// resolves them as. Every call carries its request to velmarch-client, over a
// local socket on Linux (socket/) and over DDE on Windows (dde/). Where no
// client can be reached they do nothing.
//
// Results of DapiRegister, DapiCommunicate and DapiUnregister:
//    1  the client answered in full;
//    0  nothing was sent: no client could be reached, or the call was not
//       allowed (before InitDDE, after KillDDE, from inside a callback);
//       also when the request went out and nothing came back because the
//       client has gone (no client can be reached any more);
//   -1  the request went out (or was going out) and the connection failed
//       before the answer was complete: closed by a client still there,
//       malformed, too long;
//   -2  the answer was not complete within the time bound.
// A failed call drops the connection; the next call connects again.
//
// The library serves one thread. A call made from inside one of the callbacks
// does nothing, since the connection is busy with the answer being read.

#include "link/velmarchdapi.h"

#if defined(_WIN32)
#define VELMARCH_EXPORT __declspec(dllexport)
#elif defined(__GNUC__)
#define VELMARCH_EXPORT __attribute__((visibility("default")))
#else
#define VELMARCH_EXPORT
#endif

extern "C" {

// Connects and keeps the callbacks; app is not used (DapiRegister names it).
VELMARCH_EXPORT int32_t VELMARCH_CALL InitDDE(const char *app, VelmarchStatusCallback status,
                                              VelmarchNoticeCallback notice,
                                              VelmarchTextCallback text);
VELMARCH_EXPORT int32_t VELMARCH_CALL DapiRegister(const char *app);
// text1 and text2 are rewritten in place with the client's texts when those
// are no longer than strlen() of the buffer as passed; otherwise left alone.
VELMARCH_EXPORT int32_t VELMARCH_CALL DapiCommunicate(const char *app, int16_t code, char *text1,
                                                      char *text2);
VELMARCH_EXPORT int32_t VELMARCH_CALL DapiUnregister(const char *app);
// Closes the connection and forgets the callbacks.
VELMARCH_EXPORT int32_t VELMARCH_CALL KillDDE(void);
// The stand-in client has no such requests: they do nothing and return 0.
VELMARCH_EXPORT int32_t VELMARCH_CALL DapiGetAllText(const char *app, char *buffer);
VELMARCH_EXPORT int32_t VELMARCH_CALL DapiSend(const char *app, char *text);
// Present, and returning 1, to tell the program that the results above carry
// meaning; a library without it is judged by its status callbacks alone.
VELMARCH_EXPORT int32_t VELMARCH_CALL DapiReportsResults(void);
}
