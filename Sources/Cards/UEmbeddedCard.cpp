#include "UEmbeddedCard.h"

#include <Units/Utilities/CocoaUtilities.h>

#include <AppKit/NSColor.h>
#include <AppKit/NSFont.h>
#include <AppKit/NSTextDrawing.h>
#include <Support/MacEquivalents.h>

BRINDLET_DEFINE_CLASS(TEmbeddedCard, TObject)

namespace {

constexpr CGFloat kTabFontSize = 12;

}  // namespace

void InitializeUEmbeddedCardUnit()
{
    RegisterClass(TEmbeddedCard::StaticClass());
    RegisterArchiveCheck(TEmbeddedCard::StaticClass(), &TEmbeddedCard::AcceptsArchive);
}

NSFont* GetEmbeddedTabFont()
{
    NSString* family = NSString::stringWithUTF8String(MacEquivalents::Equivalent("Helvetica").c_str());
    NSFont* font = NSFont::fontWithName(family, kTabFontSize);
    return font != nullptr ? NSFontManager::sharedFontManager()->convertFont(font, NSBoldFontMask) : nullptr;
}

TEmbeddedCard* TEmbeddedCard::Create(TCard* card)
{
    TEmbeddedCard* holder = Allocate();
    RetainObject(holder->card_, card);
    holder->Initialize();
    return holder;
}

void TEmbeddedCard::Deallocate()
{
    ReleaseObject(card_);
    Inherited::Deallocate();
}

// ---- archive ----

void TEmbeddedCard::EncodeData(TArchiver* archiver)
{
    Inherited::EncodeData(archiver);
    archiver->SetBooleanValue("collapsed", collapsed_);
    if (TCard* card = GetArchivedCard()) {
        TArchiver* archive = card->CopyArchive();
        archiver->SetArchive("card", archive);
        archive->Release();
    }
}

bool TEmbeddedCard::AcceptsArchive(TArchiver* archiver)
{
    TArchiver* card = archiver->CopyArchive("card");
    const bool accepted = card != nullptr && CanRebuildFromArchive(card, &TCard::StaticClass());
    if (card != nullptr)
        card->Release();
    return accepted;
}

void TEmbeddedCard::DecodeData(TArchiver* archiver)
{
    Inherited::DecodeData(archiver);
    collapsed_ = archiver->GetBooleanValue("collapsed");
    ReleaseObject(card_);
    // The card is read without a layer: it stays off the canvas until the
    // user gives it back.
    card_ = AllocateFromArchiveAs<TCard>(archiver, ShortString("card"), static_cast<void*>(nullptr));
}

// ---- the tab's title ----

NSAttributeDictionary* TEmbeddedCard::CopyTitleAttributes()
{
    NSAttributeDictionary* attributes = NSAttributeDictionary::newAttributes();
    if (card_ != nullptr)
        if (NSColor* color = card_->GetBaseTextColor())
            attributes->setForegroundColor(color);
    if (NSFont* font = GetEmbeddedTabFont())
        attributes->setFont(font);
    return attributes;
}
