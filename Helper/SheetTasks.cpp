#include "SheetTasks.h"

#include <Shared/BrindletShared.h>
#include <Shared/SheetFiles.h>
#include <Units/Classes/TArchiverUnit.h>

#include <CoreFoundation/CFArray.h>
#include <CoreFoundation/CFData.h>
#include <CoreFoundation/CFDictionary.h>
#include <CoreFoundation/CFNumber.h>
#include <CoreFoundation/CFString.h>
#include <CoreFoundation/CFStringUTF8.h>
#include <Support/Diagnostics.h>
#include <Support/FileAccess.h>

#include <cmath>
#include <cstring>
#include <utility>

namespace helper {

namespace {

// The archive keys the helper reads, made once.
struct Keys {
    CFStringRef children = Make("system.objects");
    CFStringRef browser = Make("browser");
    CFStringRef title = Make("title");
    CFStringRef colors[4] = {Make("color.red"), Make("color.green"), Make("color.blue"), Make("color.alpha")};
    CFStringRef due = Make("due");
    CFStringRef completed = Make("completed");
    CFStringRef text = Make("text");
    CFStringRef uuid = Make("uuid");
    CFStringRef priority = Make("style.priority");
    CFStringRef status = Make("style.status");
    CFStringRef dateStyle = Make("dateStyle");
    CFStringRef relativeDate = Make("relativeDate");
    CFStringRef dateRepeat = Make("dateRepeat");
    CFStringRef dateNotify = Make("dateNotify");

    static CFStringRef Make(const char* text) { return CFStringCreateWithUTF8(text); }
};

const Keys& ArchiveKeys()
{
    static const Keys keys;
    return keys;
}

template <typename T>
T Typed(CFDictionaryRef dictionary, CFStringRef key, CFTypeID type)
{
    CFTypeRef value = dictionary != nullptr ? CFDictionaryGetValue(dictionary, key) : nullptr;
    return value != nullptr && CFGetTypeID(value) == type ? static_cast<T>(value) : nullptr;
}

CFDictionaryRef Dictionary(CFTypeRef value)
{
    return value != nullptr && CFGetTypeID(value) == CFDictionaryGetTypeID() ? static_cast<CFDictionaryRef>(value)
                                                                             : nullptr;
}

CFArrayRef Children(CFDictionaryRef archive)
{
    return Typed<CFArrayRef>(archive, ArchiveKeys().children, CFArrayGetTypeID());
}

std::string Text(CFDictionaryRef archive, CFStringRef key)
{
    CFStringRef text = Typed<CFStringRef>(archive, key, CFStringGetTypeID());
    return text != nullptr ? CFStringToUTF8(text) : std::string();
}

SInt32 Integer(CFDictionaryRef archive, CFStringRef key)
{
    SInt32 value = 0;
    if (CFNumberRef number = Typed<CFNumberRef>(archive, key, CFNumberGetTypeID()))
        CFNumberGetValue(number, kCFNumberSInt32Type, &value);
    return value;
}

// A boolean, or a number that is not zero; anything else is false.
bool Flag(CFDictionaryRef archive, CFStringRef key)
{
    CFTypeRef value = archive != nullptr ? CFDictionaryGetValue(archive, key) : nullptr;
    if (value == nullptr)
        return false;
    if (CFGetTypeID(value) == CFBooleanGetTypeID())
        return value == kCFBooleanTrue;
    return CFGetTypeID(value) == CFNumberGetTypeID() && Integer(archive, key) != 0;
}

// A colour component: exactly four bytes of a big-endian single within
// 0…1; anything else keeps the default.
void ReadComponent(CFDictionaryRef card, CFStringRef key, float& component)
{
    CFDataRef data = Typed<CFDataRef>(card, key, CFDataGetTypeID());
    if (data == nullptr || CFDataGetLength(data) != 4)
        return;
    const UInt8* bytes = CFDataGetBytePtr(data);
    const UInt32 bits = UInt32(bytes[0]) << 24 | UInt32(bytes[1]) << 16 | UInt32(bytes[2]) << 8 | UInt32(bytes[3]);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    if (std::isfinite(value))
        component = std::fmin(std::fmax(value, 0.0f), 1.0f);
}

class SheetWalk {
public:
    SheetWalk(const std::string& path, std::vector<TaskInfo>& tasks) : path_(path), tasks_(tasks) {}

