// Building what a nib describes: windows with their views, menus and the
// menu bar, each view made by its kind and given its values and data.
#include "DataBrowser.h"
#include "HIToolboxInternal.h"
#include "NibsInternal.h"
#include "NibsNames.h"

#include <CoreGraphics/CGImageQt.h>
#include <CoreGraphics/CGImageSource.h>
#include <Support/Diagnostics.h>

#include <cmath>

using namespace nibs;
namespace {

// ---- building ----

class Builder {
public:
    explicit Builder(IBNibRef nib, std::string place) : nib_(nib), place_(std::move(place)) {}

    OSStatus BuildMenu(CFDictionaryRef description, MenuRef* outMenu)
    {
        MenuRef menu = nullptr;
        const MenuID id = MenuID(IntegerOf(Value(description, "ID")).value_or(0));
        OSStatus status =
            CreateNewMenu(id, FlagsOf(kMenuAttributes, Value(description, "Attributes")).value_or(0), &menu);
        if (status != noErr)
            return status;
        if (CFStringRef title = AsString(Value(description, "Title")))
            SetMenuTitleWithCFString(menu, title);
        SetProperties(Value(description, "Properties"),
                      [menu](OSType creator, OSType tag, const void* data, ByteCount size) {
                          return SetMenuItemProperty(menu, 0, creator, tag, size, data);
                      });
        CFArrayRef items = AsArray(Value(description, "Items"));
        for (CFIndex i = 0; items && i < CFArrayGetCount(items); ++i) {
            status = AddItem(menu, AsDictionary(CFArrayGetValueAtIndex(items, i)));
            if (status != noErr) {
                CFRelease(menu);
                return status;
            }
        }
        *outMenu = menu;
        return noErr;
    }

    OSStatus BuildWindow(CFDictionaryRef description, WindowRef* outWindow)
    {
        const HIRect bounds = FrameOf(Value(description, "Bounds")).value_or(CGRectZero);
        const Rect content = RectOf(bounds);
        WindowRef window = nullptr;
        OSStatus status = CreateNewWindow(
            Lookup(kWindowClasses, Value(description, "Class")).value_or(kDocumentWindowClass),
            FlagsOf(kWindowAttributes, Value(description, "Attributes")).value_or(0), &content, &window);
        if (status != noErr) {
            Warn(place_, "the window cannot be made (error " + std::to_string(status) + ")");
            return status;
        }
        if (CFStringRef title = AsString(Value(description, "Title")))
            SetWindowTitleWithCFString(window, title);
        SetProperties(Value(description, "Properties"),
                      [window](OSType creator, OSType tag, const void* data, ByteCount size) {
                          return SetWindowProperty(window, creator, tag, size, data);
                      });
        HIViewRef contentView = nullptr;
        HIViewFindByID(HIViewGetRoot(window), kHIViewWindowContentID, &contentView);
        status = AddViews(contentView, AsArray(Value(description, "Views")), "");
        if (status != noErr) {
            DisposeWindow(window);
            return status;
        }
        *outWindow = window;
        return noErr;
    }

private:
    static Rect RectOf(const HIRect& frame)
    {
        Rect r;
        r.left = short(std::lround(frame.origin.x));
        r.top = short(std::lround(frame.origin.y));
        r.right = short(std::lround(frame.origin.x + frame.size.width));
        r.bottom = short(std::lround(frame.origin.y + frame.size.height));
        return r;
    }

    void Warn(const std::string& place, const std::string& what)
    {
        Diagnostics::WriteLine("Warning: " + place + ": " + what);
    }

