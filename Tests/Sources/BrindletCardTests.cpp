// The task-list card: where new rows go, its archive as the sheet file holds
// it, the clipboard and plain text, undo of pasted rows, its automatic
// height, the overdue label, the mail draft and the drags it takes.
#include "ArchiveCheck.h"
#include "TaskTestSupport.h"

#include <Sources/Globals.h>
#include <Sources/Tasks/UBrindlet.h>
#include <Sources/Tasks/UCardAttachment.h>
#include <Sources/Tasks/UDragFlavors.h>
#include <Sources/Tasks/UFileAttachment.h>
#include <Sources/Tasks/USeperator.h>

#include <Shared/BrindletShared.h>

#include <ApplicationFramework/Classes/TApplicationUnit.h>
#include <SpriteEngine/Additions/SCTextField.h>
#include <SpriteEngine/SCLayer.h>
#include <Units/Classes/TArchiverUnit.h>
#include <Units/Classes/TPasteboardUnit.h>
#include <Units/Classes/TUndoManagerUnit.h>

#include <CGTestSupport.h>
#include <CoreFoundation/CFRef.h>
#include <CoreFoundation/CFStringUTF8.h>
#include <CoreGraphics/CGImageQt.h>
#include <FileFixtures.h>
#include <HIToolbox/HITheme.h>
#include <HIToolbox/HIView.h>
#include <TestPaths.h>

#include <QFontDatabase>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

using brindlet::TBrindlet;
using brindlet::TFileAttachment;

namespace {

// A screen of the tests: a canvas with one layer, printing when told.
class TListScreen : public TScreenProtocol {
    BRINDLET_CLASS(TListScreen, TScreenProtocol)

public:
    static TListScreen* Create(CGSize size)
    {
        TListScreen* screen = Allocate();
        screen->SetUpCanvas(size, 0);
        screen->Initialize();
        return screen;
    }
    Boolean IsPrinting() override { return printing; }
    bool printing = false;

protected:
    TListScreen() = default;
};

// A row of a chosen height, so that a card's rows need a known height
// whatever the fonts measure.
class TFixedRow : public TTask {
    BRINDLET_CLASS(TFixedRow, TTask)

public:
    static TFixedRow* Create(CGFloat height, TCardProtocol* card)
    {
        TFixedRow* row = Allocate();
        row->height_ = height;
        row->Initialize();
        row->SetOwner(card);
        return row;
    }
    CGSize GetDimensions() override { return CGSizeMake(100, height_); }

protected:
    TFixedRow() = default;

private:
    CGFloat height_ = 0;
};

// A task-list card that counts the drawings of its face.
class TCountingList : public TBrindlet {
    BRINDLET_CLASS(TCountingList, TBrindlet)

public:
    void HandleDrawComposite(CGContextRef context, bool& again, CGRect frame) override
    {
        ++faceDrawings;
        Inherited::HandleDrawComposite(context, again, frame);
    }
    int faceDrawings = 0;

protected:
    TCountingList() = default;
};

}  // namespace

BRINDLET_DEFINE_CLASS(TListScreen, TScreenProtocol)
BRINDLET_DEFINE_CLASS(TFixedRow, TTask)
BRINDLET_DEFINE_CLASS(TCountingList, TBrindlet)

namespace {

std::vector<std::string> gOpenedURLs;

OSStatus RecordURL(CFURLRef url)
{
    gOpenedURLs.push_back(CFStringToUTF8(CFURLGetString(url)));
    return noErr;
}

class BrindletCardTest : public TaskFixture {
protected:
    void SetUp() override
    {
        TaskFixture::SetUp();
        QFontDatabase::addApplicationFont(QString::fromStdString(FixturePath("Fonts/DejaVuSans.ttf")));
        application_ = TApplication::Create<TApplication>(kBrindletSignature, BrindletBundleIdentifier());
        TPreferenceHandlerApplication* prefs = TApplication::Prefs();
        prefs->SetBooleanValue("TPreferences.randomColor", false);
        prefs->SetBooleanValue("TPreferences.showTransitions", false);
        prefs->SetBooleanValue("TPreferences.shadows", false);
        prefs->SetBooleanValue("TPreferences.showMinimize", true);
        prefs->SetBooleanValue("TPreferences.adjustColor", true);
        prefs->SetIntegerValue("TPreferences.adjustColorLevel", 50);
        prefs->SetIntegerValue("TPreferences.cardOpacity", 100);
        prefs->SetIntegerValue("TPreferences.gradientOpacity", 80);
        prefs->SetStringValue("title-font-family", "DejaVu Sans");
        prefs->SetIntegerValue("title-font-size", 16);
        prefs->SetStringValue("list-font-family", "DejaVu Sans");
        prefs->SetIntegerValue("list-font-size", 12);
        // The preferences outlive a test: the editing mode is the default one.
        prefs->SetIntegerValue("TPreferences.editingMode", 0);

        screen_ = TObjectRef<TListScreen>::Adopt(TListScreen::Create(CGSizeMake(1280, 800)));
        const HIRect viewFrame = CGRectMake(0, 0, 1280, 800);
        HIViewCreatePlain(&viewFrame, &view_);
        screen_->SetView(view_);
        screen_->SetPaused(true);
        const auto layer = TObjectRef<TSpriteLayer>::Adopt(TSpriteLayer::Create(0, false));
        screen_->AppendLayer(layer.get());
        layer_ = layer.get();
        gOpenedURLs.clear();
        TBrindlet::SetURLOpener(RecordURL);
    }

    void TearDown() override
    {
        TBrindlet::SetURLOpener(nullptr);
        for (TBrindlet* card : cards_)
            card->Remove();
        cards_.clear();
        screen_.Reset();
        layer_ = nullptr;
        DisposeControl(view_);
        view_ = nullptr;
        application_->Release();
        TaskFixture::TearDown();
    }

