#include "RuntimeProfile.h"

namespace {

RuntimeProfile gProfile = RuntimeProfile::Desktop;
FeatureSet gFeatures = kShippedFeatures;

}  // namespace

void SetRuntimeProfile(RuntimeProfile profile)
{
    gProfile = profile;
}

RuntimeProfile GetRuntimeProfile()
{
    return gProfile;
}

FeatureSet CurrentFeatures()
{
    return gFeatures;
}

void SetCurrentFeatures(FeatureSet features)
{
    gFeatures = features;
}
