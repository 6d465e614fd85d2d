// Attachment rows: rows of a task list that stand for something other than
// a to-do (a file or folder, a web address, a mail message link, an image).
// Each is a task row and keeps the row's text, style, place in the outline,
// selection, drag and archive keys; what an attachment adds is what it
// holds, how it draws and what a double click, the Space key or its button
// does. An attachment is never completed or dated, nothing is indented
// under it and no row is dropped into it.
#pragma once

#include <Sources/Tasks/UTask.h>

namespace brindlet {

// The Space key's virtual key code.
inline constexpr UInt32 kAttachmentSpaceKeyCode = 49;

class TAttachment : public TTask {
    BRINDLET_CLASS(TAttachment, TTask)

public:
    // Opens what the row stands for; nothing here.
    virtual void Launch() {}
    // Shows what the row stands for where it lives; nothing here.
    virtual void Reveal() {}

    void ToggleCompleted() override {}
    void ToggleDate() override {}
    Boolean AllowsIndenting() override { return false; }
    // A file's name, icon and presence, a link's name, an embedded card's
    // rows change outside the card: each update of the dates (each
    // activation) lays the row out again, as it always has.
    NSTimeInterval DatesSettledUntil(NSTimeInterval now, NSTimeInterval) override { return now; }
    // Above or below, never into.
    Boolean AcceptDrag(SInt32 tracking, TDrag* drag) override;
    Boolean ContextualClick(CGPoint, OSStatus&) override { return false; }
    Boolean CanDrag(CGPoint point) override { return ContainsPoint(point); }
    // An attachment has no date, info or container commands.
    void EditDate() override {}
    void EditInfo() override {}
    void ToggleIsContainer() override {}
    // The rectangle of the last Layout, where a drop mark is drawn.
    CGRect GetTrackingFrame() override { return trackingFrame_; }
    void Layout(CGRect rect) override;
    CGSize GetDragSize() override { return CGSizeMake(64, 64); }
    CGPoint GetDragOffset() override { return CGPointMake(-32, -32); }
    // The row drawn into the flipped drag rectangle.
    void DrawDragImage(CGRect rect, CGContextRef context) override;
    // Attachments have no check box.
    CGImageRef GetButtonImage() override { return nullptr; }

protected:
    TAttachment() = default;

private:
    CGRect trackingFrame_ = CGRectZero;
};

// Registers the attachment classes: "TFileAttachment" (also under the name
// "TAttachment", which older sheets carry for file rows), "TURLAttachment",
// "TMailAttachment", "TImageAttachment" and "TCardAttachment", and loads the
// row buttons.
void InitializeUAttachmentUnit();

}  // namespace brindlet
