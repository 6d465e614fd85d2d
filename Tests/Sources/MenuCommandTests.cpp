// The menu bar of the desktop program: each item's state after the focused
// card and row, the way a command travels (the desktop window, the
// application, the screen: the focused card, the text editing session, the
// undo manager, the screen's table), commands that come by key whatever the
// menu shows, showing the sheet folder, and quitting.
#include "SheetTestSupport.h"

#include <Sources/Cards/UQuillet.h>
#include <Sources/Interface/Monitors.h>
#include <Sources/Tasks/UCalendarCard.h>

#include <AppKit/CFUserNotification.h>
#include <CarbonCore/CarbonEvents.h>
#include <CoreServices/LaunchServices.h>
#include <PrintCore/PMApplication.h>
#include <RunUntil.h>
#include <SpriteEngine/Additions/SCTextField.h>
#include <Support/FileAccess.h>
#include <Units/Classes/TUndoManagerUnit.h>

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QGuiApplication>
#include <QUrl>

#include <filesystem>
#include <functional>
#include <set>

using brindlet::TBrindlet;
using brindlet::TCalendarCard;

namespace {

// The command code of four characters given at run time.
UInt32 CodeOf(const char* text)
{
    return (UInt32(UInt8(text[0])) << 24) | (UInt32(UInt8(text[1])) << 16) | (UInt32(UInt8(text[2])) << 8) |
           UInt32(UInt8(text[3]));
}

// A task-list card that may be locked against changes.
class TLockedList : public TBrindlet {
    BRINDLET_CLASS(TLockedList, TBrindlet)

public:
    Boolean IsEditable() override { return !locked; }
    bool locked = false;

protected:
    TLockedList() = default;
};

BRINDLET_DEFINE_CLASS(TLockedList, TBrindlet)

// A card that writes down the commands it is offered and takes those it
// is told to; the target of an undo action too.
class TTraceCard : public TCardProtocol {
    BRINDLET_CLASS(TTraceCard, TCardProtocol)

public:
    static TTraceCard* Make(TSpriteLayerProtocol* layer, std::vector<std::string>* trace)
    {
        TTraceCard* card = AllocateInstance<TTraceCard>();
        card->trace_ = trace;
        card->SetLayer(layer);
        card->Initialize();
        card->SetSize(60, 40);
        card->RegisterMethod(kUndoActionMethod, BRINDLET_METHOD(TTraceCard, HandleUndoAction));
        return card;
    }
    void ProcessCommand(const HICommandExtended& command, EventRef, OSStatus& status) override
    {
        trace_->push_back("card " + FourCCText(command.commandID));
        if (takes.count(command.commandID) > 0)
            status = noErr;
    }
    void HandleUndoAction(TDictionary*) { trace_->push_back("undo manager"); }
    static std::string FourCCText(UInt32 code)
    {
        return {char(code >> 24), char(code >> 16), char(code >> 8), char(code)};
    }
    std::set<UInt32> takes;

protected:
    TTraceCard() = default;

private:
    std::vector<std::string>* trace_ = nullptr;
};

BRINDLET_DEFINE_CLASS(TTraceCard, TCardProtocol)

// A file manager of the test's own on the session bus: the folders it is
// asked to show.
class FakeFileManager : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.member() != QLatin1String("ShowFolders"))
            return false;
        shown.push_back(message.arguments().value(0).toStringList());
        connection.send(message.createReply());
        return true;
    }
    std::vector<QStringList> shown;
};

// URLs that would have left the program.
struct RecordingLauncher {
    RecordingLauncher()
    {
        LSLauncher launcher;
        launcher.openURL = [this](const std::string& url) {
            urls.push_back(url);
            return true;
        };
        LSSetLauncher(&launcher);
    }
    ~RecordingLauncher() { LSSetLauncher(nullptr); }
    std::vector<std::string> urls;
};

