// The checks a nib passes: every object, view, menu and value is of the
// type and range the toolbox takes, and each problem is written down with
// its place.
#include "DataBrowser.h"
#include "NibsInternal.h"
#include "NibsNames.h"

#include <CoreFoundation/CFPropertyList.h>
#include <Support/Diagnostics.h>
#include <Support/FileAccess.h>

#include <algorithm>
#include <functional>
#include <set>

using namespace nibs;
namespace {

const std::vector<std::string> kCommonViewKeys = {
    "Kind",    "Class", "Frame",    "Signature", "ID",      "Command",    "Title",       "Text",     "Minimum",
    "Maximum", "Value", "ViewSize", "Visible",   "Enabled", "Properties", "ControlData", "Subviews",
};

// ---- the checks ----

// Walks a nib's objects and writes down every problem, naming the place.
class Checker {
public:
    Checker(std::string nib, CFDictionaryRef objects) : nib_(std::move(nib)), objects_(objects) {}

    std::vector<std::string> problems;
    // Whether a menu named by a view is checked with it (when one object is
    // made; the whole nib's checks reach every menu anyway).
    bool followReferences = false;

    void Object(const std::string& name, CFTypeRef object)
    {
        CFDictionaryRef dictionary = AsDictionary(object);
        const std::string place = nib_ + ", object " + Quoted(name);
        if (!dictionary) {
            Problem(place, "is not a dictionary");
            return;
        }
        const std::string type = CFStringToUTF8(AsString(Value(dictionary, "Type")));
        if (type == "Window")
            Window(nib_ + ", window " + Quoted(name), dictionary);
        else if (type == "Menu")
            Menu(nib_ + ", menu " + Quoted(name), dictionary, 0);
        else if (type == "MenuBar")
            MenuBar(nib_ + ", menu bar " + Quoted(name), dictionary);
        else if (!AsString(Value(dictionary, "Type")))
            Problem(place, "has no \"Type\" (Window, Menu or MenuBar)");
        else
            Problem(place, "has an unknown \"Type\" " + Quoted(type) + " (Window, Menu or MenuBar)");
    }

    void Problem(const std::string& place, const std::string& what) { problems.push_back(place + ": " + what); }

private:
    using KeyCheck = std::function<void(const std::string& place, const std::string& key, CFTypeRef value)>;

    // Every key of the dictionary must be one of `allowed`; `required` ones must be there.
    bool Keys(const std::string& place, CFDictionaryRef dictionary, const std::vector<std::string>& allowed,
              const std::vector<std::string>& required = {})
    {
        bool fine = true;
        const CFIndex count = CFDictionaryGetCount(dictionary);
        std::vector<const void*> keys(count);
        CFDictionaryGetKeysAndValues(dictionary, keys.data(), nullptr);
        std::vector<std::string> names;
        for (const void* key : keys) {
            if (!AsString(key)) {
                Problem(place, "a key is not a string");
                fine = false;
                continue;
            }
            names.push_back(CFStringToUTF8(key));
        }
        std::sort(names.begin(), names.end());  // the same report for the same nib
        for (const std::string& name : names) {
            if (std::find(allowed.begin(), allowed.end(), name) == allowed.end()) {
                Problem(place, "unknown key " + Quoted(name));
                fine = false;
            }
        }
        for (const std::string& name : required) {
            if (!Value(dictionary, name)) {
                Problem(place, "missing key " + Quoted(name));
                fine = false;
            }
        }
        return fine;
    }

    void Expect(bool ok, const std::string& place, const std::string& key, const std::string& what)
    {
        if (!ok)
            Problem(place, "key " + Quoted(key) + " must be " + what);
    }

