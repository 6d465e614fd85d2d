#pragma once

// The timing the benchmarks share: a body's wall-clock time and the median
// of a run's figures.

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