// Each row is a state a user meets and the items of the card, row and note
// menus as the menu bar shows them then ("+" enabled, "*" checked, the text
// of an item that renames).
struct FocusRow {
    const char* focus;
    std::function<void()> make;
    const char* items;
};

class MenuCommandTest : public SheetFixture {
protected:
    void SetUp() override
    {
        SheetFixture::SetUp();
        RegisterClass(TLockedList::StaticClass());
        RegisterClass(TTraceCard::StaticClass());
        // What the clipboard holds decides what may be pasted.
        QGuiApplication::clipboard()->clear();
        sheet = WriteSheet("Menus.brproj", "");
        ASSERT_TRUE(screen->LoadSheet(Ref(sheet)));
    }
    void TearDown() override
    {
        TEditSession::StopEditing();
        SheetFixture::TearDown();
    }

    HICommandExtended Command(const char* code)
    {
        HICommandExtended command{};
        command.commandID = CodeOf(code);
        command.attributes = kHICommandFromMenu;
        EXPECT_EQ(GetIndMenuItemWithCommandID(nullptr, command.commandID, 1, &command.source.menu.menuRef,
                                              &command.source.menu.menuItemIndex),
                  noErr)
            << "the menu bar has " << code;
        return command;
    }
    // The item's state as the application leaves it: "+" enabled or "-",
    // the code, "*" when checked, and the text of items that rename.
    std::string Describe(const char* code)
    {
        const HICommandExtended command = Command(code);
        MenuRef menu = command.source.menu.menuRef;
        const MenuItemIndex index = command.source.menu.menuItemIndex;
        OSStatus status = eventNotHandledErr;
        application_->Get()->UpdateCommandStatus(command, nullptr, status);
        CharParameter mark = 0;
        GetItemMark(menu, index, &mark);
        const bool enabled = IsMenuItemEnabled(menu, index);
        std::string text = std::string(enabled ? "+" : "-") + code + (mark != 0 ? "*" : "");
        // A disabled note item keeps whatever text it had last.
        const std::string name(code);
        if (name == "tggt" || name == "desk" || name == "tprj" || (enabled && (name == "cmpt" || name == "tged"))) {
            CFStringRef title = nullptr;
            CopyMenuItemTextAsCFString(menu, index, &title);
            text += "(" + CFStringToUTF8(title) + ")";
            CFRelease(title);
        }
        return text;
    }
    std::string DescribeAll(std::initializer_list<const char*> codes)
    {
        std::string text;
        for (const char* code : codes)
            text += (text.empty() ? "" : " ") + Describe(code);
        return text;
    }
    OSStatus Send(const char* code)
    {
        OSStatus status = eventNotHandledErr;
        application_->Get()->ProcessCommand(Command(code), nullptr, status);
        return status;
    }
    // A new card of the class, focused, its title no longer being edited.
    template <typename T>
    T* NewCard()
    {
        T* card = TCard::CreateUntitled<T>(screen->GetMainLayer());
        TEditSession::StopEditing();
        card->GiveFocus();
        // A note card starts editing its page as it takes the focus.
        TEditSession::StopEditing();
        return card;
    }

    void CheckFocusRows(const std::vector<FocusRow>& rows);

    std::string sheet;
};

void MenuCommandTest::CheckFocusRows(const std::vector<FocusRow>& rows)
{
    for (const FocusRow& row : rows) {
        SCOPED_TRACE(row.focus);
        screen->ClearCards();
        row.make();
        TEditSession::StopEditing();
        EXPECT_EQ(
            DescribeAll({"adsp", "expo", "rmim", "bmsf", "tedt", "stf_", "stfa", "stfm", "toct", "pstt", "tggt", "cmpt",
                         "tged", "save", "svas", "padd", "pnxt", "copy", "past", "dupc", "tsbl", "tphi", "teii"}),
            row.items);
    }
}

