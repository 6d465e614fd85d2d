// The sheet files both programs meet: which files of a folder are sheets,
// and reading an archive together with the stamp of what it read.
#include <Shared/SheetFiles.h>
#include <Shared/SheetFolder.h>

#include <Units/Classes/TArchiverUnit.h>
#include <Units/Utilities/FSUtilities.h>

#include <CoreFoundation/CFNumber.h>
#include <CoreFoundation/CFRef.h>
#include <FileFixtures.h>
#include <PreferencesFile.h>
#include <StalledFifo.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

const char* const kSheet = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                           "<key>system.objects</key><array/></dict></plist>\n";

TEST(SheetFiles, AFoldersSheetsAreItsVisibleRegularFilesWithTheExtensionByName)
{
    ScratchFolder folder;
    for (const char* name :
         {"b.brproj", "a.brproj", ".hidden.brproj", "notes.txt", "Work.BRPROJ", "x.brproj.tmp", ".brproj",
          ".Work.brproj.brindlet-save-123-abcdefgh", "Work (Office conflicted copy 2011-05-03).brproj",
          "Work (conflicted copy 2011-05-03 101500).brproj", "Work.sync-conflict-20110503-101500-ABCDEF1.brproj",
          "Work (conflict 2026-12-11 10.30.05).brproj"})
        folder.Write(name, kSheet);
    folder.MakeFolder("folder.brproj");
    std::filesystem::create_symlink(folder / "a.brproj", folder / "link.brproj");
    StalledFifo fifo(folder / "pipe.brproj");
    EXPECT_EQ(brindlet::ListSheetFiles(folder.Path()),
              (std::vector<std::string>{folder / "Work (conflict 2026-12-11 10.30.05).brproj", folder / "a.brproj",
                                        folder / "b.brproj", folder / "link.brproj"}));
    EXPECT_TRUE(brindlet::ListSheetFiles(folder / "missing").empty());
    EXPECT_EQ(brindlet::SheetBaseName("/x/Work.brproj"), "Work");
    EXPECT_EQ(brindlet::SheetBaseName("/x/.brproj"), ".brproj");
}

// The filter by name, on the names sync programs and people give files.
TEST(SheetFiles, TheSheetFilterKeepsSheetsAndLeavesOutConflictCopiesOfSyncPrograms)
{
    const struct {
        const char* name;
        bool sheet;
    } cases[] = {
        {"Work.brproj", true},
        {"Conflicts of interest.brproj", true},
        {"Work (conflict 2026-12-11 10.30.05).brproj", true},  // the desktop program's own copy
        {"Work (2011-05-03).brproj", true},
        {"Work (Office conflicted copy 2011-05-03).brproj", false},
        {"Work (office CONFLICTED Copy 2011-05-03).brproj", false},
        {"Work (conflicted copy 2011-05-03 101500).brproj", false},
        {"Work.sync-conflict-20110503-101500-ABCDEF1.brproj", false},
        {"Work (conflicted copy 2011-05-03).brproj.txt", false},
        {".Work.brproj", false},
        {"Work.brproj~", false},
        {"", false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(brindlet::IsSheetFileName(row.name), row.sheet);
    }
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

// A sheet whose archive holds `word` under "name".
std::string SheetNamed(const char* word)
{
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                       "<key>name</key><string>") +
           word + "</string><key>system.objects</key><array/></dict></plist>\n";
}

std::string NameRead(const FSRef& file, std::string& stamp)
{
    TArchiver* archiver = brindlet::ReadSheetArchive(file, stamp);
    if (archiver == nullptr)
        return "(nothing)";
    const std::string name(archiver->GetStringValue("name").View());
    archiver->Release();
    return name;
}

// The sheet read ahead serves the first two reads of it (the strip's cell
// and the load): they are served even when the bytes changed behind a
// stamp left as it was (the file is not read then), and the next read
// reads the file. Another file is read as ever (its read waits for the
// parse). (The reads ahead are once per program: this test, first, has
// them.)
TEST(SheetReadAhead, TheFirstTwoReadsOfTheSheetTakeItsParsesAndLaterOnesReadTheFile)
{
    ScratchFolder folder;
    folder.Write("Work.brproj", SheetNamed("one"));
    folder.Write("Other.brproj", SheetNamed("other"));
    const FSRef work = folder.Ref("Work.brproj");
    brindlet::ReadSheetAhead([path = folder / "Work.brproj"] { return path; });

    std::string stamp = "untouched";
    EXPECT_EQ(NameRead(folder.Ref("Other.brproj"), stamp), "other");
    EXPECT_EQ(stamp, brindlet::CopyFileStamp(folder.Ref("Other.brproj")));

    // The same size written in place, the time put back: the same stamp.
    const std::string before = brindlet::CopyFileStamp(work);
    struct stat status {};
    ASSERT_EQ(stat((folder / "Work.brproj").c_str(), &status), 0);
    folder.Write("Work.brproj", SheetNamed("uno"));
    const timespec times[2] = {status.st_atim, status.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, (folder / "Work.brproj").c_str(), times, 0), 0);
    ASSERT_EQ(brindlet::CopyFileStamp(work), before);
    for (int read = 0; read < 2; ++read) {
        stamp.clear();
        EXPECT_EQ(NameRead(work, stamp), "one") << "read " << read;
        EXPECT_EQ(stamp, before);
    }
    EXPECT_EQ(NameRead(work, stamp), "uno");
    brindlet::EndSheetReadAhead();
    EXPECT_EQ(NameRead(work, stamp), "uno");
}

