// A sheet whose changes cannot be saved where they belong is never left
// with them lost: opening another sheet, closing it and quitting try the
// save again and then ask (save elsewhere, go on with a recovery copy,
// stay); the program's end keeps what it cannot save in a recovery copy
// and says so in its exit status; the copies are named at the next start.
// The sheet folder refuses writes as a full or read-only disk would.
#include "SheetTestSupport.h"

#include <AppKit/CFUserNotification.h>
#include <HIToolbox/NavigationTesting.h>
#include <Support/FileAccess.h>
#include <Support/Paths.h>

#include <cerrno>
#include <deque>
#include <filesystem>
#include <functional>

namespace {

using brindlet::TBrindlet;
using brindlet::TScreen;
using brindlet::TTask;

using brindlet::SheetLeaving;
using brindlet::UnsavedChoice;

std::deque<UnsavedChoice> choices;
std::vector<SheetLeaving> asked;
std::function<void()> whileAsked;

UnsavedChoice ScriptedChoice(SheetLeaving why, CFStringRef)
{
    asked.push_back(why);
    if (whileAsked)
        whileAsked();
    if (choices.empty())
        return UnsavedChoice::Cancel;
    const UnsavedChoice choice = choices.front();
    choices.pop_front();
    return choice;
}

int conflictsAsked = 0;

brindlet::SheetConflictChoice CountedConflict(CFStringRef)
{
    ++conflictsAsked;
    return brindlet::SheetConflictChoice::KeepMine;
}

std::vector<std::string> RecoveryCopies()
{
    std::vector<std::string> copies;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(Paths::StateFolder() + "/Recovered", error))
        copies.push_back(entry.path().string());
    return copies;
}

class SheetLeavingTest : public SheetFixture {
protected:
    void SetUp() override
    {
        SheetFixture::SetUp();
        TScreen::SetUnsavedChooser(ScriptedChoice);
        TScreen::SetConflictChooser(CountedConflict);
        conflictsAsked = 0;
        choices.clear();
        asked.clear();
        whileAsked = nullptr;
        first = WriteSheet("First.brproj", Card("A", Row("TTask", "a1")));
        second = WriteSheet("Second.brproj", Card("B", Row("TTask", "b1")));
        ASSERT_TRUE(screen->LoadSheet(Ref(first)));
    }
    void TearDown() override
    {
        TScreen::SetUnsavedChooser(nullptr);
        TScreen::SetConflictChooser(nullptr);
        whileAsked = nullptr;
        SheetFixture::TearDown();
    }
    // An edit the sheet folder will not take; the failure is told once.
    void EditUnsaved()
    {
        EditFirstRow("edited");
        CFUserNotificationScript alerts;
        const FileAccess::ScopedWriteRefusal refusal(folder, EROFS);
        screen->SaveSheet();
        ASSERT_TRUE(screen->HasUnsavedChanges());
        ASSERT_LE(alerts.Alerts().size(), 1u);
    }

    std::string first;
    std::string second;
};

