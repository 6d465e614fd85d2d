#include "TArchiverUnit.h"

#include <Units/Utilities/CFPreferenceUtilities.h>
#include <Units/Utilities/CFUtilities.h>
#include <Units/Utilities/FSUtilities.h>

#include <CoreFoundation/CFRef.h>
#include <CoreFoundation/CFStringUTF8.h>
#include <CoreGraphics/CGImageDestination.h>
#include <CoreGraphics/CGImageSource.h>
#include <Support/Diagnostics.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

CFStringRef ObjectsKey()
{
    static const CFStringRef key = CFSTR("system.objects");
    return key;
}

CFStringRef ClassKey()
{
    static const CFStringRef key = CFSTR("system.class");
    return key;
}

bool HasType(CFTypeRef value, CFTypeID type)
{
    return value != nullptr && CFGetTypeID(value) == type;
}

CFMutableDictionaryRef NewArchiveDictionary()
{
    return CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
}

}  // namespace

TArchiver::TArchiver(CFMutableDictionaryRef archive) : archive_(archive) {}

TArchiver::~TArchiver()
{
    if (editableChildList_)
        CFRelease(editableChildList_);
    CFRelease(archive_);
}

TArchiver* TArchiver::Create()
{
    return new TArchiver(NewArchiveDictionary());
}

TArchiver* TArchiver::CreateWithDictionary(CFDictionaryRef dictionary)
{
    if (!HasType(dictionary, CFDictionaryGetTypeID()))
        return Create();
    return new TArchiver(CFDictionaryCreateMutableCopy(nullptr, 0, dictionary));
}

TArchiver* TArchiver::CreateWithFile(const FSRef& file)
{
    TArchiver* archiver = Create();
    archiver->file_ = file;
    return archiver;
}

void TArchiver::Release()
{
    delete this;
}

SInt32 TArchiver::Count() const
{
    return static_cast<SInt32>(CFDictionaryGetCount(archive_));
}

SInt32 TArchiver::Load()
{
    CFRef<CFURLRef> url(CFURLCreateFromFSRef(nullptr, &file_));
    if (!url)
        return kArchiverFileError;
    CFDataRef bytes = nullptr;
    SInt32 status = 0;
    if (!CFURLCreateDataAndPropertiesFromResource(nullptr, url, &bytes, nullptr, nullptr, &status) || !bytes)
        return kArchiverFileError;
    CFRef<CFDataRef> data(bytes);
    return LoadPropertyList(CFPropertyListCreateFromXMLData(nullptr, data, kCFPropertyListMutableContainers, nullptr));
}

SInt32 TArchiver::LoadPropertyList(CFTypeRef taken)
{
    CFRef<CFTypeRef> root(taken);
    CFRelease(archive_);
    editableChildList_ = nullptr;
    if (!HasType(root, CFDictionaryGetTypeID())) {
        // Not an archive: start empty, so the archive can still be filled and saved.
        archive_ = NewArchiveDictionary();
        return kArchiverFileError;
    }
    archive_ = static_cast<CFMutableDictionaryRef>(const_cast<void*>(root.release()));
    return 0;
}

SInt32 TArchiver::Save(const FSRef& file)
{
    CFRef<CFURLRef> url(CFURLCreateFileURLFromFSRef(file));
    if (!url) {
        Diagnostics::WriteLine("Warning: TArchiver.Save failed to find property list.");
        return kArchiverFileError;
    }
    // The one writer of property-list files (atomic, like every file the
    // user owns); what it cannot write as a property list is a file error
    // here.
    const SInt32 status = CFPreferencesSavePropertyList(url.get(), archive_);
    return status == kPropertyListUnwritable ? kArchiverFileError : status;
}

SInt32 TArchiver::Save()
{
    return Save(file_);
}

// ---- children ----

