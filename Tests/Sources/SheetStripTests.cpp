// The sheet strip in the started program: which files get cells, how the
// cells are laid out and drawn, what another program's changes do, cards
// dropped on a cell, renaming and the trash. Sheets are written by hand
// into the scratch home's sheet folder, as another program would.
#include "SheetTestSupport.h"

#include <Sources/Interface/USheetBrowser.h>
#include <SpriteEngine/Additions/SCTextField.h>

#include <AppKit/CFUserNotification.h>
#include <CGTestSupport.h>
#include <CoreGraphics/CGImageQt.h>
#include <CoreServices/LaunchServices.h>
#include <HIToolbox/Menus.h>
#include <RunUntil.h>
#include <Support/Clock.h>

#include <QBuffer>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <sstream>

using brindlet::TScreen;
using brindlet::TSheetBrowser;
using brindlet::TSheetCell;

namespace fs = std::filesystem;

namespace {

// A thumbnail entry of one colour, as the program stores it.
std::string ImageEntry(QColor colour, int width = 96, int height = 54)
{
    // Fills a plain image with one colour, saves it as PNG into an in-memory buffer and wraps the
    // base64 text in an "image" plist data entry. Because every pixel is the same colour, any
    // sampled pixel of the decoded thumbnail tells which entry a cell shows.
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return "<key>image</key><data>" + bytes.toBase64().toStdString() + "</data>";
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Samples the middle pixel after converting to a QImage, so the check holds whatever size the
// thumbnail was scaled to; a 96 by 54 image is read at (48, 27).
QRgb CentrePixel(CGImageRef image)
{
    const QImage pixels = CGImageGetQImage(image);
    return pixels.pixel(pixels.width() / 2, pixels.height() / 2);
}

// While it lives, no file can grow past `bytes` (writes fail with EFBIG).
class FileSizeLimit {
public:
    // Only the soft limit is lowered, from a copy of the saved limits. SIGXFSZ is ignored so a
    // write past the limit fails with EFBIG instead of ending the test process.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
        signal_ = std::signal(SIGXFSZ, SIG_IGN);
    }
    // Puts back the saved limits and the signal handler that was in force before the constructor
    // ran.
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, signal_);
    }
    // Copying is deleted so only one object ever restores the saved limit and handler.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*signal_)(int) = nullptr;
};

// Both values are shared with ScriptedRemovedChoice and reset in SetUp, so each test starts with a
// yes answer and a count of zero.
bool removedChooserAnswer = true;
int removedChooserAsked = 0;

// Installed as the removed-sheet chooser. Each call is counted and gets the scripted answer,
// whatever sheet name is passed.
bool ScriptedRemovedChoice(CFStringRef)
{
    ++removedChooserAsked;
    return removedChooserAnswer;
}

}  // namespace

class SheetStripTest : public SheetFixture {
protected:
    // The base fixture runs first so the screen and folder exist. The browser is then installed,
    // any sheet the fixture opened is closed, and the folder is emptied, so the strip's cells come
    // only from what each test writes.
    void SetUp() override
    {
        SheetFixture::SetUp();
        TSheetBrowser::Install();
        screen->CloseSheet();
        for (const auto& entry : fs::directory_iterator(folder))
            fs::remove_all(entry.path());
        removedChooserAsked = 0;
        removedChooserAnswer = true;
    }
    // Clears every hook and chooser a test may have installed so none carries into the next test.
    // It also gives the owner back full rights on the folder, since one test makes it read-only
    // and the base teardown must delete it.
    void TearDown() override
    {
        TScreen::SetStripMaker(nullptr);
        CardServices::SetSheetStripHooks({});
        TScreen::SetRemovedSheetChooser(nullptr);
        TScreen::SetConflictChooser(nullptr);
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
        SheetFixture::TearDown();
    }

    // Shows the strip on first use through the screen's toggle. The dynamic_cast yields null if
    // the strip is not a TSheetBrowser.
    TSheetBrowser* Strip()
    {
        if (screen->GetStrip() == nullptr)
            screen->ToggleSheets();
        return dynamic_cast<TSheetBrowser*>(screen->GetStrip());
    }
    // Names in the strip's own cell order, which the tests expect to be sorted by file name.
    std::vector<std::string> CellNames()
    {
        std::vector<std::string> names;
        for (TSheetCell* cell : Strip()->GetCells())
            names.push_back(cell->GetName());
        return names;
    }
    // Another program's write: a new file renamed over the old one.
    void RewriteOutside(const std::string& name, const std::string& objects, const std::string& extra = "")
    {
        // The new file goes in under a temporary name and is then renamed over the old one, so the
        // strip sees a replaced file rather than one edited in place.
        WriteSheet(name + ".new", objects, extra);
        fs::rename(folder + "/" + name + ".new", folder + "/" + name);
    }
    // Moves the clock on by one second, then runs whichever main-loop timers have come due. That
    // is how the strip's timed checks run here without waiting in real time.
    void Poll(Clock::Fake& clock)
    {
        clock.Advance(1.0);
        FireDueEventLoopTimers(GetMainEventLoop());
    }
    // Returns "none" when there is no card or the first card has no first row, and an empty string
    // when the row has no text. This keeps those two cases apart from real row text.
    std::string FirstRowOnScreen()
    {
        std::vector<brindlet::TBrindlet*> cards = Cards();
        if (cards.empty() || cards.front()->GetRootTask()->GetChildAtIndex(0) == nullptr)
            return "none";
        CFStringRef text = cards.front()->GetRootTask()->GetChildAtIndex(0)->GetText();
        return text != nullptr ? CFStringToUTF8(text) : "";
    }
};

