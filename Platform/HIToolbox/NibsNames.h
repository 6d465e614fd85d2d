// The names a nib uses for the toolbox's numbers (window classes and
// attributes, menu and item attributes, behaviours, styles), and reading
// them from a nib's values.
#pragma once

#include "NibsInternal.h"

#include <CoreFoundation/CFStringUTF8.h>
#include <HIToolbox/ControlKinds.h>
#include <HIToolbox/HITextViews.h>
#include <HIToolbox/HostedViews.h>
#include <HIToolbox/Menus.h>

#include <optional>
#include <string>
namespace nibs {

// ---- names the nib uses for the toolbox's numbers ----

struct Name {
    const char* name;
    UInt32 value;
};
const Name kWindowClasses[] = {
    {"alert", kAlertWindowClass},           {"movableAlert", kMovableAlertWindowClass},
    {"modal", kModalWindowClass},           {"movableModal", kMovableModalWindowClass},
    {"floating", kFloatingWindowClass},     {"document", kDocumentWindowClass},
    {"utility", kUtilityWindowClass},       {"help", kHelpWindowClass},
    {"sheet", kSheetWindowClass},           {"toolbar", kToolbarWindowClass},
    {"plain", kPlainWindowClass},           {"overlay", kOverlayWindowClass},
    {"sheetAlert", kSheetAlertWindowClass}, {"altPlain", kAltPlainWindowClass},
    {"drawer", kDrawerWindowClass},
};
const Name kWindowAttributes[] = {
    {"closeBox", kWindowCloseBoxAttribute},
    {"horizontalZoom", kWindowHorizontalZoomAttribute},
    {"verticalZoom", kWindowVerticalZoomAttribute},
    {"fullZoom", kWindowFullZoomAttribute},
    {"collapseBox", kWindowCollapseBoxAttribute},
    {"resizable", kWindowResizableAttribute},
    {"noTitleBar", kWindowNoTitleBarAttribute},
    {"doesNotCycle", kWindowDoesNotCycleAttribute},
    {"noActivates", kWindowNoActivatesAttribute},
    {"compositing", kWindowCompositingAttribute},
    {"noShadow", kWindowNoShadowAttribute},
    {"hideOnSuspend", kWindowHideOnSuspendAttribute},
    {"standardHandler", kWindowStandardHandlerAttribute},
    {"ignoreClicks", kWindowIgnoreClicksAttribute},
    {"standardDocument", kWindowStandardDocumentAttributes},
    {"standardFloating", kWindowStandardFloatingAttributes},
};
const Name kMenuAttributes[] = {
    {"excludesMarkColumn", kMenuAttrExcludesMarkColumn},
    {"autoDisable", kMenuAttrAutoDisable},
    {"usePencilGlyph", kMenuAttrUsePencilGlyph},
    {"hidden", kMenuAttrHidden},
    {"condenseSeparators", kMenuAttrCondenseSeparators},
    {"doNotCacheImage", kMenuAttrDoNotCacheImage},
    {"doNotUseUserCommandKeys", kMenuAttrDoNotUseUserCommandKeys},
};
const Name kItemAttributes[] = {
    {"disabled", kMenuItemAttrDisabled},
    {"iconDisabled", kMenuItemAttrIconDisabled},
    {"submenuParentChoosable", kMenuItemAttrSubmenuParentChoosable},
    {"dynamic", kMenuItemAttrDynamic},
    {"notPreviousAlternate", kMenuItemAttrNotPreviousAlternate},
    {"hidden", kMenuItemAttrHidden},
    {"separator", kMenuItemAttrSeparator},
    {"sectionHeader", kMenuItemAttrSectionHeader},
    {"ignoreMeta", kMenuItemAttrIgnoreMeta},
    {"autoRepeat", kMenuItemAttrAutoRepeat},
    {"includeInCmdKeyMatching", kMenuItemAttrIncludeInCmdKeyMatching},
    {"autoDisable", kMenuItemAttrAutoDisable},
    {"updateSingleItem", kMenuItemAttrUpdateSingleItem},
    {"customDraw", kMenuItemAttrCustomDraw},
};
const Name kModifiers[] = {
    {"shift", kMenuShiftModifier},
    {"option", kMenuOptionModifier},
    {"control", kMenuControlModifier},
    {"noCommand", kMenuNoCommandModifier},
};
const Name kBevelBehaviors[] = {
    {"pushButton", kControlBehaviorPushbutton},
    {"toggles", kControlBehaviorToggles},
    {"sticky", kControlBehaviorSticky},
};
const Name kSegmentBehaviors[] = {
    {"momentary", kHISegmentBehaviorMomentary},
    {"radio", kHISegmentBehaviorRadio},
    {"toggles", kHISegmentBehaviorToggles},
    {"sticky", kHISegmentBehaviorSticky},
};
const Name kOrientations[] = {
    {"downOrRight", kControlSliderPointsDownOrRight},
    {"upOrLeft", kControlSliderPointsUpOrLeft},
    {"none", kControlSliderDoesNotPoint},
};
const Name kSearchAttributes[] = {
    {"cancel", kHISearchFieldAttributesCancel},
    {"searchIcon", kHISearchFieldAttributesSearchIcon},
};
const Name kClockTypes[] = {
    {"hourMinute", kControlClockTypeHourMinute},
    {"hourMinuteSecond", kControlClockTypeHourMinuteSecond},
    {"monthDayYear", kControlClockTypeMonthDayYear},
    {"monthYear", kControlClockTypeMonthYear},
};
const Name kStyles[] = {{"bold", bold}, {"italic", italic}, {"underline", underline}};
const Name kJustifications[] = {
    {"left", UInt32(SInt32(teFlushLeft))},
    {"center", UInt32(SInt32(teCenter))},
    {"right", UInt32(SInt32(teFlushRight))},
    {"default", UInt32(SInt32(teFlushDefault))},
};

template <size_t N>
std::optional<UInt32> Lookup(const Name (&names)[N], CFTypeRef value)
{
    if (!AsString(value))
        return std::nullopt;
    const std::string text = CFStringToUTF8(value);
    for (const Name& name : names)
        if (text == name.name)
            return name.value;
    return std::nullopt;
}
// An array of names, or-ed.
template <size_t N>
std::optional<UInt32> FlagsOf(const Name (&names)[N], CFTypeRef value)
{
    CFArrayRef array = AsArray(value);
    if (!array)
        return std::nullopt;
    UInt32 flags = 0;
    for (CFIndex i = 0; i < CFArrayGetCount(array); ++i) {
        auto flag = Lookup(names, CFArrayGetValueAtIndex(array, i));
        if (!flag)
            return std::nullopt;
        flags |= *flag;
    }
    return flags;
}
template <size_t N>
std::string NameList(const Name (&names)[N])
{
    std::string list;
    for (const Name& name : names)
        list += (list.empty() ? "" : ", ") + std::string(name.name);
    return list;
}

}  // namespace nibs
