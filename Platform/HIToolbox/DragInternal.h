// What the scripted drag driver of the tests shares with the Drag Manager:
// the Qt form of a drag, and carrying Qt drag data over our windows the
// way the window system does (an enter and a move at each step, then a
// drop or a leave); and what the Drag Manager's own files share: the object
// behind DragRef and the helpers each of them calls.
#pragma once

#include <HIToolbox/Drag.h>

#include <QMimeData>
#include <QPointF>
#include <qnamespace.h>

#include <functional>
#include <vector>

// The private MIME type that carries every item and flavour of a drag.
inline constexpr const char* kHIDragPrivateMimeType = "application/x-brindlet-drag";

// A new Qt form of the drag (the caller's): the private type tagged with
// this process, and the files, text and images other programs read.
QMimeData* HIDragCreateMimeData(DragRef drag);
// A new drag (the caller disposes of it) made from Qt drag data as it
// arrives: the private items when they were made by this very process,
// else the files, text and images. Nil when the data holds none of them.
DragRef HIDragCreateFromMimeData(const QMimeData* data);

// Carries `data` along `path` (global points) over our windows, with the
// left button held and `modifiers`, and drops it at the last point (or,
// without `drop`, takes it away). Answers the action of an accepted drop,
// Qt::IgnoreAction otherwise.
Qt::DropAction HIDragCarry(const QMimeData* data, const std::vector<HIPoint>& path, bool drop,
                           Qt::KeyboardModifiers modifiers);

// While set, TrackDrag hands its Qt data to this instead of the window
// system (which the offscreen platform of the tests does not have).
typedef std::function<Qt::DropAction(const QMimeData* data)> HIDragCarrier;
void HIDragSetCarrier(HIDragCarrier carrier);

// ---- what the Drag Manager's files share ----

struct OpaqueDragRef {
    struct Flavor {
        FlavorType type;
        FlavorFlags flags;
        std::vector<UInt8> data;
    };
    struct Item {
        DragItemRef reference;
        Rect bounds;
        std::vector<Flavor> flavors;
    };
    std::vector<Item> items;
    Point origin = {};
    Point mouse = {};
    SInt16 modifiers = 0, downModifiers = 0, upModifiers = 0;
    DragAttributes attributes = 0;
    DragActions allowable = kDragActionAll;
    DragActions dropAction = kDragActionNothing;
    CGImageRef image = nullptr;
    HIPoint imageOffset = {};
    DragImageFlags imageFlags = 0;
    DragInputUPP inputProc = nullptr;
    void* inputRefCon = nullptr;
    WindowRef senderWindow = nullptr;
    bool tracking = false;
    bool disposeAfterTracking = false;
    bool dropAccepted = false;
};

namespace dragmanager {

// The drag when it is a live one (nil for anything else or a drag disposed of).
DragRef AsDrag(DragRef drag);
OpaqueDragRef::Flavor* FindFlavor(OpaqueDragRef::Item* item, FlavorType type);
void Destroy(DragRef drag);
Point PointFrom(QPointF global);
// An item with a file URL also gets the file's 'hfs ' record, as a drag
// from another program does (DragMimeData.cpp).
void AddTranslatedFlavors(DragRef drag);

// The Qt data of a drag started here: it knows its drag, for drops on
// our own windows while the drag runs.
class DragMimeData final : public QMimeData {
public:
    explicit DragMimeData(DragRef drag) : drag_(drag) {}
    DragRef Drag() const { return AsDrag(drag_); }
    void Forget() { drag_ = nullptr; }

private:
    DragRef drag_;
};

}  // namespace dragmanager