    void String(const std::string& place, CFDictionaryRef d, const char* key)
    {
        if (CFTypeRef v = Value(d, key))
            Expect(AsString(v) != nullptr, place, key, "a string");
    }
    void Boolean(const std::string& place, CFDictionaryRef d, const char* key)
    {
        if (CFTypeRef v = Value(d, key))
            Expect(BooleanOf(v).has_value(), place, key, "a boolean");
    }
    void Integer(const std::string& place, CFDictionaryRef d, const char* key, SInt64 low, SInt64 high)
    {
        if (CFTypeRef v = Value(d, key)) {
            auto n = IntegerOf(v);
            Expect(n && *n >= low && *n <= high, place, key,
                   "an integer from " + std::to_string(low) + " to " + std::to_string(high));
        }
    }
    void FourChars(const std::string& place, CFDictionaryRef d, const char* key)
    {
        if (CFTypeRef v = Value(d, key))
            Expect(FourCharsOf(v).has_value(), place, key, "four printable ASCII characters");
    }
    void Command(const std::string& place, CFDictionaryRef d, const char* key)
    {
        if (CFTypeRef v = Value(d, key))
            Expect(CommandOf(v).has_value(), place, key, "four characters or an integer from 0 to 4294967295");
    }
    void Frame(const std::string& place, CFDictionaryRef d, const char* key)
    {
        if (CFTypeRef v = Value(d, key))
            Expect(FrameOf(v).has_value(), place, key,
                   "[x, y, width, height]: numbers within ±32767, sizes not negative");
    }
    template <size_t N>
    void OneOf(const std::string& place, CFDictionaryRef d, const char* key, const Name (&names)[N])
    {
        if (CFTypeRef v = Value(d, key))
            Expect(Lookup(names, v).has_value(), place, key, "one of " + NameList(names));
    }
    template <size_t N>
    void SomeOf(const std::string& place, CFDictionaryRef d, const char* key, const Name (&names)[N])
    {
        if (CFTypeRef v = Value(d, key))
            Expect(FlagsOf(names, v).has_value(), place, key, "an array of " + NameList(names));
    }

    void Window(const std::string& place, CFDictionaryRef window)
    {
        Keys(place, window, {"Type", "Class", "Attributes", "Bounds", "Title", "Properties", "Views"}, {"Bounds"});
        OneOf(place, window, "Class", kWindowClasses);
        SomeOf(place, window, "Attributes", kWindowAttributes);
        Frame(place, window, "Bounds");
        String(place, window, "Title");
        Properties(place, window);
        Views(place, place, Value(window, "Views"), "Views", "");
    }

    // The views of a window (`ownerPlace` is the window's) or of a view.
    void Views(const std::string& windowPlace, const std::string& ownerPlace, CFTypeRef value, const char* key,
               const std::string& path)
    {
        if (!value)
            return;
        CFArrayRef views = AsArray(value);
        if (!views) {
            Expect(false, ownerPlace, key, "an array of views");
            return;
        }
        for (CFIndex i = 0; i < CFArrayGetCount(views); ++i)
            View(windowPlace, CFArrayGetValueAtIndex(views, i),
                 path + (path.empty() ? "" : ".") + std::to_string(i + 1));
    }

