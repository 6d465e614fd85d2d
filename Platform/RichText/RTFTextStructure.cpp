#include "RTFTextDocumentInternal.h"

#include <CoreFoundation/CFStringEncodingConverters.h>

#include <QTextCursor>
#include <QTextFrame>

#include <algorithm>

RTFListStyle RTFListStyleOfQt(QTextListFormat::Style style)
{
    switch (style) {
    case QTextListFormat::ListCircle:
        return RTFListStyle::Circle;
    case QTextListFormat::ListSquare:
        return RTFListStyle::Square;
    case QTextListFormat::ListDecimal:
        return RTFListStyle::Decimal;
    case QTextListFormat::ListLowerAlpha:
        return RTFListStyle::LowerAlpha;
    case QTextListFormat::ListUpperAlpha:
        return RTFListStyle::UpperAlpha;
    case QTextListFormat::ListLowerRoman:
        return RTFListStyle::LowerRoman;
    case QTextListFormat::ListUpperRoman:
        return RTFListStyle::UpperRoman;
    default:
        return RTFListStyle::Disc;
    }
}

QTextListFormat::Style RTFQtListStyle(RTFListStyle style)
{
    switch (style) {
    case RTFListStyle::Circle:
        return QTextListFormat::ListCircle;
    case RTFListStyle::Square:
        return QTextListFormat::ListSquare;
    case RTFListStyle::Decimal:
        return QTextListFormat::ListDecimal;
    case RTFListStyle::LowerAlpha:
        return QTextListFormat::ListLowerAlpha;
    case RTFListStyle::UpperAlpha:
        return QTextListFormat::ListUpperAlpha;
    case RTFListStyle::LowerRoman:
        return QTextListFormat::ListLowerRoman;
    case RTFListStyle::UpperRoman:
        return QTextListFormat::ListUpperRoman;
    case RTFListStyle::Disc:
        break;
    }
    return QTextListFormat::ListDisc;
}

QTextTable* RTFOutermostTable(const QTextBlock& block)
{
    QTextTable* outermost = nullptr;
    for (QTextFrame* frame = QTextCursor(block).currentFrame(); frame != nullptr; frame = frame->parentFrame())
        if (auto* table = qobject_cast<QTextTable*>(frame))
            outermost = table;
    return outermost;
}

std::u16string RTFLinkAddress(const QString& href)
{
    std::u16string address;
    for (const QChar c : href) {
        if (c == u'"')
            address += u"%22";
        else if (c == u'\\')
            address += u"%5C";
        else
            address.push_back(c.unicode());
    }
    CFReplaceLoneSurrogates(address);
    if (address.size() > kRTFMaximumLinkLength)
        address.resize(kRTFMaximumLinkLength);
    return address;
}

bool RTFBlockLeadsTable(const QTextBlock& block)
{
    const QTextDocument* document = block.document();
    return document != nullptr && document->characterAt(block.position() + block.length() - 1) == QChar(0xFDD0) &&
           RTFOutermostTable(block.next()) != nullptr && RTFOutermostTable(block) == nullptr;
}

bool RTFBlockStandsForNothing(const QTextBlock& block)
{
    return block.length() == 1 && block.blockFormat().boolProperty(kRTFTableLeadProperty);
}

// ---- lists ----

std::pair<SInt32, SInt32> RTFListNumbering::NumberOf(const QTextList* list, SInt32 afterItemOf)
{
    const SInt32 level = std::clamp<SInt32>(list->format().indent() - 1, 0, SInt32(kRTFMaximumListLevels) - 1);
    const RTFListStyle style = RTFListStyleOfQt(list->format().style());
    const auto known = numbers_.find(list);
    if (known != numbers_.end())
        return {known->second, level};
    // A list of a deeper level right after an item joins that item's list,
    // unless the level is taken there by a list of another look.
    size_t index = lists_.size();
    if (afterItemOf > 0 && level > 0) {
        const auto chain = size_t(afterItemOf - 1);
        const std::vector<RTFListLevel>& levels = lists_[chain].levels;
        if (size_t(level) >= levels.size() || !assigned_[chain][size_t(level)] || levels[size_t(level)].style == style)
            index = chain;
    }
    if (index == lists_.size()) {
        lists_.push_back({SInt32(index + 1), {}});
        assigned_.emplace_back(kRTFMaximumListLevels, false);
    }
    std::vector<RTFListLevel>& levels = lists_[index].levels;
    if (levels.size() <= size_t(level))
        levels.resize(size_t(level) + 1);
    if (!assigned_[index][size_t(level)]) {
        levels[size_t(level)].style = style;
        assigned_[index][size_t(level)] = true;
    }
    numbers_.emplace(list, SInt32(index + 1));
    return {SInt32(index + 1), level};
}

// ---- filling ----

