// Attachment rows: files, web addresses, mail message links and images in a
// task list. Their archive as another property-list reader sees it, their
// layout, what Space, clicks and the clipboard do with them, and that what
// leaves the program (a file to open, a link) goes as exactly one item.
#include "ArchiveCheck.h"
#include "TaskTestSupport.h"

#include <Sources/Cards/Editions.h>
#include <Sources/Tasks/UBrindlet.h>
#include <Sources/Tasks/UCardAttachment.h>
#include <Sources/Tasks/UDragFlavors.h>
#include <Sources/Tasks/UFileAttachment.h>
#include <Sources/Tasks/UImageAttachment.h>
#include <Sources/Tasks/UKeptTask.h>
#include <Sources/Tasks/UURLAttachment.h>

#include <ApplicationFramework/Classes/TApplicationUnit.h>
#include <SpriteEngine/SCLayer.h>
#include <Units/Classes/TArchiverUnit.h>
#include <Units/Classes/TPasteboardUnit.h>
#include <Units/Classes/TUndoManagerUnit.h>
#include <Units/Utilities/CGUtilities.h>

#include <CarbonCore/MacMemory.h>

#include <CoreFoundation/CFRef.h>
#include <CoreFoundation/CFStringUTF8.h>
#include <CoreGraphics/CGImageQt.h>
#include <CoreServices/LaunchServices.h>
#include <CoreServices/Processes.h>
#include <CoreServices/UTCoreTypes.h>
#include <FileFixtures.h>
#include <HIToolbox/HIView.h>
#include <HIToolbox/NavigationTesting.h>
#include <QuickLook/QuickLook.h>
#include <RunUntil.h>
#include <ScopedEnvironment.h>
#include <SpriteEngine/SCGlobals.h>
#include <Support/Diagnostics.h>
#include <Support/Paths.h>
#include <TestPaths.h>

#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QUrl>

#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include <string>
#include <vector>

using brindlet::TBrindlet;
using brindlet::TFileAttachment;
using brindlet::TImageAttachment;
using brindlet::TMailAttachment;
using brindlet::TURLAttachment;

namespace {

// Records what would have left the program instead of opening it.
struct RecordingLauncher {
    RecordingLauncher()
    {
        LSLauncher launcher;
        launcher.openURL = [this](const std::string& url) {
            urls.push_back(url);
            return answer;
        };
        launcher.launchProgram = [this](const std::string& program) {
            programs.push_back(program);
            return answer;
        };
        LSSetLauncher(&launcher);
    }
    ~RecordingLauncher() { LSSetLauncher(nullptr); }
    std::vector<std::string> urls;
    std::vector<std::string> programs;
    bool answer = true;
};

// A PNG of the size, one colour.
std::string PngBytes(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(QColor(200, 60, 40));
    CGImageRef cg = CGImageCreateWithQImage(image);
    CFRef<CFMutableDataRef> data(CGImageCopyData(cg, kUTTypePNG));
    CGImageRelease(cg);
    return std::string(reinterpret_cast<const char*>(CFDataGetBytePtr(data.get())),
                       size_t(CFDataGetLength(data.get())));
}

CGImageRef NewImage(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(QColor(40, 120, 200));
    return CGImageCreateWithQImage(image);
}

// A file manager of the test's own on the session bus: what it is asked to
// show.
class FakeFileManager : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.member() != QLatin1String("ShowItems"))
            return false;
        shown.push_back(message.arguments().value(0).toStringList());
        connection.send(message.createReply());
        return true;
    }
    std::vector<QStringList> shown;
};

class AttachmentRowTest : public TaskFixture {
protected:
    void TearDown() override
    {
        QLPreviewPanel::sharedPreviewPanel()->orderOut();
        TaskFixture::TearDown();
    }

    // A file row appended to the card's top level; borrowed.
    TFileAttachment* AddFileRow(const std::string& path)
    {
        FSRef ref{};
        EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr), noErr) << path;
        TFileAttachment* row = TFileAttachment::Create(ref, card_.get());
        card_->Root()->Append(row);
        row->Release();
        return row;
    }

    // A row decoded from an archive of the keys, as the card's outline
    // decodes one; the caller owns it (nil when not rebuilt).
    TTask* Decode(const char* className, std::initializer_list<std::pair<const char*, CFTypeRef>> keys)
    {
        TArchiver* archiver = TArchiver::CreateWithDictionary(nullptr);
        archiver->SetStringValue("system.class", className);
        for (const auto& [key, value] : keys)
            archiver->SetValue(key, value);
        archiver->SetContext(card_.get());
        TTask* row = CanRebuildFromArchive(archiver, &TTask::StaticClass())
                         ? AllocateFromArchiveAs<TTask>(archiver, static_cast<void*>(nullptr))
                         : nullptr;
        archiver->Release();
        return row;
    }
};

