// A card under the mouse of a real window: moving and resizing on the grid,
// the drag delay, docking at a screen edge as a tab, opening, closing and
// pulling tabs off, minimising, and the saves every change of the frame
// asks for. The clock is stopped: the drag delay runs only when the test
// moves time on.
#include "CardTestSupport.h"

#include <CGTestSupport.h>

#include <Sources/Cards/UKeptCard.h>
#include <Sources/Tasks/TasksInitialization.h>
#include <Sources/Tasks/UBrindlet.h>
#include <Sources/Tasks/UDragFlavors.h>

#include <ApplicationFramework/Classes/TDragUnit.h>
#include <SpriteEngine/Additions/SCTextField.h>
#include <SpriteEngine/SCCanvasView.h>

#include <CarbonCore/CarbonEventLoop.h>
#include <CoreFoundation/CFRef.h>
#include <CoreFoundation/CFStringUTF8.h>
#include <CoreGraphics/CGImageQt.h>
#include <CoreServices/SystemSound.h>
#include <HIToolbox/DragTesting.h>
#include <HIToolbox/HIToolboxTesting.h>
#include <Support/Clock.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A card that says what it is dragged out with, and answers another card
// moved over it when asked to.
class TMouseCard : public TCard {
    BRINDLET_CLASS(TMouseCard, TCard)

public:
    static TMouseCard* CreateUntitled(TSpriteLayerProtocol* layer) { return TCard::CreateUntitled<TMouseCard>(layer); }
    CFStringRef CopyExportText() override { return CFStringCreateCopy(nullptr, CFSTR("- milk\n- bread\n")); }
    void HandleDragAddItems(TDrag* drag) override
    {
        Inherited::HandleDragAddItems(drag);
        ++drags;
        CFUUIDBytes named{};
        const CFUUIDBytes mine = CFUUIDGetUUIDBytes(GetUUID());
        carriesCard = brindlet::ReadDragObjectFlavor(drag, 1, brindlet::kCardDragFlavor, named) &&
                      std::memcmp(&named, &mine, sizeof named) == 0;
        CFStringRef text = drag->CopyCFStringFlavor(1);
        carriedText = text != nullptr ? CFStringToUTF8(text) : "";
        if (text != nullptr)
            CFRelease(text);
    }
    Boolean AllowTracking(TCard*, CGPoint) override { return takesCards; }
    void HandleTrackingCard(TCard*, CGPoint, SInt32 phase) override { phases.push_back(phase); }

    int drags = 0;
    bool carriesCard = false;
    std::string carriedText;
    bool takesCards = false;
    std::vector<SInt32> phases;

protected:
    TMouseCard() = default;
};

BRINDLET_DEFINE_CLASS(TMouseCard, TCard)

constexpr CGFloat kViewWidth = 800;
constexpr CGFloat kViewHeight = 600;

class CardMouseTest : public CardFixture {
protected:
    void SetUp() override
    {
        CardFixture::SetUp();
        brindlet::InitializeTaskUnits();
        RegisterClass(TMouseCard::StaticClass());
        Prefs()->SetBooleanValue("TPreferences.snapToGrid", true);
        Prefs()->SetBooleanValue("TPreferences.closeTabsWhenUnfocused", true);
        // The window's content at (100, 100) on the screen; the canvas
        // view fills it.
        const Rect bounds = {100, 100, short(100 + kViewHeight), short(100 + kViewWidth)};
        ASSERT_EQ(CreateNewWindow(kDocumentWindowClass, kWindowStandardHandlerAttribute, &bounds, &window_), noErr);
        HIViewRef content = nullptr;
        HIViewFindByID(HIViewGetRoot(window_), kHIViewWindowContentID, &content);
        const HIRect frame = CGRectMake(0, 0, kViewWidth, kViewHeight);
        ASSERT_EQ(CanvasViewCreate(frame, &canvasView_), noErr);
        HIViewAddSubview(content, canvasView_);
        CFRelease(canvasView_);
        screen_->SetView(canvasView_);
        screen_->SetViewRect(CGRectMake(0, 0, kViewWidth, kViewHeight));
        ShowWindow(window_);
        TestActivateWindow(window_);
        changes_ = TObjectRef<TNotificationCounter>::Adopt(TNotificationCounter::Create("SyncSheetChanged"));
    }
    void TearDown() override
    {
        TEditSession::StopEditing();
        changes_.Reset();
        screen_->SetView(view_);
        DisposeWindow(window_);
        TestRunUntilIdle(0.1);
        CardFixture::TearDown();
    }

