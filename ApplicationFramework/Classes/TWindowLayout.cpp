// A window's stored layout: its content bounds kept in the preferences, and
// brought back where the screens of now can show it.
#include "TWindowUnit.h"

#include <Units/Utilities/CocoaUtilities.h>

#include <AppKit/NSScreen.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace {

const ShortString kLayoutPrefix("TWindowLayout.");

// The stored layout: the content bounds as a QuickDraw rectangle and one
// zero byte.
constexpr size_t kLayoutSize = 9;

ShortString LayoutKey(const ShortString& preferenceKey)
{
    return ShortString(std::string(kLayoutPrefix.View()) + std::string(preferenceKey.View()));
}

// Whether every point of `rect` lies on one of the areas: the edges of the
// areas cut the rectangle into cells, each either wholly on an area or off
// them all.
bool CoveredBy(CGRect rect, const std::vector<CGRect>& areas)
{
    std::vector<CGFloat> xs = {CGRectGetMinX(rect), CGRectGetMaxX(rect)};
    std::vector<CGFloat> ys = {CGRectGetMinY(rect), CGRectGetMaxY(rect)};
    for (const CGRect& area : areas) {
        for (CGFloat x : {CGRectGetMinX(area), CGRectGetMaxX(area)})
            if (x > CGRectGetMinX(rect) && x < CGRectGetMaxX(rect))
                xs.push_back(x);
        for (CGFloat y : {CGRectGetMinY(area), CGRectGetMaxY(area)})
            if (y > CGRectGetMinY(rect) && y < CGRectGetMaxY(rect))
                ys.push_back(y);
    }
    std::sort(xs.begin(), xs.end());
    std::sort(ys.begin(), ys.end());
    for (size_t i = 0; i + 1 < xs.size(); ++i) {
        for (size_t j = 0; j + 1 < ys.size(); ++j) {
            if (xs[i + 1] <= xs[i] || ys[j + 1] <= ys[j])
                continue;
            const CGPoint middle = {(xs[i] + xs[i + 1]) / 2, (ys[j] + ys[j + 1]) / 2};
            if (std::none_of(areas.begin(), areas.end(),
                             [&](const CGRect& area) { return CGRectContainsPoint(area, middle); }))
                return false;
        }
    }
    return true;
}

// The screens' areas left to windows, in global coordinates (the primary
// screen's top-left corner, y down), the main screen first.
std::vector<CGRect> AvailableAreas()
{
    std::vector<CGRect> areas;
    NSAutoreleasePool* pool = nullptr;
    OpenPool(pool);
    const std::vector<NSScreen*> screens = NSScreen::screens();
    if (!screens.empty()) {
        const CGFloat primaryHeight = screens.front()->frame().size.height;
        for (NSScreen* screen : screens) {
            const NSRect visible = screen->visibleFrame();
            if (visible.size.width > 0 && visible.size.height > 0)
                areas.push_back(CGRectMake(visible.origin.x, primaryHeight - visible.origin.y - visible.size.height,
                                           visible.size.width, visible.size.height));
        }
    }
    ClosePool(pool);
    return areas;
}

// The stored layout's content bounds. Only a value of the layout's own size
// is a layout: anything else (another program's value, a damaged file) is
// left alone.
bool ReadLayout(TPreferenceHandler* preferences, const ShortString& key, Rect& bounds)
{
    if (preferences == nullptr)
        return false;
    CFTypeRef stored = preferences->GetTypeValue(key);
    const bool isLayout = stored != nullptr && CFGetTypeID(stored) == CFDataGetTypeID() &&
                          CFDataGetLength(static_cast<CFDataRef>(stored)) == static_cast<CFIndex>(kLayoutSize);
    if (stored != nullptr)
        CFRelease(stored);
    if (!isLayout)
        return false;
    UInt8 value[kLayoutSize] = {};
    if (!preferences->CopyDataValue(key, value, kLayoutSize))
        return false;
    std::memcpy(&bounds, value, sizeof bounds);
    return true;
}

// The outline a window would have with its content at `bounds`: its frame
// as it has it now around them. A rectangle turned inside out keeps the
// window's own size.
struct Outline {
    CGRect structure;
    CGFloat left, top, right, bottom;  // the frame's widths
};

