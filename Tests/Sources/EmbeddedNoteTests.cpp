// Note cards taken into note cards as tabs, under the mouse of a real
// window: a note dropped on a note becomes its selected tab, other cards
// are never taken in, a double click on a tab gives its card back (with its
// pages, at its own size), the tabs go round with the next and previous
// commands, tabs that do not fit are in the overflow menu (which never
// reaches a host that went), and the tabs' look against goldens.
#include "NoteCardTestSupport.h"

#include <CFTestSupport.h>
#include <CGTestSupport.h>

#include <Sources/Tasks/TasksInitialization.h>
#include <Sources/Tasks/UBrindlet.h>

#include <SpriteEngine/SCAnimation.h>
#include <SpriteEngine/SCCanvasView.h>

#include <CarbonCore/CarbonEventLoop.h>
#include <CoreGraphics/CGImageQt.h>
#include <HIToolbox/HIToolboxTesting.h>
#include <HIToolbox/Menus.h>
#include <Support/Clock.h>

#include <QAction>
#include <QMenu>

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr CGFloat kViewWidth = 1000;
constexpr CGFloat kViewHeight = 700;

class EmbeddedNoteTest : public NoteCardFixture {
protected:
    void SetUp() override
    {
        NoteCardFixture::SetUp();
        brindlet::InitializeTaskUnits();
        Prefs()->SetBooleanValue("TPreferences.snapToGrid", false);
        const Rect bounds = {100, 100, short(100 + kViewHeight), short(100 + kViewWidth)};
        ASSERT_EQ(CreateNewWindow(kDocumentWindowClass, kWindowStandardHandlerAttribute, &bounds, &window_), noErr);
        HIViewRef content = nullptr;
        HIViewFindByID(HIViewGetRoot(window_), kHIViewWindowContentID, &content);
        ASSERT_EQ(CanvasViewCreate(CGRectMake(0, 0, kViewWidth, kViewHeight), &canvasView_), noErr);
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
        NoteCardFixture::TearDown();
    }

    // A plain note card at `frame` holding `text` on its one page.
    TQuillet* Note(CGRect frame, const char* title, const char* text, Float32 red = 0.1f)
    {
        TQuillet* card = NewNote();
        card->StopEditing();
        CFRef<CFStringRef> name = MakeString(title);
        card->HandleTitleChanged(name.get());
        TEditSession::StopEditing();
        card->StopEditing();
        card->ConvertFormat(kQuilletPlainText);
        card->StopEditing();
        CFRef<CFStringRef> words = MakeString(text);
        card->GetCurrentPage()->SetPlainText(words.get());
        card->SetColor(red, 0.4f, 0.8f, 1);
        card->SetFrame(frame);
        card->CompositeImage();
        Frame();
        return card;
    }
    static std::string Text(TQuillet* card)
    {
        TNotePage* page = card->GetCurrentPage();
        return page != nullptr && page->GetPlainText() != nullptr ? CFStringToUTF8(page->GetPlainText()) : "";
    }
    static std::string Title(TEmbeddedQuillet* holder)
    {
        return CFStringToUTF8(holder->GetRepresentedCard()->GetTitle());
    }
    static TEmbeddedQuillet* Holder(TQuillet* host, SInt32 index)
    {
        return static_cast<TEmbeddedQuillet*>(host->GetEmbeddedCards()->GetValue(index));
    }
    bool OnLayer(TCard* card) const
    {
        CFArrayRef table = layer_->GetTable();
        return CFArrayContainsValue(table, CFRangeMake(0, CFArrayGetCount(table)), card) &&
               card->GetLayer() == layer_ && !card->IsDestroying();
    }

    void Frame()
    {
        screen_->ProcessLoop();
        TestRunUntilIdle(0.1);
    }
    static CGPoint TitlePoint(TCard* card)
    {
        const CGRect title = card->ConvertRectToCanvas(card->GetTitleFrame());
        return CGPointMake(std::trunc(CGRectGetMidX(title)), std::trunc(CGRectGetMidY(title)));
    }
    static CGPoint Middle(CGRect rect)
    {
        return CGPointMake(std::trunc(CGRectGetMidX(rect)), std::trunc(CGRectGetMidY(rect)));
    }
    // A tab's middle in canvas coordinates.
    static CGPoint TabPoint(TQuillet* host, SInt32 index)
    {
        host->CompositeImage();
        return host->ConvertPointToCanvas(Middle(Holder(host, index)->GetFrame()));
    }
    // Drags `card` by its title so that its title's middle ends at `to`,
    // calling `over` before the release.
    template <typename Over>
    void DragTitle(TCard* card, CGPoint to, Over over)
    {
        const CGPoint from = TitlePoint(card);
        TestMousePress(window_, from);
        for (int step = 1; step <= 4; ++step) {
            TestMouseMove(window_,
                          CGPointMake(from.x + (to.x - from.x) * step / 4, from.y + (to.y - from.y) * step / 4));
            Frame();
        }
        over();
        TestMouseRelease(window_, to);
        Frame();
    }
    void Click(CGPoint point, int clicks = 1)
    {
        TestClick(window_, point, Qt::LeftButton, Qt::NoModifier, clicks);
        Frame();
    }

