// Single cards across the sheet's boundary: a text file imported as a
// task-list card, a card's text exported to a text file (whole or not at
// all, even when the program is killed while it writes), and card files
// placed on the open sheet, linked to them or moved to the trash.
#include "SheetTestSupport.h"

#include <Sources/Interface/UCardFileDialogs.h>

#include <AppKit/CFUserNotification.h>
#include <CarbonCore/CarbonEvents.h>
#include <ChildProcess.h>
#include <HIToolbox/NavigationTesting.h>
#include <SpriteEngine/Additions/SCTextField.h>
#include <Support/FileAccess.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

using brindlet::TBrindlet;

namespace {

namespace fs = std::filesystem;

std::string ReadBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

std::string Text(CFStringRef text)
{
    return text != nullptr ? CFStringToUTF8(text) : std::string();
}

// The rows of a task-list card, every level, each as its depth in tabs and
// its text.
std::vector<std::string> RowTexts(TBrindlet* card)
{
    std::vector<std::string> texts;
    TArray* rows = card->GetOutline()->CopyTasks();
    for (void* value : *rows) {
        auto* row = static_cast<brindlet::TTask*>(value);
        std::string indent;
        for (brindlet::TTask* parent = row->GetParent(); parent != nullptr && parent->GetParent() != nullptr;
             parent = parent->GetParent())
            indent += "\t";
        texts.push_back(indent + Text(row->GetText()));
    }
    rows->Release();
    return texts;
}

std::string UUIDText(CFUUIDRef uuid)
{
    CFStringRef text = uuid != nullptr ? CFUUIDCreateString(nullptr, uuid) : nullptr;
    const std::string result = Text(text);
    if (text != nullptr)
        CFRelease(text);
    return result;
}

class CardFileTest : public SheetFixture {
protected:
    void SetUp() override
    {
        SheetFixture::SetUp();
        sheet = WriteSheet("Cards.brproj", "");
        ASSERT_TRUE(screen->LoadSheet(Ref(sheet)));
    }
    void TearDown() override
    {
        TEditSession::StopEditing();
        SheetFixture::TearDown();
    }

    // A task-list card of the rows on the sheet, focused.
    TBrindlet* NewList(const char* title, std::initializer_list<const char*> rows)
    {
        TBrindlet* card = TBrindlet::CreateUntitled(screen->GetMainLayer());
        TEditSession::StopEditing();
        card->SetTitle(CFSTR(title));
        for (const char* text : rows)
            card->AddTask(CFSTR(text), brindlet::kInsertLast);
        card->GiveFocus();
        return card;
    }
    // A card file of a card made and taken off the sheet again.
    std::string WriteCardFile(const char* title, std::initializer_list<const char*> rows)
    {
        TBrindlet* card = NewList(title, rows);
        std::string written;
        EXPECT_EQ(card->WriteCardFile(scope.Home() / "home", CFSTR(title), &written), noErr);
        screen->ClearCards();
        screen->SaveSheet();
        return written;
    }
    // The identifiers of every card and row on the sheet, in layer order.
    std::vector<std::string> Identifiers()
    {
        std::vector<std::string> identifiers;
        for (TBrindlet* card : Cards()) {
            identifiers.push_back(UUIDText(card->GetUUID()));
            TArray* rows = card->GetOutline()->CopyTasks();
            for (void* row : *rows)
                identifiers.push_back(UUIDText(static_cast<brindlet::TTask*>(row)->GetUUID()));
            rows->Release();
        }
        return identifiers;
    }

