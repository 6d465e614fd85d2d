// The data browser view kind: its state kept on the view, the questions it
// asks its callbacks, rows and geometry, creation and configuration.
#include "DataBrowser.h"

#include "DataBrowserInternal.h"
#include "Drag.h"
#include "HostedViews.h"

#include <Support/Diagnostics.h>

#include <algorithm>
#include <cmath>
#include <unordered_set>

using namespace databrowser;

OpaqueDataBrowserItemData::~OpaqueDataBrowserItemData()
{
    if (text)
        CFRelease(text);
    if (icon)
        ReleaseIconRef(icon);
}

namespace databrowser {

namespace {

std::unordered_set<Browser*>& LiveBrowsers()
{
    static auto* const browsers = new std::unordered_set<Browser*>;
    return *browsers;
}

void DisposeBrowser(HIViewRef view)
{
    auto* b = static_cast<Browser*>(HIViewGetKindData(view));
    if (!b)
        return;
    HIViewSetKindData(view, nullptr);
    b->disposed = true;
    b->editor = nullptr;  // subviews: they go with the browser
    b->verticalBar = nullptr;
    b->horizontalBar = nullptr;
    if (b->busy == 0)
        delete b;
}

}  // namespace

Browser::~Browser()
{
    LiveBrowsers().erase(this);
    for (Column& column : columns)
        if (column.title)
            CFRelease(column.title);
}

Browser* BrowserOf(ControlRef control)
{
    ControlKind kind = {};
    if (!control || GetControlKind(control, &kind) != noErr || kind.kind != kControlKindDataBrowser)
        return nullptr;
    auto* b = static_cast<Browser*>(HIViewGetKindData(control));
    return b && LiveBrowsers().count(b) && !b->disposed ? b : nullptr;
}

Hold::Hold(Browser* b) : browser_(b)
{
    ++browser_->busy;
}

Hold::~Hold()
{
    if (--browser_->busy == 0 && browser_->disposed)
        delete browser_;
}

OSStatus Ask(Browser& b, DataBrowserItemID item, DataBrowserPropertyID property, OpaqueDataBrowserItemData& data,
             DataBrowserPropertyID column)
{
    data.item = item;
    data.property = column ? column : property;
    if (!b.callbacks.u.v1.itemDataCallback)
        return errDataBrowserPropertyNotSupported;
    Hold hold(&b);
    return b.callbacks.u.v1.itemDataCallback(b.view, item, property, &data, false);
}

bool AskFlag(Browser& b, DataBrowserItemID item, DataBrowserPropertyID property, bool fallback,
             DataBrowserPropertyID column)
{
    OpaqueDataBrowserItemData data;
    if (Ask(b, item, property, data, column) != noErr)
        return fallback;
    if (data.hasBoolean)
        return data.boolean;
    if (data.hasButton)
        return data.button != kThemeButtonOff;
    return fallback;
}

void Notify(Browser& b, DataBrowserItemID item, DataBrowserItemNotification message)
{
    if (!b.callbacks.u.v1.itemNotificationCallback || b.disposed)
        return;
    Hold hold(&b);
    b.callbacks.u.v1.itemNotificationCallback(b.view, item, message);
}

namespace {

void AddRows(Browser& b, const std::vector<DataBrowserItemID>& ids, int depth, CGFloat& top)
{
    for (DataBrowserItemID id : ids) {
        auto found = b.items.find(id);
        if (found == b.items.end())
            continue;
        const CGFloat height = b.variableHeight && found->second.height ? found->second.height : b.rowHeight;
        b.rows.push_back(Row{id, depth, top, height});
        top += height;
        if (found->second.open)
            AddRows(b, found->second.children, depth + 1, top);
    }
}

}  // namespace

const std::vector<Row>& Rows(Browser& b)
{
    if (b.rowsDirty) {
        b.rows.clear();
        CGFloat top = 0;
        AddRows(b, b.roots, 0, top);
        b.rowsDirty = false;
    }
    return b.rows;
}

int RowOf(Browser& b, DataBrowserItemID item)
{
    const std::vector<Row>& rows = Rows(b);
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].item == item)
            return int(i);
    return -1;
}

int RowAt(Browser& b, CGFloat y)
{
    const CGFloat contentY = y - b.headerHeight + b.scrollTop;
    if (y < b.headerHeight || contentY < 0)
        return -1;
    const std::vector<Row>& rows = Rows(b);
    auto found = std::upper_bound(rows.begin(), rows.end(), contentY,
                                  [](CGFloat value, const Row& row) { return value < row.top; });
    if (found == rows.begin())
        return -1;
    --found;
    return contentY < found->top + found->height ? int(found - rows.begin()) : -1;
}

