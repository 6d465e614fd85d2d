// The HUD sprite: the one sprite of the helper window's canvas, which lists
// the due tasks of every sheet. It holds the list the daemon's passes build
// (HUDTaskList.h) and draws it on a dark blue, translucent, rounded panel
// with a sheen: one section per card title, under a header in the colour
// of the first card of that title, with the rows the filter
// ("helper.filter") shows, latest due first. When rows exist but the
// filter shows none, the panel says "No Tasks Available".
//
// The panel carries a close box half over its top-left corner, a resize
// box at its bottom right and, at its top left, the filter pop-up ("Show
// All", "Today", "Tomorrow", "This Month", "Not Due Yet", "All Overdue"),
// whose choice is stored in the desktop program's preferences. A click on
// a row (press and release at one point) opens its task in the desktop
// program; a press anywhere else that moves drags the window, one on the
// resize box widens or narrows it (200 to 1000 points, its height kept).
#pragma once

#include "HUDArtwork.h"
#include "HUDTaskList.h"

#include <SpriteEngine/SCSprite.h>

#include <string>
#include <unordered_map>
#include <vector>

class TTimer;
class TWindow;

namespace helper {

// The filter's name as the pop-up shows it; nil for a number that is none
// of the six.
const char* FilterHumanReadableString(SInt32 filter);

class THUD : public TSprite {
    BRINDLET_CLASS(THUD, TSprite)

public:
    // On `layer` at the canvas origin, the size of the window's content;
    // the layer owns it. The window is not retained.
    static THUD* Create(TWindow* window, TSpriteLayerProtocol* layer);
    void Initialize() override;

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

    // The panel: the frame less half the close box at the left and top and
    // 12 points at the right and bottom.
    CGRect GetPanelRect() const;
    // The boxes, in canvas coordinates: the close box at the frame's
    // top-left corner, the resize box inside the panel's bottom-right
    // corner, the filter pop-up as wide as its name (set by each layout).
    CGRect GetCloseRect() const;
    CGRect GetGrowRect() const;
    CGRect GetFilterRect() const { return filterRect_; }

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
        // The height the list needs: the window's is this and 16 more.
        CGFloat contentHeight = 0;
    };
    const Placement& LayOut();
    const Placement& GetPlacement() const { return placement_; }
    // The row drawn pressed (between a press on it and the release), or nil.
    TTask* GetPressedRow() const { return pressedRow_; }
    bool IsClosePressed() const { return closePressed_; }

    // The filter, 0 to 5 ("helper.filter"; any other number shows every
    // row, as "Show All").
    SInt32 GetFilter() const { return filter_; }
    // The pop-up of the six filters at the point (canvas coordinates), the
    // current one checked; a choice comes to HandleFilterChanged.
    void DisplayFilterMenu(CGPoint point);
    // A menu item's choice: its integer property "filter" becomes the
    // filter and the preference "helper.filter"; the list is laid out again.
    void HandleFilterChanged(TObject* sender);

    void HandleDraw(CGContextRef context) override;
    void HandleMouseDown(CGPoint point, SInt32 clickCount, OSStatus& status) override;
    void HandleMouseUp(CGPoint point, OSStatus& status) override;
    void HandleMouseDragged(CGPoint delta, CGPoint point, OSStatus& status) override;
    void HandleMouseClicked(CGPoint point, OSStatus& status) override;

protected:
    THUD() = default;

private:
    // The window's height follows the list's (when it holds rows), up to
    // the screen's: its bottom edge stays where it was when it lies within
    // 300 points of the bottom of the screen, its top edge elsewhere; it
    // stays on the screen. Never from inside a drawing.
    void FitWindow();
    // The pressed row, when the list still holds it.
    bool IsListed(const TTask* task) const;
    // Where a point of the canvas is on the screen (the canvas fills the
    // window's content).
    CGPoint ToScreen(CGPoint point);
    // The user widens or narrows the window from the resize box.
    void ResizeWindow();
    void DrawPanel(CGContextRef context, CGRect panel);
    static void PaintPanel(CGContextRef context, CGRect panel);
    void DrawBoxes(CGContextRef context, CGRect panel);
    void DrawFilterMenu(CGContextRef context, CGRect panel);
    void DrawList(CGContextRef context);
    // filterRect_ for the panel and the current filter's name.
    void PlaceFilter(CGRect panel);

    TWindow* window_ = nullptr;
    HUDTaskList tasks_;
    Placement placement_;
    // Not retained: cleared when a pass drops its row.
    TTask* pressedRow_ = nullptr;
    // Owned; nil when none is pending.
    TTimer* hideTimer_ = nullptr;
    SInt32 filter_ = 0;
    CGRect filterRect_{};
    // The panel, and each section's background by its title, as last drawn.
    CachedPicture panelPicture_;
    std::unordered_map<std::string, CachedPicture> sectionPictures_;
    // The headers' heights by title, for the font of headerHeightsKey_.
    std::unordered_map<std::string, CGFloat> headerHeights_;
    std::string headerHeightsKey_;
    CGPoint mouseDownPoint_{};
    // The press's tracking: the window is being dragged or resized, the
    // press hit a row, the pop-up or the close box, the close box is held.
    bool dragging_ = false;
    bool resizing_ = false;
    bool hit_ = false;
    bool closePressed_ = false;
};

}  // namespace helper
