// The data browser's built-in editor: an edit field laid over the cell
// being edited, which hands its text to the item-data callback when done.
#include "DataBrowserInternal.h"
#include "HostedViews.h"

using namespace databrowser;

namespace databrowser {

// ---- the built-in editor ----

void EndEdit(Browser& b, bool commit)
{
    if (b.editItem == kDataBrowserNoItem || !b.editor)
        return;
    const DataBrowserItemID item = b.editItem;
    const DataBrowserPropertyID property = b.editProperty;
    b.editItem = kDataBrowserNoItem;
    b.editProperty = 0;
    CFStringRef text = nullptr;
    GetControlData(b.editor, 0, kControlEditTextCFStringTag, sizeof text, &text, nullptr);
    ControlRef focus = nullptr;
    WindowRef window = HIViewGetWindow(b.view);
    if (window)
        GetKeyboardFocus(window, &focus);
    HIViewSetVisible(b.editor, false);
    if (focus == b.editor)
        SetKeyboardFocus(window, b.view, kControlFocusNextPart);
    Hold hold(&b);
    if (commit && text && b.items.count(item) && b.callbacks.u.v1.itemDataCallback) {
        OpaqueDataBrowserItemData data;
        data.item = item;
        data.property = property;
        data.hasText = true;
        data.text = CFStringCreateCopy(nullptr, text);
        b.callbacks.u.v1.itemDataCallback(b.view, item, property, &data, true);
    }
    if (text)
        CFRelease(text);
    if (hold.Alive())
        Notify(b, item, kDataBrowserEditStopped);
    if (hold.Alive())
        Redraw(b);
}

namespace {

OSStatus EditorHandler(EventHandlerCallRef, EventRef event, void* refCon)
{
    auto* view = static_cast<HIViewRef>(refCon);
    Browser* b = BrowserOf(view);
    if (!b || b->editItem == kDataBrowserNoItem)
        return eventNotHandledErr;
    const UInt32 eventClass = GetEventClass(event);
    const UInt32 kind = GetEventKind(event);
    if (eventClass == kEventClassTextField && kind == kEventTextAccepted) {
        EndEdit(*b, true);
        return noErr;
    }
    if (eventClass == kEventClassKeyboard && kind == kEventRawKeyDown) {
        UInt32 code = 0;
        GetEventParameter(event, kEventParamKeyCode, typeUInt32, nullptr, sizeof code, nullptr, &code);
        if (code == kVK_Escape) {
            EndEdit(*b, false);
            return noErr;
        }
        return eventNotHandledErr;
    }
    if (eventClass == kEventClassControl && kind == kEventControlSetFocusPart) {
        ControlPartCode part = 0;
        GetEventParameter(event, kEventParamControlPart, typeControlPartCode, nullptr, sizeof part, nullptr, &part);
        if (part == 0)
            EndEdit(*b, true);  // the focus went elsewhere
    }
    return eventNotHandledErr;
}

HIRect EditorFrame(Browser& b)
{
    const Column* column = ColumnOf(b, b.editProperty);
    HIRect part = CGRectZero;
    const int row = RowOf(b, b.editItem);
    if (!column || !PartBounds(b, row, *column,
                               column->type == kDataBrowserCustomType ? kDataBrowserPropertyContentPart
                                                                      : kDataBrowserPropertyTextPart,
                               &part))
        return CGRectZero;
    // A field a little taller than the row, so its frame does not cut the text.
    return CGRectMake(part.origin.x - 2, part.origin.y - 1, part.size.width + 4, part.size.height + 2);
}

}  // namespace

void PlaceEditor(Browser& b)
{
    if (!b.editor || b.editItem == kDataBrowserNoItem)
        return;
    const HIRect frame = EditorFrame(b);
    HIViewSetFrame(b.editor, &frame);
}

namespace {

OSStatus StartEdit(Browser& b, DataBrowserItemID item, DataBrowserPropertyID property)
{
    const Column* column = ColumnOf(b, property);
    if (!column)
        return errDataBrowserPropertyNotFound;
    const int row = RowOf(b, item);
    if (row < 0)
        return errDataBrowserItemNotFound;
    Hold hold(&b);
    CFStringRef text = nullptr;
    if (column->type == kDataBrowserTextType || column->type == kDataBrowserIconAndTextType) {
        if (!AskFlag(b, item, kDataBrowserItemIsEditableProperty, true, property))
            return errDataBrowserPropertyNotSupported;
        OpaqueDataBrowserItemData data;
        if (hold.Alive() && Ask(b, item, property, data) == noErr && data.hasText && data.text)
            text = CFStringCreateCopy(nullptr, data.text);
    } else if (column->type == kDataBrowserCustomType && b.custom.u.v1.editTextCallback) {
        CFMutableStringRef custom = CFStringCreateMutable(nullptr, 0);
        HIRect part = CGRectZero;
        PartBounds(b, row, *column, kDataBrowserPropertyContentPart, &part);
        Rect max = {SInt16(part.origin.y), SInt16(part.origin.x), SInt16(CGRectGetMaxY(part)),
                    SInt16(CGRectGetMaxX(part))};
        Boolean shrink = false;
        if (!b.custom.u.v1.editTextCallback(b.view, item, property, custom, &max, &shrink)) {
            CFRelease(custom);
            return errDataBrowserPropertyNotSupported;
        }
        text = custom;
    } else {
        return errDataBrowserPropertyNotSupported;
    }
    if (!hold.Alive() || !b.items.count(item)) {
        if (text)
            CFRelease(text);
        return errDataBrowserItemNotFound;
    }
    EndEdit(b, true);
    if (!hold.Alive()) {
        if (text)
            CFRelease(text);
        return errDataBrowserItemNotFound;
    }
    if (!b.editor) {
        const Rect none = {0, 0, 0, 0};
        HIViewRef editor = nullptr;
        if (CreateEditUnicodeTextControl(nullptr, &none, nullptr, false, nullptr, &editor) != noErr) {
            if (text)
                CFRelease(text);
            return errDataBrowserNotConfigured;
        }
        HIViewSetVisible(editor, false);
        HIViewAddSubview(b.view, editor);
        CFRelease(editor);  // the browser holds it
        const EventTypeSpec types[] = {{kEventClassTextField, kEventTextAccepted},
                                       {kEventClassKeyboard, kEventRawKeyDown},
                                       {kEventClassControl, kEventControlSetFocusPart}};
        InstallEventHandler(GetControlEventTarget(editor), EditorHandler, 3, types, b.view, nullptr);
        b.editor = editor;
    }
    RevealDataBrowserItem(b.view, item, property, kDataBrowserRevealOnly);
    b.editItem = item;
    b.editProperty = property;
    PlaceEditor(b);
    CFStringRef shown = text ? text : CFSTR("");
    SetControlData(b.editor, 0, kControlEditTextCFStringTag, sizeof shown, &shown);
    if (text)
        CFRelease(text);
    HIViewSetVisible(b.editor, true);
    const ControlEditTextSelectionRec all = {0, 32767};
    SetControlData(b.editor, 0, kControlEditTextSelectionTag, sizeof all, &all);
    if (WindowRef window = HIViewGetWindow(b.view))
        SetKeyboardFocus(window, b.editor, kControlFocusNextPart);
    Notify(b, item, kDataBrowserEditStarted);
    if (hold.Alive())
        Redraw(b);
    return noErr;
}

}  // namespace

}  // namespace databrowser

