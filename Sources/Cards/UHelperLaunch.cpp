#include "UHelperLaunch.h"

#include <Shared/HelperInstance.h>

#include <ApplicationFramework/Classes/TApplicationUnit.h>
#include <Units/Utilities/CarbonUtilities.h>

#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/CFRef.h>
#include <CoreServices/LSSharedFileList.h>
#include <CoreServices/LaunchServices.h>
#include <Support/Diagnostics.h>
#include <Support/FileAccess.h>
#include <Support/Paths.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

namespace brindlet {

namespace {

constexpr const char* kHelperLoginItem = "BrindletHelper.app";

// What the autostart entry says itself; the installed entry's own values
// of these keys are not copied.
constexpr const char* kOwnKeys[] = {
    "Exec", "TryExec", "X-GNOME-Autostart-enabled", "X-Brindlet-Path", "Hidden", "Actions", "DBusActivatable"};

// The entry when the helper's desktop entry is not installed beside the
// program (a tree without it): the keys a session needs to show and start
// the helper.
constexpr const char* kFallbackEntry = "[Desktop Entry]\nType=Application\nName=BrindletHelper\n"
                                       "Icon=org.brindlet.BrindletHelper\nTerminal=false\n";

bool HasControlCharacters(const std::string& text)
{
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

// The program as the one argument of an Exec line: quoted, with what is
// special inside the quotes escaped and "%" doubled (field codes begin
// with it), then escaped once more as a string value of the entry.
std::string ExecValue(const std::string& program)
{
    std::string quoted = "\"";
    for (char c : program) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted.push_back('\\');
        if (c == '%')
            quoted.push_back('%');
        quoted.push_back(c);
    }
    quoted.push_back('"');
    std::string value;
    for (char c : quoted) {
        if (c == '\\')
            value.push_back('\\');
        value.push_back(c);
    }
    return value;
}

// A path as a plain string value of the entry (TryExec and our own key
// take the path itself, not an Exec line).
std::string PathValue(const std::string& path)
{
    std::string value;
    for (size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '\\')
            value += "\\\\";
        else if (path[i] == ' ' && i == 0)
            value += "\\s";
        else
            value.push_back(path[i]);
    }
    return value;
}

bool IsOwnKey(const std::string& line)
{
    const std::string key = line.substr(0, line.find_first_of(" =["));
    return std::find(std::begin(kOwnKeys), std::end(kOwnKeys), key) != std::end(kOwnKeys);
}

// The lines of the [Desktop Entry] group, without its header and without
// the keys the autostart entry says itself.
std::string EntryGroupLines(const std::string& entry)
{
    std::istringstream lines(entry);
    std::string line;
    std::string kept;
    bool inGroup = false;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line[0] == '[') {
            inGroup = line == "[Desktop Entry]";
            continue;
        }
        if (inGroup && !IsOwnKey(line))
            kept += line + "\n";
    }
    return kept;
}

// The helper's desktop entry installed beside the bundle's resources
// (<prefix>/share/applications beside <prefix>/share/brindlet); empty when
// there is none or it cannot be read.
std::string InstalledHelperEntry()
{
    CFRef<CFURLRef> bundle(CFBundleCopyBundleURL(CFBundleGetMainBundle()));
    UInt8 path[4096];
    if (!bundle || !CFURLGetFileSystemRepresentation(bundle.get(), true, path, sizeof path))
        return {};
    const std::filesystem::path entry =
        std::filesystem::path(reinterpret_cast<const char*>(path)).parent_path() / "applications" / kHelperDesktopEntry;
    std::string text;
    if (FileAccess::ReadRegularFile(entry.string(), FileAccess::kSmallTextLimit, &text) != 0)
        return {};
    return text;
}