// ---- which files, where ----

TEST(SheetStripLayout, RatiosColumnsAndRows)
{
    // A 1400 by 1000 view, so a column must end at or above 900 (100 points above the bottom).
    const CGRect view = CGRectMake(0, 0, 1400, 1000);
    CGSize size{};
    // A column wraps before a cell's bottom would pass 100 points above
    // the view's bottom, and starts again at the top.
    std::vector<CGRect> column = brindlet::LayOutSheetCells(20, view, 10, brindlet::kStripLeft, size);
    ASSERT_EQ(column.size(), 20u);
    for (const CGRect& frame : column)
        EXPECT_LE(CGRectGetMaxY(frame), 900);
    EXPECT_GT(column.back().origin.x, column.front().origin.x) << "a second column";
    // At ratio 10 each cell in this view is expected to be 140 wide and 122 high.
    EXPECT_EQ(column[0].size.width, 140);
    EXPECT_EQ(column[0].size.height, 122);
    // The reported content size must reach at least the bottom of the seventh cell and the right
    // edge of the last one.
    EXPECT_GE(size.height, CGRectGetMaxY(column[6]));
    EXPECT_GE(size.width, CGRectGetMaxX(column.back()));
    // A row wraps at the view's width.
    std::vector<CGRect> row = brindlet::LayOutSheetCells(12, view, 10, brindlet::kStripBottom, size);
    for (const CGRect& frame : row)
        EXPECT_LE(CGRectGetMaxX(frame), 1400);
    EXPECT_GT(row.back().origin.y, row.front().origin.y) << "a second row";
    // Zero cells gives an empty layout rather than a failure.
    EXPECT_TRUE(brindlet::LayOutSheetCells(0, view, 10, brindlet::kStripLeft, size).empty());
}

TEST_F(SheetStripTest, TheRatioTurnsTheSettingRound)
{
    // Each pair is a stored preference value and the ratio SheetStripRatio must derive from it.
    // The setting is streamed into the failure message so a failing row can be found.
    struct {
        SInt32 setting;
        SInt32 ratio;
    } const table[] = {{8, 14}, {16, 6}, {6, 16}, {20, 20}};
    for (const auto& row : table) {
        TApplication::Prefs()->SetIntegerValue("TPreferences.sheetRatio", row.setting);
        EXPECT_EQ(brindlet::SheetStripRatio(), row.ratio) << row.setting;
    }
}

TEST_F(SheetStripTest, OnlySheetFilesGetCells)
{
    // Besides the plain sheet, the program's own conflict copy gets a cell. Hidden files, other
    // extensions, the three foreign conflicted-copy names and a folder ending in .brproj do not.
    WriteSheet("Work.brproj", Card("A", Row("TTask", "a")));
    WriteSheet("Work (conflict 2026-12-11 10.30.05).brproj", Card("A", Row("TTask", "a")));
    WriteSheet(".Hidden.brproj", Card("A", Row("TTask", "a")));
    WriteSheet("Notes.txt", "");
    for (const char* conflict :
         {"Work (Office conflicted copy 2011-05-03).brproj", "Work (conflicted copy 2011-05-03 101500).brproj",
          "Work.sync-conflict-20110503-101500-ABCDEF1.brproj"})
        WriteSheet(conflict, Card("A", Row("TTask", "a")));
    fs::create_directory(folder + "/x.brproj");
    EXPECT_EQ(CellNames(), (std::vector<std::string>{"Work (conflict 2026-12-11 10.30.05).brproj", "Work.brproj"}));
}

// ---- outside changes ----