CFMutableArrayRef TArchiver::EditableChildList()
{
    CFTypeRef existing = CFDictionaryGetValue(archive_, ObjectsKey());
    if (existing != nullptr && existing == editableChildList_)
        return editableChildList_;
    // A list read from a file or shared with another dictionary is replaced
    // once by a copy of our own; anything but a list is replaced by a new one.
    CFMutableArrayRef list = HasType(existing, CFArrayGetTypeID())
                                 ? CFArrayCreateMutableCopy(nullptr, 0, static_cast<CFArrayRef>(existing))
                                 : CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    CFDictionarySetValue(archive_, ObjectsKey(), list);
    // Our reference keeps the list alive, so no other list can come to
    // stand at its address while we compare against it.
    if (editableChildList_)
        CFRelease(editableChildList_);
    editableChildList_ = list;
    return list;
}

void TArchiver::AppendArchive(TArchiver* child)
{
    if (child != nullptr)
        CFArrayAppendValue(EditableChildList(), child->archive_);
}

void TArchiver::SetArchive(ArchiveKey key, TArchiver* child)
{
    if (child != nullptr)
        SetValue(key, child->archive_);
}

SInt32 TArchiver::Limit() const
{
    CFTypeRef list = CFDictionaryGetValue(archive_, ObjectsKey());
    if (!HasType(list, CFArrayGetTypeID()))
        return -1;
    return static_cast<SInt32>(CFArrayGetCount(static_cast<CFArrayRef>(list))) - 1;
}

CFTypeRef TArchiver::GetChildValue(SInt32 index) const
{
    CFTypeRef list = CFDictionaryGetValue(archive_, ObjectsKey());
    if (!HasType(list, CFArrayGetTypeID()) || index < 0 || index >= CFArrayGetCount(static_cast<CFArrayRef>(list)))
        return nullptr;
    return CFArrayGetValueAtIndex(static_cast<CFArrayRef>(list), index);
}

void TArchiver::AppendChildValue(CFTypeRef value)
{
    if (value != nullptr)
        CFArrayAppendValue(EditableChildList(), value);
}

void TArchiver::SetValues(CFDictionaryRef values)
{
    if (!HasType(values, CFDictionaryGetTypeID()))
        return;
    CFDictionaryApplyFunction(
        values,
        [](const void* key, const void* value, void* archive) {
            CFDictionarySetValue(static_cast<CFMutableDictionaryRef>(archive), key, value);
        },
        archive_);
    // A child list set this way is the caller's, not one this archiver made.
    if (editableChildList_ != nullptr && CFDictionaryGetValue(archive_, ObjectsKey()) != editableChildList_) {
        CFRelease(editableChildList_);
        editableChildList_ = nullptr;
    }
}

void TArchiver::RecordReads()
{
    recordingReads_ = true;
    readKeys_.clear();
}

void TArchiver::NoteRead(CFStringRef key) const
{
    if (std::find(readKeys_.begin(), readKeys_.end(), key) == readKeys_.end())
        readKeys_.push_back(key);
}

CFDictionaryRef TArchiver::CopyUnreadValues() const
{
    // Every entry asked for (a decoder that knows them all, the usual
    // case): nothing to gather.
    const CFStringRef classKey = ClassKey();
    CFIndex left = CFDictionaryGetCount(archive_);
    for (CFStringRef skipped : {ObjectsKey(), classKey})
        left -= CFDictionaryContainsKey(archive_, skipped) ? 1 : 0;
    for (CFStringRef key : readKeys_)
        left -= key != ObjectsKey() && key != classKey && CFDictionaryContainsKey(archive_, key) ? 1 : 0;
    if (left == 0)
        return nullptr;
    struct Gathering {
        const TArchiver* archiver;
        CFMutableDictionaryRef unread;
    } gathering{this, nullptr};
    CFDictionaryApplyFunction(
        archive_,
        [](const void* key, const void* value, void* context) {
            auto* gathering = static_cast<Gathering*>(context);
            if (CFEqual(key, ObjectsKey()) || CFEqual(key, ClassKey()))
                return;
            const std::vector<CFStringRef>& read = gathering->archiver->readKeys_;
            if (HasType(key, CFStringGetTypeID()) &&
                std::any_of(read.begin(), read.end(), [key](CFStringRef name) { return CFEqual(name, key); }))
                return;
            if (gathering->unread == nullptr)
                gathering->unread = NewArchiveDictionary();
            CFDictionarySetValue(gathering->unread, key, value);
        },
        &gathering);
    return gathering.unread;
}