    void Card(CFDictionaryRef card, CFIndex index)
    {
        CFDictionaryRef browser = Typed<CFDictionaryRef>(card, ArchiveKeys().browser, CFDictionaryGetTypeID());
        if (browser == nullptr)
            return;
        TaskInfo info;
        info.sheet = path_;
        info.title = Text(card, ArchiveKeys().title);
        for (int i = 0; i < 4; ++i)
            ReadComponent(card, ArchiveKeys().colors[i], info.color[size_t(i)]);
        IterateTasks(browser, info, "#" + std::to_string(index));
    }

    void Warn() const
    {
        const std::string sheet = FileAccess::ForMessage(path_);
        if (undated_ > 0)
            Diagnostics::WriteLine("Warning: The sheet file " + sheet + " has " + std::to_string(undated_) +
                                   (undated_ == 1 ? " task whose due date is" : " tasks whose due dates are") +
                                   " not a date; they are not listed.");
        if (tooDeep_)
            Diagnostics::WriteLine("Warning: The tasks of the sheet file " + sheet + " nest deeper than " +
                                   std::to_string(kTaskDepthLimit) + " levels; the deeper ones are not listed.");
    }

private:
    struct Level {
        CFArrayRef rows;
        CFIndex next;
        std::string place;
    };

    // Pre-order over the outline without recursion: a row, then its
    // subtasks, then its next sibling.
    void IterateTasks(CFDictionaryRef outline, const TaskInfo& card, const std::string& place)
    {
        std::vector<Level> levels;
        if (CFArrayRef rows = Children(outline))
            levels.push_back({rows, 0, place});
        while (!levels.empty()) {
            Level& level = levels.back();
            if (level.next >= CFArrayGetCount(level.rows)) {
                levels.pop_back();
                continue;
            }
            const CFIndex index = level.next++;
            CFDictionaryRef row = Dictionary(CFArrayGetValueAtIndex(level.rows, index));
            if (row == nullptr)
                continue;
            std::string rowPlace = level.place + "/" + std::to_string(index);
            Notify(row, card, rowPlace);
            CFArrayRef subtasks = Children(row);
            if (subtasks == nullptr || CFArrayGetCount(subtasks) == 0)
                continue;
            if (levels.size() >= size_t(kTaskDepthLimit))
                tooDeep_ = true;
            else
                levels.push_back({subtasks, 0, std::move(rowPlace)});
        }
    }

    void Notify(CFDictionaryRef row, const TaskInfo& card, const std::string& place)
    {
        const Keys& keys = ArchiveKeys();
        CFTypeRef dueValue = CFDictionaryGetValue(row, keys.due);
        if (dueValue == nullptr || Flag(row, keys.completed))
            return;
        double due = 0;
        CFStringRef dueText = Typed<CFStringRef>(row, keys.due, CFStringGetTypeID());
        if (dueText == nullptr || !BrindletShared::ReadTaskDateText(CFStringToUTF8(dueText), due)) {
            ++undated_;
            return;
        }
        TaskInfo& info = tasks_.emplace_back(card);
        info.due = due;
        info.text = Text(row, keys.text);
        info.priority = Integer(row, keys.priority);
        info.status = Integer(row, keys.status);
        info.dateStyle = Integer(row, keys.dateStyle);
        info.relativeDate = Flag(row, keys.relativeDate);
        info.dateRepeat = Integer(row, keys.dateRepeat);
        info.dateNotify = Integer(row, keys.dateNotify);
        info.uuid = Text(row, keys.uuid);
        info.key = path_ + '\n' + (info.uuid.empty() ? place : info.uuid);
    }

    const std::string& path_;
    std::vector<TaskInfo>& tasks_;
    int undated_ = 0;
    bool tooDeep_ = false;
};

}  // namespace

bool ReadSheetTasks(const std::string& path, SheetTasks& sheet)
{
    FSRef file{};
    if (FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &file, nullptr) != noErr)
        return false;
    std::string stamp;
    TArchiver* archive = brindlet::ReadSheetArchive(file, stamp);
    if (archive == nullptr)
        return false;
    std::vector<TaskInfo> tasks;
    SheetWalk walk(path, tasks);
    if (CFArrayRef cards = Children(static_cast<CFDictionaryRef>(archive->CFType()))) {
        for (CFIndex index = 0; index < CFArrayGetCount(cards); ++index) {
            if (CFDictionaryRef card = Dictionary(CFArrayGetValueAtIndex(cards, index)))
                walk.Card(card, index);
        }
    }
    archive->Release();
    walk.Warn();
    sheet.stamp = std::move(stamp);
    sheet.tasks = std::move(tasks);
    return true;
}

}  // namespace helper
