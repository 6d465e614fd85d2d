// What the data browser's files share: the browser's state kept on its
// view, the questions it asks its item-data callback, its geometry, and the
// editor, items and tracking each file gives the others.
#pragma once

#include "DataBrowser.h"
#include "HIToolboxInternal.h"

#include <unordered_map>
#include <vector>

struct OpaqueDataBrowserItemData {
    DataBrowserItemID item = kDataBrowserNoItem;
    DataBrowserPropertyID property = kDataBrowserItemNoProperty;
    bool hasText = false, hasIcon = false, hasButton = false, hasBoolean = false, hasValue = false;
    CFStringRef text = nullptr;  // owned
    IconRef icon = nullptr;      // acquired
    ThemeButtonValue button = kThemeButtonOff;
    Boolean boolean = false;
    SInt32 value = 0;

    OpaqueDataBrowserItemData() = default;
    OpaqueDataBrowserItemData(const OpaqueDataBrowserItemData&) = delete;
    OpaqueDataBrowserItemData& operator=(const OpaqueDataBrowserItemData&) = delete;
    ~OpaqueDataBrowserItemData();
};

namespace databrowser {

struct Column {
    DataBrowserPropertyID property = 0;
    DataBrowserPropertyType type = kDataBrowserTextType;
    DataBrowserPropertyFlags flags = 0;
    UInt16 width = 100, minimumWidth = 0, maximumWidth = 0xFFFF;
    CFStringRef title = nullptr;  // owned
    DataBrowserSortOrder order = kDataBrowserOrderIncreasing;
};

struct Item {
    DataBrowserItemID container = kDataBrowserNoItem;
    std::vector<DataBrowserItemID> children;
    bool selected = false;
    bool open = false;
    UInt16 height = 0;  // 0: the browser's row height
};

struct Row {
    DataBrowserItemID item;
    int depth;
    CGFloat top;  // in the content, before the header and scrolling
    CGFloat height;
};

struct Browser {
    HIViewRef view = nullptr;
    std::vector<Column> columns;
    std::unordered_map<DataBrowserItemID, Item> items;
    std::vector<DataBrowserItemID> roots;
    DataBrowserCallbacks callbacks{};
    DataBrowserCustomCallbacks custom{};
    DataBrowserItemID target = kDataBrowserNoItem;
    OptionBits attributes = 0;
    DataBrowserSelectionFlags selectionFlags = 0;
    DataBrowserPropertyID sortProperty = 0;
    DataBrowserSortOrder sortOrder = kDataBrowserOrderIncreasing;
    DataBrowserPropertyID disclosure = 0;
    bool expandableRows = false;
    UInt16 rowHeight = 18;
    UInt16 headerHeight = 17;
    bool variableWidth = true, variableHeight = false;
    UInt32 scrollTop = 0, scrollLeft = 0;
    bool plainBackground = true;
    DataBrowserTableViewHiliteStyle hiliteStyle = kDataBrowserTableViewFillHilite;
    bool drawsFrame = false;
    bool horizontalScrollBar = true, verticalScrollBar = true;
    // The scroll bars shown (subviews, made when first needed), and whether
    // they are being set (their changes are then no user's).
    HIViewRef verticalBar = nullptr, horizontalBar = nullptr;
    bool placingBars = false;
    CGFloat metrics[6] = {};
    bool metricSet[6] = {};
    bool warnedColumnView = false;
    // Rows shown, rebuilt when items come, go, open or close.
    std::vector<Row> rows;
    bool rowsDirty = true;
    // The click being tracked.
    UInt32 clickCount = 1;
    DataBrowserItemID pressedItem = kDataBrowserNoItem;
    bool narrowOnRelease = false;
    HIPoint pressPoint = {};
    bool dragStarted = false;
    // A drag arriving over the browser: the item under it, and whether the
    // accept-drag callback took the drag there.
    DataBrowserItemID dropItem = kDataBrowserNoItem;
    bool dropAccepted = false;
    // The built-in editor.
    HIViewRef editor = nullptr;  // a subview, kept hidden between sessions
    DataBrowserItemID editItem = kDataBrowserNoItem;
    DataBrowserPropertyID editProperty = 0;
    // Callbacks may dispose of the view: the state outlives the call.
    int busy = 0;
    bool disposed = false;