// ---- editing ----

OSStatus SetDataBrowserEditItem(ControlRef browser, DataBrowserItemID item, DataBrowserPropertyID property)
{
    Browser* b = BrowserOf(browser);
    if (!b)
        return errUnknownControl;
    if (item == kDataBrowserNoItem) {
        EndEdit(*b, true);
        return noErr;
    }
    return StartEdit(*b, item, property);
}

OSStatus GetDataBrowserEditItem(ControlRef browser, DataBrowserItemID* item, DataBrowserPropertyID* property)
{
    Browser* b = BrowserOf(browser);
    if (!b)
        return errUnknownControl;
    if (!item || !property)
        return paramErr;
    *item = b->editItem;
    *property = b->editProperty;
    return noErr;
}

OSStatus SetDataBrowserEditText(ControlRef browser, CFStringRef text)
{
    Browser* b = BrowserOf(browser);
    if (!b)
        return errUnknownControl;
    if (!text || CFGetTypeID(text) != CFStringGetTypeID())
        return paramErr;
    if (b->editItem == kDataBrowserNoItem)
        return errDataBrowserNotConfigured;
    return SetControlData(b->editor, 0, kControlEditTextCFStringTag, sizeof text, &text);
}

OSStatus CopyDataBrowserEditText(ControlRef browser, CFStringRef* text)
{
    Browser* b = BrowserOf(browser);
    if (!b)
        return errUnknownControl;
    if (!text)
        return paramErr;
    if (b->editItem == kDataBrowserNoItem)
        return errDataBrowserNotConfigured;
    return GetControlData(b->editor, 0, kControlEditTextCFStringTag, sizeof *text, text, nullptr);
}
