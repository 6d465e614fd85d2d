#pragma once

// What the helper's tests share: a scratch home whose main bundle is the
// helper's own resources (as built into share/brindlet-helper), the
// desktop program's preferences file written as the test needs it (naming
// the sheet folder "sheets" of the scratch home unless the entries name
// one), the helper's runtime profile, and the helper application started
// in it as its program block starts it.

#include <Helper/BrindletHelperApplication.h>
#include <Helper/Daemon.h>
#include <Helper/HUD.h>
#include <Helper/MainWindow.h>

#include <CarbonCore/CarbonEventLoop.h>
#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/CFPropertyList.h>
#include <FileFixtures.h>
#include <PreferencesFile.h>
#include <ScopedRuntimeProfile.h>

#include <gtest/gtest.h>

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
    std::string PreferencesPath() const { return PreferencesFilePath(home_); }
    // The sheet folder the preferences name unless told otherwise; made by
    // WritePreferences.
    std::string SheetFolder() const { return home_ / "sheets"; }
    void WritePreferences(const std::string& entries) const
    {
        if (entries.find("<key>user.project-folder</key>") != std::string::npos) {
            WritePreferencesFile(home_, entries);
            return;
        }
        home_.Folder().MakeFolder("sheets");
        WritePreferencesFile(home_, entries + "<key>user.project-folder</key><string>" + SheetFolder() + "</string>\n");
    }
    CFDictionaryRef CopyStoredPreferences() const { return CopyPreferencesFile(home_); }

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
