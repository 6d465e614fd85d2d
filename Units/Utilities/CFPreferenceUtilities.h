// Writing a property list to a file.
#pragma once

#include <CoreServices/CoreServices.h>

// What CFPreferencesSavePropertyList answers when the file cannot be named
// by a URL or the value is not a property list.
inline constexpr SInt32 kPropertyListUnwritable = -1;

// The one writer of property-list files: the XML property list of `plist`
// written to the file atomically. kPropertyListUnwritable when the file
// cannot be named or the value is no property list; otherwise the status of
// the write (0 on success).
SInt32 CFPreferencesSavePropertyList(const FSRef& file, CFTypeRef plist);
// The same for a file named by a URL (kPropertyListUnwritable when `url` is nil).
SInt32 CFPreferencesSavePropertyList(CFURLRef url, CFTypeRef plist);

// The URL of the file a reference names, always as a file: the URL of a
// folder standing where the file should be would make a write create that
// folder and pass for done, where it must fail. Nil for no file.
CFURLRef CFURLCreateFileURLFromFSRef(const FSRef& file);
