#pragma once

// What the sheet tests share: the program started in a scratch home as it
// starts for a user, sheets written by hand into its sheet folder as another
// program (or a later version) would write them, and the user's edit.

#include "BrindletTestSupport.h"

#include <Sources/Cards/UGenericCard.h>
#include <Sources/Interface/USheetFile.h>
#include <Sources/Tasks/TasksInitialization.h>
#include <Sources/Tasks/UBrindlet.h>

#include <CoreFoundation/CFStringUTF8.h>
#include <Units/Classes/TArchiverUnit.h>
#include <Units/Utilities/FSUtilities.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

// A sheet file's text: a property list of the given dictionary entries.

inline std::string Plist(const std::string& entries)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + entries + "</dict></plist>\n";
}

inline std::string Row(const std::string& className, const std::string& text, const std::string& children = "",
                       const std::string& keys = "")
{
    std::string row = "<dict><key>system.class</key><string>" + className + "</string><key>text</key><string>" + text +
                      "</string>" + keys;
    if (!children.empty())
        row += "<key>system.objects</key><array>" + children + "</array>";
    return row + "</dict>";
}

inline std::string Card(const std::string& title, const std::string& rows, const std::string& keys = "",
                        const std::string& titleValue = "")
{
    return "<dict><key>system.class</key><string>TBrindlet</string><key>title</key>" +
           (titleValue.empty() ? "<string>" + title + "</string>" : titleValue) + keys +
           "<key>browser</key><dict><key>system.class</key><string>TBrowser</string>"
           "<key>system.objects</key><array>" +
           rows + "</array></dict></dict>";
}

// A card of a kind a later version has, with a value of every kind.
inline std::string LaterCard()
{
    return "<dict><key>system.class</key><string>TTimelineCard</string><key>title</key><string>Later</string>"
           "<key>frame.origin.x</key><real>10.5</real><key>zoom</key><integer>7</integer>"
           "<key>shown</key><true/><key>since</key><date>2026-12-01T10:00:00Z</date>"
           "<key>stamp</key><data>AAEC/w==</data><key>lanes</key><array><dict><key>name</key>"
           "<string>caf\u00e9</string></dict><string>x</string></array></dict>";
}

class SheetFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitializeUGenericCardUnit();
        brindlet::InitializeTaskUnits();
        application_ = std::make_unique<StartedBrindlet>();
        ASSERT_NE((*application_)->GetWindow(), nullptr);
        screen = (*application_)->GetWindow()->GetScreen();
        ASSERT_NE(screen, nullptr);
        folder = brindlet::DefaultSheetFolderPath();
    }
    void TearDown() override { application_.reset(); }

    std::string WriteSheet(const std::string& name, const std::string& objects, const std::string& extra = "")
    {
        const std::string path = folder + "/" + name;
        std::ofstream(path) << Plist("<key>system.objects</key><array>" + objects + "</array>" + extra);
        return path;
    }
    FSRef Ref(const std::string& path)
    {
        FSRef file{};
        EXPECT_TRUE(FSGetPathRef(ShortString(path), file)) << path;
        return file;
    }
    std::vector<brindlet::TBrindlet*> Cards()
    {
        std::vector<brindlet::TBrindlet*> cards;
        TObjectArray* sprites = screen->GetMainLayer()->CopySpritesWithClass(brindlet::TBrindlet::StaticClass());
        for (void* sprite : *sprites)
            cards.push_back(static_cast<brindlet::TBrindlet*>(sprite));
        sprites->Release();
        return cards;
    }
    // The user's edit: the first card's first row gets a new text.
    void EditFirstRow(const std::string& text)
    {
        std::vector<brindlet::TBrindlet*> cards = Cards();
        ASSERT_FALSE(cards.empty());
        brindlet::TTask* row = cards.front()->GetRootTask()->GetChildAtIndex(0);
        ASSERT_NE(row, nullptr);
        CFStringRef typed = CFStringCreateWithUTF8(text);
        row->SetText(typed);
        CFRelease(typed);
        row->Modify();
    }

    std::string OpenPath() const { return OpenSheetPath(screen); }
    // The first row's text of the first card of a sheet file, as the
    // program reads it; "unreadable" when it is no sheet, "none" when it
    // has no such row.
    static std::string FirstRowText(const std::string& path)
    {
        FSRef file{};
        if (!FSGetPathRef(ShortString(path), file))
            return "missing";
        TArchiver* archiver = TArchiver::CreateWithFile(file);
        std::string text = "unreadable";
        if (archiver->Load() == 0) {
            CFTypeRef value = archiver->GetValue("/system.objects/0/browser/system.objects/0/text");
            text = value != nullptr && CFGetTypeID(value) == CFStringGetTypeID() ? CFStringToUTF8(value) : "none";
        }
        archiver->Release();
        return text;
    }

    BrindletScope scope;
    std::unique_ptr<StartedBrindlet> application_;
    brindlet::TScreen* screen = nullptr;
    std::string folder;
};
