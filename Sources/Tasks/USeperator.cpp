#include "USeperator.h"

#include <ApplicationFramework/Classes/TApplicationUnit.h>
#include <SpriteEngine/Additions/SCTextField.h>
#include <SpriteEngine/SCGlobals.h>
#include <Units/Utilities/CGUtilities.h>

#include <algorithm>

namespace brindlet {

BRINDLET_DEFINE_CLASS(TSeperator, TTask)

namespace {

constexpr CGFloat kSeperatorHeight = 10;
// How far the rule is narrower than its card.
constexpr CGFloat kSeperatorInset = 8;
constexpr CGFloat kSeperatorAlpha = 0.3f;

CGImageRef gSeperatorImage = nullptr;

}  // namespace

CGImageRef GetSeperatorImage()
{
    return gSeperatorImage;
}

void InitializeUSeperatorUnit()
{
    RegisterClass(TSeperator::StaticClass());
    if (gSeperatorImage == nullptr)
        gSeperatorImage = CGImageLoadFromResource("seperator.png", "Images");
}

TSeperator* TSeperator::Create(TCardProtocol* owner)
{
    TSeperator* row = AllocateInstance<TSeperator>();
    row->SetOwner(owner);
    // The date defaults every new row takes, should it be given a date.
    if (TPreferenceHandlerApplication* prefs = TApplication::Prefs()) {
        row->SetRelativeDate(prefs->GetBooleanValue("TPreferences.useRelativeDatesByDefault"));
        row->SetCalendarDatePicker(prefs->GetBooleanValue("TPreferences.editAsCalendarByDefault"));
    }
    row->Initialize();
    return row;
}

CGSize TSeperator::GetDimensions()
{
    const CGFloat width = GetOwner() != nullptr ? GetOwner()->GetWidth() - kSeperatorInset : 0;
    return CGSizeMake(std::max<CGFloat>(0, width), kSeperatorHeight);
}

void TSeperator::Layout(CGRect rect)
{
    SetFrame(rect);
}

void TSeperator::Paint(CGContextRef context)
{
    if (context == nullptr || gSeperatorImage == nullptr)
        return;
    CGContextSaveGState(context);
    CGContextSetAlpha(context, kSeperatorAlpha);
    CanvasDrawImage(context, GetFrame(), gSeperatorImage);
    CGContextRestoreGState(context);
}

void TSeperator::DrawDragImage(CGRect rect, CGContextRef context)
{
    if (context != nullptr && gSeperatorImage != nullptr)
        CGContextDrawImage(context, rect, gSeperatorImage);
}

Boolean TSeperator::MouseDown(CGPoint point, SInt32, Boolean& select, OSStatus&)
{
    select = false;
    if (!ContainsPoint(point))
        return false;
    if (!IsSelected()) {
        Select();
        // As a click on any row: the text being edited elsewhere is done.
        TEditSession::StopEditing();
    }
    select = true;
    return true;
}

Boolean TSeperator::CanDrag(CGPoint point)
{
    return ContainsPoint(point) && IsSelected();
}

Boolean TSeperator::AcceptDrag(SInt32 tracking, TDrag*)
{
    return tracking != kTrackingInto;
}

}  // namespace brindlet