TEST_F(SheetStripTest, AnotherSheetRewrittenOutsideOnlyChangesItsThumbnail)
{
    // The clock starts at a fixed value, so Poll advances it by a known second each time.
    Clock::Fake clock(1'000'000);
    const std::string open = WriteSheet("A.brproj", Card("A", Row("TTask", "first")), ImageEntry(Qt::red));
    WriteSheet("B.brproj", Card("B", Row("TTask", "b")), ImageEntry(Qt::blue));
    ASSERT_TRUE(screen->LoadSheet(Ref(open)));
    TSheetBrowser* strip = Strip();
    ASSERT_EQ(strip->GetCount(), 2);
    // Cells are sorted by name, so index 1 is B while A is open.
    TSheetCell* other = strip->GetCells()[1];
    // The pointer itself is kept: an unchanged pointer later shows the open sheet's thumbnail was
    // not read again.
    CGImageRef openThumbnail = strip->GetActiveCell()->GetImage();
    EXPECT_EQ(CentrePixel(other->GetImage()), QColor(Qt::blue).rgb());

    // Collects any alerts from here on; staying empty shows that a rewrite of another sheet asks
    // the user nothing.
    CFUserNotificationScript alerts;
    RewriteOutside("B.brproj", Card("B", Row("TTask", "b2")), ImageEntry(Qt::green));
    Poll(clock);
    EXPECT_EQ(CentrePixel(other->GetImage()), QColor(Qt::green).rgb());
    EXPECT_EQ(strip->GetActiveCell()->GetImage(), openThumbnail) << "the open sheet's thumbnail was not read again";
    EXPECT_EQ(FirstRowOnScreen(), "first");
    EXPECT_TRUE(alerts.Alerts().empty());

    // While the program is in the background nothing is looked at.
    TResponder::PostNotification(kApplicationDeactivatedNotification);
    RewriteOutside("B.brproj", Card("B", Row("TTask", "b3")), ImageEntry(Qt::yellow));
    Poll(clock);
    Poll(clock);
    EXPECT_EQ(CentrePixel(other->GetImage()), QColor(Qt::green).rgb());
    TResponder::PostNotification(kApplicationActivatedNotification);
    Poll(clock);
    EXPECT_EQ(CentrePixel(other->GetImage()), QColor(Qt::yellow).rgb());
}

TEST_F(SheetStripTest, TheOpenSheetRewrittenOutsideIsReloadedOrSettledWithItsEdits)
{
    // The clock starts at a fixed value, so each Poll advances time by exactly one second.
    Clock::Fake clock(1'000'000);
    const std::string open = WriteSheet("A.brproj", Card("A", Row("TTask", "base")));
    ASSERT_TRUE(screen->LoadSheet(Ref(open)));
    Strip();
    {
        // Nothing pending: their version is loaded, and the user told.
        CFUserNotificationScript alerts;
        RewriteOutside("A.brproj", Card("A", Row("TTask", "theirs")));
        Poll(clock);
        ASSERT_EQ(alerts.Alerts().size(), 1u);
        EXPECT_NE(alerts.Alerts()[0].message.find("A.brproj"), std::string::npos);
        EXPECT_EQ(FirstRowOnScreen(), "theirs");
    }
    // An edit not yet written: unanswered, the choice keeps both.
    EditFirstRow("mine");
    CFUserNotificationScript alerts;
    // A cancel answer to the conflict prompt keeps both versions. Their text stays in A.brproj,
    // the pending edit is written to a new path that becomes the open one, and nothing is left
    // unsaved.
    alerts.QueueResponse(kCFUserNotificationCancelResponse);
    RewriteOutside("A.brproj", Card("A", Row("TTask", "later")));
    Poll(clock);
    EXPECT_EQ(FirstRowText(open), "later");
    ASSERT_NE(OpenPath(), open);
    EXPECT_EQ(FirstRowText(OpenPath()), "mine");
    EXPECT_FALSE(screen->HasUnsavedChanges());
}

TEST_F(SheetStripTest, TheOpenSheetRemovedOutsideComesBackWithItsEditOrIsClosed)
{
    // The scripted chooser answers yes, so a removed sheet with a pending edit is written back
    // with that edit.
    TScreen::SetRemovedSheetChooser(&ScriptedRemovedChoice);
    const std::string open = WriteSheet("A.brproj", Card("A", Row("TTask", "base")));
    WriteSheet("B.brproj", Card("B", Row("TTask", "b")));
    ASSERT_TRUE(screen->LoadSheet(Ref(open)));
    TSheetBrowser* strip = Strip();
    EditFirstRow("pending");
    // The file is deleted while an edit is pending. Update is called directly, so no timer or
    // clock is involved.
    fs::remove(open);
    strip->Update();
    // The chooser is asked exactly once, and the file comes back at the same path, still tied to
    // the active cell.
    EXPECT_EQ(removedChooserAsked, 1);
    EXPECT_EQ(FirstRowText(open), "pending");
    EXPECT_EQ(OpenPath(), open);
    ASSERT_NE(strip->GetActiveCell(), nullptr);
    EXPECT_EQ(strip->GetActiveCell()->GetPath(), open);

    // Nothing pending: the note, and the sheet closes.
    CFUserNotificationScript alerts;
    // Removed again with nothing pending: one note is shown, the sheet closes, and only B keeps a
    // cell.
    fs::remove(open);
    strip->Update();
    EXPECT_EQ(alerts.Alerts().size(), 1u);
    EXPECT_FALSE(screen->IsSheetOpen());
    EXPECT_EQ(strip->GetActiveCell(), nullptr);
    EXPECT_EQ(CellNames(), std::vector<std::string>{"B.brproj"});
}

// ---- a card dropped on a cell ----

