#pragma once

#include "link/velmarchdapi.h"

#include <string>
#include <vector>

// Calling the stand-in library as the program does, for the tests that call
// it themselves.

// The callbacks given to InitDDE: the statuses reported, in order, are kept
// in g_statuses; the rest are taken and dropped.
inline std::vector<std::string> g_statuses;

inline void VELMARCH_CALL onStatus(const char *text) { g_statuses.emplace_back(text); }
inline void VELMARCH_CALL onNotice(const char *, int32_t, const char *) {}
inline void VELMARCH_CALL onText(const char *) {}

// Hands line over as a chat line (code 0) for "Vuderid": text1 empty, text2
// the line, each in a buffer of its own that the library may change. after
// receives text2 as the library left it.
inline int32_t speakThrough(DapiCommunicateFunction communicate, const std::string &line,
                            std::string *after = nullptr)
{
    std::vector<char> empty(1, '\0');
    std::vector<char> text(line.begin(), line.end());
    text.push_back('\0');
    const int32_t result = communicate("Vuderid", 0, empty.data(), text.data());
    if (after)
        *after = text.data();
    return result;
}