// ---- archive ----

TEST_F(AttachmentRowTest, AFileUnderHomeIsStoredWithATildeAndFoundUnderAnotherHome)
{
    ScratchFolder homes;
    homes.Write("first/Documents/plan one.txt", "plan");
    homes.Write("second/Documents/plan one.txt", "plan");
    ScopedEnvironment environment;
    environment.Set("HOME", homes / "first");
    AddFileRow(homes / "first/Documents/plan one.txt");
    AddFileRow("/etc/hostname");

    ScratchFolder folder;
    folder.Write("rows.plist", "");
    TArchiver* out = card_->outline->CopyArchive();
    EXPECT_EQ(out->Save(folder.Ref("rows.plist")), 0);
    out->Release();
    const std::string rows = "/system.objects";
    EXPECT_EQ(ReadArchiveParts(folder / "rows.plist", {rows + "/0/system.class", rows + "/0/url", rows + "/1/url"}),
              (std::vector<std::string>{"str('TFileAttachment')", "str('~/Documents/plan one.txt')",
                                        "str('/etc/hostname')"}));

    // The sheet taken to another home.
    environment.Set("HOME", homes / "second");
    TArchiver* in = TArchiver::CreateWithFile(folder.Ref("rows.plist"));
    ASSERT_EQ(in->Load(), 0);
    in->SetContext(card_.get());
    const auto outline =
        TObjectRef<TTaskOutline>::Adopt(AllocateFromArchiveAs<TTaskOutline>(in, static_cast<void*>(nullptr)));
    in->Release();
    ASSERT_TRUE(outline);
    auto* moved = dynamic_cast<TFileAttachment*>(outline->GetRootTask()->GetChildAtIndex(0));
    ASSERT_NE(moved, nullptr);
    FSRef ref{};
    ASSERT_TRUE(moved->GetFSRef(ref));
    EXPECT_EQ(std::string(ref.path), homes / "second/Documents/plan one.txt");
}

TEST_F(AttachmentRowTest, ASheetOfAttachmentRowsIsWrittenBackAsItWasRead)
{
    // Every kind of row, the base class name older sheets carry for file
    // rows, a card row holding a card of a later version (kept as read),
    // and an image whose bytes no decoder would write again the same.
    ScratchFolder folder;
    const std::string original = FixturePath("Tasks/AttachmentRows.plist");
    folder.Write("copy.plist", "");
    TArchiver* in = TArchiver::CreateWithFile(FSGetPathRef(ShortString(original)));
    ASSERT_EQ(in->Load(), 0);
    in->SetContext(card_.get());
    const auto outline =
        TObjectRef<TTaskOutline>::Adopt(AllocateFromArchiveAs<TTaskOutline>(in, static_cast<void*>(nullptr)));
    in->Release();
    ASSERT_TRUE(outline);
    TTask* root = outline->GetRootTask();
    std::vector<std::string> classes;
    for (SInt32 i = 0; i < root->GetChildCount(); ++i)
        classes.push_back(root->GetChildAtIndex(i)->ClassName());
    EXPECT_EQ(classes, (std::vector<std::string>{"TFileAttachment", "TURLAttachment", "TMailAttachment",
                                                 "TImageAttachment", "TCardAttachment", "TKeptTask", "TTask"}));
    auto* image = static_cast<TImageAttachment*>(root->GetChildAtIndex(3));
    ASSERT_NE(image->GetImage(), nullptr);
    EXPECT_EQ(CGImageGetSize(image->GetImage()).height, 30);

    TArchiver* out = outline->CopyArchive();
    EXPECT_EQ(out->Save(folder.Ref("copy.plist")), 0);
    out->Release();
    const auto [status, report] = RunArchiveCheck(original, folder / "copy.plist");
    EXPECT_EQ(status, 0) << report;
}

TEST_F(AttachmentRowTest, AWebRowWithoutAUsableAddressGetsThePlaceholder)
{
    const struct {
        const char* name;
        CFTypeRef url;
        const char* address;
    } cases[] = {
        {"an address", CFSTR("https://example.org/a?b=c"), "https://example.org/a?b=c"},
        {"no address", nullptr, brindlet::kPlaceholderWebAddress},
        {"an empty text", CFSTR(""), brindlet::kPlaceholderWebAddress},
        {"no scheme", CFSTR("example.org"), brindlet::kPlaceholderWebAddress},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TTask* decoded = c.url != nullptr ? Decode("TURLAttachment", {{"text", CFSTR("Example")}, {"url", c.url}})
                                          : Decode("TURLAttachment", {{"text", CFSTR("Example")}});
        const auto row = TObjectRef<TURLAttachment>::Adopt(dynamic_cast<TURLAttachment*>(decoded));
        ASSERT_TRUE(row);
        EXPECT_EQ(CFStringToUTF8(row->GetAddress()), c.address);
    }
    // A value of another kind is kept as read rather than replaced.
    const auto number = CFRef<CFNumberRef>(CFNumberCreate(nullptr, kCFNumberIntType, &(const int&)7));
    const auto kept = TObjectRef<TTask>::Adopt(Decode("TURLAttachment", {{"url", number.get()}}));
    EXPECT_FALSE(kept);
}

