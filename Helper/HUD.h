// The HUD sprite: the one sprite of the helper window's canvas, which lists
// the due tasks of every sheet. It holds the list the daemon's passes build
// (HUDTaskList.h); for now it draws the panel alone: a dark blue,
// translucent, rounded panel over its whole frame, with the hide-and-show
// hooks the window calls.
#pragma once

#include "HUDTaskList.h"

#include <SpriteEngine/SCSprite.h>

class TWindow;

namespace helper {

class THUD : public TSprite {
    BRINDLET_CLASS(THUD, TSprite)

public:
    // On `layer` at the canvas origin, the size of the window's content;
    // the layer owns it. The window is not retained.
    static THUD* Create(TWindow* window, TSpriteLayerProtocol* layer);

    // The hide timer starts again (shown) or is left alone (hidden): both
    // come with the task list; the panel alone never hides itself.
    void AutoHide() {}
    void AutoShow() {}
    TWindow* GetWindow() const { return window_; }

    // The daemon's entry points. A full pass: Reset, AppendTask for every
    // due task in sheet order, Update (which redraws). A pass that found no
    // change: ProcessTasks, which runs every row's reminders and redraws
    // (the day classes follow the clock).
    void Reset() { tasks_.Reset(); }
    void AppendTask(const TaskInfo& info) { tasks_.AppendTask(info); }
    void Update();
    void ProcessTasks();
    const HUDTaskList& GetTaskList() const { return tasks_; }
    HUDTaskList& GetTaskList() { return tasks_; }
    // The panel: the frame less a margin on every side.
    CGRect GetPanelRect() const;

    void HandleDraw(CGContextRef context) override;

protected:
    THUD() = default;

private:
    TWindow* window_ = nullptr;
    HUDTaskList tasks_;
};

}  // namespace helper
