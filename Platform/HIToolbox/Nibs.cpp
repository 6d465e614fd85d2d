// Nib files: reading their values, the kinds of views they may hold, the
// references to open nibs, and checking a nib without building it.
#include "Nibs.h"

#include "HIToolboxInternal.h"
#include "NibsInternal.h"

#include <CoreFoundation/CFArray.h>
#include <CoreFoundation/CFDictionary.h>
#include <CoreFoundation/CFNumber.h>
#include <CoreFoundation/CFRef.h>
#include <CoreFoundation/CFStringUTF8.h>
#include <CoreGraphics/CGImageQt.h>
#include <HIToolbox/ControlKinds.h>
#include <HIToolbox/HITextViews.h>
#include <HIToolbox/HostedViews.h>
#include <Support/Diagnostics.h>
#include <Support/FileAccess.h>

#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <set>

using namespace nibs;

namespace nibs {

// ---- reading property-list values (nil or another type reads as absent) ----

bool IsOf(CFTypeRef value, CFTypeID type)
{
    return value && CFGetTypeID(value) == type;
}
CFDictionaryRef AsDictionary(CFTypeRef value)
{
    return IsOf(value, CFDictionaryGetTypeID()) ? static_cast<CFDictionaryRef>(value) : nullptr;
}
CFArrayRef AsArray(CFTypeRef value)
{
    return IsOf(value, CFArrayGetTypeID()) ? static_cast<CFArrayRef>(value) : nullptr;
}
CFStringRef AsString(CFTypeRef value)
{
    return IsOf(value, CFStringGetTypeID()) ? static_cast<CFStringRef>(value) : nullptr;
}
CFDataRef AsData(CFTypeRef value)
{
    return IsOf(value, CFDataGetTypeID()) ? static_cast<CFDataRef>(value) : nullptr;
}
std::optional<bool> BooleanOf(CFTypeRef value)
{
    if (!IsOf(value, CFBooleanGetTypeID()))
        return std::nullopt;
    return CFBooleanGetValue(static_cast<CFBooleanRef>(value)) != 0;
}
// An integer written as one (a real is not an integer here).
std::optional<SInt64> IntegerOf(CFTypeRef value)
{
    if (!IsOf(value, CFNumberGetTypeID()) || CFNumberIsFloatType(static_cast<CFNumberRef>(value)))
        return std::nullopt;
    SInt64 number = 0;
    if (!CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberSInt64Type, &number))
        return std::nullopt;
    return number;
}
std::optional<double> NumberOf(CFTypeRef value)
{
    if (!IsOf(value, CFNumberGetTypeID()))
        return std::nullopt;
    double number = 0;
    CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberDoubleType, &number);
    if (!std::isfinite(number))
        return std::nullopt;
    return number;
}
// Four printable ASCII characters.
std::optional<OSType> FourCharsOf(CFTypeRef value)
{
    const std::u16string_view text = CFStringView(AsString(value));
    if (!AsString(value) || text.size() != 4)
        return std::nullopt;
    OSType code = 0;
    for (char16_t unit : text) {
        if (unit < 0x20 || unit > 0x7E)
            return std::nullopt;
        code = (code << 8) | UInt8(unit);
    }
    return code;
}
// A command id: four characters or an unsigned 32-bit integer.
std::optional<UInt32> CommandOf(CFTypeRef value)
{
    if (auto chars = FourCharsOf(value))
        return *chars;
    auto number = IntegerOf(value);
    if (!number || *number < 0 || *number > 0xFFFFFFFFLL)
        return std::nullopt;
    return UInt32(*number);
}

inline constexpr double kCoordinateLimit = 32767;

// [x, y, width, height]: coordinates within ±32767, sizes within 0…32767.
std::optional<HIRect> FrameOf(CFTypeRef value)
{
    CFArrayRef array = AsArray(value);
    if (!array || CFArrayGetCount(array) != 4)
        return std::nullopt;
    double n[4];
    for (CFIndex i = 0; i < 4; ++i) {
        auto number = NumberOf(CFArrayGetValueAtIndex(array, i));
        if (!number || std::fabs(*number) > kCoordinateLimit || (i >= 2 && *number < 0))
            return std::nullopt;
        n[i] = *number;
    }
    if (n[0] + n[2] > kCoordinateLimit || n[1] + n[3] > kCoordinateLimit)
        return std::nullopt;
    return CGRectMake(CGFloat(n[0]), CGFloat(n[1]), CGFloat(n[2]), CGFloat(n[3]));
}