    template <typename Setter>
    void SetProperties(CFTypeRef value, Setter set)
    {
        CFArrayRef properties = AsArray(value);
        for (CFIndex i = 0; properties && i < CFArrayGetCount(properties); ++i) {
            CFDictionaryRef property = AsDictionary(CFArrayGetValueAtIndex(properties, i));
            const OSType creator = FourCharsOf(Value(property, "Creator")).value_or(0);
            const OSType tag = FourCharsOf(Value(property, "Tag")).value_or(0);
            if (CFStringRef text = AsString(Value(property, "String"))) {
                const std::string utf8 = CFStringToUTF8(text);
                set(creator, tag, utf8.c_str(), utf8.size() + 1);  // with its terminating zero
            } else if (CFDataRef data = AsData(Value(property, "Data"))) {
                set(creator, tag, CFDataGetBytePtr(data), ByteCount(CFDataGetLength(data)));
            } else if (auto integer = IntegerOf(Value(property, "Integer"))) {
                const SInt32 number = SInt32(*integer);
                set(creator, tag, &number, sizeof number);
            } else if (auto flag = BooleanOf(Value(property, "Boolean"))) {
                const ::Boolean byte = *flag;
                set(creator, tag, &byte, sizeof byte);
            }
        }
    }

    OSStatus AddItem(MenuRef menu, CFDictionaryRef item)
    {
        MenuItemIndex index = 0;
        const OSStatus status = AppendMenuItemTextWithCFString(
            menu, AsString(Value(item, "Text")), FlagsOf(kItemAttributes, Value(item, "Attributes")).value_or(0),
            CommandOf(Value(item, "Command")).value_or(0), &index);
        if (status != noErr)
            return status;
        if (CFStringRef key = AsString(Value(item, "Key")))
            SetMenuItemCommandKey(menu, index, false, UInt16(CFStringView(key)[0]));
        else if (auto virtualKey = IntegerOf(Value(item, "VirtualKey")))
            SetMenuItemCommandKey(menu, index, true, UInt16(*virtualKey));
        if (auto modifiers = FlagsOf(kModifiers, Value(item, "Modifiers")))
            SetMenuItemModifiers(menu, index, UInt8(*modifiers));
        if (auto glyph = IntegerOf(Value(item, "KeyGlyph")))
            SetMenuItemKeyGlyph(menu, index, SInt16(*glyph));
        if (BooleanOf(Value(item, "Checked")).value_or(false))
            CheckMenuItem(menu, index, true);
        if (auto indent = IntegerOf(Value(item, "Indent")))
            SetMenuItemIndent(menu, index, UInt32(*indent));
        SetProperties(Value(item, "Properties"),
                      [menu, index](OSType creator, OSType tag, const void* data, ByteCount size) {
                          return SetMenuItemProperty(menu, index, creator, tag, size, data);
                      });
        if (CFDictionaryRef submenuDescription = AsDictionary(Value(item, "Submenu"))) {
            MenuRef submenu = nullptr;
            const OSStatus built = BuildMenu(submenuDescription, &submenu);
            if (built != noErr)
                return built;
            SetMenuItemHierarchicalMenu(menu, index, submenu);
            CFRelease(submenu);
        }
        return noErr;
    }

    // A menu given by the name of a menu object or in place (count 1, the caller's).
    OSStatus MenuOf(CFTypeRef value, MenuRef* outMenu)
    {
        CFDictionaryRef description = AsDictionary(value);
        if (!description)
            description = AsDictionary(CFDictionaryGetValue(nib_->objects, AsString(value)));
        if (!description)
            return paramErr;
        return BuildMenu(description, outMenu);
    }

    // An image resource of the nib's bundle (a new reference), or nil with a warning.
    CGImageRef ImageOf(const std::string& place, CFTypeRef value)
    {
        CFStringRef name = AsString(value);
        if (!name)
            return nullptr;
        CFRef<CFURLRef> url(CFBundleCopyResourceURL(nib_->bundle, name, nullptr, nullptr));
        CFRef<CGImageSourceRef> source(url ? CGImageSourceCreateWithURL(url, nullptr) : nullptr);
        CGImageRef image = source ? CGImageSourceCreateImageAtIndex(source, 0, nullptr) : nullptr;
        if (!image)
            Warn(place, "the image " + Quoted(CFStringToUTF8(name)) + " was not found or cannot be read");
        return image;
    }