    // A new card, its title no longer being edited, at `frame`.
    TMouseCard* Card(CGRect frame, const char* title = "Untitled")
    {
        TMouseCard* card = TMouseCard::CreateUntitled(layer_);
        TEditSession::StopEditing();
        CFStringRef text = CFStringCreateWithUTF8(title);
        card->HandleTitleChanged(text);
        CFRelease(text);
        card->SetFrame(frame);
        card->CompositeImage();
        Frame();
        return card;
    }
    // The canvas's frame, and the window drawn as the loop draws it.
    void Frame()
    {
        screen_->ProcessLoop();
        TestRunUntilIdle(0.1);
    }
    // A point of the title, in canvas coordinates.
    static CGPoint TitlePoint(TCard* card)
    {
        const CGRect title = card->ConvertRectToCanvas(card->GetTitleFrame());
        return CGPointMake(std::trunc(CGRectGetMidX(title)), std::trunc(CGRectGetMidY(title)));
    }
    static HIPoint In(CGPoint canvasPoint) { return canvasPoint; }
    void Press(CGPoint point) { TestMousePress(window_, In(point)); }
    void Move(CGPoint point)
    {
        TestMouseMove(window_, In(point));
        Frame();
    }
    void Release(CGPoint point)
    {
        TestMouseRelease(window_, In(point));
        Frame();
    }
    // Press, every point of `path`, release at its end.
    void Drag(CGPoint from, const std::vector<CGPoint>& path)
    {
        Press(from);
        for (CGPoint point : path)
            Move(point);
        Release(path.empty() ? from : path.back());
    }
    void Click(CGPoint point, int clicks = 1)
    {
        TestClick(window_, In(point), Qt::LeftButton, Qt::NoModifier, clicks);
        Frame();
    }

    WindowRef window_ = nullptr;
    HIViewRef canvasView_ = nullptr;
    TObjectRef<TNotificationCounter> changes_;
};

TEST_F(CardMouseTest, OnTheGridAMoveGoesInWholeStepsOfThirtyTwo)
{
    const struct {
        const char* name;
        bool grid;
        std::vector<CGFloat> steps;  // x distances from the press, in order
        CGFloat moved;
    } rows[] = {
        {"47 points", true, {47}, 32},
        {"49 points", true, {49}, 64},
        {"49 points in small steps", true, {10, 20, 30, 40, 49}, 64},
        {"back to where it began", true, {60, 5}, 0},
        {"without the grid", false, {10, 47}, 47},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Prefs()->SetBooleanValue("TPreferences.snapToGrid", row.grid);
        TMouseCard* card = Card(CGRectMake(96, 96, 320, 320));
        // The press on a grid point of the title: each step is measured
        // from there.
        CGPoint press = TitlePoint(card);
        press.x = std::nearbyint(press.x / 32) * 32;
        std::vector<CGPoint> path;
        for (CGFloat step : row.steps)
            path.push_back(CGPointMake(press.x + step, press.y));
        const int changes = changes_->count;
        Drag(press, path);
        EXPECT_EQ(card->GetLocation().x, 96 + row.moved);
        EXPECT_EQ(card->GetLocation().y, 96);
        EXPECT_FALSE(card->IsMovingCard());
        EXPECT_EQ(card->IsDragPending(), false) << "a move is no drag out";
        if (row.moved != 0) {
            EXPECT_GT(changes_->count, changes) << "the moved frame is saved";
        }
        card->Remove();
        Frame();
    }
}

