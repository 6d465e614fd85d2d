// What every unit of the helper program shares: its identity and that of
// the program whose preferences it reads.
#pragma once

#include <Shared/HelperInstance.h>

#include <CarbonCore/CarbonEvents.h>

namespace helper {

// The helper's creator code.
inline constexpr UInt32 kHelperSignature = FourCC("ovbx");
// The preferences domain the helper reads (and where it keeps its window
// layout and HUD filter): the desktop program's.
inline constexpr const char* kMainProgramIdentifier = "com.orvandel.Brindlet";

// The preferences the helper reads.
inline constexpr const char* kActivationKeyPreference = "TPreferences.helperActivationKey";
inline constexpr const char* kShowMenuBarItemPreference = "TPreferences.showMenuBarItem";
// Where the framework keeps the helper window's layout
// ("TWindowLayout.mainWindow").
inline constexpr const char* kMainWindowPreferenceKey = "mainWindow";

}  // namespace helper
