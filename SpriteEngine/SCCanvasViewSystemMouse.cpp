// The canvas view's handler of the whole display's mouse (option 128): it
// follows the bound canvas, and hands the canvas every press, release, move,
// drag and wheel turn, over any program's windows.
#include "SCCanvasView.h"

#include <Units/Classes/TObjectRef.h>

#include <Support/Diagnostics.h>

OSStatus CanvasSystemMouseHandler(EventHandlerCallRef callRef, EventRef event, void* userData)
{
    auto* canvasView = static_cast<TSpriteCanvasView*>(userData);
    OSStatus result = eventNotHandledErr;
    if (canvasView->canvas_ == nullptr)
        return result;
    const auto holdView = TObjectRef<TSpriteCanvasView>::Retain(canvasView);
    const auto holdCanvas = TObjectRef<TSpriteCanvas>::Retain(canvasView->canvas_);
    try {
        const UInt32 kind = GetEventKind(event);
        TSpriteCanvas* canvas = canvasView->canvas_;
        // Moves and the wheel over the canvas count also while the program
        // is in the background, when the canvas asks for that.
        if ((kind == kEventMouseMoved || kind == kEventMouseWheelMoved) && canvas->GetTracksMouseWhenInactive() &&
            canvas->IsVisible())
            canvasView->HandleMouseEvents(event, result);
        if (canvasView->canvas_ != nullptr)
            canvasView->canvas_->HandleSystemMouseEvents(callRef, event, kind, result);
    } catch (...) {
        Diagnostics::ReportException("CanvasSystemMouseHandler");
    }
    return result;
}

void TSpriteCanvasView::UpdateSystemMouseHandler()
{
    const bool wanted = canvas_ != nullptr && (canvas_->GetOptions() & kCanvasOptionSystemMouseHandler) != 0;
    if (wanted && systemMouseHandler_ == nullptr) {
        static const EventTypeSpec events[] = {
            {kEventClassMouse, kEventMouseMoved},      {kEventClassMouse, kEventMouseDown},
            {kEventClassMouse, kEventMouseUp},         {kEventClassMouse, kEventMouseDragged},
            {kEventClassMouse, kEventMouseWheelMoved},
        };
        InstallEventHandler(GetEventMonitorTarget(), CanvasSystemMouseHandler, sizeof(events) / sizeof(events[0]),
                            events, this, &systemMouseHandler_);
    } else if (!wanted && systemMouseHandler_ != nullptr) {
        RemoveEventHandler(systemMouseHandler_);
        systemMouseHandler_ = nullptr;
    }
}