TEST_F(CardMouseTest, TheFirstStepOnTheGridPutsTheCardOnIt)
{
    TMouseCard* card = Card(CGRectMake(101, 90, 300, 300));
    const CGPoint press = TitlePoint(card);
    Drag(press, {CGPointMake(press.x + 3, press.y)});
    EXPECT_EQ(card->GetLocation().x, 96);
    EXPECT_EQ(card->GetLocation().y, 96);
}

TEST_F(CardMouseTest, TheGrowBoxResizesOnTheGridAndNotBelowTheSmallestCard)
{
    const struct {
        const char* name;
        bool grid;
        CGSize drag;
    } rows[] = {
        {"grid: 47 and 10 points", true, {47, 10}},
        {"grid: 49 points", true, {49, 49}},
        {"grid: never below the smallest card", true, {-100, -100}},
        {"no grid: with the mouse", false, {47, 10}},
        {"never below the smallest card", false, {-100, -100}},
    };
    const auto snap = [](CGFloat value) { return std::nearbyint(value / 32) * 32; };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Prefs()->SetBooleanValue("TPreferences.snapToGrid", row.grid);
        TMouseCard* card = Card(CGRectMake(64, 64, 310, 310));
        const CGRect grow = card->ConvertRectToCanvas(card->GetGrowBoxFrame());
        const CGPoint press = CGPointMake(std::trunc(CGRectGetMidX(grow)), std::trunc(CGRectGetMidY(grow)));
        Drag(press, {CGPointMake(press.x + row.drag.width, press.y + row.drag.height)});
        EXPECT_EQ(card->GetLocation().x, 64) << "a resize moves nothing";
        EXPECT_EQ(card->GetLocation().y, 64);
        EXPECT_FALSE(card->IsResizing());
        CGSize expected =
            CGSizeMake(std::max<CGFloat>(300, 310 + row.drag.width), std::max<CGFloat>(300, 310 + row.drag.height));
        if (row.grid) {
            // The size is put on the grid (320), then grows by the
            // distance from the press's grid point, in whole steps, and
            // stays at or above the first step not below 300.
            expected = CGSizeMake(std::max<CGFloat>(320, 320 + snap(press.x + row.drag.width - snap(press.x))),
                                  std::max<CGFloat>(320, 320 + snap(press.y + row.drag.height - snap(press.y))));
        }
        EXPECT_EQ(card->GetWidth(), expected.width);
        EXPECT_EQ(card->GetHeight(), expected.height);
        card->Remove();
        Frame();
    }
}

TEST_F(CardMouseTest, HoldingTheTitleBeepsOnceAndTheNextDragTakesTheCardOut)
{
    Clock::Fake clock(1e9);
    TMouseCard* card = Card(CGRectMake(96, 96, 300, 300));
    const CGPoint press = TitlePoint(card);
    const UInt32 beeps = SystemSoundAlertCount();
    Press(press);
    EXPECT_TRUE(card->IsDragPending());
    clock.Advance(0.2);
    FireDueEventLoopTimers(GetMainEventLoop());
    EXPECT_EQ(SystemSoundAlertCount(), beeps) << "not yet";
    clock.Advance(0.2);
    FireDueEventLoopTimers(GetMainEventLoop());
    EXPECT_EQ(SystemSoundAlertCount(), beeps + 1);
    clock.Advance(5);
    FireDueEventLoopTimers(GetMainEventLoop());
    EXPECT_EQ(SystemSoundAlertCount(), beeps + 1) << "once";
    {
        // The drag is carried to the desktop and dropped where nothing takes it.
        const TestDragScript script(
            {CGPointMake(press.x + 140, press.y + 140), CGPointMake(press.x + 300, press.y + 300)}, false);
        Move(CGPointMake(press.x + 40, press.y + 40));
    }
    Release(CGPointMake(press.x + 40, press.y + 40));
    EXPECT_EQ(card->drags, 1);
    EXPECT_TRUE(card->carriesCard) << "the 'card' flavour names the card";
    EXPECT_EQ(card->carriedText, "- milk\n- bread\n") << "its text for other programs";
    EXPECT_EQ(card->GetLocation().x, 96) << "taken out, not moved";
    EXPECT_EQ(card->GetLocation().y, 96);
    EXPECT_TRUE(TObject::IsLiveObject(card)) << "the card stays";

    // Moved before the delay runs out, the card moves and nothing beeps.
    Press(TitlePoint(card));
    clock.Advance(0.1);
    FireDueEventLoopTimers(GetMainEventLoop());
    Move(CGPointMake(TitlePoint(card).x + 64, TitlePoint(card).y));
    clock.Advance(1);
    FireDueEventLoopTimers(GetMainEventLoop());
    Release(CGPointMake(TitlePoint(card).x, TitlePoint(card).y));
    EXPECT_EQ(card->drags, 1);
    EXPECT_EQ(SystemSoundAlertCount(), beeps + 1);
    EXPECT_NE(card->GetLocation().x, 96);
}