    void View(const std::string& windowPlace, CFTypeRef value, const std::string& path)
    {
        std::string place = windowPlace + ", view " + path;
        CFDictionaryRef view = AsDictionary(value);
        if (!view) {
            Problem(place, "is not a dictionary");
            return;
        }
        CFTypeRef kindValue = Value(view, "Kind");
        CFTypeRef classValue = Value(view, "Class");
        OSType kind = 0;
        if (kindValue && classValue) {
            Problem(place, "has both \"Kind\" and \"Class\"");
        } else if (classValue) {
            if (!AsString(classValue) || CFStringToUTF8(classValue).empty())
                Expect(false, place, "Class", "a class id");
            else
                place += " (" + FileAccess::ForMessage(CFStringToUTF8(classValue), 80) + ")";
        } else if (!kindValue) {
            Problem(place, "has neither \"Kind\" nor \"Class\"");
        } else if (auto code = FourCharsOf(kindValue); code && (IsStandardKind(*code) || ExtraKinds().count(*code))) {
            kind = *code;
            place += " (" + FourCharsText(kind) + ")";
        } else {
            Problem(place, "unknown kind " + Quoted(CFStringToUTF8(AsString(kindValue))));
        }
        std::vector<std::string> allowed = kCommonViewKeys;
        for (const std::string& key : KindKeys(kind))
            allowed.push_back(key);
        Keys(place, view, allowed, {"Frame"});
        Frame(place, view, "Frame");
        FourChars(place, view, "Signature");
        Integer(place, view, "ID", INT32_MIN, INT32_MAX);
        Command(place, view, "Command");
        String(place, view, "Title");
        String(place, view, "Text");
        for (const char* key : {"Minimum", "Maximum", "Value", "ViewSize"})
            Integer(place, view, key, INT32_MIN, INT32_MAX);
        for (const char* key : {"Visible", "Enabled"})
            Boolean(place, view, key);
        Properties(place, view);
        ControlData(place, view);
        if (!IsStandardKind(kind) && kind != 0) {
            Views(windowPlace, place, Value(view, "Subviews"), "Subviews", path);
            return;  // the registered kind reads its own keys
        }
        for (const char* key : {"Default", "Cancel", "AutoToggle", "ScaleToFit", "DontTrack", "Password",
                                "LiveTracking", "ReadOnly", "DisplayOnly", "Live"})
            Boolean(place, view, key);
        String(place, view, "Image");
        String(place, view, "DescriptiveText");
        OneOf(place, view, "Behavior", kBevelBehaviors);
        OneOf(place, view, "Orientation", kOrientations);
        OneOf(place, view, "ClockType", kClockTypes);
        SomeOf(place, view, "SearchAttributes", kSearchAttributes);
        Integer(place, view, "TickMarks", 0, 0xFFFF);
        if (CFTypeRef font = Value(view, "Font"))
            FontStyle(place + ", key \"Font\"", font);
        if (CFTypeRef menu = Value(view, "Menu"))
            MenuReference(place + ", key \"Menu\"", menu);
        if (CFTypeRef tabs = Value(view, "Tabs")) {
            CFArrayRef array = AsArray(tabs);
            bool fine = array && CFArrayGetCount(array) <= 0xFFFF;
            for (CFIndex i = 0; fine && i < CFArrayGetCount(array); ++i)
                fine = AsString(CFArrayGetValueAtIndex(array, i)) != nullptr;
            Expect(fine, place, "Tabs", "an array of strings");
        }
        if (CFTypeRef segments = Value(view, "Segments"))
            Segments(place, segments);
        Views(windowPlace, place, Value(view, "Subviews"), "Subviews", path);
    }

    void Segments(const std::string& place, CFTypeRef value)
    {
        CFArrayRef segments = AsArray(value);
        if (!segments || CFArrayGetCount(segments) > 0xFFFF) {
            Expect(false, place, "Segments", "an array of segments");
            return;
        }
        for (CFIndex i = 0; i < CFArrayGetCount(segments); ++i) {
            const std::string at = place + ", segment " + std::to_string(i + 1);
            CFDictionaryRef segment = AsDictionary(CFArrayGetValueAtIndex(segments, i));
            if (!segment) {
                Problem(at, "is not a dictionary");
                continue;
            }
            Keys(at, segment, {"Label", "Command", "Width", "Enabled", "Behavior", "Image", "Value"});
            String(at, segment, "Label");
            Command(at, segment, "Command");
            Integer(at, segment, "Width", 0, 32767);
            Boolean(at, segment, "Enabled");
            OneOf(at, segment, "Behavior", kSegmentBehaviors);
            String(at, segment, "Image");
            Integer(at, segment, "Value", 0, 1);
        }
    }

    void FontStyle(const std::string& place, CFTypeRef value)
    {
        CFDictionaryRef style = AsDictionary(value);
        if (!style) {
            Problem(place, "must be a font style dictionary");
            return;
        }
        Keys(place, style, {"ThemeFont", "Size", "Style", "Justification", "Color", "BackColor"});
        Integer(place, style, "ThemeFont", 0, 0x7FFF);
        Integer(place, style, "Size", 0, 512);
        SomeOf(place, style, "Style", kStyles);
        OneOf(place, style, "Justification", kJustifications);
        for (const char* key : {"Color", "BackColor"}) {
            if (CFTypeRef color = Value(style, key)) {
                CFArrayRef array = AsArray(color);
                bool fine = array && CFArrayGetCount(array) == 3;
                for (CFIndex i = 0; fine && i < 3; ++i) {
                    auto n = NumberOf(CFArrayGetValueAtIndex(array, i));
                    fine = n && *n >= 0 && *n <= 1;
                }
                Expect(fine, place, key, "[red, green, blue], each from 0 to 1");
            }
        }
    }

