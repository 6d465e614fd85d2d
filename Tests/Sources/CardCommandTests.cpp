// What a card does for its commands: background modes and the tab toggle,
// title editing in the canvas text field, duplicates, the single-card file
// (read back by Python's own property-list reader), the linked card file
// that must never write over what is not ours, and closing with its
// question.
#include "CardTestSupport.h"

#include <ArchiveCheck.h>
#include <CFTestSupport.h>

#include <Sources/Tasks/TasksInitialization.h>
#include <Sources/Tasks/UBrindlet.h>

#include <SpriteEngine/Additions/SCTextField.h>
#include <SpriteEngine/SCCanvasView.h>
#include <Units/Classes/TArchiverUnit.h>
#include <Units/Classes/TDictionaryUnit.h>
#include <Units/Classes/TPasteboardUnit.h>
#include <Units/Utilities/FSUtilities.h>

#include <AppKit/CFUserNotification.h>
#include <CarbonCore/CarbonEventLoop.h>
#include <CoreFoundation/CFStringUTF8.h>
#include <Support/Clock.h>
#include <Support/Diagnostics.h>
#include <Support/FileAccess.h>

#include <QByteArray>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using brindlet::TBrindlet;

namespace {

std::string ReadAll(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

class CardCommandTest : public CardFixture {
protected:
    void SetUp() override
    {
        CardFixture::SetUp();
        brindlet::InitializeTaskUnits();
        CardServices::SetTitleEditingProc(&StartCardTitleEditing);
        ASSERT_TRUE(folder_.isValid());
        changes_ = TObjectRef<TNotificationCounter>::Adopt(TNotificationCounter::Create("SyncSheetChanged"));
    }
    void TearDown() override
    {
        TEditSession::StopEditing();
        CardServices::SetTitleEditingProc(nullptr);
        changes_.Reset();
        CardFixture::TearDown();
    }
    // A task-list card titled `title`, its title no longer edited.
    TBrindlet* TaskCard(const char* title)
    {
        TBrindlet* card = TBrindlet::CreateUntitled(layer_);
        TEditSession::StopEditing();
        CFStringRef text = CFStringCreateWithUTF8(title);
        card->HandleTitleChanged(text);
        CFRelease(text);
        card->AddTask(CFSTR("milk"), brindlet::kInsertLast);
        card->AddTask(CFSTR("bread"), brindlet::kInsertLast);
        return card;
    }
    // The Save dialog's answer: the folder and the typed name.
    static TTypeDictionary* Chosen(const std::string& folder, const char* name)
    {
        TTypeDictionary* parameters = TTypeDictionary::Create();
        FSRef ref{};
        EXPECT_TRUE(FSGetPathRef(ShortString(folder), ref));
        parameters->SetDataValue("file", sizeof ref, &ref);
        CFStringRef text = CFStringCreateWithUTF8(name);
        parameters->SetValue("name", text);
        CFRelease(text);
        return parameters;
    }
    std::string Folder() const { return folder_.path().toStdString(); }

    QTemporaryDir folder_;
    TObjectRef<TNotificationCounter> changes_;
};

TEST_F(CardCommandTest, TheFiveCommandsAreTakenAndEveryOtherIsPassedOn)
{
    TTestCard* card = NewCard();
    card->SetTabEdge(2, false);
    const struct {
        const char* command;
        bool taken;
        SInt32 mode;
        bool tabOpen;
    } rows[] = {
        {"bmxf", true, kBackgroundStretch, false},      {"bmcn", true, kBackgroundCenter, false},
        {"bmtl", true, kBackgroundTile, false},         {"bmsf", true, kBackgroundScaleToFill, false},
        {"tggt", true, kBackgroundScaleToFill, true},   {"tggt", true, kBackgroundScaleToFill, false},
        {"clos", false, kBackgroundScaleToFill, false}, {"copy", false, kBackgroundScaleToFill, false},
        {"newt", false, kBackgroundScaleToFill, false}, {"xxxx", false, kBackgroundScaleToFill, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.command);
        HICommandExtended command{};
        command.commandID = OSType(row.command[0]) << 24 | OSType(row.command[1]) << 16 | OSType(row.command[2]) << 8 |
                            OSType(row.command[3]);
        OSStatus status = eventNotHandledErr;
        card->ProcessCommand(command, nullptr, status);
        EXPECT_EQ(status, row.taken ? noErr : eventNotHandledErr);
        EXPECT_EQ(card->GetBackgroundImageMode(), row.mode);
        EXPECT_EQ(card->IsTabOpen(), row.tabOpen);
        EXPECT_EQ(card->GetTabEdge(), 2);
    }
}

TEST_F(CardCommandTest, ATitleIsEditedInTheFieldOverItAndKeptWhenTheEditingEnds)
{
    TTestCard* card = NewCard();
    ASSERT_TRUE(TEditSession::IsEditing()) << "a new card's title is edited at once";
    EXPECT_TRUE(card->IsEditingTitle());
    EXPECT_EQ(TEditSession::SharedSession()->GetDelegate(), card);
    EXPECT_TRUE(TEditSession::SharedField()->isSingleLine());
    TEditSession::SharedTextView()->setPlainText(QStringLiteral("Shopping"));
    // A save meanwhile takes the title as it stands in the field.
    TArchiver* archive = card->CopyArchive();
    EXPECT_EQ(UTF8Of(static_cast<CFStringRef>(archive->GetValue("title"))), "Shopping");
    archive->Release();
    const int changes = changes_->count;
    TEditSession::StopEditing();
    EXPECT_FALSE(card->IsEditingTitle());
    EXPECT_EQ(UTF8Of(card->GetTitle()), "Shopping");
    EXPECT_GT(changes_->count, changes);
}

TEST_F(CardCommandTest, ADuplicateStandsThirtyTwoPointsOffWithItsOwnIdentifierAndItsTitleEdited)
{
    TBrindlet* card = TaskCard("Errands");
    card->SetFrame(CGRectMake(100, 120, 320, 340));
    const int changes = changes_->count;
    TCard* copy = card->Duplicate();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(&copy->GetClass(), &TBrindlet::StaticClass());
    EXPECT_EQ(copy->GetLocation().x, 132);
    EXPECT_EQ(copy->GetLocation().y, 152);
    EXPECT_FALSE(CompareCards(card, copy));
    EXPECT_EQ(UTF8Of(copy->GetTitle()), "Errands");
    EXPECT_EQ(copy->GetLayer(), card->GetLayer());
    EXPECT_TRUE(copy->IsFocused());
    EXPECT_TRUE(copy->IsEditingTitle());
    EXPECT_EQ(TEditSession::SharedSession()->GetDelegate(), copy);
    EXPECT_GT(changes_->count, changes);
    CFRef<CFStringRef> text(static_cast<TBrindlet*>(copy)->CopyExportText());
    EXPECT_EQ(UTF8Of(text.get()), "- milk\n- bread\n") << "with its rows";
}

TEST_F(CardCommandTest, SaveAsWritesOneCardFileThatAnotherReaderReadsWhole)
{
    TBrindlet* card = TaskCard("Shopping");
    for (const char* name : {"Shopping", "Shopping.brcard"}) {
        SCOPED_TRACE(name);
        std::filesystem::remove(Folder() + "/Shopping.brcard");
        TObjectRef<TTypeDictionary> chosen = TObjectRef<TTypeDictionary>::Adopt(Chosen(Folder(), name));
        CFUserNotificationScript alerts;
        card->HandleSave(chosen.get());
        EXPECT_TRUE(alerts.Alerts().empty());
        EXPECT_EQ(QDir(folder_.path()).entryList(QDir::Files), QStringList{"Shopping.brcard"});
    }
    const std::string file = Folder() + "/Shopping.brcard";
    const std::vector<std::string> parts =
        ReadArchiveParts(file, {"/system.objects/0/system.class", "/system.objects/0/title", "/system.objects/1",
                                "/system.objects/0/browser/system.objects/1/text"});
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_EQ(parts[0], "str('TBrindlet')");
    EXPECT_EQ(parts[1], "str('Shopping')");
    EXPECT_EQ(parts[2], "missing") << "one card";
    EXPECT_EQ(parts[3], "str('bread')");
    // Every key of the card's archive, with its kind, as the card wrote it.
    TArchiver* archive = card->CopyArchive();
    CFDictionaryRef written = static_cast<CFDictionaryRef>(archive->CFType());
    std::vector<std::string> paths;
    std::vector<std::string> keys;
    const CFIndex count = CFDictionaryGetCount(written);
    std::vector<const void*> names(count);
    CFDictionaryGetKeysAndValues(written, names.data(), nullptr);
    for (const void* key : names) {
        keys.push_back(UTF8Of(static_cast<CFStringRef>(key)));
        paths.push_back("/system.objects/0/" + keys.back());
    }
    archive->Release();
    for (const char* key : {"uuid", "title", "frame.origin.x", "color.red", "tabEdge", "timeStamp", "browser",
                            "hideCompletedTasks", "showTasksFrom"})
        EXPECT_NE(std::find(keys.begin(), keys.end(), key), keys.end()) << key;
    const std::vector<std::string> read = ReadArchiveParts(file, paths);
    ASSERT_EQ(read.size(), paths.size());
    for (size_t i = 0; i < read.size(); ++i)
        EXPECT_NE(read[i], "missing") << keys[i];
}

TEST_F(CardCommandTest, ASaveThatCannotBeWrittenAlertsAndLeavesNoFile)
{
    TBrindlet* card = TaskCard("Shopping");
    const FileAccess::ScopedWriteRefusal full(Folder(), ENOSPC);
    TObjectRef<TTypeDictionary> chosen = TObjectRef<TTypeDictionary>::Adopt(Chosen(Folder(), "Shopping"));
    CFUserNotificationScript alerts;
    card->HandleSave(chosen.get());
    ASSERT_EQ(alerts.Alerts().size(), 1u);
    EXPECT_EQ(alerts.Alerts()[0].header, "Note");
    EXPECT_NE(alerts.Alerts()[0].message.find("could not be saved"), std::string::npos) << alerts.Alerts()[0].message;
    EXPECT_TRUE(QDir(folder_.path()).entryList(QDir::Files | QDir::Hidden).isEmpty()) << "no empty or partial file";
}

TEST_F(CardCommandTest, TheLinkedFileIsWrittenOnlyWhenItIsACardFileHoldingTheCard)
{
    TBrindlet* card = TaskCard("Shopping");
    TBrindlet* other = TaskCard("Hardware");
    // A card file of two cards, as Save Card As and a second save made it.
    std::string path;
    ASSERT_EQ(card->WriteCardFile(Folder(), CFSTR("Both"), &path), noErr);
    {
        FSRef ref{};
        ASSERT_TRUE(FSGetPathRef(ShortString(path), ref));
        TArchiver* archive = TArchiver::CreateWithFile(ref);
        ASSERT_EQ(archive->Load(), 0);
        other->ArchiveObject(archive);
        ASSERT_EQ(archive->Save(ref), 0);
        archive->Release();
    }
    CFRef<CFStringRef> linked(CFStringCreateWithUTF8(path));
    card->SetExternalFile(linked.get());
    card->HandleTitleChanged(CFSTR("Shopping list"));
    card->SaveToDisk();
    EXPECT_EQ(UTF8Of(card->GetExternalFile()), path) << "still linked";
    EXPECT_EQ(ReadArchiveParts(path, {"/system.objects/0/title", "/system.objects/1/title", "/system.objects/2"}),
              (std::vector<std::string>{"str('Shopping list')", "str('Hardware')", "missing"}));

    // What is no card file of this card is left byte for byte, the link goes
    // and one line says so.
    const std::string text = Folder() + "/notes.brcard";
    std::ofstream(text) << "Dear diary,\nnot a card.\n";
    const std::string otherCard = Folder() + "/other.brcard";
    ASSERT_EQ(other->WriteCardFile(Folder(), CFSTR("other"), nullptr), noErr);
    const std::string plain = Folder() + "/letter.txt";
    std::ofstream(plain) << "<plist><dict/></plist>";
    for (const std::string& target : {text, otherCard, plain}) {
        SCOPED_TRACE(target);
        const std::string before = ReadAll(target);
        CFRef<CFStringRef> link(CFStringCreateWithUTF8(target));
        card->SetExternalFile(link.get());
        Diagnostics::Capture capture;
        card->SaveToDisk();
        EXPECT_EQ(ReadAll(target), before);
        EXPECT_EQ(card->GetExternalFile(), nullptr);
        ASSERT_EQ(capture.Lines().size(), 1u);
        EXPECT_EQ(capture.Lines()[0].rfind("Warning: ", 0), 0u);
    }
    // A file that went drops the link without a word.
    CFRef<CFStringRef> gone(CFStringCreateWithUTF8(Folder() + "/gone.brcard"));
    card->SetExternalFile(gone.get());
    Diagnostics::Capture capture;
    card->SaveToDisk();
    EXPECT_EQ(card->GetExternalFile(), nullptr);
    EXPECT_TRUE(capture.Lines().empty());
}

TEST_F(CardCommandTest, ClosingAsksAndTakesTheCardAwayAtOnceOrAfterItsCurl)
{
    for (const bool transitions : {false, true}) {
        SCOPED_TRACE(transitions ? "with transitions" : "without");
        Clock::Fake clock(1e9);
        Prefs()->SetBooleanValue("TPreferences.showTransitions", transitions);
        TTestCard* card = NewCard();
        TEditSession::StopEditing();
        card->CompositeImage();
        screen_->Draw();
        const auto hold = TObjectRef<TTestCard>::Retain(card);
        {
            // "No" keeps the card.
            CFUserNotificationScript alerts;
            alerts.QueueResponse(kCFUserNotificationAlternateResponse);
            card->AskClose();
            ASSERT_EQ(alerts.Alerts().size(), 1u);
            EXPECT_EQ(alerts.Alerts()[0].defaultButton, "Yes");
        }
        EXPECT_EQ(card->GetLayer(), layer_);
        {
            CFUserNotificationScript alerts;
            card->AskClose();
        }
        if (!transitions) {
            EXPECT_TRUE(card->IsDestroying() || card->GetLayer() == nullptr) << "gone at once";
        } else {
            EXPECT_TRUE(card->IsClosing());
            EXPECT_FALSE(card->IsDestroying()) << "still curling away";
            TArchiver* sheet = TArchiver::Create();
            layer_->ArchiveTable(sheet);
            EXPECT_EQ(sheet->Limit(), -1) << "the next save no longer holds it";
            sheet->Release();
            for (int frame = 0; frame < 200 && !card->IsDestroying() && card->GetLayer() != nullptr; ++frame) {
                clock.Advance(1.0 / 60);
                FireDueEventLoopTimers(GetMainEventLoop());
                screen_->ProcessLoop();
            }
            EXPECT_TRUE(card->IsDestroying() || card->GetLayer() == nullptr) << "gone when the curl ends";
        }
        screen_->ProcessLoop();
    }
}

TEST_F(CardCommandTest, ANewCardCurlsInAtItsFirstDrawingAndItsTitleIsEditedAfterwards)
{
    Clock::Fake clock(1e9);
    Prefs()->SetBooleanValue("TPreferences.showTransitions", true);
    TTestCard* card = NewCard();
    EXPECT_TRUE(card->IsWaitingForInitialState());
    EXPECT_FALSE(card->IsEditingTitle()) << "not before the curl";
    // The canvas's next frame, as its timer runs it, and its drawing (into
    // an image: the test's canvas has no window).
    screen_->ProcessLoop();
    CFRef<CGImageRef> drawn(screen_->CopyImage(screen_->GetViewRect(), 1));
    EXPECT_FALSE(card->IsWaitingForInitialState()) << "its first drawing starts the curl";
    EXPECT_TRUE(card->IsTransitioning());
    for (int frame = 0; frame < 200 && card->IsTransitioning(); ++frame) {
        clock.Advance(1.0 / 60);
        FireDueEventLoopTimers(GetMainEventLoop());
    }
    EXPECT_FALSE(card->IsTransitioning());
    EXPECT_TRUE(card->IsEditingTitle()) << "the title is edited once the curl has ended";
    ASSERT_NE(card->GetImage(), nullptr);
    EXPECT_EQ(CGImageGetWidth(card->GetImage()), size_t(card->GetFrameWithInset().size.width)) << "its own face again";
}

TEST_F(CardCommandTest, TheCardsImageGoesToTheClipboardAsTIFF)
{
    TBrindlet* card = TaskCard("Shopping");
    card->CompositeImage();
    card->CopyImageToClipboard();
    TPasteboard* clipboard = TPasteboard::CreateClipboard();
    CFRef<CFDataRef> tiff(clipboard->CopyFlavorData(1, CFSTR("public.tiff")));
    clipboard->Release();
    ASSERT_TRUE(tiff);
    const QImage image = QImage::fromData(
        QByteArray(reinterpret_cast<const char*>(CFDataGetBytePtr(tiff.get())), int(CFDataGetLength(tiff.get()))),
        "TIFF");
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), int(card->GetWidth()));
    EXPECT_EQ(image.height(), int(card->GetHeight()));
    int opaque = 0;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4)
            opaque += qAlpha(image.pixel(x, y)) > 200;
    EXPECT_GT(opaque, image.width() * image.height() / 32) << "the card is drawn in it";
}

TEST_F(CardCommandTest, AQuestionOutlivingItsCardClosesWithItAndClosesNothing)
{
    TTestCard* card = NewCard();
    TTestCard* other = NewCard();
    TEditSession::StopEditing();
    CFUserNotificationScript alerts;
    // While the question is up the sheet is left: the card goes first.
    alerts.WhileShown([&] {
        card->Remove();
        screen_->ProcessLoop();
        DumpAutoreleaseTable();
    });
    card->AskClose();
    ASSERT_EQ(alerts.Alerts().size(), 1u);
    EXPECT_FALSE(TObject::IsLiveObject(card));
    EXPECT_EQ(other->GetLayer(), layer_) << "nothing else closed";
}

}  // namespace