TEST_F(CardMouseTest, PushedHalfPastAScreenEdgeTheCardDocksAsAShutTab)
{
    const struct {
        const char* name;
        CGPoint press;  // where the card is held, in the card
        CGPoint to;     // where its corner is taken
        SInt32 edge;
    } rows[] = {
        // The pointer stays on the screen: the card is held far enough
        // from the edge it is pushed over.
        {"left", {250, 150}, {-160, 200}, 2},
        {"top", {150, 250}, {200, -160}, 1},
        {"right", {20, 150}, {kViewWidth - 140, 200}, 3},
        {"not far enough", {250, 150}, {-140, 200}, 0},
    };
    Prefs()->SetBooleanValue("TPreferences.snapToGrid", false);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TMouseCard* card = Card(CGRectMake(256, 160, 300, 300));
        const CGRect before = card->GetFrame();
        const CGPoint press = CGPointMake(before.origin.x + row.press.x, before.origin.y + row.press.y);
        const CGPoint end = CGPointMake(row.to.x + row.press.x, row.to.y + row.press.y);
        Press(press);
        Move(CGPointMake((press.x + end.x) / 2, (press.y + end.y) / 2));
        Move(end);
        EXPECT_EQ(card->GetTrackingScreenEdge(), row.edge) << "the preview shows while it is held";
        EXPECT_EQ(card->IsObscured(), row.edge != 0);
        Release(end);
        EXPECT_EQ(card->GetTabEdge(), row.edge);
        EXPECT_EQ(card->GetTrackingScreenEdge(), 0);
        EXPECT_FALSE(card->IsObscured());
        if (row.edge != 0) {
            EXPECT_FALSE(card->IsTabOpen());
            const CGRect saved = card->GetSavedTabFrame();
            EXPECT_EQ(saved.size.width, 300);
            EXPECT_EQ(saved.origin.x, row.to.x);
            EXPECT_EQ(saved.origin.y, row.to.y);
            EXPECT_TRUE(CGSizeEqualToSize(card->GetSize(), card->GetTabBounds().size)) << "a shut tab's size";
            const CGRect frame = card->GetFrame();
            const CGFloat pinned = row.edge == 2   ? frame.origin.x
                                   : row.edge == 1 ? frame.origin.y
                                                   : CGRectGetMaxX(frame) - kViewWidth;
            EXPECT_EQ(pinned, 0) << "pinned to its edge";
        }
        card->Remove();
        Frame();
    }
}

