// The data browser's items: the outline of containers and children, its
// order by the sort property, the selection, and what the callbacks
// answer about each item.
#include "DataBrowserInternal.h"

#include <algorithm>
#include <cmath>

using namespace databrowser;

namespace databrowser {

// ---- items ----

namespace {

std::vector<DataBrowserItemID>* ChildrenOf(Browser& b, DataBrowserItemID container)
{
    if (container == kDataBrowserNoItem || container == b.target)
        return &b.roots;
    auto found = b.items.find(container);
    return found == b.items.end() || !found->second.open ? nullptr : &found->second.children;
}

DataBrowserItemState StateOf(const Item& item)
{
    return (item.selected ? DataBrowserItemState(kDataBrowserItemIsSelected) : 0) |
           (item.open ? DataBrowserItemState(kDataBrowserContainerIsOpen) : 0);
}

bool Matches(DataBrowserItemState have, DataBrowserItemState want)
{
    return want == kDataBrowserItemAnyState || (have & want) == want;
}

// The items of a container in row order (children of open containers after
// their container when `recurse`).
void Collect(Browser& b, const std::vector<DataBrowserItemID>& ids, bool recurse, DataBrowserItemState state,
             std::vector<DataBrowserItemID>& out)
{
    for (DataBrowserItemID id : ids) {
        auto found = b.items.find(id);
        if (found == b.items.end())
            continue;
        if (Matches(StateOf(found->second), state))
            out.push_back(id);
        if (recurse)
            Collect(b, found->second.children, true, state, out);
    }
}

bool SortsBy(const Browser& b, DataBrowserPropertyID property)
{
    return b.callbacks.u.v1.itemCompareCallback && property != 0 && b.sortOrder != kDataBrowserOrderUndefined;
}

// Whether `one` goes before `two` in the order of the sort property.
bool Before(Browser& b, DataBrowserItemID one, DataBrowserItemID two, DataBrowserPropertyID property)
{
    if (b.sortOrder == kDataBrowserOrderDecreasing)
        return b.callbacks.u.v1.itemCompareCallback(b.view, two, one, property);
    return b.callbacks.u.v1.itemCompareCallback(b.view, one, two, property);
}

void SortChildren(Browser& b, std::vector<DataBrowserItemID>& ids)
{
    if (!SortsBy(b, b.sortProperty))
        return;
    std::vector<DataBrowserItemID> sorted = ids;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&](DataBrowserItemID one, DataBrowserItemID two) { return Before(b, one, two, b.sortProperty); });
    ids = sorted;
    for (DataBrowserItemID id : sorted) {
        auto found = b.items.find(id);
        if (found != b.items.end() && !found->second.children.empty())
            SortChildren(b, found->second.children);
    }
}

}  // namespace

void Resort(Browser& b)
{
    Hold hold(&b);
    SortChildren(b, b.roots);
    b.rowsDirty = true;
    Redraw(b);
}

// Deselects the items in the order given (those selected), then selects the
// others; one notification per item.
void ChangeSelection(Browser& b, const std::vector<DataBrowserItemID>& leave,
                     const std::vector<DataBrowserItemID>& join)
{
    Hold hold(&b);
    for (DataBrowserItemID id : leave) {
        auto found = b.items.find(id);
        if (found == b.items.end() || !found->second.selected)
            continue;
        found->second.selected = false;
        Notify(b, id, kDataBrowserItemDeselected);
        if (!hold.Alive())
            return;
    }
    for (DataBrowserItemID id : join) {
        auto found = b.items.find(id);
        if (found == b.items.end() || found->second.selected)
            continue;
        found->second.selected = true;
        Notify(b, id, kDataBrowserItemSelected);
        if (!hold.Alive())
            return;
    }
    Redraw(b);
}

std::vector<DataBrowserItemID> Selection(Browser& b)
{
    std::vector<DataBrowserItemID> out;
    Collect(b, b.roots, true, kDataBrowserItemIsSelected, out);
    return out;
}