// A sheet written after it was read ahead is read from the file: nothing
// older than the file is ever taken. (Run after the reads ahead were used,
// the reads are plain reads and must give the same.)
TEST(SheetReadAhead, ASheetWrittenSinceItWasReadAheadIsReadAgain)
{
    ScratchFolder folder;
    folder.Write("Work.brproj", SheetNamed("one"));
    const FSRef work = folder.Ref("Work.brproj");
    brindlet::ReadSheetAhead([path = folder / "Work.brproj"] { return path; });
    // A new file renamed over it, as a sync service writes; the thread may
    // have read either.
    folder.Write("Work.brproj.new", SheetNamed("two"));
    std::filesystem::rename(folder / "Work.brproj.new", folder / "Work.brproj");
    std::string stamp;
    EXPECT_EQ(NameRead(work, stamp), "two");
    EXPECT_EQ(stamp, brindlet::CopyFileStamp(work));
    folder.Write("Work.brproj.new", SheetNamed("three"));
    std::filesystem::rename(folder / "Work.brproj.new", folder / "Work.brproj");
    EXPECT_EQ(NameRead(work, stamp), "three");
    brindlet::EndSheetReadAhead();
}

}  // namespace

namespace {

// Both programs map the stored "project-folder" value alike: the defaults'
// "~/Library/…" to the data folder, another "~" to the home folder, and
// anything that names no folder to the default one.
TEST(SheetFolder, TheStoredValueNamesTheSameFolderForBothPrograms)
{
    ScopedHome home;
    const std::string data = home / "data";
    const std::string user = home / "home";
    EXPECT_EQ(brindlet::DefaultSheetFolderPath(), data + "/Brindlet");
    EXPECT_EQ(brindlet::DesktopPreferencesFilePath(), PreferencesFilePath(home));
    const int seven = 7;
    CFRef<CFNumberRef> number(CFNumberCreate(nullptr, kCFNumberIntType, &seven));
    const struct {
        CFTypeRef value;
        std::string folder;
    } cases[] = {
        {nullptr, data + "/Brindlet"},
        {number.get(), data + "/Brindlet"},
        {CFSTR(""), data + "/Brindlet"},
        {CFSTR("~/Library/Brindlet"), data + "/Brindlet"},
        {CFSTR("~/Library/Sheets/Work"), data + "/Sheets/Work"},
        {CFSTR("~/Sync/Brindlet"), user + "/Sync/Brindlet"},
        {CFSTR("~"), user},
        {CFSTR("/srv/sheets"), "/srv/sheets"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.folder);
        EXPECT_EQ(brindlet::SheetFolderFromPreference(row.value), row.folder);
    }
}

}  // namespace