TEST_F(CardMouseTest, TabsOpenAndCloseOneAtATimeAndPullOffWithTheirOffsets)
{
    Prefs()->SetBooleanValue("TPreferences.snapToGrid", false);
    TMouseCard* left = Card(CGRectMake(200, 100, 300, 320), "Errands");
    TMouseCard* top = Card(CGRectMake(300, 200, 320, 300), "Garden");
    left->AttachTab(2);
    top->AttachTab(1);
    Frame();
    ASSERT_TRUE(left->IsTabShut());
    ASSERT_TRUE(top->IsTabShut());
    EXPECT_EQ(left->GetFrame().origin.x, 0);
    EXPECT_EQ(top->GetFrame().origin.y, 0);
    EXPECT_NEAR(CGRectGetMidY(left->GetFrame()), CGRectGetMidY(CGRectMake(200, 100, 300, 320)), 1)
        << "the shut tab stands on the middle of the card";

    // A click opens a shut tab at its saved size, pinned to its edge.
    const CGPoint onLeft = CGPointMake(10, CGRectGetMidY(left->GetFrame()));
    Click(onLeft);
    EXPECT_TRUE(left->IsTabOpen());
    EXPECT_EQ(TCard::GetSelectedTab(), left);
    EXPECT_TRUE(CGSizeEqualToSize(left->GetSize(), CGSizeMake(300, 320)));
    EXPECT_EQ(left->GetFrame().origin.x, 0);

    // Opening another closes the first.
    Click(CGPointMake(CGRectGetMidX(top->GetFrame()), 10));
    EXPECT_TRUE(top->IsTabOpen());
    EXPECT_TRUE(left->IsTabShut());
    EXPECT_EQ(left->GetSavedTabFrame().size.width, 300) << "the open card's frame is kept";

    // Clicking another card closes the open tab too.
    TMouseCard* plain = Card(CGRectMake(400, 380, 300, 200), "Plain");
    Click(TitlePoint(plain));
    EXPECT_TRUE(top->IsTabShut());
    EXPECT_EQ(TCard::GetSelectedTab(), nullptr);

    // A tab pulled more than 24 points off its edge becomes a card again:
    // edge 2 with its right edge 32 past the tab's, centred on the mouse.
    const CGRect tab = left->GetFrame();
    const CGPoint press = CGPointMake(10, CGRectGetMidY(tab));
    Press(press);
    Move(CGPointMake(CGRectGetMaxX(tab) + 20, press.y));
    EXPECT_EQ(left->GetTabEdge(), 2) << "20 points are not enough";
    const CGPoint pulled = CGPointMake(CGRectGetMaxX(tab) + 30, press.y + 12);
    Move(pulled);
    EXPECT_EQ(left->GetTabEdge(), 0);
    EXPECT_EQ(CGRectGetMaxX(left->GetFrame()), CGRectGetMaxX(tab) + 32);
    EXPECT_NEAR(CGRectGetMidY(left->GetFrame()), pulled.y, 1);
    EXPECT_TRUE(CGSizeEqualToSize(left->GetSize(), CGSizeMake(300, 320)));
    EXPECT_TRUE(left->IsObscured()) << "still over the edge: it would dock again here";
    const CGPoint away = CGPointMake(pulled.x + 300, pulled.y);
    Move(away);
    EXPECT_FALSE(left->IsObscured());
    Release(away);
    EXPECT_FALSE(left->IsTab());

    // Edge 1: the far y edge 8 below the mouse, centred on the tab.
    const CGRect topTab = top->GetFrame();
    const CGPoint topPress = CGPointMake(CGRectGetMidX(topTab), 10);
    Press(topPress);
    const CGPoint down = CGPointMake(topPress.x, CGRectGetMaxY(topTab) + 30);
    Move(down);
    EXPECT_EQ(top->GetTabEdge(), 0);
    EXPECT_EQ(CGRectGetMaxY(top->GetFrame()), down.y + 8);
    EXPECT_NEAR(CGRectGetMidX(top->GetFrame()), CGRectGetMidX(topTab), 1);
    Release(down);
}

