// The reader's links, lists and tables: fields whose instruction is a
// HYPERLINK, the list table and its overrides, paragraphs' lists, and rows
// of cells.
#include "RTFReaderInternal.h"

#include <CoreFoundation/CFStringEncodingConverters.h>

#include <algorithm>

namespace RTFReading {

namespace {

// The white space that may surround the words of a field instruction.
bool IsSpace(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

// The address of a HYPERLINK instruction ("HYPERLINK "address" \o ..."),
// empty for another field or a link within the document ("\l").
std::u16string HyperlinkAddress(std::u16string_view instruction)
{
    size_t i = 0;
    while (i < instruction.size() && IsSpace(instruction[i]))
        ++i;
    static constexpr std::u16string_view kName = u"HYPERLINK";
    // The loop above leaves i at most the instruction's size, so this subtraction cannot wrap; an
    // instruction shorter than the name is no link.
    if (instruction.size() - i < kName.size())
        return {};
    // The name is matched without regard to ASCII case, so "hyperlink" and "HyperLink" are links
    // too.
    for (size_t k = 0; k < kName.size(); ++k) {
        char16_t c = instruction[i + k];
        if (c >= u'a' && c <= u'z')
            c = char16_t(c - u'a' + u'A');
        if (c != kName[k])
            return {};
    }
    i += kName.size();
    // The name must end at white space, a quote or the end, so an instruction such as "HYPERLINKS
    // x" gives no address.
    if (i < instruction.size() && !IsSpace(instruction[i]) && instruction[i] != u'"')
        return {};
    while (i < instruction.size() && IsSpace(instruction[i]))
        ++i;
    // Nothing after the name, or a switch such as "\l" in its place, means no address to link to.
    if (i >= instruction.size() || instruction[i] == u'\\')
        return {};
    std::u16string address;
    // A quoted address runs to the next quote, or to the instruction's end when none follows; an
    // unquoted one runs to the next white space. For example, HYPERLINK "a b" \o x gives "a b".
    if (instruction[i] == u'"') {
        const size_t end = instruction.find(u'"', i + 1);
        address = instruction.substr(i + 1, (end == std::u16string_view::npos ? instruction.size() : end) - i - 1);
    } else {
        size_t end = i;
        while (end < instruction.size() && !IsSpace(instruction[end]))
            ++end;
        address = instruction.substr(i, end - i);
    }
    // The address as it is written back: characters the instruction's own
    // syntax uses are escaped as they are in addresses.
    std::u16string escaped;
    // Only an unquoted address can still hold a quote: x"y\z is written as x%22y%5Cz.
    for (char16_t c : address) {
        if (c == u'"')
            escaped += u"%22";
        else if (c == u'\\')
            escaped += u"%5C";
        else
            escaped.push_back(c);
    }
    CFReplaceLoneSurrogates(escaped);
    if (escaped.size() > kRTFMaximumLinkLength)
        escaped.resize(kRTFMaximumLinkLength);
    return escaped;
}

// The level's number format decides the style; 23 and 255 read as bullets, and any format not
// named here reads as Decimal.
RTFListStyle ListStyleOf(SInt32 numberFormat, const std::u16string& levelText)
{
    switch (numberFormat) {
    case 0:
        return RTFListStyle::Decimal;
    case 1:
        return RTFListStyle::UpperRoman;
    case 2:
        return RTFListStyle::LowerRoman;
    case 3:
        return RTFListStyle::UpperAlpha;
    case 4:
        return RTFListStyle::LowerAlpha;
    case 23:
    case 255:
        break;
    default:
        return RTFListStyle::Decimal;
    }
    // A bullet: its shape from the marker (the text's first unit is its length).
    for (size_t i = 1; i < levelText.size(); ++i) {
        const char16_t c = levelText[i];
        if (c < 0x20 || c == u';')
            continue;
        if (c == u'\u25E6' || c == u'o')
            return RTFListStyle::Circle;
        if (c == u'\u25AA' || c == u'\u25A0' || c == u'\u25FE')
            return RTFListStyle::Square;
        break;
    }
    return RTFListStyle::Disc;
}

}  // namespace

// Sets the destination of a group opened by one of the structure words; the caller's group is the
// group just opened.
bool Reader::StructureDestinationWord(const WordInfo* info, GroupState& group)
{
    switch (info->word) {
    case Word::FieldInstruction:
        group.destination = Destination::FieldInstruction;
        // Only the outermost instruction group records its depth and clears the text, so text from
        // nested groups is added to the same instruction.
        if (fieldInstructionDepth_ == 0) {
            fieldInstructionDepth_ = groups_.size();
            fieldInstruction_.clear();
        }
        return true;
    case Word::ListTable:
        group.destination = Destination::ListTable;
        return true;
    case Word::ListOverrideTable:
        group.destination = Destination::ListOverrideTable;
        return true;
    case Word::ListText:
        // The marker for readers without lists: not text of a list's item.
        if (group.paragraph.list != 0)
            group.destination = Destination::Skip;
        return true;
    case Word::LevelText:
        // Level text is read only inside a list level and outside another level text; any other
        // \leveltext group is skipped whole.
        if (levelDepth_ != 0 && levelTextDepth_ == 0) {
            group.destination = Destination::LevelText;
            levelTextDepth_ = groups_.size();
            levelText_.clear();
        } else {
            group.destination = Destination::Skip;
        }
        return true;
    default:
        return false;
    }
}

// Each entry records the depth of the group where its word was read; CloseStructures finishes the
// entry when that group closes.
bool Reader::StructureWord(const WordInfo* info, bool, SInt32 parameter, GroupState& group)
{
    const Destination destination = group.destination;
    switch (info->word) {
    case Word::List:
        if (destination == Destination::ListTable && listDepth_ == 0) {
            listDepth_ = groups_.size();
            listIdentifier_ = 0;
            listLevels_.clear();
        }
        break;
    case Word::ListLevel:
        if (destination == Destination::ListTable && listDepth_ != 0 && levelDepth_ == 0) {
            levelDepth_ = groups_.size();
            levelFormat_ = 0;
            levelStart_ = 1;
            levelText_.clear();
        }
        break;
    case Word::ListOverride:
        if (destination == Destination::ListOverrideTable && overrideDepth_ == 0) {
            overrideDepth_ = groups_.size();
            overrideList_ = 0;
            overrideNumber_ = 0;
        }
        break;
    case Word::ListIdentifier:
        // \listid inside an override names the list it uses. In the list table it identifies the
        // list, but only outside its levels, so an identifier read inside a level does not replace
        // the list's own.
        if (destination == Destination::ListOverrideTable && overrideDepth_ != 0)
            overrideList_ = parameter;
        else if (destination == Destination::ListTable && listDepth_ != 0 && levelDepth_ == 0)
            listIdentifier_ = parameter;
        break;
    case Word::LevelNumberFormat:
        if (levelDepth_ != 0)
            levelFormat_ = parameter;
        break;
    case Word::LevelStartAt:
        if (levelDepth_ != 0)
            levelStart_ = parameter;
        break;
    case Word::ListNumber:
        if (destination == Destination::ListOverrideTable && overrideDepth_ != 0)
            overrideNumber_ = parameter;
        else if (destination == Destination::Body)
            group.paragraph.list = parameter > 0 && document_.List(parameter) != nullptr ? parameter : 0;
        break;
    case Word::ListLevelNumber:
        // Out-of-range levels are pulled into 0 to 8: \ilvl12 reads as 8, and a negative level
        // reads as 0.
        group.paragraph.listLevel = std::clamp<SInt32>(parameter, 0, SInt32(kRTFMaximumListLevels) - 1);
        break;
    case Word::InTable:
        group.paragraph.inTable = true;
        break;
    case Word::RowDefaults:
        // A row's definition before its cells says where it begins.
        cellRights_.clear();
        // A definition read while no row is open moves the row's start back to where its paragraph
        // began.
        if (!rowOpen_ && destination == Destination::Body)
            rowStart_ = paragraphStart_;
        break;
    case Word::CellRight:
        // At most one more edge than a table may have is kept, so a row with too many cells gets
        // no edges, because the counts differ.
        if (cellRights_.size() <= kRTFMaximumTableColumns)
            cellRights_.push_back(std::max<SInt32>(parameter, 0));
        break;
    case Word::Cell:
        if (destination == Destination::Body)
            EndCell();
        else
            Emit(u'\t');
        break;
    case Word::Row:
        if (destination == Destination::Body)
            EndRow();
        else
            Emit(u'\n');
        break;
    default:
        return false;
    }
    return true;
}

// A level is finished before its list, so a level closing in the same group as its list is stored
// before FinishList copies the levels.
void Reader::CloseStructures(size_t depth)
{
    if (fieldInstructionDepth_ == depth) {
        fieldInstructionDepth_ = 0;
        FinishFieldInstruction();
    }
    if (levelTextDepth_ == depth)
        levelTextDepth_ = 0;
    if (levelDepth_ == depth) {
        levelDepth_ = 0;
        FinishListLevel();
    }
    if (listDepth_ == depth) {
        listDepth_ = 0;
        FinishList();
    }
    if (overrideDepth_ == depth) {
        overrideDepth_ = 0;
        FinishListOverride();
    }
}

// The same address always gets the same index. After kRTFMaximumLinks different addresses, -1
// leaves the text unlinked.
SInt32 Reader::LinkIndex(const std::u16string& address)
{
    const auto found = linkIndexes_.find(address);
    if (found != linkIndexes_.end())
        return found->second;
    if (document_.links.size() >= kRTFMaximumLinks)
        return -1;
    const auto index = static_cast<SInt32>(document_.links.size());
    document_.links.push_back(address);
    linkIndexes_.emplace(address, index);
    return index;
}

void Reader::KeepLinksOfText()
{
    // Links are renumbered by first use in the runs; unused ones become -1. Example: links [A, B,
    // C] with runs using C and then A give [C, A], with B dropped.
    std::vector<SInt32> renumbered(document_.links.size(), -1);
    std::vector<std::u16string> kept;
    for (const RTFRunStart& run : document_.runStarts) {
        const SInt32 link = document_.formats[run.format].character.link;
        if (link >= 0 && renumbered[size_t(link)] < 0) {
            renumbered[size_t(link)] = SInt32(kept.size());
            kept.push_back(std::move(document_.links[size_t(link)]));
        }
    }
    for (RTFFormat& format : document_.formats)
        if (format.character.link >= 0)
            format.character.link = renumbered[size_t(format.character.link)];
    document_.links = std::move(kept);
}

void Reader::FinishFieldInstruction()
{
    // The field's result, a sibling after the instruction, takes the link
    // from the field's group.
    const std::u16string address = HyperlinkAddress(fieldInstruction_);
    fieldInstruction_.clear();
    // Another kind of field, or an instruction with no address, leaves the formatting untouched.
    if (address.empty() || groups_.empty())
        return;
    const SInt32 link = LinkIndex(address);
    if (link >= 0)
        Top().character.link = link;
}

void Reader::FinishListLevel()
{
    // Levels past the ninth are dropped.
    if (listLevels_.size() < kRTFMaximumListLevels)
        listLevels_.push_back({ListStyleOf(levelFormat_, levelText_), levelStart_});
    levelText_.clear();
}

void Reader::FinishList()
{
    // A list without a non-zero \listid is not kept; emplace keeps the first definition of a
    // repeated identifier.
    if (listIdentifier_ != 0)
        listDefinitions_.emplace(listIdentifier_, listLevels_);
    listLevels_.clear();
}

void Reader::FinishListOverride()
{
    // Definitions are looked up when the override closes, so only lists already read can be used.
    // Numbers that are not positive or are already given are ignored, as is any list past
    // kRTFMaximumLists.
    if (overrideNumber_ <= 0 || document_.lists.size() >= kRTFMaximumLists ||
        document_.List(overrideNumber_) != nullptr)
        return;
    const auto definition = listDefinitions_.find(overrideList_);
    if (definition != listDefinitions_.end())
        document_.lists.push_back({overrideNumber_, definition->second});
}

void Reader::EndCell()
{
    // The first cell of a row opens it at the start recorded for the row.
    if (!rowOpen_) {
        rowOpen_ = true;
        row_ = RTFTableRow();
        row_.start = rowStart_;
    }
    EmitBody(u'\t');
    if (failed_)
        return;
    // The next cell's paragraph begins after this tab, so a \trowd read there does not move the
    // row's start.
    paragraphStart_ = static_cast<UInt32>(document_.text.size());
    // One more than a table may have marks the row as too wide.
    if (row_.cellEnds.size() <= kRTFMaximumTableColumns)
        row_.cellEnds.push_back(static_cast<UInt32>(document_.text.size() - 1));
}

void Reader::EndRow()
{
    const auto here = static_cast<UInt32>(document_.text.size());
    // A row is kept only if its last tab is right before this \n. With cell ends [2, 4], the row
    // is whole at 5, but not if "x" follows the last cell.
    const bool whole = rowOpen_ && !row_.cellEnds.empty() && row_.cellEnds.size() <= kRTFMaximumTableColumns &&
                       row_.cellEnds.back() + 1 == here;
    EmitBody(u'\n');
    rowOpen_ = false;
    rowStart_ = paragraphStart_ = static_cast<UInt32>(document_.text.size());
    // The text must have grown by exactly this \n, or the row is dropped.
    if (failed_ || !whole || document_.text.size() != size_t(here) + 1)
        return;
    // Cell edges are kept only when there is one for each cell.
    if (cellRights_.size() == row_.cellEnds.size())
        row_.cellRights = cellRights_;
    std::vector<RTFTable>& tables = document_.tables;
    // Rows one after another of the same number of cells make one table.
    if (!tables.empty() && tables.back().rows.back().End() + 1 == row_.start &&
        tables.back().rows.back().cellEnds.size() == row_.cellEnds.size())
        tables.back().rows.push_back(std::move(row_));
    else
        tables.push_back({{std::move(row_)}});
    // After the move, row_ is reset to a known empty state.
    row_ = RTFTableRow();
}

}  // namespace RTFReading