    static ControlButtonContentInfo ContentOf(CGImageRef image)
    {
        ControlButtonContentInfo info{};
        info.contentType = image ? kControlContentCGImageRef : kControlNoContent;
        info.u.imageRef = image;
        return info;
    }

    static ControlFontStyleRec FontStyleOf(CFDictionaryRef style)
    {
        ControlFontStyleRec rec{};
        if (auto font = IntegerOf(Value(style, "ThemeFont"))) {
            rec.flags |= kControlUseThemeFontIDMask;
            rec.font = SInt16(*font);
        }
        if (auto size = IntegerOf(Value(style, "Size"))) {
            rec.flags |= kControlUseSizeMask;
            rec.size = SInt16(*size);
        }
        if (auto face = FlagsOf(kStyles, Value(style, "Style"))) {
            rec.flags |= kControlUseFaceMask;
            rec.style = SInt16(*face);
        }
        if (auto just = Lookup(kJustifications, Value(style, "Justification"))) {
            rec.flags |= kControlUseJustMask;
            rec.just = SInt16(SInt32(*just));
        }
        auto color = [style](const char* key, RGBColor* out) {
            CFArrayRef array = AsArray(Value(style, key));
            if (!array || CFArrayGetCount(array) != 3)
                return false;
            UInt16 c[3];
            for (CFIndex i = 0; i < 3; ++i)
                c[i] = UInt16(
                    std::lround(std::clamp(NumberOf(CFArrayGetValueAtIndex(array, i)).value_or(0), 0.0, 1.0) * 65535));
            *out = {c[0], c[1], c[2]};
            return true;
        };
        if (color("Color", &rec.foreColor))
            rec.flags |= kControlUseForeColorMask;
        if (color("BackColor", &rec.backColor))
            rec.flags |= kControlUseBackColorMask;
        return rec;
    }

    OSStatus AddViews(HIViewRef parent, CFArrayRef views, const std::string& path)
    {
        for (CFIndex i = 0; views && i < CFArrayGetCount(views); ++i) {
            const std::string at = path + (path.empty() ? "" : ".") + std::to_string(i + 1);
            const OSStatus status = AddView(parent, AsDictionary(CFArrayGetValueAtIndex(views, i)), at);
            if (status != noErr)
                return status;
        }
        return noErr;
    }

    // Keeps a menu the view does not hold itself until the view goes.
    static OSStatus ReleaseMenuOnDispose(EventHandlerCallRef, EventRef, void* menu)
    {
        CFRelease(static_cast<MenuRef>(menu));
        return eventNotHandledErr;
    }