// ---- layout ----

TEST_F(AttachmentRowTest, DisplayNamesLoseTheirSchemeButMailLinksShowTheirText)
{
    const struct {
        bool mail;
        const char* text;
        const char* shown;
    } cases[] = {
        {false, "https://example.org/a", "example.org/a"},
        {false, "http://example.org", "example.org"},
        {false, "ftp://files.example.org/x", "files.example.org/x"},
        {false, "file:///tmp/x", "/tmp/x"},
        {false, "gopher://example.org", "gopher://example.org"},
        {true, "message:%3C1@example.org%3E", "message:%3C1@example.org%3E"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto row = TObjectRef<TURLAttachment>::Adopt(c.mail ? TMailAttachment::Create(CFSTR(c.text), card_.get())
                                                                  : TURLAttachment::Create(CFSTR(c.text), card_.get()));
        ASSERT_TRUE(row);
        CFRef<CFStringRef> shown(row->CopyDisplayName());
        EXPECT_EQ(CFStringToUTF8(shown.get()), c.shown);
    }
}

TEST_F(AttachmentRowTest, ImageRowsAreAsHighAsTheirImageWithinTwentyAndNinetyTwoPoints)
{
    const struct {
        int width, height;
        CGFloat rowHeight;
        CGRect image;  // from the row's origin
    } cases[] = {
        {30, 10, 20, CGRectMake(0, 5, 30, 10)},
        {40, 50, 50, CGRectMake(1, 1, 38, 48)},
        {200, 400, 92, CGRectMake(1, 1, 44, 90)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        CGImageRef image = NewImage(c.width, c.height);
        const auto row = TObjectRef<TImageAttachment>::Adopt(TImageAttachment::Create(image, card_.get()));
        CGImageRelease(image);
        EXPECT_EQ(row->GetDimensions().height, c.rowHeight);
        row->Layout(CGRectMake(10, 100, 200, c.rowHeight));
        const CGRect frame = CGRectOffset(c.image, 10, 100);
        EXPECT_TRUE(CGRectEqualToRect(row->GetImageFrame(), frame))
            << row->GetImageFrame().origin.x << "," << row->GetImageFrame().origin.y << " "
            << row->GetImageFrame().size.width << "x" << row->GetImageFrame().size.height;
    }
}

TEST_F(AttachmentRowTest, ARowDroppedOnAnAttachmentsMiddleThirdGoesToTheEndOfTheTopLevel)
{
    ScratchFolder files;
    files.Write("notes.txt", "n");
    const struct {
        const char* name;
        CGFloat part;  // of the row's height, from its top
        const char* dropped;
    } cases[] = {
        {"upper third", 0.2, "a,moved,notes.txt,b"},
        {"middle third", 0.5, "a,notes.txt,b,moved"},
        {"lower third", 0.8, "a,notes.txt,moved,b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        card_ = TObjectRef<TTestCard>::Adopt(TTestCard::Create());
        Add("a");
        TFileAttachment* file = AddFileRow(files / "notes.txt");
        Add("b");
        TTask* moved = Add("moved");
        Layout();
        const CGRect frame = file->GetFrame();
        const auto drag = TObjectRef<TTestDrag>::Adopt(TTestDrag::Create(0));
        // Over the name: the rest of the row is nobody's.
        const CGFloat x = file->GetLabelFrame().origin.x + 2;
        card_->outline->TrackDrag(drag.get(), CGPointMake(x, frame.origin.y + c.part * frame.size.height));
        ASSERT_TRUE(card_->outline->ReceiveDrag(moved, drag.get()));
        std::string top;
        for (SInt32 i = 0; i < card_->Root()->GetChildCount(); ++i) {
            TTask* row = card_->Root()->GetChildAtIndex(i);
            const std::string text = row == file ? CFStringToUTF8(file->GetDisplayedName()) : TextOf(row);
            top += (top.empty() ? "" : ",") + text;
        }
        EXPECT_EQ(top, c.dropped);
        EXPECT_EQ(file->GetChildCount(), 0);
        EXPECT_FALSE(file->AllowsIndenting());
    }
}

// ---- what leaves the program ----

TEST_F(AttachmentRowTest, SpaceLaunchesAProgramPreviewsADocumentAndOpensNothingForAMissingFile)
{
    ScratchFolder files;
    files.Write("tool \"one\"; two", "#!/bin/sh\n");
    chmod((files / "tool \"one\"; two").c_str(), 0755);
    files.Write("picture.png", PngBytes(40, 30));
    files.Write("gone.txt", "soon gone");
    TFileAttachment* tool = AddFileRow(files / "tool \"one\"; two");
    TFileAttachment* picture = AddFileRow(files / "picture.png");
    TFileAttachment* gone = AddFileRow(files / "gone.txt");
    std::filesystem::remove(files / "gone.txt");
    Layout();

    RecordingLauncher launcher;
    QLPreviewPanel* panel = QLPreviewPanel::sharedPreviewPanel();
    const auto space = [](TFileAttachment* row) {
        OSStatus status = eventNotHandledErr;
        row->KeyDown(0, brindlet::kAttachmentSpaceKeyCode, ' ', status);
        return status;
    };
    EXPECT_EQ(space(tool), noErr);
    EXPECT_EQ(launcher.programs, std::vector<std::string>{files / "tool \"one\"; two"});
    EXPECT_EQ(panel->currentItemOwner(), nullptr);

    EXPECT_EQ(space(picture), noErr);
    EXPECT_EQ(panel->currentItemOwner(), picture);
    EXPECT_STREQ(panel->currentItemKind(), "image");
    EXPECT_TRUE(panel->isVisible());

    panel->orderOut();
    EXPECT_EQ(space(gone), noErr) << "the key is taken all the same";
    EXPECT_EQ(panel->currentItemOwner(), nullptr);
    EXPECT_EQ(launcher.programs.size(), 1u);
    EXPECT_TRUE(launcher.urls.empty());
    // Still shown, by the name it had.
    EXPECT_EQ(CFStringToUTF8(gone->GetDisplayedName()), "gone.txt");
    gone->Launch();
    EXPECT_TRUE(launcher.urls.empty() && launcher.programs.size() == 1u);
}

TEST_F(AttachmentRowTest, ThePreviewForgetsItsRowWhenTheRowGoes)
{
    ScratchFolder files;
    files.Write("read me.txt", "first line\nsecond line\n");
    FSRef ref{};
    FSPathMakeRef(reinterpret_cast<const UInt8*>((files / "read me.txt").c_str()), &ref, nullptr);
    TFileAttachment* row = TFileAttachment::Create(ref, nullptr);
    ASSERT_TRUE(row->Preview());
    QLPreviewPanel* panel = QLPreviewPanel::sharedPreviewPanel();
    EXPECT_STREQ(panel->currentItemKind(), "text");
    EXPECT_TRUE(panel->isVisible());
    row->Release();
    EXPECT_EQ(panel->currentItemOwner(), nullptr);
    EXPECT_FALSE(panel->isVisible());
}

TEST_F(AttachmentRowTest, LinksLeaveAsOneURLHoweverTheyAreWritten)
{
    const char* mailLink = "message:%3C'quoted';%20$(touch%20pwned)%22@example.org%3E";
    RecordingLauncher launcher;
    const auto web =
        TObjectRef<TURLAttachment>::Adopt(TURLAttachment::Create(CFSTR("https://example.org/a b"), card_.get()));
    const auto mail = TObjectRef<TURLAttachment>::Adopt(TMailAttachment::Create(CFSTR(mailLink), card_.get()));
    ASSERT_TRUE(mail);
    OSStatus status = eventNotHandledErr;
    if (web)
        web->KeyDown(0, brindlet::kAttachmentSpaceKeyCode, ' ', status);
    mail->Launch();
    EXPECT_TRUE(launcher.programs.empty());
    ASSERT_EQ(launcher.urls.size(), web ? 2u : 1u);
    EXPECT_EQ(launcher.urls.back(), mailLink);

    // No handler for the link: one line says so.
    launcher.answer = false;
    Diagnostics::Capture capture;
    mail->Launch();
    EXPECT_EQ(capture.Lines(), (std::vector<std::string>{
                                   std::string("Warning: No program opens the mail message link ") + mailLink + "."}));
}

TEST_F(AttachmentRowTest, RevealHidesTheProgramAndAsksTheFileManagerForTheOneFile)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no session bus (run under scripts/with-test-env.sh)";
    ScratchFolder files;
    files.Write("x\"$(touch pwned)\"; y.txt", "x");
    TFileAttachment* row = AddFileRow(files / "x\"$(touch pwned)\"; y.txt");
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fake-file-manager");
    ASSERT_TRUE(bus.isConnected());
    FakeFileManager manager;
    ASSERT_TRUE(bus.registerVirtualObject("/org/freedesktop/FileManager1", &manager));
    ASSERT_TRUE(bus.registerService("org.freedesktop.FileManager1"));
    RecordingLauncher launcher;
    const ProcessSerialNumber self = {0, kCurrentProcess};
    ASSERT_TRUE(IsProcessVisible(&self));
    row->Reveal();
    EXPECT_TRUE(RunUntil([&] { return !manager.shown.empty(); }, 10));
    ASSERT_EQ(manager.shown.size(), 1u);
    EXPECT_EQ(manager.shown[0],
              QStringList{QUrl::fromLocalFile(QString::fromStdString(files / "x\"$(touch pwned)\"; y.txt"))
                              .toString(QUrl::FullyEncoded)});
    EXPECT_TRUE(launcher.urls.empty() && launcher.programs.empty());
    EXPECT_FALSE(IsProcessVisible(&self)) << "the program steps aside, as its hot key makes it";
    ShowHideProcess(&self, true);
    bus.unregisterService("org.freedesktop.FileManager1");
    bus.unregisterObject("/org/freedesktop/FileManager1");
    QDBusConnection::disconnectFromBus("fake-file-manager");
    EXPECT_FALSE(std::filesystem::exists(files / "pwned"));
}

// ---- thumbnails ----

TEST_F(AttachmentRowTest, AThumbnailReachesItsRowOnTheMainLoopAndNeverAGoneRow)
{
    ScratchFolder files;
    files.Write("wide.png", PngBytes(64, 32));
    TFileAttachment* kept = AddFileRow(files / "wide.png");
    {
        // A row let go before its thumbnail comes.
        FSRef ref{};
        FSPathMakeRef(reinterpret_cast<const UInt8*>((files / "wide.png").c_str()), &ref, nullptr);
        TFileAttachment::Create(ref, nullptr)->Release();
    }
    QLThumbnailWaitForRequests();
    EXPECT_EQ(kept->GetThumbnail(), nullptr) << "only the main loop hands it over";
    ASSERT_TRUE(RunUntil([&] { return kept->GetThumbnail() != nullptr; }, 10));
    const CGSize size = CGImageGetSize(kept->GetThumbnail());
    EXPECT_EQ(size.width, 32);
    EXPECT_EQ(size.height, 16);

    // A fresh thumbnail of the desktop's cache is taken as it is; a stale
    // one (made for another modification time) is not.
    struct stat info;
    ASSERT_EQ(stat((files / "wide.png").c_str(), &info), 0);
    const QByteArray uri = QUrl::fromLocalFile(QString::fromStdString(files / "wide.png")).toEncoded();
    const QString cached = QString::fromStdString(Paths::CacheHome()) + "/thumbnails/normal/" +
                           QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex() + ".png";
    QDir().mkpath(QFileInfo(cached).path());
    CFRef<CFURLRef> wide(
        CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8*>((files / "wide.png").c_str()),
                                                CFIndex((files / "wide.png").size()), false));
    for (bool fresh : {true, false}) {
        SCOPED_TRACE(fresh ? "fresh" : "stale");
        QImage thumbnail(20, 20, QImage::Format_ARGB32);
        thumbnail.fill(Qt::green);
        thumbnail.setText("Thumb::MTime", QString::number(static_cast<long long>(info.st_mtime) + (fresh ? 0 : 1)));
        ASSERT_TRUE(thumbnail.save(cached, "png"));
        CGImageRef made = QLThumbnailImageCreate(nullptr, wide.get(), CGSizeMake(32, 32), nullptr);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(CGImageGetSize(made).width, fresh ? 20 : 32);
        CGImageRelease(made);
    }
    QFile::remove(cached);

    // Not an image, a pipe, a huge picture: no thumbnail, the icon stays.
    files.Write("plain.txt", "text");
    mkfifo((files / "pipe.png").c_str(), 0600);
    // A picture whose header claims 40000 by 40000 pixels is never decoded.
    std::filesystem::copy_file(FixturePath("Graphics/huge-header.png"), files / "huge.png");
    for (const char* name : {"plain.txt", "pipe.png", "huge.png"}) {
        SCOPED_TRACE(name);
        CFRef<CFURLRef> url(CFURLCreateFromFileSystemRepresentation(
            nullptr, reinterpret_cast<const UInt8*>((files / name).c_str()), CFIndex((files / name).size()), false));
        EXPECT_EQ(QLThumbnailImageCreate(nullptr, url.get(), CGSizeMake(32, 32), nullptr), nullptr);
    }
}

// ---- the task-list card ----

}  // namespace

