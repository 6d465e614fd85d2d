// The single-card file ("<name>.brcard"): one keyed archive whose object
// list holds card archives. "Save Card As..." writes a new one; a card
// linked to such a file writes its archive back into it on "save".
//
// The link comes from the sheet file, which is outside data: it is followed
// only to a regular file that still reads as a card file holding this very
// card, and only this card's archive in it is replaced. Anything else is
// left untouched and the link is dropped. The type, creator and hidden
// extension the file had on the Mac have no meaning here and are not set.
#include "UGenericCard.h"

#include <ApplicationFramework/Classes/TNavDialogsUnit.h>
#include <Shared/SheetFiles.h>
#include <Units/Classes/TDictionaryUnit.h>
#include <Units/Classes/TUserNotificationUnit.h>
#include <Units/Utilities/FSUtilities.h>

#include <CoreFoundation/CFRef.h>
#include <CoreFoundation/CFStringUTF8.h>
#include <Support/Diagnostics.h>
#include <Support/FileAccess.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

constexpr const char* kCardFileExtension = ".brcard";

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool IsRegularFile(const std::string& path)
{
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The card archives of a card file: its object list, when every entry is
// a dictionary naming its class; nil otherwise.
CFArrayRef CardList(TArchiver* archive)
{
    CFTypeRef list = archive->GetValue("system.objects");
    if (list == nullptr || CFGetTypeID(list) != CFArrayGetTypeID())
        return nullptr;
    const auto cards = static_cast<CFArrayRef>(list);
    if (CFArrayGetCount(cards) == 0)
        return nullptr;
    for (CFIndex i = 0; i < CFArrayGetCount(cards); ++i) {
        CFTypeRef card = CFArrayGetValueAtIndex(cards, i);
        if (card == nullptr || CFGetTypeID(card) != CFDictionaryGetTypeID())
            return nullptr;
        CFTypeRef name = CFDictionaryGetValue(static_cast<CFDictionaryRef>(card), CFSTR("system.class"));
        if (name == nullptr || CFGetTypeID(name) != CFStringGetTypeID())
            return nullptr;
    }
    return cards;
}

// The index of the card archive with the identifier `uuid` (text in any
// case); -1 when none has it.
CFIndex FindCard(CFArrayRef cards, CFUUIDRef uuid)
{
    for (CFIndex i = 0; i < CFArrayGetCount(cards); ++i) {
        auto card = static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(cards, i));
        CFTypeRef text = CFDictionaryGetValue(card, CFSTR("uuid"));
        if (text == nullptr || CFGetTypeID(text) != CFStringGetTypeID())
            continue;
        CFRef<CFUUIDRef> other(CFUUIDCreateFromString(nullptr, static_cast<CFStringRef>(text)));
        if (other && CFEqual(other.get(), uuid))
            return i;
    }
    return -1;
}

}  // namespace

bool IsCardFileArchive(TArchiver* archive)
{
    return archive != nullptr && CardList(archive) != nullptr;
}

// ---- Save Card As ----

void TCard::SaveAs()
{
    if (!GetSupportsArchiving() || !AllowSavingExternally())
        return;
    TNavDialogs* dialog = TNavDialogs::Create();
    dialog->SetWindowTitle(CFSTR("Save Card As..."));
    dialog->SetSaveFileName(title_);
    dialog->SetTarget(this);
    dialog->SetAction(BRINDLET_METHOD(TCard, HandleSave));
    dialog->SaveAsDialog();
}

void TCard::HandleSave(TDictionary* parameters)
{
    auto* values = dynamic_cast<TTypeDictionary*>(parameters);
    FSRef folder{};
    if (values == nullptr || !values->GetDataValue("file", &folder, sizeof folder))
        return;
    CFRef<CFStringRef> name(values->CopyStringValue("name"));
    CFRef<CFStringRef> folderPath(FSCopyPath(folder));
    OSStatus status = paramErr;
    if (name && folderPath)
        status = WriteCardFile(CFStringToUTF8(folderPath.get()), name.get());
    if (status == noErr)
        return;
    CFRef<CFStringRef> number(CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%d"), int(status)));
    TUserNotification::CreateWithLocalized(kCFUserNotificationStopAlertLevel, "Note", "SaveCard", {number.get()});
}

OSStatus TCard::WriteCardFile(const std::string& folder, CFStringRef name, std::string* written)
{
    std::string fileName = name != nullptr ? CFStringToUTF8(name) : std::string();
    if (fileName.empty() || fileName.find('/') != std::string::npos || fileName == "." || fileName == "..")
        return bdNamErr;
    if (!EndsWith(fileName, kCardFileExtension))
        fileName += kCardFileExtension;
    const std::string path = folder + "/" + fileName;
    FSRef file{};
    const SInt32 created = brindlet::CreateNewFile(path, file);
    if (created != noErr)
        return created;
    TArchiver* archive = TArchiver::Create();
    ArchiveObject(archive);
    const SInt32 saved = archive->Save(file);
    archive->Release();
    if (saved != noErr) {
        // The empty file made for the name goes again: a failed save
        // leaves nothing behind.
        unlink(path.c_str());
        return saved;
    }
    if (written != nullptr)
        *written = path;
    return noErr;
}

// ---- the linked file ----

bool TCard::HasExternalFile()
{
    return externalFile_ != nullptr && access(CFStringToUTF8(externalFile_).c_str(), F_OK) == 0;
}

void TCard::SaveToDisk()
{
    if (externalFile_ == nullptr || savingToDisk_)
        return;
    const std::string path = CFStringToUTF8(externalFile_);
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) {
        // The file went: the link goes with it.
        SetExternalFile(nullptr);
        return;
    }
    savingToDisk_ = true;
    bool ours = false;
    SInt32 status = noErr;
    if (IsRegularFile(path) && EndsWith(path, kCardFileExtension) && uuid_ != nullptr) {
        FSRef file{};
        if (FSGetPathRef(ShortString(path), file)) {
            TArchiver* archive = TArchiver::CreateWithFile(file);
            CFArrayRef cards = archive->Load() == noErr ? CardList(archive) : nullptr;
            const CFIndex index = cards != nullptr ? FindCard(cards, uuid_) : -1;
            ours = index >= 0;
            if (ours) {
                TArchiver* mine = CopyArchive();
                CFMutableArrayRef list = CFArrayCreateMutableCopy(nullptr, 0, cards);
                CFArraySetValueAtIndex(list, index, mine->CFType());
                archive->SetValue("system.objects", list);
                CFRelease(list);
                mine->Release();
                status = archive->Save(file);
            }
            archive->Release();
        }
    }
    savingToDisk_ = false;
    if (ours && status != noErr) {
        // Our own file that could not take the write (a full disk): the
        // link stays for the next save; the file is as it was.
        Diagnostics::WriteLine("Warning: The card file " + FileAccess::ForMessage(path) +
                               " could not be written (error " + std::to_string(status) + ").");
    } else if (!ours) {
        Diagnostics::WriteLine("Warning: The card file " + FileAccess::ForMessage(path) +
                               " was not written: it is no card file holding this card. The card is no longer "
                               "linked to it.");
        SetExternalFile(nullptr);
    }
}