const Column* ColumnOf(const Browser& b, DataBrowserPropertyID property)
{
    for (const Column& column : b.columns)
        if (column.property == property)
            return &column;
    return nullptr;
}

CGFloat ColumnLeft(const Browser& b, const Column& column)
{
    CGFloat x = -CGFloat(b.scrollLeft);
    for (const Column& c : b.columns) {
        if (&c == &column)
            break;
        x += c.width;
    }
    return x;
}

HIRect ViewBounds(const Browser& b)
{
    HIRect bounds = CGRectZero;
    HIViewGetBounds(b.view, &bounds);
    return bounds;
}

CGFloat Metric(const Browser& b, DataBrowserMetric metric)
{
    static const CGFloat defaults[6] = {0, 4, 4, 4, 2, 16};
    if (metric < 1 || metric > 5)
        return 0;
    return b.metricSet[metric] ? b.metrics[metric] : defaults[metric];
}

bool IsContainer(Browser& b, DataBrowserItemID item)
{
    return b.disclosure != 0 && AskFlag(b, item, kDataBrowserItemIsContainerProperty, false);
}

namespace {

// The side of the icons of a row.
CGFloat IconSide(CGFloat rowHeight)
{
    return std::max<CGFloat>(0, std::min<CGFloat>(16, rowHeight - 2));
}

}  // namespace

bool PartBounds(Browser& b, int row, const Column& column, DataBrowserPropertyPart part, HIRect* out)
{
    const std::vector<Row>& rows = Rows(b);
    if (row < 0 || size_t(row) >= rows.size())
        return false;
    const Row& r = rows[size_t(row)];
    const HIRect enclosing =
        CGRectMake(ColumnLeft(b, column), b.headerHeight + r.top - CGFloat(b.scrollTop), column.width, r.height);
    if (part == kDataBrowserPropertyEnclosingPart) {
        *out = enclosing;
        return true;
    }
    const CGFloat inset = Metric(b, kDataBrowserMetricCellContentInset);
    CGFloat left = enclosing.origin.x + inset;
    const bool outline = column.property == b.disclosure;
    const CGFloat triangle = 12;
    HIRect disclosure = CGRectZero;
    if (outline) {
        const CGFloat x = enclosing.origin.x + Metric(b, kDataBrowserMetricDisclosureColumnEdgeInset) +
                          r.depth * Metric(b, kDataBrowserMetricDisclosureColumnPerDepthGap);
        disclosure = CGRectMake(x, enclosing.origin.y + std::floor((r.height - triangle) / 2), triangle, triangle);
        left = x + triangle + Metric(b, kDataBrowserMetricDisclosureTriangleAndContentGap);
    }
    const CGFloat right = std::max(left, CGRectGetMaxX(enclosing) - inset);
    const HIRect content = CGRectMake(left, enclosing.origin.y, right - left, r.height);
    const CGFloat side = IconSide(r.height);
    const HIRect icon = CGRectMake(left, enclosing.origin.y + std::floor((r.height - side) / 2), side, side);
    switch (part) {
    case kDataBrowserPropertyContentPart:
        *out = content;
        return true;
    case kDataBrowserPropertyDisclosurePart:
        if (!outline || !IsContainer(b, r.item))
            return false;
        *out = disclosure;
        return true;
    case kDataBrowserPropertyIconPart:
        if (column.type != kDataBrowserIconType && column.type != kDataBrowserIconAndTextType)
            return false;
        *out = icon;
        return true;
    case kDataBrowserPropertyTextPart:
        if (column.type == kDataBrowserTextType) {
            *out = content;
            return true;
        }
        if (column.type == kDataBrowserIconAndTextType) {
            const CGFloat x = std::min(right, left + side + Metric(b, kDataBrowserMetricIconAndTextGap));
            *out = CGRectMake(x, enclosing.origin.y, right - x, r.height);
            return true;
        }
        return false;
    case kDataBrowserPropertyCheckboxPart: {
        if (column.type != kDataBrowserCheckboxType)
            return false;
        const CGFloat box = std::min<CGFloat>(14, r.height);
        *out = CGRectMake(left, enclosing.origin.y + std::floor((r.height - box) / 2), box, box);
        return true;
    }
    default:
        return false;
    }
}