    // A new card on the screen's layer, as the user makes one (the layer
    // holds it), with nothing to undo.
    TBrindlet* NewList(const char* title = "Errands")
    {
        TBrindlet* card = TBrindlet::CreateUntitled(layer_);
        card->SetTitle(CFSTR(title));
        card->SetColor(0.25f, 0.45f, 0.85f, 1.0f);
        cards_.push_back(card);
        TUndoManager::SharedManager()->RemoveAllActions();
        return card;
    }

    // A row of the card appended to `parent` (the root when nil); borrowed.
    static TTask* Row(TBrindlet* card, const char* text, TTask* parent = nullptr)
    {
        TTask* task = TTask::Create(CFSTR(text), card);
        (parent != nullptr ? parent : card->GetRootTask())->Append(task);
        task->Release();
        return task;
    }

    static void PutClipboardText(const std::string& text)
    {
        TPasteboard* pasteboard = TPasteboard::CreateClipboard();
        pasteboard->Clear();
        pasteboard->PutFlavor(text.data(), Size(text.size()), kUTTypeUTF8PlainText, 0);
        pasteboard->Release();
    }

    static std::string ClipboardText()
    {
        TPasteboard* pasteboard = TPasteboard::CreateClipboard();
        std::string text = "(none)";
        if (pasteboard->ContainsFlavor(kUTTypeUTF8PlainText)) {
            Ptr bytes = pasteboard->CopyFlavor(kUTTypeUTF8PlainText);
            text = bytes != nullptr ? std::string(bytes, size_t(GetPtrSize(bytes))) : "(nil)";
            DisposePtr(bytes);
        }
        pasteboard->Release();
        return text;
    }

    // The tree under a row as "A[B,C],D".
    static std::string Tree(const TTask* task)
    {
        std::string out;
        for (SInt32 i = 0; i < task->GetChildCount(); ++i) {
            const TTask* child = task->GetChildAtIndex(i);
            if (i > 0)
                out += ",";
            out += CFStringToUTF8(const_cast<TTask*>(child)->GetText());
            if (child->GetChildCount() > 0)
                out += "[" + Tree(child) + "]";
        }
        return out;
    }

    // The face the card composites now.
    static QImage Face(TBrindlet* card)
    {
        card->CompositeImage();
        CGImageRef image = card->GetImage();
        return image != nullptr ? CGImageGetQImage(image).convertToFormat(QImage::Format_ARGB32_Premultiplied)
                                : QImage();
    }

    TApplication* application_ = nullptr;
    TObjectRef<TListScreen> screen_;
    TSpriteLayer* layer_ = nullptr;
    HIViewRef view_ = nullptr;
    std::vector<TBrindlet*> cards_;
};

// ---- where new rows go ----

TEST_F(BrindletCardTest, EachPlacementBitPutsTheNewRowWhereItSays)
{
    // The tree of every case: A (a closed container holding A1 and A2), B.
    struct Case {
        UInt32 options;
        const char* selected;  // nil: no selection
        const char* tree;      // after adding "N"
        bool rootOpened;
        bool containerOpened;
    } cases[] = {
        {128, nullptr, "A[A1,A2],B,N", true, false}, {128, "B", "A[A1,A2],B,N", false, false},
        {128, "A1", "A[A1,N,A2],B", false, false},   {128, "A", "A[A1,A2,N],B", false, true},
        {4, "A1", "A[A1,A2],B,N", true, false},      {2, "A1", "N,A[A1,A2],B", true, false},
        {8, nullptr, "A[A1,A2],B,N", true, false},   {8, "A1", "A[A1,N,A2],B", false, false},
        {65, nullptr, "A[A1,A2],B,N", true, false},  {65, "A1", "A[A1,A2],N,B", false, false},
        {65, "A", "A[A1,A2],N,B", false, false},     {16, nullptr, "N,A[A1,A2],B", true, false},
        {16, "A2", "A[A1,N,A2],B", false, false},    {33, nullptr, "A[A1,A2],B,N", true, false},
        {33, "A", "A[A1,A2,N],B", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.options) + " on " + (c.selected ? c.selected : "nothing"));
        TBrindlet* card = NewList();
        TTask* a = Row(card, "A");
        Row(card, "A1", a);
        Row(card, "A2", a);
        TTask* b = Row(card, "B");
        a->SetContainer(true);
        a->SetOpen(false);
        card->GetRootTask()->SetOpen(false);
        std::map<std::string, TTask*> rows = {
            {"A", a}, {"A1", a->GetChildAtIndex(0)}, {"A2", a->GetChildAtIndex(1)}, {"B", b}};
        if (c.selected != nullptr)
            card->GetOutline()->SetSelection(rows[c.selected]);
        auto changes = TObjectRef<TNotificationCounter>::Adopt(TNotificationCounter::Create("SyncSheetChanged"));

        TTask* added = card->AddTask(CFSTR("N"), c.options);

        ASSERT_NE(added, nullptr);
        EXPECT_EQ(Tree(card->GetRootTask()), c.tree);
        EXPECT_EQ(card->GetSelectedTask(), added);
        EXPECT_EQ(added->GetOwner(), card);
        EXPECT_EQ(card->GetRootTask()->IsOpen(), c.rootOpened);
        EXPECT_EQ(a->IsOpen(), c.containerOpened);
        EXPECT_GE(changes->count, 1);
    }
}

