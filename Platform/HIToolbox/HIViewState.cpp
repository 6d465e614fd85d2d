// What each view keeps: visibility, enabled and active states, hilite,
// value and range, title and text, command, properties and control data.
#include "HIViewInternal.h"

#include <algorithm>

using namespace hiview;
// ---- state ----

OSStatus HIViewSetVisible(HIViewRef inView, Boolean inVisible)
{
    HIViewRef view = AsView(inView);
    if (!view)
        return paramErr;
    if (view->visible == bool(inVisible))
        return noErr;
    if (!inVisible)
        Invalidate(view);
    view->visible = inVisible;
    if (inVisible)
        Invalidate(view);
    SendToView(view, kEventControlVisibilityChanged, kEventTargetDontPropagate);
    return noErr;
}

Boolean HIViewIsVisible(HIViewRef inView)
{
    HIViewRef view = AsView(inView);
    return view && ShownWithAncestors(view) && (!view->window || IsWindowVisible(view->window));
}

Boolean HIViewIsLatentlyVisible(HIViewRef inView)
{
    HIViewRef view = AsView(inView);
    return view && view->visible;
}

OSStatus HIViewSetDrawingEnabled(HIViewRef inView, Boolean inEnabled)
{
    HIViewRef view = AsView(inView);
    if (!view)
        return paramErr;
    if (view->drawingEnabled == bool(inEnabled))
        return noErr;
    view->drawingEnabled = inEnabled;
    // Drawing comes back with the view's current look.
    if (inEnabled)
        Invalidate(view);
    return noErr;
}

Boolean HIViewIsDrawingEnabled(HIViewRef inView)
{
    HIViewRef view = AsView(inView);
    return view && view->drawingEnabled;
}

OSStatus HIViewSetEnabled(HIViewRef inView, Boolean inSet)
{
    HIViewRef view = AsView(inView);
    if (!view)
        return paramErr;
    if (view->enabled != bool(inSet)) {
        view->enabled = inSet;
        SendToView(view, kEventControlEnabledStateChanged, kEventTargetDontPropagate);
        Invalidate(view);
    }
    return noErr;
}

Boolean HIViewIsEnabled(HIViewRef inView, HIViewRef* outEnabledView)
{
    HIViewRef view = AsView(inView);
    if (!view)
        return false;
    for (HIViewRef at = view; at; at = at->superview) {
        if (!at->enabled) {
            if (outEnabledView)
                *outEnabledView = at;
            return false;
        }
    }
    return true;
}

OSStatus EnableControl(ControlRef inControl)
{
    return HIViewSetEnabled(inControl, true);
}

OSStatus DisableControl(ControlRef inControl)
{
    return HIViewSetEnabled(inControl, false);
}

Boolean IsControlEnabled(ControlRef inControl)
{
    return HIViewIsEnabled(inControl, nullptr);
}

OSStatus HIViewSetActivated(HIViewRef inView, Boolean inSetActivated)
{
    HIViewRef view = AsView(inView);
    if (!view)
        return paramErr;
    if (view->active != bool(inSetActivated)) {
        view->active = inSetActivated;
        SendToView(view, inSetActivated ? kEventControlActivate : kEventControlDeactivate, kEventTargetDontPropagate);
        Invalidate(view);
    }
    return noErr;
}

Boolean HIViewIsActive(HIViewRef inView, Boolean* outLatentActive)
{
    HIViewRef view = AsView(inView);
    if (!view)
        return false;
    if (outLatentActive)
        *outLatentActive = view->active;
    for (HIViewRef at = view; at; at = at->superview) {
        if (!at->active)
            return false;
    }
    return !view->window || IsWindowActive(view->window) || IsWindowVisible(view->window);
}

void HiliteControl(ControlRef theControl, ControlPartCode hiliteState)
{
    if (HIViewRef view = AsView(theControl))
        SetHilite(view, hiliteState);
}

ControlPartCode GetControlHilite(ControlRef inControl)
{
    HIViewRef view = AsView(inControl);
    return view ? view->hilite : 0;
}

void SetControl32BitValue(ControlRef theControl, SInt32 newValue)
{
    HIViewRef view = AsView(theControl);
    if (!view)
        return;
    const SInt32 value = std::clamp(newValue, view->minimum, std::max(view->minimum, view->maximum));
    if (value == view->value)
        return;
    view->value = value;
    HIViewValueChanged(view);
}

SInt32 GetControl32BitValue(ControlRef theControl)
{
    HIViewRef view = AsView(theControl);
    return view ? view->value : 0;
}

void SetControl32BitMinimum(ControlRef theControl, SInt32 newMinimum)
{
    if (HIViewRef view = AsView(theControl)) {
        view->minimum = newMinimum;
        if (view->maximum < newMinimum)
            view->maximum = newMinimum;
        if (view->value < newMinimum)
            SetControl32BitValue(view, newMinimum);
        Invalidate(view);
    }
}

SInt32 GetControl32BitMinimum(ControlRef theControl)
{
    HIViewRef view = AsView(theControl);
    return view ? view->minimum : 0;
}

void SetControl32BitMaximum(ControlRef theControl, SInt32 newMaximum)
{
    if (HIViewRef view = AsView(theControl)) {
        view->maximum = newMaximum;
        if (view->minimum > newMaximum)
            view->minimum = newMaximum;
        if (view->value > newMaximum)
            SetControl32BitValue(view, newMaximum);
        Invalidate(view);
    }
}

SInt32 GetControl32BitMaximum(ControlRef theControl)
{
    HIViewRef view = AsView(theControl);
    return view ? view->maximum : 0;
}