namespace {

// Removes one item: its children first (deepest first), its selection, then itself.
void RemoveItem(Browser& b, DataBrowserItemID id)
{
    auto found = b.items.find(id);
    if (found == b.items.end())
        return;
    const std::vector<DataBrowserItemID> children = found->second.children;
    for (auto child = children.rbegin(); child != children.rend() && !b.disposed; ++child)
        RemoveItem(b, *child);
    if (b.disposed)
        return;
    found = b.items.find(id);
    if (found == b.items.end())
        return;
    if (b.editItem == id)
        EndEdit(b, false);
    if (b.disposed)
        return;
    found = b.items.find(id);
    if (found == b.items.end())
        return;
    if (found->second.selected) {
        ChangeSelection(b, {id}, {});
        if (b.disposed)
            return;
        found = b.items.find(id);
        if (found == b.items.end())
            return;
    }
    const DataBrowserItemID container = found->second.container;
    if (std::vector<DataBrowserItemID>* siblings = ChildrenOf(b, container))
        siblings->erase(std::remove(siblings->begin(), siblings->end(), id), siblings->end());
    b.items.erase(id);
    b.rowsDirty = true;
    Notify(b, id, kDataBrowserItemRemoved);
}

}  // namespace

OSStatus OpenContainer(Browser& b, DataBrowserItemID id)
{
    auto found = b.items.find(id);
    if (found == b.items.end())
        return errDataBrowserItemNotFound;
    if (found->second.open)
        return noErr;
    Hold hold(&b);
    if (!IsContainer(b, id))
        return errDataBrowserItemNotFound;
    found = b.items.find(id);
    if (!hold.Alive() || found == b.items.end())
        return errDataBrowserItemNotFound;
    found->second.open = true;
    b.rowsDirty = true;
    Notify(b, id, kDataBrowserContainerOpened);
    if (hold.Alive()) {
        ClampScroll(b);
        PlaceEditor(b);
        Redraw(b);
    }
    return noErr;
}

OSStatus CloseContainer(Browser& b, DataBrowserItemID id)
{
    auto found = b.items.find(id);
    if (found == b.items.end())
        return errDataBrowserItemNotFound;
    if (!found->second.open)
        return noErr;
    Hold hold(&b);
    Notify(b, id, kDataBrowserContainerClosing);
    found = b.items.find(id);
    if (!hold.Alive() || found == b.items.end())
        return noErr;
    const std::vector<DataBrowserItemID> children = found->second.children;
    for (auto child = children.rbegin(); child != children.rend() && hold.Alive(); ++child)
        RemoveItem(b, *child);
    if (!hold.Alive())
        return noErr;
    found = b.items.find(id);
    if (found != b.items.end()) {
        found->second.open = false;
        found->second.children.clear();
    }
    b.rowsDirty = true;
    Notify(b, id, kDataBrowserContainerClosed);
    if (hold.Alive()) {
        ClampScroll(b);
        PlaceEditor(b);
        Redraw(b);
    }
    return noErr;
}

}  // namespace databrowser

// ---- items ----

