// Drags arriving over our windows: the views and handlers that opt in
// hear them enter, move, leave and drop, and TrackDrag starts one of ours.
#include "DragInternal.h"
#include "HIToolboxInternal.h"
#include "KeyCodes.h"

#include <CoreGraphics/CGImageQt.h>

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <algorithm>

using namespace dragmanager;
// ---- opting in ----

namespace {

constexpr OSType kToolboxCreator = FourCC("hitb");
constexpr OSType kDragTrackingTag = FourCC("drag");

struct TrackingHandler {
    DragTrackingHandlerUPP proc;
    WindowRef window;  // nil: every window
    void* refCon;
};

std::vector<TrackingHandler>& TrackingHandlers()
{
    static std::vector<TrackingHandler> handlers;
    return handlers;
}

void CallTrackingHandlers(DragTrackingMessage message, WindowRef window, DragRef drag)
{
    for (const TrackingHandler& handler : std::vector<TrackingHandler>(TrackingHandlers()))
        if (!handler.window || handler.window == window)
            handler.proc(message, window, handler.refCon, drag);
}

bool WindowTracks(WindowRef window)
{
    Boolean tracks = false;
    return IsAutomaticControlDragTrackingEnabledForWindow(window, &tracks) == noErr && tracks;
}

bool ViewTracks(HIViewRef view)
{
    Boolean tracks = false;
    return IsControlDragTrackingEnabled(view, &tracks) == noErr && tracks;
}

DragActions ActionFromQt(Qt::DropAction action)
{
    switch (action) {
    case Qt::CopyAction:
        return kDragActionCopy;
    case Qt::MoveAction:
        return kDragActionMove;
    case Qt::LinkAction:
        return kDragActionAlias;
    default:
        return kDragActionNothing;
    }
}

Qt::DropActions ActionsToQt(DragActions actions)
{
    Qt::DropActions result;
    if (actions & (kDragActionCopy | kDragActionGeneric | kDragActionPrivate))
        result |= Qt::CopyAction;
    if (actions & (kDragActionMove | kDragActionDelete))
        result |= Qt::MoveAction;
    if (actions & kDragActionAlias)
        result |= Qt::LinkAction;
    return result ? result : Qt::CopyAction;
}

// A drag over one window: which drag it is (ours, or one made for a drag
// from elsewhere), and which view is tracking it.
class DragReceiver final : public QObject {
public:
    // The class has no meta-object of its own (qobject_cast would take any
    // child for one): a window's receiver is found by its object name.
    static constexpr const char* kName = "brindlet-drag-receiver";

    DragReceiver(WindowRef window, QWidget* widget) : QObject(widget), window_(window) { setObjectName(kName); }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::DragEnter:
            Enter(static_cast<QDragEnterEvent*>(event));
            return true;
        case QEvent::DragMove:
            Move(static_cast<QDragMoveEvent*>(event));
            return true;
        case QEvent::DragLeave:
            Leave();
            return true;
        case QEvent::Drop:
            Drop(static_cast<QDropEvent*>(event));
            return true;
        default:
            return false;
        }
    }

