// The page card: its pages from a new card on, adding, removing and going
// round them, the indicators and their clicks, its archive (damaged ones
// included) and its copies.
#include "NoteCardTestSupport.h"

#include <CFTestSupport.h>

#include <CoreFoundation/CFPropertyList.h>

#include <string>
#include <vector>

// A page card that tells what its hooks heard.
class TProbePageCard : public TPageCard {
    BRINDLET_CLASS(TProbePageCard, TPageCard)

public:
    static TProbePageCard* CreateUntitled(TSpriteLayerProtocol* layer)
    {
        return TCard::CreateUntitled<TProbePageCard>(layer);
    }
    void HandlePageChanged() override { ++pageChanges; }
    void HandleRemovingPage(SInt32 index) override { removing.push_back(index); }

    int pageChanges = 0;
    std::vector<SInt32> removing;

protected:
    TProbePageCard() = default;
};

BRINDLET_DEFINE_CLASS(TProbePageCard, TPageCard)

namespace {

class PageCardTest : public NoteCardFixture {
protected:
    void SetUp() override
    {
        NoteCardFixture::SetUp();
        RegisterClass(TProbePageCard::StaticClass());
    }

    TProbePageCard* NewPageCard() { return TProbePageCard::CreateUntitled(layer_); }

    // The index of each page object in `card`, by the order they were made.
    static std::vector<TCardPage*> Pages(TPageCard* card)
    {
        std::vector<TCardPage*> pages;
        for (void* page : *card->GetPages())
            pages.push_back(static_cast<TCardPage*>(page));
        return pages;
    }
};

// A page card archive as a file would hold it, with `keys` added.
std::string PageCardArchive(const std::string& keys)
{
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>system.class</key><string>TProbePageCard</string>
  <key>title</key><string>Pages</string>
  <key>frame.size.width</key><data>Q5YAAA==</data>
  <key>frame.size.height</key><data>Q5YAAA==</data>
)" + keys + "</dict></plist>\n";
}

std::string PageList(int count)
{
    std::string pages = "<key>pages</key><dict><key>system.class</key><string>TObjectArray</string>"
                        "<key>system.objects</key><array>";
    for (int i = 0; i < count; ++i)
        pages += "<dict><key>system.class</key><string>TCardPage</string></dict>";
    return pages + "</array></dict>";
}

}  // namespace

// A new card has one page, shown; going round one page stays on it and
// still tells the card.
TEST_F(PageCardTest, ANewCardHasOnePageShownAndGoesRoundIt)
{
    TProbePageCard* card = NewPageCard();
    ASSERT_EQ(card->CountPages(), 1);
    EXPECT_EQ(card->GetActivePageIndex(), 0);
    EXPECT_EQ(card->GetView(0), card->GetActivePage()) << "the page is the sprite's view";
    EXPECT_EQ(card->GetActivePage()->GetParent(), card);
    const int before = card->pageChanges;
    card->NextPage();
    card->PreviousPage();
    EXPECT_EQ(card->GetActivePageIndex(), 0);
    EXPECT_EQ(card->pageChanges, before + 2);
}

// Adding, removing and going round, step by step: at most twelve pages,
// the last page never removed, the page before a removed one shown.
TEST_F(PageCardTest, PagesAreAddedRemovedAndWalkedRound)
{
    TProbePageCard* card = NewPageCard();
    const struct {
        const char* step;
        void (*act)(TPageCard*);
        SInt32 pages;
        SInt32 active;
    } steps[] = {
        {"remove the only page", [](TPageCard* c) { c->RemovePage(); }, 1, 0},
        {"add", [](TPageCard* c) { c->AddPage(); }, 2, 1},
        {"add", [](TPageCard* c) { c->AddPage(); }, 3, 2},
        {"next round the end", [](TPageCard* c) { c->NextPage(); }, 3, 0},
        {"previous round the start", [](TPageCard* c) { c->PreviousPage(); }, 3, 2},
        {"select the first", [](TPageCard* c) { c->SelectPage(0); }, 3, 0},
        {"remove the first of three", [](TPageCard* c) { c->RemovePage(); }, 2, 1},
    };
    std::vector<TCardPage*> before = Pages(card);
    for (const auto& step : steps) {
        SCOPED_TRACE(step.step);
        before = Pages(card);
        step.act(card);
        EXPECT_EQ(card->CountPages(), step.pages);
        EXPECT_EQ(card->GetActivePageIndex(), step.active);
        EXPECT_EQ(card->GetView(0), card->GetActivePage());
    }
    // The removed first page was the first of the three; the new last page
    // is the one that was third.
    EXPECT_EQ(card->GetActivePage(), before[2]);
    EXPECT_EQ(card->removing, (std::vector<SInt32>{0, 0}));

    while (card->CountPages() < TPageCard::kMaximumPages)
        card->AddPage();
    const std::vector<TCardPage*> full = Pages(card);
    const int changes = card->pageChanges;
    card->AddPage();
    EXPECT_EQ(Pages(card), full) << "the 13th page is refused";
    EXPECT_EQ(card->pageChanges, changes);
    EXPECT_EQ(card->GetActivePageIndex(), TPageCard::kMaximumPages - 1);
}