    void MenuReference(const std::string& place, CFTypeRef value)
    {
        if (AsDictionary(value)) {
            Menu(place, AsDictionary(value), 1);
            return;
        }
        if (!AsString(value)) {
            Problem(place, "must be the name of a menu of the nib or a menu");
            return;
        }
        CFDictionaryRef object = AsDictionary(CFDictionaryGetValue(objects_, value));
        if (!object || CFStringToUTF8(AsString(Value(object, "Type"))) != "Menu")
            Problem(place, "names no menu of the nib: " + Quoted(CFStringToUTF8(value)));
        else if (followReferences)
            Menu(nib_ + ", menu " + Quoted(CFStringToUTF8(value)), object, 0);
    }

    void Properties(const std::string& place, CFDictionaryRef owner)
    {
        CFTypeRef value = Value(owner, "Properties");
        if (!value)
            return;
        CFArrayRef properties = AsArray(value);
        if (!properties) {
            Expect(false, place, "Properties", "an array of properties");
            return;
        }
        for (CFIndex i = 0; i < CFArrayGetCount(properties); ++i) {
            const std::string at = place + ", property " + std::to_string(i + 1);
            CFDictionaryRef property = AsDictionary(CFArrayGetValueAtIndex(properties, i));
            if (!property) {
                Problem(at, "is not a dictionary");
                continue;
            }
            Keys(at, property, {"Creator", "Tag", "String", "Data", "Integer", "Boolean"}, {"Creator", "Tag"});
            FourChars(at, property, "Creator");
            FourChars(at, property, "Tag");
            String(at, property, "String");
            if (CFTypeRef data = Value(property, "Data"))
                Expect(AsData(data) != nullptr, at, "Data", "data");
            Integer(at, property, "Integer", INT32_MIN, INT32_MAX);
            Boolean(at, property, "Boolean");
            OneValue(at, property, {"String", "Data", "Integer", "Boolean"});
        }
    }

    void OneValue(const std::string& place, CFDictionaryRef d, const std::vector<std::string>& keys)
    {
        int present = 0;
        for (const std::string& key : keys)
            present += Value(d, key) ? 1 : 0;
        if (present != 1) {
            std::string list;
            for (const std::string& key : keys)
                list += (list.empty() ? "" : ", ") + key;
            Problem(place, "must have exactly one value: " + list);
        }
    }