    WindowRef window_ = nullptr;
    HIViewRef canvasView_ = nullptr;
    TObjectRef<TNotificationCounter> changes_;
};

// The test's chooser stands for the user while it lives.
class ScriptedChoices {
public:
    explicit ScriptedChoices(MenuTestChooser chooser) { MenuTestSetChooser(std::move(chooser)); }
    ~ScriptedChoices() { MenuTestSetChooser(nullptr); }
};

}  // namespace

TEST_F(EmbeddedNoteTest, ANoteDroppedOnANoteBecomesItsSelectedTab)
{
    TQuillet* host = Note(CGRectMake(500, 100, 360, 300), "Host", "host text");
    TQuillet* guest = Note(CGRectMake(40, 100, 300, 260), "Guest", "guest text", 0.8f);
    const int changesBefore = changes_->count;
    DragTitle(guest, Middle(host->GetFrame()), [&] {
        EXPECT_TRUE(host->IsDropTarget()) << "a note that can be taken in marks the host";
        EXPECT_TRUE(guest->IsObscured());
    });

    ASSERT_TRUE(host->HasEmbeddedCards());
    ASSERT_EQ(host->GetEmbeddedCards()->Count(), 2);
    EXPECT_TRUE(host->IsOwnEmbeddedCard(Holder(host, 0)));
    EXPECT_EQ(Holder(host, 1)->GetRepresentedCard(), guest);
    EXPECT_EQ(host->GetSelectedEmbeddedCard(), Holder(host, 1)) << "the dropped card is shown";
    EXPECT_EQ(Text(host), "guest text");
    EXPECT_EQ(host->GetCurrentPage()->GetCard(), host) << "the host shows the guest's own pages";
    EXPECT_EQ(host->GetCurrentPage(), static_cast<TObject*>(guest->GetPages()->GetValue(0)));
    EXPECT_FALSE(host->IsDropTarget()) << "the drop clears the mark";
    EXPECT_FALSE(guest->IsObscured());
    EXPECT_FALSE(OnLayer(guest)) << "the guest left the canvas";
    EXPECT_TRUE(TObject::IsLiveObject(guest));
    EXPECT_TRUE(host->IsFocused());
    EXPECT_FALSE(host->HasTitle()) << "the tabs take the title's place";
    EXPECT_FALSE(host->CanBecomeTab());
    EXPECT_GT(changes_->count, changesBefore) << "the sheet hears of it";
    EXPECT_EQ(host->GetColor().red, guest->GetColor().red) << "the host takes the shown card's colour";
}

// Only a note card without tabs of its own is ever taken in; a card that
// only passes over the host leaves it unmarked.
TEST_F(EmbeddedNoteTest, ATaskListAndANoteWithTabsAreNeverTakenIn)
{
    TQuillet* host = Note(CGRectMake(500, 100, 360, 300), "Host", "host text");
    TQuillet* holding = Note(CGRectMake(40, 360, 300, 260), "Holding", "holding text");
    holding->AttachEmbeddedCard(Note(CGRectMake(40, 40, 300, 260), "Inner", "inner text"));
    Frame();
    ASSERT_TRUE(holding->HasEmbeddedCards());
    TCard* taskList = brindlet::TBrindlet::CreateUntitled(layer_);
    TEditSession::StopEditing();
    taskList->SetFrame(CGRectMake(40, 40, 300, 260));
    taskList->CompositeImage();
    Frame();
    for (TCard* card : {static_cast<TCard*>(taskList), static_cast<TCard*>(holding)}) {
        SCOPED_TRACE(CFStringToUTF8(card->GetTitle()));
        const CGPoint back = TitlePoint(card);
        DragTitle(card, Middle(host->GetFrame()), [&] { EXPECT_FALSE(host->IsDropTarget()); });
        EXPECT_FALSE(host->HasEmbeddedCards());
        EXPECT_TRUE(OnLayer(card));
        DragTitle(card, back, [] {});
    }
    // A note that passes over the host and away again leaves no mark.
    TQuillet* passing = Note(CGRectMake(40, 40, 300, 260), "Passing", "passing text");
    const CGPoint from = TitlePoint(passing);
    const CGPoint over = Middle(host->GetFrame());
    TestMousePress(window_, from);
    for (CGPoint point : {CGPointMake((from.x + over.x) / 2, from.y), over}) {
        TestMouseMove(window_, point);
        Frame();
    }
    EXPECT_TRUE(host->IsDropTarget());
    for (CGPoint point : {CGPointMake((from.x + over.x) / 2, from.y), from}) {
        TestMouseMove(window_, point);
        Frame();
    }
    EXPECT_FALSE(host->IsDropTarget()) << "left again";
    TestMouseRelease(window_, from);
    Frame();
    EXPECT_FALSE(host->HasEmbeddedCards());
}

