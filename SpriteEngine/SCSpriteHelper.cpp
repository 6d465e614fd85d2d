// The helper program's side of TSprite (chosen by the runtime profile):
// its animation model, stepped in each processing pass, and its base
// drawing, which places, turns and sizes what the sprite shows by itself
// and draws a grid sprite's grid once into an offscreen layer.
//
// The helper's drawing hands a "resized" variable to its sub-views; here
// that is the sprite's redisplay-after-draw flag (SetRedisplayAfterDraw),
// which DrawSprite answers with another display after this one.
#include "SCSprite.h"

#include <SpriteEngine/SCLayer.h>

#include <Units/Classes/TObjectRef.h>
#include <Units/Utilities/CGUtilities.h>

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

constexpr SInt32 kFrameCounterLimit = 2147483647;
constexpr UInt64 kMicrosecondsPerSecond = 1'000'000;

// A layer drawn top-down (its context flipped as the canvas's is) drawn at
// `point` of the flipped canvas the right way up.
void DrawLayerUpright(CGContextRef context, CGPoint point, CGLayerRef layer)
{
    const CGSize size = CGLayerGetSize(layer);
    CGContextSaveGState(context);
    CGContextTranslateCTM(context, point.x, point.y + size.height);
    CGContextScaleCTM(context, 1, -1);
    CGContextDrawLayerAtPoint(context, CGPointMake(0, 0), layer);
    CGContextRestoreGState(context);
}

}  // namespace

// ---- the animation model ----

void TSprite::SetAnimationAction(const ShortString& method, void* parameter)
{
    animationAction_ = method;
    animationParameter_ = parameter;
}

void TSprite::SetFrameRange(SInt32 first, SInt32 last)
{
    firstFrame_ = first;
    lastFrame_ = last;
}

void TSprite::SetLifetime(double seconds)
{
    lifetime_ = seconds > 0 ? UInt64(std::llround(seconds * 1e6)) : 0;
}

TTypeDictionary* TSprite::GetProperties()
{
    if (properties_ == nullptr)
        properties_ = TTypeDictionary::Create();
    return properties_;
}

SpriteDirection TSprite::GetAnimationDirection() const
{
    if (velocity_.y > 0)
        return kSpriteDirectionDown;
    if (velocity_.y < 0)
        return kSpriteDirectionUp;
    if (velocity_.x > 0)
        return kSpriteDirectionRight;
    if (velocity_.x < 0)
        return kSpriteDirectionLeft;
    return kSpriteDirectionNone;
}

void TSprite::HandleAnimationIdle()
{
    frameIndex_ = firstFrame_;
}

void TSprite::ProcessHelperSprite()
{
    direction_ = GetAnimationDirection();
    previousLocation_ = frame_.origin;
    const UInt64 now = SpriteMicroseconds();
    // A lifetime of 0 never ends.
    if (lifetime_ > 0 && now - birthTime_ > lifetime_) {
        Remove();
        return;
    }
    if (animating_) {
        StepAnimation(now);
    } else if (secondStart_ != 0) {
        stepsLastSecond_ = stepCount_;
        stepCount_ = 0;
        secondStart_ = 0;
        HandleAnimationPaused();
    }
    if (IsDestroying())
        return;
    HandleAction();
    UpdateViewTable();
    if (layer_ == nullptr)
        return;
    // By index: a collision hook may add sprites to the view table.
    CFArrayRef viewTable = layer_->GetViewTable();
    for (CFIndex i = 0; i < CFArrayGetCount(viewTable); ++i)
        HitTestSprites(CFArrayGetValueAtIndex(viewTable, i), this);
}

void TSprite::StepAnimation(UInt64 now)
{
    if (secondStart_ == 0)
        secondStart_ = now;
    if (now - lastStep_ > MicrosecondsToTicks(animationPeriod_)) {
        AnimateSprite();
        // A step that took the sprite off (past its edge or its last
        // frame) has nothing more to animate.
        if (IsDestroying())
            return;
        if (!animationAction_.IsEmpty())
            InvokeMethod(animationAction_, animationParameter_);
        else
            HandleAnimation();
        ++stepCount_;
        lastStep_ = now;
    }
    if (now - secondStart_ > kMicrosecondsPerSecond) {
        stepsLastSecond_ = stepCount_;
        stepCount_ = 0;
        secondStart_ = now;
    }
}

