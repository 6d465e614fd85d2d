#include "UCardAttachment.h"

#include "UBrindlet.h"

#include <SpriteEngine/Additions/SCTextField.h>
#include <SpriteEngine/SCGlobals.h>
#include <SpriteEngine/SCLayer.h>
#include <Units/Classes/TArchiverUnit.h>
#include <Units/Classes/TObjectRef.h>
#include <Units/Utilities/CGContextMore.h>
#include <Units/Utilities/CocoaUtilities.h>

#include <AppKit/NSFont.h>
#include <AppKit/NSTextDrawing.h>

#include <algorithm>
#include <cmath>

namespace brindlet {

BRINDLET_DEFINE_CLASS(TCardAttachment, TAttachment)

namespace {

constexpr UInt32 kLeftArrowKeyCode = 123;
constexpr UInt32 kRightArrowKeyCode = 124;
// The disclosure button's place from the row's corner, and the title's.
constexpr CGFloat kDisclosureInset = 6;
constexpr CGFloat kTitleLeft = 24;
// How far a card put back stands from the list it came from.
constexpr CGFloat kAttachOffset = 24;

}  // namespace

void InitializeUCardAttachmentUnit()
{
    RegisterClass(TCardAttachment::StaticClass());
    RegisterArchiveCheck(TCardAttachment::StaticClass(), &TCardAttachment::AcceptsArchive);
}

TCardAttachment* TCardAttachment::Create(TCardProtocol* card, TCardProtocol* owner)
{
    if (card == nullptr)
        return nullptr;
    TCardAttachment* row = AllocateInstance<TCardAttachment>();
    RetainObject(row->card_, card);
    row->SetOwner(owner);
    row->Initialize();
    return row;
}

void TCardAttachment::Deallocate()
{
    ReleaseObject(card_);
    Inherited::Deallocate();
}

void TCardAttachment::CopyInstanceVariables(TObject* source)
{
    Inherited::CopyInstanceVariables(source);
    auto* row = static_cast<TCardAttachment*>(source);
    collapsed_ = row->collapsed_;
    if (row->card_ != nullptr)
        card_ = static_cast<TCardProtocol*>(row->card_->Copy());
}

void TCardAttachment::EncodeData(TArchiver* archiver)
{
    Inherited::EncodeData(archiver);
    archiver->SetBooleanValue("collapsed", collapsed_);
    if (card_ != nullptr) {
        TArchiver* card = card_->CopyArchive();
        archiver->SetArchive("card", card);
        card->Release();
    }
}

void TCardAttachment::DecodeData(TArchiver* archiver)
{
    Inherited::DecodeData(archiver);
    collapsed_ = archiver->GetBooleanValue("collapsed");
    TObject* card = AllocateFromArchive(archiver, "card", nullptr, &TCardProtocol::StaticClass());
    card_ = static_cast<TCardProtocol*>(card);
}

bool TCardAttachment::AcceptsArchive(TArchiver* archiver)
{
    // A row without its card, or with a card this build would keep as read,
    // stays as it was read.
    TArchiver* card = archiver->CopyArchive("card");
    const bool accepted = card != nullptr && CanRebuildFromArchive(card, &TBrindlet::StaticClass());
    if (card != nullptr)
        card->Release();
    return accepted && ArchiveValueIsAbsentOrOfType(archiver, "collapsed", CFBooleanGetTypeID());
}

// ---- the card ----

void TCardAttachment::SetCollapsed(Boolean flag)
{
    collapsed_ = flag;
    if (TCardProtocol* owner = GetOwner()) {
        owner->UpdateFace();
        owner->AdjustHeight();
    }
}

void TCardAttachment::DetachCard()
{
    if (card_ == nullptr)
        return;
    // Off the layer at the next frame. A detached sprite keeps the
    // reference its layer's table held, for the next layer to take over:
    // the row holds the card by that reference alone from now on.
    card_->Detach();
    if (card_->IsDetaching())
        card_->Release();
    if (GetOwner() != nullptr)
        GetOwner()->UpdateFace();
}

void TCardAttachment::AttachCard()
{
    TCardProtocol* owner = GetOwner();
    if (card_ == nullptr || owner == nullptr || owner->GetLayer() == nullptr)
        return;
    const auto hold = TObjectRef<TCardAttachment>::Retain(this);
    const CGPoint at = owner->GetLocation();
    card_->SetLocation(at.x + kAttachOffset, at.y + kAttachOffset);
    // The layer's table takes over a reference of its own.
    card_->Retain();
    owner->GetLayer()->AppendSprite(card_);
    attached_ = true;
    owner->UpdateFace();
    // The card stands on the screen again: taking the row away is no step
    // an undo could bring back without the card being in two places.
    owner->RemoveTask(this);
    PostNotification(kSyncSheetChanged);
}

// ---- layout and drawing ----

CGSize TCardAttachment::GetDimensions()
{
    const CGSize row = Inherited::GetDimensions();
    return CGSizeMake(std::max<CGFloat>(0, row.width - 16), row.height + addedHeight_);
}

void TCardAttachment::DrawCard(CGRect rect, CGContextRef context)
{
    if (attached_)
        return;
    addedHeight_ = 0;
    CGFloat height = 0;
    CGRect inner = rect;
    inner.size.height = std::max<CGFloat>(0, inner.size.height - 2);
    if (auto* list = dynamic_cast<TBrindlet*>(card_); list != nullptr && !collapsed_)
        list->DrawEmbeddedRepresentation(context, inner, height);
    addedHeight_ = height + (collapsed_ ? 4 : 0);
}

void TCardAttachment::Layout(CGRect rect)
{
    Inherited::Layout(rect);
    DrawCard(rect, nullptr);
    const bool printing = GetOwner() != nullptr && GetOwner()->IsPrinting();
    CGImageRef disclosure = GetTaskButtonImage(collapsed_ ? kArrowClosedImage : kArrowOpenImage, printing);
    const CGSize size = disclosure != nullptr ? CGImageGetSize(disclosure) : CGSizeMake(14, 14);
    disclosureFrame_ =
        CGRectMake(rect.origin.x + kDisclosureInset, rect.origin.y + kDisclosureInset - 2, size.width, size.height);
}

void TCardAttachment::Paint(CGContextRef context)
{
    if (context == nullptr || attached_ || IsDrawingSelection() || card_ == nullptr)
        return;
    const CGRect frame = GetFrame();
    DrawCard(frame, context);
    NSAttributeDictionary* attributes = CopyTextAttributes();
    attributes->setFont(
        NSFont::boldSystemFontOfSize(attributes->font() != nullptr ? attributes->font()->pointSize() : 11));
    if (CFStringRef title = card_->GetTitle()) {
        NSGraphicsContextOpenCGContext(context);
        CGContextDrawTextBox(context,
                             CGRectMake(frame.origin.x + kTitleLeft, frame.origin.y + 2,
                                        std::max<CGFloat>(0, frame.size.width - kTitleLeft), 16),
                             title, attributes);
        NSGraphicsContextCloseCGContext(context);
    }
    attributes->release();
    const bool printing = GetOwner() != nullptr && GetOwner()->IsPrinting();
    if (CGImageRef disclosure = GetTaskButtonImage(collapsed_ ? kArrowClosedImage : kArrowOpenImage, printing))
        CanvasDrawImage(context, disclosureFrame_, disclosure);
}

// ---- events ----

Boolean TCardAttachment::MouseDown(CGPoint point, SInt32 clickCount, Boolean& select, OSStatus& status)
{
    select = false;
    if (!ContainsPoint(point))
        return false;
    if (CGRectContainsPoint(disclosureFrame_, point)) {
        SetCollapsed(!collapsed_);
        status = noErr;
        return true;
    }
    if (clickCount == 2) {
        AttachCard();
        status = noErr;
        return true;
    }
    if (!IsSelected()) {
        Select();
        TEditSession::StopEditing();
    }
    select = true;
    return true;
}

void TCardAttachment::KeyDown(UInt32 modifiers, UInt32 keyCode, char character, OSStatus& status)
{
    Inherited::KeyDown(modifiers, keyCode, character, status);
    if (keyCode == kLeftArrowKeyCode || keyCode == kRightArrowKeyCode) {
        SetCollapsed(keyCode == kLeftArrowKeyCode);
        status = noErr;
    }
}

}  // namespace brindlet