    OSStatus MakeView(const std::string& place, CFDictionaryRef d, OSType kind, const HIRect& frame, HIViewRef* outView)
    {
        const Rect r = RectOf(frame);
        auto flag = [d](const char* key, bool otherwise) { return BooleanOf(Value(d, key)).value_or(otherwise); };
        auto integer = [d](const char* key, SInt64 otherwise) { return IntegerOf(Value(d, key)).value_or(otherwise); };
        switch (kind) {
        case kControlKindPushButton:
            return MakePushButton(d, r, outView);
        case kControlKindBevelButton:
            return MakeBevelButton(place, d, r, outView);
        case kControlKindCheckBox:
            return CreateCheckBoxControl(nullptr, &r, nullptr, 0, flag("AutoToggle", true), outView);
        case kControlKindRadioButton:
            return CreateRadioButtonControl(nullptr, &r, nullptr, 0, flag("AutoToggle", true), outView);
        case kControlKindRadioGroup:
            return CreateRadioGroupControl(nullptr, &r, outView);
        case kControlKindPopupButton:
            return MakePopupButton(d, r, outView);
        case kControlKindStaticText: {
            const ControlFontStyleRec style = FontStyleOf(AsDictionary(Value(d, "Font")));
            return CreateStaticTextControl(nullptr, &r, nullptr, Value(d, "Font") ? &style : nullptr, outView);
        }
        case kControlKindUserPane:
            return CreateUserPaneControl(nullptr, &r, kControlSupportsEmbedding, outView);
        case kControlKindPlacard:
            return CreatePlacardControl(nullptr, &r, outView);
        case kControlKindHIImageView:
            return MakeImageView(place, d, outView);
        case kControlKindIcon: {
            CFRef<CGImageRef> image(ImageOf(place, Value(d, "Image")));
            const ControlButtonContentInfo info = ContentOf(image);
            return CreateIconControl(nullptr, &r, &info, flag("DontTrack", false), outView);
        }
        case kControlKindImageWell: {
            CFRef<CGImageRef> image(ImageOf(place, Value(d, "Image")));
            const ControlButtonContentInfo info = ContentOf(image);
            return CreateImageWellControl(nullptr, &r, &info, outView);
        }
        case kControlKindPrimaryGroupBox:
        case kControlKindSecondaryGroupBox:
            return CreateGroupBoxControl(nullptr, &r, nullptr, kind == kControlKindPrimaryGroupBox, outView);
        case kControlKindTabs:
            return MakeTabs(d, r, outView);
        case kControlKindSegmentedView:
            return MakeSegments(place, d, frame, outView);
        case kControlKindSlider:
            return CreateSliderControl(
                nullptr, &r, SInt32(integer("Value", 0)), SInt32(integer("Minimum", 0)),
                SInt32(integer("Maximum", 100)),
                ControlSliderOrientation(
                    Lookup(kOrientations, Value(d, "Orientation")).value_or(kControlSliderPointsDownOrRight)),
                UInt16(integer("TickMarks", 0)), flag("LiveTracking", false), nullptr, outView);
        case kControlKindScrollBar:
            return CreateScrollBarControl(nullptr, &r, SInt32(integer("Value", 0)), SInt32(integer("Minimum", 0)),
                                          SInt32(integer("Maximum", 100)), SInt32(integer("ViewSize", 0)),
                                          flag("LiveTracking", false), nullptr, outView);
        case kControlKindEditUnicodeText: {
            const ControlFontStyleRec style = FontStyleOf(AsDictionary(Value(d, "Font")));
            return CreateEditUnicodeTextControl(nullptr, &r, nullptr, flag("Password", false),
                                                Value(d, "Font") ? &style : nullptr, outView);
        }
        case kControlKindHISearchField:
            return MakeSearchField(d, frame, outView);
        case kControlKindHITextView:
            return HITextViewCreate(
                &frame, 0, flag("ReadOnly", false) ? TXNFrameOptions(kTXNReadOnlyMask) : TXNFrameOptions(0), outView);
        case kControlKindClock:
            return MakeClock(d, r, outView);
        case kControlKindHICocoaView:
            return HICocoaViewCreate(nullptr, 0, outView);
        default:
            return MakeExtraKind(d, kind, frame, outView);
        }
    }

    // A push button, the default or the cancel button when the nib says so.
    OSStatus MakePushButton(CFDictionaryRef d, const Rect& r, HIViewRef* outView)
    {
        auto flag = [d](const char* key, bool otherwise) { return BooleanOf(Value(d, key)).value_or(otherwise); };
        OSStatus status = CreatePushButtonControl(nullptr, &r, nullptr, outView);
        for (auto [key, tag] :
             {std::pair{"Default", kControlPushButtonDefaultTag}, std::pair{"Cancel", kControlPushButtonCancelTag}}) {
            if (status == noErr && Value(d, key)) {
                const ::Boolean on = flag(key, false);
                SetControlData(*outView, 0, tag, sizeof on, &on);
            }
        }
        return status;
    }

