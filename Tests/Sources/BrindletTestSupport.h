#pragma once

// What the desktop program's tests share: a scratch home whose main bundle
// is the program's own resources (as built into share/brindlet), the
// application started in it as the program starts it, and the raw
// preferences file read back.

#include <Sources/Interface/UMainWindow.h>
#include <Sources/Interface/UScreen.h>
#include <Sources/UBrindletApplication.h>
#include <Units/Utilities/FSUtilities.h>

#include <CarbonCore/CarbonEvents.h>
#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/CFPropertyList.h>
#include <CoreFoundation/CFStringUTF8.h>
#include <FileFixtures.h>
#include <PreferencesFile.h>
#include <Support/Diagnostics.h>
#include <Support/Paths.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>

class BrindletScope {
public:
    BrindletScope() { CFBundleSetMainBundleResourcesPath(Paths::ApplicationResourcesFolder().c_str()); }
    ~BrindletScope()
    {
        CFBundleSetMainBundleResourcesPath(nullptr);
        ApplicationQuitting = false;
        // An end asked for in a test goes with it: the quit it left
        // pending for the event loop is taken (the loop returns at once).
        if (std::exchange(ApplicationEndRequested, false))
            RunApplicationEventLoop();
    }
    BrindletScope(const BrindletScope&) = delete;
    BrindletScope& operator=(const BrindletScope&) = delete;

    const ScopedHome& Home() const { return home_; }
    // The desktop program's preferences file.
    std::string PreferencesPath() const { return PreferencesFilePath(home_); }
    void WritePreferences(const std::string& entries) const { WritePreferencesFile(home_, entries); }
    CFDictionaryRef CopyStoredPreferences() const { return CopyPreferencesFile(home_); }

private:
    ScopedHome home_;
};

// The application made and started as Main does it, without its loop;
// released (its window disposed of) at the end of the scope.
class StartedBrindlet {
public:
    StartedBrindlet()
    {
        application_ =
            TApplication::Create<brindlet::TBrindletApplication>(kBrindletSignature, BrindletBundleIdentifier());
        status_ = application_->StartUp();
    }
    ~StartedBrindlet()
    {
        brindlet::TMainWindow* window = application_->GetWindow();
        WindowRef windowRef = window != nullptr ? window->GetWindowRef() : nullptr;
        application_->Release();
        if (windowRef != nullptr)
            DisposeWindow(windowRef);
    }
    StartedBrindlet(const StartedBrindlet&) = delete;
    StartedBrindlet& operator=(const StartedBrindlet&) = delete;

    brindlet::TBrindletApplication* operator->() const { return application_; }
    brindlet::TBrindletApplication* Get() const { return application_; }
    int Status() const { return status_; }

private:
    brindlet::TBrindletApplication* application_ = nullptr;
    int status_ = 0;
};

// The path of the screen's open sheet; empty without one.
inline std::string OpenSheetPath(brindlet::TScreen* screen)
{
    CFStringRef path = FSCopyPath(screen->GetSheetFile());
    std::string text = path != nullptr ? CFStringToUTF8(path) : "";
    if (path != nullptr)
        CFRelease(path);
    return text;
}

inline bool HasLine(const Diagnostics::Capture& capture, const std::string& line)
{
    for (const std::string& written : capture.Lines()) {
        if (written == line)
            return true;
    }
    return false;
}