    Browser() = default;
    Browser(const Browser&) = delete;
    Browser& operator=(const Browser&) = delete;
    ~Browser();
};

// The browser of a data browser view (nil for anything else or a view gone).
Browser* BrowserOf(ControlRef control);

// Keeps the browser while callbacks run; Alive() is false once its view went.
class Hold {
public:
    explicit Hold(Browser* b);
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    bool Alive() const { return !browser_->disposed; }

private:
    Browser* browser_;
};

// ---- questions and news for the callbacks ----

// Asks the item-data callback; its status (errDataBrowserPropertyNotSupported without one).
OSStatus Ask(Browser& b, DataBrowserItemID item, DataBrowserPropertyID property, OpaqueDataBrowserItemData& data,
             DataBrowserPropertyID column = 0);
// A Boolean property, or `fallback` when the callback does not answer one.
bool AskFlag(Browser& b, DataBrowserItemID item, DataBrowserPropertyID property, bool fallback,
             DataBrowserPropertyID column = 0);
// A check box's value from what the callback answered (a Boolean counts).
inline ThemeButtonValue ButtonValueOf(const OpaqueDataBrowserItemData& data)
{
    if (data.hasButton)
        return data.button;
    return data.hasBoolean && data.boolean ? ThemeButtonValue(kThemeButtonOn) : ThemeButtonValue(kThemeButtonOff);
}
void Notify(Browser& b, DataBrowserItemID item, DataBrowserItemNotification message);

// ---- rows and geometry ----

const std::vector<Row>& Rows(Browser& b);
// The row of an item shown, -1 for none.
int RowOf(Browser& b, DataBrowserItemID item);
int RowAt(Browser& b, CGFloat y);  // y in control coordinates
const Column* ColumnOf(const Browser& b, DataBrowserPropertyID property);
CGFloat ColumnLeft(const Browser& b, const Column& column);  // control coordinates
HIRect ViewBounds(const Browser& b);
CGFloat Metric(const Browser& b, DataBrowserMetric metric);
bool IsContainer(Browser& b, DataBrowserItemID item);
// A part of a cell (control coordinates); false when the cell has no such part.
bool PartBounds(Browser& b, int row, const Column& column, DataBrowserPropertyPart part, HIRect* out);
void Redraw(Browser& b);

// ---- scrolling (DataBrowserScrollBars.cpp) ----

// The space the rows show in (below the header, beside the scroll bars),
// which bars it needs, and how far the content scrolls.
struct BrowserViewport {
    bool vertical = false, horizontal = false;
    CGFloat thickness = 0;  // of a scroll bar
    CGFloat width = 0, height = 0;
    UInt32 maximumTop = 0, maximumLeft = 0;
};
BrowserViewport ViewportOf(Browser& b);
// Keeps the scroll position within the content, and the scroll bars
// (shown, hidden, their range and value) with it; after anything that
// changes the rows, the columns, the header or the bounds.
void ClampScroll(Browser& b);
void PlaceScrollBars(Browser& b, const BrowserViewport& viewport);
// The browser's bounds changed (installed on each browser).
OSStatus BoundsHandler(EventHandlerCallRef, EventRef event, void* refCon);

// Mac virtual key codes of the keys the browser and its editor take.
constexpr UInt32 kVK_Escape = 53;
constexpr UInt32 kVK_DownArrow = 125;
constexpr UInt32 kVK_UpArrow = 126;

// ---- the built-in editor (DataBrowserEditing.cpp) ----

// Ends the session of the editor, handing its text to the item-data callback when `commit`.
void EndEdit(Browser& b, bool commit);
// Moves the editor over its cell again, after the rows or columns moved.
void PlaceEditor(Browser& b);

// ---- items (DataBrowserItems.cpp) ----

void Resort(Browser& b);
void ChangeSelection(Browser& b, const std::vector<DataBrowserItemID>& leave,
                     const std::vector<DataBrowserItemID>& join);
std::vector<DataBrowserItemID> Selection(Browser& b);
OSStatus OpenContainer(Browser& b, DataBrowserItemID id);
OSStatus CloseContainer(Browser& b, DataBrowserItemID id);

// ---- the user (DataBrowserTracking.cpp) ----

bool Selectable(Browser& b, DataBrowserItemID id);
void AssignSelection(Browser& b, const std::vector<DataBrowserItemID>& wanted);
// The view kind's behaviour, and the handlers installed on each browser.
ControlPartCode HitTestBrowser(HIViewRef view, HIPoint point);
ControlPartCode PressBrowser(HIViewRef view, HIPoint point, ControlPartCode, UInt32 modifiers);
void DragBrowser(HIViewRef view, HIPoint point, ControlPartCode);
ControlPartCode ReleaseBrowser(HIViewRef view, HIPoint, ControlPartCode, UInt32);
OSStatus KeyBrowser(HIViewRef view, EventRef event);
OSStatus ClickHandler(EventHandlerCallRef, EventRef event, void* refCon);
OSStatus WheelHandler(EventHandlerCallRef, EventRef event, void* refCon);
OSStatus DropHandler(EventHandlerCallRef, EventRef event, void* refCon);

// ---- nibs (DataBrowserNib.cpp) ----

}  // namespace databrowser

// Lets nibs hold data browsers (kind "datb").
void HIToolboxRegisterDataBrowserNibKind();

namespace databrowser {

// ---- drawing (DataBrowserDrawing.cpp) ----

void DrawBrowser(HIViewRef view, CGContextRef context);

}  // namespace databrowser