TArchiver* TArchiver::CopyArchive(SInt32 index) const
{
    CFTypeRef list = CFDictionaryGetValue(archive_, ObjectsKey());
    if (!HasType(list, CFArrayGetTypeID()))
        return nullptr;
    CFTypeRef child = CFArrayGetValueAtIndex(static_cast<CFArrayRef>(list), index);
    if (!HasType(child, CFDictionaryGetTypeID()))
        return nullptr;
    TArchiver* archiver = CreateWithDictionary(static_cast<CFDictionaryRef>(child));
    archiver->context_ = context_;
    return archiver;
}

TArchiver* TArchiver::CopyArchive(ArchiveKey key) const
{
    CFTypeRef child = GetValue(key);
    if (!HasType(child, CFDictionaryGetTypeID()))
        return nullptr;
    TArchiver* archiver = CreateWithDictionary(static_cast<CFDictionaryRef>(child));
    archiver->context_ = context_;
    return archiver;
}

// ---- plain values ----

void TArchiver::SetValue(ArchiveKey key, CFTypeRef value)
{
    if (value != nullptr)
        CFDictionarySetValue(archive_, CFSTR(key.View()), value);
}

CFTypeRef TArchiver::GetValue(ArchiveKey key) const
{
    if (!key.IsEmpty() && key.View().front() == '/')
        return GetNestedValue(key);
    const CFStringRef name = CFSTR(key.View());
    if (recordingReads_)
        NoteRead(name);
    return CFDictionaryGetValue(archive_, name);
}

CFTypeRef TArchiver::GetNestedValue(ArchiveKey path) const
{
    std::vector<std::string_view> parts;
    std::string_view rest = path.View();
    for (;;) {
        const size_t slash = rest.find('/');
        parts.push_back(rest.substr(0, slash));
        if (slash == std::string_view::npos)
            break;
        rest.remove_prefix(slash + 1);
    }
    if (Count() == 0)
        return CFDictionaryGetValue(archive_, CFSTR(path.View()));

    CFTypeRef container = archive_;
    CFTypeRef answer = nullptr;
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string_view part = parts[i];
        const bool last = i + 1 == parts.size();
        CFTypeRef value = nullptr;
        if (HasType(container, CFArrayGetTypeID())) {
            if (!StringIsNumber(part))
                break;
            const CFIndex index = CFStringGetIntValue(CFSTR(part));
            value = CFArrayGetValueAtIndex(static_cast<CFArrayRef>(container), index);
            if (value == nullptr)
                break;
        } else {
            // Parts that are not keys of the dictionary (the empty first
            // part among them) are passed over.
            value = CFDictionaryGetValue(static_cast<CFDictionaryRef>(container), CFSTR(part));
            if (value == nullptr)
                continue;
        }
        if (last)
            answer = value;
        else if (HasType(value, CFDictionaryGetTypeID()) || HasType(value, CFArrayGetTypeID()))
            container = value;
        else
            return nullptr;  // the path goes on through a value that holds nothing
    }
    return answer;
}

CFTypeRef TArchiver::CopyValue(ArchiveKey key) const
{
    CFTypeRef value = GetValue(key);
    return value ? CFRetain(value) : nullptr;
}

CFStringRef TArchiver::CopyStringValue(ArchiveKey key) const
{
    CFTypeRef value = GetValue(key);
    if (!HasType(value, CFStringGetTypeID()))
        return nullptr;
    return CFStringCreateCopy(nullptr, static_cast<CFStringRef>(value));
}