RTFStructureFiller::RTFStructureFiller(const RTFDocument& rtf) : rtf_(rtf)
{
    const std::u16string& text = rtf.text;
    size_t after = 0;
    for (size_t index = 0; index < rtf.tables.size(); ++index) {
        const std::vector<RTFTableRow>& rows = rtf.tables[index].rows;
        // Only a table that fits the text is laid: rows one after another
        // from a paragraph's start, cells ending in tabs, rows in line feeds,
        // each row of as many cells.
        bool fits = !rows.empty() && rows.front().start >= after &&
                    (rows.front().start == 0 || text[rows.front().start - 1] == u'\n');
        for (size_t r = 0; fits && r < rows.size(); ++r) {
            const RTFTableRow& row = rows[r];
            fits = !row.cellEnds.empty() && row.cellEnds.size() == rows.front().cellEnds.size() &&
                   row.cellEnds.size() <= kRTFMaximumTableColumns && size_t(row.End()) < text.size() &&
                   text[row.End()] == u'\n' && (r == 0 || row.start == rows[r - 1].End() + 1) &&
                   row.start <= row.cellEnds.front();
            for (size_t c = 0; fits && c < row.cellEnds.size(); ++c)
                fits = text[row.cellEnds[c]] == u'\t' && (c == 0 || row.cellEnds[c] > row.cellEnds[c - 1]);
        }
        if (!fits)
            continue;
        tableStarts_.emplace(rows.front().start, index);
        for (size_t r = 0; r < rows.size(); ++r) {
            for (size_t c = 0; c < rows[r].cellEnds.size(); ++c)
                cellEnds_.emplace(rows[r].cellEnds[c], Place{index, int(r), int(c)});
            rowEnds_.emplace(rows[r].End(), Place{index, int(r), int(rows[r].cellEnds.size()) - 1});
        }
        after = size_t(rows.back().End()) + 1;
    }
    tables_.resize(rtf.tables.size());
}

bool RTFStructureFiller::IsTableStart(size_t position) const
{
    const auto found = tableStarts_.find(position);
    return found != tableStarts_.end() && tables_[found->second] == nullptr;
}

void RTFStructureFiller::InsertTable(QTextCursor& cursor, size_t position, bool lead)
{
    const auto found = tableStarts_.find(position);
    if (found == tableStarts_.end())
        return;
    const RTFTable& table = rtf_.tables[found->second];
    if (lead) {
        QTextBlockFormat marked;
        marked.setProperty(kRTFTableLeadProperty, true);
        cursor.mergeBlockFormat(marked);
    }
    QTextTableFormat format;
    format.setBorder(1);
    format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    format.setBorderCollapse(true);
    format.setCellPadding(4);
    format.setCellSpacing(0);
    format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    cursor.movePosition(QTextCursor::EndOfBlock);
    tables_[found->second] =
        cursor.insertTable(int(table.rows.size()), int(table.rows.front().cellEnds.size()), format);
}

void RTFStructureFiller::EndCell(QTextCursor& cursor, size_t position)
{
    const Place place = cellEnds_.at(position);
    QTextTable* table = tables_[place.table];
    if (table != nullptr && place.column + 1 < table->columns())
        cursor = table->cellAt(place.row, place.column + 1).firstCursorPosition();
}

void RTFStructureFiller::EndRow(QTextCursor& cursor, size_t position)
{
    const Place place = rowEnds_.at(position);
    QTextTable* table = tables_[place.table];
    if (table == nullptr)
        return;
    if (place.row + 1 < table->rows()) {
        cursor = table->cellAt(place.row + 1, 0).firstCursorPosition();
        return;
    }
    // After the table: the block the document keeps there.
    cursor = table->lastCursorPosition();
    cursor.movePosition(QTextCursor::NextBlock);
}

void RTFStructureFiller::AssignList(const QTextBlock& block, const RTFParagraphFormat& paragraph)
{
    const RTFList* list = paragraph.list != 0 ? rtf_.List(paragraph.list) : nullptr;
    if (list == nullptr)
        return;
    const SInt32 level = std::clamp<SInt32>(paragraph.listLevel, 0, SInt32(kRTFMaximumListLevels) - 1);
    // An item of a level ends the lists of the deeper levels: their next
    // items count from their start again.
    for (auto it = lists_.lower_bound({paragraph.list, level + 1});
         it != lists_.end() && it->first.first == paragraph.list;)
        it = lists_.erase(it);
    QPointer<QTextList>& qtList = lists_[{paragraph.list, level}];
    if (qtList != nullptr) {
        qtList->add(block);
        return;
    }
    QTextListFormat format;
    format.setStyle(
        RTFQtListStyle(size_t(level) < list->levels.size() ? list->levels[size_t(level)].style : RTFListStyle::Disc));
    format.setIndent(level + 1);
    qtList = QTextCursor(block).createList(format);
}