private:
    void Enter(QDragEnterEvent* event)
    {
        End();
        if (!IsValidWindowPtr(window_) || !WindowTracks(window_)) {
            event->ignore();
            return;
        }
        const auto* ours = dynamic_cast<const DragMimeData*>(event->mimeData());
        drag_ = ours ? ours->Drag() : nullptr;
        if (!drag_) {
            drag_ = HIDragCreateFromMimeData(event->mimeData());
            owned_ = drag_ != nullptr;
        }
        if (!drag_) {
            event->ignore();
            return;
        }
        if (!owned_) {
            drag_->attributes |= kDragInsideSenderApplication;
            if (window_ == drag_->senderWindow)
                drag_->attributes |= kDragInsideSenderWindow;
            else if (drag_->senderWindow)
                drag_->attributes |= kDragHasLeftSenderWindow;
        }
        CallTrackingHandlers(kDragTrackingEnterHandler, window_, drag_);
        CallTrackingHandlers(kDragTrackingEnterWindow, window_, drag_);
        event->acceptProposedAction();
    }

    void Move(QDragMoveEvent* event)
    {
        if (!AsDrag(drag_)) {
            event->ignore();
            return;
        }
        Follow(event->position(), event->modifiers());
        CallTrackingHandlers(kDragTrackingInWindow, window_, drag_);
        if (!AsDrag(drag_))
            return;
        Track();
        event->setAccepted(accepted_);
        if (accepted_)
            event->acceptProposedAction();
    }

    void Leave()
    {
        if (AsDrag(drag_) && view_ && accepted_)
            SendToView(kEventControlDragLeave);
        if (AsDrag(drag_)) {
            CallTrackingHandlers(kDragTrackingLeaveWindow, window_, drag_);
            CallTrackingHandlers(kDragTrackingLeaveHandler, window_, drag_);
            if (!owned_)
                drag_->attributes &= ~DragAttributes(kDragInsideSenderApplication | kDragInsideSenderWindow);
        }
        End();
    }

    void Drop(QDropEvent* event)
    {
        if (!AsDrag(drag_)) {
            event->ignore();
            return;
        }
        Follow(event->position(), event->modifiers());
        drag_->upModifiers = drag_->modifiers;
        Track(false);
        CallTrackingHandlers(kDragTrackingLeaveWindow, window_, drag_);
        CallTrackingHandlers(kDragTrackingLeaveHandler, window_, drag_);
        bool accepted = false;
        if (AsDrag(drag_) && view_ && accepted_) {
            drag_->dropAction = ActionFromQt(event->proposedAction());
            accepted = SendToView(kEventControlDragReceive) == noErr;
        }
        if (accepted) {
            if (AsDrag(drag_)) {
                drag_->dropAccepted = true;
                const Qt::DropActions wanted = ActionsToQt(drag_->dropAction) & event->possibleActions();
                Qt::DropAction chosen = event->proposedAction();
                for (Qt::DropAction action : {Qt::CopyAction, Qt::MoveAction, Qt::LinkAction}) {
                    if (wanted & action) {
                        chosen = action;
                        break;
                    }
                }
                event->setDropAction(chosen);
            }
            event->accept();
        } else {
            event->ignore();
        }
        view_ = nullptr;  // the receive ends the view's tracking
        End();
    }

    // The mouse moved to `local`: the drag's starter may move it again.
    void Follow(QPointF local, Qt::KeyboardModifiers qtModifiers)
    {
        QWidget* widget = HIWindowGetWidget(window_);
        Point mouse = PointFrom(widget ? widget->mapToGlobal(local) : local);
        SInt16 modifiers = SInt16(MacModifiersFromQt(qtModifiers));
        if (drag_->inputProc)
            drag_->inputProc(&mouse, &modifiers, drag_->inputRefCon, drag_);
        if (!AsDrag(drag_))
            return;
        drag_->mouse = mouse;
        drag_->modifiers = modifiers;
    }

    // The deepest view under the mouse that tracks drags; enter, within
    // and leave as it changes.
    // `within`: the view that stays under the mouse hears of the move (a
    // drop at the point of the last move is no move).
    void Track(bool within = true)
    {
        if (!AsDrag(drag_))
            return;
        HIViewRef under = nullptr;
        HIRect content = {};
        if (HIWindowGetBounds(window_, kWindowContentRgn, &content) == noErr) {
            const HIPoint point = {drag_->mouse.h - content.origin.x, drag_->mouse.v - content.origin.y};
            HIViewRef root = HIViewGetRoot(window_);
            HIViewGetSubviewHit(root, &point, true, &under);
            while (under && !ViewTracks(under))
                under = HIViewGetSuperview(under);
        }
        const bool changed = under != view_;
        if (changed) {
            if (view_ && accepted_)
                SendToView(kEventControlDragLeave);
            view_ = under;
            accepted_ = false;
            if (view_ && AsDrag(drag_)) {
                Boolean accepts = false;
                SendToView(kEventControlDragEnter, &accepts);
                accepted_ = accepts;
            }
        }
        if (view_ && accepted_ && AsDrag(drag_) && (within || changed))
            SendToView(kEventControlDragWithin);
    }

    OSStatus SendToView(UInt32 kind, Boolean* wouldAccept = nullptr)
    {
        if (!IsValidControlHandle(view_))
            return eventNotHandledErr;
        EventRef event = nullptr;
        CreateEvent(nullptr, kEventClassControl, kind, 0, 0, &event);
        HIViewRef view = view_;
        DragRef drag = drag_;
        SetEventParameter(event, kEventParamDirectObject, typeControlRef, sizeof view, &view);
        SetEventParameter(event, kEventParamDragRef, typeDragRef, sizeof drag, &drag);
        const OSStatus status = SendEventToEventTarget(event, GetControlEventTarget(view));
        if (wouldAccept)
            GetEventParameter(event, kEventParamControlWouldAcceptDrop, typeBoolean, nullptr, sizeof *wouldAccept,
                              nullptr, wouldAccept);
        ReleaseEvent(event);
        return status;
    }

    void End()
    {
        if (owned_ && AsDrag(drag_))
            DisposeDrag(drag_);
        drag_ = nullptr;
        owned_ = false;
        view_ = nullptr;
        accepted_ = false;
    }

    WindowRef window_;
    DragRef drag_ = nullptr;
    bool owned_ = false;
    HIViewRef view_ = nullptr;
    bool accepted_ = false;
};

}  // namespace

