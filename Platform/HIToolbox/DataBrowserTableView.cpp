// The data browser's list view: its columns (added, removed, resized), the
// disclosure column, the header, row heights and the scroll position.
#include "DataBrowserInternal.h"

#include <algorithm>

using namespace databrowser;

// ---- columns ----

OSStatus AddDataBrowserListViewColumn(ControlRef browser, DataBrowserListViewColumnDesc* columnDesc,
                                      DataBrowserTableViewColumnIndex position)
{
    Browser* b = BrowserOf(browser);
    if (!b)
        return errUnknownControl;
    if (!columnDesc || columnDesc->propertyDesc.propertyID == 0 || ColumnOf(*b, columnDesc->propertyDesc.propertyID))
        return paramErr;
    const DataBrowserPropertyType type = columnDesc->propertyDesc.propertyType;
    if (type != kDataBrowserTextType && type != kDataBrowserIconType && type != kDataBrowserIconAndTextType &&
        type != kDataBrowserCheckboxType && type != kDataBrowserCustomType)
        return errDataBrowserPropertyNotSupported;
    Column column;
    column.property = columnDesc->propertyDesc.propertyID;
    column.type = type;
    column.flags = columnDesc->propertyDesc.propertyFlags;
    const DataBrowserListViewHeaderDesc& header = columnDesc->headerBtnDesc;
    column.minimumWidth = header.minimumWidth;
    column.maximumWidth = header.maximumWidth ? header.maximumWidth : 0xFFFF;
    if (column.maximumWidth < column.minimumWidth)
        column.maximumWidth = column.minimumWidth;
    column.width =
        std::clamp<UInt16>(header.minimumWidth ? header.minimumWidth : 100, column.minimumWidth, column.maximumWidth);
    if (header.titleString && CFGetTypeID(header.titleString) == CFStringGetTypeID())
        column.title = CFStringCreateCopy(nullptr, header.titleString);
    column.order = header.initialOrder;
    const size_t at = position >= b->columns.size() ? b->columns.size() : size_t(position);
    b->columns.insert(b->columns.begin() + long(at), column);
    ClampScroll(*b);
    PlaceEditor(*b);
    Redraw(*b);
    return noErr;
}

OSStatus RemoveDataBrowserTableViewColumn(ControlRef browser, DataBrowserTableViewColumnID column)
{
    Browser* b = BrowserOf(browser);
    if (!b)
        return errUnknownControl;
    auto found =
        std::find_if(b->columns.begin(), b->columns.end(), [&](const Column& c) { return c.property == column; });
    if (found == b->columns.end())
        return errDataBrowserPropertyNotFound;
    if (b->editProperty == column)
        EndEdit(*b, false);
    b = BrowserOf(browser);
    if (!b)
        return noErr;
    found = std::find_if(b->columns.begin(), b->columns.end(), [&](const Column& c) { return c.property == column; });
    if (found != b->columns.end()) {
        if (found->title)
            CFRelease(found->title);
        b->columns.erase(found);
    }
    if (b->disclosure == column)
        b->disclosure = 0;
    if (b->sortProperty == column)
        b->sortProperty = 0;
    ClampScroll(*b);
    Redraw(*b);
    return noErr;
}

OSStatus GetDataBrowserTableViewColumnCount(ControlRef browser, UInt32* numColumns)
{
    Browser* b = BrowserOf(browser);
    if (!b)
        return errUnknownControl;
    if (!numColumns)
        return paramErr;
    *numColumns = UInt32(b->columns.size());
    return noErr;
}

OSStatus GetDataBrowserTableViewColumnProperty(ControlRef browser, DataBrowserTableViewColumnIndex column,
                                               DataBrowserTableViewColumnID* property)
{
    Browser* b = BrowserOf(browser);
    if (!b)
        return errUnknownControl;
    if (!property)
        return paramErr;
    if (column >= b->columns.size())
        return errDataBrowserPropertyNotFound;
    *property = b->columns[column].property;
    return noErr;
}

OSStatus SetDataBrowserTableViewNamedColumnWidth(ControlRef browser, DataBrowserTableViewColumnID column, UInt16 width)
{
    Browser* b = BrowserOf(browser);
    if (!b)
        return errUnknownControl;
    for (Column& c : b->columns) {
        if (c.property == column) {
            c.width = std::clamp(width, c.minimumWidth, c.maximumWidth);
            ClampScroll(*b);
            PlaceEditor(*b);
            Redraw(*b);
            return noErr;
        }
    }
    return errDataBrowserPropertyNotFound;
}

OSStatus GetDataBrowserTableViewNamedColumnWidth(ControlRef browser, DataBrowserTableViewColumnID column, UInt16* width)
{
    Browser* b = BrowserOf(browser);
    if (!b)
        return errUnknownControl;
    if (!width)
        return paramErr;
    const Column* c = ColumnOf(*b, column);
    if (!c)
        return errDataBrowserPropertyNotFound;
    *width = c->width;
    return noErr;
}

OSStatus SetDataBrowserListViewHeaderBtnHeight(ControlRef browser, UInt16 height)
{
    Browser* b = BrowserOf(browser);
    if (!b)
        return errUnknownControl;
    b->headerHeight = height;
    ClampScroll(*b);
    PlaceEditor(*b);
    Redraw(*b);
    return noErr;
}