// Rows added one after another (an import, a long paste, a script) each
// drew the face again, every row before them with it: time that grew with
// the square of the rows. Now the card's next drawing draws it once, with
// them all; a row added for editing is drawn at once, where its field opens.
TEST_F(BrindletCardTest, RowsAddedOneByOneAreDrawnOnceWhenTheCardIsNextDrawn)
{
    auto* card = TCard::CreateUntitled<TCountingList>(layer_);
    cards_.push_back(card);
    TEditSession::StopEditing();
    card->CompositeImage();
    CGImageRef before = card->GetImage();
    const int drawings = card->faceDrawings;

    TTask* last = nullptr;
    for (int i = 0; i < 200; ++i)
        last = card->AddTask(CFSTR("Row"), brindlet::kInsertLast);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(card->GetRootTask()->GetChildCount(), 200);
    EXPECT_EQ(card->faceDrawings, drawings) << "the face was drawn for a row being added";
    EXPECT_TRUE(card->NeedsComposite());
    EXPECT_EQ(card->GetImage(), before);

    // The card drawn as the canvas draws it: its face rebuilt with the rows.
    Ptr buffer = nullptr;
    const CGSize size = card->GetFrameWithInset().size;
    CGContextRef context = CanvasBitmapContextCreate(size, buffer);
    CanvasFlipContext(context, size.height);
    card->HandleDraw(context);
    CGContextRelease(context);
    DisposePtr(buffer);
    EXPECT_GE(card->faceDrawings, drawings + 1);
    EXPECT_LE(card->faceDrawings, drawings + 3) << "one rebuild, in a pass or a few as the card grows";
    EXPECT_FALSE(card->NeedsComposite());
    EXPECT_NE(card->GetImage(), nullptr);
    EXPECT_GT(card->GetOutline()->GetRows()->Count(), 10U);
    EXPECT_GT(card->GetHeight(), 150) << "the card grew to its rows";

    // Added for editing: drawn before its field opens, on the row's place.
    const int beforeEdited = card->faceDrawings;
    TTask* edited = card->AddTask(CFSTR("Typed"), brindlet::kInsertFirst | brindlet::kInsertEdit);
    ASSERT_NE(edited, nullptr);
    EXPECT_GT(card->faceDrawings, beforeEdited);
    EXPECT_TRUE(TEditSession::IsEditing());
    EXPECT_FALSE(CGRectIsEmpty(edited->GetEditingFrame()));
    EXPECT_EQ(edited->GetRow(), 1);
    TEditSession::StopEditing();
}

TEST_F(BrindletCardTest, ReturnTheMenuAndTheNameAddAnEditedRowAtTheInsertionPoint)
{
    TBrindlet* card = NewList();
    TTask* first = Row(card, "first");
    Row(card, "last");
    card->GetOutline()->SetSelection(first);

    // Return without modifiers, which the outline leaves alone.
    OSStatus status = eventNotHandledErr;
    card->HandleKeyDown(0, 36, '\r', status);
    EXPECT_EQ(status, noErr);
    EXPECT_EQ(Tree(card->GetRootTask()), "first,,last");
    EXPECT_EQ(card->GetSelectedTask(), card->GetRootTask()->GetChildAtIndex(1));

    // With the command key Return edits instead: no row.
    status = eventNotHandledErr;
    card->HandleKeyDown(cmdKey, 36, '\r', status);
    EXPECT_EQ(card->GetRootTask()->GetChildCount(), 3);

    // Called by name.
    card->InvokeMethod("AddTask");
    EXPECT_EQ(card->GetRootTask()->GetChildCount(), 4);

    // The menu's "add first" command.
    HICommandExtended command{};
    command.commandID = FourCC("adtf");
    status = eventNotHandledErr;
    card->ProcessCommand(command, nullptr, status);
    EXPECT_EQ(status, noErr);
    EXPECT_EQ(card->GetRootTask()->GetChildCount(), 5);
    EXPECT_EQ(card->GetSelectedTask(), card->GetRootTask()->GetChildAtIndex(0));
}

TEST_F(BrindletCardTest, ACardThatGoesWhileItsRowIsEditedEndsTheEditingFirst)
{
    TBrindlet* card = NewList();
    ASSERT_NE(card->AddTask(CFSTR("draft"), brindlet::kInsertAtSelection | brindlet::kInsertEdit), nullptr);
    ASSERT_TRUE(TEditSession::IsEditing());
    cards_.clear();
    card->Remove();
    // The session no longer holds a row whose card is gone: ending any
    // later session tells nobody stale.
    EXPECT_FALSE(TEditSession::IsEditing());
    TEditSession::StopEditing();
}

// ---- the archive ----