    // A bevel button with its image, behaviour and menu.
    OSStatus MakeBevelButton(const std::string& place, CFDictionaryRef d, const Rect& r, HIViewRef* outView)
    {
        CFRef<CGImageRef> image(ImageOf(place, Value(d, "Image")));
        ControlButtonContentInfo info = ContentOf(image);
        const auto behavior = ControlBevelButtonBehavior(
            Lookup(kBevelBehaviors, Value(d, "Behavior")).value_or(kControlBehaviorPushbutton));
        OSStatus status = CreateBevelButtonControl(nullptr, &r, nullptr, kControlBevelButtonNormalBevel, behavior,
                                                   &info, 0, 0, kControlBevelButtonMenuOnBottom, outView);
        if (status == noErr && Value(d, "Menu"))
            status = SetMenuData(*outView, kControlBevelButtonMenuRefTag, Value(d, "Menu"));
        return status;
    }

    OSStatus MakePopupButton(CFDictionaryRef d, const Rect& r, HIViewRef* outView)
    {
        OSStatus status = CreatePopupButtonControl(nullptr, &r, nullptr, 0, false, 0, 0, 0, outView);
        if (status == noErr && Value(d, "Menu"))
            status = SetMenuData(*outView, kControlPopupButtonMenuRefTag, Value(d, "Menu"));
        return status;
    }

    OSStatus MakeImageView(const std::string& place, CFDictionaryRef d, HIViewRef* outView)
    {
        auto flag = [d](const char* key, bool otherwise) { return BooleanOf(Value(d, key)).value_or(otherwise); };
        CFRef<CGImageRef> image(ImageOf(place, Value(d, "Image")));
        OSStatus status = HIImageViewCreate(image, outView);
        if (status == noErr && Value(d, "ScaleToFit"))
            HIImageViewSetScaleToFit(*outView, flag("ScaleToFit", true));
        return status;
    }

    // Tabs with the titles the nib lists.
    OSStatus MakeTabs(CFDictionaryRef d, const Rect& r, HIViewRef* outView)
    {
        CFArrayRef titles = AsArray(Value(d, "Tabs"));
        std::vector<ControlTabEntry> tabs;
        for (CFIndex i = 0; titles && i < CFArrayGetCount(titles); ++i)
            tabs.push_back({nullptr, AsString(CFArrayGetValueAtIndex(titles, i)), true});
        return CreateTabsControl(nullptr, &r, kControlTabSizeLarge, kControlTabDirectionNorth, UInt16(tabs.size()),
                                 tabs.data(), outView);
    }

    // A search field with its attributes, descriptive text and menu.
    OSStatus MakeSearchField(CFDictionaryRef d, const HIRect& frame, HIViewRef* outView)
    {
        MenuRef menu = nullptr;
        if (Value(d, "Menu")) {
            const OSStatus built = MenuOf(Value(d, "Menu"), &menu);
            if (built != noErr)
                return built;
        }
        const OSStatus status =
            HISearchFieldCreate(&frame, FlagsOf(kSearchAttributes, Value(d, "SearchAttributes")).value_or(0), menu,
                                AsString(Value(d, "DescriptiveText")), outView);
        if (menu && status == noErr) {
            // The field keeps the menu without holding it.
            const EventTypeSpec dispose = {kEventClassControl, kEventControlDispose};
            InstallEventHandler(GetControlEventTarget(*outView), ReleaseMenuOnDispose, 1, &dispose, menu, nullptr);
        } else if (menu) {
            CFRelease(menu);
        }
        return status;
    }

    OSStatus MakeClock(CFDictionaryRef d, const Rect& r, HIViewRef* outView)
    {
        auto flag = [d](const char* key, bool otherwise) { return BooleanOf(Value(d, key)).value_or(otherwise); };
        ControlClockFlags flags = kControlClockNoFlags;
        if (flag("DisplayOnly", false))
            flags |= kControlClockFlagDisplayOnly;
        if (flag("Live", false))
            flags |= kControlClockFlagLive;
        return CreateClockControl(
            nullptr, &r,
            ControlClockType(Lookup(kClockTypes, Value(d, "ClockType")).value_or(kControlClockTypeHourMinute)), flags,
            outView);
    }