    void ControlData(const std::string& place, CFDictionaryRef view)
    {
        CFTypeRef value = Value(view, "ControlData");
        if (!value)
            return;
        CFArrayRef entries = AsArray(value);
        if (!entries) {
            Expect(false, place, "ControlData", "an array of control data");
            return;
        }
        static const std::vector<std::string> kValues = {"Boolean", "Int16", "Int32",     "Real",      "String",
                                                         "Text",    "Data",  "Selection", "FontStyle", "Image"};
        for (CFIndex i = 0; i < CFArrayGetCount(entries); ++i) {
            const std::string at = place + ", control data " + std::to_string(i + 1);
            CFDictionaryRef entry = AsDictionary(CFArrayGetValueAtIndex(entries, i));
            if (!entry) {
                Problem(at, "is not a dictionary");
                continue;
            }
            std::vector<std::string> allowed = kValues;
            allowed.insert(allowed.end(), {"Tag", "Part"});
            Keys(at, entry, allowed, {"Tag"});
            FourChars(at, entry, "Tag");
            Integer(at, entry, "Part", INT16_MIN, INT16_MAX);
            Boolean(at, entry, "Boolean");
            Integer(at, entry, "Int16", INT16_MIN, INT16_MAX);
            Integer(at, entry, "Int32", INT32_MIN, INT32_MAX);
            if (CFTypeRef real = Value(entry, "Real"))
                Expect(NumberOf(real).has_value(), at, "Real", "a number");
            String(at, entry, "String");
            String(at, entry, "Text");
            String(at, entry, "Image");
            if (CFTypeRef data = Value(entry, "Data"))
                Expect(AsData(data) != nullptr, at, "Data", "data");
            if (CFTypeRef selection = Value(entry, "Selection")) {
                CFArrayRef array = AsArray(selection);
                bool fine = array && CFArrayGetCount(array) == 2;
                for (CFIndex j = 0; fine && j < 2; ++j) {
                    auto n = IntegerOf(CFArrayGetValueAtIndex(array, j));
                    fine = n && *n >= 0 && *n <= INT16_MAX;
                }
                Expect(fine, at, "Selection", "[start, end], integers from 0 to 32767");
            }
            if (CFTypeRef style = Value(entry, "FontStyle"))
                FontStyle(at + ", key \"FontStyle\"", style);
            OneValue(at, entry, kValues);
        }
    }

    void Menu(const std::string& place, CFDictionaryRef menu, int depth)
    {
        if (depth > 32) {
            Problem(place, "submenus nest deeper than 32 levels");
            return;
        }
        std::vector<std::string> allowed = {"Title", "ID", "Attributes", "Properties", "Items"};
        if (depth == 0)
            allowed.push_back("Type");
        Keys(place, menu, allowed);
        String(place, menu, "Title");
        Integer(place, menu, "ID", INT16_MIN, INT16_MAX);
        SomeOf(place, menu, "Attributes", kMenuAttributes);
        Properties(place, menu);
        CFTypeRef value = Value(menu, "Items");
        if (!value)
            return;
        CFArrayRef items = AsArray(value);
        if (!items || CFArrayGetCount(items) > 0xFFFE) {
            Expect(false, place, "Items", "an array of items");
            return;
        }
        for (CFIndex i = 0; i < CFArrayGetCount(items); ++i) {
            const std::string at = place + ", item " + std::to_string(i + 1);
            CFDictionaryRef item = AsDictionary(CFArrayGetValueAtIndex(items, i));
            if (!item) {
                Problem(at, "is not a dictionary");
                continue;
            }
            Keys(at, item,
                 {"Text", "Command", "Attributes", "Key", "VirtualKey", "Modifiers", "KeyGlyph", "Checked", "Indent",
                  "Submenu", "Properties"});
            String(at, item, "Text");
            Command(at, item, "Command");
            SomeOf(at, item, "Attributes", kItemAttributes);
            if (CFTypeRef key = Value(item, "Key"))
                Expect(AsString(key) && CFStringView(key).size() == 1, at, "Key", "one character");
            Integer(at, item, "VirtualKey", 0, 0x7F);
            if (Value(item, "Key") && Value(item, "VirtualKey"))
                Problem(at, "has both \"Key\" and \"VirtualKey\"");
            SomeOf(at, item, "Modifiers", kModifiers);
            Integer(at, item, "KeyGlyph", 0, 0xFF);
            Boolean(at, item, "Checked");
            Integer(at, item, "Indent", 0, 15);
            Properties(at, item);
            if (CFTypeRef submenu = Value(item, "Submenu")) {
                if (AsDictionary(submenu))
                    Menu(at + ", submenu", AsDictionary(submenu), depth + 1);
                else
                    Expect(false, at, "Submenu", "a menu dictionary");
            }
        }
    }

    void MenuBar(const std::string& place, CFDictionaryRef bar)
    {
        Keys(place, bar, {"Type", "Menus"}, {"Menus"});
        CFTypeRef value = Value(bar, "Menus");
        if (!value)
            return;
        CFArrayRef menus = AsArray(value);
        if (!menus) {
            Expect(false, place, "Menus", "an array of menus");
            return;
        }
        for (CFIndex i = 0; i < CFArrayGetCount(menus); ++i) {
            const std::string at = place + ", menu " + std::to_string(i + 1);
            if (CFDictionaryRef menu = AsDictionary(CFArrayGetValueAtIndex(menus, i)))
                Menu(at, menu, 1);
            else
                Problem(at, "is not a dictionary");
        }
    }

