#include "ShowInBrindlet.h"

#include "Globals.h"

#include <CoreFoundation/CFNotificationCenter.h>
#include <CoreFoundation/CFRef.h>
#include <CoreFoundation/CFStringUTF8.h>
#include <CoreServices/SingleInstance.h>
#include <Support/Diagnostics.h>
#include <Support/Process.h>

#include <climits>
#include <vector>

#include <unistd.h>

namespace helper {

namespace {

constexpr const char* kSelectedTaskNotification = "com.orvandel.Brindlet.selectedTask";
constexpr const char* kSelectedTaskOption = "--selected-task";

void PostRequest(CFStringRef sheet, CFStringRef task)
{
    CFMutableDictionaryRef info =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    if (task != nullptr)
        CFDictionarySetValue(info, CFSTR("task"), task);
    if (sheet != nullptr)
        CFDictionarySetValue(info, CFSTR("sheet"), sheet);
    CFRef<CFStringRef> name(CFStringCreateWithUTF8(kSelectedTaskNotification));
    CFNotificationCenterPostNotification(CFNotificationCenterGetDistributedCenter(), name.get(), nullptr, info, true);
    CFRelease(info);
}

}  // namespace

std::string DesktopProgramPath()
{
    char executable[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", executable, sizeof executable - 1);
    std::string folder = length > 0 ? std::string(executable, size_t(length)) : std::string("./");
    folder.erase(folder.rfind('/') + 1);
    return folder + "brindlet";
}

void ShowTaskInBrindlet(CFStringRef sheet, CFStringRef task)
{
    CFRef<CFStringRef> identifier(CFStringCreateWithUTF8(kMainProgramIdentifier));
    // An empty request would be refused with a beep; a second launch of
    // the program brings the running one forward instead.
    if ((sheet != nullptr || task != nullptr) && IsSingleInstanceRunning(identifier.get())) {
        PostRequest(sheet, task);
        return;
    }
    std::vector<std::string> argv{DesktopProgramPath()};
    if (sheet != nullptr && task != nullptr) {
        argv.push_back(kSelectedTaskOption);
        argv.push_back(CFStringToUTF8(sheet));
        argv.push_back(CFStringToUTF8(task));
    }
    if (!Process::StartDetached(argv))
        Diagnostics::WriteLine("Warning: Brindlet could not be started from " + argv[0] + ".");
}

}  // namespace helper
