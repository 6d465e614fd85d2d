// The Drag Manager over Qt's drag and drop. A drag is our own object; Qt
// only carries it: QDrag and QMimeData when we start one, QDragEnterEvent
// and its sisters on a window's widget when one arrives. A drag that
// arrives from this process is the very drag that was started (its Qt
// data says which); one from elsewhere becomes a new drag made from the
// files, text and images its data offers, for as long as it is over us.

#include "Drag.h"

#include "DragInternal.h"

#include <CarbonCore/DriverServices.h>
#include <CoreGraphics/CGImageQt.h>

#include <QCursor>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

struct OpaqueRgnHandle {};

using namespace dragmanager;

namespace dragmanager {

namespace {

std::set<DragRef>& LiveDrags()
{
    static std::set<DragRef> drags;
    return drags;
}

}  // namespace

DragRef AsDrag(DragRef drag)
{
    return drag && LiveDrags().count(drag) ? drag : nullptr;
}

namespace {

OpaqueDragRef::Item* FindItem(DragRef drag, DragItemRef reference)
{
    for (auto& item : drag->items)
        if (item.reference == reference)
            return &item;
    return nullptr;
}

}  // namespace

OpaqueDragRef::Flavor* FindFlavor(OpaqueDragRef::Item* item, FlavorType type)
{
    for (auto& flavor : item->flavors)
        if (flavor.type == type)
            return &flavor;
    return nullptr;
}

void Destroy(DragRef drag)
{
    LiveDrags().erase(drag);
    if (drag->image)
        CGImageRelease(drag->image);
    delete drag;
}

Point PointFrom(QPointF global)
{
    return Point{SInt16(std::lround(global.y())), SInt16(std::lround(global.x()))};
}

}  // namespace dragmanager

// ---- event records and regions ----

Boolean ConvertEventRefToEventRecord(EventRef inEvent, EventRecord* outEvent)
{
    if (!inEvent || !outEvent)
        return false;
    const EventClass eventClass = GetEventClass(inEvent);
    const UInt32 kind = GetEventKind(inEvent);
    EventRecord record = {};
    if (eventClass == kEventClassMouse && (kind == kEventMouseDown || kind == kEventMouseUp))
        record.what = kind == kEventMouseDown ? mouseDown : mouseUp;
    else if (eventClass == kEventClassMouse && (kind == kEventMouseDragged || kind == kEventMouseMoved))
        record.what = nullEvent;
    else if (eventClass == kEventClassKeyboard && (kind == kEventRawKeyDown || kind == kEventRawKeyUp))
        record.what = kind == kEventRawKeyDown ? keyDown : keyUp;
    else if (eventClass == kEventClassKeyboard && kind == kEventRawKeyRepeat)
        record.what = autoKey;
    else
        return false;
    HIPoint global = {};
    if (GetEventParameter(inEvent, kEventParamMouseLocation, typeHIPoint, nullptr, sizeof global, nullptr, &global) !=
        noErr) {
        const QPointF now = QCursor::pos();
        global = {CGFloat(now.x()), CGFloat(now.y())};
    }
    UInt32 modifiers = 0;
    GetEventParameter(inEvent, kEventParamKeyModifiers, typeUInt32, nullptr, sizeof modifiers, nullptr, &modifiers);
    record.where = PointFrom(QPointF(global.x, global.y));
    record.modifiers = modifiers;
    record.when = TickCount();
    *outEvent = record;
    return true;
}

RgnHandle NewRgn()
{
    return new OpaqueRgnHandle;
}

void DisposeRgn(RgnHandle region)
{
    delete region;
}

// ---- making a drag ----

OSErr NewDrag(DragRef* theDrag)
{
    if (!theDrag)
        return paramErr;
    auto* drag = new OpaqueDragRef;
    LiveDrags().insert(drag);
    *theDrag = drag;
    return noErr;
}

OSErr DisposeDrag(DragRef theDrag)
{
    DragRef drag = AsDrag(theDrag);
    if (!drag)
        return badDragRefErr;
    if (drag->tracking)
        drag->disposeAfterTracking = true;
    else
        Destroy(drag);
    return noErr;
}

OSErr AddDragItemFlavor(DragRef theDrag, DragItemRef theItemRef, FlavorType theType, const void* dataPtr, Size dataSize,
                        FlavorFlags theFlags)
{
    DragRef drag = AsDrag(theDrag);
    if (!drag)
        return badDragRefErr;
    if (dataSize < 0)
        return paramErr;
    OpaqueDragRef::Item* item = FindItem(drag, theItemRef);
    if (item && FindFlavor(item, theType))
        return duplicateFlavorErr;
    if (!item) {
        drag->items.push_back({theItemRef, Rect{}, {}});
        item = &drag->items.back();
    }
    OpaqueDragRef::Flavor flavor = {theType, theFlags, {}};
    if (dataPtr && dataSize > 0) {
        const auto* bytes = static_cast<const UInt8*>(dataPtr);
        flavor.data.assign(bytes, bytes + dataSize);
    } else if (!dataPtr) {
        flavor.flags |= flavorDataPromised;
    }
    item->flavors.push_back(std::move(flavor));
    return noErr;
}