OSStatus AddDataBrowserItems(ControlRef browser, DataBrowserItemID container, ItemCount numItems,
                             const DataBrowserItemID* items, DataBrowserPropertyID preSortProperty)
{
    Browser* b = BrowserOf(browser);
    if (!b)
        return errUnknownControl;
    if (numItems > 0 && !items)
        return paramErr;
    if (!ChildrenOf(*b, container))
        return errDataBrowserItemNotFound;
    Hold hold(b);
    const std::vector<DataBrowserItemID> wanted(items, items + numItems);
    const DataBrowserPropertyID sortBy = preSortProperty ? preSortProperty : b->sortProperty;
    for (DataBrowserItemID id : wanted) {
        std::vector<DataBrowserItemID>* siblings = ChildrenOf(*b, container);
        if (!siblings)
            return errDataBrowserItemNotFound;  // the container closed meanwhile
        if (id == kDataBrowserNoItem || b->items.count(id))
            return errDataBrowserItemNotAdded;
        Item item;
        item.container = container == b->target ? kDataBrowserNoItem : container;
        b->items.emplace(id, item);
        auto at = siblings->end();
        if (SortsBy(*b, sortBy)) {
            const std::vector<DataBrowserItemID> current = *siblings;
            size_t index = current.size();
            for (size_t i = 0; i < current.size(); ++i) {
                if (Before(*b, id, current[i], sortBy)) {
                    index = i;
                    break;
                }
            }
            if (!hold.Alive())
                return noErr;
            siblings = ChildrenOf(*b, container);
            if (!siblings)
                return errDataBrowserItemNotFound;
            at = siblings->begin() + long(std::min(index, siblings->size()));
        }
        siblings->insert(at, id);
        b->rowsDirty = true;
        Notify(*b, id, kDataBrowserItemAdded);
        if (!hold.Alive())
            return noErr;
    }
    ClampScroll(*b);
    PlaceEditor(*b);
    Redraw(*b);
    return noErr;
}

OSStatus RemoveDataBrowserItems(ControlRef browser, DataBrowserItemID container, ItemCount numItems,
                                const DataBrowserItemID* items, DataBrowserPropertyID)
{
    Browser* b = BrowserOf(browser);
    if (!b)
        return errUnknownControl;
    if (numItems > 0 && !items)
        return paramErr;
    const std::vector<DataBrowserItemID>* siblings = ChildrenOf(*b, container);
    if (!siblings)
        return errDataBrowserItemNotFound;
    Hold hold(b);
    const std::vector<DataBrowserItemID> wanted =
        numItems > 0 ? std::vector<DataBrowserItemID>(items, items + numItems) : *siblings;
    const DataBrowserItemID inside = container == b->target ? kDataBrowserNoItem : container;
    for (DataBrowserItemID id : wanted) {
        auto found = b->items.find(id);
        if (found == b->items.end() || found->second.container != inside)
            return errDataBrowserItemNotFound;
        RemoveItem(*b, id);
        if (!hold.Alive())
            return noErr;
    }
    ClampScroll(*b);
    PlaceEditor(*b);
    Redraw(*b);
    return noErr;
}

OSStatus UpdateDataBrowserItems(ControlRef browser, DataBrowserItemID container, ItemCount numItems,
                                const DataBrowserItemID* items, DataBrowserPropertyID, DataBrowserPropertyID)
{
    Browser* b = BrowserOf(browser);
    if (!b)
        return errUnknownControl;
    if (numItems > 0 && !items)
        return paramErr;
    // The browser asks for every value it shows as it draws: updating is redrawing.
    for (ItemCount i = 0; i < numItems; ++i)
        if (!b->items.count(items[i]))
            return errDataBrowserItemNotFound;
    (void)container;
    Redraw(*b);
    return noErr;
}

OSStatus GetDataBrowserItemCount(ControlRef browser, DataBrowserItemID container, Boolean recurse,
                                 DataBrowserItemState state, ItemCount* numItems)
{
    Browser* b = BrowserOf(browser);
    if (!b)
        return errUnknownControl;
    if (!numItems)
        return paramErr;
    const std::vector<DataBrowserItemID>* children = ChildrenOf(*b, container);
    if (!children) {
        if (!b->items.count(container))
            return errDataBrowserItemNotFound;
        *numItems = 0;  // a closed container holds nothing
        return noErr;
    }
    std::vector<DataBrowserItemID> found;
    Collect(*b, *children, recurse, state, found);
    *numItems = found.size();
    return noErr;
}

