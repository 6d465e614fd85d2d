#include "UAttachment.h"

#include "UCardAttachment.h"
#include "UFileAttachment.h"
#include "UImageAttachment.h"
#include "UURLAttachment.h"

#include <Units/Utilities/CGContextMore.h>

namespace brindlet {

BRINDLET_DEFINE_CLASS(TAttachment, TTask)

Boolean TAttachment::AcceptDrag(SInt32 tracking, TDrag*)
{
    return tracking != kTrackingInto;
}

void TAttachment::Layout(CGRect rect)
{
    trackingFrame_ = rect;
    SetFrame(rect);
}

void TAttachment::DrawDragImage(CGRect rect, CGContextRef context)
{
    if (context == nullptr)
        return;
    CGContextSaveGState(context);
    CGContextFlipVertically(context, rect);
    const CGRect frame = GetFrame();
    Draw(rect, context);
    // The drag image is drawn at the rectangle's place: the row goes back
    // to where the outline laid it out.
    Layout(frame);
    CGContextRestoreGState(context);
}

void InitializeUAttachmentUnit()
{
    InitializeUFileAttachmentUnit();
    InitializeUURLAttachmentUnit();
    InitializeUImageAttachmentUnit();
    InitializeUCardAttachmentUnit();
}

}  // namespace brindlet
