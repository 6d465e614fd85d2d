// Links, lists and tables through RTF: a note page made as the text
// field's panels make them comes back the same from our own file; the file
// holds them in the forms other readers know; what a reader cannot place
// stays text; and a file an older build wrote reads as it did.
#include "RichTextPage.h"

#include <CFTestSupport.h>

#include <RichText/RTFTextDocument.h>
#include <RichText/RTFWriter.h>

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const UInt8* Bytes(const std::string& text)
{
    return reinterpret_cast<const UInt8*>(text.data());
}

RTFDocument Read(const std::string& rtf)
{
    RTFDocument document;
    std::string reason;
    EXPECT_TRUE(RTFReadDocument(Bytes(rtf), rtf.size(), document, &reason)) << reason << "\n" << rtf;
    return document;
}

std::string Utf8(const std::u16string& text)
{
    return QString::fromStdU16String(text).toStdString();
}

// What a reader sees of each paragraph: its place in a table or a list,
// its text with each link's address beside the linked words.
std::vector<std::string> Shape(const QTextDocument& document)
{
    std::vector<std::string> lines;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        std::string line;
        if (QTextTable* table = QTextCursor(block).currentTable()) {
            const QTextTableCell cell = table->cellAt(block.position());
            line += "cell " + std::to_string(cell.row()) + "," + std::to_string(cell.column()) + " of " +
                    std::to_string(table->rows()) + "x" + std::to_string(table->columns()) + ": ";
        }
        if (const QTextList* list = block.textList())
            line += "item " + std::to_string(list->itemNumber(block) + 1) + " style " +
                    std::to_string(int(list->format().style())) + " level " + std::to_string(list->format().indent()) +
                    ": ";
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.charFormat().isAnchor())
                line +=
                    "[" + fragment.text().toStdString() + "](" + fragment.charFormat().anchorHref().toStdString() + ")";
            else
                line += fragment.text().toStdString();
        }
        lines.push_back(line);
    }
    return lines;
}

TEST(RTFStructure, APageWithALinkANestedListAndATableComesBackTheSame)
{
    QTextDocument page;
    MakePage(page);
    const QByteArray rtf = RTFWriteTextDocument(page);

    QTextDocument read;
    std::string reason;
    ASSERT_TRUE(RTFReadTextDocument(reinterpret_cast<const UInt8*>(rtf.constData()), size_t(rtf.size()), read, &reason))
        << reason;
    const std::vector<std::string> shape = Shape(read);
    EXPECT_EQ(shape, Shape(page)) << rtf.toStdString();
    // What the checks above rest on, written out once.
    EXPECT_EQ(shape, (std::vector<std::string>{
                         "Trip to the coast",
                         "Timetables are on [the railway's site](https://example.org/trains?from=a&to=b) today.",
                         "item 1 style -1 level 1: Tickets",
                         "item 2 style -1 level 1: Bags",
                         "item 1 style -4 level 2: Swimsuit",
                         "item 2 style -4 level 2: Towel",
                         "item 3 style -1 level 1: Snacks",
                         "Costs:",
                         "cell 0,0 of 3x2: Train",
                         "cell 0,1 of 3x2: 42",
                         "cell 1,0 of 3x2: Hotel",
                         "cell 1,1 of 3x2: 80",
                         "cell 2,0 of 3x2: Food",
                         "cell 2,1 of 3x2: 25",
                         "See you there.",
                     }));
    // Written again, the page gives the very same file.
    EXPECT_EQ(RTFWriteTextDocument(read), rtf);
}

TEST(RTFStructure, TheFileHoldsThemInTheFormsOtherReadersKnow)
{
    QTextDocument page;
    MakePage(page);
    const std::string rtf = RTFWriteTextDocument(page).toStdString();
    SCOPED_TRACE(rtf);
    for (const char* form :
         {"{\\field{\\*\\fldinst{HYPERLINK \"https://example.org/trains?from=a&to=b\"}}{\\fldrslt",
          "{\\*\\listtable{\\list", "\\levelnfc23", "\\levelnfc0", "{\\*\\listoverridetable{\\listoverride",
          "\\ls1\\ilvl1", "{\\listtext\\tab 1.\\tab}", "{\\listtext\\tab\\u8226", "\\trowd", "\\cellx", "\\intbl",
          "Train\\cell", "42\\cell\\row"})
        EXPECT_NE(rtf.find(form), std::string::npos) << form;
}

