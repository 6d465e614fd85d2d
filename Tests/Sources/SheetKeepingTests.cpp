// What a sheet holds that this version cannot show (cards and rows of
// classes it lacks, archives with values their class cannot read, keys a
// later version added) goes back into the file unchanged and at its place
// at every save, read back by Python's own property-list reader; the parts
// this version knows carry the user's edits.
#include "ArchiveCheck.h"
#include "SheetTestSupport.h"

#include <Sources/Cards/UKeptCard.h>
#include <Sources/Tasks/UKeptTask.h>
#include <Sources/Tasks/USeperator.h>

#include <Units/Classes/TArchiverUnit.h>

#include <Support/Diagnostics.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using brindlet::TBrindlet;
using brindlet::TScreen;
using brindlet::TTask;

using SheetKeepingTest = SheetFixture;

// A table of sheets: each is loaded, edited once and saved; every kept
// archive reads back equal at its place, the edit is in the file, and one
// notice names what was kept.
TEST_F(SheetKeepingTest, WhatCannotBeShownIsWrittenBackUnchangedAtItsPlace)
{
    const std::string cardRows = "/system.objects/0/browser/system.objects";
    struct Case {
        const char* name;
        std::string objects;
        std::string extra;                       // further top-level entries
        std::vector<std::string> keptPaths;      // equal before and after
        std::vector<std::string> editedRowPath;  // where the edited text lands
        std::string notice;                      // empty: no notice
    };
    const Case cases[] = {
        {"a card of a later version between two known cards",
         Card("A", Row("TTask", "a1")) + LaterCard() + Card("B", Row("TTask", "b1")),
         "",
         {"/system.objects/1"},
         {cardRows + "/0/text"},
         "1 card"},
        {"a row of a later version in the middle of a card, with rows after it",
         Card("A", Row("TTask", "a1") + Row("TProgressRow", "", "", "<key>style</key><integer>2</integer>") +
                       Row("TTask", "a2", Row("TTask", "a2a"))),
         "",
         {cardRows + "/1"},
         {cardRows + "/0/text"},
         "1 row"},
        {"a row of a later version holding three rows",
         Card("A", Row("TTask", "a1") +
                       Row("TChecklist", "list", Row("TTask", "c1") + Row("TTask", "c2") + Row("TProgressRow", "c3")) +
                       Row("TTask", "a3")),
         "",
         {cardRows + "/1"},
         {cardRows + "/0/text"},
         "1 row"},
        {"a row of a later version inside a known row",
         Card("A", Row("TTask", "a1", Row("TTask", "x") + Row("TChecklist", "y") + Row("TTask", "z"))),
         "",
         {cardRows + "/0/system.objects/1"},
         {cardRows + "/0/text"},
         "1 row"},
        {"a known card whose title is no text, and a row whose due date is no text",
         Card("A", Row("TTask", "a1") + Row("TTask", "a2", "", "<key>due</key><integer>5</integer>")) +
             Card("", Row("TTask", "b1"), "", "<integer>12</integer>"),
         "",
         {"/system.objects/1", cardRows + "/1"},
         {cardRows + "/0/text"},
         "1 card and 1 row"},
        {"keys a later version added to the sheet, a card and a row",
         Card("A", Row("TTask", "a1", "", "<key>estimate</key><real>2.5</real>"),
              "<key>colorLabel</key><string>teal</string>"),
         "<key>sheetVersion</key><integer>9</integer>",
         {"/sheetVersion", "/system.objects/0/colorLabel", cardRows + "/0/estimate"},
         {cardRows + "/0/text"},
         ""},
    };
    int number = 0;
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const std::string sheet = WriteSheet("Kept " + std::to_string(++number) + ".brproj", row.objects, row.extra);
        const std::vector<std::string> before = ReadArchiveParts(sheet, row.keptPaths);
        ASSERT_EQ(before.size(), row.keptPaths.size());
        for (const std::string& part : before)
            ASSERT_NE(part, "missing");
        Diagnostics::Capture capture;
        ASSERT_TRUE(screen->LoadSheet(Ref(sheet)));
        const std::string expectedNotice =
            "Notice: The sheet " + sheet + " holds " + row.notice + " this version of Brindlet cannot show; " +
            (row.notice.find("and") != std::string::npos ? "they are kept as they are." : "it is kept as it is.");
        EXPECT_EQ(HasLine(capture, expectedNotice), !row.notice.empty()) << ::testing::PrintToString(capture.Lines());
        EditFirstRow("edited");
        screen->SaveSheet();
        ASSERT_FALSE(screen->IsModified());

        EXPECT_EQ(ReadArchiveParts(sheet, row.keptPaths), before);
        EXPECT_EQ(ReadArchiveParts(sheet, row.editedRowPath), std::vector<std::string>{"str('edited')"});
        // Saved and read again, the same: nothing is half kept.
        ASSERT_TRUE(screen->LoadSheet(Ref(sheet)));
        EditFirstRow("edited again");
        screen->SaveSheet();
        EXPECT_EQ(ReadArchiveParts(sheet, row.keptPaths), before);
    }
}