TEST_F(SheetStripTest, ADroppedCardMovesIntoTheOtherSheetAtTheScaledPoint)
{
    const std::string open = WriteSheet("A.brproj", Card("Moved", Row("TTask", "m")));
    const std::string target = WriteSheet("B.brproj", Card("Kept", Row("TTask", "k")), ImageEntry(Qt::blue));
    ASSERT_TRUE(screen->LoadSheet(Ref(open)));
    TSheetBrowser* strip = Strip();
    // The strip is shown, its face built and its image composited so cell frames and thumbnails
    // exist before any coordinates are converted.
    strip->SetShown(true);
    strip->UpdateFace();
    strip->CompositeImage();
    TSheetCell* cell = strip->GetCells()[1];
    ASSERT_FALSE(cell->IsActive());
    std::vector<brindlet::TBrindlet*> cards = Cards();
    ASSERT_EQ(cards.size(), 1u);
    const CGSize size = cards[0]->GetSize();
    CGImageRef before = cell->GetImage();
    // Cell frames are in the strip's local space. The drop point is built in canvas space, 20 and
    // 15 points inside B's content.
    const CGRect content = strip->ConvertRectToCanvas(cell->GetContentFrame());
    const CGPoint drop = CGPointMake(content.origin.x + 20, content.origin.y + 15);
    // The active cell's own content origin is refused as a drop target.
    EXPECT_FALSE(strip->AllowDropLocation(strip->ConvertRectToCanvas(strip->GetActiveCell()->GetContentFrame()).origin))
        << "never into the open sheet";
    // As a card let go over the strip meets it.
    const CardServices::SheetStripHooks& hooks = CardServices::GetSheetStripHooks();
    ASSERT_TRUE(hooks.isStrip(strip));
    ASSERT_TRUE(hooks.allowsDrop(strip, drop));
    // dropTrackingCard takes no point, so the drop location reaches it only through the cursor
    // state set here.
    screen->CursorState().lastLocation = drop;
    hooks.dropTrackingCard(strip, cards[0]);
    EXPECT_TRUE(Cards().empty());
    EXPECT_EQ(strip->GetTrackingCard(), nullptr);
    // The target's thumbnail must be a new image at once, without waiting for a later poll.
    EXPECT_NE(cell->GetImage(), before) << "the thumbnail shows the card at once";

    ASSERT_TRUE(screen->LoadSheet(Ref(target)));
    cards = Cards();
    ASSERT_EQ(cards.size(), 2u);
    // The expected origin scales the point's offset from the cell frame by the ratio, truncates
    // it, then subtracts half the card size so the card is centred on it. For example, an offset
    // of 20.4 at ratio 10 gives 204, and a card 160 wide then starts at 124. A tolerance of one
    // point is allowed.
    const SInt32 r = strip->GetRatio();
    const CGPoint local = strip->ConvertPointToLocal(drop);
    const CGRect f = cell->GetCellFrame();
    const CGRect frame = cards[1]->GetFrame();
    EXPECT_NEAR(frame.origin.x, std::trunc((local.x - f.origin.x) * r) - size.width / 2, 1);
    EXPECT_NEAR(frame.origin.y, std::trunc((local.y - f.origin.y) * r) - size.height / 2, 1);
    // The card already in B is kept; the dropped card is added beside it.
    EXPECT_EQ(FirstRowText(target), "k");
}

