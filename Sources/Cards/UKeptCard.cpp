#include "UKeptCard.h"

#include <Units/Classes/TArchiverUnit.h>

#include <CoreFoundation/CFPropertyList.h>

namespace brindlet {

BRINDLET_DEFINE_CLASS(TKeptCard, TSprite)

TKeptCard* TKeptCard::Create(CFPropertyListRef archive, TSpriteLayerProtocol* layer)
{
    TKeptCard* card = AllocateInstance<TKeptCard>();
    // A copy of its own: nothing that edits the archive it came from can
    // change what goes back into the file.
    if (archive != nullptr)
        card->archive_ = CFPropertyListCreateDeepCopy(nullptr, archive, kCFPropertyListImmutable);
    if (layer != nullptr)
        card->SetLayer(layer);
    card->Initialize();
    return card;
}

void TKeptCard::Initialize()
{
    Inherited::Initialize();
    SetSupportsArchiving(true);
    SetVisible(false);
}

void TKeptCard::Deallocate()
{
    if (archive_ != nullptr)
        CFRelease(archive_);
    archive_ = nullptr;
    Inherited::Deallocate();
}

void TKeptCard::CopyInstanceVariables(TObject* source)
{
    Inherited::CopyInstanceVariables(source);
    if (CFPropertyListRef archive = static_cast<TKeptCard*>(source)->archive_)
        archive_ = CFRetain(archive);
}

void TKeptCard::EncodeData(TArchiver* archiver)
{
    if (archive_ != nullptr && CFGetTypeID(archive_) == CFDictionaryGetTypeID())
        archiver->SetValues(static_cast<CFDictionaryRef>(archive_));
}

void TKeptCard::ArchiveObject(TArchiver* archiver)
{
    archiver->AppendChildValue(archive_);
}

}  // namespace brindlet
