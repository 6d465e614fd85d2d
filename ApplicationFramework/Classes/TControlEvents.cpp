// The events of a control's view, handed to the control's hooks: the one
// handler every control installs, and the hooks' defaults (nothing).
#include "TControlUnit.h"

#include <Units/Utilities/CarbonUtilities.h>

#include <HIToolbox/HostedViews.h>
// ---- event plumbing ----

OSStatus TControl::CallNextHandler()
{
    return CallNextEventHandler(currentCall_, currentEvent_);
}

EventRef TControl::GetCurrentEvent()
{
    return currentEvent_;
}

void TControl::EventMouseUp(CGPoint, OSStatus&) {}
void TControl::EventMouseDown(CGPoint, OSStatus&) {}
void TControl::EventMouseDragged(CGPoint, OSStatus&) {}
void TControl::EventMouseMoved(CGPoint, OSStatus&) {}
void TControl::EventMouseWheelMoved(CGPoint, SInt32, OSStatus&) {}
void TControl::EventMouseEntered(CGPoint, OSStatus&) {}
void TControl::EventMouseExited(CGPoint, OSStatus&) {}
void TControl::EventInitialize(OSStatus&) {}
void TControl::EventKeyDown(UInt32, const UnicodeText&, UInt32, OSStatus&) {}
void TControl::EventKeyUp(UInt32, const UnicodeText&, UInt32, OSStatus&) {}
void TControl::EventKeyDown(UInt32, char, OSStatus&) {}
void TControl::EventKeyUp(UInt32, char, OSStatus&) {}
void TControl::EventKeyModifiersChanged(UInt32, OSStatus&) {}
void TControl::EventTrackingAreaExited(OSStatus&) {}
void TControl::EventTrackingAreaEntered(OSStatus&) {}
void TControl::EventDragEnter(DragRef, OSStatus&) {}
void TControl::EventDragWithin(DragRef, OSStatus&) {}
void TControl::EventDragLeave(DragRef, OSStatus&) {}
void TControl::EventDragReceive(DragRef, OSStatus&) {}
void TControl::EventBoundsChanged(CGRect, OSStatus&) {}
void TControl::EventVisibilityChanged(bool, OSStatus&) {}
void TControl::EventEnabledStateChanged(bool, OSStatus&) {}
void TControl::EventHit(ControlPartCode, bool&, OSStatus&) {}
void TControl::EventHitDeep(ControlPartCode, OSStatus&) {}

ControlPartCode TControl::EventHitTest(CGRect, CGPoint, OSStatus&)
{
    return 0;
}

void TControl::EventHiliteChanged(OSStatus&) {}
void TControl::EventTrack(CGPoint, OSStatus&) {}
void TControl::EventActivationChanged(bool, OSStatus&) {}
void TControl::EventHandleFocus(OSStatus&) {}
void TControl::EventClick(CGPoint, UInt16, UInt16, UInt32, OSStatus&) {}
void TControl::EventOwnerChanged(bool, WindowRef, OSStatus&) {}
void TControl::EventClickActivation(OSStatus&) {}

bool TControl::ReceiveDrag(TDrag*)
{
    return false;
}

bool TControl::AcceptDrag(TDrag*)
{
    return false;
}

bool TControl::AddDragItem(TDrag*)
{
    return false;
}

namespace {

void ReadKey(EventRef event, UInt32& code, char& character, UInt32& modifiers, UnicodeText& text)
{
    GetEventParameter(event, kEventParamKeyCode, typeUInt32, nullptr, sizeof code, nullptr, &code);
    GetEventParameter(event, kEventParamKeyMacCharCodes, typeChar, nullptr, sizeof character, nullptr, &character);
    GetEventParameter(event, kEventParamKeyModifiers, typeUInt32, nullptr, sizeof modifiers, nullptr, &modifiers);
    UInt32 size = 0;
    GetEventParameter(event, kEventParamKeyUnicodes, typeUnicodeText, nullptr, sizeof text.text, &size, text.text);
    text.byteCount = static_cast<UInt16>(size);
}

}  // namespace