// Each way of leaving the sheet, each answer: the sheet stays with its
// changes, or the changes are in a file the user can open.
TEST_F(SheetLeavingTest, LeavingASheetThatCannotBeSavedAsksAndNeverDropsItsChanges)
{
    struct Case {
        const char* name;
        SheetLeaving why;
        std::vector<UnsavedChoice> answers;
        std::vector<NavDialogChoice> dialogs;  // the Save As dialogs' answers
        bool left;                             // the leaving went on
        bool recovered;                        // a recovery copy holds the edit now
        std::string savedAs;                   // a file the dialog named holds it
    };
    const std::string elsewhere = scope.Home().Folder() / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    const NavDialogChoice saveAs{kNavUserActionSaveAs, {elsewhere}, "Rescued"};
    const NavDialogChoice cancel{};
    const Case cases[] = {
        {"open another, stay", SheetLeaving::Open, {UnsavedChoice::Cancel}, {}, false, false, ""},
        {"open another, recovery copy", SheetLeaving::Open, {UnsavedChoice::KeepRecoveryCopy}, {}, true, true, ""},
        {"open another, saved as",
         SheetLeaving::Open,
         {UnsavedChoice::SaveElsewhere},
         {saveAs},
         true,
         false,
         elsewhere + "/Rescued.brproj"},
        {"open another, Save As cancelled, then stay",
         SheetLeaving::Open,
         {UnsavedChoice::SaveElsewhere, UnsavedChoice::Cancel},
         {cancel},
         false,
         false,
         ""},
        {"close, stay", SheetLeaving::Close, {UnsavedChoice::Cancel}, {}, false, false, ""},
        {"close, recovery copy", SheetLeaving::Close, {UnsavedChoice::KeepRecoveryCopy}, {}, true, true, ""},
        {"quit, stay", SheetLeaving::Quit, {UnsavedChoice::Cancel}, {}, false, false, ""},
        // Quitting keeps the copy at the program's end.
        {"quit, go on", SheetLeaving::Quit, {UnsavedChoice::KeepRecoveryCopy}, {}, true, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(screen->LoadSheet(Ref(first)));
        EditUnsaved();
        std::filesystem::remove_all(Paths::StateFolder());
        std::filesystem::remove(elsewhere + "/Rescued.brproj");
        choices.assign(c.answers.begin(), c.answers.end());
        asked.clear();
        NavDialogScript dialogs;
        for (const NavDialogChoice& answer : c.dialogs)
            dialogs.QueueChoice(answer);
        bool left = false;
        {
            const FileAccess::ScopedWriteRefusal refusal(folder, EROFS);
            switch (c.why) {
            case SheetLeaving::Open:
                screen->OpenSheet(Ref(second));
                left = OpenPath() == second;
                break;
            case SheetLeaving::Close:
                screen->CloseSheet();
                left = OpenPath().empty();
                break;
            case SheetLeaving::Quit:
                left = screen->SaveBeforeLeaving(SheetLeaving::Quit);
                break;
            }
        }
        EXPECT_EQ(asked, std::vector<SheetLeaving>(c.answers.size(), c.why));
        EXPECT_EQ(left, c.left);
        if (!c.left) {
            EXPECT_EQ(OpenPath(), first);
            EXPECT_TRUE(screen->HasUnsavedChanges()) << "the changes stay with the sheet";
            EXPECT_EQ(FirstRowText(first), "a1");
        }
        const std::vector<std::string> copies = RecoveryCopies();
        ASSERT_EQ(copies.size(), c.recovered ? 1u : 0u);
        if (c.recovered) {
            EXPECT_EQ(FirstRowText(copies[0]), "edited");
            EXPECT_EQ(copies[0].rfind(Paths::StateFolder() + "/Recovered/First ", 0), 0u) << copies[0];
        }
        if (!c.savedAs.empty()) {
            EXPECT_EQ(FirstRowText(c.savedAs), "edited");
        }
        if (c.why == SheetLeaving::Quit && c.left) {
            EXPECT_TRUE(screen->HasUnsavedChanges()) << "kept for the program's end";
        }
    }
}

// The program's end: saved (0); else a recovery copy (1); else the changes
// are lost and it says so (2).
TEST_F(SheetLeavingTest, TheProgramsEndKeepsWhatItCannotSaveAndItsStatusSaysSo)
{
    EXPECT_EQ(screen->SaveForExit(), brindlet::kExitSaved);

    EditUnsaved();
    {
        const FileAccess::ScopedWriteRefusal refusal(folder, ENOSPC);
        EXPECT_EQ(screen->SaveForExit(), brindlet::kExitRecovered);
    }
    ASSERT_EQ(RecoveryCopies().size(), 1u);
    EXPECT_EQ(FirstRowText(RecoveryCopies()[0]), "edited");
    EXPECT_FALSE(screen->HasUnsavedChanges());
    EXPECT_EQ(FirstRowText(first), "a1");

    EditFirstRow("lost");
    CFUserNotificationScript alerts;
    Diagnostics::Capture capture;
    {
        const FileAccess::ScopedWriteRefusal sheets(folder, ENOSPC);
        const FileAccess::ScopedWriteRefusal state(Paths::StateFolder(), ENOSPC);
        EXPECT_EQ(screen->SaveForExit(), brindlet::kExitLost);
    }
    EXPECT_TRUE(HasLine(capture, "Warning: The changes to the sheet file " + first +
                                     " could not be saved, nor kept in a recovery copy; they are lost."));
    ASSERT_EQ(alerts.Alerts().size(), 1u);
    EXPECT_NE(alerts.Alerts()[0].message.find(first), std::string::npos);
    EXPECT_EQ(RecoveryCopies().size(), 1u);
}

// Asked to end (a signal, the end of the session), the program asks
// nothing: its end keeps the changes.
TEST_F(SheetLeavingTest, WhileTheProgramIsAskedToEndNothingIsAsked)
{
    EditUnsaved();
    TApplication::RequestEnd();
    {
        const FileAccess::ScopedWriteRefusal refusal(folder, EROFS);
        EXPECT_TRUE(screen->SaveBeforeLeaving(SheetLeaving::Quit));
        EXPECT_TRUE(asked.empty());
        EXPECT_EQ(screen->SaveForExit(), brindlet::kExitRecovered);
    }
}

// A question taken down because the program is asked to end answers as
// nobody answered: what keeps everything, with nothing further asked.
TEST_F(SheetLeavingTest, AQuestionUpWhenTheProgramIsAskedToEndKeepsEverything)
{
    TScreen::SetUnsavedChooser(nullptr);
    EditUnsaved();
    CFUserNotificationScript alerts;
    alerts.WhileShown([] { TApplication::RequestEnd(); });
    const FileAccess::ScopedWriteRefusal refusal(folder, EROFS);
    EXPECT_TRUE(screen->SaveBeforeLeaving(SheetLeaving::Quit));
    ASSERT_EQ(alerts.Alerts().size(), 1u);
    EXPECT_EQ(alerts.Alerts()[0].defaultButton, "Save As…");
    EXPECT_EQ(alerts.Alerts()[0].alternateButton, "Cancel");
    EXPECT_EQ(alerts.Alerts()[0].otherButton, "Quit");
    EXPECT_NE(alerts.Alerts()[0].message.find(Paths::StateFolder() + "/Recovered"), std::string::npos);
}

// The next start names the recovery copies once.
TEST_F(SheetLeavingTest, RecoveryCopiesAreNamedAtTheNextStart)
{
    EditUnsaved();
    {
        const FileAccess::ScopedWriteRefusal refusal(folder, EROFS);
        EXPECT_EQ(screen->SaveForExit(), brindlet::kExitRecovered);
    }
    const std::vector<std::string> copies = RecoveryCopies();
    ASSERT_EQ(copies.size(), 1u);
    application_.reset();
    {
        CFUserNotificationScript alerts;
        StartedBrindlet next;
        ASSERT_EQ(alerts.Alerts().size(), 1u);
        EXPECT_NE(alerts.Alerts()[0].message.find(copies[0]), std::string::npos) << alerts.Alerts()[0].message;
    }
    CFUserNotificationScript alerts;
    StartedBrindlet third;
    EXPECT_TRUE(alerts.Alerts().empty()) << "named once";
}

// A write to the sheet being opened while a question was up is what opens:
// no later save passes over it.
TEST_F(SheetLeavingTest, TheSheetBeingOpenedIsReadAgainWhenItChangedWhileAQuestionWasUp)
{
    EditUnsaved();
    choices = {UnsavedChoice::KeepRecoveryCopy};
    {
        const FileAccess::ScopedWriteRefusal refusal(folder, EROFS);
        whileAsked = [this] {
            std::filesystem::rename(WriteSheet("Second.brproj.new", Card("B", Row("TTask", "theirs"))), second);
        };
        screen->OpenSheet(Ref(second));
    }
    ASSERT_EQ(OpenPath(), second);
    ASSERT_EQ(Cards().size(), 1u);
    EXPECT_EQ(CFStringToUTF8(Cards().front()->GetRootTask()->GetChildAtIndex(0)->GetText()), "theirs");
    EditFirstRow("mine on theirs");
    Diagnostics::Capture capture;
    screen->SaveSheet();
    EXPECT_FALSE(screen->HasUnsavedChanges());
    EXPECT_EQ(FirstRowText(second), "mine on theirs");
    EXPECT_EQ(conflictsAsked, 0) << "their write was read, not passed over";
}

// A current sheet that cannot be read is told once at the start; another
// sheet opens, and the preference keeps naming the unreadable one.
TEST(SheetStart, AnUnreadableCurrentSheetIsToldOnceAndStaysTheCurrentSheet)
{
    InitializeUGenericCardUnit();
    brindlet::InitializeTaskUnits();
    BrindletScope scope;
    const std::string sheets = scope.Home().Folder() / "data/Brindlet";
    std::filesystem::create_directories(sheets);
    const std::string broken = sheets + "/Broken.brproj";
    std::ofstream(broken) << "<?xml version=\"1.0\"?><plist><dict><key>system.objects";
    std::ofstream(sheets + "/Another.brproj") << Plist("<key>system.objects</key><array>" + Card("A", "") + "</array>");
    scope.WritePreferences("<key>user.project-current</key><string>" + broken + "</string>\n");
    CFUserNotificationScript alerts;
    StartedBrindlet application;
    ASSERT_NE(application->GetWindow(), nullptr);
    int unreadable = 0;
    for (const auto& alert : alerts.Alerts())
        unreadable += alert.message.find(broken) != std::string::npos ? 1 : 0;
    EXPECT_EQ(unreadable, 1);
    EXPECT_TRUE(application->GetWindow()->GetScreen()->IsSheetOpen()) << "another sheet opens";
    CFStringRef current = static_cast<CFStringRef>(TApplication::Prefs()->GetTypeValue("project-current"));
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(CFStringToUTF8(current), broken);
    CFRelease(current);
}

}  // namespace