OSStatus GetDataBrowserListViewHeaderBtnHeight(ControlRef browser, UInt16* height)
{
    Browser* b = BrowserOf(browser);
    if (!b)
        return errUnknownControl;
    if (!height)
        return paramErr;
    *height = b->headerHeight;
    return noErr;
}

OSStatus SetDataBrowserListViewDisclosureColumn(ControlRef browser, DataBrowserTableViewColumnID column,
                                                Boolean expandableRows)
{
    Browser* b = BrowserOf(browser);
    if (!b)
        return errUnknownControl;
    if (column != 0 && !ColumnOf(*b, column))
        return errDataBrowserPropertyNotFound;
    b->disclosure = column;
    b->expandableRows = expandableRows;
    PlaceEditor(*b);
    Redraw(*b);
    return noErr;
}

OSStatus GetDataBrowserListViewDisclosureColumn(ControlRef browser, DataBrowserTableViewColumnID* column,
                                                Boolean* expandableRows)
{
    Browser* b = BrowserOf(browser);
    if (!b)
        return errUnknownControl;
    if (column)
        *column = b->disclosure;
    if (expandableRows)
        *expandableRows = b->expandableRows;
    return noErr;
}

// ---- rows ----

OSStatus SetDataBrowserTableViewRowHeight(ControlRef browser, UInt16 height)
{
    Browser* b = BrowserOf(browser);
    if (!b)
        return errUnknownControl;
    if (height == 0)
        return paramErr;
    b->rowHeight = height;
    b->rowsDirty = true;
    ClampScroll(*b);
    PlaceEditor(*b);
    Redraw(*b);
    return noErr;
}

OSStatus GetDataBrowserTableViewRowHeight(ControlRef browser, UInt16* height)
{
    Browser* b = BrowserOf(browser);
    if (!b)
        return errUnknownControl;
    if (!height)
        return paramErr;
    *height = b->rowHeight;
    return noErr;
}

OSStatus SetDataBrowserTableViewGeometry(ControlRef browser, Boolean variableWidthColumns, Boolean variableHeightRows)
{
    Browser* b = BrowserOf(browser);
    if (!b)
        return errUnknownControl;
    b->variableWidth = variableWidthColumns;
    b->variableHeight = variableHeightRows;
    b->rowsDirty = true;
    ClampScroll(*b);
    PlaceEditor(*b);
    Redraw(*b);
    return noErr;
}

OSStatus GetDataBrowserTableViewGeometry(ControlRef browser, Boolean* variableWidthColumns, Boolean* variableHeightRows)
{
    Browser* b = BrowserOf(browser);
    if (!b)
        return errUnknownControl;
    if (variableWidthColumns)
        *variableWidthColumns = b->variableWidth;
    if (variableHeightRows)
        *variableHeightRows = b->variableHeight;
    return noErr;
}

OSStatus SetDataBrowserTableViewItemRowHeight(ControlRef browser, DataBrowserItemID item, UInt16 height)
{
    Browser* b = BrowserOf(browser);
    if (!b)
        return errUnknownControl;
    auto found = b->items.find(item);
    if (found == b->items.end())
        return errDataBrowserItemNotFound;
    if (height == 0)
        return paramErr;
    found->second.height = height;
    b->rowsDirty = true;
    ClampScroll(*b);
    PlaceEditor(*b);
    Redraw(*b);
    return noErr;
}

OSStatus GetDataBrowserTableViewItemRowHeight(ControlRef browser, DataBrowserItemID item, UInt16* height)
{
    Browser* b = BrowserOf(browser);
    if (!b)
        return errUnknownControl;
    if (!height)
        return paramErr;
    auto found = b->items.find(item);
    if (found == b->items.end())
        return errDataBrowserItemNotFound;
    *height = b->variableHeight && found->second.height ? found->second.height : b->rowHeight;
    return noErr;
}

OSStatus GetDataBrowserTableViewItemRow(ControlRef browser, DataBrowserItemID item, DataBrowserTableViewRowIndex* row)
{
    Browser* b = BrowserOf(browser);
    if (!b)
        return errUnknownControl;
    if (!row)
        return paramErr;
    const int found = RowOf(*b, item);
    if (found < 0)
        return errDataBrowserItemNotFound;
    *row = DataBrowserTableViewRowIndex(found);
    return noErr;
}

OSStatus GetDataBrowserTableViewItemID(ControlRef browser, DataBrowserTableViewRowIndex row, DataBrowserItemID* item)
{
    Browser* b = BrowserOf(browser);
    if (!b)
        return errUnknownControl;
    if (!item)
        return paramErr;
    const std::vector<Row>& rows = Rows(*b);
    if (row >= rows.size())
        return errDataBrowserItemNotFound;
    *item = rows[row].item;
    return noErr;
}

OSStatus SetDataBrowserScrollPosition(ControlRef browser, UInt32 top, UInt32 left)
{
    Browser* b = BrowserOf(browser);
    if (!b)
        return errUnknownControl;
    b->scrollTop = top;
    b->scrollLeft = left;
    ClampScroll(*b);
    PlaceEditor(*b);
    Redraw(*b);
    return noErr;
}

OSStatus GetDataBrowserScrollPosition(ControlRef browser, UInt32* top, UInt32* left)
{
    Browser* b = BrowserOf(browser);
    if (!b)
        return errUnknownControl;
    if (!top || !left)
        return paramErr;
    *top = b->scrollTop;
    *left = b->scrollLeft;
    return noErr;
}
