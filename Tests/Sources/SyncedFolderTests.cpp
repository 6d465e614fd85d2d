// The sheet folder moved into the user's synced folder and back, each time
// with an edit of the open sheet not yet saved: the edit goes along, a
// folder already there is the user's to settle, and a failure on the way
// switches nothing, trashes nothing and says so once.
#include "PreferencesTestSupport.h"

#include <Support/FileAccess.h>
#include <Support/Paths.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace {

namespace fs = std::filesystem;

class SyncedFolderTest : public PreferencesFixture {
protected:
    void SetUp() override
    {
        PreferencesFixture::SetUp();
        first = WriteSheet("First.brproj", Card("A", Row("TTask", "a1")));
        WriteSheet("Second.brproj", Card("B", Row("TTask", "b1")));
        ASSERT_TRUE(screen->LoadSheet(Ref(first)));
        synced = Paths::Home() + "/Nextcloud";
        cloud = synced + "/Brindlet";
        fs::create_directories(synced);
        Prefs()->SetStringValue(brindlet::kSyncFolderKey, ShortString(synced));
        ASSERT_NE(Open(), nullptr);
        box = Control<TCheckBoxControl>("syncUsingDropBox");
        ASSERT_NE(box, nullptr);
    }

    std::string SheetFolder() { return StoredString("project-folder"); }
    std::string OpenSheetPath() { return screen->IsSheetOpen() ? FSGetPathText(screen->GetSheetFile()) : "(none)"; }
    static std::vector<std::string> Trash() { return Listing(Paths::TrashFolder() + "/files"); }
    // The strip's folder, once the loop has run.
    std::string StripFolder()
    {
        auto* strip = dynamic_cast<brindlet::TSheetBrowser*>(screen->GetStrip());
        return strip != nullptr ? strip->GetFolderPath() : "(no strip)";
    }
    // Nothing moved: the sheets where they were, the check box and the
    // preference off again, nothing in the trash, nothing left beside the
    // synced folder's contents.
    void ExpectNothingChanged(const std::vector<std::string>& syncedBefore)
    {
        EXPECT_EQ(SheetFolder(), folder);
        EXPECT_EQ(StripFolder(), folder);
        EXPECT_FALSE(box->IsChecked());
        EXPECT_FALSE(Prefs()->GetBooleanValue("TPreferences.syncUsingDropBox"));
        EXPECT_TRUE(Trash().empty());
        EXPECT_EQ(Listing(synced), syncedBefore);
    }

    std::string first;
    std::string synced;
    std::string cloud;
    TCheckBoxControl* box = nullptr;
};

}  // namespace

TEST_F(SyncedFolderTest, TurnedOnTheSyncedFolderHoldsEverySheetWithThePendingEdit)
{
    EditFirstRow("edited before the move");
    ASSERT_TRUE(screen->HasUnsavedChanges());
    Click("syncUsingDropBox");

    EXPECT_TRUE(box->IsChecked());
    EXPECT_TRUE(Prefs()->GetBooleanValue("TPreferences.syncUsingDropBox"));
    EXPECT_EQ(SheetFolder(), cloud);
    EXPECT_EQ(StripFolder(), cloud);
    EXPECT_EQ(OpenSheetPath(), cloud + "/First.brproj") << "the open sheet goes on from the synced folder";
    EXPECT_EQ(Listing(cloud), Listing(folder));
    EXPECT_EQ(FirstRowText(cloud + "/First.brproj"), "edited before the move");
    EXPECT_EQ(FirstRowText(folder + "/First.brproj"), "edited before the move") << "the local sheets stay";
    EXPECT_EQ(Listing(synced), std::vector<std::string>{"Brindlet"}) << "no copy left half-way";
    EXPECT_TRUE(Trash().empty());
    EXPECT_TRUE(alerts->Alerts().empty());
}

