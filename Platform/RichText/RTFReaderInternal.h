// The RTF reader's own workings, shared by its two source files: the
// words it knows, the state of a group, and the reader itself.
#pragma once

#include <RichText/RTFReader.h>

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace RTFReading {

// Where the text of a group goes.
enum class Destination : UInt8 {
    Body,
    Skip,
    FontTable,
    ColorTable,
    // An \upr group: its first child holds text for readers without
    // Unicode, its \ud child the same text in Unicode.
    UnicodeAlternatives,
    // A \NeXTGraphic group: its text is the attachment's file name.
    AttachmentName,
    // A field's instruction: its text says what the field is.
    FieldInstruction,
    // The list table and its overrides: words, no text.
    ListTable,
    ListOverrideTable,
    // A list level's marker text.
    LevelText,
};

enum class Word : UInt8 {
    // Destinations.
    SkippedDestination,
    Attachment,
    FontTable,
    ColorTable,
    FieldResult,
    FieldInstruction,
    ListTable,
    ListOverrideTable,
    ListText,
    LevelText,
    UnicodeAlternatives,
    // The last of the destinations.
    UnicodeDestination,
    // Characters.
    Character,
    Unicode,
    UnicodeSkip,
    Binary,
    // Document.
    Ansi,
    Mac,
    PC,
    CodePage,
    DefaultFont,
    // Font and colour tables.
    FontCharset,
    FontCodePage,
    Red,
    Green,
    Blue,
    // An attachment's size.
    Width,
    Height,
    // Character formatting.
    Plain,
    Bold,
    Italic,
    Underline,
    NoUnderline,
    Strikethrough,
    Font,
    FontSize,
    ForegroundColor,
    BackgroundColor,
    Superscript,
    Subscript,
    NoSuperSub,
    Up,
    Down,
    // Paragraph formatting.
    ParagraphDefault,
    AlignLeft,
    AlignCenter,
    AlignRight,
    AlignJustified,
    LeftIndent,
    RightIndent,
    FirstLineIndent,
    SpaceBefore,
    SpaceAfter,
    // Lists: the entries of the list table and its overrides, and a
    // paragraph's list and level.
    List,
    ListLevel,
    ListOverride,
    ListIdentifier,
    LevelNumberFormat,
    LevelStartAt,
    ListNumber,
    ListLevelNumber,
    // Tables.
    InTable,
    RowDefaults,
    CellRight,
    Cell,
    Row,
};

struct WordInfo {
    Word word;
    char16_t character = 0;  // for Word::Character
};

// The words the reader knows, by name.
const std::unordered_map<std::string_view, WordInfo>& Words();
bool IsDestinationWord(Word word);

struct GroupState {
    Destination destination = Destination::Body;
    // Where an \ud group sends its text: the destination of the \upr group
    // it is in; nowhere elsewhere.
    Destination resume = Destination::Skip;
    RTFCharacterFormat character;
    RTFParagraphFormat paragraph;
    // How many fallback characters follow each \uN.
    SInt32 unicodeSkip = 1;
    // A "\*" was just read: a destination this reader does not know is skipped.
    bool ignorableNext = false;
};

class Reader {
public:
    // `withRuns` false reads the text alone (and the tables).
    Reader(const UInt8* bytes, size_t length, RTFDocument& document, bool withRuns)
        : p_(bytes), end_(bytes + length), document_(document), withRuns_(withRuns)
    {}

    bool Read(std::string* reason);

private:
    void OpenGroup();
    void CloseGroup();
    void ControlSequence();
    void ControlWord(std::string_view name, bool hasParameter, SInt32 parameter);
    // ControlWord's readers, one for each kind of word: each answers whether
    // the word is one of its own.
    bool DestinationWord(const WordInfo* info, bool, SInt32, GroupState& group);
    bool TextWord(const WordInfo* info, bool hasParameter, SInt32 parameter, GroupState& group);
    bool DocumentWord(const WordInfo* info, bool hasParameter, SInt32 parameter, GroupState& group);
    bool TableWord(const WordInfo* info, bool, SInt32 parameter, GroupState& group);
    bool FormatWord(const WordInfo* info, bool hasParameter, SInt32 parameter, GroupState& group);
    bool ParagraphWord(const WordInfo* info, bool, SInt32 parameter, GroupState& group);
    // Links, lists and tables (RTFReaderStructure.cpp).
    bool StructureDestinationWord(const WordInfo* info, GroupState& group);
    bool StructureWord(const WordInfo* info, bool hasParameter, SInt32 parameter, GroupState& group);
    // The group at `depth` closes: the structures it held are finished.
    void CloseStructures(size_t depth);
    void FinishFieldInstruction();
    void FinishListLevel();
    void FinishList();
    void FinishListOverride();
    void EndCell();
    void EndRow();
    SInt32 LinkIndex(const std::u16string& address);
    // The links are those of the text's runs, numbered in the order the
    // text first has them (a field with no text is no link).
    void KeepLinksOfText();
    void ControlSymbol(UInt8 symbol);
    void TextByte(UInt8 byte);
    void Flush();
    void Emit(char16_t unit);
    void EmitBody(char16_t unit);
    void StartRunIfFormatChanged();
    void FinishFontEntry();
    // The \NeXTGraphic group closed: its U+FFFC goes into the body.
    void FinishAttachment();
    CFStringEncoding CurrentEncoding() const;
    // A fallback character of \uN is being stepped over: true when the
    // caller must do nothing more with what it read.
    bool ConsumeSkippedCharacter();

    GroupState& Top() { return groups_.back(); }

    const UInt8* p_;
    const UInt8* end_;
    RTFDocument& document_;
    const bool withRuns_;
    std::unordered_map<RTFFormat, UInt32, RTFFormatHash> formatIndexes_;
    std::vector<GroupState> groups_;
    bool failed_ = false;
    std::string failure_;

    // Bytes of text not yet decoded, so that a character of several bytes
    // ("\'c3\'a9" in UTF-8) decodes whole.
    std::string pendingBytes_;
    CFStringEncoding pendingEncoding_ = kCFStringEncodingWindowsLatin1;
    SInt32 skipRemaining_ = 0;

    // The font table entry being read, as an index into document_.fonts.
    SInt32 fontEntry_ = -1;
    std::unordered_map<SInt32, CFStringEncoding> fontEncodings_;
    SInt32 defaultFont_ = -1;

    RTFColor color_;
    bool colorHasComponent_ = false;

    // The attachment being read: its group's depth (0 for none), name and size.
    size_t attachmentDepth_ = 0;
    RTFAttachment attachment_;
    // The depth of the group whose next character stands for the attachment
    // just read (0 for none).
    size_t attachmentCharacterDepth_ = 0;

    // The field instruction being read: its group's depth (0 for none) and text.
    size_t fieldInstructionDepth_ = 0;
    std::u16string fieldInstruction_;
    std::unordered_map<std::u16string, SInt32> linkIndexes_;

    // The list table's entry, level and level text being read (depths 0
    // for none), the lists by their \listid, and the override being read.
    size_t listDepth_ = 0;
    SInt32 listIdentifier_ = 0;
    std::vector<RTFListLevel> listLevels_;
    size_t levelDepth_ = 0;
    SInt32 levelFormat_ = 0;
    SInt32 levelStart_ = 1;
    size_t levelTextDepth_ = 0;
    std::u16string levelText_;
    std::unordered_map<SInt32, std::vector<RTFListLevel>> listDefinitions_;
    size_t overrideDepth_ = 0;
    SInt32 overrideList_ = 0;
    SInt32 overrideNumber_ = 0;

    // Where a row would begin in the text (the first of the paragraphs of
    // the table since the last row or the last paragraph outside a table);
    // the row being read (open from its first cell's end to its own) and
    // the cell edges the row definitions give.
    UInt32 rowStart_ = 0;
    // Where the paragraph being read began (a row's definition there
    // begins a row).
    UInt32 paragraphStart_ = 0;
    bool rowOpen_ = false;
    RTFTableRow row_;
    std::vector<SInt32> cellRights_;
};

}  // namespace RTFReading