CFMutableStringRef TArchiver::CopyMutableStringValue(ArchiveKey key) const
{
    CFTypeRef value = GetValue(key);
    if (!HasType(value, CFStringGetTypeID()))
        return nullptr;
    return CFStringCreateMutableCopy(nullptr, 0, static_cast<CFStringRef>(value));
}

void TArchiver::Remove(ArchiveKey key)
{
    CFDictionaryRemoveValue(archive_, CFSTR(key.View()));
}

bool TArchiver::ContainsKey(ArchiveKey key) const
{
    const CFStringRef name = CFSTR(key.View());
    if (recordingReads_)
        NoteRead(name);
    return CFDictionaryContainsKey(archive_, name);
}

// ---- typed values ----

void TArchiver::SetBooleanValue(ArchiveKey key, bool value)
{
    SetValue(key, value ? kCFBooleanTrue : kCFBooleanFalse);
}

bool TArchiver::GetBooleanValue(ArchiveKey key) const
{
    CFTypeRef value = GetValue(key);
    return value != nullptr && value != kCFBooleanFalse;
}

void TArchiver::SetIntegerValue(ArchiveKey key, SInt32 value)
{
    CFRef<CFNumberRef> number(CFNumberCreate(nullptr, kCFNumberSInt32Type, &value));
    SetValue(key, number);
}

SInt32 TArchiver::GetIntegerValue(ArchiveKey key) const
{
    CFTypeRef value = GetValue(key);
    SInt32 result = 0;
    if (HasType(value, CFNumberGetTypeID()))
        CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberSInt32Type, &result);
    return result;
}

void TArchiver::SetFloatValue(ArchiveKey key, Float32 value)
{
    CFRef<CFNumberRef> number(CFNumberCreate(nullptr, kCFNumberFloat32Type, &value));
    SetValue(key, number);
}

Float32 TArchiver::GetFloatValue(ArchiveKey key) const
{
    CFTypeRef value = GetValue(key);
    Float32 result = 0;
    if (HasType(value, CFNumberGetTypeID()))
        CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberFloat32Type, &result);
    return result;
}

void TArchiver::SetStringValue(ArchiveKey key, const ShortString& text)
{
    // Values are ordinary strings; only keys are interned, so that the
    // texts of a long session do not stay in memory for ever.
    CFRef<CFStringRef> string(CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(text.c_str()),
                                                      static_cast<CFIndex>(text.Length()), kCFStringEncodingUTF8,
                                                      false));
    SetValue(key, string ? string.get() : CFSTR(text));
}

ShortString TArchiver::GetStringValue(ArchiveKey key) const
{
    CFTypeRef value = GetValue(key);
    if (!HasType(value, CFStringGetTypeID()))
        return {};
    return CFStringToPascal(static_cast<CFStringRef>(value));
}

void TArchiver::SetDataValue(ArchiveKey key, UInt32 size, const void* bytes)
{
    CFRef<CFDataRef> data(CFDataCreate(nullptr, static_cast<const UInt8*>(bytes), size));
    SetValue(key, data);
}

bool TArchiver::GetDataValue(ArchiveKey key, void* dest, size_t size) const
{
    return CFDataCopyExactly(GetValue(key), dest, size);
}

void TArchiver::SetImageValue(ArchiveKey key, CGImageRef image)
{
    if (image == nullptr)
        return;
    CFRef<CFMutableDataRef> png(CFDataCreateMutable(nullptr, 0));
    CFRef<CGImageDestinationRef> destination(CGImageDestinationCreateWithData(png, CFSTR("public.png"), 1, nullptr));
    if (!destination)
        return;
    CGImageDestinationAddImage(destination, image, nullptr);
    if (CGImageDestinationFinalize(destination))
        SetValue(key, png);
}

