#pragma once

// What the helper's tests share: a scratch home whose main bundle is the
// helper's own resources (as built into share/brindlet-helper), the
// desktop program's preferences file written as the test needs it, the
// helper's runtime profile, and the helper application started in it as
// its program block starts it.

#include <Helper/BrindletHelperApplication.h>
#include <Helper/Daemon.h>
#include <Helper/HUD.h>
#include <Helper/MainWindow.h>

#include <CarbonCore/CarbonEventLoop.h>
#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/CFPropertyList.h>
#include <FileFixtures.h>
#include <ScopedRuntimeProfile.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

class HelperScope {
public:
    HelperScope() { CFBundleSetMainBundleResourcesPath(BRINDLET_HELPER_SHARE_DIR); }
    ~HelperScope()
    {
        CFBundleSetMainBundleResourcesPath(nullptr);
        ApplicationQuitting = false;
    }
    HelperScope(const HelperScope&) = delete;
    HelperScope& operator=(const HelperScope&) = delete;

    const ScopedHome& Home() const { return home_; }
    // The desktop program's preferences file, which the helper reads.
    std::string PreferencesPath() const { return home_.ConfigFolder() + "/brindlet/com.orvandel.Brindlet.plist"; }

    // Writes the preferences file as a dictionary of the given XML entries.
    void WritePreferences(const std::string& entries) const
    {
        home_.Folder().MakeFolder("config/brindlet");
        std::ofstream(PreferencesPath())
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
            << entries << "</dict>\n</plist>\n";
    }

    // The stored preferences as they lie in the file; nil when unreadable.
    CFDictionaryRef CopyStoredPreferences() const
    {
        std::ifstream file(PreferencesPath(), std::ios::binary);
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

private:
    ScopedRuntimeProfile profile_{RuntimeProfile::Helper};
    ScopedHome home_;
};

// The helper application made as its Main makes it, without its loop;
// released (its window disposed of) at the end of the scope.
class StartedHelper {
public:
    StartedHelper() : application_(helper::TBrindletHelperApplication::Create()) {}
    ~StartedHelper()
    {
        helper::TMainWindow* window = application_->GetMainWindow();
        WindowRef windowRef = window != nullptr ? window->GetWindowRef() : nullptr;
        application_->Release();
        if (windowRef != nullptr)
            DisposeWindow(windowRef);
    }
    StartedHelper(const StartedHelper&) = delete;
    StartedHelper& operator=(const StartedHelper&) = delete;

    helper::TBrindletHelperApplication* operator->() const { return application_; }
    helper::TMainWindow* Window() const { return application_->GetMainWindow(); }

private:
    helper::TBrindletHelperApplication* application_;
};
