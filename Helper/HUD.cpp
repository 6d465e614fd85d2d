#include "HUD.h"

#include <ApplicationFramework/Classes/TApplicationUnit.h>
#include <ApplicationFramework/Classes/TWindowUnit.h>
#include <SpriteEngine/SCCanvas.h>
#include <Units/Classes/TTimerUnit.h>
#include <Units/Utilities/CGContextMore.h>

#include <AppKit/NSScreen.h>

#include <CoreFoundation/CFRef.h>
#include <CoreFoundation/CFStringUTF8.h>

#include <QFont>

#include <algorithm>
#include <cmath>
#include <string>

namespace helper {

BRINDLET_DEFINE_CLASS(THUD, TSprite)

namespace {

constexpr CGFloat kPanelMargin = 4.0f;
// Corners of quarter circles of 14 points: a scale of 2 × 2 with a radius
// of 7 in scaled units; a section's are of 10 points.
constexpr CGFloat kCornerScale = 2.0f;
constexpr CGFloat kCornerRadius = 7.0f;
constexpr CGFloat kSectionCornerRadius = 5.0f;
// The list starts under the room kept for the filter at the panel's top.
constexpr CGFloat kListTop = 32.0f;
constexpr CGFloat kListLeft = 8.0f;
constexpr CGFloat kRowGap = 4.0f;
constexpr CGFloat kEmptyTextHeight = 22.0f;
constexpr const char* kHideAfterPreference = "TPreferences.hideAfter";
constexpr const char* kHideAfterDelayPreference = "TPreferences.hideAfterDelay";
constexpr double kDefaultHideDelay = 30.0;
// The window's height is the list's and this much more.
constexpr CGFloat kFitMargin = 16.0f;
// A window whose bottom edge is this close to the screen's grows upward.
constexpr CGFloat kGrowUpwardZone = 300.0f;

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

// A section's header text: white, in the rows' font made bold (no font
// when the preferences name none that exists).
NSAttributeDictionary* CopySectionTextAttributes()
{
    NSAttributeDictionary* attributes = NSAttributeDictionary::newAttributes();
    attributes->setForegroundColor(NSColor::whiteColor());
    if (TPreferenceHandler* prefs = TApplication::Prefs()) {
        CFRef<CFStringRef> family(CFStringCreateWithUTF8(prefs->GetStringValue(kFontFamilyPreference).c_str()));
        if (NSFont* font = NSFont::fontWithName(NSString::stringWithCFString(family.get()),
                                                prefs->GetIntegerValue(kFontSizePreference))) {
            QFont bold = font->qFont();
            bold.setBold(true);
            attributes->setFont(NSFont::fontWithQFont(bold));
        }
    }
    return attributes;
}

void AddSectionShape(CGContextRef context, CGRect rect)
{
    CGContextBeginPath(context);
    CGContextAddRoundedRect(context, rect, kCornerScale, kCornerScale, kSectionCornerRadius);
}

void DrawSection(CGContextRef context, const THUD::Placement::Section& placed, CFStringRef title,
                 const NSAttributeDictionary* attributes)
{
    const CGRect rect = placed.rect;
    const std::array<float, 4>& color = placed.section->color;
    CGContextSaveGState(context);
    CGContextSetShadow(context, CGSizeMake(3.0f, -3.0f), 5.0f);
    // The header band darker than the rows under it.
    CGContextSaveGState(context);
    CGContextClipToRect(context, CGRectMake(rect.origin.x, rect.origin.y, rect.size.width, placed.headerHeight));
    CGContextSetRGBFillColor(context, 0, 0, 0, 0.8f);
    AddSectionShape(context, rect);
    CGContextFillPath(context);
    CGContextRestoreGState(context);
    CGContextSetRGBFillColor(context, color[0], color[1], color[2], color[3]);
    AddSectionShape(context, rect);
    CGContextFillPath(context);
    CGContextSetLineWidth(context, 4.0f);
    CGContextSetRGBStrokeColor(context, 0, 0, 0, 0.2f);
    AddSectionShape(context, rect);
    CGContextStrokePath(context);
    CGContextClearShadow(context);

    CFRef<CFStringRef> cut(CopyTruncatedText(title, attributes, rect.size.width - 12.0f));
    const CGFloat width = NSStringDrawing::sizeWithAttributes(cut.get(), attributes).width + 1;
    const NSRect textRect = NSMakeRect(rect.origin.x + 6.0f, rect.origin.y + 3.0f, width, placed.headerHeight);
    NSAttributeDictionary* shadow = NSAttributeDictionary::newAttributes();
    if (NSFont* font = attributes->font())
        shadow->setFont(font);
    shadow->setForegroundColor(NSColor::blackColor());
    NSGraphicsContextOpenCGContext(context);
    NSStringDrawing::drawInRect(
        cut.get(), NSMakeRect(textRect.origin.x, textRect.origin.y + 1, textRect.size.width, textRect.size.height),
        shadow);
    NSStringDrawing::drawInRect(cut.get(), textRect, attributes);
    NSGraphicsContextCloseCGContext(context);
    shadow->release();
    CGContextRestoreGState(context);
}

}  // namespace

THUD* THUD::Create(TWindow* window, TSpriteLayerProtocol* layer)
{
    THUD* hud = TSprite::Create<THUD>(CGPointMake(0, 0), layer);
    hud->window_ = window;
    if (window != nullptr)
        hud->SetSize(window->GetFrame().size);
    return hud;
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
    const CGFloat height = std::ceil(placement_.contentHeight + kFitMargin);
    const CGFloat growth = height - bounds.size.height;
    if (growth == 0)
        return;
    const CGRect screen = TSpriteCanvas::ScreenPositioningBounds();
    const CGFloat screenBottom = screen.origin.y + screen.size.height;
    if (bounds.origin.y + bounds.size.height > screenBottom - kGrowUpwardZone)
        bounds.origin.y -= growth;
    bounds.size.height = height;
    // On the screen: the top edge first, when the window is taller than it.
    bounds.origin.y = std::max(std::min(bounds.origin.y, screenBottom - height), screen.origin.y);
    window_->SetFrame(bounds);
}

CGRect THUD::GetPanelRect() const
{
    return CGRectInset(GetFrame(), kPanelMargin, kPanelMargin);
}

const THUD::Placement& THUD::LayOut()
{
    placement_ = Placement{};
    const CGRect r = GetPanelRect();
    const TaskVisibility visibility = TaskVisibility::FromPreferences();
    NSAttributeDictionary* attributes = CopySectionTextAttributes();
    const CGFloat x = r.origin.x + kListLeft;
    CGFloat y = r.origin.y + kListTop;
    CGFloat height = kListTop;
    for (const HUDTaskList::Section& section : tasks_.Sections()) {
        Placement::Section placed;
        placed.section = &section;
        for (const HUDTaskList::Row* row : section.rows) {
            if (row->task->IsVisible(visibility))
                placed.rows.push_back(row->task);
        }
        if (placed.rows.empty())
            continue;
        CFRef<CFStringRef> title(CFStringCreateWithUTF8(section.title));
        placed.headerHeight = CGContextGetTextSizeWithAttributes(title.get(), 2147483648.0f, attributes).height + 4.0f;
        const CGFloat top = y;
        y += placed.headerHeight;
        CGFloat rowTotal = 0;
        for (TTask* task : placed.rows) {
            const CGFloat rowHeight = task->GetRowHeight();
            task->SetFrame(CGRectMake(x, y, r.origin.x + r.size.width - (7.0f + x), rowHeight));
            y += rowHeight + kRowGap;
            rowTotal += rowHeight + kRowGap;
        }
        placed.rect = CGRectMake(x - 1.0f, top, r.origin.x + r.size.width - x + kListLeft - 14.0f,
                                 placed.headerHeight + rowTotal - kRowGap);
        height += placed.headerHeight + rowTotal;
        placement_.sections.push_back(std::move(placed));
    }
    attributes->release();
    if (placement_.sections.empty() && !tasks_.Rows().empty()) {
        placement_.noneShown = true;
        placement_.emptyTextRect = CGRectMake(x - 1.0f, y, r.size.width - 14.0f, kEmptyTextHeight);
        height += 8.0f + kEmptyTextHeight;
    }
    placement_.contentHeight = height + 12.0f;
    return placement_;
}

void THUD::HandleDraw(CGContextRef context)
{
    const CGRect panel = GetPanelRect();
    if (!(panel.size.width > 0) || !(panel.size.height > 0))
        return;
    CGContextSaveGState(context);
    CGContextSetLineWidth(context, 6.0f);
    CGContextSetLineJoin(context, kCGLineJoinRound);
    CGContextSetRGBFillColor(context, 0, 0, 1, 0.5f);
    CGContextBeginPath(context);
    CGContextAddRoundedRect(context, panel, kCornerScale, kCornerScale, kCornerRadius);
    CGContextFillPath(context);
    // The rim inside the panel's edge, so that nothing is drawn beyond it.
    CGContextBeginPath(context);
    CGContextAddRoundedRect(context, panel, kCornerScale, kCornerScale, kCornerRadius);
    CGContextClip(context);
    CGContextSetRGBStrokeColor(context, 0, 0, 0, 0.2f);
    CGContextBeginPath(context);
    CGContextAddRoundedRect(context, panel, kCornerScale, kCornerScale, kCornerRadius);
    CGContextStrokePath(context);

    const Placement& placement = LayOut();
    NSAttributeDictionary* attributes = CopySectionTextAttributes();
    for (const Placement::Section& placed : placement.sections) {
        CFRef<CFStringRef> title(CFStringCreateWithUTF8(placed.section->title));
        DrawSection(context, placed, title.get(), attributes);
        CGContextSaveGState(context);
        AddSectionShape(context, placed.rect);
        CGContextClip(context);
        for (TTask* task : placed.rows)
            task->Draw(task == pressedRow_, context);
        CGContextRestoreGState(context);
    }
    attributes->release();
    if (placement.noneShown) {
        NSGraphicsContextOpenCGContext(context);
        CGContextDrawText(context, placement.emptyTextRect, CFSTR("No Tasks Available"),
                          NSFont::boldSystemFontOfSize(14.0f), NSColor::whiteColor(), kCGTextOptionCentered);
        NSGraphicsContextCloseCGContext(context);
    }
    CGContextRestoreGState(context);
}

void THUD::HandleMouseDown(CGPoint point, SInt32 clickCount, OSStatus& status)
{
    TSprite::HandleMouseDown(point, clickCount, status);
    pressedRow_ = nullptr;
    AutoHide();
    for (const Placement::Section& placed : placement_.sections) {
        for (TTask* task : placed.rows) {
            if (pressedRow_ == nullptr && CGRectContainsPoint(task->GetFrame(), point)) {
                pressedRow_ = task;
                status = noErr;
            }
        }
    }
    SetNeedsDisplay();
}

void THUD::HandleMouseDragged(CGPoint delta, CGPoint point, OSStatus& status)
{
    TSprite::HandleMouseDragged(delta, point, status);
    // A press that moves is no click on its row.
    if (pressedRow_ != nullptr) {
        pressedRow_ = nullptr;
        SetNeedsDisplay();
    }
}

void THUD::HandleMouseClicked(CGPoint, OSStatus& status)
{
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
    TSprite::HandleMouseUp(point, status);
    if (pressedRow_ != nullptr) {
        pressedRow_ = nullptr;
        SetNeedsDisplay();
    }
}

}  // namespace helper