TEST_F(EmbeddedNoteTest, ADoubleClickOnATabGivesItsCardBackWithItsPages)
{
    Clock::Fake clock(1e9);
    TQuillet* host = Note(CGRectMake(500, 100, 360, 300), "Host", "host text");
    TQuillet* guest = Note(CGRectMake(40, 100, 300, 260), "Guest", "guest text", 0.8f);
    guest->AddPage();
    guest->StopEditing();
    CFRef<CFStringRef> second = MakeString("second page");
    guest->GetCurrentPage()->SetPlainText(second.get());
    host->AttachEmbeddedCard(guest);
    Frame();
    ASSERT_EQ(host->GetEmbeddedCards()->Count(), 2);
    EXPECT_EQ(Text(host), "second page") << "the guest's active page";

    Click(TabPoint(host, 0), 2);
    EXPECT_EQ(host->GetEmbeddedCards()->Count(), 2) << "the host's own tab stays";
    EXPECT_EQ(Text(host), "host text") << "a click selects it";
    Click(TabPoint(host, 1));
    EXPECT_EQ(Text(host), "second page");

    const int changesBefore = changes_->count;
    Click(TabPoint(host, 1), 2);
    EXPECT_FALSE(host->HasEmbeddedCards());
    EXPECT_EQ(host->GetEmbeddedCards()->Count(), 0);
    EXPECT_EQ(host->GetSelectedEmbeddedCard(), nullptr);
    EXPECT_EQ(Text(host), "host text") << "a plain note showing its own pages";
    EXPECT_TRUE(host->HasTitle());
    EXPECT_GT(changes_->count, changesBefore);
    ASSERT_TRUE(OnLayer(guest));
    ASSERT_EQ(guest->CountPages(), 2);
    EXPECT_EQ(Text(guest), "second page");
    for (void* page : *guest->GetPages())
        EXPECT_EQ(static_cast<TNotePage*>(page)->GetCard(), guest);

    // The card grows out of the tab to its own size on the canvas.
    for (int tick = 0; tick < 240 && guest->IsTransitioning(); ++tick) {
        clock.Advance(1.0 / 60);
        FireDueEventLoopTimers(GetMainEventLoop());
    }
    EXPECT_FALSE(guest->IsTransitioning());
    EXPECT_EQ(guest->GetSize().width, 300);
    EXPECT_EQ(guest->GetSize().height, 260);
    EXPECT_FLOAT_EQ(guest->GetAlpha(), 1);
    EXPECT_TRUE(CGRectContainsRect(CGRectMake(0, 0, kViewWidth, kViewHeight), guest->GetFrame()));
}

// The card given back lands in the middle of the canvas, maybe under the
// mouse still pressed on its host: a card only pressed is never taken in.
TEST_F(EmbeddedNoteTest, ACardPressedAsAnotherIsGivenBackBeneathItIsNotTakenIn)
{
    Clock::Fake clock(1e9);
    TQuillet* host = Note(CGRectMake(600, 100, 360, 300), "Host", "host text");
    TQuillet* guest = Note(CGRectMake(40, 40, 300, 260), "Guest", "guest text");
    host->AttachEmbeddedCard(guest);
    Frame();
    TestMousePress(window_, TitlePoint(host));
    Frame();
    host->DetachEmbeddedCard(Holder(host, 1));
    for (int tick = 0; tick < 60 && guest->IsTransitioning(); ++tick) {
        clock.Advance(1.0 / 60);
        FireDueEventLoopTimers(GetMainEventLoop());
        Frame();
    }
    EXPECT_FALSE(guest->IsDropTarget());
    TestMouseRelease(window_, TitlePoint(host));
    Frame();
    EXPECT_FALSE(guest->HasEmbeddedCards());
    EXPECT_TRUE(OnLayer(host));
    EXPECT_TRUE(OnLayer(guest));
}