Outline OutlineAt(WindowRef window, const Rect& bounds)
{
    HIRect content = {}, structure = {};
    HIWindowGetBounds(window, kWindowContentRgn, &content);
    HIWindowGetBounds(window, kWindowStructureRgn, &structure);
    Outline outline{};
    outline.left = content.origin.x - structure.origin.x;
    outline.top = content.origin.y - structure.origin.y;
    outline.right = CGRectGetMaxX(structure) - CGRectGetMaxX(content);
    outline.bottom = CGRectGetMaxY(structure) - CGRectGetMaxY(content);
    const CGFloat width = bounds.right > bounds.left ? CGFloat(bounds.right - bounds.left) : content.size.width;
    const CGFloat height = bounds.bottom > bounds.top ? CGFloat(bounds.bottom - bounds.top) : content.size.height;
    outline.structure = CGRectMake(bounds.left - outline.left, bounds.top - outline.top,
                                   width + outline.left + outline.right, height + outline.top + outline.bottom);
    return outline;
}

}  // namespace

CGRect TWindow::KeepOnScreens(CGRect structure, const std::vector<CGRect>& areas)
{
    if (areas.empty() || CoveredBy(structure, areas))
        return structure;
    // The screen that shows most of it; the main one when none shows any
    // (its monitor is gone, or it lay off every screen).
    const CGRect* best = &areas.front();
    CGFloat bestShown = 0;
    for (const CGRect& area : areas) {
        const CGRect shown = CGRectIntersection(structure, area);
        const CGFloat size = CGRectIsNull(shown) ? 0 : shown.size.width * shown.size.height;
        if (size > bestShown) {
            bestShown = size;
            best = &area;
        }
    }
    const CGRect& area = *best;
    CGRect kept = structure;
    kept.size.width = std::min(structure.size.width, area.size.width);
    kept.size.height = std::min(structure.size.height, area.size.height);
    kept.origin.x = std::clamp(structure.origin.x, CGRectGetMinX(area), CGRectGetMaxX(area) - kept.size.width);
    kept.origin.y = std::clamp(structure.origin.y, CGRectGetMinY(area), CGRectGetMaxY(area) - kept.size.height);
    return kept;
}

void TWindow::SaveLayout()
{
    if (GetPreferences() == nullptr || window_ == nullptr)
        return;
    Rect bounds{};
    GetWindowBounds(window_, kWindowContentRgn, &bounds);
    UInt8 value[kLayoutSize] = {};
    static_assert(sizeof(Rect) == 8);
    std::memcpy(value, &bounds, sizeof bounds);
    GetPreferences()->SetDataValue(LayoutKey(GetPreferenceKey()), value, kLayoutSize);
}

bool TWindow::RestoreLayout()
{
    Rect bounds{};
    if (window_ == nullptr || !ReadLayout(GetPreferences(), LayoutKey(GetPreferenceKey()), bounds))
        return false;
    // Any nine bytes read as a layout: the window comes back where a screen
    // of now shows it, no larger than that screen, with its frame.
    const Outline outline = OutlineAt(window_, bounds);
    const CGRect kept = KeepOnScreens(outline.structure, AvailableAreas());
    const HIRect restored = CGRectMake(kept.origin.x + outline.left, kept.origin.y + outline.top,
                                       std::max<CGFloat>(1, kept.size.width - outline.left - outline.right),
                                       std::max<CGFloat>(1, kept.size.height - outline.top - outline.bottom));
    HIWindowSetBounds(window_, kWindowContentRgn, &restored);
    return true;
}

void TWindow::PlaceOnMainScreen(Float32 verticalShare)
{
    const std::vector<CGRect> areas = AvailableAreas();
    if (areas.empty())
        return;
    const CGRect& area = areas.front();
    CGRect frame = GetFrame();
    frame.origin.x = area.origin.x + std::floor((area.size.width - frame.size.width) / 2);
    frame.origin.y = area.origin.y + std::floor((area.size.height - frame.size.height) * verticalShare);
    SetFrame(frame);
}

bool TWindow::IsLayoutOnScreen()
{
    Rect bounds{};
    if (window_ == nullptr || !ReadLayout(GetPreferences(), LayoutKey(GetPreferenceKey()), bounds))
        return false;
    const CGRect structure = OutlineAt(window_, bounds).structure;
    for (const CGRect& area : AvailableAreas())
        if (!CGRectIsEmpty(CGRectIntersection(structure, area)))
            return true;
    return false;
}
