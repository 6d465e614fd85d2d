// The daemon's passes over a sheet folder, without the program around
// them: which records a hand-written folder gives the HUD's list and in
// which order, what is never read, what a pass reads again, and the lines
// and limits for sheets nobody could have meant.
#include "SheetWriting.h"

#include <Helper/HUDTaskList.h>
#include <Helper/SheetFolderScan.h>

#include <FileFixtures.h>
#include <StalledFifo.h>
#include <Support/Diagnostics.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

using helper::HUDTaskList;
using helper::SheetFolderScan;
using sheets::Card;
using sheets::Row;
using sheets::SheetXML;

namespace {

std::vector<std::string> Texts(const HUDTaskList& list)
{
    std::vector<std::string> texts;
    for (const HUDTaskList::Row* row : list.Rows())
        texts.push_back(row->info.text);
    return texts;
}

// What tells two lists apart: every row's sheet, key, text and due date, in order.
std::vector<std::tuple<std::string, std::string, std::string, double>> Contents(const HUDTaskList& list)
{
    std::vector<std::tuple<std::string, std::string, std::string, double>> rows;
    for (const HUDTaskList::Row* row : list.Rows())
        rows.emplace_back(row->info.sheet, row->info.key, row->info.text, row->info.due);
    return rows;
}

int CountLines(const Diagnostics::Capture& capture, const std::string& part)
{
    int count = 0;
    for (const std::string& line : capture.Lines())
        count += line.find(part) != std::string::npos;
    return count;
}

}  // namespace

// Rows nested three deep, a completed parent with a due child, a row
// without a due date whose child has one, a card that is no task list,
// and two cards titled alike, each bringing its own colour.
TEST(SheetFolderScan, AHandWrittenFolderGivesTheExpectedRecordsLatestDueFirst)
{
    ScratchFolder folder;
    const std::string rowKeys = "<key>uuid</key><string>U5</string><key>style.priority</key><integer>3</integer>"
                                "<key>style.status</key><integer>4</integer><key>dateStyle</key><integer>1</integer>"
                                "<key>dateRepeat</key><integer>2</integer><key>dateNotify</key><integer>7</integer>"
                                "<key>relativeDate</key><true/>";
    folder.Write("A.brproj", SheetXML({Card{"Work",
                                            {1, 0, 0, 1},
                                            {Row{"Parent", 5, false, {Row{"Child", 3, false, {Row{"Grandchild", 4}}}}},
                                             Row{"Done parent", 9, true, {Row{"Open child", 8}}},
                                             Row{"No due", 0, false, {Row{"Dated child", 2}}}}},
                                       Card{"Notes", {1, 1, 0, 1}, {}, false},
                                       Card{"Work", {0, 1, 0, 0.5f}, {Row{"Other Work card", 6}}}}));
    folder.Write("B.brproj",
                 SheetXML({Card{"Home", {0, 0, 1, 1}, {Row{"Home task", 7, false, {}, rowKeys}, Row{"Same day", 7}}}}));

    HUDTaskList list;
    SheetFolderScan scan;
    ASSERT_TRUE(scan.Pass(folder.Path(), list));
    EXPECT_EQ(Texts(list), (std::vector<std::string>{"Open child", "Home task", "Same day", "Other Work card", "Parent",
                                                     "Grandchild", "Child", "Dated child"}));
    const auto& rows = list.Rows();
    ASSERT_EQ(rows.size(), 8u);
    // Each row carries its card's title and colour and its sheet.
    EXPECT_EQ(rows[0]->info.title, "Work");
    EXPECT_EQ(rows[0]->info.color, (std::array<float, 4>{1, 0, 0, 1}));
    EXPECT_EQ(rows[3]->info.color, (std::array<float, 4>{0, 1, 0, 0.5f}));
    EXPECT_EQ(rows[0]->info.sheet, folder / "A.brproj");
    EXPECT_EQ(rows[1]->info.sheet, folder / "B.brproj");
    EXPECT_EQ(rows[0]->info.due, sheets::DueSeconds(8));
    // The keys of a row: its identifier, or its place when it has none.
    EXPECT_EQ(rows[1]->info.uuid, "U5");
    EXPECT_EQ(rows[1]->info.key, folder / "B.brproj\nU5");
    EXPECT_EQ(rows[5]->info.key, folder / "A.brproj\n#0/0/0/0");
    EXPECT_EQ(rows[7]->info.key, folder / "A.brproj\n#0/2/0");
    const helper::TaskInfo& keyed = rows[1]->info;
    EXPECT_EQ(std::tie(keyed.priority, keyed.status, keyed.dateStyle, keyed.dateRepeat, keyed.dateNotify),
              std::make_tuple(3, 4, 1, 2, 7));
    EXPECT_TRUE(keyed.relativeDate);
    EXPECT_FALSE(rows[2]->info.relativeDate);
    EXPECT_EQ(rows[2]->info.uuid, "");

    // Sections by title, in the order the titles came, coloured by the
    // first card of the title at alpha 0.7.
    ASSERT_EQ(list.Sections().size(), 2u);
    EXPECT_EQ(list.Sections()[0].title, "Work");
    EXPECT_EQ(list.Sections()[0].color, (std::array<float, 4>{1, 0, 0, 0.7f}));
    EXPECT_EQ(list.Sections()[0].rows.size(), 6u);
    EXPECT_EQ(list.Sections()[0].rows[1]->info.text, "Other Work card");
    EXPECT_EQ(list.Sections()[1].title, "Home");
    EXPECT_EQ(list.Sections()[1].rows.size(), 2u);
}

