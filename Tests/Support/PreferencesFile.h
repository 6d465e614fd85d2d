#pragma once

// The desktop program's preferences file in a scratch home (both programs
// read it): written as a test needs it, and read back as it lies on disk.

#include <FileFixtures.h>

#include <CoreFoundation/CFPropertyList.h>

#include <fstream>
#include <sstream>
#include <string>

inline std::string PreferencesFilePath(const ScopedHome& home)
{
    return home.ConfigFolder() + "/brindlet/com.orvandel.Brindlet.plist";
}

// Writes the preferences file as a dictionary of the given XML entries.
inline void WritePreferencesFile(const ScopedHome& home, const std::string& entries)
{
    home.Folder().MakeFolder("config/brindlet");
    std::ofstream(PreferencesFilePath(home))
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
        << entries << "</dict>\n</plist>\n";
}

// The stored dictionary as it lies in the file; nil when unreadable.
inline CFDictionaryRef CopyPreferencesFile(const ScopedHome& home)
{
    std::ifstream file(PreferencesFilePath(home), std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    const std::string bytes = text.str();
    CFDataRef data = CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(bytes.data()), CFIndex(bytes.size()));
    CFPropertyListRef list = CFPropertyListCreateFromXMLData(nullptr, data, 0, nullptr);
    CFRelease(data);
    if (list != nullptr && CFGetTypeID(list) != CFDictionaryGetTypeID()) {
        CFRelease(list);
        return nullptr;
    }
    return static_cast<CFDictionaryRef>(list);
}