// "adsp": after the selected row at its level, else at the end of the top
// level (the root is not opened); selected, drawn, told to the sheet once.
TEST_F(BrindletCardTest, TheSeperatorCommandPutsARuleAfterTheSelectionOrAtTheEnd)
{
    const struct {
        const char* name;
        const char* selected;  // nil: no selection
        const char* tree;      // "-" is the separator
    } cases[] = {
        {"no selection", nullptr, "a[a1],b,-"},
        {"a top-level row", "a", "a[a1],-,b"},
        {"a child row", "a1", "a[a1,-],b"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        TBrindlet* card = NewList();
        TTask* a = Row(card, "a");
        TTask* a1 = Row(card, "a1", a);
        Row(card, "b");
        card->GetRootTask()->SetOpen(false);
        if (row.selected != nullptr)
            card->GetOutline()->SetSelection(std::string(row.selected) == "a" ? a : a1);
        const auto changes = TObjectRef<TNotificationCounter>::Adopt(TNotificationCounter::Create("SyncSheetChanged"));
        HICommandExtended command{};
        command.commandID = FourCC("adsp");
        OSStatus status = eventNotHandledErr;
        card->ProcessCommand(command, nullptr, status);
        EXPECT_EQ(status, noErr);
        TTask* rule = card->GetSelectedTask();
        ASSERT_NE(rule, nullptr);
        EXPECT_TRUE(MemberOfClass(rule, brindlet::TSeperator::StaticClass()));
        EXPECT_EQ(rule->GetOwner(), card);
        // The separator has no text: Tree shows it as nothing between commas.
        std::string shown = row.tree;
        for (size_t at = shown.find('-'); at != std::string::npos; at = shown.find('-'))
            shown.erase(at, 1);
        EXPECT_EQ(Tree(card->GetRootTask()), shown);
        EXPECT_FALSE(card->GetRootTask()->IsOpen()) << "the top level is not opened";
        EXPECT_EQ(changes->count, 1);
        // Undone, it goes.
        TUndoManager::SharedManager()->Undo();
        EXPECT_EQ(Tree(card->GetRootTask()), "a[a1],b");
    }
}

// A card with a separator as the sheet file holds it, read back by Python's
// own property-list reader, and rebuilt with the separator in its place.
TEST_F(BrindletCardTest, ASeperatorIsArchivedUnderItsClassNameAndComesBackInItsPlace)
{
    ScratchFolder folder;
    folder.Write("card.plist", "");
    TBrindlet* card = NewList();
    card->GetOutline()->SetSelection(Row(card, "above"));
    card->AddSeperator();
    Row(card, "below");
    TArchiver* out = card->CopyArchive();
    EXPECT_EQ(out->Save(folder.Ref("card.plist")), 0);
    out->Release();
    const std::string rows = "/browser/system.objects";
    EXPECT_EQ(ReadArchiveParts(folder / "card.plist",
                               {rows + "/0/text", rows + "/1/system.class", rows + "/1/text", rows + "/2/text"}),
              (std::vector<std::string>{"str('above')", "str('TSeperator')", "str('')", "str('below')"}));

    TArchiver* in = TArchiver::CreateWithFile(folder.Ref("card.plist"));
    ASSERT_EQ(in->Load(), 0);
    const auto copy = TObjectRef<TBrindlet>::Adopt(AllocateFromArchiveAs<TBrindlet>(in, static_cast<void*>(nullptr)));
    in->Release();
    ASSERT_TRUE(copy);
    TTask* root = copy->GetRootTask();
    ASSERT_EQ(root->GetChildCount(), 3);
    EXPECT_EQ(&root->GetChildAtIndex(1)->GetClass(), &brindlet::TSeperator::StaticClass());
    EXPECT_EQ(root->GetChildAtIndex(1)->GetOwner(), copy.get());
}

TEST_F(BrindletCardTest, ACardFileComesBackWithItsKeysAndRowsAndItsRowsBelongToIt)
{
    ScratchFolder folder;
    const std::string original = FixturePath("Tasks/TaskListCard.plist");
    folder.Write("copy.plist", "");

    TArchiver* in = TArchiver::CreateWithFile(FSGetPathRef(ShortString(original)));
    ASSERT_EQ(in->Load(), 0);
    TObjectRef<TBrindlet> card =
        TObjectRef<TBrindlet>::Adopt(AllocateFromArchiveAs<TBrindlet>(in, static_cast<void*>(nullptr)));
    ASSERT_TRUE(card);
    // Every key of the card is one the card reads: none would be carried
    // along as a later version's key (and go back stale at a save).
    CFDictionaryRef unread = in->CopyUnreadValues();
    EXPECT_EQ(unread, nullptr) << (unread != nullptr ? CFDictionaryGetCount(unread) : 0);
    if (unread != nullptr)
        CFRelease(unread);
    in->Release();
    EXPECT_TRUE(card->GetHideCompletedTasks());
    EXPECT_EQ(card->GetShowTasksFrom(), 3);
    EXPECT_EQ(CFStringToUTF8(card->GetTitle()), "Launch");
    TTask* root = card->GetRootTask();
    ASSERT_EQ(Tree(root), "Plan the launch[Book the h\u00e4ll \u2014 caf\u00e9[]]");
    TTask* deepest = root->GetChildAtIndex(0)->GetChildAtIndex(0)->GetChildAtIndex(0);
    EXPECT_EQ(deepest->GetOwner(), card.get());
    EXPECT_EQ(card->GetOutline()->GetOwner(), card.get());
    // Reading a file is nothing to undo.
    EXPECT_FALSE(TUndoManager::SharedManager()->CanUndo());

    TArchiver* out = card->CopyArchive();
    EXPECT_EQ(out->Save(folder.Ref("copy.plist")), 0);
    out->Release();
    const auto [status, report] = RunArchiveCheck(original, folder / "copy.plist");
    EXPECT_EQ(status, 0) << report;

    // Sheets name task-list cards "TCard" too.
    EXPECT_EQ(FindClass("TCard"), &TBrindlet::StaticClass());
    EXPECT_EQ(FindClass("TBrindlet"), &TBrindlet::StaticClass());
}

TEST_F(BrindletCardTest, ACopiedCardHasItsOwnRows)
{
    TBrindlet* card = NewList();
    TTask* a = Row(card, "A");
    Row(card, "B", a);
    card->SetHideCompletedTasks(true);
    card->SetShowTasksFrom(2);
    TObjectRef<TBrindlet> copy = TObjectRef<TBrindlet>::Adopt(static_cast<TBrindlet*>(card->Copy(card)));
    ASSERT_TRUE(copy);
    EXPECT_EQ(Tree(copy->GetRootTask()), "A[B]");
    EXPECT_NE(copy->GetRootTask()->GetChildAtIndex(0), a);
    EXPECT_EQ(copy->GetRootTask()->GetChildAtIndex(0)->GetChildAtIndex(0)->GetOwner(), copy.get());
    EXPECT_TRUE(copy->GetHideCompletedTasks());
    EXPECT_EQ(copy->GetShowTasksFrom(), 2);
}

// ---- clipboard and text ----

TEST_F(BrindletCardTest, PastedLinesBecomeRowsWhateverTheirLineBreaksAndUndoTakesThemBack)
{
    for (const char* text : {"a\nb\nc\n", "a\r\nb\r\nc", "a\rb\rc\r"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(text)));
        TBrindlet* card = NewList();
        PutClipboardText(text);
        card->PasteAsTasks();
        EXPECT_EQ(Tree(card->GetRootTask()), "a,b,c");

        // As the user undoes and redoes them, one row at a time.
        TUndoManager* undo = TUndoManager::SharedManager();
        for (int i = 0; i < 3; ++i)
            undo->Undo();
        EXPECT_EQ(Tree(card->GetRootTask()), "");
        EXPECT_FALSE(undo->CanUndo());
        for (int i = 0; i < 3; ++i)
            undo->Redo();
        EXPECT_EQ(Tree(card->GetRootTask()), "a,b,c");
    }
}