void TSprite::AnimateSprite()
{
    frameCounter_ = frameCounter_ >= kFrameCounterLimit ? 0 : frameCounter_ + 1;
    if (velocity_.x == 0 && velocity_.y == 0)
        HandleAnimationIdle();
    MoveBy(velocity_.x, velocity_.y);
    if (!CGRectIntersectsRect(frame_, boundsRect_))
        KeepToBounds();
    if (IsDestroying())
        return;
    StepFrames();
}

void TSprite::KeepToBounds()
{
    const CGPoint origin = frame_.origin;
    const bool pastRight = origin.x > CGRectGetMaxX(boundsRect_);
    const bool pastLeft = origin.x < CGRectGetMinX(boundsRect_);
    const bool pastBottom = origin.y > CGRectGetMaxY(boundsRect_);
    const bool pastTop = origin.y < CGRectGetMinY(boundsRect_);
    switch (edgeMode_) {
    case kSpriteEdgeBounce:
        if (pastRight)
            velocity_.x = -std::fabs(velocity_.x);
        else if (pastLeft)
            velocity_.x = std::fabs(velocity_.x);
        if (pastBottom)
            velocity_.y = -std::fabs(velocity_.y);
        else if (pastTop)
            velocity_.y = std::fabs(velocity_.y);
        break;
    case kSpriteEdgeWrap: {
        CGPoint moved = origin;
        if (pastRight)
            moved.x = CGRectGetMinX(boundsRect_);
        else if (pastLeft)
            moved.x = CGRectGetMaxX(boundsRect_);
        if (pastBottom)
            moved.y = CGRectGetMinY(boundsRect_);
        else if (pastTop)
            moved.y = CGRectGetMaxY(boundsRect_);
        SetLocation(moved);
        break;
    }
    case kSpriteEdgeRemove:
        if (pastRight || pastLeft || pastBottom || pastTop)
            Remove();
        break;
    default:
        break;
    }
}

void TSprite::StepFrames()
{
    switch (frameMode_) {
    case kSpriteFramesPingPong:
        frameIndex_ += frameDirection_;
        if (frameIndex_ > lastFrame_) {
            frameIndex_ = lastFrame_;
            frameDirection_ = kSpriteFramesBackward;
        } else if (frameIndex_ < firstFrame_) {
            frameIndex_ = firstFrame_;
            frameDirection_ = kSpriteFramesForward;
        }
        break;
    case kSpriteFramesLoop:
        if (++frameIndex_ > lastFrame_)
            frameIndex_ = firstFrame_;
        break;
    case kSpriteFramesOnce:
        if (++frameIndex_ > lastFrame_) {
            Remove();
            return;
        }
        break;
    default:
        break;
    }
    if (frameIndex_ == 0)
        frameIndex_ = firstFrame_;
}

void TSprite::DetectCollisionEdge(TSprite* other)
{
    if (other == nullptr)
        return;
    const CGRect mine = GetHotRect();
    const CGRect theirs = other->GetHotRect();
    const CGRect meeting = CGRectIntersection(mine, theirs);
    if (CGRectIsNull(meeting))
        return;
    // The edge is the side of this sprite the overlap is thinnest across:
    // where the other one came in.
    const CGFloat fromLeft = CGRectGetMaxX(theirs) - CGRectGetMinX(mine);
    const CGFloat fromRight = CGRectGetMaxX(mine) - CGRectGetMinX(theirs);
    const CGFloat fromTop = CGRectGetMaxY(theirs) - CGRectGetMinY(mine);
    const CGFloat fromBottom = CGRectGetMaxY(mine) - CGRectGetMinY(theirs);
    SpriteDirection edge = kSpriteDirectionLeft;
    CGFloat least = fromLeft;
    const std::pair<CGFloat, SpriteDirection> others[] = {
        {fromRight, kSpriteDirectionRight}, {fromTop, kSpriteDirectionUp}, {fromBottom, kSpriteDirectionDown}};
    for (const auto& [depth, side] : others) {
        if (depth < least) {
            least = depth;
            edge = side;
        }
    }
    static constexpr SpriteDirection kOpposite[] = {kSpriteDirectionNone, kSpriteDirectionRight, kSpriteDirectionLeft,
                                                    kSpriteDirectionDown, kSpriteDirectionUp};
    const auto hold = TObjectRef<TSprite>::Retain(other);
    HandleCollisionEdge(edge, other);
    other->HandleCollisionEdge(kOpposite[edge], this);
}

// ---- the base drawing ----

