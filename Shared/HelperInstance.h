// BrindletHelper as the other programs see it: its bundle identifier and
// whether it runs. The helper keeps one instance per desktop login under
// the session-bus name of its bundle identifier (SingleInstance.h); every
// other program asks that name's owner, never the list of processes, so a
// program of another user or another login is never taken for it.
#pragma once

inline constexpr const char* kHelperBundleIdentifier = "com.orvandel.BrindletHelper";

// Whether the helper runs for this desktop login.
bool IsHelperRunning();