TEST(RTFStructure, WhatAReaderCannotPlaceStaysText)
{
    struct Row {
        const char* name;
        const char* body;
        const char* text;
        std::vector<std::string> links;
        std::vector<size_t> tableRows;  // the rows of each table
    };
    const std::string lists = "{\\*\\listtable{\\list{\\listlevel\\levelnfc23{\\leveltext\\'01\\u8226 ?;}}\\listid7}}"
                              "{\\*\\listoverridetable{\\listoverride\\listid7\\ls1}}";
    const Row rows[] = {
        {"quoted link",
         "{\\field{\\*\\fldinst{HYPERLINK \"http://a.example/x y\"}}{\\fldrslt go}}",
         "go",
         {"http://a.example/x y"},
         {}},
        {"bare link, two fields to one address",
         "{\\field{\\*\\fldinst HYPERLINK http://b.example}{\\fldrslt one}} and "
         "{\\field{\\*\\fldinst hyperlink \"http://b.example\" \\\\o \"tip\"}{\\fldrslt two}}",
         "one and two",
         {"http://b.example"},
         {}},
        {"a place in the document is no address",
         "{\\field{\\*\\fldinst HYPERLINK \\\\l \"top\"}{\\fldrslt up}}",
         "up",
         {},
         {}},
        {"another field's result", "Page {\\field{\\*\\fldinst PAGE}{\\fldrslt 3}}", "Page 3", {}, {}},
        {"a marker of a known list", "\\ls1\\ilvl0{\\listtext\\tab \\u8226 ?\\tab}milk\\par", "milk\n", {}, {}},
        {"a marker of an unknown list", "\\ls9{\\listtext\\tab \\u8226 ?\\tab}milk\\par", "\t\u2022\tmilk\n", {}, {}},
        {"two rows",
         "\\trowd\\cellx100\\cellx200\\intbl a\\cell b\\cell\\row\\intbl c\\cell d\\cell\\row after",
         "a\tb\t\nc\td\t\nafter",
         {},
         {2}},
        {"a row that ends after more text", "\\intbl a\\cell b\\cell stray\\row", "a\tb\tstray\n", {}, {}},
        {"cells without a row", "\\intbl a\\cell b\\cell\\par", "a\tb\t\n", {}, {}},
        {"rows of other widths", "\\intbl a\\cell\\row\\intbl b\\cell c\\cell\\row", "a\t\nb\tc\t\n", {}, {1, 1}},
        {"a cell of two paragraphs", "\\intbl a\\par b\\cell\\row", "a\nb\t\n", {}, {1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string rtf = "{\\rtf1\\ansi " + lists + row.body + "}";
        const RTFDocument document = Read(rtf);
        EXPECT_EQ(Utf8(document.PlainText()), row.text);
        std::vector<std::string> links;
        for (const std::u16string& link : document.links)
            links.push_back(Utf8(link));
        EXPECT_EQ(links, row.links);
        std::vector<size_t> tableRows;
        for (const RTFTable& table : document.tables)
            tableRows.push_back(table.rows.size());
        EXPECT_EQ(tableRows, row.tableRows);
        // Whatever was read is written and read back the same.
        const std::string written = RTFWriteDocument(document);
        const RTFDocument again = Read(written);
        EXPECT_EQ(again.text, document.text);
        // The rows (not the edges of cells that had none: they have them now).
        ASSERT_EQ(again.tables.size(), document.tables.size());
        for (size_t t = 0; t < again.tables.size(); ++t) {
            ASSERT_EQ(again.tables[t].rows.size(), document.tables[t].rows.size());
            for (size_t r = 0; r < again.tables[t].rows.size(); ++r) {
                EXPECT_EQ(again.tables[t].rows[r].start, document.tables[t].rows[r].start);
                EXPECT_EQ(again.tables[t].rows[r].cellEnds, document.tables[t].rows[r].cellEnds);
            }
        }
        EXPECT_EQ(again.lists, document.lists);
        EXPECT_EQ(RTFWriteDocument(again), written);
    }
}

TEST(RTFStructure, AFileAnOlderBuildWroteReadsAsItDid)
{
    const std::string older = ReadFixture("RichText/older-note.rtf");
    const RTFDocument document = Read(older);
    EXPECT_TRUE(document.links.empty());
    EXPECT_TRUE(document.lists.empty());
    EXPECT_TRUE(document.tables.empty());
    for (const RTFFormat& format : document.formats) {
        EXPECT_EQ(format.character.link, -1);
        EXPECT_EQ(format.paragraph.list, 0);
        EXPECT_FALSE(format.paragraph.inTable);
    }
    // Read the same, it is written the same, byte for byte.
    EXPECT_EQ(RTFWriteDocument(document), older);
    QTextDocument text;
    ASSERT_TRUE(RTFReadTextDocument(Bytes(older), older.size(), text));
    EXPECT_EQ(text.toPlainText().toStdString(),
              "Shopping for the weekend (urgent)\n\u2022 milk\tand cheese\nCaf\u00e9 \u20ac 3 \u2014 marked x2\n"
              "{braces} and back\\slash \U0001F600");
}

}  // namespace
