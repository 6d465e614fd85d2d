#include "RTFWriter.h"

#include <CoreFoundation/CFStringEncodingConverters.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace {

bool IsHighSurrogate(char16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLowSurrogate(char16_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// The Windows Latin 1 byte of each character that has one above ASCII, for
// the fallback that follows "\uN"; 0 for the others.
UInt8 WindowsLatin1Byte(char16_t unit)
{
    static const std::array<char16_t, 32> upperControls = [] {
        // 0x80-0x9F are the only bytes whose characters are not their own
        // code points; five of them are unassigned and decode to nothing.
        std::array<char16_t, 32> table{};
        for (UInt8 byte = 0x80; byte <= 0x9F; ++byte) {
            std::u16string decoded;
            if (CFDecodeBytes(&byte, 1, kCFStringEncodingWindowsLatin1, false, decoded) && decoded.size() == 1)
                table[byte - 0x80] = decoded[0];
        }
        return table;
    }();
    if (unit >= 0xA0 && unit <= 0xFF)
        return static_cast<UInt8>(unit);
    for (size_t i = 0; i < upperControls.size(); ++i)
        if (upperControls[i] == unit && unit >= 0x100)
            return static_cast<UInt8>(0x80 + i);
    return 0;
}

class Output {
public:
    explicit Output(size_t expectedSize) { out_.reserve(expectedSize); }

    void Word(std::string_view name)
    {
        out_ += '\\';
        out_ += name;
        delimit_ = true;
    }

    void Word(std::string_view name, int64_t value)
    {
        Word(name);
        out_ += std::to_string(value);
    }

    // "\\", "\{", "\~", ...: a symbol needs no delimiter after it.
    void Symbol(char symbol)
    {
        out_ += '\\';
        out_ += symbol;
        delimit_ = false;
    }

    void Hex(UInt8 byte)
    {
        static constexpr char kDigits[] = "0123456789abcdef";
        out_ += "\\'";
        out_ += kDigits[byte >> 4];
        out_ += kDigits[byte & 0xF];
        delimit_ = false;
    }

    // A printable ASCII character that means itself. After a control word, a
    // letter or digit would lengthen it, a space would be taken as its end,
    // and "-" would make its parameter negative: those take a space first.
    void Text(char c)
    {
        if (delimit_) {
            const bool alphanumeric = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
            if (alphanumeric || c == ' ' || c == '-')
                out_ += ' ';
            delimit_ = false;
        }
        out_ += c;
    }

    // Raw line ends are not text in RTF; they keep the output readable, and
    // end a control word like a delimiter.
    void LineEnd()
    {
        out_ += '\n';
        delimit_ = false;
    }

    void OpenGroup()
    {
        out_ += '{';
        delimit_ = false;
    }

    void CloseGroup()
    {
        out_ += '}';
        delimit_ = false;
    }

    // A character outside printable ASCII as "\uN" and its fallback.
    void Unicode(char16_t unit)
    {
        Word("u", unit < 0x8000 ? int64_t(unit) : int64_t(unit) - 65536);
        const UInt8 byte = WindowsLatin1Byte(unit);
        if (byte)
            Hex(byte);
        else
            Text('?');
    }

    std::string Take() { return std::move(out_); }

private:
    std::string out_;
    bool delimit_ = false;
};

// One UTF-16 unit of body text, or of a table entry (`inTable`: every
// character outside printable ASCII as Unicode, since the special words
// would add their characters to the name). `previous` and `next` are the
// units around it (0 at the ends), to tell pairs from lone surrogates.
void WriteUnit(Output& out, char16_t unit, char16_t previous, char16_t next, bool inTable)
{
    if (unit >= 0x20 && unit < 0x7F) {
        if (unit == u'\\' || unit == u'{' || unit == u'}')
            out.Symbol(static_cast<char>(unit));
        else
            out.Text(static_cast<char>(unit));
        return;
    }
    if ((IsHighSurrogate(unit) && !IsLowSurrogate(next)) || (IsLowSurrogate(unit) && !IsHighSurrogate(previous))) {
        out.Unicode(u'\uFFFD');
        return;
    }
    if (!inTable) {
        switch (unit) {
        case u'\n':
            out.Word("par");
            out.LineEnd();
            return;
        case u'\t':
            out.Word("tab");
            return;
        case u'\u2028':
            out.Word("line");
            return;
        case u'\f':
            out.Word("page");
            return;
        case u'\u00A0':
            out.Symbol('~');
            return;
        case u'\u00AD':
            out.Symbol('-');
            return;
        case u'\u2011':
            out.Symbol('_');
            return;
        default:
            break;
        }
    }
    out.Unicode(unit);
}

void WriteCharacterChanges(Output& out, RTFCharacterFormat& current, const RTFCharacterFormat& next, SInt32 defaultFont)
{
    if (current == next)
        return;
    if (next.font != current.font && next.font == -1) {
        // No font at all: only \plain (with no default font) goes back to it.
        out.Word("plain");
        current = RTFCharacterFormat();
        current.font = defaultFont;
    }
    if (next.font != current.font)
        out.Word("f", next.font);
    if (next.fontSize != current.fontSize)
        out.Word("fs", next.fontSize);
    if (next.bold != current.bold)
        next.bold ? out.Word("b") : out.Word("b", 0);
    if (next.italic != current.italic)
        next.italic ? out.Word("i") : out.Word("i", 0);
    if (next.underline != current.underline)
        next.underline ? out.Word("ul") : out.Word("ulnone");
    if (next.strikethrough != current.strikethrough)
        next.strikethrough ? out.Word("strike") : out.Word("strike", 0);
    if (next.foregroundColor != current.foregroundColor)
        out.Word("cf", next.foregroundColor);
    if (next.backgroundColor != current.backgroundColor)
        out.Word("cb", next.backgroundColor);
    if (next.script != current.script)
        out.Word(next.script > 0 ? "super" : next.script < 0 ? "sub" : "nosupersub");
    if (next.baselineOffset != current.baselineOffset) {
        if (next.baselineOffset < 0)
            out.Word("dn", -int64_t(next.baselineOffset));
        else
            out.Word("up", next.baselineOffset);
    }
    current = next;
}

void WriteParagraphChanges(Output& out, RTFParagraphFormat& current, const RTFParagraphFormat& next)
{
    if (current == next)
        return;
    out.Word("pard");
    switch (next.alignment) {
    case RTFAlignment::Natural:
        break;
    case RTFAlignment::Left:
        out.Word("ql");
        break;
    case RTFAlignment::Center:
        out.Word("qc");
        break;
    case RTFAlignment::Right:
        out.Word("qr");
        break;
    case RTFAlignment::Justified:
        out.Word("qj");
        break;
    }
    const std::pair<std::string_view, SInt32> distances[] = {
        {"li", next.leftIndent},  {"ri", next.rightIndent}, {"fi", next.firstLineIndent},
        {"sb", next.spaceBefore}, {"sa", next.spaceAfter},
    };
    for (const auto& [word, value] : distances)
        if (value != 0)
            out.Word(word, value);
    if (next.inTable)
        out.Word("intbl");
    if (next.list != 0)
        out.Word("ls", next.list);
    if (next.listLevel != 0)
        out.Word("ilvl", next.listLevel);
    current = next;
}

void WriteFontTable(Output& out, const std::vector<RTFFont>& fonts)
{
    if (fonts.empty())
        return;
    out.OpenGroup();
    out.Word("fonttbl");
    for (const RTFFont& font : fonts) {
        out.OpenGroup();
        out.Word("f", font.number);
        out.Word("fnil");
        if (font.charset != -1)
            out.Word("fcharset", font.charset);
        // Spaces around a name are not part of it, and ";" would end it.
        std::u16string name = font.name;
        std::erase(name, u';');
        const size_t first = std::min(name.find_first_not_of(u' '), name.size());
        name = name.substr(first, name.find_last_not_of(u' ') + 1 - first);
        for (size_t i = 0; i < name.size(); ++i)
            WriteUnit(out, name[i], i > 0 ? name[i - 1] : 0, i + 1 < name.size() ? name[i + 1] : 0, true);
        out.Text(';');
        out.CloseGroup();
    }
    out.CloseGroup();
}

void WriteColorTable(Output& out, const std::vector<RTFColor>& colors)
{
    if (colors.empty())
        return;
    out.OpenGroup();
    out.Word("colortbl");
    for (const RTFColor& color : colors) {
        if (!color.automatic) {
            out.Word("red", color.red);
            out.Word("green", color.green);
            out.Word("blue", color.blue);
        }
        out.Text(';');
    }
    out.CloseGroup();
}

// An attachment as RTFD writes it: the file's name and size in a
// \NeXTGraphic group, then "\'ac", which stands for the attachment's place.
void WriteAttachment(Output& out, const RTFAttachment& attachment)
{
    out.OpenGroup();
    out.OpenGroup();
    out.Word("NeXTGraphic");
    // Spaces around a name are not part of it.
    std::u16string_view name = attachment.fileName;
    name.remove_prefix(std::min(name.find_first_not_of(u' '), name.size()));
    name = name.substr(0, name.find_last_not_of(u' ') + 1);
    for (size_t i = 0; i < name.size(); ++i)
        WriteUnit(out, name[i], i > 0 ? name[i - 1] : 0, i + 1 < name.size() ? name[i + 1] : 0, true);
    out.Word("width", std::max<SInt32>(attachment.width, 0));
    out.Word("height", std::max<SInt32>(attachment.height, 0));
    out.LineEnd();
    out.CloseGroup();
    out.Hex(0xAC);
    out.CloseGroup();
}

// The number format of a list level as the list table writes it.
int NumberFormatOf(RTFListStyle style)
{
    switch (style) {
    case RTFListStyle::Decimal:
        return 0;
    case RTFListStyle::UpperRoman:
        return 1;
    case RTFListStyle::LowerRoman:
        return 2;
    case RTFListStyle::UpperAlpha:
        return 3;
    case RTFListStyle::LowerAlpha:
        return 4;
    default:
        return 23;
    }
}

char16_t BulletOf(RTFListStyle style)
{
    return style == RTFListStyle::Circle ? u'\u25E6' : style == RTFListStyle::Square ? u'\u25AA' : u'\u2022';
}

// Each list once under a number of its own, and the override that gives it
// the number its paragraphs name.
void WriteListTables(Output& out, const std::vector<RTFList>& lists)
{
    if (lists.empty())
        return;
    out.OpenGroup();
    out.Symbol('*');
    out.Word("listtable");
    for (size_t i = 0; i < lists.size(); ++i) {
        out.OpenGroup();
        out.Word("list");
        out.Word("listtemplateid", int64_t(i + 1));
        out.Word("listhybrid");
        for (size_t level = 0; level < lists[i].levels.size(); ++level) {
            const RTFListLevel& entry = lists[i].levels[level];
            const int format = NumberFormatOf(entry.style);
            out.OpenGroup();
            out.Word("listlevel");
            out.Word("levelnfc", format);
            out.Word("levelnfcn", format);
            out.Word("leveljc", 0);
            out.Word("leveljcn", 0);
            out.Word("levelfollow", 0);
            out.Word("levelstartat", entry.start);
            out.Word("levelspace", 360);
            out.Word("levelindent", 0);
            out.OpenGroup();
            out.Word("leveltext");
            if (format == 23) {
                out.Hex(1);
                out.Word("uc", 0);
                out.Word("u", int64_t(BulletOf(entry.style)));
                out.Text(' ');
            } else {
                // The level's number and a full stop.
                out.Hex(2);
                out.Hex(UInt8(level));
                out.Text('.');
            }
            out.Text(';');
            out.CloseGroup();
            out.OpenGroup();
            out.Word("levelnumbers");
            if (format != 23)
                out.Hex(1);
            out.Text(';');
            out.CloseGroup();
            out.Word("fi", -int64_t(kRTFListHangingIndent));
            out.Word("li", int64_t(kRTFListIndentPerLevel) * int64_t(level + 1));
            out.Word("lin", int64_t(kRTFListIndentPerLevel) * int64_t(level + 1));
            out.CloseGroup();
        }
        out.OpenGroup();
        out.Word("listname");
        out.Text(' ');
        out.Text(';');
        out.CloseGroup();
        out.Word("listid", int64_t(i + 1));
        out.CloseGroup();
    }
    out.CloseGroup();
    out.LineEnd();
    out.OpenGroup();
    out.Symbol('*');
    out.Word("listoverridetable");
    for (size_t i = 0; i < lists.size(); ++i) {
        out.OpenGroup();
        out.Word("listoverride");
        out.Word("listid", int64_t(i + 1));
        out.Word("listoverridecount", 0);
        out.Word("ls", lists[i].number);
        out.CloseGroup();
    }
    out.CloseGroup();
    out.LineEnd();
}

std::string RomanNumber(SInt32 value)
{
    static const std::pair<int, const char*> numerals[] = {
        {1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
        {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},    {4, "iv"},  {1, "i"}};
    std::string text;
    for (const auto& [amount, numeral] : numerals)
        for (; value >= amount && text.size() < 64; value -= amount)
            text += numeral;
    return text;
}

std::string LetterNumber(SInt32 value)
{
    std::string text;
    for (; value > 0 && text.size() < 16; value = (value - 1) / 26)
        text.insert(text.begin(), char('a' + (value - 1) % 26));
    return text;
}

// The marker of an item for readers without lists: what a list shows.
std::u16string MarkerOf(const RTFListLevel& level, SInt32 count)
{
    const SInt32 number = level.start + count - 1;
    std::string text;
    switch (level.style) {
    case RTFListStyle::Disc:
    case RTFListStyle::Circle:
    case RTFListStyle::Square:
        return std::u16string(1, BulletOf(level.style));
    case RTFListStyle::Decimal:
        text = std::to_string(number);
        break;
    case RTFListStyle::LowerRoman:
    case RTFListStyle::UpperRoman:
        text = number > 0 ? RomanNumber(number) : std::to_string(number);
        break;
    case RTFListStyle::LowerAlpha:
    case RTFListStyle::UpperAlpha:
        text = number > 0 ? LetterNumber(number) : std::to_string(number);
        break;
    }
    if (level.style == RTFListStyle::UpperRoman || level.style == RTFListStyle::UpperAlpha)
        for (char& c : text)
            c = char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return std::u16string(text.begin(), text.end()) + u".";
}

// The places of the tables in the text, the rows that fit it only: a row
// whose cells end with tabs, itself with a line feed, after the row before.
struct TableMarks {
    std::unordered_map<size_t, const RTFTableRow*> rowStarts;
    std::unordered_set<size_t> cellEnds;
    std::unordered_set<size_t> rowEnds;
};

TableMarks MarkTables(const RTFDocument& document)
{
    TableMarks marks;
    const std::u16string& text = document.text;
    size_t after = 0;
    for (const RTFTable& table : document.tables) {
        for (const RTFTableRow& row : table.rows) {
            bool fits = !row.cellEnds.empty() && row.start >= after && row.start <= row.cellEnds.front() &&
                        size_t(row.End()) < text.size() && text[row.End()] == u'\n';
            for (size_t i = 0; fits && i < row.cellEnds.size(); ++i)
                fits = text[row.cellEnds[i]] == u'\t' && (i == 0 || row.cellEnds[i] > row.cellEnds[i - 1]);
            if (!fits)
                continue;
            marks.rowStarts.emplace(row.start, &row);
            marks.cellEnds.insert(row.cellEnds.begin(), row.cellEnds.end());
            marks.rowEnds.insert(row.End());
            after = size_t(row.End()) + 1;
        }
    }
    return marks;
}

// A row's definition: its cells' right edges, those it has or equal
// shares of a page's width.
void WriteRowDefinition(Output& out, const RTFTableRow& row)
{
    out.LineEnd();
    out.Word("trowd");
    out.Word("trgaph", 108);
    const size_t cells = row.cellEnds.size();
    for (size_t i = 0; i < cells; ++i) {
        const int64_t right = row.cellRights.size() == cells
                                  ? int64_t(row.cellRights[i])
                                  : int64_t(kRTFTableWidth) * int64_t(i + 1) / int64_t(cells);
        out.Word("cellx", right);
    }
    out.LineEnd();
}

// A link's address in a field's instruction: quotes and backslashes, which
// the instruction's syntax uses, escaped as addresses escape them.
void WriteLinkField(Output& out, const std::u16string& address)
{
    out.OpenGroup();
    out.Word("field");
    out.OpenGroup();
    out.Symbol('*');
    out.Word("fldinst");
    out.OpenGroup();
    for (const char c : std::string_view("HYPERLINK \""))
        out.Text(c);
    for (size_t i = 0; i < address.size(); ++i) {
        const char16_t unit = address[i];
        if (unit == u'"' || unit == u'\\') {
            for (const char c : std::string_view(unit == u'"' ? "%22" : "%5C"))
                out.Text(c);
            continue;
        }
        WriteUnit(out, unit, i > 0 ? address[i - 1] : 0, i + 1 < address.size() ? address[i + 1] : 0, true);
    }
    out.Text('"');
    out.CloseGroup();
    out.CloseGroup();
    out.OpenGroup();
    out.Word("fldrslt");
}

// What the writer keeps of links, lists and tables as it goes through the
// text: the link field open, the rows' places, the items counted.
class Structure {
public:
    Structure(Output& out, const RTFDocument& document, RTFCharacterFormat& character, RTFParagraphFormat& paragraph)
        : out_(out), document_(document), text_(document.text), character_(character), paragraph_(paragraph),
          tables_(MarkTables(document))
    {}

    // A run of a new format begins at `position`: a link that ends closes
    // its field, and a row that begins there is defined first.
    void BeforeFormat(size_t position, SInt32 link)
    {
        if (link != openLink_)
            CloseLink();
        DefineRow(position);
    }

    // The format's link, when it has one the link field is not open for.
    void OpenLink(SInt32 link)
    {
        if (link == openLink_ || link < 0 || size_t(link) >= document_.links.size() ||
            document_.links[size_t(link)].empty())
            return;
        // The field's groups keep the formats in force outside it.
        savedCharacter_ = character_;
        savedParagraph_ = paragraph_;
        WriteLinkField(out_, document_.links[size_t(link)]);
        openLink_ = link;
    }

    void CloseLink()
    {
        if (openLink_ < 0)
            return;
        out_.CloseGroup();
        out_.CloseGroup();
        character_ = savedCharacter_;
        paragraph_ = savedParagraph_;
        openLink_ = -1;
    }

    // Before the character at `position`: a row's definition where a row
    // begins, the marker of a list's item where a paragraph begins.
    void BeforeUnit(size_t position)
    {
        DefineRow(position);
        const bool paragraphStart =
            position == 0 || text_[position - 1] == u'\n' || tables_.cellEnds.count(position - 1) != 0;
        if (!paragraphStart || paragraph_.list == 0)
            return;
        const RTFList* list = document_.List(paragraph_.list);
        if (list == nullptr)
            return;
        const SInt32 level = paragraph_.listLevel;
        std::vector<SInt32>& counts = counts_[paragraph_.list];
        counts.resize(kRTFMaximumListLevels, 0);
        ++counts[size_t(level)];
        std::fill(counts.begin() + level + 1, counts.end(), 0);
        const RTFListLevel style = size_t(level) < list->levels.size() ? list->levels[size_t(level)] : RTFListLevel();
        const std::u16string marker = MarkerOf(style, counts[size_t(level)]);
        out_.OpenGroup();
        out_.Word("listtext");
        out_.Word("tab");
        for (size_t i = 0; i < marker.size(); ++i)
            WriteUnit(out_, marker[i], 0, 0, false);
        out_.Word("tab");
        out_.CloseGroup();
    }

    // The end of a cell or a row in place of its tab or line feed; false
    // for any other character.
    bool WriteEnd(size_t position)
    {
        if (tables_.cellEnds.count(position) != 0) {
            out_.Word("cell");
            return true;
        }
        if (tables_.rowEnds.count(position) != 0) {
            out_.Word("row");
            out_.LineEnd();
            return true;
        }
        return false;
    }

private:
    void DefineRow(size_t position)
    {
        const auto row = tables_.rowStarts.find(position);
        if (row == tables_.rowStarts.end() || definedRow_ == row->second)
            return;
        definedRow_ = row->second;
        WriteRowDefinition(out_, *row->second);
    }

    Output& out_;
    const RTFDocument& document_;
    const std::u16string& text_;
    RTFCharacterFormat& character_;
    RTFParagraphFormat& paragraph_;
    const TableMarks tables_;
    SInt32 openLink_ = -1;
    RTFCharacterFormat savedCharacter_;
    RTFParagraphFormat savedParagraph_;
    const RTFTableRow* definedRow_ = nullptr;
    std::unordered_map<SInt32, std::vector<SInt32>> counts_;
};

}  // namespace

std::string RTFWriteDocument(const RTFDocument& document)
{
    const std::u16string& text = document.text;
    Output out(text.size() + text.size() / 4 + 256);

    // \deff makes a font the one of text that names none; it is left out when
    // some text has no font, which only its absence gives back.
    const bool someTextHasNoFont = std::any_of(document.formats.begin(), document.formats.end(),
                                               [](const RTFFormat& f) { return f.character.font == -1; });
    const SInt32 defaultFont = document.fonts.empty() || someTextHasNoFont ? -1 : document.fonts.front().number;

    out.OpenGroup();
    out.Word("rtf1");
    out.Word("ansi");
    out.Word("ansicpg", 1252);
    if (defaultFont != -1)
        out.Word("deff", defaultFont);
    WriteFontTable(out, document.fonts);
    out.LineEnd();
    if (!document.colors.empty()) {
        WriteColorTable(out, document.colors);
        out.LineEnd();
    }

    WriteListTables(out, document.lists);

    RTFCharacterFormat character;
    character.font = defaultFont;
    RTFParagraphFormat paragraph;
    Structure structure(out, document, character, paragraph);

    // The runs as the reader left them, read with care: a run that starts
    // out of order or names no format of the document keeps the format
    // before it, so that no text is lost whatever the runs say.
    const std::vector<RTFRunStart>& runs = document.runStarts;
    // Attachments in the order of the text, each at a U+FFFC of its own;
    // one out of order or elsewhere is not written.
    const std::vector<RTFAttachment>& attachments = document.attachments;
    size_t attachment = 0;
    size_t position = 0;
    for (size_t run = 0; run <= runs.size(); ++run) {
        const size_t end = run < runs.size() ? std::clamp<size_t>(runs[run].start, position, text.size()) : text.size();
        for (; position < end; ++position) {
            while (attachment < attachments.size() && attachments[attachment].position < position)
                ++attachment;
            structure.BeforeUnit(position);
            if (attachment < attachments.size() && attachments[attachment].position == position &&
                text[position] == u'\uFFFC' && !attachments[attachment].fileName.empty()) {
                WriteAttachment(out, attachments[attachment++]);
                continue;
            }
            if (structure.WriteEnd(position))
                continue;
            WriteUnit(out, text[position], position > 0 ? text[position - 1] : 0,
                      position + 1 < text.size() ? text[position + 1] : 0, false);
        }
        if (run < runs.size() && runs[run].format < document.formats.size()) {
            const RTFFormat& format = document.formats[runs[run].format];
            structure.BeforeFormat(position, format.character.link);
            WriteParagraphChanges(out, paragraph, format.paragraph);
            structure.OpenLink(format.character.link);
            WriteCharacterChanges(out, character, format.character, defaultFont);
        }
    }
    structure.CloseLink();
    out.CloseGroup();
    return out.Take();
}