// The indicators show only for more than one page on a card shown whole,
// and a click on one shows its page; where none show, no click selects.
TEST_F(PageCardTest, IndicatorsShowAndSelectOnlyOnACardShownWhole)
{
    TProbePageCard* card = NewPageCard();
    card->AddPage();
    card->AddPage();
    const struct {
        const char* name;
        void (*set)(TProbePageCard*);
        size_t indicators;
    } rows[] = {
        {"three pages", [](TProbePageCard*) {}, 3},
        {"one page", [](TProbePageCard* c) { c->RemovePage(), c->RemovePage(); }, 0},
        {"minimised", [](TProbePageCard* c) { c->SetMinimize(true); }, 0},
        {"a shut tab", [](TProbePageCard* c) { c->SetTabEdge(1, false); }, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TProbePageCard* shown = NewPageCard();
        shown->AddPage();
        shown->AddPage();
        shown->SelectPage(0);
        row.set(shown);
        shown->CompositeImage();
        const std::vector<CGRect> frames = shown->GetIndicatorFrames();
        ASSERT_EQ(frames.size(), row.indicators);
        const SInt32 active = shown->GetActivePageIndex();
        // A click on the last indicator, or where it would be.
        const CGRect target =
            frames.empty() ? CGRectMake(shown->GetWidth() / 2 + 14, shown->GetHeight() - 20, 8, 8) : frames.back();
        OSStatus status = eventNotHandledErr;
        shown->HandleMouseClicked(CGPointMake(CGRectGetMidX(target), CGRectGetMidY(target)), status);
        EXPECT_EQ(shown->GetActivePageIndex(), frames.empty() ? active : SInt32(frames.size()) - 1);
        if (!frames.empty()) {
            EXPECT_EQ(status, noErr);
            // A row centred along the foot, 6 points apart.
            EXPECT_EQ(frames[1].origin.x - frames[0].origin.x, frames[0].size.width + 6);
            EXPECT_NEAR(CGRectGetMidX(frames[1]), shown->GetWidth() / 2, 8);
            EXPECT_EQ(frames[0].origin.y, shown->GetHeight() - 20);
        }
        shown->Remove();
    }
    card->Remove();
}

// Archives read as they can be: an index outside the list or none at all
// shows the first page, a card without pages gets one, and a list of pages
// that cannot all be rebuilt keeps the card as read.
TEST_F(PageCardTest, ArchivesReadAsTheyCan)
{
    const struct {
        const char* name;
        std::string keys;
        bool rebuilt;
        SInt32 pages;
        SInt32 active;
    } rows[] = {
        {"three pages, the second shown", "<key>activePage</key><integer>1</integer>" + PageList(3), true, 3, 1},
        {"no activePage", PageList(3), true, 3, 0},
        {"activePage 99", "<key>activePage</key><integer>99</integer>" + PageList(3), true, 3, 0},
        {"activePage -1", "<key>activePage</key><integer>-1</integer>" + PageList(2), true, 2, 0},
        {"an empty page list", "<key>activePage</key><integer>0</integer>" + PageList(0), true, 1, 0},
        {"no page list", "", true, 1, 0},
        {"pages of another kind", "<key>pages</key><string>many</string>", false, 0, 0},
        {"a page of an unknown class",
         "<key>pages</key><dict><key>system.class</key><string>TObjectArray</string><key>system.objects</key>"
         "<array><dict><key>system.class</key><string>TLaterPage</string></dict></array></dict>",
         false, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TArchiver* archiver = ArchiverFromPlist(PageCardArchive(row.keys));
        ASSERT_NE(archiver, nullptr);
        EXPECT_EQ(CanRebuildFromArchive(archiver), row.rebuilt);
        if (row.rebuilt) {
            auto* card = AllocateFromArchiveAs<TProbePageCard>(archiver, static_cast<void*>(nullptr));
            ASSERT_NE(card, nullptr);
            EXPECT_EQ(card->CountPages(), row.pages);
            EXPECT_EQ(card->GetActivePageIndex(), row.active);
            for (TCardPage* page : Pages(card))
                EXPECT_EQ(page->GetParent(), card);

            // Written back, read again: the same pages and the same index.
            TArchiver* written = card->CopyArchive();
            EXPECT_EQ(written->GetIntegerValue("activePage"), row.active);
            auto* again = AllocateFromArchiveAs<TProbePageCard>(written, static_cast<void*>(nullptr));
            ASSERT_NE(again, nullptr);
            EXPECT_EQ(again->CountPages(), row.pages);
            EXPECT_EQ(again->GetActivePageIndex(), row.active);
            again->Release();
            written->Release();
            card->Release();
        }
        archiver->Release();
    }
}

// A copy owns copies of the pages and is their parent: the source can go,
// and neither card shows the other's pages.
TEST_F(PageCardTest, ACopyOwnsCopiesOfThePages)
{
    TProbePageCard* source = NewPageCard();
    source->AddPage();
    source->SelectPage(1);
    auto* copy = static_cast<TProbePageCard*>(source->Copy(source));
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->CountPages(), 2);
    EXPECT_EQ(copy->GetActivePageIndex(), 1);
    const std::vector<TCardPage*> sources = Pages(source);
    for (TCardPage* page : Pages(copy)) {
        EXPECT_EQ(page->GetParent(), copy);
        EXPECT_EQ(std::find(sources.begin(), sources.end(), page), sources.end()) << "a page of its own";
    }
    for (TCardPage* page : sources)
        EXPECT_EQ(page->GetParent(), source) << "the source keeps its pages";
    source->Remove();
    DumpAutoreleaseTable();
    EXPECT_EQ(Pages(copy).front()->GetParent(), copy);
    copy->Release();
}
