#pragma once

// What the reader's tests share: the desktop program started on a display
// of 1280 × 800 (its top 22 points the menu bar's), sheets of plain note
// cards written by hand, and a listener of the reader's notifications.

#include "PaneTestSupport.h"

#include <Sources/Cards/UQuillet.h>
#include <Sources/Interface/UReader.h>
#include <Sources/Interface/UReaderController.h>

#include <AppKit/NSScreen.h>
#include <AppKit/NSWindow.h>
#include <CarbonCore/CarbonEventLoop.h>
#include <CoreFoundation/CFStringUTF8.h>

#include <RunUntil.h>

#include <QByteArray>
#include <QTextCursor>

#include <cstdint>
#include <cstring>

#include <string>
#include <vector>

// A plain-text note card of pages (each a text), at a place of its own.
inline std::string PlainNote(const std::string& title, const std::vector<std::string>& pages, int place)
{
    // 4-byte big-endian singles: x = 100 + 360 × place, y = 120, 300 × 260.
    const auto single = [](float value) {
        uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        const char bytes[4] = {char(bits >> 24), char(bits >> 16), char(bits >> 8), char(bits)};
        return "<data>" + QByteArray(bytes, 4).toBase64().toStdString() + "</data>";
    };
    std::string archive = "<dict><key>system.class</key><string>TQuillet</string><key>title</key><string>" + title +
                          "</string><key>frame.origin.x</key>" + single(100.0f + 360.0f * float(place)) +
                          "<key>frame.origin.y</key>" + single(120) + "<key>frame.size.width</key>" + single(300) +
                          "<key>frame.size.height</key>" + single(260) +
                          "<key>format</key><integer>1</integer><key>preventEditing</key><false/>"
                          "<key>activePage</key><integer>0</integer><key>pages</key><dict><key>system.class</key>"
                          "<string>TObjectArray</string><key>system.objects</key><array>";
    for (const std::string& text : pages)
        archive += "<dict><key>system.class</key><string>TNotePage</string><key>plainText</key><string>" + text +
                   "</string><key>selection.location</key><integer>0</integer><key>selection.length</key>"
                   "<integer>0</integer></dict>";
    return archive + "</array></dict></dict>";
}

// Hears the reader's notifications: how often each came, and the card the
// last "TReader.exiting" named.
class TReaderListener : public TResponder {
    BRINDLET_CLASS(TReaderListener, TResponder)

public:
    static TReaderListener* Create()
    {
        TReaderListener* listener = CreateInstance<TReaderListener>();
        listener->ObserveNotification(brindlet::kReaderEnteredNotification,
                                      BRINDLET_METHOD(TReaderListener, HandleEntered));
        listener->ObserveNotification(brindlet::kReaderCardChangedNotification,
                                      BRINDLET_METHOD(TReaderListener, HandleCardChanged));
        listener->ObserveNotification(brindlet::kReaderPageChangedNotification,
                                      BRINDLET_METHOD(TReaderListener, HandlePageChanged));
        listener->ObserveNotification("TReader.exiting", BRINDLET_METHOD(TReaderListener, HandleExiting));
        return listener;
    }
    void HandleEntered(TDictionary*) { ++entered; }
    void HandleCardChanged(TDictionary*) { ++cardChanged; }
    void HandlePageChanged(TDictionary*) { ++pageChanged; }
    void HandleExiting(TDictionary* details)
    {
        ++exiting;
        exitingCard = details != nullptr ? details->GetValue("card") : nullptr;
    }

    int entered = 0, cardChanged = 0, pageChanged = 0, exiting = 0;
    void* exitingCard = nullptr;

protected:
    TReaderListener() = default;
};

// The display the tests stand in for the window system's, for the
// fixture's life.
class ReaderDisplay {
public:
    ReaderDisplay() { NSScreen::setTestScreens({{QRect(0, 0, 1280, 800), QRect(0, 22, 1280, 778), "eDP-1", ""}}); }
    ~ReaderDisplay() { NSScreen::setTestScreens({}); }
    ReaderDisplay(const ReaderDisplay&) = delete;
    ReaderDisplay& operator=(const ReaderDisplay&) = delete;
};

class ReaderFixture : public PaneFixture {
protected:
    void SetUp() override
    {
        // The offer of the mailing list was answered: no window of it stands
        // over the desktop the reader dims.
        scope.WritePreferences("<key>user.preferences.version</key><integer>8</integer>"
                               "<key>user.PHPList.RequestJoinMailList</key><true/>");
        PaneFixture::SetUp();
        brindlet::InitializeUReaderUnit();
        listener_ = TReaderListener::Create();
    }
    void TearDown() override
    {
        brindlet::TReader::Close();
        // The windows fade out and go.
        RunUntil([] { return false; }, 0.4);
        listener_->Release();
        PaneFixture::TearDown();
    }

    // A sheet of the note archives, loaded; its cards in sheet order.
    std::vector<TQuillet*> LoadNotes(const std::string& name, const std::string& notes)
    {
        sheet_ = WriteSheet(name, notes);
        EXPECT_TRUE(screen->LoadSheet(Ref(sheet_)));
        std::vector<TQuillet*> found;
        TObjectArray* sprites = screen->GetMainLayer()->CopySpritesWithClass(TQuillet::StaticClass());
        for (void* sprite : *sprites)
            found.push_back(static_cast<TQuillet*>(sprite));
        sprites->Release();
        return found;
    }
    static brindlet::TReader* Reader() { return brindlet::TReader::Shared(); }
    static brindlet::TReaderController* Controller()
    {
        return Reader() != nullptr ? Reader()->GetController() : nullptr;
    }
    // What the reader's text view shows.
    static std::string Shown()
    {
        TCanvasTextView* view = Reader() != nullptr ? Reader()->GetTextView() : nullptr;
        return view != nullptr ? view->toPlainText().toStdString() : "(no reader)";
    }
    // The user types at the end of the reader's text.
    static void Type(const std::string& text)
    {
        TCanvasTextView* view = Reader()->GetTextView();
        view->moveCursor(QTextCursor::End);
        view->insertPlainText(QString::fromStdString(text));
    }
    static std::string PageText(TQuillet* card, SInt32 page)
    {
        auto* note = dynamic_cast<TNotePage*>(static_cast<TObject*>(card->GetPages()->GetValue(page)));
        return note != nullptr && note->GetPlainText() != nullptr ? CFStringToUTF8(note->GetPlainText()) : "(none)";
    }

    TReaderListener* listener_ = nullptr;
    std::string sheet_;
};
