// The HUD sprite: the one sprite of the helper window's canvas, which lists
// the due tasks of every sheet. It holds the list the daemon's passes build
// (HUDTaskList.h) and draws it on a dark blue, translucent, rounded panel:
// one section per card title, under a header in the colour of the first
// card of that title, with the rows the filter ("helper.filter") shows,
// latest due first. When rows exist but the filter shows none, the panel
// says "No Tasks Available". A click on a row (press and release at one
// point) opens its task in the desktop program; a press that moves before
// the release opens nothing.
#pragma once

#include "HUDTaskList.h"

#include <SpriteEngine/SCSprite.h>

#include <vector>

class TTimer;
class TWindow;

namespace helper {

class THUD : public TSprite {
    BRINDLET_CLASS(THUD, TSprite)

public:
    // On `layer` at the canvas origin, the size of the window's content;
    // the layer owns it. The window is not retained.
    static THUD* Create(TWindow* window, TSpriteLayerProtocol* layer);

    // With "TPreferences.hideAfter" on, the window hides itself
    // "TPreferences.hideAfterDelay" seconds (a positive whole number; 30
    // otherwise) after it shows, a press or a full pass; AutoHide starts
    // that delay again (or drops the timer when the preference is off).
    void AutoHide();
    void AutoShow() {}
    // Hides the window and drops the hide timer.
    void Hide();
    bool IsHideTimerPending() const { return hideTimer_ != nullptr; }
    void Deallocate() override;
    TWindow* GetWindow() const { return window_; }

    // The daemon's entry points. A full pass: Reset, AppendTask for every
    // due task in sheet order, Update (which redraws). A pass that found no
    // change: ProcessTasks, which runs every row's reminders and redraws
    // (the day classes follow the clock).
    void Reset()
    {
        // The sections are made again; the rows stay until Update.
        placement_ = Placement{};
        tasks_.Reset();
        AutoHide();
    }
    void AppendTask(const TaskInfo& info) { tasks_.AppendTask(info); }
    void Update();
    void ProcessTasks();
    // The rows laid out again (the filter or the font may have changed),
    // the window fitted to them and redrawn.
    void Refit();
    const HUDTaskList& GetTaskList() const { return tasks_; }
    HUDTaskList& GetTaskList() { return tasks_; }
    // The panel: the frame less a margin on every side.
    CGRect GetPanelRect() const;

    // Where the list's parts go, in canvas coordinates: the rows the filter
    // shows get their frames; the others keep theirs but take no room.
    struct Placement {
        struct Section {
            const HUDTaskList::Section* section = nullptr;
            CGRect rect{};
            CGFloat headerHeight = 0;
            std::vector<TTask*> rows;
        };
        std::vector<Section> sections;
        // Rows exist but the filter shows none: where "No Tasks Available"
        // goes.
        bool noneShown = false;
        CGRect emptyTextRect{};
        // The height the list needs, from the panel's top.
        CGFloat contentHeight = 0;
    };
    const Placement& LayOut();
    const Placement& GetPlacement() const { return placement_; }
    // The row drawn pressed (between a press on it and the release), or nil.
    TTask* GetPressedRow() const { return pressedRow_; }

    void HandleDraw(CGContextRef context) override;
    void HandleMouseDown(CGPoint point, SInt32 clickCount, OSStatus& status) override;
    void HandleMouseUp(CGPoint point, OSStatus& status) override;
    void HandleMouseDragged(CGPoint delta, CGPoint point, OSStatus& status) override;
    void HandleMouseClicked(CGPoint point, OSStatus& status) override;

protected:
    THUD() = default;

private:
    // The window's height follows the list's (when it holds rows): its
    // bottom edge stays where it was when it lies within 300 points of the
    // bottom of the screen, its top edge elsewhere; it stays on the screen.
    // Never from inside a drawing.
    void FitWindow();
    // The pressed row, when the list still holds it.
    bool IsListed(const TTask* task) const;

    TWindow* window_ = nullptr;
    HUDTaskList tasks_;
    Placement placement_;
    // Not retained: cleared when a pass drops its row.
    TTask* pressedRow_ = nullptr;
    // Owned; nil when none is pending.
    TTimer* hideTimer_ = nullptr;
};

}  // namespace helper