// A copy of a host that shows another card's tab is an ordinary note card
// with copies of the host's own pages, not of the tab's.
TEST_F(EmbeddedNoteTest, ACopyOfAHostShowingATabHoldsTheHostsOwnPages)
{
    TQuillet* host = Note(CGRectMake(500, 100, 360, 300), "Host", "host text");
    TQuillet* guest = Note(CGRectMake(40, 40, 300, 260), "Guest", "guest text");
    host->AttachEmbeddedCard(guest);
    ASSERT_EQ(Text(host), "guest text");
    auto* copy = dynamic_cast<TQuillet*>(host->Duplicate());
    TEditSession::StopEditing();
    ASSERT_NE(copy, nullptr);
    EXPECT_FALSE(copy->HasEmbeddedCards());
    EXPECT_EQ(Text(copy), "host text");
    EXPECT_EQ(copy->GetCurrentPage()->GetCard(), copy);
    EXPECT_EQ(Text(host), "guest text") << "the host still shows the tab";
    EXPECT_EQ(guest->GetPages()->Count(), 1);
}

TEST_F(EmbeddedNoteTest, NextAndPreviousTabGoRoundTheEndsAndNeedASelection)
{
    TQuillet* host = Note(CGRectMake(500, 100, 360, 300), "Host", "host text");
    host->NextTab();
    host->PreviousTab();
    EXPECT_FALSE(host->HasEmbeddedCards()) << "nothing to go to";
    EXPECT_EQ(Text(host), "host text");
    host->AttachEmbeddedCard(Note(CGRectMake(40, 40, 300, 260), "One", "one"));
    host->AttachEmbeddedCard(Note(CGRectMake(40, 340, 300, 260), "Two", "two"));
    ASSERT_EQ(host->GetEmbeddedCards()->Count(), 3);
    const struct {
        bool next;
        const char* shown;
    } steps[] = {{true, "host text"}, {true, "one"}, {false, "host text"}, {false, "two"}, {false, "one"}};
    EXPECT_EQ(Text(host), "two");
    for (const auto& step : steps) {
        step.next ? host->NextTab() : host->PreviousTab();
        EXPECT_EQ(Text(host), step.shown) << (step.next ? "next" : "previous");
    }
}

TEST_F(EmbeddedNoteTest, TabsThatDoNotFitAreInTheOverflowMenu)
{
    TQuillet* host = Note(CGRectMake(300, 100, 420, 300), "Host", "host text");
    std::vector<TQuillet*> guests;
    for (int index = 0; index < 5; ++index) {
        const std::string title = "A long tab title " + std::to_string(index);
        const std::string text = "text " + std::to_string(index);
        guests.push_back(Note(CGRectMake(40, 40, 300, 260), title.c_str(), text.c_str()));
        host->AttachEmbeddedCard(guests.back());
    }
    host->CompositeImage();
    std::vector<std::string> overflowed;
    for (void* value : *host->GetEmbeddedCards())
        if (static_cast<TEmbeddedQuillet*>(value)->IsOverflowed())
            overflowed.push_back(Title(static_cast<TEmbeddedQuillet*>(value)));
    ASSERT_GE(overflowed.size(), 2u);
    ASSERT_LT(overflowed.size(), 6u);
    EXPECT_EQ(overflowed.back(), "A long tab title 4");
    EXPECT_FALSE(CGRectIsEmpty(host->GetOverflowButtonFrame()));

    std::vector<std::string> listed;
    std::vector<std::string> checked;
    {
        ScriptedChoices choices([&](MenuRef, QMenu* shown) {
            for (QAction* action : shown->actions()) {
                listed.push_back(action->text().toStdString());
                if (action->isChecked())
                    checked.push_back(action->text().toStdString());
            }
            return MenuItemIndex(1);
        });
        Click(host->ConvertPointToCanvas(Middle(host->GetOverflowButtonFrame())));
    }
    EXPECT_EQ(listed, overflowed);
    EXPECT_EQ(checked, std::vector<std::string>{"A long tab title 4"}) << "the selected tab is checked";
    EXPECT_EQ(Title(host->GetSelectedEmbeddedCard()), overflowed.front()) << "the chosen tab shows";
    EXPECT_EQ(host->GetCurrentPage(), static_cast<TObject*>(host->GetSelectedEmbeddedCard()->GetPages()->GetValue(0)));
}