TEST_F(BrindletCardTest, PasteCopyAndCutUseTheClipboardText)
{
    TBrindlet* card = NewList();
    TTask* a = Row(card, "A");
    Row(card, "B");
    EXPECT_FALSE(card->CanCopy());
    card->GetOutline()->SetSelection(a);
    EXPECT_TRUE(card->CanCopy());

    card->Cut();
    EXPECT_EQ(ClipboardText(), "A");
    EXPECT_EQ(Tree(card->GetRootTask()), "B");

    // The whole text, line breaks and all, is one row.
    PutClipboardText("one\ntwo");
    EXPECT_TRUE(card->WillAcceptClipboard());
    card->Paste();
    EXPECT_EQ(Tree(card->GetRootTask()), "B,one\ntwo");

    card->CopyCard();
    EXPECT_EQ(ClipboardText(), "- B\n- one\ntwo\n");
}

TEST_F(BrindletCardTest, ImportedLinesNestByTheirTabs)
{
    const struct {
        const char* text;
        const char* tree;
    } cases[] = {
        {"A\n\tB\nC", "A[B],C"},
        {"A\r\n\tB\r\nC\r\n", "A[B],C"},
        {"A\r\tB\rC", "A[B],C"},
        {"  A  \n\nB\t \n\n", "A,B"},
        {"A\n\t\tB\nC", "A[B],C"},
        // Back out of two levels at once: D is on the top level again.
        {"A\n\tB\n\t\tC\nD", "A[B[C]],D"},
        {"A\n\tB\n\t\tC\n\tD\nE", "A[B[C],D],E"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        TBrindlet* card = NewList();
        CFRef<CFStringRef> text(CFStringCreateWithUTF8(c.text));
        card->ImportText(text.get());
        EXPECT_EQ(Tree(card->GetRootTask()), c.tree);
    }
}

TEST_F(BrindletCardTest, ExportedTextMarksDoneRowsAndIndentsChildren)
{
    TBrindlet* card = NewList();
    TTask* a = Row(card, "A");
    a->SetCompleted(true);
    Row(card, "B", a);
    TTask* untitled = Row(card, "");
    Row(card, "C", untitled);
    TTask* dated = Row(card, "D");
    dated->SetDueDate(At(Now() + 86400));
    CFRef<CFStringRef> text(card->CopyExportText());
    NSString* date = NSDateUtilities::shortDateString(dated->GetDueDate(), false);
    EXPECT_EQ(CFStringToUTF8(text.get()), "\u221A A\n\t- B\n\t- C\n- D - " + CFStringToUTF8(date->cfString()) + "\n");

    // Read back, the text makes the same tree (markers and all).
    TBrindlet* other = NewList();
    other->ImportText(text.get());
    EXPECT_EQ(Tree(other->GetRootTask()), "\u221A A[- B,- C],- D - " + CFStringToUTF8(date->cfString()));
}

// ---- mail ----

TEST_F(BrindletCardTest, EmailOpensAMailtoDraftAndRunsNoScript)
{
    TBrindlet* card = NewList("Plan & \"do\"");
    Row(card, "Buy milk");
    Row(card, "Call Zo\u00eb?");
    card->Email();
    ASSERT_EQ(gOpenedURLs.size(), 1u);
    EXPECT_EQ(gOpenedURLs[0],
              "mailto:?subject=Plan%20%26%20%22do%22&body=-%20Buy%20milk%0D%0A-%20Call%20Zo%C3%AB%3F%0D%0A");
}

// ---- height ----

TEST_F(BrindletCardTest, TheCardGrowsToItsRowsAndShrinksWhenAskedTo)
{
    // The space around the rows, measured on an empty card: the rows need
    // that plus their height.
    TBrindlet* probe = NewList("");
    Face(probe);
    const CGFloat around = probe->GetContentFrame().origin.y + probe->GetContentMargin().bottom;

    const struct {
        const char* name;
        CGFloat startHeight;
        CGFloat needed;  // rows + the space around them
        bool snap;
        bool adjust;
        CGFloat height;
    } cases[] = {
        {"grows to the rows", 150, 170, false, false, 170},
        {"never below 150", 150, 90, false, false, 150},
        {"on the grid, rounded down", 150, 170, true, false, 160},
        {"on the grid, half to even", 150, 208, true, false, 192},
        {"on the grid, rounded up", 150, 190, true, false, 192},
        {"a tall card stays tall", 400, 170, false, false, 400},
        {"shrinks when adjusting", 400, 170, false, true, 170},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TApplication::Prefs()->SetBooleanValue("TPreferences.snapToGrid", c.snap);
        TApplication::Prefs()->SetBooleanValue("TPreferences.adjustHeight", c.adjust);
        TBrindlet* card = NewList("");
        TFixedRow* row = TFixedRow::Create(c.needed - around, card);
        card->GetRootTask()->Append(row);
        row->Release();
        card->SetSize(300, c.startHeight);
        card->SetNeedsAdjustHeight(c.adjust);

        Ptr buffer = nullptr;
        CGContextRef context = CanvasBitmapContextCreate(CGSizeMake(300, 400), buffer);
        bool again = false;
        card->HandleDrawComposite(context, again, card->GetFrame());
        CGContextRelease(context);
        DisposePtr(buffer);

        EXPECT_EQ(card->GetHeight(), c.height);
        EXPECT_EQ(again, c.height != c.startHeight);
        EXPECT_EQ(card->GetMinimumSize().height, std::max<CGFloat>(150, c.needed));
        EXPECT_FALSE(card->IsWaitingForHeightAdjustment());
    }
}

// A card read back from its sheet is the card that was saved: its rows
// measure themselves before they are placed, so its first drawing needs no
// second pass and does not grow it (it came back taller, rows drawn at a
// row height they never had).
TEST_F(BrindletCardTest, ACardReadBackKeepsItsHeightAndIsDrawnOnce)
{
    TApplication::Prefs()->SetBooleanValue("TPreferences.snapToGrid", false);
    TBrindlet* card = NewList("Read back");
    for (int i = 0; i < 14; ++i)
        Row(card, ("Row " + std::to_string(i)).c_str());
    Face(card);
    // Fitted to its rows, as adding them one by one leaves a card.
    TApplication::Prefs()->SetBooleanValue("TPreferences.adjustHeight", true);
    card->SetNeedsAdjustHeight(true);
    const QImage face = Face(card);
    TApplication::Prefs()->SetBooleanValue("TPreferences.adjustHeight", false);
    const CGFloat height = card->GetHeight();
    ASSERT_GT(height, 150) << "the rows, not the smallest card, decide the height";

    TArchiver* archive = card->CopyArchive();
    // The layer takes the reference, as a sheet's loader hands it over.
    TBrindlet* copy = AllocateFromArchiveAs<TBrindlet>(archive, static_cast<void*>(nullptr));
    archive->Release();
    ASSERT_NE(copy, nullptr);
    copy->SetLayer(layer_);
    cards_.push_back(copy);
    ASSERT_EQ(copy->GetHeight(), height);
    Ptr buffer = nullptr;
    CGContextRef context = CanvasBitmapContextCreate(copy->GetFrameWithInset().size, buffer);
    CanvasFlipContext(context, copy->GetFrameWithInset().size.height);
    bool again = false;
    copy->HandleDrawComposite(context, again, copy->GetFrame());
    CGContextRelease(context);
    DisposePtr(buffer);
    EXPECT_FALSE(again) << "a second pass";
    EXPECT_EQ(copy->GetHeight(), height);
    EXPECT_EQ(Face(copy).size(), face.size());
    for (SInt32 i = 0; i < 14; ++i)
        EXPECT_TRUE(CGRectEqualToRect(copy->GetRootTask()->GetChildAtIndex(i)->GetFrame(),
                                      card->GetRootTask()->GetChildAtIndex(i)->GetFrame()))
            << "row " << i;
}

// ---- overdue rows ----

TEST_F(BrindletCardTest, OnlyShownOpenRowsPastTheirDateCountAsOverdue)
{
    TBrindlet* card = NewList();
    EXPECT_EQ(card->CountOverdueTasks(), 0);
    TTask* yesterday = Row(card, "yesterday");
    yesterday->SetDueDate(At(Now() - 86400));
    TTask* child = Row(card, "last week", yesterday);
    child->SetDueDate(At(Now() - 7 * 86400));
    TTask* done = Row(card, "done");
    done->SetDueDate(At(Now() - 86400));
    done->SetCompleted(true);
    Row(card, "tomorrow")->SetDueDate(At(Now() + 86400));
    Row(card, "no date");
    EXPECT_EQ(card->CountOverdueTasks(), 2);
    clock_.Advance(10 * 86400);
    EXPECT_EQ(card->CountOverdueTasks(), 3);
}

// Every activation posts the dates' update; a card is drawn again only
// when something it shows of time has changed since it was drawn.
TEST_F(BrindletCardTest, TheDatesUpdateDrawsACardAgainOnlyWhenItsRowsShowOfTimeHasChanged)
{
    const double reference = 978307200;  // 2001-01-01 in Unix seconds
    const double now = Now() - reference;
    const double nextMidnight = BerlinWall(2026, 12, 10, 0) - reference;
    ASSERT_EQ(BrindletShared::NextDayStart(now), nextMidnight);
    EXPECT_EQ(BrindletShared::NextDayStart(now + 3600), nextMidnight);
    // From midnight on, the next one; across the switch to summer time the
    // day has 23 hours.
    EXPECT_EQ(BrindletShared::NextDayStart(nextMidnight), BerlinWall(2026, 12, 11, 0) - reference);
    EXPECT_EQ(BrindletShared::NextDayStart(BerlinWall(2026, 3, 29, 1) - reference),
              BerlinWall(2026, 3, 30, 0) - reference);
    EXPECT_EQ(BerlinWall(2026, 3, 30, 0) - BerlinWall(2026, 3, 29, 0), 23 * 3600);
    constexpr double kNever = std::numeric_limits<double>::infinity();
    ScopedFeatures timers(kShippedFeatures | kTimerFeature);

    TBrindlet* card = NewList();
    struct Case {
        const char* row;
        std::function<void(TTask*)> set;
        double settledFor;  // seconds from now
    } cases[] = {
        {"no date", [](TTask*) {}, kNever},
        {"a day in three", [&](TTask* t) { t->SetDueDate(At(Now() + 3 * 86400)); }, nextMidnight - now - 1},
        {"at a time in ten minutes",
         [&](TTask* t) {
             t->SetDateStyle(BrindletShared::kDateAndTime);
             t->SetDueDate(At(Now() + 600));
         },
         599},
        {"at this minute, overdue from half a minute past",
         [&](TTask* t) {
             t->SetDateStyle(BrindletShared::kDateAndTime);
             t->SetDueDate(At(Now()));
         },
         29},
        {"at a time a minute ago, overdue already",
         [&](TTask* t) {
             t->SetDateStyle(BrindletShared::kDateAndTime);
             t->SetDueDate(At(Now() - 60));
         },
         nextMidnight - now - 1},
        {"in two hours, counted in minutes",
         [&](TTask* t) {
             t->SetDateStyle(BrindletShared::kDateAndTime);
             t->SetRelativeDate(true);
             t->SetDueDate(At(Now() + 7200));
         },
         59},
        {"a reminder in five minutes", [&](TTask* t) { t->SetNotificationDate(At(Now() + 300)); }, 299},
        {"a daily row past its day, moved on by the update",
         [&](TTask* t) {
             t->SetDateRepeat(BrindletShared::kRepeatDaily);
             t->SetDueDate(At(Now() - 86400));
         },
         0},
        {"a running timer", [](TTask* t) { t->StartTimer(); }, 0},
    };
    // A file row shows the file as it is now: laid out again at each update.
    {
        FSRef ref{};
        ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(SourceDir().c_str()), &ref, nullptr), noErr);
        TFileAttachment* file = TFileAttachment::Create(ref, card);
        EXPECT_EQ(file->DatesSettledUntil(now, nextMidnight), now);
        file->Release();
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        TTask* task = Row(card, c.row);
        c.set(task);
        EXPECT_EQ(task->DatesSettledUntil(now, nextMidnight), now + c.settledFor);
        task->Remove();
    }

    // Drawn with a row due in three days: the updates of this day leave
    // the card as drawn; the first after midnight draws it again.
    Row(card, "no date");
    Row(card, "in three days")->SetDueDate(At(Now() + 3 * 86400));
    Face(card);
    ASSERT_FALSE(card->NeedsComposite());
    TResponder::PostNotification("TDateTimer.UpdateDates");
    EXPECT_FALSE(card->NeedsComposite());
    clock_.Advance(nextMidnight - now - 2);
    TResponder::PostNotification("TDateTimer.UpdateDates");
    EXPECT_FALSE(card->NeedsComposite());
    clock_.Advance(2);
    TResponder::PostNotification("TDateTimer.UpdateDates");
    EXPECT_TRUE(card->NeedsComposite());

    // A clock set back draws it again too.
    Face(card);
    clock_.SetWallSeconds(Now() + (nextMidnight - now) - 60);
    TResponder::PostNotification("TDateTimer.UpdateDates");
    EXPECT_TRUE(card->NeedsComposite());
}