TEST_F(MenuCommandTest, TheItemsFollowTheFocusedTaskListAndRow)
{
    CheckFocusRows({
        {"nothing", [&] { screen->ClearFocus(); },
         "-adsp -expo -rmim +bmsf -tedt -stf_ +stfa +stfm -toct -pstt -tggt(Open Tab) -cmpt -tged -save -svas -padd "
         "-pnxt -copy -past +dupc -tsbl -tphi -teii"},
        {"task-list card", [&] { NewCard<TBrindlet>(); },
         "+adsp +expo -rmim +bmsf* -tedt +stf_ +stfa* +stfm +toct -pstt -tggt(Open Tab) -cmpt -tged -save +svas -padd "
         "-pnxt -copy -past +dupc -tsbl -tphi -teii"},
        {"task-list card, row selected",
         [&] {
             // The filters first: changing one lets go of the selection.
             TBrindlet* card = NewCard<TBrindlet>();
             card->SetHideCompletedTasks(true);
             brindlet::TTask* row = card->AddTask(CFSTR("Row"), brindlet::kInsertLast);
             TaskStyleInfo style = row->GetStyle();
             style.bold = true;
             style.priority = 4;
             row->SetStyle(style);
         },
         "+adsp +expo -rmim +bmsf* +tedt +stf_ +stfa* +stfm +toct* -pstt -tggt(Open Tab) -cmpt -tged -save +svas "
         "-padd -pnxt +copy -past +dupc +tsbl* +tphi* -teii"},
        {"task-list card that cannot be edited, row selected",
         [&] {
             TLockedList* card = NewCard<TLockedList>();
             card->SetShowTasksFrom(3);
             card->AddTask(CFSTR("Row"), brindlet::kInsertLast);
             card->locked = true;
         },
         "+adsp +expo -rmim +bmsf* -tedt +stf_ +stfa +stfm* -toct -pstt -tggt(Open Tab) -cmpt -tged -save +svas -padd "
         "-pnxt -copy -past -dupc -tsbl -tphi +teii"},
        {"calendar card", [&] { NewCard<TCalendarCard>(); },
         "+adsp +expo -rmim +bmsf* -tedt +stf_ +stfa* +stfm +toct -pstt -tggt(Open Tab) -cmpt -tged -save -svas -padd "
         "-pnxt -copy -past -dupc -tsbl -tphi -teii"},
    });
}

TEST_F(MenuCommandTest, TheItemsFollowTheFocusedNoteAndTab)
{
    CheckFocusRows({
        {"note card, rich text", [&] { NewCard<TQuillet>(); },
         "-adsp +expo -rmim +bmsf* -tedt -stf_ +stfa +stfm -toct -pstt -tggt(Open Tab) +cmpt(Make Plain Text) "
         "+tged(Prevent Editing) -save +svas +padd -pnxt -copy -past +dupc -tsbl -tphi -teii"},
        {"note card, plain text, editing prevented",
         [&] {
             TQuillet* note = NewCard<TQuillet>();
             note->ConvertFormat(kQuilletPlainText);
             note->SetPreventEditing(true);
         },
         "-adsp +expo -rmim +bmsf* -tedt -stf_ +stfa +stfm -toct -pstt -tggt(Open Tab) +cmpt(Make Rich Text) "
         "+tged(Allow Editing) -save +svas +padd -pnxt -copy -past +dupc -tsbl -tphi -teii"},
        {"note card of two pages", [&] { NewCard<TQuillet>()->AddPage(); },
         "-adsp +expo -rmim +bmsf* -tedt -stf_ +stfa +stfm -toct -pstt -tggt(Open Tab) +cmpt(Make Plain Text) "
         "+tged(Prevent Editing) -save +svas +padd +pnxt -copy -past +dupc -tsbl -tphi -teii"},
        {"open tab",
         [&] {
             TBrindlet* card = NewCard<TBrindlet>();
             card->SetTabEdge(1, true);
             card->SetBackgroundImageMode(kBackgroundCenter);
         },
         "+adsp +expo -rmim +bmsf -tedt +stf_ +stfa* +stfm +toct -pstt +tggt(Close Tab) -cmpt -tged -save +svas -padd "
         "-pnxt -copy -past +dupc -tsbl -tphi -teii"},
        {"closed tab", [&] { NewCard<TBrindlet>()->SetTabEdge(3, false); },
         "+adsp +expo -rmim +bmsf* -tedt +stf_ +stfa* +stfm +toct -pstt +tggt(Open Tab) -cmpt -tged -save +svas -padd "
         "-pnxt -copy -past +dupc -tsbl -tphi -teii"},
    });
}