    // A view of a kind registered with IBRegisterNibViewKind, made by its own function.
    OSStatus MakeExtraKind(CFDictionaryRef d, OSType kind, const HIRect& frame, HIViewRef* outView)
    {
        auto extra = ExtraKinds().find(kind);
        if (extra == ExtraKinds().end() || !extra->second.make)
            return errUnknownControl;
        return extra->second.make(d, frame, outView);
    }

    OSStatus SetMenuData(HIViewRef view, ResType tag, CFTypeRef value)
    {
        MenuRef menu = nullptr;
        OSStatus status = MenuOf(value, &menu);
        if (status != noErr)
            return status;
        status = SetControlData(view, 0, tag, sizeof menu, &menu);  // the view holds it
        CFRelease(menu);
        return status;
    }

    OSStatus MakeSegments(const std::string& place, CFDictionaryRef d, const HIRect& frame, HIViewRef* outView)
    {
        OSStatus status = HISegmentedViewCreate(&frame, outView);
        if (status != noErr)
            return status;
        CFArrayRef segments = AsArray(Value(d, "Segments"));
        const UInt32 count = segments ? UInt32(CFArrayGetCount(segments)) : 0;
        HISegmentedViewSetSegmentCount(*outView, count);
        for (UInt32 i = 1; i <= count; ++i) {
            CFDictionaryRef segment = AsDictionary(CFArrayGetValueAtIndex(segments, i - 1));
            if (auto behavior = Lookup(kSegmentBehaviors, Value(segment, "Behavior")))
                HISegmentedViewSetSegmentBehavior(*outView, i, *behavior);
            if (CFStringRef label = AsString(Value(segment, "Label")))
                HISegmentedViewSetSegmentLabel(*outView, i, label);
            if (auto command = CommandOf(Value(segment, "Command")))
                HISegmentedViewSetSegmentCommand(*outView, i, *command);
            const SInt64 width = IntegerOf(Value(segment, "Width")).value_or(0);
            HISegmentedViewSetSegmentContentWidth(*outView, i, width == 0, CGFloat(width));
            if (Value(segment, "Image")) {
                CFRef<CGImageRef> image(ImageOf(place + ", segment " + std::to_string(i), Value(segment, "Image")));
                if (image) {
                    const HIViewImageContentInfo info = ContentOf(image);
                    HISegmentedViewSetSegmentImage(*outView, i, &info);
                }
            }
            if (auto enabled = BooleanOf(Value(segment, "Enabled")))
                HISegmentedViewSetSegmentEnabled(*outView, i, *enabled);
            if (auto value = IntegerOf(Value(segment, "Value")))
                HISegmentedViewSetSegmentValue(*outView, i, SInt32(*value));
        }
        return noErr;
    }