TEST_F(SheetStripTest, ACardDroppedOnASheetThatCannotTakeItStays)
{
    const std::string open = WriteSheet("A.brproj", Card("Moved", Row("TTask", "m")));
    const std::string truncated = folder + "/B.brproj";
    // Only the first half of a valid plist is written to B, so B cannot be read.
    const std::string whole = Plist("<key>system.objects</key><array>" + Card("Kept", Row("TTask", "k")) + "</array>");
    std::ofstream(truncated) << whole.substr(0, whole.size() / 2);
    WriteSheet("C.brproj", Card("Kept", Row("TTask", "c")));
    ASSERT_TRUE(screen->LoadSheet(Ref(open)));
    TSheetBrowser* strip = Strip();
    strip->CompositeImage();
    CFUserNotificationScript alerts;
    const std::string truncatedBefore = ReadAll(truncated);
    // Drops the open sheet's first remaining card on the given cell, 10 points inside its content
    // in canvas space, and returns DropCard's result.
    auto dropOn = [&](int index) {
        const CGRect content = strip->ConvertRectToCanvas(strip->GetCells()[size_t(index)]->GetContentFrame());
        return strip->DropCard(Cards().front(), CGPointMake(content.origin.x + 10, content.origin.y + 10));
    };
    // A drop on the unreadable sheet fails and leaves its bytes exactly as they were.
    EXPECT_FALSE(dropOn(1));
    EXPECT_EQ(ReadAll(truncated), truncatedBefore);
    // A sheet that cannot be written: a read-only folder, and (for a
    // super-user, whom the permissions do not stop) a file size limit.
    const std::string readable = ReadAll(folder + "/C.brproj");
    // Write permission is removed from the folder for everyone. The 64-byte file size limit also
    // covers a user whom the permissions do not stop, so writing C fails either way.
    fs::permissions(folder, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    {
        const FileSizeLimit limit(64);
        EXPECT_FALSE(dropOn(2));
    }
    // Owner write is given back before checking that C was not changed.
    fs::permissions(folder, fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(ReadAll(folder + "/C.brproj"), readable);
    // Both failed drops leave the card on the open sheet, and each one produces exactly one alert.
    EXPECT_EQ(Cards().size(), 1u);
    EXPECT_EQ(alerts.Alerts().size(), 2u);
}

// ---- renaming and the trash ----

TEST_F(SheetStripTest, RenamingNeverReplacesOrLeavesTheFolder)
{
    const std::string a = WriteSheet("A.brproj", Card("A", Row("TTask", "a")));
    const std::string b = WriteSheet("B.brproj", Card("B", Row("TTask", "b")));
    ASSERT_TRUE(screen->LoadSheet(Ref(a)));
    TSheetBrowser* strip = Strip();
    TSheetCell* cellA = strip->GetCells()[0];
    CFUserNotificationScript alerts;
    // Each name is refused: an existing sheet's name, a slash, a parent-folder name, an empty name
    // and a leading dot. Each refusal produces its own alert.
    for (const char* name : {"B", "a/b", "..", "", ".hidden"}) {
        EXPECT_NE(cellA->Rename(name), noErr) << name;
    }
    EXPECT_EQ(alerts.Alerts().size(), 5u);
    EXPECT_EQ(CellNames(), (std::vector<std::string>{"A.brproj", "B.brproj"}));
    EXPECT_EQ(FirstRowText(a), "a");
    EXPECT_EQ(FirstRowText(b), "b");
    // The folder still holds exactly the two original files, so no refused rename created or moved
    // anything.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);
}

TEST_F(SheetStripTest, ARenamedSheetIsWrittenUnderItsNewNameOnly)
{
    const std::string a = WriteSheet("A.brproj", Card("A", Row("TTask", "a")));
    const std::string b = WriteSheet("B.brproj", Card("B", Row("TTask", "b")));
    ASSERT_TRUE(screen->LoadSheet(Ref(a)));
    TSheetBrowser* strip = Strip();
    // A sheet that is not open: the screen keeps writing its own.
    ASSERT_EQ(strip->GetCells()[1]->Rename("Other"), noErr);
    EXPECT_EQ(OpenPath(), a);
    // The open one, through Sheets › Rename Sheet… and the title's field:
    // the screen follows it.
    HICommandExtended command{};
    command.commandID = FourCC("sren");
    OSStatus status = eventNotHandledErr;
    // Sending the rename command through the screen starts an edit session in the active cell's
    // title field.
    screen->ProcessCommand(command, nullptr, status);
    ASSERT_TRUE(TEditSession::IsEditing());
    EXPECT_TRUE(strip->GetActiveCell()->IsEditing());
    // Ending the session commits the typed name. The open path becomes the new name with the sheet
    // extension added.
    TEditSession::SharedTextView()->setPlainText("Renamed");
    TEditSession::StopEditing();
    EXPECT_EQ(OpenPath(), folder + "/Renamed.brproj");
    EditFirstRow("edited");
    // The save after the rename goes only to the new file; both original names are gone from the
    // folder.
    screen->SaveSheet();
    EXPECT_EQ(FirstRowText(folder + "/Renamed.brproj"), "edited");
    EXPECT_EQ(FirstRowText(folder + "/Other.brproj"), "b");
    EXPECT_FALSE(fs::exists(a));
    EXPECT_FALSE(fs::exists(b));
}

TEST_F(SheetStripTest, DeletingTheOpenSheetTrashesItsLastEditsAndClosesIt)
{
    const std::string a = WriteSheet("A.brproj", Card("A", Row("TTask", "a")));
    const std::string b = WriteSheet("B.brproj", Card("B", Row("TTask", "b")));
    ASSERT_TRUE(screen->LoadSheet(Ref(a)));
    TSheetBrowser* strip = Strip();
    EditFirstRow("last edit");
    CFUserNotificationScript alerts;
    {
        // A trash that cannot be made: the user is told, the file stays.
        const std::string trash = scope.Home() / "data/Trash";
        // A regular file where the trash folder should be means the trash cannot be made.
        std::ofstream(trash) << "in the way";
        // The default response answers the delete confirmation. A second alert must then mention
        // the trash, and B must stay intact.
        alerts.QueueResponse(kCFUserNotificationDefaultResponse);
        strip->GetCells()[1]->Delete();
        ASSERT_EQ(alerts.Alerts().size(), 2u);
        EXPECT_NE(alerts.Alerts()[1].message.find("trash"), std::string::npos);
        EXPECT_EQ(FirstRowText(b), "b");
        fs::remove(trash);
    }
    alerts.QueueResponse(kCFUserNotificationDefaultResponse);
    // Deleting the open sheet first writes its pending edit, so the copy in the trash's files
    // folder holds "last edit". The sheet then closes.
    strip->GetActiveCell()->Delete();
    EXPECT_FALSE(fs::exists(a));
    const std::string trashed = scope.Home() / "data/Trash/files/A.brproj";
    EXPECT_EQ(FirstRowText(trashed), "last edit");
    EXPECT_FALSE(screen->IsSheetOpen());
    EXPECT_EQ(CellNames(), std::vector<std::string>{"B.brproj"});
}

TEST_F(SheetStripTest, TheStripShowsAndHidesWithItsPreference)
{
    WriteSheet("A.brproj", Card("A", Row("TTask", "a")));
    TSheetBrowser* strip = Strip();
    strip->CompositeImage();
    const CGPoint inside = strip->ConvertRectToCanvas(strip->GetCells()[0]->GetContentFrame()).origin;
    for (bool shown : {false, true}) {
        // The preference is set to the opposite value first, so the toggle command flips it to the
        // state under test.
        TApplication::Prefs()->SetBooleanValue("projects-open", !shown);
        HICommandExtended command{};
        command.commandID = FourCC("tprj");
        OSStatus status = eventNotHandledErr;
        screen->ProcessCommand(command, nullptr, status);
        EXPECT_EQ(strip->IsShown(), shown);
        // HitTest inside the first cell must follow visibility, so a hidden strip takes no clicks.
        EXPECT_EQ(strip->HitTest(CGPointMake(inside.x + 1, inside.y + 1)), shown) << "a hidden strip takes no clicks";
    }
}

// ---- the Sheets menu ----

TEST_F(SheetStripTest, TenSheetsGiveNineMenuItemsThatOpenTheirSheets)
{
    // Ten sheets, S0 to S9, with S3 opened below.
    for (int index = 0; index < 10; ++index)
        WriteSheet("S" + std::to_string(index) + ".brproj", Card("S", Row("TTask", std::to_string(index))));
    ASSERT_TRUE(screen->LoadSheet(Ref(folder + "/S3.brproj")));
    Strip();
    MenuRef menu = GetMenuHandle(brindlet::kSheetsMenuID);
    ASSERT_NE(menu, nullptr);
    std::vector<MenuItemIndex> items;
    // Only items carrying the open-sheet command are counted, which leaves out the menu's other
    // items.
    for (MenuItemIndex index = 1; index <= CountMenuItems(menu); ++index) {
        MenuCommand command = 0;
        if (GetMenuItemCommandID(menu, index, &command) == noErr && command == brindlet::kOpenSheetCommand)
            items.push_back(index);
    }
    // Only nine of the ten sheets get items. They are keyed '1' to '9' in order, and only the open
    // S3 is marked.
    ASSERT_EQ(items.size(), 9u);
    for (size_t position = 0; position < items.size(); ++position) {
        CFStringRef title = nullptr;
        CopyMenuItemTextAsCFString(menu, items[position], &title);
        EXPECT_EQ(CFStringToUTF8(title), "S" + std::to_string(position));
        CFRelease(title);
        UInt16 key = 0;
        GetMenuItemCommandKey(menu, items[position], false, &key);
        EXPECT_EQ(key, UInt16('1' + position));
        CharParameter mark = 0;
        GetItemMark(menu, items[position], &mark);
        EXPECT_EQ(mark != 0, position == 3) << position;
    }
    HICommandExtended command{};
    command.commandID = brindlet::kOpenSheetCommand;
    command.source.menu.menuRef = menu;
    // Choosing the sixth item opens S5.
    command.source.menu.menuItemIndex = items[5];
    OSStatus status = eventNotHandledErr;
    screen->ProcessCommand(command, nullptr, status);
    EXPECT_EQ(OpenPath(), folder + "/S5.brproj");
    // An item that names a sheet the strip no longer has opens nothing.
    const std::string gone = folder + "/Gone.brproj";
    // The item's stored path is replaced with one the strip has no cell for, so choosing it must
    // leave S5 open.
    SetMenuItemProperty(menu, items[2], kBrindletSignature, brindlet::kSheetItemProperty, gone.size(), gone.data());
    command.source.menu.menuItemIndex = items[2];
    status = eventNotHandledErr;
    screen->ProcessCommand(command, nullptr, status);
    EXPECT_EQ(OpenPath(), folder + "/S5.brproj");

    // With the sheet closed and the folder emptied, the menu shrinks to seven items, the first
    // reading "No Sheets Available".
    screen->CloseSheet();
    for (const auto& entry : fs::directory_iterator(folder))
        fs::remove_all(entry.path());
    Strip()->Update();
    ASSERT_EQ(CountMenuItems(menu), 7);
    CFStringRef none = nullptr;
    CopyMenuItemTextAsCFString(menu, 1, &none);
    EXPECT_EQ(CFStringToUTF8(none), "No Sheets Available");
    CFRelease(none);
}

// ---- the look ----

// The open sheet's cell, the mouse down on another, a card dragged over a
// third, the close box of the cell under the mouse: as a column and as a
// row.
TEST_F(SheetStripTest, TheStripMatchesItsGoldens)
{
    // Four distinct colours make each cell's thumbnail recognisable in the golden image.
    const QColor colours[] = {QColor(200, 60, 50), QColor(60, 120, 200), QColor(70, 170, 90), QColor(230, 190, 60)};
    for (int index = 0; index < 4; ++index)
        WriteSheet("Sheet " + std::to_string(index + 1) + ".brproj", Card("S", Row("TTask", "row")),
                   ImageEntry(colours[index], 240, 150));
    ASSERT_TRUE(screen->LoadSheet(Ref(folder + "/Sheet 2.brproj")));
    TApplication::Prefs()->SetIntegerValue("TPreferences.sheetRatio", 12);  // r = 10
    // The same scene is drawn as a left column and as a top row, each checked against its own
    // golden.
    for (SInt32 location : {brindlet::kStripLeft, brindlet::kStripTop}) {
        TApplication::Prefs()->SetIntegerValue("TPreferences.sheetLocation", location);
        TSheetBrowser* strip = Strip();
        // Sets the folder, then sends the location change through the preference handler so the
        // cells are laid out again for this location.
        strip->SetFolder(Ref(folder));
        TTypeDictionary* details = TTypeDictionary::Create();
        details->SetStringValue("key", "TPreferences.sheetLocation");
        strip->HandleSheetPreferences(details);
        details->Release();
        strip->CompositeImage();
        ASSERT_EQ(strip->GetCount(), 4);
        TSheetCell* pressed = strip->GetCells()[2];
        OSStatus status = eventNotHandledErr;
        // Mouse handlers here take local content-frame points, unlike the drop test's canvas
        // points. Pressing cell 2 shows its pressed state.
        strip->HandleMouseDown(
            CGPointMake(pressed->GetContentFrame().origin.x + 10, pressed->GetContentFrame().origin.y + 10), 1, status);
        // The mouse over the first cell shows its close box.
        const CGRect hovered = strip->GetCells()[0]->GetContentFrame();
        strip->HandleMouseHover(CGPointMake(hovered.origin.x + 5, hovered.origin.y + 5), status);
        brindlet::TBrindlet* card = Cards().front();
        card->CompositeImage();
        // The card is composited, then tracked over cell 3 by placing the cursor at that cell's
        // centre in canvas space.
        strip->SetTrackingCard(card);
        const CGRect over = strip->ConvertRectToCanvas(strip->GetCells()[3]->GetContentFrame());
        screen->CursorState().lastLocation = CGPointMake(CGRectGetMidX(over), CGRectGetMidY(over));
        CGImageRef image = strip->CopyImage();
        ASSERT_NE(image, nullptr);
        EXPECT_TRUE(MatchesGolden(CGImageGetQImage(image), location == brindlet::kStripLeft ? "Sheets/strip-column.png"
                                                                                            : "Sheets/strip-row.png"));
        CGImageRelease(image);
        // Clears the tracking card, lets go outside the strip and reports the mouse leaving, so
        // the second layout starts with no pressed, hovered or tracked state.
        strip->SetTrackingCard(nullptr);
        strip->HandleMouseUp(CGPointMake(-10, -10), status);
        strip->HandleMouseExited(CGPointZero);
    }
}

// ---- our own saves, the folder watch ----

namespace {

// The observer pointer is the test's int counter, raised once per delivery.
void CountDelivery(CFNotificationCenterRef, void* observer, CFStringRef, const void*, CFDictionaryRef)
{
    ++*static_cast<int*>(observer);
}

}  // namespace

// The open sheet's cell shows the sheet as drawn, but the thumbnail (every
// card drawn again, then scaled) is not made inside the frame that shows
// the opened sheet: it never holds that frame back, and follows it.
TEST_F(SheetStripTest, AnOpenedSheetsThumbnailFollowsTheFrameThatShowsIt)
{
    const std::string open = WriteSheet("A.brproj", Card("A", Row("TTask", "a")), ImageEntry(Qt::red));
    ASSERT_TRUE(screen->LoadSheet(Ref(open)));
    TSheetBrowser* strip = Strip();
    strip->SetShown(true);
    const QRgb stored = QColor(Qt::red).rgb();
    // The stored red thumbnail is shown before anything is drawn.
    ASSERT_EQ(CentrePixel(strip->GetActiveCell()->GetImage()), stored);
    screen->Draw();
    // Drawing the screen does not replace the thumbnail at once. Within five seconds it must
    // change to one made from the drawn cards.
    EXPECT_EQ(CentrePixel(strip->GetActiveCell()->GetImage()), stored) << "made inside the frame";
    EXPECT_TRUE(RunUntil([&] { return CentrePixel(strip->GetActiveCell()->GetImage()) != stored; }, 5))
        << "the thumbnail never followed the frame";
}

// A save tells the helper program, and the rebuild that follows it reads
// no other sheet's thumbnail again.
TEST_F(SheetStripTest, ASaveTellsTheHelperAndKeepsTheOtherThumbnails)
{
    const std::string open = WriteSheet("A.brproj", Card("A", Row("TTask", "a")), ImageEntry(Qt::red));
    WriteSheet("B.brproj", Card("B", Row("TTask", "b")), ImageEntry(Qt::blue));
    ASSERT_TRUE(screen->LoadSheet(Ref(open)));
    TSheetBrowser* strip = Strip();
    strip->SetShown(true);
    int saved = 0;
    // The observer is added on the distributed centre with immediate delivery, counting each saved
    // notice in the local int.
    CFNotificationCenterRef center = CFNotificationCenterGetDistributedCenter();
    CFNotificationCenterAddObserver(center, &saved, CountDelivery, CFSTR("com.orvandel.Brindlet.sheetSaved"), nullptr,
                                    CFNotificationSuspensionBehaviorDeliverImmediately);
    CGImageRef other = strip->GetCells()[1]->GetImage();
    EditFirstRow("edited");
    screen->SaveSheet();
    ASSERT_EQ(FirstRowText(open), "edited");
    // After the save and an Update, a notice must arrive within five seconds. B's thumbnail must
    // be the same image object, and the active cell's stamp must match the saved file's.
    strip->Update();
    EXPECT_TRUE(RunUntil([&] { return saved >= 1; }, 5)) << saved;
    CFNotificationCenterRemoveEveryObserver(center, &saved);
    EXPECT_EQ(strip->GetCells()[1]->GetImage(), other);
    EXPECT_EQ(strip->GetActiveCell()->GetStamp(), brindlet::CopyFileStamp(Ref(open)));
}
// The watch moves with the sheet folder: a sheet made in the new folder
// gets its cell within a second, one made in the old folder none.
TEST_F(SheetStripTest, TheWatchMovesWithTheSheetFolder)
{
    WriteSheet("A.brproj", Card("A", Row("TTask", "a")));
    TSheetBrowser* strip = Strip();
    const std::string moved = scope.Home() / "data/Moved";
    fs::create_directory(moved);
    std::ofstream(moved + "/M.brproj") << Plist("<key>system.objects</key><array>" + Card("M", Row("TTask", "m")) +
                                                "</array>");
    TTypeDictionary* details = TTypeDictionary::Create();
    // The new folder is passed as an FSRef under the "file" key, as the screen's folder-change
    // handler reads it.
    const FSRef folderRef = Ref(moved);
    details->SetDataValue("file", sizeof folderRef, &folderRef);
    screen->HandleSheetFolderChanged(details);
    details->Release();
    // After the change, only the new folder's sheet has a cell.
    EXPECT_EQ(CellNames(), std::vector<std::string>{"M.brproj"});
    std::ofstream(moved + "/N.brproj") << Plist("<key>system.objects</key><array></array>");
    std::ofstream(folder + "/Old.brproj") << Plist("<key>system.objects</key><array></array>");
    // N in the new folder must appear within a second. The extra short wait gives a late event for
    // Old time to show, and Old must never get a cell.
    EXPECT_TRUE(RunUntil([&] { return strip->GetCount() == 2; }, 1.0));
    RunUntil([] { return false; }, 0.3);
    EXPECT_EQ(CellNames(), (std::vector<std::string>{"M.brproj", "N.brproj"}));
}

// A right click on a cell: the file manager shows the sheet (without one on
// the bus, its folder opens), or the sheet goes to the trash after asking.
TEST_F(SheetStripTest, TheContextualMenuShowsOrTrashesTheSheet)
{
    const std::string open = WriteSheet("A.brproj", Card("A", Row("TTask", "a")));
    const std::string other = WriteSheet("B.brproj", Card("B", Row("TTask", "b")));
    ASSERT_TRUE(screen->LoadSheet(Ref(open)));
    TSheetBrowser* strip = Strip();
    strip->CompositeImage();
    std::vector<std::string> opened;
    LSLauncher launcher;
    // The launcher records each URL it is asked to open and reports success.
    launcher.openURL = [&](const std::string& url) {
        opened.push_back(url);
        return true;
    };
    LSSetLauncher(&launcher);
    std::vector<std::string> titles;
    MenuItemIndex choice = 2;
    // The chooser records the menu titles and returns the current choice, first 2 and then 1.
    MenuTestSetChooser([&](MenuRef menu, QMenu*) {
        titles.clear();
        for (MenuItemIndex index = 1; index <= CountMenuItems(menu); ++index) {
            CFStringRef title = nullptr;
            CopyMenuItemTextAsCFString(menu, index, &title);
            titles.push_back(CFStringToUTF8(title));
            CFRelease(title);
        }
        return choice;
    });
    const CGRect content = strip->GetCells()[1]->GetContentFrame();
    const CGPoint point = CGPointMake(content.origin.x + 5, content.origin.y + 5);
    OSStatus status = eventNotHandledErr;
    // Choosing Show in File Manager opens the folder's file URL, which the test expects when no
    // file manager answers on the bus.
    strip->HandleContextualClick(point, status);
    EXPECT_EQ(status, noErr);
    EXPECT_EQ(titles, (std::vector<std::string>{"Move to Trash", "Show in File Manager"}));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], "file://" + folder);

    CFUserNotificationScript alerts;
    // The default response confirms Move to Trash. B is removed, and A stays open.
    alerts.QueueResponse(kCFUserNotificationDefaultResponse);
    choice = 1;
    strip->HandleContextualClick(point, status);
    EXPECT_FALSE(fs::exists(other));
    EXPECT_EQ(CellNames(), std::vector<std::string>{"A.brproj"});
    EXPECT_EQ(OpenPath(), open);
    // The chooser and launcher are cleared so later tests use the normal menu and open calls.
    MenuTestSetChooser(nullptr);
    LSSetLauncher(nullptr);
}