OSStatus SetAutomaticControlDragTrackingEnabledForWindow(WindowRef inWindow, Boolean inTracks)
{
    if (!IsValidWindowPtr(inWindow))
        return errInvalidWindowRef;
    const Boolean tracks = inTracks ? 1 : 0;
    const OSStatus status = SetWindowProperty(inWindow, kToolboxCreator, kDragTrackingTag, sizeof tracks, &tracks);
    if (status != noErr)
        return status;
    if (QWidget* widget = HIWindowGetWidget(inWindow)) {
        if (tracks && !widget->findChild<QObject*>(DragReceiver::kName, Qt::FindDirectChildrenOnly))
            widget->installEventFilter(new DragReceiver(inWindow, widget));
        widget->setAcceptDrops(tracks);
    }
    return noErr;
}

OSStatus IsAutomaticControlDragTrackingEnabledForWindow(WindowRef inWindow, Boolean* outTracks)
{
    if (!IsValidWindowPtr(inWindow) || !outTracks)
        return paramErr;
    Boolean tracks = false;
    GetWindowProperty(inWindow, kToolboxCreator, kDragTrackingTag, sizeof tracks, nullptr, &tracks);
    *outTracks = tracks;
    return noErr;
}

OSStatus SetControlDragTrackingEnabled(ControlRef inControl, Boolean inTracks)
{
    if (!IsValidControlHandle(inControl))
        return errUnknownControl;
    const Boolean tracks = inTracks ? 1 : 0;
    return SetControlProperty(inControl, kToolboxCreator, kDragTrackingTag, sizeof tracks, &tracks);
}

OSStatus IsControlDragTrackingEnabled(ControlRef inControl, Boolean* outTracks)
{
    if (!IsValidControlHandle(inControl))
        return errUnknownControl;
    if (!outTracks)
        return paramErr;
    Boolean tracks = false;
    GetControlProperty(inControl, kToolboxCreator, kDragTrackingTag, sizeof tracks, nullptr, &tracks);
    *outTracks = tracks;
    return noErr;
}

OSErr InstallTrackingHandler(DragTrackingHandlerUPP trackingHandler, WindowRef theWindow, void* handlerRefCon)
{
    if (!trackingHandler)
        return paramErr;
    for (const TrackingHandler& handler : TrackingHandlers())
        if (handler.proc == trackingHandler && handler.window == theWindow && handler.refCon == handlerRefCon)
            return duplicateHandlerErr;
    TrackingHandlers().push_back({trackingHandler, theWindow, handlerRefCon});
    return noErr;
}

OSErr RemoveTrackingHandler(DragTrackingHandlerUPP trackingHandler, WindowRef theWindow)
{
    auto& handlers = TrackingHandlers();
    const auto found = std::find_if(handlers.begin(), handlers.end(), [&](const TrackingHandler& handler) {
        return handler.proc == trackingHandler && handler.window == theWindow;
    });
    if (found == handlers.end())
        return handlerNotFoundErr;
    handlers.erase(found);
    return noErr;
}

// ---- tracking ----

namespace {

HIDragCarrier& Carrier()
{
    static HIDragCarrier carrier;
    return carrier;
}

}  // namespace