    void SetData(const std::string& place, HIViewRef view, CFArrayRef entries)
    {
        for (CFIndex i = 0; entries && i < CFArrayGetCount(entries); ++i) {
            CFDictionaryRef entry = AsDictionary(CFArrayGetValueAtIndex(entries, i));
            const OSType tag = FourCharsOf(Value(entry, "Tag")).value_or(0);
            const auto part = ControlPartCode(IntegerOf(Value(entry, "Part")).value_or(0));
            std::vector<UInt8> bytes;
            auto put = [&bytes](const void* data, size_t size) {
                bytes.assign(static_cast<const UInt8*>(data), static_cast<const UInt8*>(data) + size);
            };
            CFRef<CGImageRef> image;
            if (auto flag = BooleanOf(Value(entry, "Boolean"))) {
                const ::Boolean b = *flag;
                put(&b, sizeof b);
            } else if (auto n16 = IntegerOf(Value(entry, "Int16"))) {
                const SInt16 n = SInt16(*n16);
                put(&n, sizeof n);
            } else if (auto n32 = IntegerOf(Value(entry, "Int32"))) {
                const SInt32 n = SInt32(*n32);
                put(&n, sizeof n);
            } else if (auto real = NumberOf(Value(entry, "Real"))) {
                const double n = *real;
                put(&n, sizeof n);
            } else if (CFStringRef string = AsString(Value(entry, "String"))) {
                put(&string, sizeof string);
            } else if (CFStringRef text = AsString(Value(entry, "Text"))) {
                const std::string utf8 = CFStringToUTF8(text);
                put(utf8.data(), utf8.size());
            } else if (CFDataRef data = AsData(Value(entry, "Data"))) {
                put(CFDataGetBytePtr(data), size_t(CFDataGetLength(data)));
            } else if (CFArrayRef selection = AsArray(Value(entry, "Selection"))) {
                const ControlEditTextSelectionRec rec = {
                    SInt16(IntegerOf(CFArrayGetValueAtIndex(selection, 0)).value_or(0)),
                    SInt16(IntegerOf(CFArrayGetValueAtIndex(selection, 1)).value_or(0))};
                put(&rec, sizeof rec);
            } else if (CFDictionaryRef style = AsDictionary(Value(entry, "FontStyle"))) {
                const ControlFontStyleRec rec = FontStyleOf(style);
                put(&rec, sizeof rec);
            } else if (Value(entry, "Image")) {
                image.Reset(ImageOf(place, Value(entry, "Image")));
                const ControlButtonContentInfo info = ContentOf(image);
                put(&info, sizeof info);
            }
            const OSStatus status = SetControlData(view, part, tag, Size(bytes.size()), bytes.data());
            if (status != noErr)
                Warn(place, "the control data " + Quoted(FourCharsText(tag)) + " was not taken (error " +
                                std::to_string(status) + ")");
        }
    }

    OSStatus AddView(HIViewRef parent, CFDictionaryRef d, const std::string& path)
    {
        const HIRect frame = FrameOf(Value(d, "Frame")).value_or(CGRectZero);
        std::string place = place_ + ", view " + path;
        HIViewRef view = nullptr;
        OSStatus status;
        if (CFStringRef classID = AsString(Value(d, "Class"))) {
            EventRef initialize = nullptr;
            CreateEvent(nullptr, kEventClassHIObject, kEventHIObjectInitialize, 0, 0, &initialize);
            SetEventParameter(initialize, kEventParamBounds, typeHIRect, sizeof frame, &frame);
            status = HIObjectCreate(classID, initialize, &view);
            ReleaseEvent(initialize);
            if (status != noErr)
                Warn(place, "the class " + Quoted(CFStringToUTF8(classID)) + " cannot make a view (error " +
                                std::to_string(status) + "; is it registered?)");
        } else {
            const OSType kind = FourCharsOf(Value(d, "Kind")).value_or(0);
            place += " (" + FourCharsText(kind) + ")";
            status = MakeView(place, d, kind, frame, &view);
            if (status != noErr)
                Warn(place, "the view cannot be made (error " + std::to_string(status) + ")");
        }
        if (status != noErr)
            return status;
        HIViewSetFrame(view, &frame);
        if (auto signature = FourCharsOf(Value(d, "Signature")); signature || Value(d, "ID")) {
            const ControlID id = {signature.value_or(0), SInt32(IntegerOf(Value(d, "ID")).value_or(0))};
            SetControlID(view, &id);
        }
        if (auto command = CommandOf(Value(d, "Command")))
            SetControlCommandID(view, *command);
        if (auto minimum = IntegerOf(Value(d, "Minimum")))
            SetControl32BitMinimum(view, SInt32(*minimum));
        if (auto maximum = IntegerOf(Value(d, "Maximum")))
            SetControl32BitMaximum(view, SInt32(*maximum));
        if (auto viewSize = IntegerOf(Value(d, "ViewSize")))
            SetControlViewSize(view, SInt32(*viewSize));
        if (CFStringRef title = AsString(Value(d, "Title")))
            SetControlTitleWithCFString(view, title);
        if (CFStringRef text = AsString(Value(d, "Text"))) {
            if (TXNObject object = HITextViewGetTXNObject(view)) {
                const std::u16string_view units = CFStringView(text);
                TXNSetData(object, kTXNUnicodeTextData, units.data(), units.size() * sizeof(char16_t), kTXNStartOffset,
                           kTXNEndOffset);
            } else {
                HIViewSetText(view, text);
            }
        }
        SetProperties(Value(d, "Properties"), [view](OSType creator, OSType tag, const void* data, ByteCount size) {
            return SetControlProperty(view, creator, tag, size, data);
        });
        SetData(place, view, AsArray(Value(d, "ControlData")));
        HIViewAddSubview(parent, view);
        CFRelease(view);  // the parent holds it
        status = AddViews(view, AsArray(Value(d, "Subviews")), path);
        if (status != noErr)
            return status;
        if (auto value = IntegerOf(Value(d, "Value")))
            SetControl32BitValue(view, SInt32(*value));
        if (!BooleanOf(Value(d, "Visible")).value_or(true))
            HIViewSetVisible(view, false);
        if (!BooleanOf(Value(d, "Enabled")).value_or(true))
            HIViewSetEnabled(view, false);
        return noErr;
    }

