#pragma once

// The timing the benchmarks share: a body's wall-clock time, the median
// of a run's figures, and the order of the two sides of a round.

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

// The middle figure (the mean of the two middle ones for an even count);
// 0 for none.
inline double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// How long the body took, in milliseconds of the steady clock.
inline double MillisecondsOf(const std::function<void()>& body)
{
    const auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Both sides of a round, the first going first in even rounds and second
// in odd ones, so that neither always runs on what the other left.
inline void InTurn(int round, const std::function<void()>& first, const std::function<void()>& second)
{
    if (round % 2 == 0) {
        first();
        second();
    } else {
        second();
        first();
    }
}