TEST_F(BrindletCardTest, TheOverdueLabelMatchesItsGoldenAndShowsOnlyWhenDue)
{
    TBrindlet* card = NewList();
    card->SetSize(300, 200);
    Row(card, "Water the plants");
    TTask* late = Row(card, "Return the books");
    late->SetDueDate(At(Now() - 86400));
    const QImage face = Face(card);
    EXPECT_TRUE(MatchesGolden(face, "Cards/tasklist-overdue.png"));
    EXPECT_NE(brindlet::GetWarningImage(), nullptr);

    // The strip of the label, at the bottom of the interior.
    const CGRect interior = card->GetInteriorFrame();
    const QRect strip(int(interior.origin.x), int(CGRectGetMaxY(interior)) - 18, int(interior.size.width), 18);
    const auto sameStrip = [&](const QImage& other) { return face.copy(strip) == other.copy(strip); };

    // Done, the row is no longer overdue: no label.
    late->SetCompleted(true);
    const QImage none = Face(card);
    EXPECT_FALSE(sameStrip(none));
    late->SetCompleted(false);

    // Nor on paper.
    screen_->printing = true;
    const QImage printed = Face(card);
    screen_->printing = false;
    EXPECT_FALSE(sameStrip(printed));
    EXPECT_TRUE(sameStrip(Face(card)));
}