OSStatus ForEachDataBrowserItem(ControlRef browser, DataBrowserItemID container, Boolean recurse,
                                DataBrowserItemState state, DataBrowserItemUPP callback, void* clientData)
{
    Browser* b = BrowserOf(browser);
    if (!b)
        return errUnknownControl;
    if (!callback)
        return paramErr;
    const std::vector<DataBrowserItemID>* children = ChildrenOf(*b, container);
    if (!children)
        return b->items.count(container) ? noErr : errDataBrowserItemNotFound;
    // A snapshot: the callback may change the list as it goes.
    std::vector<DataBrowserItemID> snapshot;
    Collect(*b, *children, recurse, state, snapshot);
    Hold hold(b);
    for (DataBrowserItemID id : snapshot) {
        auto found = b->items.find(id);
        if (found == b->items.end())
            continue;  // removed before its turn
        const DataBrowserItemState now = StateOf(found->second);
        if (!Matches(now, state))
            continue;
        callback(id, now, clientData);
        if (!hold.Alive())
            break;
    }
    return noErr;
}

OSStatus GetDataBrowserItemState(ControlRef browser, DataBrowserItemID item, DataBrowserItemState* state)
{
    Browser* b = BrowserOf(browser);
    if (!b)
        return errUnknownControl;
    if (!state)
        return paramErr;
    auto found = b->items.find(item);
    if (found == b->items.end())
        return errDataBrowserItemNotFound;
    *state = StateOf(found->second) |
             (b->dropAccepted && b->dropItem == item ? DataBrowserItemState(kDataBrowserItemIsDragTarget) : 0);
    return noErr;
}

Boolean IsDataBrowserItemSelected(ControlRef browser, DataBrowserItemID item)
{
    Browser* b = BrowserOf(browser);
    if (!b)
        return false;
    auto found = b->items.find(item);
    return found != b->items.end() && found->second.selected;
}

OSStatus SetDataBrowserSelectedItems(ControlRef browser, ItemCount numItems, const DataBrowserItemID* items,
                                     DataBrowserSetOption operation)
{
    Browser* b = BrowserOf(browser);
    if (!b)
        return errUnknownControl;
    if ((numItems > 0 && !items) || operation > kDataBrowserItemsRemove)
        return paramErr;
    Hold hold(b);
    std::vector<DataBrowserItemID> given;
    if (numItems == 0 && operation == kDataBrowserItemsAssign) {
        for (const Row& row : Rows(*b))
            given.push_back(row.item);
    } else {
        given.assign(items, items + numItems);
    }
    std::vector<DataBrowserItemID> known;
    for (DataBrowserItemID id : given) {
        if (!b->items.count(id) || std::find(known.begin(), known.end(), id) != known.end())
            continue;
        if (operation != kDataBrowserItemsRemove && !b->items[id].selected && !Selectable(*b, id))
            continue;
        if (!hold.Alive())
            return noErr;
        known.push_back(id);
    }
    const bool onlyOne = b->selectionFlags & kDataBrowserSelectOnlyOne;
    switch (operation) {
    case kDataBrowserItemsAssign:
        if (onlyOne && known.size() > 1)
            known = {known.back()};
        AssignSelection(*b, known);
        break;
    case kDataBrowserItemsAdd:
        if (onlyOne) {
            if (!known.empty())
                AssignSelection(*b, {known.back()});
        } else {
            ChangeSelection(*b, {}, known);
        }
        break;
    case kDataBrowserItemsRemove:
        ChangeSelection(*b, known, {});
        break;
    case kDataBrowserItemsToggle: {
        std::vector<DataBrowserItemID> leave, join;
        for (DataBrowserItemID id : known)
            (b->items[id].selected ? leave : join).push_back(id);
        if (onlyOne && !join.empty()) {
            AssignSelection(*b, {join.back()});
            break;
        }
        ChangeSelection(*b, leave, join);
        break;
    }
    default:
        break;
    }
    return noErr;
}

OSStatus GetDataBrowserSelectionAnchor(ControlRef browser, DataBrowserItemID* first, DataBrowserItemID* last)
{
    Browser* b = BrowserOf(browser);
    if (!b)
        return errUnknownControl;
    if (!first || !last)
        return paramErr;
    const std::vector<DataBrowserItemID> selection = Selection(*b);
    *first = selection.empty() ? kDataBrowserNoItem : selection.front();
    *last = selection.empty() ? kDataBrowserNoItem : selection.back();
    return noErr;
}

