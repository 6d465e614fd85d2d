// The card row: a whole task-list card held in another, drawn as its title and,
// unless collapsed, its rows. A card dropped on the rows becomes one (it
// leaves the screen); a double click puts it back on the screen as the card
// it was. The disclosure button and the left and right arrows collapse and
// expand it, and the list's card grows and shrinks with it.
//
// Archive keys after the row's: "collapsed" (a boolean) and "card" (the
// card's own archive).
#pragma once

#include <Sources/Tasks/UAttachment.h>

namespace brindlet {

class TCardAttachment : public TAttachment {
    BRINDLET_CLASS(TCardAttachment, TAttachment)

public:
    // A row holding `card` (retained), shown by `owner`; nil for nil.
    static TCardAttachment* Create(TCardProtocol* card, TCardProtocol* owner);

    void Deallocate() override;
    void CopyInstanceVariables(TObject* source) override;
    void EncodeData(TArchiver* archiver) override;
    void DecodeData(TArchiver* archiver) override;
    // "card" holds a card this build can rebuild whole.
    static bool AcceptsArchive(TArchiver* archiver);

    // Borrowed.
    TCardProtocol* GetCard() const { return card_; }
    Boolean IsCollapsed() const { return collapsed_; }
    // Stores the flag, then the owner card composes itself again at its
    // new height.
    void SetCollapsed(Boolean flag);
    // Takes the held card off the screen (after it was dropped here).
    void DetachCard();
    // Puts the card back on the owner card's layer, beside it, and takes
    // the row out of the list (nothing to undo: the card is back).
    void AttachCard();

    // The row's width less 16; the title line and, unless collapsed, the
    // card's rows.
    CGSize GetDimensions() override;
    void Layout(CGRect rect) override;
    void Paint(CGContextRef context) override;
    CGRect GetDisclosureFrame() const { return disclosureFrame_; }
    Boolean MouseDown(CGPoint point, SInt32 clickCount, Boolean& select, OSStatus& status) override;
    // Left collapses, right expands.
    void KeyDown(UInt32 modifiers, UInt32 keyCode, char character, OSStatus& status) override;
    Boolean AllowsEditingText() override { return false; }
    void BeginEditing() override {}
    CGSize GetDragSize() override { return GetFrame().size; }

protected:
    TCardAttachment() = default;

private:
    // Lays the held card's rows out (and draws them into `context`, when
    // not nil) in the row's rectangle; renews the added height.
    void DrawCard(CGRect rect, CGContextRef context);

    TCardProtocol* card_ = nullptr;
    Boolean collapsed_ = false;
    Boolean attached_ = false;
    CGFloat addedHeight_ = 0;
    CGRect disclosureFrame_ = CGRectZero;
};

void InitializeUCardAttachmentUnit();

}  // namespace brindlet