// ---- drags ----

TEST_F(BrindletCardTest, ARowDraggedBetweenCardsOfThisProcessMoves)
{
    TBrindlet* from = NewList("From");
    TBrindlet* to = NewList("To");
    TTask* row = Row(from, "Move me");
    Row(from, "Stay");
    auto drag = TObjectRef<TDrag>::Adopt(TDrag::Create());
    ASSERT_TRUE(brindlet::AddTaskDragFlavor(drag.get(), row));
    // The flavour holds the process and the identifier, not the address.
    EXPECT_EQ(drag->GetFlavorSize(1, brindlet::kTaskDragFlavor), Size(sizeof(brindlet::DragObjectRecord)));
    EXPECT_EQ(to->GetDragKind(drag.get()), brindlet::kDragTask);
    EXPECT_TRUE(to->HandleDragAccept(drag.get()));
    EXPECT_TRUE(to->HandleDragReceive(drag.get()));
    EXPECT_EQ(Tree(from->GetRootTask()), "Stay");
    EXPECT_EQ(Tree(to->GetRootTask()), "Move me");
    EXPECT_EQ(row->GetOwner(), to);

    // A card of this process is found by its identifier, and dropped into
    // another card it is held there as a row.
    auto cardDrag = TObjectRef<TDrag>::Adopt(TDrag::Create());
    ASSERT_TRUE(brindlet::AddCardDragFlavor(cardDrag.get(), from));
    EXPECT_EQ(brindlet::ResolveCardDragFlavor(cardDrag.get(), 1), from);
    EXPECT_EQ(to->GetDragKind(cardDrag.get()), brindlet::kDragCard);
    EXPECT_TRUE(to->HandleDragReceive(cardDrag.get()));
    auto* held = dynamic_cast<brindlet::TCardAttachment*>(to->GetRootTask()->GetChildAtIndex(1));
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->GetCard(), from);
}