// ControlEventHandler's helpers, one for each kind of event it hands on;
// friends of TControl, as the handler is.
struct ControlEventRoutes {
    static void Keyboard(TControl* control, EventRef event, UInt32 kind, OSStatus& result);
    // The control class's events; true when the view is being disposed of.
    static bool Control(TControl* control, EventRef event, UInt32 kind, OSStatus& result);
    static void Drag(TControl* control, EventRef event, UInt32 kind, OSStatus& result);
    static void OwningWindowChanged(TControl* control, EventRef event, OSStatus& result);
    static void HitTest(TControl* control, EventRef event, OSStatus& result);
    static void Track(TControl* control, EventRef event, OSStatus& result);
    static void Click(TControl* control, EventRef event, OSStatus& result);
    static void Hit(TControl* control, EventRef event, OSStatus& result);
    static void Draw(TControl* control, EventRef event, OSStatus& result);
};

OSStatus ControlEventHandler(EventHandlerCallRef callRef, EventRef event, void* userData)
{
    TControl* control = static_cast<TControl*>(userData);
    OSStatus result = eventNotHandledErr;
    if (!TObject::IsLiveObject(control))
        return result;
    // Kept for the hooks; a nested event of the same control restores them.
    const EventHandlerCallRef outerCall = control->currentCall_;
    const EventRef outerEvent = control->currentEvent_;
    control->currentCall_ = callRef;
    control->currentEvent_ = event;
    const UInt32 eventClass = GetEventClass(event);
    const UInt32 kind = GetEventKind(event);
    bool disposed = false;
    control->Retain();

    if (eventClass == kEventClassTextInput || eventClass == kEventClassTextField) {
        // The text kinds take these (TTextControl); nothing here.
        control->HandleTextEvent(event, eventClass, kind, result);
    } else if (eventClass == kEventClassKeyboard) {
        ControlEventRoutes::Keyboard(control, event, kind, result);
    } else if (eventClass == kEventClassControl) {
        disposed = ControlEventRoutes::Control(control, event, kind, result);
    }
    control->currentCall_ = outerCall;
    control->currentEvent_ = outerEvent;
    // The view is going: its object goes with it (the reference taken
    // above keeps it alive until here).
    if (disposed)
        control->Release();
    control->Release();
    return result;
}

void ControlEventRoutes::Keyboard(TControl* control, EventRef event, UInt32 kind, OSStatus& result)
{
    UInt32 code = 0, modifiers = 0;
    char character = 0;
    UnicodeText text{};
    ReadKey(event, code, character, modifiers, text);
    switch (kind) {
    case kEventRawKeyDown:
    case kEventRawKeyRepeat:
        control->EventKeyDown(code, character, result);
        control->EventKeyDown(code, text, modifiers, result);
        break;
    case kEventRawKeyUp:
        control->EventKeyUp(code, character, result);
        control->EventKeyUp(code, text, modifiers, result);
        break;
    case kEventRawKeyModifiersChanged:
        control->EventKeyModifiersChanged(modifiers, result);
        break;
    default:
        break;
    }
}

bool ControlEventRoutes::Control(TControl* control, EventRef event, UInt32 kind, OSStatus& result)
{
    switch (kind) {
    case kEventControlDragEnter:
    case kEventControlDragWithin:
    case kEventControlDragLeave:
    case kEventControlDragReceive:
        Drag(control, event, kind, result);
        break;
    case kEventControlActivate:
    case kEventControlDeactivate:
        control->EventActivationChanged(control->IsActive(), result);
        break;
    case kEventControlBoundsChanged:
        control->EventBoundsChanged(control->GetBounds(), result);
        break;
    case kEventControlVisibilityChanged:
        control->EventVisibilityChanged(control->IsVisible(), result);
        break;
    case kEventControlOwningWindowChanged:
        OwningWindowChanged(control, event, result);
        break;
    case kEventControlEnabledStateChanged:
    case 161:
        control->EventEnabledStateChanged(control->IsEnabled(), result);
        break;
    case kEventControlHitTest:
        HitTest(control, event, result);
        break;
    case kEventControlTrack:
        Track(control, event, result);
        break;
    case kEventControlClick:
        Click(control, event, result);
        break;
    case kEventControlTrackingAreaEntered:
        control->EventTrackingAreaEntered(result);
        break;
    case kEventControlTrackingAreaExited:
        control->EventTrackingAreaExited(result);
        break;
    case kEventControlHit:
        Hit(control, event, result);
        break;
    case kEventControlValueFieldChanged:
        control->ValueChanged();
        control->RunAction(false);
        break;
    case kEventControlDraw:
        Draw(control, event, result);
        break;
    case kEventControlDispose:
        return true;
    default:
        break;
    }
    return false;
}