TEST_F(SyncedFolderTest, AFolderAlreadyThereIsTheUsersToSettle)
{
    struct Row {
        const char* answer;
        CFOptionFlags response;
        bool moves;
        std::vector<std::string> cloudAfter;  // empty: the local sheets' names
        std::vector<std::string> trashed;
    };
    const Row rows[] = {
        {"cancel", kCFUserNotificationDefaultResponse, false, {"Old.brproj"}, {}},
        {"use it as it is", kCFUserNotificationAlternateResponse, true, {"Old.brproj"}, {}},
        {"trash it and use the copy", kCFUserNotificationOtherResponse, true, {}, {"Brindlet"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.answer);
        fs::create_directories(cloud);
        std::ofstream(cloud + "/Old.brproj") << Plist("<key>system.objects</key><array/>");
        EditFirstRow(std::string("edited, then ") + row.answer);
        const size_t asked = alerts->Alerts().size();
        alerts->QueueResponse(row.response);
        Click("syncUsingDropBox");

        ASSERT_EQ(alerts->Alerts().size(), asked + 1) << "the question alone";
        EXPECT_EQ(alerts->Alerts().back().header, "There is a sheet folder there already");
        EXPECT_EQ(Listing(cloud), row.cloudAfter.empty() ? Listing(folder) : row.cloudAfter);
        EXPECT_EQ(Trash(), row.trashed);
        if (!row.moves) {
            ExpectNothingChanged({"Brindlet"});
            continue;
        }
        EXPECT_EQ(SheetFolder(), cloud);
        EXPECT_EQ(StripFolder(), cloud);
        EXPECT_TRUE(box->IsChecked());
        if (!row.trashed.empty()) {
            EXPECT_EQ(Listing(Paths::TrashFolder() + "/files/Brindlet"), std::vector<std::string>{"Old.brproj"});
            EXPECT_EQ(FirstRowText(cloud + "/First.brproj"), std::string("edited, then ") + row.answer);
        }
        // Back where the next row starts.
        box->SetChecked(false);
        TTypeDictionary* local = TTypeDictionary::Create();
        const FSRef home = Ref(folder);
        local->SetDataValue("file", sizeof home, &home);
        window->SetProjectFolder(local);
        local->Release();
        ASSERT_TRUE(screen->LoadSheet(Ref(first)));
        fs::remove_all(cloud);
        fs::remove_all(Paths::TrashFolder());
    }
}

TEST_F(SyncedFolderTest, ACopyThatFailsOnTheWaySwitchesNothingAndTrashesNothing)
{
    struct Row {
        const char* name;
        int error;
        bool folderThere;  // the user chose to trash it for the copy
    };
    const Row rows[] = {
        {"read-only synced folder", EROFS, false},
        {"full disk", ENOSPC, false},
        {"full disk, the folder there to be replaced", ENOSPC, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.folderThere) {
            fs::create_directories(cloud);
            std::ofstream(cloud + "/Old.brproj") << "kept";
            alerts->QueueResponse(kCFUserNotificationOtherResponse);
        }
        const std::vector<std::string> before = Listing(synced);
        EditFirstRow(std::string("edited before ") + row.name);
        const size_t shown = alerts->Alerts().size();
        {
            const FileAccess::ScopedWriteRefusal refusal(synced, row.error);
            Click("syncUsingDropBox");
        }
        ExpectNothingChanged(before);
        if (row.folderThere) {
            EXPECT_EQ(Listing(cloud), std::vector<std::string>{"Old.brproj"});
        }
        ASSERT_EQ(alerts->Alerts().size(), shown + (row.folderThere ? 2 : 1)) << "one alert with the error";
        const std::string message = alerts->Alerts().back().message;
        EXPECT_NE(message.find(std::strerror(row.error)), std::string::npos) << message;
        EXPECT_NE(message.find("nothing was moved to the trash"), std::string::npos) << message;
        // The edit was written where it belongs before the copy began.
        EXPECT_FALSE(screen->HasUnsavedChanges());
        EXPECT_EQ(FirstRowText(first), std::string("edited before ") + row.name);
        fs::remove_all(cloud);
    }
}

TEST_F(SyncedFolderTest, TurnedOffTheSheetsComeBackWithTheEditMadeThere)
{
    Click("syncUsingDropBox");
    ASSERT_EQ(SheetFolder(), cloud);
    ASSERT_EQ(OpenSheetPath(), cloud + "/First.brproj");

    // Answered "No": the sheets stay in the synced folder.
    alerts->QueueResponse(kCFUserNotificationAlternateResponse);
    Click("syncUsingDropBox");
    EXPECT_TRUE(box->IsChecked());
    EXPECT_EQ(SheetFolder(), cloud);

    // The way back refused: nothing moves.
    EditFirstRow("edited in the synced folder");
    alerts->QueueResponse(kCFUserNotificationDefaultResponse);  // yes, back
    alerts->QueueResponse(kCFUserNotificationOtherResponse);    // the local folder goes for the copy
    size_t shown = alerts->Alerts().size();
    {
        const FileAccess::ScopedWriteRefusal refusal(Paths::LibraryFolder(), ENOSPC);
        Click("syncUsingDropBox");
    }
    EXPECT_EQ(alerts->Alerts().size(), shown + 3);
    EXPECT_TRUE(box->IsChecked());
    EXPECT_EQ(SheetFolder(), cloud);
    EXPECT_TRUE(Trash().empty());
    EXPECT_EQ(FirstRowText(folder + "/First.brproj"), "a1");

    // Back, the local folder replaced by the synced sheets.
    EditFirstRow("edited again in the synced folder");
    alerts->QueueResponse(kCFUserNotificationDefaultResponse);
    alerts->QueueResponse(kCFUserNotificationOtherResponse);
    shown = alerts->Alerts().size();
    Click("syncUsingDropBox");
    EXPECT_EQ(alerts->Alerts().size(), shown + 2);
    EXPECT_FALSE(box->IsChecked());
    EXPECT_EQ(SheetFolder(), folder);
    EXPECT_EQ(StripFolder(), folder);
    EXPECT_EQ(OpenSheetPath(), folder + "/First.brproj");
    EXPECT_EQ(FirstRowText(folder + "/First.brproj"), "edited again in the synced folder");
    EXPECT_EQ(Trash(), std::vector<std::string>{"Brindlet"}) << "the old local folder, whole";
    EXPECT_EQ(FirstRowText(Paths::TrashFolder() + "/files/Brindlet/First.brproj"), "a1");
    EXPECT_EQ(Listing(cloud), Listing(folder)) << "the synced folder keeps its copy";
}

TEST_F(SyncedFolderTest, TheSyncedFolderIsChosenOnceAndMustBeThere)
{
    // None known: the user picks it; cancelled, nothing happens.
    Prefs()->RemoveValue(brindlet::kSyncFolderKey);
    dialogs->QueueAction(kNavUserActionCancel);
    Click("syncUsingDropBox");
    ASSERT_EQ(dialogs->Dialogs().size(), 1u);
    ExpectNothingChanged({});
    EXPECT_EQ(StoredString(brindlet::kSyncFolderKey), "(none)");

    dialogs->QueueChoice({kNavUserActionChoose, {synced}, {}});
    Click("syncUsingDropBox");
    EXPECT_EQ(StoredString(brindlet::kSyncFolderKey), synced);
    EXPECT_EQ(SheetFolder(), cloud);
    EXPECT_EQ(dialogs->Dialogs().size(), 2u);

    // Known, it is not asked for again. Gone, it is said, and nothing moves.
    TTypeDictionary* local = TTypeDictionary::Create();
    const FSRef home = Ref(folder);
    local->SetDataValue("file", sizeof home, &home);
    window->SetProjectFolder(local);
    local->Release();
    box->SetChecked(false);
    fs::rename(synced, synced + " (disconnected)");
    Click("syncUsingDropBox");
    EXPECT_EQ(dialogs->Dialogs().size(), 2u);
    ASSERT_EQ(alerts->Alerts().size(), 1u);
    EXPECT_EQ(alerts->Alerts()[0].header, "Warning");
    EXPECT_NE(alerts->Alerts()[0].message.find(synced), std::string::npos);
    EXPECT_EQ(SheetFolder(), folder);
    EXPECT_TRUE(Trash().empty());

    // Already the sheet folder: said, nothing else.
    fs::rename(synced + " (disconnected)", synced);
    Prefs()->SetTypeValue("project-folder", CFRef<CFStringRef>(CFStringCreateWithUTF8(cloud)).get());
    box->SetChecked(false);
    Click("syncUsingDropBox");
    ASSERT_EQ(alerts->Alerts().size(), 2u);
    EXPECT_EQ(alerts->Alerts()[1].header, "Note");
    EXPECT_EQ(SheetFolder(), cloud);
}
