// The separator row: a row without text that draws a horizontal rule
// between groups of rows. The task-list card inserts it ("adsp"); it is
// selected, dragged and dropped like a row, but nothing is dropped into it,
// it has no info pane and no text to edit. Its archive is a row's archive
// under the class name "TSeperator", the name sheet files carry.
#pragma once

#include <Sources/Tasks/UTask.h>

namespace brindlet {

class TSeperator : public TTask {
    BRINDLET_CLASS(TSeperator, TTask)

public:
    // A separator row of the card `owner`, initialised as every row.
    static TSeperator* Create(TCardProtocol* owner);

    // The owner's width less 8, and 10 points high.
    CGSize GetDimensions() override;
    // The rule fills the row's rectangle: there is nothing to lay out.
    void Layout(CGRect rect) override;
    // The separator image drawn into the frame at alpha 0.3.
    void Paint(CGContextRef context) override;
    // The separator image drawn into the whole drag image.
    void DrawDragImage(CGRect rect, CGContextRef context) override;
    CGRect GetTrackingFrame() override { return GetFrame(); }
    // A click inside selects the row.
    Boolean MouseDown(CGPoint point, SInt32 clickCount, Boolean& select, OSStatus& status) override;
    Boolean ContextualClick(CGPoint, OSStatus&) override { return false; }
    // Inside, and selected.
    Boolean CanDrag(CGPoint point) override;
    // Rows go before or after it, never into it.
    Boolean AcceptDrag(SInt32 tracking, TDrag* drag) override;
    // A rule has no text to edit.
    Boolean AllowsEditingText() override { return false; }
    void BeginEditing() override {}

protected:
    TSeperator() = default;
};

// The rule's image ("Images/seperator.png"); nil when the bundle lacks it.
CGImageRef GetSeperatorImage();

// Registers the class under "TSeperator" and loads its image.
void InitializeUSeperatorUnit();

}  // namespace brindlet