void Redraw(Browser& b)
{
    if (!b.disposed)
        HIViewSetNeedsDisplay(b.view, true);
}

}  // namespace databrowser

namespace {

OSStatus SetBrowserData(HIViewRef view, ControlPartCode, ResType tag, Size size, const void* data)
{
    Browser* b = BrowserOf(view);
    if (!b)
        return errUnknownControl;
    if (tag != kControlDataBrowserIncludesFrameAndFocusTag)
        return errDataNotSupported;
    if (!data || size < 1)
        return errDataSizeMismatch;
    b->drawsFrame = static_cast<const UInt8*>(data)[0] != 0;
    Redraw(*b);
    return noErr;
}

OSStatus GetBrowserData(HIViewRef view, ControlPartCode, ResType tag, Size bufferSize, void* buffer, Size* actualSize)
{
    Browser* b = BrowserOf(view);
    if (!b)
        return errUnknownControl;
    if (tag != kControlDataBrowserIncludesFrameAndFocusTag)
        return errDataNotSupported;
    const Boolean value = b->drawsFrame;
    if (buffer && bufferSize < Size(sizeof value))
        return errDataSizeMismatch;
    if (buffer)
        *static_cast<Boolean*>(buffer) = value;
    if (actualSize)
        *actualSize = sizeof value;
    return noErr;
}

void Warn(Browser& b)
{
    if (b.warnedColumnView)
        return;
    b.warnedColumnView = true;
    Diagnostics::WriteLine("Warning: the data browser has no column view; it shows a list view.");
}

}  // namespace

// ---- registration and creation ----

void HIToolboxRegisterDataBrowserKind()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    HIToolboxRegisterControlKinds();
    HIToolboxRegisterHostedViewKinds();
    HIViewKindBehaviour kind{};
    kind.kind = {kControlKindSignatureApple, kControlKindDataBrowser};
    kind.draw = DrawBrowser;
    kind.hitTest = HitTestBrowser;
    kind.press = PressBrowser;
    kind.drag = DragBrowser;
    kind.release = ReleaseBrowser;
    kind.setData = SetBrowserData;
    kind.getData = GetBrowserData;
    kind.focusable = true;
    kind.key = KeyBrowser;
    kind.dispose = DisposeBrowser;
    HIViewRegisterKind(kind);
    HIToolboxRegisterDataBrowserNibKind();
}

OSStatus InitDataBrowserCallbacks(DataBrowserCallbacks* callbacks)
{
    if (!callbacks)
        return paramErr;
    *callbacks = DataBrowserCallbacks{};
    callbacks->version = kDataBrowserLatestCallbacks;
    return noErr;
}

OSStatus InitDataBrowserCustomCallbacks(DataBrowserCustomCallbacks* callbacks)
{
    if (!callbacks)
        return paramErr;
    *callbacks = DataBrowserCustomCallbacks{};
    callbacks->version = kDataBrowserLatestCustomCallbacks;
    return noErr;
}

OSStatus CreateDataBrowserControl(WindowRef window, const Rect* boundsRect, DataBrowserViewStyle style,
                                  ControlRef* outControl)
{
    if (!outControl || !boundsRect || (window && !IsValidWindowPtr(window)))
        return paramErr;
    if (style != kDataBrowserListView && style != kDataBrowserColumnView && style != kDataBrowserNoView)
        return paramErr;
    HIToolboxRegisterDataBrowserKind();
    const HIRect frame = CGRectMake(boundsRect->left, boundsRect->top, boundsRect->right - boundsRect->left,
                                    boundsRect->bottom - boundsRect->top);
    HIViewRef view = HIViewCreateOfKind(kControlKindDataBrowser, window, frame);
    auto* b = new Browser;
    b->view = view;
    LiveBrowsers().insert(b);
    HIViewSetKindData(view, b);
    const EventTypeSpec click = {kEventClassControl, kEventControlClick};
    InstallEventHandler(GetControlEventTarget(view), ClickHandler, 1, &click, view, nullptr);
    const EventTypeSpec wheel = {kEventClassMouse, kEventMouseWheelMoved};
    InstallEventHandler(GetControlEventTarget(view), WheelHandler, 1, &wheel, view, nullptr);
    const EventTypeSpec drops[] = {{kEventClassControl, kEventControlDragEnter},
                                   {kEventClassControl, kEventControlDragWithin},
                                   {kEventClassControl, kEventControlDragLeave},
                                   {kEventClassControl, kEventControlDragReceive}};
    InstallEventHandler(GetControlEventTarget(view), DropHandler, 4, drops, view, nullptr);
    const EventTypeSpec bounds = {kEventClassControl, kEventControlBoundsChanged};
    InstallEventHandler(GetControlEventTarget(view), BoundsHandler, 1, &bounds, view, nullptr);
    SetControlDragTrackingEnabled(view, true);
    if (style == kDataBrowserColumnView)
        Warn(*b);
    if (window && HIViewGetSuperview(view))
        CFRelease(view);  // the window's now
    *outControl = view;
    return noErr;
}