// What the user sees of the desktop and the strip in the item's own text.
TEST_F(MenuCommandTest, TheDesktopAndSheetsItemsSayWhatTheyWillDo)
{
    TPreferenceHandlerApplication* preferences = TApplication::Prefs();
    preferences->SetBooleanValue("TPreferences.hideDesktop", false);
    preferences->SetBooleanValue("projects-open", true);
    EXPECT_EQ(DescribeAll({"desk", "tprj"}), "+desk(Cover Desktop) +tprj(Hide Sheets)");
    EXPECT_EQ(Send("desk"), noErr);
    EXPECT_TRUE(preferences->GetBooleanValue("TPreferences.hideDesktop"));
    EXPECT_EQ(Describe("desk"), "+desk(Expose Desktop)");
    Send("desk");
    EXPECT_EQ(Describe("desk"), "+desk(Cover Desktop)");
    preferences->SetBooleanValue("projects-open", false);
    EXPECT_EQ(Describe("tprj"), "+tprj(Show Sheets)");

    // The sheet folder gone: what needs it is off.
    std::filesystem::rename(folder, folder + ".away");
    EXPECT_EQ(DescribeAll({"gtsf", "newp", "tprj"}), "-gtsf -newp -tprj(Show Sheets)");
    std::filesystem::rename(folder + ".away", folder);
    EXPECT_EQ(DescribeAll({"gtsf", "newp"}), "+gtsf +newp");
}

