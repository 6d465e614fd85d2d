#include "HUD.h"

#include "HUDArtwork.h"

#include <ApplicationFramework/Classes/TApplicationUnit.h>
#include <ApplicationFramework/Classes/TMenuUnit.h>
#include <ApplicationFramework/Classes/TWindowUnit.h>
#include <SpriteEngine/SCCanvas.h>
#include <Units/Classes/TTimerUnit.h>

#include <CoreFoundation/CFRef.h>
#include <CoreFoundation/CFStringUTF8.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace helper {

BRINDLET_DEFINE_CLASS(THUD, TSprite)

namespace {

constexpr const char* kHideAfterPreference = "TPreferences.hideAfter";
constexpr const char* kHideAfterDelayPreference = "TPreferences.hideAfterDelay";
constexpr double kDefaultHideDelay = 30.0;
// The window's height is the list's and this much more.
constexpr CGFloat kFitMargin = 16.0f;
// A window whose bottom edge is this close to the screen's grows upward.
constexpr CGFloat kGrowUpwardZone = 300.0f;
// The widths the resize box allows.
constexpr SInt16 kNarrowest = 200;
constexpr SInt16 kWidest = 1000;
constexpr const char* kFilterChangedMethod = "HandleFilterChanged";
constexpr const char* kFilterProperty = "filter";
constexpr SInt32 kFilterCount = 6;

// The hide delay in seconds: the preference when it is a positive whole
// number (as text or as a number), 30 otherwise, so that a delay such as
// "abc" or "0" does not hide the list the moment it shows.
double HideDelay(TPreferenceHandler* prefs)
{
    const std::string text = prefs->GetStringValue(kHideAfterDelayPreference).ToString();
    if (!text.empty()) {
        if (text.size() > 6 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return kDefaultHideDelay;
        const double seconds = std::stod(text);
        return seconds > 0 ? seconds : kDefaultHideDelay;
    }
    const SInt32 seconds = prefs->GetIntegerValue(kHideAfterDelayPreference);
    return seconds > 0 ? double(seconds) : kDefaultHideDelay;
}

}  // namespace

const char* FilterHumanReadableString(SInt32 filter)
{
    static const char* const names[kFilterCount] = {"Show All",   "Today",       "Tomorrow",
                                                    "This Month", "Not Due Yet", "All Overdue"};
    return filter >= 0 && filter < kFilterCount ? names[filter] : nullptr;
}

THUD* THUD::Create(TWindow* window, TSpriteLayerProtocol* layer)
{
    THUD* hud = TSprite::Create<THUD>(CGPointMake(0, 0), layer);
    hud->window_ = window;
    if (window != nullptr)
        hud->SetSize(window->GetFrame().size);
    return hud;
}

void THUD::Initialize()
{
    Inherited::Initialize();
    SetSize(CGSizeMake(200.0f + HUDArtwork::SizeOf(HUDArtwork::Images().close).width, 300.0f));
    if (TPreferenceHandler* prefs = TApplication::Prefs())
        filter_ = prefs->GetIntegerValue(kFilterPreference);
    RegisterMethod(kFilterChangedMethod, BRINDLET_METHOD(THUD, HandleFilterChanged));
    SetNeedsDisplay();
}

void THUD::Deallocate()
{
    TTimer::Terminate(hideTimer_);
    Inherited::Deallocate();
}

void THUD::AutoHide()
{
    TPreferenceHandler* prefs = TApplication::Prefs();
    if (prefs == nullptr || !prefs->GetBooleanValue(kHideAfterPreference)) {
        TTimer::Terminate(hideTimer_);
        return;
    }
    if (hideTimer_ != nullptr)
        hideTimer_->Reset();
    else
        hideTimer_ = TTimer::Create(HideDelay(prefs), 0.0, BRINDLET_METHOD(THUD, Hide), this, nullptr);
}

void THUD::Hide()
{
    if (window_ != nullptr)
        window_->Hide();
    // The field goes with the timer, so that the next AutoHide makes a new one.
    TTimer::Terminate(hideTimer_);
}

bool THUD::IsListed(const TTask* task) const
{
    const auto& rows = tasks_.Rows();
    return std::any_of(rows.begin(), rows.end(), [task](const HUDTaskList::Row* row) { return row->task == task; });
}

void THUD::Update()
{
    tasks_.Update();
    // The pictures of sections that have gone go with them.
    std::erase_if(sectionPictures_, [this](const auto& picture) {
        const auto& sections = tasks_.Sections();
        return std::none_of(sections.begin(), sections.end(),
                            [&](const HUDTaskList::Section& section) { return section.title == picture.first; });
    });
    // A row the pass dropped is gone: the release of a press on it does
    // nothing.
    if (pressedRow_ != nullptr && !IsListed(pressedRow_))
        pressedRow_ = nullptr;
    Refit();
}

void THUD::ProcessTasks()
{
    tasks_.ProcessTasks();
    Refit();
}

void THUD::Refit()
{
    LayOut();
    FitWindow();
    SetNeedsDisplay();
}

void THUD::FitWindow()
{
    if (window_ == nullptr || tasks_.Rows().empty())
        return;
    CGRect bounds = window_->GetFrame();
    const CGRect screen = TSpriteCanvas::ScreenPositioningBounds();
    // No taller than the screen: a longer list is cut at its bottom.
    const CGFloat height = std::min(std::ceil(placement_.contentHeight + kFitMargin), screen.size.height);
    const CGFloat growth = height - bounds.size.height;
    if (growth == 0)
        return;
    const CGFloat screenBottom = screen.origin.y + screen.size.height;
    if (bounds.origin.y + bounds.size.height > screenBottom - kGrowUpwardZone)
        bounds.origin.y -= growth;
    bounds.size.height = height;
    // On the screen: the top edge first, when the window is taller than it.
    bounds.origin.y = std::max(std::min(bounds.origin.y, screenBottom - height), screen.origin.y);
    window_->SetFrame(bounds);
}

CGPoint THUD::ToScreen(CGPoint point)
{
    const CGPoint origin = window_ != nullptr ? window_->GetFrame().origin : CGPointMake(0, 0);
    return CGPointMake(origin.x + point.x, origin.y + point.y);
}

// ---- the mouse ----

void THUD::HandleMouseDown(CGPoint point, SInt32 clickCount, OSStatus& status)
{
    TSprite::HandleMouseDown(point, clickCount, status);
    // A press starts its tracking afresh: a drag or resize that the window
    // manager or a modal loop finished never brought its release here.
    closePressed_ = dragging_ = resizing_ = hit_ = false;
    pressedRow_ = nullptr;
    mouseDownPoint_ = point;
    if (window_ != nullptr)
        window_->Select();
    AutoHide();
    // Only the rows the filter shows are where they were drawn.
    for (const Placement::Section& placed : placement_.sections) {
        for (TTask* task : placed.rows) {
            if (pressedRow_ == nullptr && CGRectContainsPoint(task->GetFrame(), point)) {
                pressedRow_ = task;
                hit_ = true;
                status = noErr;
            }
        }
    }
    if (CGRectContainsPoint(filterRect_, point)) {
        hit_ = true;
        status = noErr;
        DisplayFilterMenu(point);
    }
    if (CGRectContainsPoint(GetCloseRect(), point)) {
        hit_ = closePressed_ = true;
        status = noErr;
    }
    SetNeedsDisplay();
}

void THUD::HandleMouseDragged(CGPoint, CGPoint, OSStatus& status)
{
    if (status != kSpriteEventNotHandled)
        return;
    // A press that moves is no click, on a row or on the close box.
    if (pressedRow_ != nullptr || closePressed_) {
        pressedRow_ = nullptr;
        closePressed_ = false;
        SetNeedsDisplay();
    }
    if (window_ == nullptr || hit_)
        return;
    // Where the press was decides: a press on the resize box resizes
    // however fast the mouse leaves it.
    if ((resizing_ || CGRectContainsPoint(GetGrowRect(), mouseDownPoint_)) && !dragging_) {
        status = noErr;
        ResizeWindow();
    } else if (!resizing_) {
        status = noErr;
        dragging_ = true;
        window_->Drag(ToScreen(mouseDownPoint_));
    }
}

void THUD::ResizeWindow()
{
    resizing_ = true;
    const SInt16 height = SInt16(window_->GetFrame().size.height);
    const Rect sizes = {height, kNarrowest, height, kWidest};
    const CGRect resized = window_->Resize(ToScreen(mouseDownPoint_), &sizes);
    SetSize(resized.size);
    Refit();
}

void THUD::HandleMouseClicked(CGPoint, OSStatus& status)
{
    if (closePressed_) {
        status = noErr;
        Hide();
        return;
    }
    TTask* task = pressedRow_;
    if (task == nullptr || !IsListed(task))
        return;
    task->Retain();
    task->Clicked(task->GetFrame().origin);
    task->Release();
    status = noErr;
}

void THUD::HandleMouseUp(CGPoint point, OSStatus& status)
{
    // A release where the press was clicks (HandleMouseClicked).
    TSprite::HandleMouseUp(point, status);
    pressedRow_ = nullptr;
    closePressed_ = dragging_ = resizing_ = hit_ = false;
    SetNeedsDisplay();
}

// ---- the filter ----

void THUD::DisplayFilterMenu(CGPoint point)
{
    TMenu* menu = TMenu::Create(0);
    const SInt32 current = FilterHumanReadableString(filter_) != nullptr ? filter_ : kFilterShowAll;
    for (SInt32 filter = 0; filter < kFilterCount; ++filter) {
        CFRef<CFStringRef> name(CFStringCreateWithUTF8(FilterHumanReadableString(filter)));
        TMenuItem* item = TMenuItem::Create(name.get(), kFilterChangedMethod, this);
        item->SetIntegerProperty(kFilterProperty, filter);
        item->SetChecked(filter == current);
        item->SetEnabled(true);
        menu->AppendItem(item);
        item->Release();
    }
    menu->Display(ToScreen(point));
    menu->Release();
}

void THUD::HandleFilterChanged(TObject* sender)
{
    auto* item = dynamic_cast<TMenuItem*>(sender);
    const SInt32 filter = item != nullptr ? item->GetIntegerProperty(kFilterProperty) : -1;
    if (FilterHumanReadableString(filter) == nullptr)
        return;
    filter_ = filter;
    // Into the desktop program's file at once, beside its own keys.
    if (TPreferenceHandler* prefs = TApplication::Prefs()) {
        prefs->SetIntegerValue(kFilterPreference, filter);
        prefs->Synchronize();
    }
    Refit();
}

}  // namespace helper