CFTypeRef Value(CFDictionaryRef dictionary, std::string_view key)
{
    return dictionary ? CFDictionaryGetValue(dictionary, CFSTR(key)) : nullptr;
}

std::string Quoted(std::string_view text)
{
    return "\"" + FileAccess::ForMessage(text, 80) + "\"";
}

std::string FourCharsText(OSType code)
{
    std::string text(4, ' ');
    for (int i = 0; i < 4; ++i)
        text[i] = char((code >> (24 - 8 * i)) & 0xFF);
    return text;
}

// ---- the kinds of views ----

namespace {

const std::vector<OSType> kStandardKinds = {
    kControlKindPushButton,
    kControlKindBevelButton,
    kControlKindCheckBox,
    kControlKindRadioButton,
    kControlKindRadioGroup,
    kControlKindPopupButton,
    kControlKindStaticText,
    kControlKindUserPane,
    kControlKindPlacard,
    kControlKindHIImageView,
    kControlKindIcon,
    kControlKindImageWell,
    kControlKindPrimaryGroupBox,
    kControlKindSecondaryGroupBox,
    kControlKindTabs,
    kControlKindSegmentedView,
    kControlKindSlider,
    kControlKindScrollBar,
    kControlKindEditUnicodeText,
    kControlKindHISearchField,
    kControlKindHITextView,
    kControlKindClock,
    kControlKindHICocoaView,
};

}  // namespace

std::map<OSType, IBNibViewKind>& ExtraKinds()
{
    static std::map<OSType, IBNibViewKind> kinds;
    return kinds;
}

bool IsStandardKind(OSType kind)
{
    return std::find(kStandardKinds.begin(), kStandardKinds.end(), kind) != kStandardKinds.end();
}

// The keys a view of the kind takes besides the common ones.
std::vector<std::string> KindKeys(OSType kind)
{
    switch (kind) {
    case kControlKindPushButton:
        return {"Default", "Cancel"};
    case kControlKindBevelButton:
        return {"Image", "Menu", "Behavior"};
    case kControlKindCheckBox:
    case kControlKindRadioButton:
        return {"AutoToggle"};
    case kControlKindPopupButton:
        return {"Menu"};
    case kControlKindStaticText:
        return {"Font"};
    case kControlKindEditUnicodeText:
        return {"Font", "Password"};
    case kControlKindHIImageView:
        return {"Image", "ScaleToFit"};
    case kControlKindIcon:
        return {"Image", "DontTrack"};
    case kControlKindImageWell:
        return {"Image"};
    case kControlKindTabs:
        return {"Tabs"};
    case kControlKindSegmentedView:
        return {"Segments"};
    case kControlKindSlider:
        return {"Orientation", "TickMarks", "LiveTracking"};
    case kControlKindScrollBar:
        return {"LiveTracking"};
    case kControlKindHISearchField:
        return {"Menu", "DescriptiveText", "SearchAttributes"};
    case kControlKindHITextView:
        return {"ReadOnly"};
    case kControlKindClock:
        return {"ClockType", "DisplayOnly", "Live"};
    default: {
        auto extra = ExtraKinds().find(kind);
        return extra == ExtraKinds().end() ? std::vector<std::string>{} : extra->second.keys;
    }
    }
}

}  // namespace nibs

namespace {

// ---- the live references ----

std::set<IBNibRef>& LiveNibs()
{
    static std::set<IBNibRef> nibs;
    return nibs;
}

}  // namespace

namespace nibs {

IBNibRef AsNib(IBNibRef nib)
{
    return nib && LiveNibs().count(nib) ? nib : nullptr;
}

}  // namespace nibs

const std::vector<OSType>& IBCopyStandardNibViewKinds()
{
    return kStandardKinds;
}

// ---- references ----