    std::string nib_;
    CFDictionaryRef objects_;
};

}  // namespace

namespace nibs {

// Parses a nib's bytes: its top dictionary (a new reference, its
// "Objects" a dictionary), or nil with the reason.
CFDictionaryRef ParseNib(const void* bytes, size_t length, std::string* why)
{
    CFRef<CFDataRef> data(CFDataCreate(nullptr, static_cast<const UInt8*>(bytes), CFIndex(length)));
    CFStringRef error = nullptr;
    CFRef<CFTypeRef> root(CFPropertyListCreateFromXMLData(nullptr, data, kCFPropertyListImmutable, &error));
    if (!root) {
        *why = "it is not a property list";
        if (error) {
            *why += " (" + FileAccess::ForMessage(CFStringToUTF8(error)) + ")";
            CFRelease(error);
        }
        return nullptr;
    }
    CFDictionaryRef top = AsDictionary(root);
    auto format = IntegerOf(Value(top, "Format"));
    if (!top || !format || *format != 1 || !AsDictionary(Value(top, "Objects"))) {
        *why = "it is not a nib (a dictionary with \"Format\" 1 and \"Objects\")";
        return nullptr;
    }
    return static_cast<CFDictionaryRef>(root.release());
}

std::vector<std::string> LintTop(std::string_view nibName, const void* bytes, size_t length)
{
    HIToolboxRegisterDataBrowserKind();  // so that its kind and keys are known
    std::string why;
    CFRef<CFDictionaryRef> top(ParseNib(bytes, length, &why));
    const std::string nib = FileAccess::ForMessage(nibName);
    if (!top)
        return {nib + ": " + why};
    CFDictionaryRef objects = AsDictionary(Value(top, "Objects"));
    Checker checker(nib, objects);
    const CFIndex count = CFDictionaryGetCount(top);
    std::vector<const void*> keys(count);
    CFDictionaryGetKeysAndValues(top, keys.data(), nullptr);
    for (const void* key : keys) {
        const std::string name = CFStringToUTF8(AsString(key));
        if (name != "Format" && name != "Objects")
            checker.Problem(nib, "unknown key " + Quoted(name));
    }
    const CFIndex objectCount = CFDictionaryGetCount(objects);
    std::vector<const void*> names(objectCount), values(objectCount);
    CFDictionaryGetKeysAndValues(objects, names.data(), values.data());
    std::vector<std::pair<std::string, CFTypeRef>> sorted;
    for (CFIndex i = 0; i < objectCount; ++i) {
        if (!AsString(names[i]))
            checker.Problem(nib, "an object name is not a string");
        else
            sorted.emplace_back(CFStringToUTF8(names[i]), values[i]);
    }
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [name, value] : sorted)
        checker.Object(name, value);
    return checker.problems;
}

// The object of a type by name, checked; an error status otherwise (with
// warnings for the problems found).
OSStatus FindObject(IBNibRef nib, CFStringRef name, const char* type, CFDictionaryRef* outObject)
{
    CFDictionaryRef object = AsDictionary(CFDictionaryGetValue(nib->objects, name));
    if (!CFDictionaryContainsKey(nib->objects, name))
        return kIBCarbonRuntimeCantFindObject;
    if (!object || CFStringToUTF8(AsString(Value(object, "Type"))) != type)
        return kIBCarbonRuntimeObjectNotOfRequestedType;
    Checker checker(nib->name, nib->objects);
    checker.followReferences = true;
    checker.Object(CFStringToUTF8(name), object);
    if (!checker.problems.empty()) {
        for (const std::string& problem : checker.problems)
            Diagnostics::WriteLine("Warning: " + problem);
        return paramErr;
    }
    *outObject = object;
    return noErr;
}

}  // namespace nibs
