// What a window keeps (its class, attributes, title, alpha, properties) and
// its bounds, content and structure, with the frame the window manager adds.
#include "MacWindowsInternal.h"

#include <CoreFoundation/CFStringUTF8.h>

#include <QWindow>

#include <algorithm>
#include <cmath>

using namespace macwindows;
// ---- identity and state ----

void SetWRefCon(WindowRef window, SRefCon data)
{
    if (WindowRef live = AsWindow(window))
        live->refCon = data;
}

SRefCon GetWRefCon(WindowRef window)
{
    WindowRef live = AsWindow(window);
    return live ? live->refCon : nullptr;
}

OSStatus GetWindowClass(WindowRef window, WindowClass* outClass)
{
    WindowRef live = AsWindow(window);
    if (!live || !outClass)
        return live ? paramErr : errInvalidWindowRef;
    *outClass = live->windowClass;
    return noErr;
}

OSStatus HIWindowChangeClass(WindowRef window, WindowClass newClass)
{
    WindowRef live = AsWindow(window);
    if (!live)
        return errInvalidWindowRef;
    live->windowClass = newClass;
    ApplyFlags(live);
    return noErr;
}

OSStatus GetWindowAttributes(WindowRef window, WindowAttributes* outAttributes)
{
    WindowRef live = AsWindow(window);
    if (!live || !outAttributes)
        return live ? paramErr : errInvalidWindowRef;
    *outAttributes = live->attributes;
    return noErr;
}

OSStatus ChangeWindowAttributes(WindowRef window, WindowAttributes setThese, WindowAttributes clearThese)
{
    WindowRef live = AsWindow(window);
    if (!live)
        return errInvalidWindowRef;
    if (setThese & clearThese)
        return paramErr;
    live->attributes = (live->attributes | setThese) & ~clearThese;
    if (setThese & kWindowStandardHandlerAttribute)
        InstallStandardEventHandler(live->target);
    ApplyFlags(live);
    return noErr;
}

OSStatus SetWindowTitleWithCFString(WindowRef window, CFStringRef title)
{
    WindowRef live = AsWindow(window);
    if (!live)
        return errInvalidWindowRef;
    CFStringRef copy = title ? CFStringCreateCopy(nullptr, title) : nullptr;
    if (live->title)
        CFRelease(live->title);
    live->title = copy;
    if (WindowWidget* widget = WidgetOf(live))
        widget->setWindowTitle(copy ? QString::fromStdU16String(std::u16string(CFStringView(copy))) + "[*]"
                                    : QString());
    return noErr;
}

OSStatus CopyWindowTitleAsCFString(WindowRef window, CFStringRef* outTitle)
{
    WindowRef live = AsWindow(window);
    if (!live || !outTitle)
        return live ? paramErr : errInvalidWindowRef;
    *outTitle = live->title ? CFStringCreateCopy(nullptr, live->title) : CFSTR("");
    return noErr;
}

OSStatus SetWindowModified(WindowRef window, Boolean modified)
{
    WindowRef live = AsWindow(window);
    if (!live)
        return errInvalidWindowRef;
    live->modified = modified;
    if (WindowWidget* widget = WidgetOf(live))
        widget->setWindowModified(modified);
    return noErr;
}

Boolean IsWindowModified(WindowRef window)
{
    WindowRef live = AsWindow(window);
    return live && live->modified;
}

OSStatus SetWindowAlpha(WindowRef window, CGFloat alpha)
{
    WindowRef live = AsWindow(window);
    if (!live)
        return errInvalidWindowRef;
    if (!(alpha >= 0 && alpha <= 1))
        return paramErr;
    live->alpha = alpha;
    if (WindowWidget* widget = WidgetOf(live))
        SetOpacity(widget, alpha);
    return noErr;
}

OSStatus GetWindowAlpha(WindowRef window, CGFloat* outAlpha)
{
    WindowRef live = AsWindow(window);
    if (!live || !outAlpha)
        return live ? paramErr : errInvalidWindowRef;
    *outAlpha = live->alpha;
    return noErr;
}

OSStatus SetWindowProperty(WindowRef window, PropertyCreator creator, PropertyTag tag, ByteCount size,
                           const void* buffer)
{
    WindowRef live = AsWindow(window);
    return live ? live->properties.Set(creator, tag, size, buffer) : errInvalidWindowRef;
}