// Conflict copies of sync programs, a hidden temporary, a folder and a
// pipe named like sheets are never read (nor waited on); a truncated sheet
// is read at every pass until it reads, even when repaired under its old
// modification time.
TEST(SheetFolderScan, OnlySheetsAreReadAndATruncatedSheetComesOnceRepaired)
{
    ScratchFolder folder;
    const std::string sheet = SheetXML({Card{"Work", {1, 0, 0, 1}, {Row{"Task", 3}}}});
    folder.Write("Work.brproj", sheet);
    for (const char* name :
         {"Work (Office conflicted copy 2011-05-03).brproj", "Work (conflicted copy 2011-05-03 101500).brproj",
          "Work.sync-conflict-20110503-101500-ABCDEF1.brproj", ".Work.brproj.brindlet-save-1-abcdefgh"})
        folder.Write(name, SheetXML({Card{"Copy", {0, 0, 1, 1}, {Row{"Copied task", 4}}}}));
    folder.MakeFolder("x.brproj");
    StalledFifo fifo(folder / "y.brproj");
    const std::string repaired = SheetXML({Card{"Fixed", {0, 1, 0, 1}, {Row{"Repaired task", 2}}}});
    folder.Write("Truncated.brproj", repaired.substr(0, repaired.size() / 2));
    struct stat before;
    ASSERT_EQ(stat((folder / "Truncated.brproj").c_str(), &before), 0);

    Diagnostics::Capture capture;
    HUDTaskList list;
    SheetFolderScan scan;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(scan.Pass(folder.Path(), list));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << "waited on the pipe";
    EXPECT_EQ(Texts(list), std::vector<std::string>{"Task"});
    EXPECT_EQ(scan.GetReadCount(), 2u) << "the sheet and the truncated one";
    EXPECT_EQ(CountLines(capture, "Truncated.brproj could not be read"), 1);

    // Nothing changed: the truncated sheet is tried again, quietly.
    EXPECT_FALSE(scan.Pass(folder.Path(), list));
    EXPECT_EQ(CountLines(capture, "Truncated.brproj could not be read"), 1);

    // Repaired in place, with the modification time it had.
    folder.Write("Truncated.brproj", repaired);
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, (folder / "Truncated.brproj").c_str(), times, 0), 0);
    ASSERT_TRUE(scan.Pass(folder.Path(), list));
    EXPECT_EQ(Texts(list), (std::vector<std::string>{"Task", "Repaired task"}));
}

