#include "UHelperLaunch.h"

#include <Shared/HelperInstance.h>

#include <ApplicationFramework/Classes/TApplicationUnit.h>
#include <Units/Utilities/CarbonUtilities.h>

#include <CoreFoundation/CFRef.h>
#include <CoreServices/LSSharedFileList.h>
#include <CoreServices/LaunchServices.h>
#include <Support/Diagnostics.h>

namespace brindlet {

namespace {

constexpr const char* kHelperLoginItem = "BrindletHelper.app";

}  // namespace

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
    if (prefs != nullptr && prefs->GetBooleanValue("TPreferences.launchAtStartup")) {
        CFRef<LSSharedFileListItemRef> item(LSSharedFileListInsertItemFSRef(
            list.get(), kLSSharedFileListItemLast, CFSTR("BrindletHelper"), nullptr, &helper, nullptr, nullptr));
        return;
    }
    // Off: the helper's entries go, and none is written on the way.
    CFRef<CFArrayRef> items(LSSharedFileListCopySnapshot(list.get(), nullptr));
    for (CFIndex i = 0; items && i < CFArrayGetCount(items.get()); ++i) {
        auto* item = static_cast<LSSharedFileListItemRef>(const_cast<void*>(CFArrayGetValueAtIndex(items.get(), i)));
        FSRef target{};
        if (LSSharedFileListItemResolve(item, 0, nullptr, &target) == noErr &&
            FSCompareFSRefs(&target, &helper) == noErr)
            LSSharedFileListItemRemove(list.get(), item);
    }
}

}  // namespace brindlet