// ---- configuration ----

OSStatus SetDataBrowserViewStyle(ControlRef browser, DataBrowserViewStyle style)
{
    Browser* b = BrowserOf(browser);
    if (!b)
        return errUnknownControl;
    if (style == kDataBrowserColumnView)
        Warn(*b);
    else if (style != kDataBrowserListView)
        return paramErr;
    return noErr;
}

OSStatus GetDataBrowserViewStyle(ControlRef browser, DataBrowserViewStyle* style)
{
    if (!BrowserOf(browser))
        return errUnknownControl;
    if (!style)
        return paramErr;
    *style = kDataBrowserListView;
    return noErr;
}

OSStatus DataBrowserChangeAttributes(ControlRef browser, OptionBits attributesToSet, OptionBits attributesToClear)
{
    Browser* b = BrowserOf(browser);
    if (!b)
        return errUnknownControl;
    b->attributes = (b->attributes | attributesToSet) & ~attributesToClear;
    Redraw(*b);
    return noErr;
}

OSStatus DataBrowserGetAttributes(ControlRef browser, OptionBits* attributes)
{
    Browser* b = BrowserOf(browser);
    if (!b)
        return errUnknownControl;
    if (!attributes)
        return paramErr;
    *attributes = b->attributes;
    return noErr;
}

OSStatus SetDataBrowserCallbacks(ControlRef browser, const DataBrowserCallbacks* callbacks)
{
    Browser* b = BrowserOf(browser);
    if (!b)
        return errUnknownControl;
    if (!callbacks || callbacks->version != kDataBrowserLatestCallbacks)
        return paramErr;
    b->callbacks = *callbacks;
    Redraw(*b);
    return noErr;
}

OSStatus GetDataBrowserCallbacks(ControlRef browser, DataBrowserCallbacks* callbacks)
{
    Browser* b = BrowserOf(browser);
    if (!b)
        return errUnknownControl;
    if (!callbacks)
        return paramErr;
    *callbacks = b->callbacks;
    return noErr;
}

OSStatus SetDataBrowserCustomCallbacks(ControlRef browser, const DataBrowserCustomCallbacks* callbacks)
{
    Browser* b = BrowserOf(browser);
    if (!b)
        return errUnknownControl;
    if (!callbacks || callbacks->version != kDataBrowserLatestCustomCallbacks)
        return paramErr;
    b->custom = *callbacks;
    Redraw(*b);
    return noErr;
}

OSStatus GetDataBrowserCustomCallbacks(ControlRef browser, DataBrowserCustomCallbacks* callbacks)
{
    Browser* b = BrowserOf(browser);
    if (!b)
        return errUnknownControl;
    if (!callbacks)
        return paramErr;
    *callbacks = b->custom;
    return noErr;
}

OSStatus SetDataBrowserHasScrollBars(ControlRef browser, Boolean horizontal, Boolean vertical)
{
    Browser* b = BrowserOf(browser);
    if (!b)
        return errUnknownControl;
    b->horizontalScrollBar = horizontal;
    b->verticalScrollBar = vertical;
    ClampScroll(*b);
    PlaceEditor(*b);
    Redraw(*b);
    return noErr;
}

OSStatus GetDataBrowserHasScrollBars(ControlRef browser, Boolean* horizontal, Boolean* vertical)
{
    Browser* b = BrowserOf(browser);
    if (!b)
        return errUnknownControl;
    if (horizontal)
        *horizontal = b->horizontalScrollBar;
    if (vertical)
        *vertical = b->verticalScrollBar;
    return noErr;
}

OSStatus SetDataBrowserSelectionFlags(ControlRef browser, DataBrowserSelectionFlags selectionFlags)
{
    Browser* b = BrowserOf(browser);
    if (!b)
        return errUnknownControl;
    b->selectionFlags = selectionFlags;
    return noErr;
}

