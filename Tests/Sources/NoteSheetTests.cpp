// Note cards in sheets, with the program started as for a user: note cards
// of an existing sheet load as note cards (one holding a tab this version
// cannot read stays kept as read), what is typed reaches the sheet file two
// seconds after the typing pauses, while the card is still being edited,
// and a note card with tabs is written whole and read back exactly.
#include "ArchiveCheck.h"
#include "SheetTestSupport.h"

#include <Sources/Cards/UKeptCard.h>
#include <Sources/Cards/UQuillet.h>
#include <Sources/Interface/UScreen.h>

#include <SpriteEngine/Additions/SCTextField.h>

#include <CFTestSupport.h>
#include <CarbonCore/CarbonEventLoop.h>
#include <Support/Clock.h>

#include <QByteArray>
#include <QTextCursor>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// 100 and 300 as the 4-byte big-endian singles of a card's frame.
const std::string kFrame =
    "<key>frame.origin.x</key><data>QsgAAA==</data><key>frame.origin.y</key><data>QsgAAA==</data>"
    "<key>frame.size.width</key><data>Q5YAAA==</data>"
    "<key>frame.size.height</key><data>Q5YAAA==</data>";

std::string NoteCard(const std::string& title, int format, const std::string& pages, const std::string& keys = "")
{
    return "<dict><key>system.class</key><string>TQuillet</string><key>title</key><string>" + title + "</string>" +
           kFrame + "<key>format</key><integer>" + std::to_string(format) +
           "</integer><key>preventEditing</key><false/>" + keys +
           "<key>activePage</key><integer>0</integer><key>pages</key><dict><key>system.class</key>"
           "<string>TObjectArray</string><key>system.objects</key><array>" +
           pages + "</array></dict></dict>";
}

std::string Page(const std::string& keys)
{
    return "<dict><key>system.class</key><string>TNotePage</string>" + keys +
           "<key>selection.location</key><integer>0</integer><key>selection.length</key><integer>0</integer></dict>";
}

QByteArray FlatRTFD()
{
    const std::string bytes = ReadFixture("RichText/bold-and-image.flat-rtfd");
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

class NoteSheetTest : public SheetFixture {
protected:
    template <typename T>
    std::vector<T*> Sprites()
    {
        std::vector<T*> found;
        TObjectArray* sprites = screen->GetMainLayer()->CopySpritesWithClass(T::StaticClass());
        for (void* sprite : *sprites)
            found.push_back(static_cast<T*>(sprite));
        sprites->Release();
        return found;
    }

    // The value at a path of a sheet file, as written; nil when absent.
    static CFTypeRef CopyValue(const std::string& path, const ShortString& key)
    {
        FSRef file{};
        if (!FSGetPathRef(ShortString(path), file))
            return nullptr;
        TArchiver* archiver = TArchiver::CreateWithFile(file);
        CFTypeRef value = archiver->Load() == 0 ? archiver->CopyValue(key) : nullptr;
        archiver->Release();
        return value;
    }
};

}  // namespace

