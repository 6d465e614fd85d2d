// Starting BrindletHelper and keeping it among the session's login items.
// The helper is the login item "BrindletHelper.app" of the bundle
// (LSGetLoginItemFSRef finds its program); it runs for this login when its
// single-instance name on the session bus has an owner, never judged by
// the list of processes (which holds other users' helpers too).
#pragma once

#include <CoreFoundation/MacTypes.h>

namespace brindlet {

// Whether the helper runs for this desktop login.
Boolean IsHelperLaunched();
// Starts the helper (detached) when it is not running, then renews its
// login item. Without the helper's program only the line "Warning:
// BrindletHelper.app could not be found!" is written.
void LaunchHelper();
// Leaves the session's login items holding the helper exactly when the
// preference "TPreferences.launchAtStartup" is on: its entry is written,
// and removed again when the preference is off. Nothing when the helper
// or the login items cannot be found.
void UpdateHelperStartupItem();

}  // namespace brindlet