void TSprite::DrawHelperSprite(CGContextRef context)
{
    CGContextSetAlpha(context, alpha_);
    CGContextSetBlendMode(context, blendMode_);
    if (needsComposite_)
        CompositeImage();
    if (gridLayer_ != nullptr && gridNeedsDrawing_)
        DrawGridOnce();
    if (face_ != nullptr || sourceLayer_ != nullptr || gridLayer_ != nullptr || image_ != nullptr) {
        CGContextSaveGState(context);
        CGContextTranslateCTM(context, frame_.origin.x + drawingOffset_.x, frame_.origin.y + drawingOffset_.y);
        if (rotation_ != 0)
            CGContextRotateCTM(context, DegreesToRadians(rotation_));
        DrawHelperContents(context);
        CGContextRestoreGState(context);
    }
    if (!initialStateDone_) {
        HandleInitialState();
        initialStateDone_ = true;
    }
    if (kDebugShowSpriteFrames || kDebugShowSpriteHotRects) {
        CGContextSetShouldAntialias(context, false);
        CGContextSetRGBStrokeColor(context, 0, 0, 1, 1);
        if (kDebugShowSpriteFrames)
            CGContextStrokeRect(context, frame_);
        if (kDebugShowSpriteHotRects)
            CGContextStrokeRect(context, GetHotRect());
        CGContextSetShouldAntialias(context, true);
    }
}

void TSprite::DrawGridOnce()
{
    // HandleDrawGrid draws through the canvas's context, so the grid
    // layer's takes its place meanwhile.
    CGContextRef saved = canvas_ != nullptr ? canvas_->GetContext() : nullptr;
    CGContextRef grid = CGLayerGetContext(gridLayer_);
    if (canvas_ != nullptr)
        canvas_->SetContext(grid);
    CGContextSaveGState(grid);
    CanvasFlipContext(grid, CGLayerGetSize(gridLayer_).height);
    HandleDrawGrid(grid);
    CGContextRestoreGState(grid);
    if (canvas_ != nullptr)
        canvas_->SetContext(saved);
    gridNeedsDrawing_ = false;
}

void TSprite::DrawHelperContents(CGContextRef context)
{
    if (views_ != nullptr) {
        std::vector<TObjectRef<TSpriteView>> held;
        for (void* view : *views_)
            held.push_back(TObjectRef<TSpriteView>::Retain(static_cast<TSpriteView*>(view)));
        for (const auto& view : held) {
            if (!view->IsHidden())
                view->HandleDraw(context);
        }
    }
    // The rects keep their origin and lose the inset on both sides.
    auto inset = [this](CGRect rect) {
        rect = CGRectInset(rect, frameInset_.width, frameInset_.height);
        return CGRectOffset(rect, -frameInset_.width, -frameInset_.height);
    };
    if (image_ != nullptr) {
        const CGRect rect = inset(CGRectMake(0, 0, std::trunc(scale_.width * frame_.size.width),
                                             std::trunc(scale_.height * frame_.size.height)));
        if (scale_.width != 1.0f)
            frame_.size.width = CGFloat(CGImageGetWidth(image_)) * scale_.width;
        if (scale_.height != 1.0f)
            frame_.size.height = CGFloat(CGImageGetHeight(image_)) * scale_.height;
        HandleDrawImage(image_, rect, context);
    }
    if (face_ != nullptr && gridLayer_ == nullptr) {
        const CGSize faceSize = face_->GetSize();
        const CGRect rect = inset(CGRectMake(0, 0, scale_.width * faceSize.width, scale_.height * faceSize.height));
        if (scale_.width != 1.0f)
            frame_.size.width = scale_.width * faceSize.width;
        if (scale_.height != 1.0f)
            frame_.size.height = scale_.height * faceSize.height;
        if (CGImageRef image = face_->GetImage(frameIndex_))
            HandleDrawImage(image, rect, context);
    }
    if (gridLayer_ != nullptr) {
        frame_.size.width = CGFloat(gridCells_) * gridCellSize_.width * scale_.width;
        frame_.size.height = CGFloat(gridCells_) * gridCellSize_.height * scale_.height;
        DrawLayerUpright(context, CGPointMake(0, 0), gridLayer_);
    }
    if (sourceLayer_ != nullptr && sourceLayer_->GetLayer() != nullptr) {
        const CGRect box = sourceLayer_->GetBoundingBox();
        frame_.size.width = scale_.width * box.size.width;
        frame_.size.height = scale_.height * box.size.height;
        DrawLayerUpright(context, CGPointMake(-box.origin.x, -box.origin.y), sourceLayer_->GetLayer());
    }
}