OSErr SetDragItemFlavorData(DragRef theDrag, DragItemRef theItemRef, FlavorType theType, const void* dataPtr,
                            Size dataSize, UInt32 dataOffset)
{
    DragRef drag = AsDrag(theDrag);
    if (!drag)
        return badDragRefErr;
    if (dataSize < 0 || (dataSize > 0 && !dataPtr))
        return paramErr;
    OpaqueDragRef::Item* item = FindItem(drag, theItemRef);
    if (!item)
        return badDragItemErr;
    OpaqueDragRef::Flavor* flavor = FindFlavor(item, theType);
    if (!flavor)
        return badDragFlavorErr;
    const size_t end = size_t(dataOffset) + size_t(dataSize);
    if (flavor->data.size() < end)
        flavor->data.resize(end);
    if (dataSize > 0)
        std::memcpy(flavor->data.data() + dataOffset, dataPtr, size_t(dataSize));
    flavor->flags &= ~FlavorFlags(flavorDataPromised);
    return noErr;
}

// ---- reading a drag ----

OSErr CountDragItems(DragRef theDrag, UInt16* numItems)
{
    DragRef drag = AsDrag(theDrag);
    if (!drag)
        return badDragRefErr;
    if (!numItems)
        return paramErr;
    *numItems = UInt16(std::min<size_t>(drag->items.size(), 0xFFFF));
    return noErr;
}

OSErr GetDragItemReferenceNumber(DragRef theDrag, UInt16 index, DragItemRef* theItemRef)
{
    DragRef drag = AsDrag(theDrag);
    if (!drag)
        return badDragRefErr;
    if (!theItemRef)
        return paramErr;
    if (index < 1 || index > drag->items.size())
        return badDragItemErr;
    *theItemRef = drag->items[index - 1].reference;
    return noErr;
}

OSErr CountDragItemFlavors(DragRef theDrag, DragItemRef theItemRef, UInt16* numFlavors)
{
    DragRef drag = AsDrag(theDrag);
    if (!drag)
        return badDragRefErr;
    if (!numFlavors)
        return paramErr;
    OpaqueDragRef::Item* item = FindItem(drag, theItemRef);
    if (!item)
        return badDragItemErr;
    *numFlavors = UInt16(std::min<size_t>(item->flavors.size(), 0xFFFF));
    return noErr;
}

OSErr GetFlavorType(DragRef theDrag, DragItemRef theItemRef, UInt16 index, FlavorType* theType)
{
    DragRef drag = AsDrag(theDrag);
    if (!drag)
        return badDragRefErr;
    if (!theType)
        return paramErr;
    OpaqueDragRef::Item* item = FindItem(drag, theItemRef);
    if (!item)
        return badDragItemErr;
    if (index < 1 || index > item->flavors.size())
        return badDragFlavorErr;
    *theType = item->flavors[index - 1].type;
    return noErr;
}

namespace {

// The flavour, or the status saying what the drag lacks.
OSErr Lookup(DragRef theDrag, DragItemRef theItemRef, FlavorType theType, OpaqueDragRef::Flavor** found)
{
    DragRef drag = AsDrag(theDrag);
    if (!drag)
        return badDragRefErr;
    OpaqueDragRef::Item* item = FindItem(drag, theItemRef);
    if (!item)
        return badDragItemErr;
    *found = FindFlavor(item, theType);
    return *found ? noErr : badDragFlavorErr;
}

}  // namespace

OSErr GetFlavorFlags(DragRef theDrag, DragItemRef theItemRef, FlavorType theType, FlavorFlags* theFlags)
{
    OpaqueDragRef::Flavor* flavor = nullptr;
    const OSErr status = Lookup(theDrag, theItemRef, theType, &flavor);
    if (status != noErr)
        return status;
    if (!theFlags)
        return paramErr;
    *theFlags = flavor->flags;
    return noErr;
}

OSErr GetFlavorDataSize(DragRef theDrag, DragItemRef theItemRef, FlavorType theType, Size* dataSize)
{
    OpaqueDragRef::Flavor* flavor = nullptr;
    const OSErr status = Lookup(theDrag, theItemRef, theType, &flavor);
    if (status != noErr)
        return status;
    if (!dataSize)
        return paramErr;
    *dataSize = Size(flavor->data.size());
    return noErr;
}

OSErr GetFlavorData(DragRef theDrag, DragItemRef theItemRef, FlavorType theType, void* dataPtr, Size* dataSize,
                    UInt32 dataOffset)
{
    OpaqueDragRef::Flavor* flavor = nullptr;
    const OSErr status = Lookup(theDrag, theItemRef, theType, &flavor);
    if (status != noErr)
        return status;
    if (!dataSize || *dataSize < 0 || (*dataSize > 0 && !dataPtr))
        return paramErr;
    if (flavor->flags & flavorDataPromised)
        return cantGetFlavorErr;
    const size_t available = dataOffset < flavor->data.size() ? flavor->data.size() - dataOffset : 0;
    const size_t copied = std::min(available, size_t(*dataSize));
    if (copied > 0)
        std::memcpy(dataPtr, flavor->data.data() + dataOffset, copied);
    *dataSize = Size(copied);
    return noErr;
}

