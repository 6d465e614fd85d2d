// Editing an item's text in place: the slow second click or the Return
// key that starts it, and the small floating window it happens in.
#include "TDataBrowserUnit.h"

#include <Units/Utilities/CarbonUtilities.h>

#include <CarbonCore/DriverServices.h>
#include <Support/Diagnostics.h>

#include <algorithm>
#include <cmath>

BRINDLET_DEFINE_CLASS(TEditTextWindow, TContextualWindow)

namespace {

// The ticks a slow second click waits before the edit window opens.
constexpr UInt32 kEditDelayTicks = 45;

// The left part of a cell that never starts an edit (the icon).
constexpr CGFloat kEditIconInset = 18;

}  // namespace

// ---- inline editing ----

void TDataBrowser::TrackEditText(DataBrowserItemID item, bool immediate)
{
    if (!immediate) {
        // The last mouse event this control saw, and where the pointer is
        // now: once it is outside every window of ours, only the window
        // system still knows.
        HIPoint global = {0, 0};
        HIGetMousePosition(kHICoordSpaceScreenPixel, nullptr, &global);
        const CGPoint now = ConvertPointToWindow(ConvertPointFromScreen(global));
        const bool pointerMoved = static_cast<SInt16>(std::trunc(now.x)) != clickPoint_.h ||
                                  static_cast<SInt16>(std::trunc(now.y)) != clickPoint_.v;
        if (pointerMoved || lastMousePoint_.h != clickPoint_.h || lastMousePoint_.v != clickPoint_.v) {
            pendingEditTick_ = 0;
            return;
        }
        if (TickCount() - pendingEditTick_ <= kEditDelayTicks)
            return;
    }
    pendingEditTick_ = 0;
    ControlRef control = GetControlRef();
    if (control == nullptr || item == 0)
        return;
    const DataBrowserPropertyID column = HandleEditTextColumn(item);
    Rect part{};
    if (GetDataBrowserItemPartBounds(control, item, column, kDataBrowserPropertyContentPart, &part) != noErr)
        return;
    part.left += static_cast<SInt16>(kEditIconInset);
    CGPoint anchor = ConvertPointToScreen(CGPointMake(part.left, part.top));
    CGFloat width = std::min<CGFloat>(part.right - part.left, GetBounds().size.width - part.left - 8);
    CFStringRef text = nullptr;
    Retain();
    if (HandleEditTextWindow(item, column, anchor, width, text)) {
        if (ApplicationNib == nullptr) {
            Diagnostics::WriteLine("Warning: no application nib to edit the browser's text in.");
        } else {
            TEditTextWindow* window = TEditTextWindow::Create(ApplicationNib, this, item);
            if (window->GetWindowRef() != nullptr) {
                window->SetText(text);
                window->SetSize(static_cast<SInt16>(width), 28);
                window->ShowAtPoint(anchor);
            } else {
                window->Release();
            }
        }
    }
    if (text != nullptr)
        CFRelease(text);
    Release();
}

bool TDataBrowser::HandleEditHitTest(DataBrowserItemID, CGRect rect, CGPoint point)
{
    rect.origin.x += kEditIconInset;
    rect.size.width -= kEditIconInset;
    return rect.size.width > 0 && CGRectContainsPoint(rect, point);
}

// ---- the edit window ----

TEditTextWindow* TEditTextWindow::Create(IBNibRef nib, TDataBrowser* browser, DataBrowserItemID item)
{
    TEditTextWindow* window = Allocate();
    window->browser_ = browser;
    window->item_ = item;
    window->SetNibWindow("EditBrowserText", nib);
    window->Initialize();
    window->GetField();
    return window;
}

ControlRef TEditTextWindow::GetField()
{
    if (field_ == nullptr) {
        if (WindowRef window = GetWindowRef())
            GetControlByID(window, &kEditBrowserTextFieldID, &field_);
    }
    return field_ != nullptr && IsValidControlHandle(field_) ? field_ : nullptr;
}

void TEditTextWindow::ShowAtPoint(CGPoint point)
{
    Inherited::ShowAtPoint(CGPointMake(point.x - 4, point.y - 4));
    if (ControlRef field = GetField())
        HIViewFocusEditText(field);
    SetThemeCursor(kThemeIBeamCursor);
}

void TEditTextWindow::SetText(CFStringRef text)
{
    if (ControlRef field = GetField())
        HIViewSetText(field, text != nullptr ? text : CFSTR(""));
}

CFStringRef TEditTextWindow::CopyText()
{
    ControlRef field = GetField();
    return field != nullptr ? HIViewCopyText(field) : nullptr;
}

void TEditTextWindow::Deallocate()
{
    CFStringRef text = CopyText();
    if (browser_ != nullptr && TObject::IsLiveObject(browser_))
        browser_->HandleEditTextFinished(item_, text != nullptr ? text : CFSTR(""));
    if (text != nullptr)
        CFRelease(text);
    browser_ = nullptr;
    Inherited::Deallocate();
}
