#pragma once

#include <windows.h>

#include <ddeml.h>

#include <string>

// Where the DDE stand-ins meet: one service, one topic, an item the library
// pokes its request lines to and an item whose advise loop carries the answers
// back, all text in CF_TEXT (docs/protocol.md).
namespace velmarch::dde {

inline constexpr char kDefaultService[] = "VelmarchClient";
inline constexpr char kTopic[] = "Dapi";
inline constexpr char kRequestItem[] = "request";
inline constexpr char kAnswerItem[] = "answer";

// A client holds a mutex of this name for as long as it serves the service,
// and the library connects only while one exists. Connecting is a broadcast
// to every top-level window of the desktop, answered window by window: with
// the check, a program with no client to reach sends none, and waits on
// nobody else's windows.
std::string presenceName(const std::string &serviceName);
// Whether a client holds the mutex of the service now; sends no message.
bool clientPresent(const std::string &serviceName);
// Whether a client serves the service now: once its mutex exists, a connect
// (a broadcast), ended again at once. Each call makes a DDE instance of its
// own: under Wine one that has seen its partner end a conversation may not
// connect again.
bool clientAnswers(const std::string &serviceName);

// $VELMARCH_SERVICE when set and not empty, else kDefaultService: tests give
// each client a service of its own.
std::string defaultService();

// The string handles of those names in one DDEML instance.
struct DdeNames
{
    HSZ service = nullptr;
    HSZ topic = nullptr;
    HSZ request = nullptr;
    HSZ answer = nullptr;

    // False when a handle could not be made; free() frees those that were.
    bool create(DWORD instance, const std::string &serviceName);
    void free(DWORD instance);
};

} // namespace velmarch::dde