void SetControlViewSize(ControlRef theControl, SInt32 newViewSize)
{
    if (HIViewRef view = AsView(theControl)) {
        view->viewSize = newViewSize;
        Invalidate(view);
    }
}

SInt32 GetControlViewSize(ControlRef theControl)
{
    HIViewRef view = AsView(theControl);
    return view ? view->viewSize : 0;
}

OSStatus SetControlTitleWithCFString(ControlRef inControl, CFStringRef inString)
{
    HIViewRef view = AsView(inControl);
    if (!view)
        return paramErr;
    CFStringRef copy = inString ? CFStringCreateCopy(nullptr, inString) : nullptr;
    if (view->title)
        CFRelease(view->title);
    view->title = copy;
    SendToView(view, kEventControlTitleChanged, kEventTargetDontPropagate);
    if (AsView(view))
        Invalidate(view);
    return noErr;
}

OSStatus CopyControlTitleAsCFString(ControlRef inControl, CFStringRef* outString)
{
    HIViewRef view = AsView(inControl);
    if (!view || !outString)
        return paramErr;
    *outString = view->title ? CFStringCreateCopy(nullptr, view->title) : CFSTR("");
    return noErr;
}

OSStatus HIViewSetText(HIViewRef inView, CFStringRef inText)
{
    HIViewRef view = AsView(inView);
    if (!view)
        return paramErr;
    // Kinds that hold text of their own take it as control data.
    if (view->behaviour && view->behaviour->setData && inText) {
        const OSStatus status = view->behaviour->setData(view, 0, FourCC("cfst"), sizeof inText, &inText);
        if (status != errDataNotSupported)
            return status;
    }
    return SetControlTitleWithCFString(view, inText);
}

CFStringRef HIViewCopyText(HIViewRef inView)
{
    HIViewRef view = AsView(inView);
    if (!view)
        return nullptr;
    if (view->behaviour && view->behaviour->getData) {
        CFStringRef text = nullptr;
        Size size = 0;
        if (view->behaviour->getData(view, 0, FourCC("cfst"), sizeof text, &text, &size) == noErr && text)
            return text;  // the kind hands out a new string, as the data tag does
    }
    CFStringRef title = nullptr;
    CopyControlTitleAsCFString(view, &title);
    return title;
}

OSStatus SetControlCommandID(ControlRef inControl, UInt32 inCommandID)
{
    HIViewRef view = AsView(inControl);
    if (!view)
        return paramErr;
    view->command = inCommandID;
    return noErr;
}

OSStatus GetControlCommandID(ControlRef inControl, UInt32* outCommandID)
{
    HIViewRef view = AsView(inControl);
    if (!view || !outCommandID)
        return paramErr;
    *outCommandID = view->command;
    return noErr;
}

void SetControlReference(ControlRef theControl, SRefCon data)
{
    if (HIViewRef view = AsView(theControl))
        view->refCon = data;
}

SRefCon GetControlReference(ControlRef theControl)
{
    HIViewRef view = AsView(theControl);
    return view ? view->refCon : nullptr;
}

OSStatus SetControlProperty(ControlRef control, OSType propertyCreator, OSType propertyTag, ByteCount propertySize,
                            const void* propertyData)
{
    HIViewRef view = AsView(control);
    return view ? view->properties.Set(propertyCreator, propertyTag, propertySize, propertyData) : paramErr;
}

OSStatus GetControlProperty(ControlRef control, OSType propertyCreator, OSType propertyTag, ByteCount bufferSize,
                            ByteCount* actualSize, void* propertyBuffer)
{
    HIViewRef view = AsView(control);
    return view ? view->properties.Get(propertyCreator, propertyTag, bufferSize, actualSize, propertyBuffer) : paramErr;
}

OSStatus GetControlPropertySize(ControlRef control, OSType propertyCreator, OSType propertyTag, ByteCount* size)
{
    return GetControlProperty(control, propertyCreator, propertyTag, 0, size, nullptr);
}

OSStatus RemoveControlProperty(ControlRef control, OSType propertyCreator, OSType propertyTag)
{
    HIViewRef view = AsView(control);
    return view ? view->properties.Remove(propertyCreator, propertyTag) : paramErr;
}

OSStatus SetControlData(ControlRef inControl, ControlPartCode inPart, ResType inTagName, Size inSize,
                        const void* inData)
{
    HIViewRef view = AsView(inControl);
    if (!view || (inSize > 0 && !inData))
        return paramErr;
    if (!view->behaviour || !view->behaviour->setData)
        return errDataNotSupported;
    const OSStatus status = view->behaviour->setData(view, inPart, inTagName, inSize, inData);
    if (status == noErr && AsView(view))
        Invalidate(view);
    return status;
}

OSStatus GetControlData(ControlRef inControl, ControlPartCode inPart, ResType inTagName, Size inBufferSize,
                        void* inBuffer, Size* outActualSize)
{
    HIViewRef view = AsView(inControl);
    if (!view || (inBufferSize > 0 && !inBuffer))
        return paramErr;
    if (!view->behaviour || !view->behaviour->getData)
        return errDataNotSupported;
    return view->behaviour->getData(view, inPart, inTagName, inBufferSize, inBuffer, outActualSize);
}

OSStatus GetControlDataSize(ControlRef inControl, ControlPartCode inPart, ResType inTagName, Size* outMaxSize)
{
    return GetControlData(inControl, inPart, inTagName, 0, nullptr, outMaxSize);
}
