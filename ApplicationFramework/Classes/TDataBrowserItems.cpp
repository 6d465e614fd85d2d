// The selection and the items: selecting, counting, revealing, adding and
// removing items, rows and their bounds, scrolling and the view's height.
#include "TDataBrowserUnit.h"

#include <Units/Utilities/CarbonUtilities.h>

#include <vector>

namespace {

std::vector<DataBrowserItemID> SelectedItems(ControlRef control, bool deep,
                                             std::vector<DataBrowserItemState>* states = nullptr)
{
    struct Visit {
        std::vector<DataBrowserItemID> items;
        std::vector<DataBrowserItemState>* states;
    } visit{{}, states};
    if (control == nullptr)
        return {};
    Err = ForEachDataBrowserItem(
        control, kDataBrowserNoItem, deep, kDataBrowserItemIsSelected,
        [](DataBrowserItemID item, DataBrowserItemState state, void* data) {
            Visit* v = static_cast<Visit*>(data);
            v->items.push_back(item);
            if (v->states != nullptr)
                v->states->push_back(state);
        },
        &visit);
    return visit.items;
}

}  // namespace

// ---- selection and items ----

void TDataBrowser::ClearSelection(bool deep)
{
    std::vector<DataBrowserItemState> states;
    const std::vector<DataBrowserItemID> items = SelectedItems(GetControlRef(), deep, &states);
    if (items.empty())
        return;
    Retain();
    BeginSelectionBatch();
    for (size_t i = 0; i < items.size(); ++i)
        HandleRemoveItem(items[i], states[i]);
    EndSelectionBatch();
    Release();
}

void TDataBrowser::SelectRow(UInt32 row)
{
    const DataBrowserItemID item = GetRowItem(row);
    if (item != 0)
        SetSingleSelection(item);
}

UInt32 TDataBrowser::SelectedRow()
{
    DataBrowserItemID first = 0, last = 0;
    Err = GetDataBrowserSelectionAnchor(GetControlRef(), &first, &last);
    if (Err != noErr || first == 0)
        return 0;
    const SInt32 row = GetItemRow(first);
    return row < 0 ? 0 : static_cast<UInt32>(row);
}

TTypeArray* TDataBrowser::CopySelection()
{
    const std::vector<DataBrowserItemID> items = SelectedItems(GetControlRef(), true);
    if (items.empty())
        return nullptr;
    TTypeArray* selection = TTypeArray::Create();
    for (DataBrowserItemID item : items)
        selection->AppendIntegerValue(static_cast<SInt32>(item));
    return selection;
}

DataBrowserItemID TDataBrowser::GetSingleSelection()
{
    DataBrowserItemID first = 0;
    ForEachDataBrowserItem(
        GetControlRef(), kDataBrowserNoItem, true, kDataBrowserItemIsSelected,
        [](DataBrowserItemID item, DataBrowserItemState, void* data) {
            DataBrowserItemID* out = static_cast<DataBrowserItemID*>(data);
            if (*out == 0)
                *out = item;
        },
        &first);
    return first;
}

void TDataBrowser::SetSingleSelection(DataBrowserItemID item)
{
    Err = SetDataBrowserSelectedItems(GetControlRef(), 1, &item, kDataBrowserItemsAssign);
    RevealItem(item);
}

void TDataBrowser::AppendSelection(DataBrowserItemID item)
{
    Err = SetDataBrowserSelectedItems(GetControlRef(), 1, &item, kDataBrowserItemsAdd);
}

void TDataBrowser::SelectAll()
{
    BeginSelectionBatch();
    Err = SetDataBrowserSelectedItems(GetControlRef(), 0, nullptr, kDataBrowserItemsAssign);
    EndSelectionBatch();
}

UInt32 TDataBrowser::CountItems(DataBrowserItemID container)
{
    ItemCount count = 0;
    Err = GetDataBrowserItemCount(GetControlRef(), container, false, kDataBrowserItemAnyState, &count);
    return Err == noErr ? static_cast<UInt32>(count) : 0;
}

UInt32 TDataBrowser::CountItems()
{
    ItemCount count = 0;
    Err = GetDataBrowserItemCount(GetControlRef(), kDataBrowserNoItem, true, kDataBrowserItemAnyState, &count);
    return Err == noErr ? static_cast<UInt32>(count) : 0;
}

UInt32 TDataBrowser::CountSelection()
{
    ItemCount count = 0;
    Err = GetDataBrowserItemCount(GetControlRef(), kDataBrowserNoItem, true, kDataBrowserItemIsSelected, &count);
    return Err == noErr ? static_cast<UInt32>(count) : 0;
}

void TDataBrowser::UpdateItems()
{
    if (GetControlRef() != nullptr)
        Err = HIViewSetNeedsDisplay(GetControlRef(), true);
}

void TDataBrowser::UpdateItem(DataBrowserItemID item, DataBrowserItemID container)
{
    Err = UpdateDataBrowserItems(GetControlRef(), container, 1, &item, kDataBrowserItemNoProperty,
                                 kDataBrowserItemNoProperty);
}

