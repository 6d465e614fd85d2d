/*
 * Builds the display chooser's rows from the window system's screen list and acts on the user's
 * pick. TMonitorWindow::Create opens one chooser at a time, which is recorded in gOpenChooser from
 * Initialize until Deallocate. Initialize finds the "monitors" list, watches for changes to the
 * screens and calls Rebuild. Rebuild replaces the rows with one TMonitorNode per screen, then
 * selects the row whose identifier matches the stored preference, with rebuilding_ set so that
 * this selection does not move the screen. A node's HandleSelected finds its display again, moves
 * the screen onto that display's local frame and stores the display's identifier.
 */
#include "Monitors.h"

#include "UScreen.h"

#include <ApplicationFramework/Classes/TApplicationUnit.h>
#include <Units/Utilities/CocoaUtilities.h>

#include <AppKit/NSScreen.h>
#include <CoreFoundation/CFRef.h>
#include <Foundation/NSNotification.h>
#include <HIToolbox/Nibs.h>
#include <Support/Diagnostics.h>

#include <cmath>

namespace brindlet {

BRINDLET_DEFINE_CLASS(TMonitorNode, TIconTextListNode)
BRINDLET_DEFINE_CLASS(TMonitorWindow, TWindow)

namespace {

TMonitorWindow* gOpenChooser = nullptr;

// Read once, the first time a chooser opens.
IBNibRef MonitorsNib()
{
    // The reference is made once per process; when it fails to load, it stays nil for every later
    // call.
    static IBNibRef nib = [] {
        IBNibRef made = nullptr;
        if (CreateNibReference(CFSTR("Monitors"), &made) != noErr)
            made = nullptr;
        return made;
    }();
    return nib;
}

CFStringRef NumberText(CGFloat value)
{
    // Rounds to the nearest whole number, so 1439.6 gives "1440"; the caller owns the new string.
    return CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%ld"), long(std::lround(value)));
}

// The pool the screens of the window system are asked in.
class ScreenPool {
public:
    // Opens a pool for the enclosing scope and closes it on destruction; copying is deleted so
    // that a pool is never closed twice.
    ScreenPool() { OpenPool(pool_); }
    ~ScreenPool() { ClosePool(pool_); }
    ScreenPool(const ScreenPool&) = delete;
    ScreenPool& operator=(const ScreenPool&) = delete;

private:
    NSAutoreleasePool* pool_ = nullptr;
};

}  // namespace

CFStringRef CopyScreenNameForDisplay(UInt32 displayID)
{
    ScreenPool pool;
    NSScreen* display = NSScreenUtilities::screenForDisplay(displayID);
    return display != nullptr ? display->copyModelName() : nullptr;
}

// ---- a display's row ----

TMonitorNode* TMonitorNode::Create(TScreen* screen, TMonitorWindow* window, SInt32 index, NSScreen* display)
{
    // The fields are set before TakeDisplay runs, which needs index_ for the row's text.
    TMonitorNode* node = AllocateInstance<TMonitorNode>();
    node->screen_ = screen;
    node->window_ = window;
    node->index_ = index;
    node->Initialize();
    node->TakeDisplay(display);
    return node;
}

void TMonitorNode::TakeDisplay(NSScreen* display)
{
    if (display == nullptr)
        return;
    frame_ = display->frame();
    displayID_ = display->displayID();
    // A copy the node owns, released in Deallocate; when it is nil, FindDisplay matches by
    // identifier instead.
    outputName_ = display->copyOutputName();
    CFRef<CFStringRef> width(NumberText(frame_.size.width));
    CFRef<CFStringRef> height(NumberText(frame_.size.height));
    CFRef<CFStringRef> text;
    // A monitor name gives "Name (1920x1080)"; with no name, the base screen reads "Main Display"
    // and any other reads "Display 2 (1920x1080)" for index 2.
    if (CFRef<CFStringRef> name(CopyScreenNameForDisplay(displayID_)); name) {
        text.Reset(
            CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%@ (%@x%@)"), name.get(), width.get(), height.get()));
    } else if (display->isEqual(NSScreenUtilities::baseScreen())) {
        text.Reset(CFStringCreateCopy(nullptr, CFSTR("Main Display")));
    } else {
        text.Reset(CFStringCreateWithFormat(nullptr, nullptr, CFSTR("Display %d (%@x%@)"), int(index_), width.get(),
                                            height.get()));
    }
    SetText(text.get());
}

void TMonitorNode::Deallocate()
{
    if (outputName_ != nullptr)
        CFRelease(outputName_);
    outputName_ = nullptr;
    Inherited::Deallocate();
}

NSScreen* TMonitorNode::FindDisplay() const
{
    for (NSScreen* display : NSScreen::screens()) {
        // With an output name, only the name is compared and the identifier is ignored.
        if (outputName_ == nullptr) {
            if (display->displayID() == displayID_)
                return display;
            continue;
        }
        CFRef<CFStringRef> output(display->copyOutputName());
        if (output && CFStringCompare(output.get(), outputName_, 0) == kCFCompareEqualTo)
            return display;
    }
    return nullptr;
}

void TMonitorNode::HandleSelected()
{
    Inherited::HandleSelected();
    // Selections made while Rebuild restores the stored choice only mark the row; a window that is
    // no longer live does not block the choice.
    if (TObject::IsLiveObject(window_) && window_->IsRebuilding())
        return;
    ScreenPool pool;
    NSScreen* display = FindDisplay();
    // screen_ and window_ are not retained, so each is checked with IsLiveObject before use.
    if (display == nullptr || !TObject::IsLiveObject(screen_))
        return;
    // The frame the desktop window takes for the display at start-up too.
    const NSRect frame = NSScreenUtilities::localFrame(display);
    screen_->Reposition(frame);
    if (TPreferenceHandlerApplication* preferences = TApplication::Prefs()) {
        // The identifier, not the output name, is stored; Rebuild compares rows against it.
        preferences->SetIntegerValue("TPreferences.currentDisplayID", SInt32(display->displayID()));
        preferences->Synchronize();
    }
}

// ---- the window ----

TMonitorWindow* TMonitorWindow::Create(TScreen* screen)
{
    // A second request brings the open chooser to the front and returns it, ignoring the screen
    // passed in.
    if (gOpenChooser != nullptr) {
        gOpenChooser->Select();
        return gOpenChooser;
    }
    IBNibRef nib = MonitorsNib();
    if (nib == nullptr || screen == nullptr) {
        Diagnostics::WriteLine("Warning: The display chooser could not be made.");
        return nullptr;
    }
    TMonitorWindow* window = AllocateInstance<TMonitorWindow>();
    window->screen_ = screen;
    window->SetNibWindow("Window", nib);
    window->Initialize();
    if (window->GetWindowRef() == nullptr || window->monitors_ == nullptr) {
        Diagnostics::WriteLine("Warning: The display chooser could not be made.");
        // When the window exists, the object goes with it; otherwise the object is released
        // directly.
        if (WindowRef made = window->GetWindowRef())
            DisposeWindow(made);
        else
            window->Release();
        return nullptr;
    }
    window->Show();
    window->Select();
    return window;
}

TMonitorWindow* TMonitorWindow::Current()
{
    return gOpenChooser;
}

void TMonitorWindow::Initialize()
{
    Inherited::Initialize();
    if (GetWindowRef() == nullptr)
        return;
    if (ControlRef list = FindSubview("monitors"))
        monitors_ = TListBrowser::Create(list, this, kDataBrowserOptionListSource);
    if (monitors_ == nullptr)
        return;
    // Set only once the list exists, so Current never returns a chooser that failed to build.
    gOpenChooser = this;
    // Rebuilds the rows whenever displays are added, removed or rearranged; Deallocate removes
    // this observer.
    NSNotificationCenter::defaultCenter()->addObserver(
        this, [this](NSNotification*) { Rebuild(); },
        NSString::stringWithUTF8String(NSApplicationDidChangeScreenParametersNotification), nullptr);
    Rebuild();
}

void TMonitorWindow::Deallocate()
{
    // The observer is removed before the object goes, so the block capturing this can no longer
    // run.
    NSNotificationCenter::defaultCenter()->removeObserver(this);
    if (gOpenChooser == this)
        gOpenChooser = nullptr;
    monitors_ = nullptr;
    Inherited::Deallocate();
}

void TMonitorWindow::Rebuild()
{
    if (monitors_ == nullptr || monitors_->GetDataSource() == nullptr)
        return;
    rebuilding_ = true;
    ScreenPool pool;
    TListDataSource* source = monitors_->GetDataSource();
    source->RemoveAll();
    SInt32 index = 0;
    for (NSScreen* display : NSScreen::screens()) {
        // ++index numbers the rows from 1, in the order the system lists its screens.
        TMonitorNode* node = TMonitorNode::Create(screen_, this, ++index, display);
        monitors_->Append(node);
        node->Release();
    }
    monitors_->Reload();
    TPreferenceHandlerApplication* preferences = TApplication::Prefs();
    if (preferences != nullptr && preferences->ContainsValue("TPreferences.currentDisplayID")) {
        const UInt32 chosen = UInt32(preferences->GetIntegerValue("TPreferences.currentDisplayID"));
        // Only the first row with the stored identifier is selected; when that display is gone, no
        // row is.
        for (SInt32 row = 0; row < source->RowCount(); ++row) {
            auto* node = static_cast<TMonitorNode*>(source->GetValue(row));
            if (node->GetDisplayID() == chosen) {
                node->Select();
                break;
            }
        }
    }
    rebuilding_ = false;
}

}  // namespace brindlet