TEST_F(CardMouseTest, AnOpenTabOnEveryEdgeDrawsItsRowsAndTheyTakeClicks)
{
    brindlet::TBrindlet* card = brindlet::TBrindlet::CreateUntitled(layer_);
    TEditSession::StopEditing();
    brindlet::TTask* first = card->AddTask(CFSTR("Pick up parcel"), brindlet::kInsertLast);
    brindlet::TTask* second = card->AddTask(CFSTR("Post letters"), brindlet::kInsertLast);
    TEditSession::StopEditing();
    card->SetFrame(CGRectMake(200, 150, 300, 300));
    card->CompositeImage();
    Frame();
    for (SInt32 edge : {1, 2, 3, 4}) {
        SCOPED_TRACE(edge);
        card->AttachTab(edge);
        Frame();
        ASSERT_TRUE(card->IsTabShut());
        // Opened by a click on the shut tab, as the user opens it.
        const CGRect tab = card->GetFrame();
        Click(CGPointMake(std::trunc(CGRectGetMidX(tab)), std::trunc(CGRectGetMidY(tab))));
        ASSERT_TRUE(card->IsTabOpen());
        card->CompositeImage();
        Frame();
        const CGRect content = card->GetContentFrame();
        EXPECT_GT(content.size.height, 200) << "the rows' room is the card's body";
        EXPECT_GT(content.size.width, 250);
        // The rows lie in the body, and the screen shows them there.
        const CGRect text = second->GetTextFrame();
        EXPECT_TRUE(CGRectContainsRect(content, text));
        const CGRect onCanvas = card->ConvertRectToCanvas(text);
        CFRef<CGImageRef> window(HIWindowCopyContentImage(window_));
        const QImage shown = CGImageGetQImage(window.get());
        int ink = 0;
        for (int y = int(onCanvas.origin.y); y < int(CGRectGetMaxY(onCanvas)); ++y)
            for (int x = int(onCanvas.origin.x); x < int(CGRectGetMaxX(onCanvas)); ++x)
                ink += qGray(shown.pixel(x, y)) > 200;
        EXPECT_GT(ink, 20) << "the row's text is drawn (white on the blue card)";
        // A click on the other row selects it.
        first->Select();
        Click(CGPointMake(std::trunc(CGRectGetMidX(onCanvas)), std::trunc(CGRectGetMidY(onCanvas))));
        EXPECT_TRUE(second->IsSelected());
        EXPECT_TRUE(card->IsTabOpen()) << "a click on a row leaves the tab open";
        card->CloseTab();
        card->SetTabEdge(0, false);
        card->SetFrame(CGRectMake(200, 150, 300, 300));
        card->CompositeImage();
        Frame();
    }
}