void TDataBrowser::AdjustViewHeight(SInt32 extraRows)
{
    ControlRef control = GetControlRef();
    if (control == nullptr)
        return;
    CGRect frame = GetFrame();
    const UInt32 oldHeight = static_cast<UInt32>(std::max<CGFloat>(0, std::trunc(frame.size.height)));
    const SInt64 rows = std::max<SInt64>(0, SInt64(CountItems()) + extraRows);
    const UInt32 newHeight = static_cast<UInt32>(rows * GetRowHeight());
    frame.size.height = newHeight;
    Err = HIViewSetFrame(control, &frame);
    viewHeight_ = newHeight;
    HandleHeightChanged(oldHeight, newHeight);
}

void TDataBrowser::ChangeViewHeight(bool shrink)
{
    const UInt32 oldHeight = viewHeight_;
    const UInt32 row = GetRowHeight();
    viewHeight_ = shrink ? (oldHeight > row ? oldHeight - row : 0) : oldHeight + row;
    HandleHeightChanged(oldHeight, viewHeight_);
}

void TDataBrowser::RevealItem(DataBrowserItemID item)
{
    Err = RevealDataBrowserItem(GetControlRef(), item, kDataBrowserItemNoProperty, kDataBrowserRevealOnly);
}

void TDataBrowser::OpenContainer(DataBrowserItemID item)
{
    Err = OpenDataBrowserContainer(GetControlRef(), item);
}

void TDataBrowser::CloseContainer(DataBrowserItemID item)
{
    Err = CloseDataBrowserContainer(GetControlRef(), item);
}

DataBrowserItemID TDataBrowser::GetRowItem(UInt32 row)
{
    DataBrowserItemID item = 0;
    Err = GetDataBrowserTableViewItemID(GetControlRef(), row, &item);
    return Err == noErr ? item : 0;
}

SInt32 TDataBrowser::GetItemRow(DataBrowserItemID item)
{
    DataBrowserTableViewRowIndex row = 0;
    Err = GetDataBrowserTableViewItemRow(GetControlRef(), item, &row);
    return Err == noErr ? static_cast<SInt32>(row) : -1;
}

UInt16 TDataBrowser::GetRowHeight()
{
    Boolean variableWidth = false, variableHeight = false;
    GetDataBrowserTableViewGeometry(GetControlRef(), &variableWidth, &variableHeight);
    if (variableHeight)
        return rowHeight_;
    UInt16 height = rowHeight_;
    Err = GetDataBrowserTableViewRowHeight(GetControlRef(), &height);
    return height;
}

CGRect TDataBrowser::GetItemBounds(DataBrowserItemID item, DataBrowserPropertyID property)
{
    ControlRef control = GetControlRef();
    if (property == kDataBrowserItemNoProperty)
        GetDataBrowserTableViewColumnProperty(control, 0, &property);
    Rect bounds{};
    Err = GetDataBrowserItemPartBounds(control, item, property, kDataBrowserPropertyContentPart, &bounds);
    return Err == noErr ? QDRectToCG(bounds) : CGRectZero;
}

CGRect TDataBrowser::GetEditTextBounds(DataBrowserItemID item, DataBrowserPropertyID property)
{
    return GetItemBounds(item, property);
}

void TDataBrowser::ResetScrolling()
{
    SetScrollPosition(CGPointZero);
}

CGPoint TDataBrowser::GetScrollPosition()
{
    UInt32 top = 0, left = 0;
    Err = GetDataBrowserScrollPosition(GetControlRef(), &top, &left);
    return CGPointMake(left, top);
}

void TDataBrowser::SetScrollPosition(CGPoint point)
{
    const UInt32 top = static_cast<UInt32>(std::max<CGFloat>(0, std::trunc(point.y)));
    const UInt32 left = static_cast<UInt32>(std::max<CGFloat>(0, std::trunc(point.x)));
    Err = SetDataBrowserScrollPosition(GetControlRef(), top, left);
}

void TDataBrowser::AddItem(DataBrowserItemID item, DataBrowserItemID container, DataBrowserPropertyID sortProperty)
{
    Err = AddDataBrowserItems(GetControlRef(), container, 1, &item, sortProperty);
}

void TDataBrowser::RemoveAll()
{
    Err = RemoveDataBrowserItems(GetControlRef(), kDataBrowserNoItem, 0, nullptr, kDataBrowserItemNoProperty);
}

void TDataBrowser::ClearContainer(DataBrowserItemID container)
{
    Err = RemoveDataBrowserItems(GetControlRef(), container, 0, nullptr, kDataBrowserItemNoProperty);
}

void TDataBrowser::RemoveSelection()
{
    dragHoverTick_ = 0;
    const std::vector<DataBrowserItemID> items = SelectedItems(GetControlRef(), true);
    if (items.empty())
        return;
    BeginSelectionBatch();
    Err = SetDataBrowserSelectedItems(GetControlRef(), items.size(), items.data(), kDataBrowserItemsRemove);
    EndSelectionBatch();
}

void TDataBrowser::RemoveItem(DataBrowserItemID item, DataBrowserItemID container)
{
    Err = RemoveDataBrowserItems(GetControlRef(), container, 1, &item, kDataBrowserItemNoProperty);
}
