/*
 * Builds the single About window from the "About" nib and fills it with the credits, the version
 * and the icon. ShowAbout is the entry point: it reuses the window that openWindow points at, or
 * makes one through Create, which allocates, loads and shows it. Initialize records the window as
 * open only once a window really exists, and Deallocate clears that record, so openWindow never
 * outlives its window. The nib is opened lazily and kept for later windows.
 */
#include "UAboutWindow.h"

#include <Shared/CommandLine.h>

#include <ApplicationFramework/Classes/TControlKindsUnit.h>
#include <Units/Utilities/CFUtilities.h>
#include <Units/Utilities/CGUtilities.h>
#include <Units/Utilities/FSUtilities.h>

#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/CFRef.h>
#include <CoreFoundation/CFStringUTF8.h>
#include <Support/Diagnostics.h>

namespace brindlet {

BRINDLET_DEFINE_CLASS(TAboutWindow, TWindow)

namespace {

// The one About window on screen, not retained; nil when none is open.
TAboutWindow* openWindow = nullptr;

IBNibRef AboutNib()
{
    // Cached across calls; a failed open leaves it nil, so the next call tries again.
    static IBNibRef nib = nullptr;
    if (nib == nullptr && CreateNibReference(CFSTR("About"), &nib) != noErr)
        nib = nullptr;
    return nib;
}

}  // namespace

ShortString GetBundleVersion()
{
    CFTypeRef version = CFBundleGetValueForInfoDictionaryKey(CFBundleGetMainBundle(), CFSTR("CFBundleVersion"));
    // The bundle's value is used only when it is a non-empty string; a missing key, another type
    // or "" all fall back to the built-in version.
    if (version != nullptr && CFGetTypeID(version) == CFStringGetTypeID() &&
        CFStringGetLength(static_cast<CFStringRef>(version)) > 0)
        return ShortString(CFStringToUTF8(version));
    return ShortString(BrindletVersion());
}

TAboutWindow* TAboutWindow::Create()
{
    TAboutWindow* window = Allocate();
    window->SetNibWindow("About", AboutNib());
    window->Initialize();
    // The nib may yield no window, for example when AboutNib answered nil; the half-made object is
    // released and no window is recorded.
    if (window->GetWindowRef() == nullptr) {
        Diagnostics::WriteLine("Warning: The about window could not be made.");
        window->Release();
        return nullptr;
    }
    window->PlaceOnMainScreen(1.0f / 3);
    window->Show();
    window->Select();
    return window;
}

void TAboutWindow::Initialize()
{
    Inherited::Initialize();
    // Without a window there is nothing to fill, and openWindow stays as it was.
    if (GetWindowRef() == nullptr)
        return;
    openWindow = this;
    // Each named control is optional: a nib without it simply skips that part.
    textView_ = dynamic_cast<TTextViewControl*>(FindControl("textView"));
    if (textView_ != nullptr) {
        const FSRef credits = FSGetResourcePathRef("credits.rtf");
        if (textView_->LoadRTF(credits) != noErr)
            Diagnostics::WriteLine("Warning: The credits could not be read.");
        // Read from the top.
        textView_->SetSelection(0, 0);
    }
    version_ = dynamic_cast<TControl*>(FindControl("version"));
    if (version_ != nullptr)
        version_->SetText(CFSTR(GetBundleVersion()));
    if (auto* icon = dynamic_cast<TControl*>(FindControl("icon"))) {
        // The loaded image reference is dropped once the control has been given it.
        if (CGImageRef image = CGImageLoadFromResource("app.png", "")) {
            icon->SetImage(image);
            CGImageRelease(image);
        }
    }
}

void TAboutWindow::Deallocate()
{
    // Only the recorded window clears the record.
    if (openWindow == this)
        openWindow = nullptr;
    Inherited::Deallocate();
}

TAboutWindow* ShowAbout()
{
    // A second request only brings the existing window forward instead of making another.
    if (openWindow != nullptr) {
        openWindow->Select();
        return openWindow;
    }
    return TAboutWindow::Create();
}

}  // namespace brindlet