OSStatus GetWindowProperty(WindowRef window, PropertyCreator creator, PropertyTag tag, ByteCount bufferSize,
                           ByteCount* actualSize, void* buffer)
{
    WindowRef live = AsWindow(window);
    return live ? live->properties.Get(creator, tag, bufferSize, actualSize, buffer) : errInvalidWindowRef;
}

OSStatus GetWindowPropertySize(WindowRef window, PropertyCreator creator, PropertyTag tag, ByteCount* size)
{
    return GetWindowProperty(window, creator, tag, 0, size, nullptr);
}

OSStatus RemoveWindowProperty(WindowRef window, PropertyCreator creator, PropertyTag tag)
{
    WindowRef live = AsWindow(window);
    return live ? live->properties.Remove(creator, tag) : errInvalidWindowRef;
}

// ---- bounds ----

namespace macwindows {

// The frame the window manager adds around the content.
QMargins FrameMargins(WindowRef window)
{
    WindowWidget* widget = WidgetOf(window);
    if (!widget || (window->attributes & kWindowNoTitleBarAttribute) || !widget->windowHandle())
        return {};
    return widget->windowHandle()->frameMargins();
}

}  // namespace macwindows

OSStatus HIWindowGetBounds(WindowRef window, WindowRegionCode regionCode, HIRect* outBounds)
{
    WindowRef live = AsWindow(window);
    if (!live || !outBounds)
        return live ? paramErr : errInvalidWindowRef;
    if (regionCode == kWindowContentRgn || regionCode == kWindowGlobalPortRgn)
        *outBounds = ToHIRect(live->content);
    else if (regionCode == kWindowStructureRgn)
        *outBounds = ToHIRect(live->content.marginsAdded(FrameMargins(live)));
    else
        return paramErr;
    return noErr;
}

OSStatus HIWindowSetBounds(WindowRef window, WindowRegionCode regionCode, const HIRect* bounds)
{
    WindowRef live = AsWindow(window);
    if (!live || !bounds)
        return live ? paramErr : errInvalidWindowRef;
    QRect rect(int(std::lround(bounds->origin.x)), int(std::lround(bounds->origin.y)),
               std::max(0, int(std::lround(bounds->size.width))), std::max(0, int(std::lround(bounds->size.height))));
    if (regionCode == kWindowStructureRgn)
        rect = rect.marginsRemoved(FrameMargins(live));
    else if (regionCode != kWindowContentRgn)
        return paramErr;
    if (rect == live->content)
        return noErr;
    if (rect.size() != live->content.size() && RefuseOversizedContent(rect.size()))
        return paramErr;
    if (WindowWidget* widget = WidgetOf(live)) {
        widget->settingGeometry = true;
        widget->setGeometry(rect);
        widget->settingGeometry = false;
    }
    HIToolboxWindowContentMoved(live, rect, 0);
    return noErr;
}

OSStatus GetWindowBounds(WindowRef window, WindowRegionCode regionCode, Rect* globalBounds)
{
    HIRect rect;
    if (!globalBounds)
        return paramErr;
    const OSStatus status = HIWindowGetBounds(window, regionCode, &rect);
    if (status == noErr)
        *globalBounds =
            ToRect(QRect(int(rect.origin.x), int(rect.origin.y), int(rect.size.width), int(rect.size.height)));
    return status;
}

OSStatus SetWindowBounds(WindowRef window, WindowRegionCode regionCode, const Rect* globalBounds)
{
    if (!globalBounds)
        return paramErr;
    const HIRect rect = ToHIRect(ToQRect(*globalBounds));
    return HIWindowSetBounds(window, regionCode, &rect);
}

OSStatus MoveWindowStructure(WindowRef window, short hGlobal, short vGlobal)
{
    HIRect rect;
    const OSStatus status = HIWindowGetBounds(window, kWindowStructureRgn, &rect);
    if (status != noErr)
        return status;
    rect.origin = {CGFloat(hGlobal), CGFloat(vGlobal)};
    return HIWindowSetBounds(window, kWindowStructureRgn, &rect);
}
