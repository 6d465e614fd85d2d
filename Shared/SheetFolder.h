// Where the sheets live, as both programs find it: the desktop program
// keeps the sheet folder's path in its preferences under "project-folder"
// (stored as "user.project-folder"), and the helper reads that value from
// the desktop program's preferences file. Both map the value through the
// one function here, so the helper never watches another folder than the
// one the desktop program writes into.
#pragma once

#include <CoreFoundation/CFBase.h>

#include <string>

namespace brindlet {

// The desktop program's preferences domain, which the helper reads.
inline constexpr const char* kDesktopProgramIdentifier = "com.orvandel.Brindlet";
// The key of the sheet folder in that domain, as the file stores it.
inline constexpr const char* kSheetFolderFileKey = "user.project-folder";

// The default sheet folder: "Brindlet" in the user's Library folder.
std::string DefaultSheetFolderPath();
// The sheet folder a stored "project-folder" value names: a string, with
// "~/Library/…" standing where the defaults put it and any other leading
// "~" for the home folder. Nil, a value of another kind or an empty text
// name the default sheet folder. The folder itself is not looked at.
std::string SheetFolderFromPreference(CFTypeRef value);
// The desktop program's preferences file (whether it exists or not).
std::string DesktopPreferencesFilePath();

}  // namespace brindlet