// A pass reads only what appeared or changed, and the list ends as a
// re-read of every sheet would leave it; rows of unchanged sheets are the
// same rows (what they hold beyond the sheet, reminders, stays).
TEST(SheetFolderScan, APassReadsOnlyChangedSheetsAndEndsAsAFullReRead)
{
    ScratchFolder folder;
    auto write = [&](int number, int firstDay) {
        folder.Write("Sheet" + std::to_string(number) + ".brproj",
                     SheetXML({Card{"Card " + std::to_string(number % 2),
                                    {0, 0, 1, 1},
                                    {Row{"T" + std::to_string(number) + "a", firstDay},
                                     Row{"T" + std::to_string(number) + "b", 5}}}}));
    };
    for (int number = 1; number <= 5; ++number)
        write(number, number);
    HUDTaskList list;
    SheetFolderScan scan;
    ASSERT_TRUE(scan.Pass(folder.Path(), list));
    EXPECT_EQ(scan.GetReadCount(), 5u);
    const HUDTaskList::Row* kept = list.Rows().back();
    ASSERT_EQ(kept->info.text, "T1a");

    EXPECT_FALSE(scan.Pass(folder.Path(), list)) << "nothing changed";
    EXPECT_EQ(scan.GetReadCount(), 5u);
    // Saved again with the same tasks (a card moved): read, and the list
    // left as it is.
    write(3, 3);
    EXPECT_FALSE(scan.Pass(folder.Path(), list));
    EXPECT_EQ(scan.GetReadCount(), 6u);

    write(2, 9);
    std::filesystem::remove(folder / "Sheet4.brproj");
    write(6, 6);
    ASSERT_TRUE(scan.Pass(folder.Path(), list));
    EXPECT_EQ(scan.GetReadCount(), 8u) << "the changed sheet and the new one";
    HUDTaskList fresh;
    SheetFolderScan fullScan;
    ASSERT_TRUE(fullScan.Pass(folder.Path(), fresh));
    EXPECT_EQ(Contents(list), Contents(fresh));
    EXPECT_EQ(list.Rows().back(), kept);
    for (const HUDTaskList::Row* row : list.Rows())
        EXPECT_NE(row->info.text.rfind("T4", 0), 0u) << "the deleted sheet's rows are gone";

    // The folder emptied: every row goes.
    for (int number : {1, 2, 3, 5, 6})
        std::filesystem::remove(folder / ("Sheet" + std::to_string(number) + ".brproj"));
    ASSERT_TRUE(scan.Pass(folder.Path(), list));
    EXPECT_TRUE(list.Rows().empty());
    EXPECT_TRUE(list.Sections().empty());
}

// Values of the wrong kind or size read as their defaults, a due date that
// is no date leaves its row out with one line for the sheet, a sheet
// holding one identifier twice keeps both rows, and rows nested beyond the
// limit stop the walk with one line.
TEST(SheetFolderScan, OddValuesReadAsDefaultsWithOneLinePerSheet)
{
    ScratchFolder folder;
    std::string card = sheets::CardXML(Card{"Odd", {0.25f, 0.5f, 0.75f, 1}, {Row{"Kept", 3}}});
    // A red of three bytes and an alpha that is no number.
    card.replace(card.find(sheets::FloatData(0.25f)), sheets::FloatData(0.25f).size(), "<data>AAAA</data>");
    card.replace(card.find(sheets::FloatData(1.0f)), sheets::FloatData(1.0f).size(),
                 sheets::FloatData(std::numeric_limits<float>::quiet_NaN()));
    const std::string badDue = "<dict><key>text</key><string>Bad</string><key>due</key><string>tomorrow</string></dict>"
                               "<dict><key>text</key><string>Number</string><key>due</key><integer>3</integer></dict>";
    card.insert(card.find("</array></dict></dict>"), badDue);
    const std::string twice = "<dict><key>text</key><string>Twin</string><key>uuid</key><string>T</string>"
                              "<key>due</key><string>" +
                              sheets::DueText(4) + "</string></dict>";
    card.insert(card.find("</array></dict></dict>"), twice + twice);
    folder.Write("Odd.brproj", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                               "<key>system.objects</key><array>" +
                                   card +
                                   "<string>not a card</string>"
                                   "</array></dict></plist>\n");
    Row deep{"Level 1", 2};
    Row* level = &deep;
    for (int depth = 2; depth <= helper::kTaskDepthLimit + 40; ++depth) {
        level->children.push_back(Row{"Level " + std::to_string(depth), 2});
        level = &level->children.back();
    }
    folder.Write("Deep.brproj", SheetXML({Card{"Deep", {0, 0, 1, 1}, {deep}}}));

    Diagnostics::Capture capture;
    HUDTaskList list;
    SheetFolderScan scan;
    ASSERT_TRUE(scan.Pass(folder.Path(), list));
    std::vector<const HUDTaskList::Row*> odd;
    size_t deepRows = 0;
    for (const HUDTaskList::Row* row : list.Rows())
        (row->info.title == "Odd" ? odd.push_back(row) : void(++deepRows));
    EXPECT_EQ(deepRows, size_t(helper::kTaskDepthLimit));
    ASSERT_EQ(odd.size(), 3u);
    EXPECT_EQ(odd[0]->info.text, "Twin");
    EXPECT_EQ(odd[1]->info.text, "Twin");
    EXPECT_EQ(odd[2]->info.text, "Kept");
    EXPECT_EQ(odd[2]->info.color, (std::array<float, 4>{0, 0.5f, 0.75f, 1}));
    EXPECT_EQ(CountLines(capture, "Odd.brproj has 2 tasks whose due dates are not a date"), 1);
    EXPECT_EQ(CountLines(capture, "Deep.brproj nest deeper than"), 1);
    EXPECT_EQ(capture.Lines().size(), 2u);
}