// A screen of the tests: a canvas with one layer.
class TAttachmentScreen : public TScreenProtocol {
    BRINDLET_CLASS(TAttachmentScreen, TScreenProtocol)

public:
    static TAttachmentScreen* Create(CGSize size)
    {
        TAttachmentScreen* screen = Allocate();
        screen->SetUpCanvas(size, 0);
        screen->Initialize();
        return screen;
    }

protected:
    TAttachmentScreen() = default;
};

BRINDLET_DEFINE_CLASS(TAttachmentScreen, TScreenProtocol)

namespace {

class AttachmentCardTest : public AttachmentRowTest {
protected:
    void SetUp() override
    {
        AttachmentRowTest::SetUp();
        application_ = TApplication::Create<TApplication>(kBrindletSignature, BrindletBundleIdentifier());
        TApplication::Prefs()->SetBooleanValue("TPreferences.showTransitions", false);
        screen_ = TObjectRef<TAttachmentScreen>::Adopt(TAttachmentScreen::Create(CGSizeMake(1024, 768)));
        const auto layer = TObjectRef<TSpriteLayer>::Adopt(TSpriteLayer::Create(0, false));
        screen_->AppendLayer(layer.get());
        layer_ = layer.get();
    }
    void TearDown() override
    {
        for (TBrindlet* card : cards_)
            card->Remove();
        cards_.clear();
        screen_.Reset();
        application_->Release();
        AttachmentRowTest::TearDown();
    }
    TBrindlet* NewList()
    {
        TBrindlet* card = TBrindlet::CreateUntitled(layer_);
        cards_.push_back(card);
        return card;
    }
    static std::string Clipboard(CFStringRef flavor)
    {
        TPasteboard* pasteboard = TPasteboard::CreateClipboard();
        std::string text = "(none)";
        if (pasteboard->ContainsFlavor(flavor)) {
            Ptr bytes = pasteboard->CopyFlavor(flavor);
            text = bytes != nullptr ? std::string(bytes, size_t(GetPtrSize(bytes))) : "(nil)";
            DisposePtr(bytes);
        }
        pasteboard->Release();
        return text;
    }
    static void PutClipboard(std::initializer_list<std::pair<CFStringRef, std::string>> flavors)
    {
        TPasteboard* pasteboard = TPasteboard::CreateClipboard();
        pasteboard->Clear();
        for (const auto& [flavor, bytes] : flavors)
            pasteboard->PutFlavor(bytes.data(), Size(bytes.size()), flavor, 0);
        pasteboard->Release();
    }