// A kept row is there for the user to see, and nothing changes it.
TEST_F(SheetKeepingTest, AKeptRowShowsItsTextAndTakesNoEditsTicksOrRows)
{
    const std::string sheet = WriteSheet(
        "Shown.brproj", Card("A", Row("TTask", "a1") + Row("TProgressRow", "--- later ---", Row("TTask", "in"))));
    ASSERT_TRUE(screen->LoadSheet(Ref(sheet)));
    std::vector<TBrindlet*> cards = Cards();
    ASSERT_EQ(cards.size(), 1u);
    TTask* root = cards.front()->GetRootTask();
    ASSERT_EQ(root->GetChildCount(), 2);
    TTask* kept = root->GetChildAtIndex(1);
    ASSERT_TRUE(MemberOfClass(kept, brindlet::TKeptTask::StaticClass()));
    EXPECT_EQ(CFStringToUTF8(kept->GetText()), "--- later ---");
    EXPECT_EQ(kept->GetChildCount(), 0) << "its rows stay inside its archive";

    kept->BeginEditing();
    EXPECT_FALSE(kept->IsEditing());
    kept->ToggleCompleted();
    EXPECT_FALSE(kept->IsCompleted());
    EXPECT_FALSE(kept->AcceptDrag(brindlet::kTrackingInto, nullptr));
    EXPECT_FALSE(kept->AllowsIndenting()) << "no row can be indented into it";
    OSStatus status = eventNotHandledErr;
    HICommandExtended bold{};
    bold.commandID = FourCC("tsbl");
    kept->ProcessCommand(bold, nullptr, status);
    EXPECT_EQ(status, eventNotHandledErr);
    EXPECT_FALSE(kept->GetStyle().bold);
}

// A thousand rows of a class this version lacks load, save and stay.
TEST_F(SheetKeepingTest, AThousandUnknownRowsAreAllKept)
{
    std::string rows = Row("TTask", "first");
    for (int index = 0; index < 1000; ++index)
        rows += Row("TProgressRow", "s" + std::to_string(index));
    const std::string sheet = WriteSheet("Many.brproj", Card("A", rows));
    const std::vector<std::string> paths{"/system.objects/0/browser/system.objects"};
    ASSERT_TRUE(screen->LoadSheet(Ref(sheet)));
    EditFirstRow("first");
    screen->SaveSheet();
    const std::vector<std::string> after = ReadArchiveParts(sheet, paths);
    ASSERT_EQ(after.size(), 1u);
    for (int index : {0, 499, 999})
        EXPECT_NE(after[0].find("'text': str('s" + std::to_string(index) + "')"), std::string::npos) << index;
    TArchiver* archiver = TArchiver::CreateWithFile(Ref(sheet));
    ASSERT_EQ(archiver->Load(), 0);
    CFTypeRef outline = archiver->GetValue("/system.objects/0/browser/system.objects");
    ASSERT_NE(outline, nullptr);
    EXPECT_EQ(CFArrayGetCount(static_cast<CFArrayRef>(outline)), 1001);
    archiver->Release();
}

// A row class this version gains later: the kept archive then loads as the
// row itself.
class TLaterRow : public TTask {
    BRINDLET_CLASS(TLaterRow, TTask)

protected:
    TLaterRow() = default;
};
BRINDLET_DEFINE_CLASS(TLaterRow, TTask)

TEST_F(SheetKeepingTest, OnceItsClassExistsAKeptArchiveLoadsAsTheRealObject)
{
    const std::string sheet = WriteSheet("Later.brproj", Card("A", Row("TTask", "a1") + Row("TLaterRow", "later")));
    ASSERT_TRUE(screen->LoadSheet(Ref(sheet)));
    TTask* second = Cards().front()->GetRootTask()->GetChildAtIndex(1);
    ASSERT_TRUE(MemberOfClass(second, brindlet::TKeptTask::StaticClass()));
    EditFirstRow("a1 edited");
    screen->SaveSheet();

    RegisterClass(TLaterRow::StaticClass());
    ASSERT_TRUE(screen->LoadSheet(Ref(sheet)));
    second = Cards().front()->GetRootTask()->GetChildAtIndex(1);
    EXPECT_EQ(&second->GetClass(), &TLaterRow::StaticClass());
    EXPECT_EQ(CFStringToUTF8(second->GetText()), "later");
}

