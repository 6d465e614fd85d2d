#include "UKeptTask.h"

#include <Units/Classes/TArchiverUnit.h>

#include <CoreFoundation/CFPropertyList.h>

namespace brindlet {

BRINDLET_DEFINE_CLASS(TKeptTask, TTask)

TKeptTask* TKeptTask::Create(CFPropertyListRef archive, TCardProtocol* owner)
{
    TKeptTask* row = AllocateInstance<TKeptTask>();
    // A copy of its own: nothing that edits the archive it came from can
    // change what goes back into the file.
    if (archive != nullptr)
        row->archive_ = CFPropertyListCreateDeepCopy(nullptr, archive, kCFPropertyListImmutable);
    if (row->archive_ != nullptr && CFGetTypeID(row->archive_) == CFDictionaryGetTypeID()) {
        CFTypeRef text = CFDictionaryGetValue(static_cast<CFDictionaryRef>(row->archive_), CFSTR("text"));
        if (text != nullptr && CFGetTypeID(text) == CFStringGetTypeID())
            row->SetText(static_cast<CFStringRef>(text));
    }
    row->SetOwner(owner);
    row->Initialize();
    return row;
}

void TKeptTask::Deallocate()
{
    if (archive_ != nullptr)
        CFRelease(archive_);
    archive_ = nullptr;
    Inherited::Deallocate();
}

void TKeptTask::CopyInstanceVariables(TObject* source)
{
    Inherited::CopyInstanceVariables(source);
    if (CFPropertyListRef archive = static_cast<TKeptTask*>(source)->archive_)
        archive_ = CFRetain(archive);
}

void TKeptTask::EncodeData(TArchiver* archiver)
{
    if (archive_ != nullptr && CFGetTypeID(archive_) == CFDictionaryGetTypeID())
        archiver->SetValues(static_cast<CFDictionaryRef>(archive_));
}

void TKeptTask::ArchiveObject(TArchiver* archiver)
{
    archiver->AppendChildValue(archive_);
}

void TKeptTask::ProcessCommand(const HICommandExtended& command, EventRef event, OSStatus& status)
{
    if (command.commandID == FourCC("indl") || command.commandID == FourCC("indr"))
        Inherited::ProcessCommand(command, event, status);
}

Boolean TKeptTask::AcceptDrag(SInt32, TDrag*)
{
    // Nothing is dropped into it: its children are the kept archive's.
    return false;
}

}  // namespace brindlet
