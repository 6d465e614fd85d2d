#include "Clock.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <ctime>

namespace Clock {

namespace {

std::atomic<Fake*> gFake{nullptr};

double SystemWallSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Tests of the whole programs start the wall clock of each at a moment of
// their choosing, BRINDLET_TEST_WALL_CLOCK=<seconds since 1970>, read at
// the first question; from there it runs at the system clock's pace (and
// follows its settings).
double TestWallOffset()
{
    static const double offset = [] {
        const char* start = std::getenv("BRINDLET_TEST_WALL_CLOCK");
        if (start == nullptr || *start == '\0')
            return 0.0;
        char* end = nullptr;
        const double at = std::strtod(start, &end);
        return *end == '\0' && at > 0 && at < 1e11 ? at - SystemWallSeconds() : 0.0;
    }();
    return offset;
}

}  // namespace

double WallSeconds()
{
    if (Fake* fake = gFake.load(std::memory_order_acquire))
        return fake->wall_;
    return SystemWallSeconds() + TestWallOffset();
}

uint64_t MonotonicNanoseconds()
{
    if (Fake* fake = gFake.load(std::memory_order_acquire))
        return fake->monotonic_;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1'000'000'000ULL + static_cast<uint64_t>(now.tv_nsec);
}

bool IsFake()
{
    return gFake.load(std::memory_order_acquire) != nullptr;
}

Fake::Fake(double wallSeconds, uint64_t monotonicNanoseconds)
    : outer_(gFake.load()), wall_(wallSeconds), monotonic_(monotonicNanoseconds)
{
    gFake.store(this, std::memory_order_release);
}

Fake::~Fake()
{
    gFake.store(outer_, std::memory_order_release);
}

void Fake::Advance(double seconds)
{
    if (seconds <= 0)
        return;
    wall_ += seconds;
    monotonic_ += static_cast<uint64_t>(std::llround(seconds * 1e9));
}

void Fake::SetWallSeconds(double wallSeconds)
{
    wall_ = wallSeconds;
}

}  // namespace Clock
