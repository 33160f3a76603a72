#pragma once

// A figure held to a goal or an allowance says so when it misses: the row
// gets the counter over_goal=1 (0 while every figure of the row keeps to its
// goal), and a line on stderr names the row, the figure and both values, so
// that a miss cannot pass unseen among the counters.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace goals {

enum class Bound { AtMost, AtLeast };

// Sets the counters name (value) and goalName (goal) too. Returns true when
// the goal was kept.
inline bool hold(benchmark::State &state, const std::string &row, const std::string &name,
                 double value, const std::string &goalName, double goal,
                 Bound bound = Bound::AtMost)
{
    state.counters[name] = value;
    state.counters[goalName] = goal;
    const bool kept = bound == Bound::AtMost ? value <= goal : value >= goal;
    benchmark::Counter &over = state.counters["over_goal"];
    over = std::max(double(over), kept ? 0.0 : 1.0);
    if (!kept)
        std::fprintf(stderr, "OVER GOAL: %s: %s = %.4g, %s %s %.4g\n", row.c_str(), name.c_str(),
                     value, goalName.c_str(), bound == Bound::AtMost ? "at most" : "at least",
                     goal);
    return kept;
}

} // namespace goals