// A row held over the rows of a card away from the canvas's corner: the
// rows show where it would drop, and the card shows no drop onto itself;
// below the rows the card's own tracking applies.
TEST_F(BrindletCardTest, ARowHeldOverTheRowsShowsTheirMarkAndNotTheCardsOwn)
{
    TBrindlet* from = NewList("From");
    TBrindlet* to = NewList("To");
    to->SetLocation(400, 200);
    to->SetSize(300, 300);
    TTask* target = Row(to, "Target");
    Row(to, "Below");
    TTask* row = Row(from, "Held");
    Face(to);
    auto drag = TObjectRef<TDrag>::Adopt(TDrag::Create());
    ASSERT_TRUE(brindlet::AddTaskDragFlavor(drag.get(), row));
    const CGRect frame = target->GetFrame();
    // The canvas hands the place in its own coordinates.
    const CGPoint overTarget = to->ConvertPointToCanvas(CGPointMake(CGRectGetMidX(frame), CGRectGetMaxY(frame) - 2));
    to->HandleDragWithin(drag.get(), overTarget);
    EXPECT_EQ(to->GetOutline()->GetDropTarget(), target);
    EXPECT_EQ(target->GetTracking(), brindlet::kTrackingAfter);
    EXPECT_EQ(HIThemeGetCurrentCursor(), kThemeArrowCursor) << "no drop onto the card itself";

    const CGPoint belowRows = to->ConvertPointToCanvas(CGPointMake(CGRectGetMidX(frame), 260));
    to->HandleDragWithin(drag.get(), belowRows);
    EXPECT_FALSE(to->GetOutline()->IsTracking());
    EXPECT_EQ(HIThemeGetCurrentCursor(), kThemeCopyArrowCursor);
    to->HandleDragLeave(drag.get());
}

TEST_F(BrindletCardTest, AFlavourFromAnotherProcessOrOfAnotherSizeIsNeverFollowed)
{
    TBrindlet* from = NewList("From");
    TBrindlet* to = NewList("To");
    TTask* row = Row(from, "Stay");

    brindlet::DragObjectRecord record;
    ASSERT_TRUE(brindlet::MakeDragObjectRecord(row->GetUUID(), record));
    record.processID = SInt32(getpid()) + 1;
    auto foreign = TObjectRef<TDrag>::Adopt(TDrag::Create());
    foreign->AddFlavor(brindlet::kTaskDragFlavor, &record, sizeof record);
    // What the flavour held before: the row's address.
    auto pointer = TObjectRef<TDrag>::Adopt(TDrag::Create());
    pointer->AddFlavor(brindlet::kTaskDragFlavor, &row, sizeof row);
    // A card of another process.
    ASSERT_TRUE(brindlet::MakeDragObjectRecord(from->GetUUID(), record));
    record.processID = SInt32(getpid()) + 1;
    auto card = TObjectRef<TDrag>::Adopt(TDrag::Create());
    card->AddFlavor(brindlet::kCardDragFlavor, &record, sizeof record);

    for (TDrag* drag : {foreign.get(), pointer.get()}) {
        EXPECT_EQ(brindlet::ResolveTaskDragFlavor(drag, 1), nullptr);
        EXPECT_EQ(to->GetDragKind(drag), brindlet::kDragRefused);
        EXPECT_FALSE(to->HandleDragAccept(drag));
        EXPECT_FALSE(to->HandleDragReceive(drag));
    }
    EXPECT_EQ(brindlet::ResolveCardDragFlavor(card.get(), 1), nullptr);
    EXPECT_EQ(to->GetDragKind(card.get()), brindlet::kDragCard);
    EXPECT_FALSE(to->HandleDragReceive(card.get()));
    EXPECT_EQ(Tree(from->GetRootTask()), "Stay");
    EXPECT_EQ(Tree(to->GetRootTask()), "");
}

TEST_F(BrindletCardTest, DragsAreClassifiedByTheirFlavours)
{
    TBrindlet* card = NewList();
    // A row of a card of another kind.
    Add("Elsewhere");
    brindlet::RegisterDragCard(card_.get());
    const auto text = [](const char* s) { return std::string(s); };
    const struct {
        const char* name;
        std::vector<std::pair<FlavorType, std::string>> flavours;
        SInt32 kind;
        bool received;  // a row is made: bytes that are no image, a file record of no file make none
    } cases[] = {
        {"nothing known", {{FourCC("TEXT"), text("hello")}}, brindlet::kDragRefused, false},
        {"an image", {{kScrapFlavorTypePNG, text("png")}}, brindlet::kDragImage, false},
        {"a mail message", {{FourCC("url "), text("message:%3C1@example.org%3E")}}, brindlet::kDragMailMessage, true},
        {"a web address", {{FourCC("url "), text("https://example.org")}}, brindlet::kDragWebAddress, true},
        {"a file and its address",
         {{FourCC("url "), text("message:x")}, {FourCC("hfs "), text("f")}},
         brindlet::kDragFiles,
         false},
        {"a row of another kind of card", {{brindlet::kTaskDragFlavor, text("")}}, brindlet::kDragRefused, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto drag = TObjectRef<TDrag>::Adopt(TDrag::Create());
        for (const auto& [type, bytes] : c.flavours) {
            if (type == brindlet::kTaskDragFlavor)
                brindlet::AddTaskDragFlavor(drag.get(), card_->Root()->GetChildAtIndex(0));
            else
                drag->AddFlavor(type, bytes.data(), Size(bytes.size()));
        }
        EXPECT_EQ(card->GetDragKind(drag.get()), c.kind);
        EXPECT_EQ(card->HandleDragReceive(drag.get()), c.received);
    }
    brindlet::UnregisterDragCard(card_.get());
}

}  // namespace
