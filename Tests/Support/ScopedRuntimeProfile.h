// Runs a test, or a part of one, in another program's runtime profile (the
// helper's build of the units), and gives the desktop's back at the end.
#pragma once

#include <Units/RuntimeProfile.h>

class ScopedRuntimeProfile {
public:
    explicit ScopedRuntimeProfile(RuntimeProfile profile) : outer_(GetRuntimeProfile()) { SetRuntimeProfile(profile); }
    ~ScopedRuntimeProfile() { SetRuntimeProfile(outer_); }
    ScopedRuntimeProfile(const ScopedRuntimeProfile&) = delete;
    ScopedRuntimeProfile& operator=(const ScopedRuntimeProfile&) = delete;

private:
    RuntimeProfile outer_;
};