// The separator rows an earlier build could not show (it kept them as they
// were) are separators now: the same sheet loads them as such, at their
// place, with the key a separator does not read, and saves and reloads
// them there.
TEST_F(SheetKeepingTest, ASeperatorOnceKeptNowLoadsAsASeperatorAtItsPlace)
{
    const std::string rows = "/system.objects/0/browser/system.objects";
    const std::string sheet =
        WriteSheet("Seperator.brproj",
                   Card("A", Row("TTask", "a1") + Row("TSeperator", "", "", "<key>style</key><integer>2</integer>") +
                                 Row("TTask", "a2", Row("TTask", "a2a"))));
    const std::vector<std::string> paths{rows + "/1/system.class", rows + "/1/style", rows + "/1/text",
                                         rows + "/2/text", rows + "/2/system.objects/0/text"};
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "as written by hand" : "as saved");
        Diagnostics::Capture capture;
        ASSERT_TRUE(screen->LoadSheet(Ref(sheet)));
        for (const std::string& line : capture.Lines())
            EXPECT_EQ(line.find("cannot show"), std::string::npos) << line;
        TTask* root = Cards().front()->GetRootTask();
        ASSERT_EQ(root->GetChildCount(), 3);
        TTask* rule = root->GetChildAtIndex(1);
        EXPECT_EQ(&rule->GetClass(), &brindlet::TSeperator::StaticClass());
        EXPECT_FALSE(MemberOfClass(rule, brindlet::TKeptTask::StaticClass()));
        EXPECT_EQ(rule->GetOwner(), Cards().front());
        EditFirstRow(pass == 0 ? "edited" : "edited again");
        screen->SaveSheet();
        ASSERT_FALSE(screen->IsModified());
        EXPECT_EQ(ReadArchiveParts(sheet, paths),
                  (std::vector<std::string>{"str('TSeperator')", "int(2)", "str('')", "str('a2')", "str('a2a')"}));
    }
}

// Kept cards are neither drawn nor reached by the mouse, and go with the
// sheet's other cards.
TEST_F(SheetKeepingTest, AKeptCardIsNotDrawnTakesNoClicksAndGoesWithTheSheet)
{
    const std::string sheet = WriteSheet("Cards.brproj", LaterCard() + Card("A", Row("TTask", "a1")));
    ASSERT_TRUE(screen->LoadSheet(Ref(sheet)));
    TObjectArray* kept = screen->GetMainLayer()->CopySpritesWithClass(brindlet::TKeptCard::StaticClass());
    ASSERT_EQ(kept->Count(), 1);
    auto* card = static_cast<brindlet::TKeptCard*>(kept->GetValue(0));
    EXPECT_FALSE(card->IsVisible());
    EXPECT_FALSE(card->HitTest(CGPointMake(0, 0)));
    kept->Release();
    screen->ClearCards();
    EXPECT_EQ(screen->GetMainLayer()->GetCountOfClass(brindlet::TKeptCard::StaticClass()), 0u);
}

// The card file a sheet links a card to is outside data too: a link that
// names a file of the user which is no card file of that card is never
// written through by "save"; the file stays byte for byte, the link goes.
TEST_F(SheetKeepingTest, SaveNeverWritesThroughALinkToAFileThatIsNoCardFileOfTheCard)
{
    const std::string letter = folder + "/../letter.brcard";
    const std::string text = "Dear diary,\nthis is no card.\n";
    std::ofstream(letter) << text;
    const std::string sheet = WriteSheet(
        "Linked.brproj", Card("Linked", Row("TTask", "a1"), "<key>externalFile</key><string>" + letter + "</string>"));
    ASSERT_TRUE(screen->LoadSheet(Ref(sheet)));
    std::vector<TBrindlet*> cards = Cards();
    ASSERT_EQ(cards.size(), 1u);
    cards.front()->GiveFocus();
    Diagnostics::Capture capture;
    HICommandExtended command{};
    command.commandID = FourCC("save");
    OSStatus status = eventNotHandledErr;
    screen->ProcessCommand(command, nullptr, status);
    EXPECT_EQ(status, noErr);
    std::ifstream read(letter, std::ios::binary);
    const std::string after((std::istreambuf_iterator<char>(read)), std::istreambuf_iterator<char>());
    EXPECT_EQ(after, text);
    EXPECT_EQ(cards.front()->GetExternalFile(), nullptr) << "the link is dropped";
    ASSERT_EQ(capture.Lines().size(), 1u);
    EXPECT_EQ(capture.Lines()[0].rfind("Warning: The card file ", 0), 0u) << capture.Lines()[0];
}

}  // namespace