OSErr GetDragItemBounds(DragRef theDrag, DragItemRef theItemRef, Rect* itemBounds)
{
    DragRef drag = AsDrag(theDrag);
    if (!drag)
        return badDragRefErr;
    OpaqueDragRef::Item* item = FindItem(drag, theItemRef);
    if (!item)
        return badDragItemErr;
    if (!itemBounds)
        return paramErr;
    *itemBounds = item->bounds;
    return noErr;
}

OSErr SetDragItemBounds(DragRef theDrag, DragItemRef theItemRef, const Rect* itemBounds)
{
    DragRef drag = AsDrag(theDrag);
    if (!drag)
        return badDragRefErr;
    OpaqueDragRef::Item* item = FindItem(drag, theItemRef);
    if (!item)
        return badDragItemErr;
    if (!itemBounds)
        return paramErr;
    item->bounds = *itemBounds;
    return noErr;
}

OSErr GetDragMouse(DragRef theDrag, Point* mouse, Point* globalPinnedMouse)
{
    DragRef drag = AsDrag(theDrag);
    if (!drag)
        return badDragRefErr;
    if (mouse)
        *mouse = drag->mouse;
    if (globalPinnedMouse)
        *globalPinnedMouse = drag->mouse;
    return noErr;
}

OSErr SetDragMouse(DragRef theDrag, Point globalPinnedMouse)
{
    DragRef drag = AsDrag(theDrag);
    if (!drag)
        return badDragRefErr;
    drag->mouse = globalPinnedMouse;
    return noErr;
}

OSErr GetDragOrigin(DragRef theDrag, Point* globalInitialMouse)
{
    DragRef drag = AsDrag(theDrag);
    if (!drag)
        return badDragRefErr;
    if (!globalInitialMouse)
        return paramErr;
    *globalInitialMouse = drag->origin;
    return noErr;
}

OSErr GetDragModifiers(DragRef theDrag, SInt16* modifiers, SInt16* mouseDownModifiers, SInt16* mouseUpModifiers)
{
    DragRef drag = AsDrag(theDrag);
    if (!drag)
        return badDragRefErr;
    if (modifiers)
        *modifiers = drag->modifiers;
    if (mouseDownModifiers)
        *mouseDownModifiers = drag->downModifiers;
    if (mouseUpModifiers)
        *mouseUpModifiers = drag->upModifiers;
    return noErr;
}

OSErr GetDragAttributes(DragRef theDrag, DragAttributes* flags)
{
    DragRef drag = AsDrag(theDrag);
    if (!drag)
        return badDragRefErr;
    if (!flags)
        return paramErr;
    *flags = drag->attributes;
    return noErr;
}

OSErr SetDragAllowableActions(DragRef theDrag, DragActions inActions, Boolean)
{
    DragRef drag = AsDrag(theDrag);
    if (!drag)
        return badDragRefErr;
    drag->allowable = inActions;
    return noErr;
}

OSErr GetDragAllowableActions(DragRef theDrag, DragActions* outActions)
{
    DragRef drag = AsDrag(theDrag);
    if (!drag)
        return badDragRefErr;
    if (!outActions)
        return paramErr;
    *outActions = drag->allowable;
    return noErr;
}

OSErr SetDragDropAction(DragRef theDrag, DragActions inAction)
{
    DragRef drag = AsDrag(theDrag);
    if (!drag)
        return badDragRefErr;
    drag->dropAction = inAction;
    return noErr;
}

OSErr GetDragDropAction(DragRef theDrag, DragActions* outAction)
{
    DragRef drag = AsDrag(theDrag);
    if (!drag)
        return badDragRefErr;
    if (!outAction)
        return paramErr;
    *outAction = drag->dropAction;
    return noErr;
}

OSStatus SetDragImageWithCGImage(DragRef inDrag, CGImageRef inCGImage, const HIPoint* inImageOffset,
                                 DragImageFlags inImageFlags)
{
    DragRef drag = AsDrag(inDrag);
    if (!drag)
        return badDragRefErr;
    if (CGImageGetQImage(inCGImage).isNull())
        return badImageErr;
    CGImageRetain(inCGImage);
    if (drag->image)
        CGImageRelease(drag->image);
    drag->image = inCGImage;
    drag->imageOffset = inImageOffset ? *inImageOffset : HIPoint{};
    drag->imageFlags = inImageFlags;
    return noErr;
}

OSErr SetDragInputProc(DragRef theDrag, DragInputUPP inputProc, void* dragInputRefCon)
{
    DragRef drag = AsDrag(theDrag);
    if (!drag)
        return badDragRefErr;
    drag->inputProc = inputProc;
    drag->inputRefCon = dragInputRefCon;
    return noErr;
}