// A command the focused card takes goes no further; one it leaves meets
// the editing session, then the undo manager, then the screen's table.
TEST_F(MenuCommandTest, ACommandMeetsTheCardTheSessionTheUndoManagerAndTheScreenInTurn)
{
    struct Row {
        const char* what;
        const char* code;
        bool cardTakes;
        bool editing;
        std::vector<std::string> trace;
        size_t cardsAfter;  // the cards on the sheet once it went through
    };
    const Row rows[] = {
        {"the card takes it", "undo", true, false, {"card undo"}, 1},
        {"the session takes it while text is edited", "undo", false, true, {"card undo"}, 1},
        {"the undo manager takes it", "undo", false, false, {"card undo", "undo manager"}, 1},
        {"the screen's table takes it", "newt", false, false, {"card newt"}, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        screen->ClearCards();
        std::vector<std::string> trace;
        TTraceCard* card = TTraceCard::Make(screen->GetMainLayer(), &trace);
        if (row.cardTakes)
            card->takes.insert(CodeOf(row.code));
        card->GiveFocus();
        TUndoManager::SharedManager()->RemoveAllActions();
        TUndoManager::SharedManager()->AppendAction("Trace", card, nullptr);
        if (row.editing)
            TEditSession::StartEditing(CFSTR("typed"), nullptr, CGRectMake(10, 10, 120, 20), 9, screen);
        EXPECT_EQ(Send(row.code), noErr);
        TEditSession::StopEditing();
        EXPECT_EQ(trace, row.trace);
        TObjectArray* sprites = screen->GetMainLayer()->CopyTable();
        EXPECT_EQ(size_t(sprites->Count()), row.cardsAfter);
        sprites->Release();
        TUndoManager::SharedManager()->RemoveAllActions();
    }
}

// A key equivalent sends a command whatever the menu shows: each checks
// what it needs and does nothing without it.
TEST_F(MenuCommandTest, ACommandWithoutWhatItNeedsChangesNothing)
{
    TQuillet* note = NewCard<TQuillet>();
    PMPrintScript printing;
    CFUserNotificationScript alerts;
    for (const char* code : {"adsp", "adtf", "pstt", "toct", "pnxt", "prmv", "cut ", "sdel", "sren", "stfm"})
        EXPECT_EQ(Send(code), noErr) << code;
    EXPECT_EQ(note->CountPages(), 1);
    EXPECT_FALSE(TEditSession::IsEditing()) << "no sheet's name is being edited";
    EXPECT_TRUE(alerts.Alerts().empty());

    // Without an open sheet: no card, no printing, the user told why.
    screen->CloseSheet();
    ASSERT_FALSE(screen->IsSheetOpen());
    Send("newt");
    Send("prnt");
    TObjectArray* sprites = screen->GetMainLayer()->CopySpritesWithClass(TCard::StaticClass());
    EXPECT_EQ(sprites->Count(), 0);
    sprites->Release();
    EXPECT_TRUE(printing.Dialogs().empty());
    ASSERT_EQ(alerts.Alerts().size(), 1u);
    EXPECT_EQ(alerts.Alerts()[0].header, "Error");
    EXPECT_EQ(alerts.Alerts()[0].message, "There is no open sheet to add the card to.");
}

// Page setup, the sheet and the focused card go through the print
// dialogs, each job named after what it prints.
TEST_F(MenuCommandTest, PrintingGoesThroughThePrintDialogs)
{
    TBrindlet* card = NewCard<TBrindlet>();
    card->SetTitle(CFSTR("Errands"));
    PMPrintScript printing;
    printing.QueuePageSetup({false, {}, {}});
    printing.QueuePrint({false, "", {}});
    printing.QueuePrint({false, "", {}});
    for (const char* code : {"page", "prnt", "prtc"})
        EXPECT_EQ(Send(code), noErr) << code;
    ASSERT_EQ(printing.Dialogs().size(), 3u);
    EXPECT_EQ(printing.Dialogs()[0].kind, PMPrintScript::Dialog::Kind::PageSetup);
    EXPECT_EQ(printing.Dialogs()[1].kind, PMPrintScript::Dialog::Kind::Print);
    EXPECT_EQ(printing.Dialogs()[1].jobName, "Menus");
    EXPECT_EQ(printing.Dialogs()[2].jobName, "Errands");
    EXPECT_FALSE(screen->IsPrinting()) << "the card's printed form is drawn only while it prints";
}

// The sheet folder goes to the file manager as one URI, whatever its name
// holds; without a file manager on the bus, to the opener as one argument.
TEST_F(MenuCommandTest, ShowSheetFolderAsksTheFileManagerForExactlyThatFolder)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no session bus (run under scripts/with-test-env.sh)";
    const std::string odd = scope.Home() / "it's; \"x\" $(id)";
    std::filesystem::create_directories(odd);
    TApplication::Prefs()->SetStringValue("project-folder", ShortString(odd));
    const QString uri = QUrl::fromLocalFile(QString::fromStdString(odd)).toString(QUrl::FullyEncoded);
    RecordingLauncher launcher;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fake-file-manager");
        ASSERT_TRUE(bus.isConnected());
        FakeFileManager manager;
        ASSERT_TRUE(bus.registerVirtualObject("/org/freedesktop/FileManager1", &manager));
        ASSERT_TRUE(bus.registerService("org.freedesktop.FileManager1"));
        EXPECT_EQ(Send("gtsf"), noErr);
        EXPECT_TRUE(RunUntil([&] { return !manager.shown.empty(); }, 10));
        ASSERT_EQ(manager.shown.size(), 1u);
        EXPECT_EQ(manager.shown[0], QStringList{uri});
        bus.unregisterService("org.freedesktop.FileManager1");
        bus.unregisterObject("/org/freedesktop/FileManager1");
    }
    QDBusConnection::disconnectFromBus("fake-file-manager");
    EXPECT_TRUE(launcher.urls.empty());
    Send("gtsf");
    EXPECT_EQ(launcher.urls, std::vector<std::string>{uri.toStdString()});
}