OSStatus GetDataBrowserSelectionFlags(ControlRef browser, DataBrowserSelectionFlags* selectionFlags)
{
    Browser* b = BrowserOf(browser);
    if (!b)
        return errUnknownControl;
    if (!selectionFlags)
        return paramErr;
    *selectionFlags = b->selectionFlags;
    return noErr;
}

OSStatus SetDataBrowserSortProperty(ControlRef browser, DataBrowserPropertyID property)
{
    Browser* b = BrowserOf(browser);
    if (!b)
        return errUnknownControl;
    if (property != 0 && !ColumnOf(*b, property))
        return errDataBrowserPropertyNotFound;
    if (b->sortProperty != property) {
        b->sortProperty = property;
        Resort(*b);
    }
    return noErr;
}

OSStatus GetDataBrowserSortProperty(ControlRef browser, DataBrowserPropertyID* property)
{
    Browser* b = BrowserOf(browser);
    if (!b)
        return errUnknownControl;
    if (!property)
        return paramErr;
    *property = b->sortProperty;
    return noErr;
}

OSStatus SetDataBrowserSortOrder(ControlRef browser, DataBrowserSortOrder order)
{
    Browser* b = BrowserOf(browser);
    if (!b)
        return errUnknownControl;
    if (order > kDataBrowserOrderDecreasing)
        return paramErr;
    if (b->sortOrder != order) {
        b->sortOrder = order;
        Resort(*b);
    }
    return noErr;
}

OSStatus GetDataBrowserSortOrder(ControlRef browser, DataBrowserSortOrder* order)
{
    Browser* b = BrowserOf(browser);
    if (!b)
        return errUnknownControl;
    if (!order)
        return paramErr;
    *order = b->sortOrder;
    return noErr;
}

OSStatus SetDataBrowserTableViewHiliteStyle(ControlRef browser, DataBrowserTableViewHiliteStyle hiliteStyle)
{
    Browser* b = BrowserOf(browser);
    if (!b)
        return errUnknownControl;
    if (hiliteStyle > kDataBrowserTableViewFillHilite)
        return paramErr;
    b->hiliteStyle = hiliteStyle;
    Redraw(*b);
    return noErr;
}

OSStatus GetDataBrowserTableViewHiliteStyle(ControlRef browser, DataBrowserTableViewHiliteStyle* hiliteStyle)
{
    Browser* b = BrowserOf(browser);
    if (!b)
        return errUnknownControl;
    if (!hiliteStyle)
        return paramErr;
    *hiliteStyle = b->hiliteStyle;
    return noErr;
}

OSStatus SetDataBrowserListViewUsePlainBackground(ControlRef browser, Boolean usePlainBackground)
{
    Browser* b = BrowserOf(browser);
    if (!b)
        return errUnknownControl;
    b->plainBackground = usePlainBackground;
    Redraw(*b);
    return noErr;
}

OSStatus GetDataBrowserListViewUsePlainBackground(ControlRef browser, Boolean* usePlainBackground)
{
    Browser* b = BrowserOf(browser);
    if (!b)
        return errUnknownControl;
    if (!usePlainBackground)
        return paramErr;
    *usePlainBackground = b->plainBackground;
    return noErr;
}

OSStatus SetDataBrowserMetric(ControlRef browser, DataBrowserMetric metric, Boolean useDefaultValue, CGFloat value)
{
    Browser* b = BrowserOf(browser);
    if (!b)
        return errUnknownControl;
    if (metric < kDataBrowserMetricCellContentInset || metric > kDataBrowserMetricDisclosureColumnPerDepthGap ||
        !std::isfinite(value) || value < 0)
        return paramErr;
    b->metricSet[metric] = !useDefaultValue;
    b->metrics[metric] = useDefaultValue ? 0 : value;
    PlaceEditor(*b);
    Redraw(*b);
    return noErr;
}

OSStatus GetDataBrowserMetric(ControlRef browser, DataBrowserMetric metric, Boolean* outUsingDefaultValue,
                              CGFloat* outValue)
{
    Browser* b = BrowserOf(browser);
    if (!b)
        return errUnknownControl;
    if (metric < kDataBrowserMetricCellContentInset || metric > kDataBrowserMetricDisclosureColumnPerDepthGap)
        return paramErr;
    if (outUsingDefaultValue)
        *outUsingDefaultValue = !b->metricSet[metric];
    if (outValue)
        *outValue = Metric(*b, metric);
    return noErr;
}
