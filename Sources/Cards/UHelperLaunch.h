// Starting BrindletHelper and keeping it among the session's login items.
// The helper is the login item "BrindletHelper.app" of the bundle
// (LSGetLoginItemFSRef finds its program); it runs for this login when its
// single-instance name on the session bus has an owner, never judged by
// the list of processes (which holds other users' helpers too).
//
// Its login item is the XDG autostart entry
// $XDG_CONFIG_HOME/autostart/org.brindlet.BrindletHelper.desktop: a copy
// of the helper's installed desktop entry (<prefix>/share/applications,
// beside the bundle's resources) that starts the helper program found
// beside this one by its full path, so that a tree installed under any
// prefix, or the build tree, starts its own helper.
#pragma once

#include <CoreFoundation/MacTypes.h>

#include <string>

namespace brindlet {

// The autostart entry's file name: the helper's desktop entry's, so that it
// also stands in for an entry of the same name in the system's autostart
// folder.
inline constexpr const char* kHelperDesktopEntry = "org.brindlet.BrindletHelper.desktop";

// Whether the helper runs for this desktop login.
Boolean IsHelperLaunched();
// Starts the helper (detached) when it is not running, then renews its
// login item. Without the helper's program only the line "Warning:
// BrindletHelper.app could not be found!" is written.
void LaunchHelper();
// Leaves the session's login items holding the helper exactly when the
// preference "TPreferences.launchAtStartup" is on: its entry is written
// (atomically), any other entry that starts the helper goes, and all of
// them go when the preference is off. Nothing when the helper or the login
// items cannot be found.
void UpdateHelperStartupItem();

// The autostart entry that starts `helperProgram`: the [Desktop Entry]
// group of `installedEntry` (the helper's desktop entry as installed; a
// few keys of its own when it is empty) with Exec and TryExec naming the
// program by its full path and autostart on. Empty when the path cannot
// be written into an entry (a control character in it).
std::string HelperAutostartEntry(const std::string& installedEntry, const std::string& helperProgram);

}  // namespace brindlet