    IBNibRef nib_;
    std::string place_;
};

}  // namespace

// ---- objects ----

OSStatus CreateWindowFromNib(IBNibRef inNibRef, CFStringRef inName, WindowRef* outWindow)
{
    IBNibRef nib = AsNib(inNibRef);
    if (!nib || !AsString(inName) || !outWindow)
        return paramErr;
    CFDictionaryRef description = nullptr;
    const OSStatus found = FindObject(nib, inName, "Window", &description);
    if (found != noErr)
        return found;
    HIToolboxRegisterControlKinds();
    HIToolboxRegisterHostedViewKinds();
    HIToolboxRegisterDataBrowserKind();
    Builder builder(nib, nib->name + ", window " + Quoted(CFStringToUTF8(inName)));
    return builder.BuildWindow(description, outWindow);
}

OSStatus CreateMenuFromNib(IBNibRef inNibRef, CFStringRef inName, MenuRef* outMenuRef)
{
    IBNibRef nib = AsNib(inNibRef);
    if (!nib || !AsString(inName) || !outMenuRef)
        return paramErr;
    CFDictionaryRef description = nullptr;
    const OSStatus found = FindObject(nib, inName, "Menu", &description);
    if (found != noErr)
        return found;
    Builder builder(nib, nib->name + ", menu " + Quoted(CFStringToUTF8(inName)));
    return builder.BuildMenu(description, outMenuRef);
}

OSStatus SetMenuBarFromNib(IBNibRef inNibRef, CFStringRef inName)
{
    IBNibRef nib = AsNib(inNibRef);
    if (!nib || !AsString(inName))
        return paramErr;
    CFDictionaryRef description = nullptr;
    const OSStatus found = FindObject(nib, inName, "MenuBar", &description);
    if (found != noErr)
        return found;
    Builder builder(nib, nib->name + ", menu bar " + Quoted(CFStringToUTF8(inName)));
    MenuRef root = nullptr;
    OSStatus status = CreateNewMenu(0, 0, &root);
    if (status != noErr)
        return status;
    CFArrayRef menus = AsArray(Value(description, "Menus"));
    for (CFIndex i = 0; menus && i < CFArrayGetCount(menus); ++i) {
        CFDictionaryRef menuDescription = AsDictionary(CFArrayGetValueAtIndex(menus, i));
        MenuRef menu = nullptr;
        status = builder.BuildMenu(menuDescription, &menu);
        if (status != noErr) {
            CFRelease(root);
            return status;
        }
        MenuItemIndex index = 0;
        AppendMenuItemTextWithCFString(root, AsString(Value(menuDescription, "Title")), 0, 0, &index);
        SetMenuItemHierarchicalMenu(root, index, menu);
        CFRelease(menu);
    }
    status = SetRootMenu(root);
    CFRelease(root);
    return status;
}
