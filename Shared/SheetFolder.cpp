#include "SheetFolder.h"

#include <CoreFoundation/CFString.h>
#include <CoreFoundation/CFStringUTF8.h>
#include <Support/MacEquivalents.h>
#include <Support/Paths.h>

namespace brindlet {

std::string DefaultSheetFolderPath()
{
    return MacEquivalents::Equivalent("~/Library/Brindlet");
}

std::string SheetFolderFromPreference(CFTypeRef value)
{
    std::string path;
    if (value != nullptr && CFGetTypeID(value) == CFStringGetTypeID())
        path = CFStringToUTF8(static_cast<CFStringRef>(value));
    if (path.empty())
        return DefaultSheetFolderPath();
    path = MacEquivalents::Equivalent(path);
    if (path == "~" || path.rfind("~/", 0) == 0)
        path = Paths::Home() + path.substr(1);
    return path;
}

std::string DesktopPreferencesFilePath()
{
    return Paths::PreferencesFolder() + "/" + kDesktopProgramIdentifier + ".plist";
}

}  // namespace brindlet
