// Property-list files read as dictionaries and written back: what a file
// that is missing, damaged, a pipe or too large answers, at once.
#include <CFTestSupport.h>
#include <FileFixtures.h>
#include <StalledFifo.h>
#include <Units/Classes/TObjectRef.h>
#include <Units/Classes/TPropertyListUnit.h>
#include <Units/Utilities/FSUtilities.h>

#include <Support/FileAccess.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

using PropertyList = TObjectRef<TPropertyList>;

const char kPreferences[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                            "<key>user.project-folder</key><string>/home/me/Sheets</string>"
                            "<key>user.TPreferences.helperActivationKey</key><dict>"
                            "<key>code</key><integer>11</integer><key>modifiers</key><integer>2304</integer></dict>"
                            "<key>user.list</key><array><integer>1</integer></array>"
                            "</dict></plist>";

TEST(TPropertyList, ReadsTheFileMutableInDepthAndSavesItBack)
{
    ScratchFolder folder;
    folder.Write("prefs.plist", kPreferences);
    SInt32 status = -1;
    PropertyList list = PropertyList::Adopt(TPropertyList::Create(folder.Ref("prefs.plist"), status));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(list->GetStringValue("user.project-folder"), "/home/me/Sheets");
    EXPECT_EQ(list->Count(), 3);
    TTypeDictionary* key = list->CopyDictionary("user.TPreferences.helperActivationKey");
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->GetIntegerValue("code"), 11);
    key->Release();

    // Mutable in depth: the nested list and dictionary take changes in place.
    auto* nested = static_cast<CFMutableArrayRef>(list->GetNestedValue("user.list"));
    SInt32 two = 2;
    CFRef<CFNumberRef> number(CFNumberCreate(nullptr, kCFNumberSInt32Type, &two));
    CFArrayAppendValue(nested, number.get());
    auto* inner = static_cast<CFMutableDictionaryRef>(list->GetValue("user.TPreferences.helperActivationKey"));
    CFDictionarySetValue(inner, CFSTR("code"), number.get());
    list->SetStringValue("helper.filter", "Today");
    EXPECT_EQ(list->Save(), 0);

    PropertyList again = PropertyList::Adopt(TPropertyList::Create(list->GetFile(), status));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(again->GetStringValue("helper.filter"), "Today");
    EXPECT_EQ(CFArrayGetCount(static_cast<CFArrayRef>(again->GetNestedValue("user.list"))), 2);
    EXPECT_EQ(CFGetTypeID(again->GetNestedValue("user.TPreferences.helperActivationKey/code")), CFNumberGetTypeID());

    // SaveAs makes the file in the folder (and saves into one that is there).
    EXPECT_EQ(again->SaveAs(CFSTR("copy.plist"), folder.Ref()), 0);
    PropertyList copy = PropertyList::Adopt(TPropertyList::Create(folder.Ref("copy.plist"), status));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(copy->GetStringValue("helper.filter"), "Today");
    EXPECT_EQ(again->SaveAs(CFSTR("copy.plist"), folder.Ref()), 0);
}

TEST(TPropertyList, WhatIsNoReadableDictionaryAnswersFileNotFoundAtOnce)
{
    ScratchFolder folder;
    // A file that went after it was named.
    folder.Write("gone.plist", kPreferences);
    const FSRef gone = folder.Ref("gone.plist");
    std::filesystem::remove(folder / "gone.plist");
    folder.Write("garbage.plist", "<plist><dict><key>a</key>");
    folder.Write("list.plist", "<plist version=\"1.0\"><array><string>a</string></array></plist>");
    folder.MakeFolder("folder.plist");
    StalledFifo fifo(folder / "fifo.plist");
    ASSERT_TRUE(fifo.Made());
    // One byte over the preferences limit, without writing it: a hole.
    {
        std::ofstream(folder / "huge.plist") << kPreferences;
        ASSERT_EQ(truncate((folder / "huge.plist").c_str(), off_t(FileAccess::kPreferencesLimit + 1)), 0);
    }
    const struct {
        const char* name;
        FSRef file;
    } cases[] = {
        {"gone", gone},
        {"no file at all", FSRef{}},
        {"garbage", folder.Ref("garbage.plist")},
        {"a list", folder.Ref("list.plist")},
        {"a folder", folder.Ref("folder.plist")},
        {"a pipe", folder.Ref("fifo.plist")},
        {"too large", folder.Ref("huge.plist")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SInt32 status = 0;
        PropertyList list;
        const auto took = TimeOf([&] { list = PropertyList::Adopt(TPropertyList::Create(c.file, status)); });
        EXPECT_EQ(status, kPropertyListFileError);
        EXPECT_EQ(status, -43);
        EXPECT_LT(took, std::chrono::milliseconds(1000)) << "the reader waited";
        ASSERT_NE(list.get(), nullptr);
        EXPECT_EQ(list->Count(), 0);
        // The empty dictionary still takes values.
        list->SetIntegerValue("usable", 1);
        EXPECT_EQ(list->GetIntegerValue("usable"), 1);
    }
    // Nothing named: nothing written.
    SInt32 status = 0;
    PropertyList nowhere = PropertyList::Adopt(TPropertyList::Create(FSRef{}, status));
    EXPECT_EQ(nowhere->Save(), -1);
}

}  // namespace