OSStatus RevealDataBrowserItem(ControlRef browser, DataBrowserItemID item, DataBrowserPropertyID,
                               DataBrowserRevealOptions options)
{
    Browser* b = BrowserOf(browser);
    if (!b)
        return errUnknownControl;
    const int row = RowOf(*b, item);
    if (row < 0)
        return errDataBrowserItemNotFound;
    const Row& r = Rows(*b)[size_t(row)];
    const CGFloat visible = ViewportOf(*b).height;
    CGFloat top = b->scrollTop;
    if (options & kDataBrowserRevealAndCenterInView)
        top = r.top + r.height / 2 - visible / 2;
    else if (r.top < top)
        top = r.top;
    else if (r.top + r.height > top + visible)
        top = r.top + r.height - visible;
    b->scrollTop = UInt32(std::max<CGFloat>(0, std::floor(top)));
    ClampScroll(*b);
    PlaceEditor(*b);
    Redraw(*b);
    return noErr;
}

OSStatus OpenDataBrowserContainer(ControlRef browser, DataBrowserItemID container)
{
    Browser* b = BrowserOf(browser);
    return b ? OpenContainer(*b, container) : errUnknownControl;
}

OSStatus CloseDataBrowserContainer(ControlRef browser, DataBrowserItemID container)
{
    Browser* b = BrowserOf(browser);
    return b ? CloseContainer(*b, container) : errUnknownControl;
}

OSStatus SetDataBrowserTarget(ControlRef browser, DataBrowserItemID target)
{
    Browser* b = BrowserOf(browser);
    if (!b)
        return errUnknownControl;
    if (b->target == target)
        return noErr;
    b->target = target;
    Notify(*b, target, kDataBrowserTargetChanged);
    return noErr;
}

OSStatus GetDataBrowserTarget(ControlRef browser, DataBrowserItemID* target)
{
    Browser* b = BrowserOf(browser);
    if (!b)
        return errUnknownControl;
    if (!target)
        return paramErr;
    *target = b->target;
    return noErr;
}

OSStatus GetDataBrowserItemPartBounds(ControlRef browser, DataBrowserItemID item, DataBrowserPropertyID property,
                                      DataBrowserPropertyPart part, Rect* bounds)
{
    Browser* b = BrowserOf(browser);
    if (!b)
        return errUnknownControl;
    if (!bounds)
        return paramErr;
    const int row = RowOf(*b, item);
    if (row < 0)
        return errDataBrowserItemNotFound;
    const Column* column = ColumnOf(*b, property);
    if (!column)
        return errDataBrowserPropertyNotFound;
    HIRect r = CGRectZero;
    if (!PartBounds(*b, row, *column, part, &r))
        return errDataBrowserInvalidPropertyPart;
    bounds->left = SInt16(std::floor(r.origin.x));
    bounds->top = SInt16(std::floor(r.origin.y));
    bounds->right = SInt16(std::floor(CGRectGetMaxX(r)));
    bounds->bottom = SInt16(std::floor(CGRectGetMaxY(r)));
    return noErr;
}

// ---- item data ----

namespace {

OpaqueDataBrowserItemData* AsItemData(DataBrowserItemDataRef itemData)
{
    return itemData;
}

}  // namespace

OSStatus SetDataBrowserItemDataText(DataBrowserItemDataRef itemData, CFStringRef theData)
{
    OpaqueDataBrowserItemData* d = AsItemData(itemData);
    if (!d || (theData && CFGetTypeID(theData) != CFStringGetTypeID()))
        return paramErr;
    CFStringRef copy = theData ? CFStringCreateCopy(nullptr, theData) : nullptr;
    if (d->text)
        CFRelease(d->text);
    d->text = copy;
    d->hasText = copy != nullptr;
    return noErr;
}