// A menu still open when its host goes never reaches it.
TEST_F(EmbeddedNoteTest, ChoosingAfterTheHostWentDoesNothing)
{
    TQuillet* host = Note(CGRectMake(300, 100, 220, 300), "Host", "host text");
    for (int index = 0; index < 3; ++index)
        host->AttachEmbeddedCard(Note(CGRectMake(40, 40, 300, 260), "Overflowing tab title", "text"));
    host->CompositeImage();
    TOverflowMenu* menu = TOverflowMenu::Create(host);
    ASSERT_GT(menu->GetCount(), 0);
    ScriptedChoices choices([&](MenuRef, QMenu*) {
        host->Remove();
        Frame();
        return MenuItemIndex(1);
    });
    menu->Display(CGPointMake(10, 10));
    EXPECT_EQ(menu->GetHost(), nullptr);
    menu->Release();
}

// The tabs as drawn: three tabs on a focused and an unfocused host, tabs
// that overflow with the overflow button, and the outline of a drop target.
TEST_F(EmbeddedNoteTest, TheTabsMatchTheirGoldens)
{
    const auto face = [](TCard* card) {
        card->CompositeImage();
        return CGImageGetQImage(card->GetImage()).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    };
    TQuillet* host = Note(CGRectMake(300, 100, 400, 260), "Errands", "host text");
    host->AttachEmbeddedCard(Note(CGRectMake(40, 40, 300, 260), "Shopping", "milk", 0.9f));
    host->AttachEmbeddedCard(Note(CGRectMake(40, 40, 300, 260), "Garden", "seeds", 0.2f));
    host->StopEditing();
    EXPECT_TRUE(MatchesGolden(face(host), "Cards/note-tabs-focused.png"));
    screen_->ClearFocus();
    EXPECT_TRUE(MatchesGolden(face(host), "Cards/note-tabs-unfocused.png"));

    TQuillet* narrow = Note(CGRectMake(300, 100, 300, 260), "Narrow", "narrow text");
    for (const char* title : {"Monday", "Tuesday", "Wednesday", "Thursday"})
        narrow->AttachEmbeddedCard(Note(CGRectMake(40, 40, 300, 260), title, "day"));
    narrow->StopEditing();
    screen_->ClearFocus();
    EXPECT_TRUE(MatchesGolden(face(narrow), "Cards/note-tabs-overflow.png"));

    // The outline is drawn over the card where it stands on the canvas.
    TQuillet* target = Note(CGRectMake(20, 20, 300, 200), "Target", "target text");
    screen_->ClearFocus();
    TQuillet* dragged = Note(CGRectMake(600, 450, 300, 200), "Dragged", "dragged text");
    const CGPoint from = TitlePoint(dragged);
    TestMousePress(window_, from);
    for (CGPoint point : {CGPointMake(400, 300), CGPointMake(200, 150)}) {
        TestMouseMove(window_, point);
        Frame();
    }
    ASSERT_TRUE(target->IsDropTarget());
    target->CompositeImage();
    Ptr buffer = nullptr;
    CGContextRef context = CGBitmapContextCreate(CGSizeMake(340, 240), buffer);
    CGContextClearRect(context, CGRectMake(0, 0, 340, 240));
    CGContextTranslateCTM(context, 0, 240);
    CGContextScaleCTM(context, 1, -1);
    CGContextTranslateCTM(context, 20, 20);
    // As the canvas draws it: the context at the card's place, the image
    // with its margin from there.
    CGRect rect = CGRectInset(target->GetBounds(), target->GetFrameInset().width, target->GetFrameInset().height);
    rect = CGRectOffset(rect, -rect.origin.x, -rect.origin.y);
    target->HandleDrawImage(target->GetImage(), rect, context);
    CGImageRef drawn = CGBitmapContextCreateImage(context);
    EXPECT_TRUE(MatchesGolden(CGImageGetQImage(drawn), "Cards/note-drop-target.png"));
    CGImageRelease(drawn);
    CGContextRelease(context);
    DisposePtr(buffer);
    TestMouseMove(window_, from);
    Frame();
    TestMouseRelease(window_, from);
    Frame();
}
