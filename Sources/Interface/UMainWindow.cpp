#include "UMainWindow.h"

#include "Monitors.h"
#include "UDesktopBackdrop.h"
#include "UJoinMailList.h"
#include "UScreen.h"
#include "USelectedTaskInbox.h"
#include <Sources/Cards/Editions.h>

#include <ApplicationFramework/Classes/TControlUnit.h>
#include <SpriteEngine/SCCanvasView.h>
#include <SpriteEngine/SCLayer.h>

#include <Units/Classes/TUserNotificationUnit.h>
#include <Units/Utilities/CFUtilities.h>
#include <Units/Utilities/FSUtilities.h>

#include <CoreFoundation/CFStringUTF8.h>
#include <Support/Diagnostics.h>
#include <Support/StartupTrace.h>

#include <string>
#include <utility>

namespace brindlet {

BRINDLET_DEFINE_CLASS(TMainWindow, TWindow)

namespace {

constexpr int kNoDefaultSheetStatus = 5;

}  // namespace

TMainWindow* TMainWindow::Create()
{
    TMainWindow* window = AllocateInstance<TMainWindow>();
    window->SetNibWindow("Window", TApplication::Current() != nullptr ? TApplication::Current()->GetNibRef() : nullptr);
    window->Initialize();
    return window;
}

void TMainWindow::Initialize()
{
    Inherited::Initialize();
    StartupTrace::Mark("window-nib");
    if (GetWindowRef() == nullptr)
        return;
    Transparent();
    TPreferenceHandlerApplication* preferences = TApplication::Prefs();
    PlaceOverDesktop(preferences->GetBooleanValue("TPreferences.placeOverDesktop"), false);

    // ---- the screen ----
    // Over the subview "canvas" (a canvas view in the nib), with the
    // subview's size, drawing the desktop background under its cards; a
    // nib whose subview is a plain view gets the background alone.
    if (HIViewRef canvas = FindSubview("canvas")) {
        if (HIObjectIsOfClass(reinterpret_cast<HIObjectRef>(canvas), kCanvasViewClassID)) {
            backdrop_ = TDesktopBackdrop::CreateUnder(canvas);
            HIRect bounds{};
            HIViewGetBounds(canvas, &bounds);
            screen_ = TScreen::Create(bounds.size, backdrop_);
            screen_->SetView(canvas);
            screen_->SetMainWindow(this);
        } else {
            backdrop_ = TDesktopBackdrop::Create(canvas);
        }
    }

    if (preferences->ContainsValue("TPreferences.currentDisplayID"))
        FullScreen(UInt32(preferences->GetIntegerValue("TPreferences.currentDisplayID")));
    else
        FullScreen(false);
    FitCanvas();
    StartupTrace::Mark("screen");

    // The sheet folder, the strip and the first sheet.
    if (screen_ != nullptr) {
        screen_->VerifySheetFolder();
        screen_->ToggleSheets();
    }
    StartupTrace::Mark("sheet-strip");
    FSRef unreadableCurrent{};
    if (preferences->ContainsValue("project-current")) {
        FSRef sheet{};
        CFTypeRef current = preferences->GetTypeValue("project-current");
        const bool exists = current != nullptr && CFGetTypeID(current) == CFStringGetTypeID() &&
                            FSGetPathRef(static_cast<CFStringRef>(current), sheet);
        if (current != nullptr)
            CFRelease(current);
        if (exists && screen_ != nullptr) {
            if (!screen_->LoadSheet(sheet))
                unreadableCurrent = sheet;
        } else if (!exists && BrindletMini) {
            CFStringRef folder = CFSTR(preferences->GetStringValue("project-folder"));
            TUserNotification::CreateWithLocalized(kCFUserNotificationCautionAlertLevel, "Error", "NoDefaultSheetMini",
                                                   {folder});
            fatalStatus_ = kNoDefaultSheetStatus;
            return;
        }
    }
    // Without a sheet named (or with one that is gone), the first sheet of
    // the folder, as the strip's first cell would open it. A named sheet
    // that cannot be read was told once and is not tried again; it stays
    // the current sheet until the user opens another.
    if (screen_ != nullptr && !screen_->IsSheetOpen()) {
        const bool keepCurrent = unreadableCurrent.path[0] != '\0';
        screen_->OpenFirstSheet(keepCurrent ? &unreadableCurrent : nullptr);
        if (CFStringRef path = keepCurrent ? FSCopyPath(unreadableCurrent) : nullptr) {
            preferences->SetTypeValue("project-current", path);
            CFRelease(path);
        }
    }
    StartupTrace::Mark("sheet-load");
    // Changes the last run could not save where they belonged.
    if (screen_ != nullptr)
        screen_->AnnounceRecoveryCopies();
    // Requests of the helper that came while the program started.
    if (screen_ != nullptr)
        SelectedTaskInbox::Attach(screen_);

    ApplyAvailability();
    SetTitle(CFSTR("Brindlet"));
    ObserveNotification(kControlValueChangedNotification, BRINDLET_METHOD(TMainWindow, HandlePreferencesChanged));
    Show();
    StartupTrace::Mark("show");
    // Until the user joined or declined, the offer to join the mailing list.
    if (!preferences->GetBooleanValue(kRequestJoinMailListKey))
        JoinMailList();
}

void TMainWindow::Deallocate()
{
    // What is pending is written before the screen goes.
    if (screen_ != nullptr)
        screen_->Finish();
    ReleaseObject(screen_);
    ReleaseObject(backdrop_);
    Inherited::Deallocate();
}

// ---- levels ----

void TMainWindow::PlaceOverSystem(bool flag)
{
    if (flag) {
        SetWindowGroupLevel(GetWindowGroup(GetWindowRef()), CGWindowLevelForKey(kCGOverlayWindowLevelKey));
        atDesktopLevel_ = false;
        ApplyAvailability();
    } else {
        RestoreLevel();
    }
    SetScreenActive(false);
}

void TMainWindow::PlaceOverDesktop(bool flag, bool activateFinder)
{
    PostNotification(kPlacingOverDesktopNotification);
    if (flag) {
        SetDesktopLevel(-1);
        // The desktop's file manager draws the desktop here by itself:
        // there is nothing to bring forward.
        if (activateFinder)
            Diagnostics::WriteLine("Notice: The desktop's file manager needs no activation.");
    } else {
        RestoreLevel();
    }
    SetScreenActive(false);
}

void TMainWindow::SetDesktopLevel(SInt16 offset)
{
    SetWindowGroupLevel(GetWindowGroup(GetWindowRef()), CGWindowLevelForKey(kCGDesktopWindowLevelKey) + offset);
    atDesktopLevel_ = true;
    ApplyAvailability();
}

void TMainWindow::RestoreLevel()
{
    SetWindowGroupLevel(GetWindowGroup(GetWindowRef()), CGWindowLevelForKey(kCGNormalWindowLevelKey));
    atDesktopLevel_ = false;
    ApplyAvailability();
}

void TMainWindow::ApplyAvailability()
{
    if (GetWindowRef() == nullptr)
        return;
    HIWindowAvailability wanted = 0;
    if (atDesktopLevel_)
        wanted |= kHIWindowVisibleInAllSpaces | kHIWindowExposeHidden;
    if (TApplication::Prefs()->GetBooleanValue("TPreferences.windowBehaviorTransient"))
        wanted |= kHIWindowExposeHidden;
    HIWindowChangeAvailability(GetWindowRef(), wanted, ~wanted & (kHIWindowVisibleInAllSpaces | kHIWindowExposeHidden));
}

void TMainWindow::HandlePreferencesChanged(TTypeDictionary* params)
{
    if (params != nullptr && params->GetStringValue("key") == ShortString("TPreferences.windowBehaviorTransient"))
        ApplyAvailability();
}

// ---- window events and commands ----

void TMainWindow::ProcessCommand(const HICommandExtended& command, EventRef event, OSStatus& result)
{
    switch (command.commandID) {
    case kHICommandQuit:
        // Once the window lets it go on, the quit travels on to the
        // application's own; a user who stays with the sheet's changes ends
        // it here.
        if (AnswerQuit())
            quitAnswered_ = true;
        else
            result = noErr;
        return;
    case FourCC("clos"):
        // Close is the focused card's, never the desktop window's.
        if (screen_ != nullptr)
            screen_->CloseCard();
        result = noErr;
        return;
    case FourCC("mlds"):
        if (screen_ != nullptr)
            TMonitorWindow::Create(screen_);
        result = noErr;
        return;
    case FourCC("odsk"): {
        TPreferenceHandlerApplication* preferences = TApplication::Prefs();
        const bool over = !preferences->GetBooleanValue("TPreferences.placeOverDesktop");
        preferences->SetBooleanValue("TPreferences.placeOverDesktop", over);
        PlaceOverDesktop(over, true);
        preferences->Synchronize();
        result = noErr;
        return;
    }
    case FourCC("save"):
    case FourCC("svas"):
    case FourCC("rvrt"):
        // The desktop window holds no documents: these go on to the focused
        // card.
        return;
    default:
        Inherited::ProcessCommand(command, event, result);
    }
}

bool TMainWindow::AnswerQuit()
{
    // The desktop window is never closed: quitting leaves the loop at once,
    // once the open sheet's changes are saved or the user chose what
    // becomes of changes the sheet file cannot take.
    if (screen_ != nullptr && !screen_->SaveBeforeLeaving(SheetLeaving::Quit))
        return false;
    QuitApplicationEventLoop();
    return true;
}

bool TMainWindow::TakeQuitAnswer()
{
    return std::exchange(quitAnswered_, false);
}

void TMainWindow::HandleClosing(OSStatus& result)
{
    result = noErr;
}

void TMainWindow::HandleBoundsChanged(OSStatus& result)
{
    Inherited::HandleBoundsChanged(result);
    FitCanvas();
}

void TMainWindow::FitCanvas()
{
    HIViewRef canvas = FindSubview("canvas");
    if (canvas == nullptr)
        return;
    const HIRect frame = CGRectMake(0, 0, GetWidth(), GetHeight());
    HIViewSetFrame(canvas, &frame);
}

// ---- the screen canvas ----

void TMainWindow::SetScreenActive(bool active)
{
    if (screen_ != nullptr)
        screen_->SetScreenActive(active);
}

void TMainWindow::RedrawScreen()
{
    if (HIViewRef canvas = FindSubview("canvas"))
        HIViewSetNeedsDisplay(canvas, true);
}

void TMainWindow::StopEditing()
{
    if (screen_ != nullptr)
        screen_->StopEditing();
}

void TMainWindow::SaveSheet()
{
    if (screen_ != nullptr)
        screen_->SaveSheet();
}

int TMainWindow::SaveForExit()
{
    return screen_ != nullptr ? screen_->SaveForExit() : kExitSaved;
}

void TMainWindow::OpenSheet(const FSRef& file)
{
    if (screen_ != nullptr)
        screen_->OpenSheet(file);
}

void TMainWindow::OpenCard(const FSRef& file)
{
    if (screen_ != nullptr)
        screen_->OpenCard(file);
}

void TMainWindow::ProcessScreenCommand(const HICommandExtended& command, EventRef event, OSStatus& result)
{
    if (screen_ != nullptr)
        screen_->ProcessCommand(command, event, result);
}

}  // namespace brindlet