// Whether a login item's entry is the file at `path` (the same file, however
// its path is spelled).
bool IsEntryAt(LSSharedFileListItemRef item, const std::string& path)
{
    CFRef<CFURLRef> url(LSSharedFileListItemCopyEntryURL(item));
    UInt8 entry[4096];
    struct stat entryInfo {};
    struct stat pathInfo {};
    return url && CFURLGetFileSystemRepresentation(url.get(), true, entry, sizeof entry) &&
           lstat(reinterpret_cast<const char*>(entry), &entryInfo) == 0 && lstat(path.c_str(), &pathInfo) == 0 &&
           entryInfo.st_dev == pathInfo.st_dev && entryInfo.st_ino == pathInfo.st_ino;
}

// Every login item that starts the helper, save the entry at `keep` (none
// when it is empty).
void RemoveHelperItems(LSSharedFileListRef list, const FSRef& helper, const std::string& keep)
{
    CFRef<CFArrayRef> items(LSSharedFileListCopySnapshot(list, nullptr));
    for (CFIndex i = 0; items && i < CFArrayGetCount(items.get()); ++i) {
        auto* item = static_cast<LSSharedFileListItemRef>(const_cast<void*>(CFArrayGetValueAtIndex(items.get(), i)));
        FSRef target{};
        if (LSSharedFileListItemResolve(item, 0, nullptr, &target) != noErr ||
            FSCompareFSRefs(&target, &helper) != noErr || (!keep.empty() && IsEntryAt(item, keep)))
            continue;
        LSSharedFileListItemRemove(list, item);
    }
}

}  // namespace

std::string HelperAutostartEntry(const std::string& installedEntry, const std::string& helperProgram)
{
    if (helperProgram.empty() || HasControlCharacters(helperProgram))
        return {};
    std::string entry = EntryGroupLines(installedEntry);
    if (entry.find_first_not_of(" \n") == std::string::npos)
        entry = EntryGroupLines(kFallbackEntry);
    return "[Desktop Entry]\n" + entry + "Exec=" + ExecValue(helperProgram) + "\nTryExec=" + PathValue(helperProgram) +
           "\nX-Brindlet-Path=" + PathValue(helperProgram) + "\nX-GNOME-Autostart-enabled=true\n";
}

Boolean IsHelperLaunched()
{
    return IsHelperRunning();
}

void LaunchHelper()
{
    FSRef helper{};
    if (LSGetLoginItemFSRef(kHelperLoginItem, helper) != noErr) {
        Diagnostics::WriteLine("Warning: BrindletHelper.app could not be found!");
        return;
    }
    // A second start would only find the running one and end.
    if (!IsHelperLaunched())
        LSOpenFSRef(&helper, nullptr);
    UpdateHelperStartupItem();
}

void UpdateHelperStartupItem()
{
    CFRef<LSSharedFileListRef> list(LSSharedFileListCreate(nullptr, kLSSharedFileListSessionLoginItems, nullptr));
    if (!list)
        return;
    FSRef helper{};
    if (LSGetLoginItemFSRef(kHelperLoginItem, helper) != noErr)
        return;
    TPreferenceHandlerApplication* prefs = TApplication::Prefs();
    std::string written;
    if (prefs != nullptr && prefs->GetBooleanValue("TPreferences.launchAtStartup")) {
        const std::string entry = HelperAutostartEntry(InstalledHelperEntry(), helper.path);
        if (entry.empty())
            return;
        const std::string path = Paths::AutostartFolder() + "/" + kHelperDesktopEntry;
        std::error_code ignored;
        std::filesystem::create_directories(Paths::AutostartFolder(), ignored);
        if (const int error = FileAccess::WriteAtomically(path, entry.data(), entry.size()); error != 0) {
            Diagnostics::WriteLine("Warning: The login item " + FileAccess::ForMessage(path) +
                                   " could not be written (error " + std::to_string(error) + ").");
            return;
        }
        written = path;
    }
    // Off, every entry of the helper goes, and none is written on the way;
    // on, the entries other than ours (those of earlier versions) go, so
    // that the helper is started once.
    RemoveHelperItems(list.get(), helper, written);
}

}  // namespace brindlet
