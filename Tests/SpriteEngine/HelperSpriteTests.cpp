// The helper's build of the sprite (its runtime profile): the animation
// model stepped on a stopped clock, and the base drawing that places what
// a sprite shows, drawn through the canvas view of a real window.
#include "SpriteTestSupport.h"

#include <ScopedRuntimeProfile.h>

#include <SpriteEngine/SCFace.h>
#include <SpriteEngine/SCSprite.h>

#include <Units/Utilities/CGUtilities.h>

#include <CarbonCore/MacMemory.h>
#include <CoreFoundation/CFRef.h>
#include <Support/Diagnostics.h>

#include <QImage>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// A sprite of the helper that writes down its frame index or location
// after each step, and counts its grid and initial-state hooks.
class THelperSprite : public TSprite {
    BRINDLET_CLASS(THelperSprite, TSprite)

public:
    static THelperSprite* Create(TSpriteLayerProtocol* layer, CGRect frame)
    {
        THelperSprite* sprite = Allocate();
        sprite->SetLocation(frame.origin);
        sprite->SetLayer(layer);
        sprite->Initialize();
        sprite->SetSize(frame.size);
        return sprite;
    }
    static THelperSprite* CreateGrid(TSpriteLayerProtocol* layer, TSpriteFace* face)
    {
        return CreateWithGrid<THelperSprite>(CGPointMake(20, 30), 4, CGSizeMake(10, 10), face, layer);
    }

    std::vector<SInt32> frames;
    std::vector<int> xs;
    int grids = 0;
    int initialStates = 0;
    std::vector<std::string> edges;

    void HandleAnimation() override
    {
        frames.push_back(GetFrameIndex());
        xs.push_back(int(GetLocation().x));
    }
    void HandleDrawGrid(CGContextRef context) override
    {
        ++grids;
        // A 4 × 4 board of cells: green where the row and column agree.
        for (int row = 0; row < 4; ++row) {
            for (int column = 0; column < 4; ++column) {
                const bool green = (row + column) % 2 == 0;
                CGContextSetRGBFillColor(context, 0, green ? 1 : 0, green ? 0 : 1, 1);
                CGContextFillRect(context, CGRectMake(column * 10, row * 10, 10, 10));
            }
        }
    }
    void HandleInitialState() override { ++initialStates; }
    void HandleCollisionEdge(SpriteDirection edge, TSprite*) override { edges.push_back(std::to_string(edge)); }

protected:
    THelperSprite() = default;
};

BRINDLET_DEFINE_CLASS(THelperSprite, TSprite)

CFRef<CGImageRef> SolidImage(int width, int height, CGFloat red, CGFloat green, CGFloat blue)
{
    Ptr buffer = nullptr;
    CGContextRef context = CGBitmapContextCreate(CGSizeMake(width, height), buffer);
    CGContextSetRGBFillColor(context, red, green, blue, 1);
    CGContextFillRect(context, CGRectMake(0, 0, width, height));
    CFRef<CGImageRef> image(CGBitmapContextCreateImage(context));
    CGContextRelease(context);
    DisposePtr(buffer);
    return image;
}

class HelperSpriteTest : public WindowCanvasFixture {
protected:
    // One processing pass of the canvas, `seconds` later.
    void Step(double seconds = 0.1)
    {
        clock_.Advance(seconds);
        canvas_->ProcessLoop();
    }

    ScopedRuntimeProfile helper_{RuntimeProfile::Helper};
};

}  // namespace