OSStatus CreateNibReferenceWithCFBundle(CFBundleRef inBundle, CFStringRef inNibName, IBNibRef* outNibRef)
{
    if (!outNibRef || !AsString(inNibName) || !IsOf(inBundle, CFBundleGetTypeID()))
        return paramErr;
    CFRef<CFURLRef> url(CFBundleCopyResourceURL(inBundle, inNibName, CFSTR("nib"), nullptr));
    UInt8 path[4096];
    if (!url || !CFURLGetFileSystemRepresentation(url, true, path, sizeof path))
        return kIBCarbonRuntimeCantFindNibFile;
    const std::string file = reinterpret_cast<const char*>(path);
    std::vector<unsigned char> bytes;
    const int error = FileAccess::ReadRegularFile(file, FileAccess::kTableLimit, &bytes);
    if (error != 0) {
        FileAccess::WarnNotRead("nib", file, error, FileAccess::kTableLimit);
        return kIBCarbonRuntimeCantFindNibFile;
    }
    std::string why;
    CFDictionaryRef top = ParseNib(bytes.data(), bytes.size(), &why);
    if (!top) {
        Diagnostics::WriteLine("Warning: The nib " + FileAccess::ForMessage(file) + " was not read: " + why + ".");
        return kIBCarbonRuntimeCantFindNibFile;
    }
    auto* nib = new OpaqueIBNibRef;
    nib->name = FileAccess::ForMessage(CFStringToUTF8(inNibName) + ".nib");
    nib->bundle = CFRef<CFBundleRef>::Retained(inBundle);
    nib->top.Reset(top);
    nib->objects = AsDictionary(Value(top, "Objects"));
    LiveNibs().insert(nib);
    *outNibRef = nib;
    return noErr;
}

OSStatus CreateNibReference(CFStringRef inNibName, IBNibRef* outNibRef)
{
    return CreateNibReferenceWithCFBundle(CFBundleGetMainBundle(), inNibName, outNibRef);
}

void DisposeNibReference(IBNibRef inNibRef)
{
    if (IBNibRef nib = AsNib(inNibRef)) {
        LiveNibs().erase(nib);
        delete nib;
    }
}

// ---- our additions ----

std::vector<std::string> IBLintNibData(std::string_view nibName, const void* bytes, size_t length)
{
    if (!bytes && length > 0)
        return {std::string(nibName) + ": no bytes"};
    return LintTop(nibName, bytes ? bytes : "", length);
}

std::vector<std::string> IBLintNibFile(const std::string& path)
{
    std::vector<unsigned char> bytes;
    const int error = FileAccess::ReadRegularFile(path, FileAccess::kTableLimit, &bytes);
    const std::string name = path.substr(path.find_last_of('/') + 1);
    if (error != 0)
        return {FileAccess::ForMessage(name) + ": " + FileAccess::ReadFailureReason(error, FileAccess::kTableLimit)};
    return IBLintNibData(name, bytes.data(), bytes.size());
}

std::vector<std::string> IBCopyNibObjectNames(IBNibRef inNibRef, std::string_view type)
{
    IBNibRef nib = AsNib(inNibRef);
    if (!nib)
        return {};
    const CFIndex count = CFDictionaryGetCount(nib->objects);
    std::vector<const void*> names(count), values(count);
    CFDictionaryGetKeysAndValues(nib->objects, names.data(), values.data());
    std::vector<std::string> found;
    for (CFIndex i = 0; i < count; ++i) {
        if (AsString(names[i]) && CFStringToUTF8(AsString(Value(AsDictionary(values[i]), "Type"))) == type)
            found.push_back(CFStringToUTF8(names[i]));
    }
    std::sort(found.begin(), found.end());
    return found;
}

CGImageRef IBCopyWindowImage(WindowRef window)
{
    if (!IsValidWindowPtr(window))
        return nullptr;
    HIWindowFlush(window);
    QWidget* widget = HIWindowGetWidget(window);
    if (!widget)
        return HIWindowCopyContentImage(window);
    return CGImageCreateWithQImage(widget->grab().toImage());
}

void IBRegisterNibViewKind(const IBNibViewKind& kind)
{
    if (IsStandardKind(kind.kind))
        return;
    ExtraKinds()[kind.kind] = kind;
}
