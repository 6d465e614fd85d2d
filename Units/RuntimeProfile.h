// Which program the units run in. The desktop program and its helper are
// built from the same units; where the helper's build of a unit behaves
// differently, the unit holds both behaviours and asks here. The program
// sets its profile in main, before InitializeUnits.
#pragma once

#include <cstdint>

enum class RuntimeProfile {
    Desktop,
    Helper,
};

void SetRuntimeProfile(RuntimeProfile profile);
RuntimeProfile GetRuntimeProfile();
inline bool IsHelperProfile()
{
    return GetRuntimeProfile() == RuntimeProfile::Helper;
}

// The feature set the programs run with: a set of feature bits. The
// features of a set not shipped yet stay in the units, switched off here,
// so a test can switch one on in the real units instead of in a copy.
using FeatureSet = std::uint32_t;
// Task timers: the stopwatch a row can carry, and its label.
inline constexpr FeatureSet kTimerFeature = 4;
// What both programs ship with: the two first features, no timers.
inline constexpr FeatureSet kShippedFeatures = 3;

FeatureSet CurrentFeatures();
void SetCurrentFeatures(FeatureSet features);
inline bool HasFeature(FeatureSet feature)
{
    return (CurrentFeatures() & feature) == feature;
}