void HIDragSetCarrier(HIDragCarrier carrier)
{
    Carrier() = std::move(carrier);
}

Qt::DropAction HIDragCarry(const QMimeData* data, const std::vector<HIPoint>& path, bool drop,
                           Qt::KeyboardModifiers modifiers)
{
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    QPointer<QWidget> over;
    bool entered = false;
    auto leave = [&] {
        if (over && entered) {
            QDragLeaveEvent left;
            QCoreApplication::sendEvent(over, &left);
        }
        over = nullptr;
        entered = false;
    };
    for (size_t step = 0; step < path.size(); ++step) {
        const HIPoint global = path[step];
        WindowRef window = nullptr;
        FindWindow(PointFrom(QPointF(global.x, global.y)), &window);
        QWidget* widget = window ? HIWindowGetWidget(window) : nullptr;
        if (widget && !widget->acceptDrops())
            widget = nullptr;
        if (widget != over) {
            leave();
            over = widget;
            if (over) {
                const QPointF local = over->mapFromGlobal(QPointF(global.x, global.y));
                QDragEnterEvent enter(local.toPoint(), actions, data, Qt::LeftButton, modifiers);
                QCoreApplication::sendEvent(over, &enter);
                entered = enter.isAccepted();
            }
        }
        if (!over || !entered)
            continue;
        const QPointF local = over->mapFromGlobal(QPointF(global.x, global.y));
        QDragMoveEvent move(local.toPoint(), actions, data, Qt::LeftButton, modifiers);
        QCoreApplication::sendEvent(over, &move);
        if (step + 1 == path.size() && drop) {
            QDropEvent dropped(local, actions, data, Qt::NoButton, modifiers);
            QCoreApplication::sendEvent(over, &dropped);
            over = nullptr;
            entered = false;
            if (dropped.isAccepted())
                return dropped.dropAction();
        }
    }
    leave();
    return Qt::IgnoreAction;
}

OSErr TrackDrag(DragRef theDrag, const EventRecord* theEvent, RgnHandle)
{
    DragRef drag = AsDrag(theDrag);
    if (!drag)
        return badDragRefErr;
    if (!theEvent)
        return paramErr;
    if (drag->tracking)
        return duplicateHandlerErr;
    drag->origin = drag->mouse = theEvent->where;
    drag->modifiers = drag->downModifiers = SInt16(theEvent->modifiers);
    drag->attributes = 0;
    drag->dropAccepted = false;
    drag->dropAction = kDragActionNothing;
    WindowRef sender = nullptr;
    FindWindow(theEvent->where, &sender);
    drag->senderWindow = sender;
    drag->tracking = true;
    AddTranslatedFlavors(drag);

    auto* data = static_cast<DragMimeData*>(HIDragCreateMimeData(drag));
    Qt::DropAction action = Qt::IgnoreAction;
    if (Carrier()) {
        action = Carrier()(data);
        delete data;
    } else if (qobject_cast<QApplication*>(QCoreApplication::instance()) &&
               QGuiApplication::mouseButtons() != Qt::NoButton) {
        QWidget* source = sender ? HIWindowGetWidget(sender) : nullptr;
        QPointer<QDrag> qtDrag = new QDrag(source ? static_cast<QObject*>(source) : QCoreApplication::instance());
        qtDrag->setMimeData(data);
        if (drag->image) {
            qtDrag->setPixmap(QPixmap::fromImage(CGImageGetQImage(drag->image)));
            qtDrag->setHotSpot(QPoint(int(-drag->imageOffset.x), int(-drag->imageOffset.y)));
        }
        action = qtDrag->exec(ActionsToQt(drag->allowable), Qt::CopyAction);
        // Qt lets the drag go itself: on X11 only once the program it was
        // dropped on has read the data (it asks after the drop), so it is
        // not deleted here.
        if (qtDrag)
            data->Forget();
    } else {
        delete data;
    }

    drag->tracking = false;
    // A drop on another program is accepted by its answer; one on ours by
    // the view that received it.
    const bool accepted = drag->dropAccepted || action != Qt::IgnoreAction;
    if (accepted && drag->dropAction == kDragActionNothing)
        drag->dropAction = ActionFromQt(action);
    if (drag->disposeAfterTracking)
        Destroy(drag);
    return accepted ? noErr : userCanceledErr;
}
