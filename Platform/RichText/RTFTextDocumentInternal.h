// Links, lists and tables between the RTF model and a QTextDocument: what
// RTFTextDocument.cpp uses of RTFTextStructure.cpp.
//
// A text document puts a block before every table (its separator is the
// table's start). Such a block stands for the paragraph before the table,
// except where the table has no paragraph before it (at the start of the
// text, or right after another table): a block made for that is marked, and
// stands for nothing while it is empty.
#pragma once

#include <RichText/RTFReader.h>

#include <QPointer>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>

#include <map>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

// The block property of a block made only to stand before a table.
inline constexpr int kRTFTableLeadProperty = QTextFormat::UserProperty + 0x5254;

RTFListStyle RTFListStyleOfQt(QTextListFormat::Style style);
QTextListFormat::Style RTFQtListStyle(RTFListStyle style);
// The table a block is in, the outermost one when tables nest; nil for none.
QTextTable* RTFOutermostTable(const QTextBlock& block);
// A link's address as the model keeps it (and as it is read back): quotes
// and backslashes escaped, at most kRTFMaximumLinkLength units.
std::u16string RTFLinkAddress(const QString& href);
// Whether the block's separator is the start of a table, and whether it
// then stands for no paragraph.
bool RTFBlockLeadsTable(const QTextBlock& block);
bool RTFBlockStandsForNothing(const QTextBlock& block);

// The lists of a text document as the model numbers them: a list of a
// deeper level among a list's items belongs to the same numbered list (at
// its level), as RTF's lists keep their levels.
class RTFListNumbering {
public:
    // The number and level of an item of `list`; `afterItemOf` is the
    // number of the item just before it (0 when it follows no item).
    std::pair<SInt32, SInt32> NumberOf(const QTextList* list, SInt32 afterItemOf);
    std::vector<RTFList> Take() { return std::move(lists_); }

private:
    std::vector<RTFList> lists_;
    std::vector<std::vector<bool>> assigned_;
    std::unordered_map<const QTextList*, SInt32> numbers_;
};

// Fills a text document's tables and lists as RTFFillTextDocument reads
// the model's text.
class RTFStructureFiller {
public:
    explicit RTFStructureFiller(const RTFDocument& rtf);

    // A table begins at `position` and is not in the document yet.
    bool IsTableStart(size_t position) const;
    bool IsCellEnd(size_t position) const { return cellEnds_.count(position) != 0; }
    bool IsRowEnd(size_t position) const { return rowEnds_.count(position) != 0; }
    bool IsStructure(size_t position) const
    {
        return IsTableStart(position) || IsCellEnd(position) || IsRowEnd(position);
    }
    // Lays the table that begins at `position` at the end of the cursor's
    // block (marked when it stands before the table for nothing); the
    // cursor goes to its first cell.
    void InsertTable(QTextCursor& cursor, size_t position, bool lead);
    // After the end of a cell or a row: the cursor goes to the next cell,
    // or after the table.
    void EndCell(QTextCursor& cursor, size_t position);
    void EndRow(QTextCursor& cursor, size_t position);
    // Makes the block an item of its paragraph's list (at the end of the
    // paragraph, when its formats are set).
    void AssignList(const QTextBlock& block, const RTFParagraphFormat& paragraph);

private:
    struct Place {
        size_t table;
        int row;
        int column;
    };
    const RTFDocument& rtf_;
    std::map<size_t, size_t> tableStarts_;  // position -> table index
    std::unordered_map<size_t, Place> cellEnds_;
    std::unordered_map<size_t, Place> rowEnds_;
    std::vector<QPointer<QTextTable>> tables_;
    std::map<std::pair<SInt32, SInt32>, QPointer<QTextList>> lists_;
};