    TApplication* application_ = nullptr;
    TObjectRef<TAttachmentScreen> screen_;
    TSpriteLayer* layer_ = nullptr;
    std::vector<TBrindlet*> cards_;
};

TEST_F(AttachmentCardTest, AWebRowCopiedInOneCardIsPastedInAnotherAsTheSameLink)
{
    TBrindlet* from = NewList();
    TBrindlet* to = NewList();
    TTask* link = from->AddURL(CFSTR("https://example.org/list?a=1"), CFSTR("Shopping list"));
    ASSERT_NE(link, nullptr);
    from->CopySelection();
    EXPECT_EQ(Clipboard(kUTTypeURL), "https://example.org/list?a=1");
    EXPECT_EQ(Clipboard(CFSTR("public.url-name")), "Shopping list");
    EXPECT_EQ(Clipboard(kUTTypeFileURL), "(none)") << "a link is no file";
    EXPECT_TRUE(to->WillAcceptClipboard());
    to->Paste();
    ASSERT_EQ(to->GetRootTask()->GetChildCount(), 1);
    auto* pasted = dynamic_cast<TURLAttachment*>(to->GetRootTask()->GetChildAtIndex(0));
    ASSERT_NE(pasted, nullptr);
    EXPECT_EQ(CFStringToUTF8(pasted->GetAddress()), "https://example.org/list?a=1");
    EXPECT_EQ(CFStringToUTF8(pasted->TTask::GetText()), "Shopping list");
    EXPECT_EQ(pasted->GetOwner(), to);
    EXPECT_EQ(to->GetSelectedTask(), pasted);
}

TEST_F(AttachmentCardTest, WhatThePasteboardHoldsBecomesTheRowOfItsKind)
{
    ScratchFolder files;
    files.Write("agenda.txt", "a");
    const std::string fileURL = "file://" + (files / "agenda.txt");
    const struct {
        const char* name;
        std::vector<std::pair<CFStringRef, std::string>> flavors;
        const char* kind;  // of the new row; "" for none
    } cases[] = {
        {"a file", {{kUTTypeFileURL, fileURL}, {kUTTypeUTF8PlainText, "agenda"}}, "TFileAttachment"},
        // Not a file here: it is pasted as the address it is.
        {"a file that is not here", {{kUTTypeFileURL, "file:///nowhere/x.txt"}}, "TURLAttachment"},
        {"an image", {{kUTTypeTIFF, std::string()}}, "TImageAttachment"},
        {"a link as text", {{kUTTypeUTF8PlainText, "ftp://files.example.org/a"}}, "TURLAttachment"},
        {"a mail link", {{kUTTypeURL, "message:%3C2@example.org%3E"}}, "TMailAttachment"},
        {"text", {{kUTTypeUTF8PlainText, "see https://example.org"}}, "TTask"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TBrindlet* card = NewList();
        if (c.flavors.front().first == kUTTypeTIFF) {
            CGImageRef image = NewImage(20, 12);
            CFRef<CFMutableDataRef> tiff(CGImageCopyData(image, kUTTypeTIFF));
            CGImageRelease(image);
            PutClipboard({{kUTTypeTIFF, std::string(reinterpret_cast<const char*>(CFDataGetBytePtr(tiff.get())),
                                                    size_t(CFDataGetLength(tiff.get())))}});
        } else {
            TPasteboard* pasteboard = TPasteboard::CreateClipboard();
            pasteboard->Clear();
            for (const auto& [flavor, bytes] : c.flavors)
                pasteboard->PutFlavor(bytes.data(), Size(bytes.size()), flavor, 0);
            pasteboard->Release();
        }
        card->Paste();
        ASSERT_EQ(card->GetRootTask()->GetChildCount(), 1);
        EXPECT_STREQ(card->GetRootTask()->GetChildAtIndex(0)->ClassName(), c.kind);
    }

    // A picture larger than a row takes is refused with one line.
    std::ifstream file(FixturePath("Graphics/huge-header.png"), std::ios::binary);
    PutClipboard({{kUTTypeTIFF, std::string(std::istreambuf_iterator<char>(file), {})}});
    TBrindlet* card = NewList();
    Diagnostics::Capture capture;
    card->Paste();
    EXPECT_EQ(card->GetRootTask()->GetChildCount(), 0);
    ASSERT_EQ(capture.Lines().size(), 1u);
    EXPECT_EQ(capture.Lines()[0].rfind("Warning: The image data was not added", 0), 0u) << capture.Lines()[0];
}

TEST_F(AttachmentCardTest, NewAttachmentsGoAfterTheSelectionAndAFileDropMakesAFileRow)
{
    ScratchFolder files;
    files.Write("a.txt", "a");
    files.Write("b.txt", "b");
    TBrindlet* card = NewList();
    TTask* first = TTask::Create(CFSTR("first"), card);
    card->GetRootTask()->Append(first);
    first->Release();
    TTask* last = TTask::Create(CFSTR("last"), card);
    card->GetRootTask()->Append(last);
    last->Release();
    card->GetOutline()->SetSelection(first);
    TTask* file = card->AddFile(files.Ref("a.txt"));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(card->GetRootTask()->GetChildAtIndex(1), file);
    EXPECT_EQ(card->GetSelectedTask(), file);

    // Two files dropped from another program: a row each, at the end.
    auto drag = TObjectRef<TDrag>::Adopt(TDrag::Create());
    for (const char* name : {"a.txt", "b.txt"}) {
        HFSFlavor record{};
        record.fileRef = files.Ref(name);
        drag->AddFlavor(DragItemRef(name[0] == 'a' ? 1 : 2), kDragFlavorTypeHFS, &record, sizeof record);
    }
    EXPECT_EQ(card->GetDragKind(drag.get()), brindlet::kDragFiles);
    EXPECT_TRUE(card->HandleDragAccept(drag.get()));
    ASSERT_TRUE(card->HandleDragReceive(drag.get()));
    TTask* root = card->GetRootTask();
    ASSERT_EQ(root->GetChildCount(), 5);
    for (SInt32 i : {3, 4}) {
        auto* dropped = dynamic_cast<TFileAttachment*>(root->GetChildAtIndex(i));
        ASSERT_NE(dropped, nullptr);
        FSRef ref{};
        ASSERT_TRUE(dropped->GetFSRef(ref));
        EXPECT_EQ(std::string(ref.path), files / (i == 3 ? "a.txt" : "b.txt"));
    }
}

TEST_F(AttachmentCardTest, TheAddCommandsMakeRowsOfWhatTheFileDialogChooses)
{
    ScratchFolder files;
    files.Write("report.pdf", "%PDF-1.4");
    files.Write("photo.png", PngBytes(30, 20));
    files.Write("notes.txt", "not a picture");
    TBrindlet* card = NewList();
    const auto run = [card](UInt32 code, const std::string& chosen) {
        NavDialogScript dialogs;
        dialogs.QueueChoice(NavDialogChoice{kNavUserActionOpen, {chosen}, {}});
        HICommandExtended command{};
        command.commandID = code;
        OSStatus status = eventNotHandledErr;
        card->ProcessCommand(command, nullptr, status);
        EXPECT_EQ(status, noErr);
        RunUntil([&] { return dialogs.PendingChoices() == 0; }, 5);
        RunCurrentEventLoop(0.05);
        return dialogs.Dialogs();
    };
    const auto kinds = [card] {
        std::vector<std::string> names;
        for (SInt32 i = 0; i < card->GetRootTask()->GetChildCount(); ++i)
            names.push_back(card->GetRootTask()->GetChildAtIndex(i)->ClassName());
        return names;
    };

    const auto fileDialogs = run(brindlet::kAddFileAttachmentCommand, files / "report.pdf");
    ASSERT_EQ(fileDialogs.size(), 1u);
    EXPECT_EQ(fileDialogs[0].title, "Add Attachment");
    EXPECT_TRUE(fileDialogs[0].typeIdentifiers.empty());
    EXPECT_EQ(kinds(), std::vector<std::string>{"TFileAttachment"});

    const auto imageDialogs = run(brindlet::kAddImageAttachmentCommand, files / "photo.png");
    ASSERT_EQ(imageDialogs.size(), 1u);
    EXPECT_EQ(imageDialogs[0].title, "Add Image");
    EXPECT_EQ(imageDialogs[0].typeIdentifiers, std::vector<std::string>{"public.image"});
    EXPECT_EQ(kinds(), (std::vector<std::string>{"TFileAttachment", "TImageAttachment"}));
    auto* image = static_cast<TImageAttachment*>(card->GetRootTask()->GetChildAtIndex(1));
    EXPECT_EQ(CGImageGetSize(image->GetImage()).width, 30);

    // A file that is no picture adds nothing.
    run(brindlet::kAddImageAttachmentCommand, files / "notes.txt");
    EXPECT_EQ(kinds().size(), 2u);
}

TEST_F(AttachmentCardTest, ADroppedCardIsHeldCollapsesAndGoesBackOnTheScreenWithNothingToUndo)
{
    TApplication::Prefs()->SetBooleanValue("TPreferences.snapToGrid", false);
    TApplication::Prefs()->SetBooleanValue("TPreferences.adjustHeight", true);
    TBrindlet* list = NewList();
    TBrindlet* held = NewList();
    held->SetTitle(CFSTR("Errands"));
    for (const char* text : {"Milk", "Bread", "Stamps", "Keys", "Tickets", "Batteries"}) {
        TTask* row = TTask::Create(CFSTR(text), held);
        held->GetRootTask()->Append(row);
        row->Release();
    }
    const auto draw = [list] {
        Ptr buffer = nullptr;
        CGContextRef context = CanvasBitmapContextCreate(CGSizeMake(300, 800), buffer);
        for (int pass = 0; pass < 3; ++pass) {
            bool again = false;
            list->SetNeedsAdjustHeight(true);
            list->HandleDrawComposite(context, again, list->GetFrame());
        }
        CGContextRelease(context);
        DisposePtr(buffer);
        return list->GetHeight();
    };

    auto drag = TObjectRef<TDrag>::Adopt(TDrag::Create());
    ASSERT_TRUE(brindlet::AddCardDragFlavor(drag.get(), held));
    EXPECT_EQ(list->GetDragKind(drag.get()), brindlet::kDragCard);
    EXPECT_FALSE(held->HandleDragAccept(drag.get())) << "a card never holds itself";
    ASSERT_TRUE(list->HandleDragAccept(drag.get()));
    TUndoManager::SharedManager()->RemoveAllActions();
    ASSERT_TRUE(list->HandleDragReceive(drag.get()));
    auto* row = dynamic_cast<brindlet::TCardAttachment*>(list->GetRootTask()->GetChildAtIndex(0));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->GetCard(), held);
    EXPECT_FALSE(TUndoManager::SharedManager()->CanUndo()) << "no undo leaves the card in neither place";
    layer_->Process();
    EXPECT_EQ(held->GetLayer(), nullptr) << "the card left the screen";

    const CGFloat expanded = draw();
    row->SetCollapsed(true);
    const CGFloat collapsed = draw();
    EXPECT_LT(collapsed, expanded) << "the list shrinks with the row";
    OSStatus status = eventNotHandledErr;
    row->KeyDown(0, 124, 0, status);
    EXPECT_EQ(status, noErr);
    EXPECT_FALSE(row->IsCollapsed());
    EXPECT_EQ(draw(), expanded);

    // A double click puts the card back; undo does not bring the row back
    // while the card stands on the screen.
    TUndoManager::SharedManager()->RemoveAllActions();
    Boolean select = false;
    status = eventNotHandledErr;
    const CGRect frame = row->GetFrame();
    const CGPoint inside = CGPointMake(CGRectGetMidX(frame), CGRectGetMidY(frame));
    row->MouseDown(inside, 2, select, status);
    EXPECT_EQ(held->GetLayer(), layer_);
    EXPECT_EQ(list->GetRootTask()->GetChildCount(), 0);
    EXPECT_FALSE(TUndoManager::SharedManager()->CanUndo());
}

}  // namespace
