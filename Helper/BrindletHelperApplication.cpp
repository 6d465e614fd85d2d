#include "BrindletHelperApplication.h"

#include "Globals.h"
#include "MainWindow.h"
#include "StatusItem.h"

#include <Units/Utilities/CFUtilities.h>

#include <CoreServices/AppleEvents.h>

namespace helper {

BRINDLET_DEFINE_CLASS(TBrindletHelperApplication, TApplication)

namespace {

// The reopen event a second launch hands over: the window comes back.
OSErr HandleReopenApplication(const AppleEvent*, AppleEvent*, SRefCon application)
{
    static_cast<TBrindletHelperApplication*>(application)->ShowMainWindow();
    return noErr;
}

}  // namespace

int TBrindletHelperApplication::Main()
{
    TBrindletHelperApplication* application = Create();
    // Run lets the application go when its loop ends.
    application->Run();
    return 0;
}

TBrindletHelperApplication* TBrindletHelperApplication::Create()
{
    return TApplication::Create<TBrindletHelperApplication>(kHelperSignature, kHelperBundleIdentifier);
}

void TBrindletHelperApplication::Initialize()
{
    Inherited::Initialize();
    SetCurrentApplication(this);
    // Every preference the helper reads is the desktop program's.
    Prefs()->SetApplicationID(CFSTR(ShortString(kMainProgramIdentifier)));
    RegisterActivationKey();
    // The menu-bar item, when "TPreferences.showMenuBarItem" is on.
    UpdateStatusItemFromPreferences();
    AEInstallEventHandler(kCoreEventClass, kAEReopenApplication, NewAEEventHandlerUPP(HandleReopenApplication), this,
                          false);
    TMainWindow* window = TMainWindow::Create();
    if (window->GetWindowRef() == nullptr) {
        window->Release();
        return;
    }
    // Held until the application goes as well: the window object lets go
    // of itself when its window is removed at the quit.
    RetainObject(mainWindow_, window);
    SetKeyWindow(window);
}

void TBrindletHelperApplication::Deallocate()
{
    AERemoveEventHandler(kCoreEventClass, kAEReopenApplication, NewAEEventHandlerUPP(HandleReopenApplication), false);
    SetKeyWindow(nullptr);
    if (TStatusItem* item = ApplicationStatusItem) {
        ApplicationStatusItem = nullptr;
        item->Release();
    }
    ReleaseObject(mainWindow_);
    Inherited::Deallocate();
}

void TBrindletHelperApplication::RegisterActivationKey()
{
    TTypeDictionary* key = Prefs()->CopyDictionary(kActivationKeyPreference);
    const SInt32 code = key != nullptr ? key->GetIntegerValue("code") : -1;
    const SInt32 modifiers = key != nullptr ? key->GetIntegerValue("modifiers") : -1;
    if (key != nullptr)
        key->Release();
    // A key code of the keyboard and modifier bits; anything else in the
    // file is no key.
    if (code >= 0 && code <= 127 && modifiers >= 0 && modifiers <= 0xFFFF)
        RegisterHotKey(0, UInt32(code), UInt32(modifiers));
    else
        UnregisterHotKey(0);
}

void TBrindletHelperApplication::HandleHotKeyPressed(UInt32)
{
    if (mainWindow_ != nullptr && mainWindow_->GetWindowRef() != nullptr)
        mainWindow_->Toggle();
}

void TBrindletHelperApplication::ShowMainWindow()
{
    if (mainWindow_ == nullptr || mainWindow_->GetWindowRef() == nullptr)
        return;
    mainWindow_->Show();
    mainWindow_->Select();
}

}  // namespace helper