    std::string sheet;
};

// "Import Card": a text file's lines, whatever ends them, become the rows
// of a new 300 × 500 card titled with the name the dialog gave.
TEST_F(CardFileTest, AnImportedTextFileBecomesATaskListOfItsLines)
{
    const std::string notes = scope.Home() / "home/Notes.txt";
    std::ofstream(notes, std::ios::binary) << "Buy milk\r\nCall Anna\r\n\tabout Friday\r\nÜberblick ✓\r\n";
    NavDialogScript dialogs;
    dialogs.QueueChoice({kNavUserActionOpen, {notes}, ""});
    screen->ImportCard();
    ASSERT_EQ(dialogs.Dialogs().size(), 1u);
    EXPECT_EQ(dialogs.Dialogs()[0].title, "Import Card");
    EXPECT_EQ(dialogs.Dialogs()[0].typeIdentifiers, std::vector<std::string>{"public.plain-text"});

    const std::vector<TBrindlet*> cards = Cards();
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(Text(cards[0]->GetTitle()), "Notes.txt");
    EXPECT_EQ(cards[0]->GetSize().width, 300);
    EXPECT_EQ(cards[0]->GetSize().height, 500);
    EXPECT_EQ(RowTexts(cards[0]), (std::vector<std::string>{"Buy milk", "Call Anna", "\tabout Friday", "Überblick ✓"}));
    screen->SaveSheet();
    EXPECT_EQ(FirstRowText(sheet), "Buy milk") << "the card is the sheet's";
}

// "Export Card": the card's text in UTF-8 under the name the user chose,
// the card's title proposed.
TEST_F(CardFileTest, AnExportedCardIsItsTextInUTF8)
{
    NewList("Plans", {"Überblick ✓", "Zweiter Schritt"});
    const std::string folderPath = scope.Home() / "home";
    NavDialogScript dialogs;
    dialogs.QueueChoice({kNavUserActionSaveAs, {folderPath}, "Plans.txt"});
    screen->ExportCard();
    ASSERT_EQ(dialogs.Dialogs().size(), 1u);
    EXPECT_EQ(dialogs.Dialogs()[0].title, "Export Card");
    EXPECT_EQ(dialogs.Dialogs()[0].saveFileName, "Plans.txt");
    EXPECT_EQ(ReadBytes(folderPath + "/Plans.txt"), "- \xC3\x9C"
                                                    "berblick \xE2\x9C\x93\n- Zweiter Schritt\n");

    // A folder that refuses the write: the user is told, nothing is left.
    CFUserNotificationScript alerts;
    {
        FileAccess::ScopedWriteRefusal refusal(folderPath, EACCES);
        dialogs.QueueChoice({kNavUserActionSaveAs, {folderPath}, "Refused.txt"});
        screen->ExportCard();
    }
    ASSERT_EQ(alerts.Alerts().size(), 1u);
    EXPECT_NE(alerts.Alerts()[0].message.find(folderPath + "/Refused.txt"), std::string::npos);
    EXPECT_FALSE(fs::exists(folderPath + "/Refused.txt"));
}

// Exports the text of BRINDLET_EXPORT_TEXT's length over and over into
// BRINDLET_EXPORT_FILE, each time all one letter, the next letter each
// time, until it is killed.
TEST(CardExportKill, DISABLED_ExportsUntilKilled)
{
    const char* file = std::getenv("BRINDLET_EXPORT_FILE");
    ASSERT_NE(file, nullptr);
    const fs::path target(file);
    FSRef folder{};
    ASSERT_TRUE(FSGetPathRef(ShortString(target.parent_path().string()), folder));
    const CFStringRef name = CFStringCreateWithUTF8(target.filename().string());
    for (char letter = 'A';; letter = letter == 'Z' ? 'A' : char(letter + 1)) {
        brindlet::TExportCardDialog* dialog = brindlet::TExportCardDialog::Create();
        const CFStringRef text = CFStringCreateWithUTF8(std::string(4 << 20, letter));
        dialog->SetText(text);
        CFRelease(text);
        std::string path;
        ASSERT_EQ(dialog->WriteText(folder, name, path), 0);
        dialog->Release();
    }
}

// Killed while it writes, an export leaves the old file or the new one,
// whole; never a mixture or a cut.
TEST(CardExportKill, AKillDuringTheWriteLeavesTheOldFileOrTheNewOne)
{
    ScratchFolder folder;
    const std::string file = folder / "Export.txt";
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ChildProcess::Options options;
        options.environment = {{"BRINDLET_EXPORT_FILE", file}};
        ChildProcess writer("CardExportKill.DISABLED_ExportsUntilKilled", std::move(options));
        ASSERT_TRUE(writer.Started());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!fs::exists(file) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(40 + 70 * round));
        writer.Kill();
        writer.Wait();
        const std::string bytes = ReadBytes(file);
        ASSERT_EQ(bytes.size(), size_t(4 << 20));
        EXPECT_EQ(bytes.find_first_not_of(bytes[0]), std::string::npos) << "one write, whole";
    }
}

// A card file declined for deletion stays, its cards linked to it: "save"
// writes a card back into it.
TEST_F(CardFileTest, ACardFileKeptLinksItsCardsAndSaveWritesBack)
{
    const std::string file = WriteCardFile("Errands", {"Post office"});
    CFUserNotificationScript alerts;
    alerts.QueueResponse(kCFUserNotificationAlternateResponse);
    application_->Get()->GetWindow()->OpenCard(Ref(file));
    ASSERT_EQ(alerts.Alerts().size(), 1u);
    EXPECT_EQ(alerts.Alerts()[0].header, "Delete Card");
    EXPECT_NE(alerts.Alerts()[0].message.find("Cards"), std::string::npos) << "names the open sheet";
    const std::vector<TBrindlet*> cards = Cards();
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(Text(cards[0]->GetExternalFile()), file);
    EXPECT_EQ(screen->GetFocusedCard(), cards[0]);

    // File › Save as its key sends it: to the desktop window first, which
    // leaves it to the card.
    EditFirstRow("Post office, then bank");
    HICommand save{};
    save.commandID = FourCC("save");
    EventRef event = nullptr;
    CreateEvent(nullptr, kEventClassCommand, kEventCommandProcess, GetCurrentEventTime(), 0, &event);
    SetEventParameter(event, kEventParamDirectObject, typeHICommand, sizeof save, &save);
    EXPECT_EQ(SendEventToEventTarget(event, GetWindowEventTarget(application_->Get()->GetWindow()->GetWindowRef())),
              noErr);
    ReleaseEvent(event);
    EXPECT_EQ(FirstRowText(file), "Post office, then bank");
    EXPECT_TRUE(fs::exists(file));
}

