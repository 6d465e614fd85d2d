// The sheet files both programs meet: which files of a folder are sheets,
// and reading an archive together with the stamp of what it read.
#include <Shared/SheetFiles.h>

#include <Units/Classes/TArchiverUnit.h>
#include <Units/Utilities/FSUtilities.h>

#include <FileFixtures.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

const char* const kSheet = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                           "<key>system.objects</key><array/></dict></plist>\n";

TEST(SheetFiles, AFoldersSheetsAreItsVisibleRegularFilesWithTheExtensionByName)
{
    ScratchFolder folder;
    for (const char* name :
         {"b.brproj", "a.brproj", ".hidden.brproj", "notes.txt", "Work.BRPROJ", "x.brproj.tmp", ".brproj"})
        folder.Write(name, kSheet);
    folder.MakeFolder("folder.brproj");
    std::filesystem::create_symlink(folder / "a.brproj", folder / "link.brproj");
    EXPECT_EQ(brindlet::ListSheetFiles(folder.Path()),
              (std::vector<std::string>{folder / "a.brproj", folder / "b.brproj", folder / "link.brproj"}));
    EXPECT_TRUE(brindlet::ListSheetFiles(folder / "missing").empty());
    EXPECT_EQ(brindlet::SheetBaseName("/x/Work.brproj"), "Work");
    EXPECT_EQ(brindlet::SheetBaseName("/x/.brproj"), ".brproj");
}

// The stamp names what was read: equal for the same contents, new after a
// write, empty for what is no file; an unreadable archive reads as nil.
TEST(SheetFiles, AnArchiveIsReadWithTheStampOfWhatItHolds)
{
    ScratchFolder folder;
    folder.Write("Work.brproj", kSheet);
    const FSRef file = folder.Ref("Work.brproj");
    std::string stamp = "untouched";
    TArchiver* archiver = brindlet::ReadSheetArchive(file, stamp);
    ASSERT_NE(archiver, nullptr);
    EXPECT_EQ(archiver->Limit(), -1);
    archiver->Release();
    EXPECT_EQ(stamp, brindlet::CopyFileStamp(file));
    EXPECT_FALSE(stamp.empty());

    // Written again (a new file renamed over it, as a sync service does).
    folder.Write("Work.brproj.new", kSheet);
    std::filesystem::rename(folder / "Work.brproj.new", folder / "Work.brproj");
    EXPECT_NE(brindlet::CopyFileStamp(file), stamp);

    folder.Write("Broken.brproj", "<plist><dict><key>system.objects");
    std::string broken = "untouched";
    EXPECT_EQ(brindlet::ReadSheetArchive(folder.Ref("Broken.brproj"), broken), nullptr);
    folder.MakeFolder("Folder.brproj");
    EXPECT_TRUE(brindlet::CopyFileStamp(folder.Ref("Folder.brproj")).empty());
}

}  // namespace