// The note cards of a sheet written before they could be shown load as note
// cards with their pages; one holding a tab of a card class this version
// lacks stays as read, and the save writes it back unchanged beside the
// others' keys.
TEST_F(NoteSheetTest, NoteCardsOfASheetLoadAsNoteCards)
{
    const std::string rich =
        NoteCard("Rich", 2, Page("<key>rtfd</key><data>" + FlatRTFD().toBase64().toStdString() + "</data>"));
    const std::string plain = NoteCard("Plain", 1,
                                       Page("<key>plainText</key><string>plain words</string>") +
                                           Page("<key>plainText</key><string>second page</string>"));
    const std::string embedding =
        NoteCard("Host", 2, Page(""),
                 "<key>embeddedCards</key><dict><key>system.class</key><string>TObjectArray</string>"
                 "<key>system.objects</key><array><dict><key>system.class</key><string>TEmbeddedQuillet</string>"
                 "<key>collapsed</key><false/><key>card</key><dict><key>system.class</key>"
                 "<string>TLaterCard</string></dict></dict></array></dict>");
    const std::string sheet = WriteSheet("Notes.brproj", rich + plain + embedding);
    ASSERT_TRUE(screen->LoadSheet(Ref(sheet)));

    const std::vector<TQuillet*> notes = Sprites<TQuillet>();
    ASSERT_EQ(notes.size(), 2u);
    ASSERT_EQ(Sprites<brindlet::TKeptCard>().size(), 1u);
    TQuillet* richCard = CFStringToUTF8(notes[0]->GetTitle()) == "Rich" ? notes[0] : notes[1];
    TQuillet* plainCard = richCard == notes[0] ? notes[1] : notes[0];
    EXPECT_EQ(richCard->GetTextFormat(), kQuilletRichText);
    ASSERT_NE(richCard->GetCurrentPage()->GetRichText(), nullptr);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(CFDataGetBytePtr(richCard->GetCurrentPage()->GetRichText())),
                         CFDataGetLength(richCard->GetCurrentPage()->GetRichText())),
              FlatRTFD());
    EXPECT_EQ(plainCard->GetTextFormat(), kQuilletPlainText);
    ASSERT_EQ(plainCard->CountPages(), 2);
    EXPECT_EQ(CFStringToUTF8(plainCard->GetCurrentPage()->GetPlainText()), "plain words");

    CFRef<CFTypeRef> keptBefore(CopyValue(sheet, "/system.objects/2"));
    plainCard->SetPreventEditing(true);
    screen->SaveSheet();
    CFRef<CFTypeRef> keptAfter(CopyValue(sheet, "/system.objects/2"));
    ASSERT_TRUE(keptBefore && keptAfter);
    EXPECT_TRUE(CFEqual(keptBefore.get(), keptAfter.get())) << "the kept card as it was read";
    CFRef<CFTypeRef> rtfd(CopyValue(sheet, "/system.objects/0/pages/system.objects/0/rtfd"));
    ASSERT_TRUE(rtfd);
    EXPECT_EQ(CFGetTypeID(rtfd.get()), CFDataGetTypeID());
    EXPECT_EQ(CFDataGetLength(static_cast<CFDataRef>(rtfd.get())), FlatRTFD().size());
    CFRef<CFTypeRef> locked(CopyValue(sheet, "/system.objects/1/preventEditing"));
    EXPECT_TRUE(locked && CFEqual(locked.get(), kCFBooleanTrue));
}

// What is typed into a note is in the sheet file two seconds after the
// typing pauses, and the card goes on editing.
TEST_F(NoteSheetTest, TypedTextIsInTheSheetTwoSecondsAfterTheTypingPauses)
{
    Clock::Fake clock(2'000'000);
    auto pass = [] { FireDueEventLoopTimers(GetMainEventLoop()); };
    const std::string sheet = WriteSheet("Typed.brproj", NoteCard("Typed", 1, Page("")));
    ASSERT_TRUE(screen->LoadSheet(Ref(sheet)));
    const std::vector<TQuillet*> notes = Sprites<TQuillet>();
    ASSERT_EQ(notes.size(), 1u);
    TQuillet* card = notes.front();
    card->GiveFocus();
    card->Edit();
    ASSERT_TRUE(card->IsEditing());
    const auto typed = [&](const char* key) {
        TEditSession::SharedTextView()->insertPlainText(QString::fromUtf8(key));
        clock.Advance(0.3);
        pass();
    };
    for (const char* key : {"B", "u", "y", " ", "m", "i", "l", "k"})
        typed(key);
    const auto text = [&] {
        CFRef<CFTypeRef> value(CopyValue(sheet, "/system.objects/0/pages/system.objects/0/plainText"));
        return value && CFGetTypeID(value.get()) == CFStringGetTypeID() ? CFStringToUTF8(value.get()) : "(none)";
    };
    EXPECT_EQ(text(), "(none)") << "nothing written while the typing goes on";
    clock.Advance(2.1);
    pass();
    EXPECT_EQ(text(), "Buy milk");
    EXPECT_TRUE(card->IsEditing()) << "the card still edits";
    EXPECT_TRUE(TEditSession::IsEditing());
}