// Accepted, the file goes to the trash once the sheet holds its cards;
// a file that cannot be read places nothing and stays as it is.
TEST_F(CardFileTest, ACardFileGoesToTheTrashOnlyOnceItsCardsAreSaved)
{
    const std::string file = WriteCardFile("Errands", {"Post office"});
    const std::string trashed = scope.Home() / "data/Trash/files/Errands.brcard";
    {
        CFUserNotificationScript alerts;
        alerts.QueueResponse(kCFUserNotificationDefaultResponse);
        application_->Get()->GetWindow()->OpenCard(Ref(file));
        EXPECT_FALSE(fs::exists(file));
        EXPECT_TRUE(fs::exists(trashed));
        EXPECT_FALSE(screen->IsModified());
        EXPECT_EQ(FirstRowText(sheet), "Post office") << "saved before the file went";
        ASSERT_EQ(Cards().size(), 1u);
        EXPECT_EQ(Cards()[0]->GetExternalFile(), nullptr);
    }

    // Cut short: no question, nothing placed, the file as it was.
    const std::string whole = ReadBytes(trashed);
    const std::string truncated = scope.Home() / "home/Truncated.brcard";
    std::ofstream(truncated, std::ios::binary) << whole.substr(0, whole.size() / 2);
    CFUserNotificationScript alerts;
    application_->Get()->GetWindow()->OpenCard(Ref(truncated));
    ASSERT_EQ(alerts.Alerts().size(), 1u);
    EXPECT_EQ(alerts.Alerts()[0].header, "Error");
    EXPECT_NE(alerts.Alerts()[0].message.find(truncated), std::string::npos);
    EXPECT_EQ(Cards().size(), 1u);
    EXPECT_EQ(ReadBytes(truncated), whole.substr(0, whole.size() / 2));
}

// The same file opened twice: the second copy's card and rows get
// identifiers of their own, and only the first stays linked to the file.
TEST_F(CardFileTest, ACardFileOpenedTwicePutsNoIdentifierTwiceOnTheSheet)
{
    const std::string file = WriteCardFile("Errands", {"Post office", "Bank"});
    CFUserNotificationScript alerts;
    alerts.QueueResponse(kCFUserNotificationAlternateResponse);
    alerts.QueueResponse(kCFUserNotificationAlternateResponse);
    application_->Get()->GetWindow()->OpenCard(Ref(file));
    application_->Get()->GetWindow()->OpenCard(Ref(file));
    const std::vector<TBrindlet*> cards = Cards();
    ASSERT_EQ(cards.size(), 2u);
    const std::vector<std::string> identifiers = Identifiers();
    EXPECT_EQ(identifiers.size(), 6u);
    EXPECT_EQ(std::set<std::string>(identifiers.begin(), identifiers.end()).size(), identifiers.size());
    EXPECT_EQ(Text(cards[0]->GetExternalFile()), file);
    EXPECT_EQ(cards[1]->GetExternalFile(), nullptr);
    EXPECT_EQ(RowTexts(cards[1]), (std::vector<std::string>{"Post office", "Bank"}));

    // The open dialog shows sheets and card files only.
    brindlet::TOpenDialog* dialog = brindlet::TOpenDialog::Create();
    for (const auto& [name, shown] : {std::pair{"a.brproj", true},
                                      {"a.brcard", true},
                                      {"a.txt", false},
                                      {"a.brcard.txt", false},
                                      {"brcard", false}}) {
        SCOPED_TRACE(name);
        const std::string path = scope.Home() / (std::string("home/") + name);
        std::ofstream(path) << "x";
        EXPECT_EQ(dialog->HandleFilterDocument(Ref(path)), shown);
    }
    dialog->Release();
}

// Without an open sheet a card file places nothing.
TEST_F(CardFileTest, ACardFileWithoutAnOpenSheetPlacesNothing)
{
    const std::string file = WriteCardFile("Errands", {"Post office"});
    screen->CloseSheet();
    CFUserNotificationScript alerts;
    application_->Get()->GetWindow()->OpenCard(Ref(file));
    ASSERT_EQ(alerts.Alerts().size(), 1u);
    EXPECT_EQ(alerts.Alerts()[0].header, "No Sheet");
    EXPECT_TRUE(Cards().empty());
    EXPECT_TRUE(fs::exists(file));
}

}  // namespace