CGImageRef TArchiver::CopyImageValue(ArchiveKey key) const
{
    CFTypeRef value = GetValue(key);
    if (!HasType(value, CFDataGetTypeID()))
        return nullptr;
    CFRef<CGImageSourceRef> source(CGImageSourceCreateWithData(static_cast<CFDataRef>(value), nullptr));
    if (!source)
        return nullptr;
    return CGImageSourceCreateImageAtIndex(source, 0, nullptr);
}

void TArchiver::SetPointValue(ArchiveKey key, CGPoint point)
{
    SetFloatValue(key + ".x", point.x);
    SetFloatValue(key + ".y", point.y);
}

CGPoint TArchiver::GetPointValue(ArchiveKey key) const
{
    return CGPointMake(GetFloatValue(key + ".x"), GetFloatValue(key + ".y"));
}

void TArchiver::SetSizeValue(ArchiveKey key, CGSize size)
{
    SetFloatValue(key + ".width", size.width);
    SetFloatValue(key + ".height", size.height);
}

CGSize TArchiver::GetSizeValue(ArchiveKey key) const
{
    return CGSizeMake(GetFloatValue(key + ".width"), GetFloatValue(key + ".height"));
}

void TArchiver::SetRectValue(ArchiveKey key, CGRect rect)
{
    SetPointValue(key + ".origin", rect.origin);
    SetSizeValue(key + ".size", rect.size);
}

CGRect TArchiver::GetRectValue(ArchiveKey key) const
{
    return CGRect{GetPointValue(key + ".origin"), GetSizeValue(key + ".size")};
}

void TArchiver::SetRangeValue(ArchiveKey key, CFRange range)
{
    SetIntegerValue(key + ".location", static_cast<SInt32>(range.location));
    SetIntegerValue(key + ".length", static_cast<SInt32>(range.length));
}

CFRange TArchiver::GetRangeValue(ArchiveKey key) const
{
    return CFRangeMake(GetIntegerValue(key + ".location"), GetIntegerValue(key + ".length"));
}

void TArchiver::SetFileRefValue(ArchiveKey key, const FSRef& file)
{
    CFRef<CFStringRef> path(FSCopyPath(file));
    if (path)
        SetValue(key, path.get());
}

FSRef TArchiver::GetFileRefValue(ArchiveKey key) const
{
    CFTypeRef value = GetValue(key);
    return HasType(value, CFStringGetTypeID()) ? FSGetPathRef(static_cast<CFStringRef>(value)) : FSRef{};
}

void TArchiver::SetColorValue(ArchiveKey key, const ATSURGBAlphaColor& color)
{
    SetFloatValue(key + ".red", color.red);
    SetFloatValue(key + ".green", color.green);
    SetFloatValue(key + ".blue", color.blue);
    SetFloatValue(key + ".alpha", color.alpha);
}

ATSURGBAlphaColor TArchiver::GetColorValue(ArchiveKey key) const
{
    return ATSURGBAlphaColor{GetFloatValue(key + ".red"), GetFloatValue(key + ".green"), GetFloatValue(key + ".blue"),
                             GetFloatValue(key + ".alpha")};
}

bool TArchiver::IsStringValue(ArchiveKey key) const
{
    return HasType(GetValue(key), CFStringGetTypeID());
}

bool TArchiver::IsNumberValue(ArchiveKey key) const
{
    return HasType(GetValue(key), CFNumberGetTypeID());
}

bool TArchiver::IsDataValue(ArchiveKey key) const
{
    return HasType(GetValue(key), CFDataGetTypeID());
}

CFDataRef TArchiver::CopyXMLData() const
{
    return CFPropertyListCreateXMLData(nullptr, archive_);
}

void TArchiver::RemoveArchivedObjects()
{
    CFDictionaryRemoveValue(archive_, ObjectsKey());
    if (editableChildList_) {
        CFRelease(editableChildList_);
        editableChildList_ = nullptr;
    }
}

void TArchiver::Show() const
{
    CFShow(archive_);
}
