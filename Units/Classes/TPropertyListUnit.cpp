#include "TPropertyListUnit.h"

#include <Units/Utilities/CFPreferenceUtilities.h>
#include <Units/Utilities/FSUtilities.h>

#include <CarbonCore/CarbonEvents.h>
#include <CoreFoundation/CFRef.h>
#include <CoreFoundation/CFStringUTF8.h>
#include <Support/FileAccess.h>

#include <vector>

BRINDLET_DEFINE_CLASS(TPropertyList, TTypeDictionary)

namespace {

constexpr OSType kUnknownType = FourCC("????");

}  // namespace

TPropertyList* TPropertyList::Create(const FSRef& file, SInt32& status)
{
    TPropertyList* list = NewTable<TPropertyList>();
    list->file_ = file;
    status = list->Read();
    return list;
}

SInt32 TPropertyList::Read()
{
    CFRef<CFStringRef> path(FSCopyPath(file_));
    if (!path)
        return kPropertyListFileError;
    std::vector<unsigned char> bytes;
    if (FileAccess::ReadRegularFile(CFStringToUTF8(path.get()), FileAccess::kPreferencesLimit, &bytes) != 0)
        return kPropertyListFileError;
    CFRef<CFDataRef> data(CFDataCreate(nullptr, bytes.data(), CFIndex(bytes.size())));
    CFPropertyListRef root =
        CFPropertyListCreateFromXMLData(nullptr, data.get(), kCFPropertyListMutableContainersAndLeaves, nullptr);
    if (root == nullptr || CFGetTypeID(root) != CFDictionaryGetTypeID()) {
        if (root != nullptr)
            CFRelease(root);
        return kPropertyListFileError;
    }
    AdoptTable(static_cast<CFMutableDictionaryRef>(const_cast<void*>(root)));
    return noErr;
}

SInt32 TPropertyList::Save(const FSRef& file)
{
    return CFPreferencesSavePropertyList(file, CFType());
}

SInt32 TPropertyList::Save()
{
    return Save(file_);
}

SInt32 TPropertyList::SaveAs(CFStringRef name, const FSRef& folder)
{
    FSRef file{};
    const SInt32 status = FSCreateFile(name, folder, kUnknownType, kUnknownType, file);
    // A file that was there already is saved into as well.
    if (!FSRefExists(file))
        return status != noErr ? status : kPropertyListFileError;
    file_ = file;
    return Save();
}