TEST_F(HelperSpriteTest, EdgeModesBounceWrapAndRemove)
{
    const struct {
        SpriteEdgeMode mode;
        std::vector<int> xs;  // the location after each step
        bool removed;
    } cases[] = {
        {kSpriteEdgeBounce, {90, 120, 90, 60}, false},
        {kSpriteEdgeWrap, {90, 0, 30, 60}, false},
        {kSpriteEdgeRemove, {90}, true},
        {kSpriteEdgeNone, {90, 120, 150, 180}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        MakeCanvas({100, 100});
        TSpriteLayer* layer = AddLayer();
        THelperSprite* sprite = THelperSprite::Create(layer, CGRectMake(60, 40, 10, 10));
        EXPECT_TRUE(CGRectEqualToRect(sprite->GetBoundsRect(), CGRectMake(0, 0, 100, 100)))
            << "the canvas's destination rect";
        const auto hold = TObjectRef<THelperSprite>::Retain(sprite);
        sprite->SetEdgeMode(c.mode);
        sprite->SetVelocity(CGPointMake(30, 0));
        sprite->SetAnimating(true);
        for (int step = 0; step < 4; ++step)
            Step();
        EXPECT_EQ(sprite->xs, c.xs);
        EXPECT_EQ(CFArrayGetCount(layer->GetTable()), c.removed ? 0 : 1);
        EXPECT_EQ(sprite->GetDirection(), c.removed ? kSpriteDirectionRight : sprite->GetAnimationDirection());
    }
}

TEST_F(HelperSpriteTest, FrameModesPingPongLoopAndOnce)
{
    const struct {
        SpriteFrameMode mode;
        std::vector<SInt32> frames;  // the frame index after each step
        bool removed;
    } cases[] = {
        {kSpriteFramesPingPong, {2, 3, 3, 2, 1, 1, 2}, false},
        {kSpriteFramesLoop, {2, 3, 1, 2, 3, 1, 2}, false},
        {kSpriteFramesOnce, {2, 3}, true},
        {kSpriteFramesStill, {1, 1, 1, 1, 1, 1, 1}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        MakeCanvas({100, 100});
        TSpriteLayer* layer = AddLayer();
        THelperSprite* sprite = THelperSprite::Create(layer, CGRectMake(0, 0, 10, 10));
        const auto hold = TObjectRef<THelperSprite>::Retain(sprite);
        sprite->SetFrameMode(c.mode);
        sprite->SetFrameRange(1, 3);
        sprite->SetFrameIndex(1);
        // Frames move with the sprite; at rest it shows its first frame.
        sprite->SetVelocity(CGPointMake(1, 0));
        sprite->SetEdgeMode(kSpriteEdgeNone);
        sprite->SetAnimating(true);
        for (int step = 0; step < 7; ++step)
            Step();
        EXPECT_EQ(sprite->frames, c.frames);
        EXPECT_EQ(CFArrayGetCount(layer->GetTable()), c.removed ? 0 : 1);
    }

    // At rest, the idle hook shows the first frame.
    MakeCanvas({100, 100});
    THelperSprite* resting = THelperSprite::Create(AddLayer(), CGRectMake(0, 0, 10, 10));
    resting->SetFrameRange(2, 3);
    resting->SetFrameIndex(3);
    resting->SetAnimating(true);
    Step();
    EXPECT_EQ(resting->frames, std::vector<SInt32>{2});
    EXPECT_EQ(resting->GetDirection(), kSpriteDirectionNone);
}

TEST_F(HelperSpriteTest, StepsKeepToTheirPeriodAndAreCountedPerSecond)
{
    MakeCanvas({100, 100});
    THelperSprite* sprite = THelperSprite::Create(AddLayer(), CGRectMake(0, 0, 10, 10));
    sprite->SetAnimationPeriod(0.25);
    sprite->SetAnimating(true);
    for (int pass = 0; pass < 12; ++pass)
        Step(0.1);
    // A step at the first pass, then one each time more than a quarter
    // second has passed: at 0.1, 0.4, 0.7 and 1.0 s of passes every 0.1 s.
    EXPECT_EQ(sprite->frames.size(), 4u);
    EXPECT_EQ(sprite->GetFrameCounter(), 4);
    EXPECT_EQ(sprite->GetStepsPerSecond(), 4u) << "the steps of the first whole second";
    sprite->SetAnimating(false);
    Step();
    Step();
    EXPECT_EQ(sprite->frames.size(), 4u);
}

TEST_F(HelperSpriteTest, ALifetimeRunsOnTheMonotonicClockAcrossThe32BitWrap)
{
    // One second before a microsecond count of 32 bits comes back to 0.
    Clock::Fake clock(1e9, (uint64_t(1) << 32) * 1000 - 1'000'000'000ull);
    MakeCanvas({100, 100});
    TSpriteLayer* layer = AddLayer();
    THelperSprite* mortal = THelperSprite::Create(layer, CGRectMake(0, 0, 10, 10));
    mortal->SetLifetime(2.0);
    THelperSprite* immortal = THelperSprite::Create(layer, CGRectMake(20, 0, 10, 10));
    immortal->SetLifetime(0);
    const auto hold = TObjectRef<THelperSprite>::Retain(mortal);

    clock.Advance(1.9);
    canvas_->ProcessLoop();
    EXPECT_FALSE(mortal->IsDestroying()) << "1.9 s of 2, past the wrap of 32 bits";
    EXPECT_EQ(CFArrayGetCount(layer->GetTable()), 2);
    clock.Advance(0.2);
    canvas_->ProcessLoop();
    EXPECT_EQ(CFArrayGetCount(layer->GetTable()), 1) << "2.1 s of 2";
    EXPECT_EQ(CFArrayGetValueAtIndex(layer->GetTable(), 0), immortal);
    clock.Advance(100000);
    canvas_->ProcessLoop();
    EXPECT_EQ(CFArrayGetCount(layer->GetTable()), 1) << "a lifetime of 0 never ends";
}

TEST_F(HelperSpriteTest, DirectionsAndCollisionEdges)
{
    const struct {
        CGPoint velocity;
        SpriteDirection direction;
    } cases[] = {
        {{0, 0}, kSpriteDirectionNone},  {{3, 2}, kSpriteDirectionDown},  {{-3, -2}, kSpriteDirectionUp},
        {{4, 0}, kSpriteDirectionRight}, {{-4, 0}, kSpriteDirectionLeft},
    };
    MakeCanvas({100, 100});
    TSpriteLayer* layer = AddLayer();
    THelperSprite* sprite = THelperSprite::Create(layer, CGRectMake(10, 10, 20, 20));
    for (const auto& c : cases) {
        sprite->SetVelocity(c.velocity);
        EXPECT_EQ(sprite->GetAnimationDirection(), c.direction) << c.velocity.x << "," << c.velocity.y;
    }

    // Another sprite overlapping a little from the right: each hears of
    // the edge it was met at, once per processing pass of each.
    sprite->SetVelocity(CGPointMake(0, 0));
    sprite->SetHotRect(CGSizeMake(20, 20));
    THelperSprite* other = THelperSprite::Create(layer, CGRectMake(27, 12, 20, 20));
    other->SetHotRect(CGSizeMake(20, 20));
    sprite->DetectCollisionEdge(other);
    EXPECT_EQ(sprite->edges, std::vector<std::string>{std::to_string(kSpriteDirectionRight)});
    EXPECT_EQ(other->edges, std::vector<std::string>{std::to_string(kSpriteDirectionLeft)});
    // Once both are in view (the other joins at its own first pass).
    Step();
    sprite->edges.clear();
    other->edges.clear();
    Step();
    EXPECT_EQ(sprite->edges.size(), 2u) << "its own pass and the other's";
    EXPECT_EQ(other->edges.size(), 2u);
    other->SetLocation(80, 80);
    sprite->edges.clear();
    Step();
    EXPECT_TRUE(sprite->edges.empty());
}

TEST_F(HelperSpriteTest, AGridIsDrawnOnceIntoItsLayerAndShownAtEveryDraw)
{
    MakeWindowCanvas({120, 100});
    TSpriteLayer* layer = AddLayer(0, false);
    const auto blue = SolidImage(60, 60, 0, 0, 1);
    const auto face = TObjectRef<TSpriteFace>::Adopt(TSpriteFace::Create());
    face->SetImage(blue.get());
    THelperSprite* grid = THelperSprite::CreateGrid(layer, face.get());
    ASSERT_NE(grid, nullptr);
    EXPECT_TRUE(CGSizeEqualToSize(CGLayerGetSize(grid->GetGridLayer()), CGSizeMake(40, 40)));

    const QRgb background = Frame().pixel(115, 95);
    for (int draw = 0; draw < 3; ++draw) {
        SCOPED_TRACE(draw);
        grid->SetLocation(20 + 10 * draw, 30);
        grid->SetNeedsDisplay();
        const QImage screen = Frame();
        const int x = 20 + 10 * draw;
        EXPECT_EQ(grid->grids, 1) << "the grid is drawn at the first draw only";
        EXPECT_TRUE(CGSizeEqualToSize(grid->GetSize(), CGSizeMake(40, 40))) << "the grid's size, not the face's";
        // Green in the top-left cell and the one below-right of it, blue
        // beside them: the board, the right way up, not the face.
        EXPECT_EQ(screen.pixel(x + 5, 35), qRgb(0, 255, 0));
        EXPECT_EQ(screen.pixel(x + 15, 35), qRgb(0, 0, 255));
        EXPECT_EQ(screen.pixel(x + 15, 45), qRgb(0, 255, 0));
        EXPECT_EQ(screen.pixel(x + 5, 65), qRgb(0, 0, 255));
        EXPECT_EQ(screen.pixel(x + 45, 35), background) << "nothing of the larger face beside the grid";
        screen.save(QString::fromStdString(testing::TempDir() + "helper-grid-" + std::to_string(draw) + ".png"));
    }
    EXPECT_EQ(grid->initialStates, 1);
}

TEST_F(HelperSpriteTest, AGridNeedsALayerOnACanvas)
{
    MakeCanvas({100, 100});
    const auto loose = TObjectRef<TSpriteLayer>::Adopt(TSpriteLayer::Create(0, false));
    Diagnostics::Capture capture;
    EXPECT_EQ(THelperSprite::CreateGrid(loose.get(), nullptr), nullptr);
    EXPECT_EQ(capture.Lines(),
              std::vector<std::string>{"Warning: Attempting to set a sprite layer which has no canvas assigned."});
    // On a canvas outside its draw pass (no context of its own yet) it is made.
    TSpriteLayer* layer = AddLayer();
    ASSERT_EQ(canvas_->GetContext(), nullptr);
    THelperSprite* grid = THelperSprite::CreateGrid(layer, nullptr);
    ASSERT_NE(grid, nullptr);
    EXPECT_NE(grid->GetGridLayer(), nullptr);
    EXPECT_EQ(CFArrayGetCount(layer->GetTable()), 1);
}

TEST_F(HelperSpriteTest, TheImageIsDrawnBeforeTheFaceAtTheSpritesOrigin)
{
    MakeWindowCanvas({120, 100});
    TSpriteLayer* layer = AddLayer(0, false);
    const auto red = SolidImage(30, 30, 1, 0, 0);
    const auto blue = SolidImage(10, 10, 0, 0, 1);
    const auto face = TObjectRef<TSpriteFace>::Adopt(TSpriteFace::Create());
    face->SetImage(blue.get());
    TSprite* sprite = TSprite::CreateWithImage(CGPointMake(40, 20), red.get(), layer);
    sprite->SetFace(face.get());
    sprite->SetSize(CGSizeMake(30, 30));
    const QImage screen = Frame();
    screen.save(QString::fromStdString(testing::TempDir() + "helper-image-face.png"));
    EXPECT_EQ(screen.pixel(45, 25), qRgb(0, 0, 255)) << "the face over the image";
    EXPECT_EQ(screen.pixel(60, 40), qRgb(255, 0, 0)) << "the image where the face does not reach";
    EXPECT_EQ(screen.pixel(35, 25), screen.pixel(115, 95)) << "nothing left of the sprite's origin";
    EXPECT_TRUE(CGSizeEqualToSize(sprite->GetSize(), CGSizeMake(30, 30))) << "a scale of 1 keeps the size";
}

TEST_F(HelperSpriteTest, ASpriteWithNothingToShowStillRunsItsInitialStateOnce)
{
    MakeWindowCanvas({100, 100});
    THelperSprite* sprite = THelperSprite::Create(AddLayer(0, false), CGRectMake(10, 10, 30, 30));
    for (int draw = 0; draw < 3; ++draw) {
        sprite->SetNeedsDisplay();
        const QImage screen = Frame();
        EXPECT_EQ(screen.pixel(20, 20), screen.pixel(95, 95)) << "nothing drawn";
    }
    EXPECT_TRUE(sprite->IsLoaded());
    EXPECT_EQ(sprite->initialStates, 1);
}
