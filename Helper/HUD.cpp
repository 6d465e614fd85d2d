#include "HUD.h"

#include <ApplicationFramework/Classes/TWindowUnit.h>
#include <Units/Utilities/CGContextMore.h>

namespace helper {

BRINDLET_DEFINE_CLASS(THUD, TSprite)

namespace {

constexpr CGFloat kPanelMargin = 4.0f;
// Corners of quarter circles of 14 points: a scale of 2 × 2 with a radius
// of 7 in scaled units.
constexpr CGFloat kCornerScale = 2.0f;
constexpr CGFloat kCornerRadius = 7.0f;

}  // namespace

THUD* THUD::Create(TWindow* window, TSpriteLayerProtocol* layer)
{
    THUD* hud = TSprite::Create<THUD>(CGPointMake(0, 0), layer);
    hud->window_ = window;
    if (window != nullptr)
        hud->SetSize(window->GetFrame().size);
    return hud;
}

void THUD::Update()
{
    tasks_.Update();
    SetNeedsDisplay();
}

void THUD::ProcessTasks()
{
    tasks_.ProcessTasks();
    SetNeedsDisplay();
}

CGRect THUD::GetPanelRect() const
{
    return CGRectInset(GetFrame(), kPanelMargin, kPanelMargin);
}

void THUD::HandleDraw(CGContextRef context)
{
    const CGRect panel = GetPanelRect();
    if (!(panel.size.width > 0) || !(panel.size.height > 0))
        return;
    CGContextSaveGState(context);
    CGContextSetLineWidth(context, 6.0f);
    CGContextSetLineJoin(context, kCGLineJoinRound);
    CGContextSetRGBFillColor(context, 0, 0, 1, 0.5f);
    CGContextBeginPath(context);
    CGContextAddRoundedRect(context, panel, kCornerScale, kCornerScale, kCornerRadius);
    CGContextFillPath(context);
    // The rim inside the panel's edge, so that nothing is drawn beyond it.
    CGContextBeginPath(context);
    CGContextAddRoundedRect(context, panel, kCornerScale, kCornerScale, kCornerRadius);
    CGContextClip(context);
    CGContextSetRGBStrokeColor(context, 0, 0, 0, 0.2f);
    CGContextBeginPath(context);
    CGContextAddRoundedRect(context, panel, kCornerScale, kCornerScale, kCornerRadius);
    CGContextStrokePath(context);
    CGContextRestoreGState(context);
}

}  // namespace helper