TEST_F(CardMouseTest, EveryChangeOfTheFrameAsksForASave)
{
    TMouseCard* card = Card(CGRectMake(200, 150, 300, 300));
    const struct {
        const char* name;
        void (*change)(TMouseCard* card);
    } rows[] = {
        {"moved", [](TMouseCard* card) { card->MoveBy(32, 0); }},
        {"resized", [](TMouseCard* card) { card->ResizeBy(CGSizeMake(32, 0)); }},
        {"minimised", [](TMouseCard* card) { card->ToggleMinimize(); }},
        {"restored", [](TMouseCard* card) { card->ToggleMinimize(); }},
        {"docked", [](TMouseCard* card) { card->AttachTab(2); }},
        {"opened", [](TMouseCard* card) { card->OpenTab(); }},
        {"closed", [](TMouseCard* card) { card->CloseTab(); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const int before = changes_->count;
        row.change(card);
        Frame();
        EXPECT_GT(changes_->count, before);
    }
}

TEST_F(CardMouseTest, TabTitlesAreCutAt175Points)
{
    TMouseCard* shortTitle = Card(CGRectMake(100, 100, 300, 300), "Errands");
    TMouseCard* longTitle = Card(CGRectMake(100, 100, 300, 300),
                                 "A very long title that goes on and on well past any tab an edge could hold");
    for (TMouseCard* card : {shortTitle, longTitle}) {
        card->SetTabEdge(1, false);
        card->AlignTab();
    }
    EXPECT_LT(shortTitle->GetTabBounds().size.width, 100);
    // The cut title (with its ellipsis) fills at most 175 points.
    EXPECT_LE(longTitle->GetTabBounds().size.width, 175 + 16);
    EXPECT_GT(longTitle->GetTabBounds().size.width, 160 + 16);
    const CGFloat width = longTitle->GetTabBounds().size.width;
    longTitle->SetTabEdge(2, false);
    EXPECT_EQ(longTitle->GetTabBounds().size.height, width) << "turned along a side edge";
}

TEST_F(CardMouseTest, TheMinimiseBoxMinimisesAndRestores)
{
    TMouseCard* card = Card(CGRectMake(100, 100, 300, 300));
    const CGRect box = card->ConvertRectToCanvas(card->GetMinimizeFrame());
    Click(CGPointMake(CGRectGetMidX(box), CGRectGetMidY(box)));
    EXPECT_TRUE(card->IsMinimized());
    EXPECT_EQ(card->GetHeight(), 36);
    card->CompositeImage();
    const CGRect again = card->ConvertRectToCanvas(card->GetMinimizeFrame());
    Click(CGPointMake(CGRectGetMidX(again), CGRectGetMidY(again)));
    EXPECT_FALSE(card->IsMinimized());
    EXPECT_EQ(card->GetHeight(), 150);
}

TEST_F(CardMouseTest, ACardMovedOverAnotherIsTrackedByItAndKeptCardsArePassedOver)
{
    Prefs()->SetBooleanValue("TPreferences.snapToGrid", false);
    TMouseCard* host = Card(CGRectMake(400, 100, 300, 300), "Host");
    host->takesCards = true;
    CFRef<CFDictionaryRef> kept(CFDictionaryCreate(nullptr, nullptr, nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                   &kCFTypeDictionaryValueCallBacks));
    brindlet::TKeptCard* later = brindlet::TKeptCard::Create(kept.get(), layer_);
    later->SetFrame(CGRectMake(0, 0, 800, 600));
    TMouseCard* moved = Card(CGRectMake(40, 100, 300, 300), "Moved");
    const CGPoint press = TitlePoint(moved);
    Press(press);
    Move(CGPointMake(press.x + 200, press.y));
    Move(CGPointMake(press.x + 210, press.y));
    EXPECT_EQ(moved->GetTrackedCard(), host);
    Move(CGPointMake(press.x - 30, press.y));
    EXPECT_EQ(moved->GetTrackedCard(), nullptr) << "left again";
    Move(CGPointMake(press.x + 200, press.y));
    Release(CGPointMake(press.x + 200, press.y));
    ASSERT_GE(host->phases.size(), 4u);
    EXPECT_EQ(host->phases.front(), 2);
    EXPECT_EQ(host->phases.back(), 4);
    EXPECT_NE(std::find(host->phases.begin(), host->phases.end(), 3), host->phases.end());
    EXPECT_EQ(later->GetFrame().origin.x, 0) << "a kept card is never moved";
    EXPECT_TRUE(TObject::IsLiveObject(later));

    // A tracked card that goes is forgotten at once.
    Press(TitlePoint(moved));
    Move(CGPointMake(TitlePoint(moved).x + 5, TitlePoint(moved).y));
    ASSERT_EQ(moved->GetTrackedCard(), host);
    host->Remove();
    Frame();
    EXPECT_EQ(moved->GetTrackedCard(), nullptr);
    Release(CGPointMake(TitlePoint(moved).x, TitlePoint(moved).y));
}

// A sheet strip as the card meets it: a sprite of its own kind that takes
// a card dropped in its right half.
class TStripDouble : public TSprite {
    BRINDLET_CLASS(TStripDouble, TSprite)

public:
    static TStripDouble* Create(TSpriteLayerProtocol* layer, CGRect frame)
    {
        TStripDouble* strip = Allocate();
        strip->SetLayer(layer);
        strip->Initialize();
        strip->SetFrame(frame);
        strip->SetHotRect(frame.size);
        return strip;
    }
    std::vector<std::string> heard;

protected:
    TStripDouble() = default;
};

BRINDLET_DEFINE_CLASS(TStripDouble, TSprite)

TStripDouble* gStrip = nullptr;

std::string TitleOf(TCardProtocol* card)
{
    return card != nullptr ? CFStringToUTF8(card->GetTitle()) : "nil";
}

TEST_F(CardMouseTest, ACardOverTheSheetStripIsTrackedByItAndDroppedOnIt)
{
    Prefs()->SetBooleanValue("TPreferences.snapToGrid", false);
    gStrip = TStripDouble::Create(layer_, CGRectMake(0, 500, 800, 100));
    CardServices::SheetStripHooks hooks;
    hooks.isStrip = [](TSprite* sprite) { return sprite == gStrip; };
    hooks.allowsDrop = [](TSprite*, CGPoint point) { return point.x >= 400; };
    hooks.setTrackingCard = [](TSprite*, TCardProtocol* card) { gStrip->heard.push_back("track " + TitleOf(card)); };
    hooks.dropTrackingCard = [](TSprite*, TCardProtocol* card) { gStrip->heard.push_back("drop " + TitleOf(card)); };
    CardServices::SetSheetStripHooks(hooks);
    TMouseCard* card = Card(CGRectMake(100, 100, 300, 300), "Moved");
    const CGPoint press = TitlePoint(card);
    Press(press);
    Move(CGPointMake(press.x + 10, press.y + 300));  // over the strip, where it takes nothing
    EXPECT_TRUE(gStrip->heard.empty());
    Move(CGPointMake(press.x + 300, press.y + 300));  // where it takes the card
    EXPECT_EQ(card->GetTrackingStrip(), gStrip);
    EXPECT_TRUE(card->IsObscured());
    Move(CGPointMake(press.x + 300, press.y));  // off it again
    EXPECT_EQ(card->GetTrackingStrip(), nullptr);
    EXPECT_FALSE(card->IsObscured());
    Move(CGPointMake(press.x + 310, press.y + 300));
    Release(CGPointMake(press.x + 310, press.y + 300));
    EXPECT_EQ(gStrip->heard, (std::vector<std::string>{"track Moved", "track nil", "track Moved", "drop Moved"}));
    EXPECT_EQ(card->GetTrackingStrip(), nullptr);
    CardServices::SetSheetStripHooks({});
    gStrip->Remove();
    gStrip = nullptr;
}

TEST_F(CardMouseTest, TheDragDelayGoesWithItsCard)
{
    Clock::Fake clock(1e9);
    TMouseCard* card = Card(CGRectMake(96, 96, 300, 300));
    const UInt32 beeps = SystemSoundAlertCount();
    Press(TitlePoint(card));
    ASSERT_TRUE(card->IsDragPending());
    // Its sheet is left while the title is held.
    card->Remove();
    Frame();
    DumpAutoreleaseTable();
    ASSERT_FALSE(TObject::IsLiveObject(card));
    clock.Advance(1);
    FireDueEventLoopTimers(GetMainEventLoop());
    EXPECT_EQ(SystemSoundAlertCount(), beeps) << "a card that went never beeps";
    Release(CGPointMake(10, 10));
}

TEST_F(CardMouseTest, APressOnTheTitleMovesTheCardAcrossItsOwnSelectedRow)
{
    Prefs()->SetBooleanValue("TPreferences.snapToGrid", false);
    brindlet::TBrindlet* card = brindlet::TBrindlet::CreateUntitled(layer_);
    TEditSession::StopEditing();
    brindlet::TTask* row = card->AddTask(CFSTR("Pick up parcel"), brindlet::kInsertLast);
    TEditSession::StopEditing();
    card->SetFrame(CGRectMake(200, 100, 300, 300));
    card->CompositeImage();
    Frame();
    row->Select();
    ASSERT_TRUE(row->IsSelected());
    const CGPoint press = TitlePoint(card);
    const CGRect text = card->ConvertRectToCanvas(row->GetTextFrame());
    // Down across the selected row's text, and on.
    const CGPoint over = CGPointMake(std::trunc(CGRectGetMidX(text)), std::trunc(CGRectGetMidY(text)));
    Drag(press, {CGPointMake(press.x, press.y + 5), over, CGPointMake(over.x + 20, over.y + 40)});
    EXPECT_EQ(card->GetLocation().x, 200 + (over.x + 20 - press.x));
    EXPECT_EQ(card->GetLocation().y, 100 + (over.y + 40 - press.y));
    EXPECT_EQ(card->GetBrowser()->GetSelection(), row) << "the row stays where it was";
    EXPECT_EQ(card->GetRootTask()->GetChildAtIndex(0), row);
}

}  // namespace