void ControlEventRoutes::Drag(TControl* control, EventRef event, UInt32 kind, OSStatus& result)
{
    DragRef drag = nullptr;
    GetEventParameter(event, kEventParamDragRef, typeDragRef, nullptr, sizeof drag, nullptr, &drag);
    if (kind == kEventControlDragEnter)
        control->EventDragEnter(drag, result);
    else if (kind == kEventControlDragWithin)
        control->EventDragWithin(drag, result);
    else if (kind == kEventControlDragLeave)
        control->EventDragLeave(drag, result);
    else
        control->EventDragReceive(drag, result);
}

void ControlEventRoutes::OwningWindowChanged(TControl* control, EventRef event, OSStatus& result)
{
    WindowRef window = nullptr;
    GetEventParameter(event, kEventParamControlCurrentOwningWindow, typeWindowRef, nullptr, sizeof window, nullptr,
                      &window);
    control->EventOwnerChanged(false, window, result);
}

void ControlEventRoutes::HitTest(TControl* control, EventRef event, OSStatus& result)
{
    HIPoint point{};
    GetEventParameter(event, kEventParamMouseLocation, typeHIPoint, nullptr, sizeof point, nullptr, &point);
    control->mouseLocation_ = point;
    const ControlPartCode part = control->EventHitTest(control->GetBounds(), point, result);
    if (result == noErr)
        SetEventParameter(event, kEventParamControlPart, typeControlPartCode, sizeof part, &part);
}

void ControlEventRoutes::Track(TControl* control, EventRef event, OSStatus& result)
{
    HIPoint point{};
    GetEventParameter(event, kEventParamWindowMouseLocation, typeHIPoint, nullptr, sizeof point, nullptr, &point);
    control->EventTrack(control->ConvertPointFromWindow(point), result);
}

void ControlEventRoutes::Click(TControl* control, EventRef event, OSStatus& result)
{
    const ClickParameters click = GetClickParameters(event);
    control->EventClick(control->ConvertPointFromWindow(click.point), static_cast<UInt16>(click.clickCount),
                        click.button, click.modifiers, result);
}

void ControlEventRoutes::Hit(TControl* control, EventRef event, OSStatus& result)
{
    ControlPartCode part = 0;
    GetEventParameter(event, kEventParamControlPart, typeControlPartCode, nullptr, sizeof part, nullptr, &part);
    bool flag = false;
    control->EventHit(part, flag, result);
    control->RunAction(true);
}

void ControlEventRoutes::Draw(TControl* control, EventRef event, OSStatus& result)
{
    ControlPartCode part = 0;
    GetEventParameter(event, kEventParamControlPart, typeControlPartCode, nullptr, sizeof part, nullptr, &part);
    CGContextRef context = nullptr;
    GetEventParameter(event, kEventParamCGContextRef, typeCGContextRef, nullptr, sizeof context, nullptr, &context);
    if (part == 0 && context != nullptr) {
        HIRect bounds = CGRectZero;
        HIViewGetBounds(control->view_, &bounds);
        CGContextSaveGState(context);
        control->DrawControl(context, bounds, result);
        CGContextRestoreGState(context);
    }
}