OSStatus GetDataBrowserItemDataText(DataBrowserItemDataRef itemData, CFStringRef* theData)
{
    OpaqueDataBrowserItemData* d = AsItemData(itemData);
    if (!d || !theData)
        return paramErr;
    if (!d->hasText || !d->text)
        return errDataBrowserInvalidPropertyData;
    *theData = CFStringCreateCopy(nullptr, d->text);
    return noErr;
}

OSStatus SetDataBrowserItemDataIcon(DataBrowserItemDataRef itemData, IconRef theData)
{
    OpaqueDataBrowserItemData* d = AsItemData(itemData);
    if (!d)
        return paramErr;
    if (theData && !IsValidIconRef(theData))
        return invalidIconRefErr;
    if (theData)
        AcquireIconRef(theData);
    if (d->icon)
        ReleaseIconRef(d->icon);
    d->icon = theData;
    d->hasIcon = theData != nullptr;
    return noErr;
}

OSStatus GetDataBrowserItemDataIcon(DataBrowserItemDataRef itemData, IconRef* theData)
{
    OpaqueDataBrowserItemData* d = AsItemData(itemData);
    if (!d || !theData)
        return paramErr;
    if (!d->hasIcon)
        return errDataBrowserInvalidPropertyData;
    *theData = d->icon;
    return noErr;
}

OSStatus SetDataBrowserItemDataButtonValue(DataBrowserItemDataRef itemData, ThemeButtonValue theData)
{
    OpaqueDataBrowserItemData* d = AsItemData(itemData);
    if (!d || theData < kThemeButtonOff || theData > kThemeButtonMixed)
        return paramErr;
    d->button = theData;
    d->hasButton = true;
    return noErr;
}

OSStatus GetDataBrowserItemDataButtonValue(DataBrowserItemDataRef itemData, ThemeButtonValue* theData)
{
    OpaqueDataBrowserItemData* d = AsItemData(itemData);
    if (!d || !theData)
        return paramErr;
    if (!d->hasButton)
        return errDataBrowserInvalidPropertyData;
    *theData = d->button;
    return noErr;
}

OSStatus SetDataBrowserItemDataBooleanValue(DataBrowserItemDataRef itemData, Boolean theData)
{
    OpaqueDataBrowserItemData* d = AsItemData(itemData);
    if (!d)
        return paramErr;
    d->boolean = theData != 0;
    d->hasBoolean = true;
    return noErr;
}

OSStatus GetDataBrowserItemDataBooleanValue(DataBrowserItemDataRef itemData, Boolean* theData)
{
    OpaqueDataBrowserItemData* d = AsItemData(itemData);
    if (!d || !theData)
        return paramErr;
    if (d->hasBoolean)
        *theData = d->boolean;
    else if (d->hasButton)
        *theData = d->button != kThemeButtonOff;
    else
        return errDataBrowserInvalidPropertyData;
    return noErr;
}

OSStatus SetDataBrowserItemDataValue(DataBrowserItemDataRef itemData, SInt32 theData)
{
    OpaqueDataBrowserItemData* d = AsItemData(itemData);
    if (!d)
        return paramErr;
    d->value = theData;
    d->hasValue = true;
    return noErr;
}

OSStatus GetDataBrowserItemDataValue(DataBrowserItemDataRef itemData, SInt32* theData)
{
    OpaqueDataBrowserItemData* d = AsItemData(itemData);
    if (!d || !theData)
        return paramErr;
    if (!d->hasValue)
        return errDataBrowserInvalidPropertyData;
    *theData = d->value;
    return noErr;
}

OSStatus GetDataBrowserItemDataProperty(DataBrowserItemDataRef itemData, DataBrowserPropertyID* theData)
{
    OpaqueDataBrowserItemData* d = AsItemData(itemData);
    if (!d || !theData)
        return paramErr;
    *theData = d->property;
    return noErr;
}

OSStatus GetDataBrowserItemDataItemID(DataBrowserItemDataRef itemData, DataBrowserItemID* theData)
{
    OpaqueDataBrowserItemData* d = AsItemData(itemData);
    if (!d || !theData)
        return paramErr;
    *theData = d->item;
    return noErr;
}
