#pragma once

#include <cstdio>
#include <cstdlib>

// A property every input must keep. Unlike assert() it stays in release
// builds: a violated property aborts, which both libFuzzer and the corpus
// replays report as a failure.
#define FUZZ_CHECK(condition) \
    do { \
        if (!(condition)) { \
            std::fprintf(stderr, "%s:%d: property violated: %s\n", __FILE__, __LINE__, #condition); \
            std::abort(); \
        } \
    } while (false)