// Quitting: the desktop window writes what was typed, then the command
// goes on to the application's own quit; a user who stays with changes
// the sheet cannot take keeps the program running.
TEST_F(MenuCommandTest, QuitReachesTheApplicationAfterTheWindowHasSavedTheSheet)
{
    TEditSession::StopEditing();
    const std::string path = WriteSheet("Quit.brproj", Card("Plans", Row("TTask", "before")));
    ASSERT_TRUE(screen->LoadSheet(Ref(path)));
    struct Seen {
        std::string path;
        std::vector<std::string> rows;
    } seen{path, {}};
    CFNotificationCenterAddObserver(
        CFNotificationCenterGetLocalCenter(), &seen,
        [](CFNotificationCenterRef, void* observer, CFStringRef, const void*, CFDictionaryRef) {
            auto* what = static_cast<Seen*>(observer);
            what->rows.push_back(FirstRowText(what->path));
        },
        CFSTR("application.quitting"), nullptr, CFNotificationSuspensionBehaviorDeliverImmediately);
    // The command as its key sends it to the window that has the keyboard.
    auto quit = [&](WindowRef window) {
        HICommand command{};
        command.commandID = kHICommandQuit;
        EventRef event = nullptr;
        CreateEvent(nullptr, kEventClassCommand, kEventCommandProcess, GetCurrentEventTime(), 0, &event);
        SetEventParameter(event, kEventParamDirectObject, typeHICommand, sizeof command, &command);
        const OSStatus status = SendEventToEventTarget(event, GetWindowEventTarget(window));
        ReleaseEvent(event);
        return status;
    };
    WindowRef desktop = application_->Get()->GetWindow()->GetWindowRef();

    // Changes that cannot be written, and the user stays.
    EditFirstRow("kept here");
    brindlet::TScreen::SetUnsavedChooser(
        [](brindlet::SheetLeaving, CFStringRef) { return brindlet::UnsavedChoice::Cancel; });
    {
        FileAccess::ScopedWriteRefusal refusal(folder, EACCES);
        EXPECT_EQ(quit(desktop), noErr);
    }
    EXPECT_TRUE(seen.rows.empty()) << "the application never heard of it";
    EXPECT_EQ(FirstRowText(path), "before");

    brindlet::TScreen::SetUnsavedChooser(nullptr);
    EditFirstRow("typed last");
    quit(desktop);
    EXPECT_EQ(seen.rows, std::vector<std::string>{"typed last"});
    EXPECT_EQ(FirstRowText(path), "typed last");

    // With another window in front, the desktop window is asked all the same.
    ApplicationQuitting = false;
    EditFirstRow("typed with the chooser open");
    HICommandExtended choose{};
    choose.commandID = FourCC("mlds");
    OSStatus status = eventNotHandledErr;
    application_->Get()->GetWindow()->ProcessCommand(choose, nullptr, status);
    ASSERT_NE(brindlet::TMonitorWindow::Current(), nullptr);
    quit(brindlet::TMonitorWindow::Current()->GetWindowRef());
    EXPECT_EQ(seen.rows, (std::vector<std::string>{"typed last", "typed with the chooser open"}));
    EXPECT_EQ(brindlet::TMonitorWindow::Current(), nullptr) << "the chooser closed with the quit";
    CFNotificationCenterRemoveEveryObserver(CFNotificationCenterGetLocalCenter(), &seen);
    // The loop the quit left is not running here: its next run returns at once.
    RunApplicationEventLoop();
}

}  // namespace