// A note card holding two others as tabs: the sheet holds it alone, with
// each card's complete archive under "embeddedCards" and the host's own
// pages under "pages"; text typed into a tab lands in that card's pages; read
// again and written unchanged, the sheet is the same to an independent
// reader; and the card given back keeps the typed text.
TEST_F(NoteSheetTest, AHostWithTwoTabsIsWrittenWholeAndReadBackExactly)
{
    const std::string sheet =
        WriteSheet("Tabs.brproj", NoteCard("Host", 1, Page("<key>plainText</key><string>host words</string>")) +
                                      NoteCard("One", 1, Page("<key>plainText</key><string>one words</string>")) +
                                      NoteCard("Two", 1, Page("<key>plainText</key><string>two words</string>")));
    ASSERT_TRUE(screen->LoadSheet(Ref(sheet)));
    std::vector<TQuillet*> notes = Sprites<TQuillet>();
    ASSERT_EQ(notes.size(), 3u);
    const auto named = [&](const char* title) {
        for (TQuillet* note : notes)
            if (CFStringToUTF8(note->GetTitle()) == title)
                return note;
        return static_cast<TQuillet*>(nullptr);
    };
    TQuillet* host = named("Host");
    host->AttachEmbeddedCard(named("One"));
    host->AttachEmbeddedCard(named("Two"));
    const auto holder = [&](SInt32 index) {
        return static_cast<TEmbeddedQuillet*>(host->GetEmbeddedCards()->GetValue(index));
    };
    host->SelectEmbeddedCard(holder(1));
    host->GiveFocus();
    host->Edit();
    ASSERT_TRUE(host->IsEditing());
    TEditSession::SharedTextView()->moveCursor(QTextCursor::End);
    TEditSession::SharedTextView()->insertPlainText(" typed");
    host->StopEditing();
    screen->SaveSheet();

    const std::string tabs = "/system.objects/0/embeddedCards/system.objects/";
    EXPECT_EQ(ReadArchiveParts(sheet, {"/system.objects/1", tabs + "0/system.class", tabs + "0/card/system.class",
                                       tabs + "0/card/pages/system.objects/0/plainText",
                                       tabs + "1/card/pages/system.objects/0/plainText", tabs + "2/card/title",
                                       tabs + "2/card/pages/system.objects/0/plainText", tabs + "3",
                                       "/system.objects/0/pages/system.objects/0/plainText"}),
              (std::vector<std::string>{"missing", "str('TEmbeddedQuillet')", "str('TQuillet')", "str('host words')",
                                        "str('one words typed')", "str('Two')", "str('two words')", "missing",
                                        "str('host words')"}));

    // Read again (as a sheet of its own) and written with no change.
    const std::string again = folder + "/Again.brproj";
    std::filesystem::copy_file(sheet, again);
    ASSERT_TRUE(screen->LoadSheet(Ref(again)));
    notes = Sprites<TQuillet>();
    ASSERT_EQ(notes.size(), 1u);
    host = notes.front();
    ASSERT_EQ(host->GetEmbeddedCards()->Count(), 3);
    EXPECT_TRUE(host->IsOwnEmbeddedCard(holder(0)));
    EXPECT_EQ(host->GetSelectedEmbeddedCard(), holder(0)) << "the host's own tab first";
    EXPECT_EQ(CFStringToUTF8(host->GetCurrentPage()->GetPlainText()), "host words");
    const auto inode = [](const std::string& path) {
        struct stat status {};
        return ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
    };
    const auto read = inode(again);
    TResponder::PostNotification("SyncSheetChanged");
    screen->SaveSheet();
    ASSERT_NE(inode(again), read) << "written anew";
    EXPECT_EQ(ReadArchiveParts(again, {"/system.objects"}), ReadArchiveParts(sheet, {"/system.objects"}));

    host->SelectEmbeddedCard(holder(1));
    EXPECT_EQ(CFStringToUTF8(host->GetCurrentPage()->GetPlainText()), "one words typed");
    host->DetachEmbeddedCard(holder(1));
    notes = Sprites<TQuillet>();
    ASSERT_EQ(notes.size(), 2u);
    TQuillet* given = notes[0] == host ? notes[1] : notes[0];
    EXPECT_EQ(CFStringToUTF8(given->GetTitle()), "One");
    EXPECT_EQ(CFStringToUTF8(given->GetCurrentPage()->GetPlainText()), "one words typed");
    EXPECT_EQ(CFStringToUTF8(host->GetCurrentPage()->GetPlainText()), "two words") << "the last tab left shows";
}
