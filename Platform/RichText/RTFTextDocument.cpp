/*
 * Converts between a QTextDocument and the RTF model (RTFDocument), and on to RTF bytes or an RTFD
 * package and back. The model is one UTF-16 text with run starts, each pointing into a table of
 * distinct formats, plus tables of fonts, colours, links, lists, table rows and attachments.
 * Writing walks the document's blocks and fragments in a range and feeds ModelBuilder, which
 * numbers fonts, colours, links and formats once each and records table rows by the offsets of
 * their tab and line-feed ends. Reading clears the document and replays the runs through one
 * QTextCursor, cutting the text at paragraph ends, object characters and the positions
 * RTFStructureFiller claims. Distances are twips in the model and pixels in Qt, converted through
 * kRTFTwipsPerPixel both ways.
 */
#include "RTFTextDocument.h"

#include "RTFTextDocumentInternal.h"
#include "RTFWriter.h"

#include <QBrush>
#include <QBuffer>
#include <QColor>
#include <Support/MacEquivalents.h>

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QImageWriter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>

namespace {

// Rounds to the nearest SInt32, clamping first to plus or minus its maximum so the cast never
// overflows; NaN gives 0. For example, 1e12 gives 2147483647, and -2.5 rounds away from zero to
// -3.
SInt32 Saturated(double value)
{
    if (std::isnan(value))
        return 0;
    const double limit = std::numeric_limits<SInt32>::max();
    return static_cast<SInt32>(std::lround(std::clamp(value, -limit, limit)));
}

SInt32 Twips(double pixels)
{
    // Scales before saturating, so the clamp applies to the twips value and not to the pixels.
    return Saturated(pixels * kRTFTwipsPerPixel);
}

// Builds the model: the tables as formats name fonts and colours, each
// different format once, and runs that merge text of one format.
class ModelBuilder {
public:
    // Font 0 is the default font's family and colour 0 is the automatic colour, so a 0 in a
    // character format means "as the document's default". Mapping the default family to 0 also
    // lets a format that names it explicitly reuse that entry.
    explicit ModelBuilder(const QTextDocument& document) : defaultFont_(document.defaultFont())
    {
        rtf_.fonts.push_back({0, defaultFont_.family().toStdU16String(), 0});
        fontNumbers_.insert(defaultFont_.family(), 0);
        RTFColor automatic;
        automatic.automatic = true;
        rtf_.colors.push_back(automatic);
        indentWidth_ = document.indentWidth();
    }

    // Alignment is set only when the block states one; otherwise the format keeps its own default.
    // Justify is tested first, then centre, right and left, so a combined flag takes the first
    // match.
    RTFParagraphFormat Paragraph(const QTextBlockFormat& format) const
    {
        RTFParagraphFormat paragraph;
        if (format.hasProperty(QTextFormat::BlockAlignment)) {
            const Qt::Alignment alignment = format.alignment();
            if (alignment & Qt::AlignJustify)
                paragraph.alignment = RTFAlignment::Justified;
            else if (alignment & Qt::AlignHCenter)
                paragraph.alignment = RTFAlignment::Center;
            else if (alignment & Qt::AlignRight)
                paragraph.alignment = RTFAlignment::Right;
            else if (alignment & Qt::AlignLeft)
                paragraph.alignment = RTFAlignment::Left;
        }
        // Each indent level is indentWidth_ pixels; with a 10 px margin, indent 2 and an indent
        // width of 40, the left indent is 90 px before conversion to twips.
        paragraph.leftIndent = Twips(format.leftMargin() + format.indent() * indentWidth_);
        paragraph.rightIndent = Twips(format.rightMargin());
        paragraph.firstLineIndent = Twips(format.textIndent());
        paragraph.spaceBefore = Twips(format.topMargin());
        paragraph.spaceAfter = Twips(format.bottomMargin());
        return paragraph;
    }

    // Every property comes from the format when set there and otherwise from the document's
    // default font, so the model always holds concrete values.
    RTFCharacterFormat Character(const QTextCharFormat& format)
    {
        RTFCharacterFormat character;
        QString family;
        // The family list is preferred over the single family property; with neither, the text
        // uses font 0.
        const QStringList families = format.property(QTextFormat::FontFamilies).toStringList();
        if (!families.isEmpty())
            family = families.first();
        else if (format.hasProperty(QTextFormat::FontFamily))
            family = format.stringProperty(QTextFormat::FontFamily);
        character.font = family.isEmpty() ? 0 : FontNumber(family);

        // Size is taken from the explicit point size, else from the pixel size at 0.75 points a
        // pixel, else from the default font. A default font sized in pixels has no point size, so
        // its pixel size is converted; failing that, 12 points. A 16 px format gives 12 points.
        double points = defaultFont_.pointSizeF();
        if (format.hasProperty(QTextFormat::FontPointSize))
            points = format.fontPointSize();
        else if (format.hasProperty(QTextFormat::FontPixelSize))
            points = format.intProperty(QTextFormat::FontPixelSize) * 0.75;
        else if (points <= 0)
            points = defaultFont_.pixelSize() > 0 ? defaultFont_.pixelSize() * 0.75 : 12;
        // The model counts half-points, so 12 points becomes 24; it is at least 1, so a zero or
        // negative size never reaches the model.
        character.fontSize = std::max<SInt32>(Saturated(points * 2), 1);

        const int weight = format.hasProperty(QTextFormat::FontWeight) ? format.fontWeight() : defaultFont_.weight();
        // DemiBold and anything heavier count as bold; lighter weights count as not bold.
        character.bold = weight >= QFont::DemiBold;
        character.italic = format.hasProperty(QTextFormat::FontItalic) ? format.fontItalic() : defaultFont_.italic();
        // Either underline property counts as set; the format's own underline flag is then used in
        // place of the default font's.
        character.underline =
            format.hasProperty(QTextFormat::TextUnderlineStyle) || format.hasProperty(QTextFormat::FontUnderline)
                ? format.fontUnderline()
                : defaultFont_.underline();
        character.strikethrough =
            format.hasProperty(QTextFormat::FontStrikeOut) ? format.fontStrikeOut() : defaultFont_.strikeOut();
        // Each colour becomes a colour-table number, 0 when the format names none.
        character.foregroundColor = ColorNumber(format, QTextFormat::ForegroundBrush);
        character.backgroundColor = ColorNumber(format, QTextFormat::BackgroundBrush);
        switch (format.verticalAlignment()) {
        case QTextCharFormat::AlignSuperScript:
            character.script = 1;
            break;
        case QTextCharFormat::AlignSubScript:
            character.script = -1;
            break;
        default:
            break;
        }
        // A link is numbered only when the anchor has an address; LinkNumber gives -1 once the
        // table is full.
        if (format.isAnchor() && !format.anchorHref().isEmpty())
            character.link = LinkNumber(format.anchorHref());
        return character;
    }

    // A paragraph's place in its list: its number and level, and the
    // indent the list gives it added to its own.
    void PlaceInList(const QTextList* list, RTFParagraphFormat& paragraph)
    {
        // Gets the list's number and level from the numbering, given the list the previous
        // paragraph was an item of. The item is indented one step per level beyond its own indent
        // and its first line hangs back; BlockFormatOf subtracts the same amounts when reading.
        // The sums are done in double so Saturated can clamp them.
        const auto [number, level] = numbering_.NumberOf(list, lastItemOf_);
        paragraph.list = number;
        paragraph.listLevel = level;
        paragraph.leftIndent = Saturated(double(paragraph.leftIndent) + double(kRTFListIndentPerLevel) * (level + 1));
        paragraph.firstLineIndent = Saturated(double(paragraph.firstLineIndent) - kRTFListHangingIndent);
    }
    // The paragraph just ended was an item of that list (0: no item).
    void SetLastItem(SInt32 list) { lastItemOf_ = list; }

    // A row of a table begins, a cell ends (its tab), the row ends (its
    // line feed); `table` tells one table from the next.
    void BeginRow(const void* table, int row)
    {
        // Called for the first block of every cell; only a new table or row number resets row_, so
        // the later cells of a row add to the same one. The row starts at the current text size.
        if (table == rowTable_ && row == rowNumber_)
            return;
        row_ = RTFTableRow();
        row_.start = static_cast<UInt32>(rtf_.text.size());
        rowTable_ = table;
        rowNumber_ = row;
    }
    void EndCell(const RTFCharacterFormat& character, const RTFParagraphFormat& paragraph)
    {
        // Append has just put the tab last, so its offset is the size minus one.
        Append(u"\t", character, paragraph);
        row_.cellEnds.push_back(static_cast<UInt32>(rtf_.text.size() - 1));
    }
    void EndRow(const RTFCharacterFormat& character, const RTFParagraphFormat& paragraph)
    {
        Append(u"\n", character, paragraph);
        // The row is recorded only when this line feed landed right after the last cell's tab: a
        // tab at 40 and a line feed at 41 leave size 42, which equals 40 + 2. Otherwise no row is
        // kept and its text stays ordinary paragraphs.
        if (row_.cellEnds.empty() || row_.cellEnds.back() + 2 != rtf_.text.size())
            return;
        // A row joins the last model table only when it comes from the same document table and has
        // as many cells as that table's last row; otherwise it starts a new model table.
        if (!rtf_.tables.empty() && lastTable_ == rowTable_ &&
            rtf_.tables.back().rows.back().cellEnds.size() == row_.cellEnds.size())
            rtf_.tables.back().rows.push_back(std::move(row_));
        else
            rtf_.tables.push_back({{std::move(row_)}});
        lastTable_ = rowTable_;
    }

    void Append(QStringView text, const RTFCharacterFormat& character, const RTFParagraphFormat& paragraph)
    {
        // Objects are not part of the model.
        while (!text.isEmpty()) {
            // Cuts the text at each U+FFFC; the part before it is appended and the object
            // character itself is dropped. "ab", U+FFFC, "c" appends "ab" and then "c".
            qsizetype length = text.indexOf(QChar::ObjectReplacementCharacter);
            if (length < 0)
                length = text.size();
            // Text is capped at UINT32_MAX units so every offset fits the model's UInt32
            // positions; text beyond the cap is dropped.
            const size_t room = UINT32_MAX - rtf_.text.size();
            if (length > 0 && room > 0) {
                // The run must start before the text is added, so that its start is the current
                // text size.
                StartRun({character, paragraph});
                rtf_.text.append(reinterpret_cast<const char16_t*>(text.utf16()),
                                 std::min(static_cast<size_t>(length), room));
            }
            // Skips past the object character; when none was found, length is the whole size and
            // the min keeps the cut within the view, which ends the loop.
            text = text.mid(std::min(length + 1, text.size()));
        }
    }

    // An image of the document: one U+FFFC naming its file, at its size.
    void AppendAttachment(const QTextImageFormat& image, const RTFCharacterFormat& character,
                          const RTFParagraphFormat& paragraph)
    {
        // An image is dropped when the text has no room for its character or the attachment count
        // has reached kRTFMaximumAttachments.
        if (rtf_.text.size() >= UINT32_MAX - 1 || rtf_.attachments.size() >= kRTFMaximumAttachments)
            return;
        StartRun({character, paragraph});
        RTFAttachment attachment;
        // The attachment's position is the offset of the U+FFFC pushed just below; a width or
        // height the image does not state is 0.
        attachment.position = static_cast<UInt32>(rtf_.text.size());
        attachment.fileName = image.name().toStdU16String();
        attachment.width = image.hasProperty(QTextFormat::ImageWidth) ? Twips(image.width()) : 0;
        attachment.height = image.hasProperty(QTextFormat::ImageHeight) ? Twips(image.height()) : 0;
        rtf_.attachments.push_back(std::move(attachment));
        rtf_.text.push_back(u'\uFFFC');
    }

    RTFDocument Take()
    {
        // The lists are built only now, from all items numbered so far; the builder's model is
        // moved out, so no call may follow.
        rtf_.lists = numbering_.Take();
        return std::move(rtf_);
    }

private:
    SInt32 LinkNumber(const QString& href)
    {
        // Addresses are normalised by RTFLinkAddress before lookup, so two spellings that
        // normalise the same share one number.
        const std::u16string address = RTFLinkAddress(href);
        const auto found = linkNumbers_.find(address);
        if (found != linkNumbers_.end())
            return found->second;
        // -1 when the table is full; CharFormatOf reads any negative number as no link.
        if (rtf_.links.size() >= kRTFMaximumLinks)
            return -1;
        const auto number = static_cast<SInt32>(rtf_.links.size());
        rtf_.links.push_back(address);
        linkNumbers_.emplace(address, number);
        return number;
    }

    void StartRun(const RTFFormat& format)
    {
        std::vector<RTFRunStart>& runs = rtf_.runStarts;
        // A new run starts only when the format differs from the current run's, so adjacent text
        // of one format merges. Bold "a", bold "b" and plain "c" give two runs.
        if (!runs.empty() && rtf_.formats[runs.back().format] == format)
            return;
        // Each distinct format is stored once; runs hold its index into the format table.
        auto found = formatIndexes_.find(format);
        if (found == formatIndexes_.end()) {
            found = formatIndexes_.emplace(format, static_cast<UInt32>(rtf_.formats.size())).first;
            rtf_.formats.push_back(format);
        }
        runs.push_back({static_cast<UInt32>(rtf_.text.size()), found->second});
    }

    SInt32 FontNumber(const QString& family)
    {
        const auto found = fontNumbers_.constFind(family);
        if (found != fontNumbers_.constEnd())
            return found.value();
        // Numbers follow table order, so a font's number equals its index.
        const auto number = static_cast<SInt32>(rtf_.fonts.size());
        rtf_.fonts.push_back({number, family.toStdU16String(), 0});
        fontNumbers_.insert(family, number);
        return number;
    }

    SInt32 ColorNumber(const QTextCharFormat& format, QTextFormat::Property property)
    {
        // Unset colours and NoBrush brushes give 0, the automatic colour.
        if (!format.hasProperty(property))
            return 0;
        const QBrush brush = format.brushProperty(property);
        if (brush.style() == Qt::NoBrush)
            return 0;
        // Alpha is masked off, so colours that differ only in transparency share one entry.
        const QRgb rgb = brush.color().rgb() & 0xFFFFFF;
        const auto found = colorNumbers_.find(rgb);
        if (found != colorNumbers_.end())
            return found->second;
        RTFColor color;
        color.red = static_cast<UInt8>(qRed(rgb));
        color.green = static_cast<UInt8>(qGreen(rgb));
        color.blue = static_cast<UInt8>(qBlue(rgb));
        const auto number = static_cast<SInt32>(rtf_.colors.size());
        rtf_.colors.push_back(color);
        colorNumbers_.emplace(rgb, number);
        return number;
    }

    const QFont defaultFont_;
    qreal indentWidth_ = 0;
    RTFDocument rtf_;
    // Each lookup map leads from a value to its number in the matching table of rtf_, so each
    // value is stored only once.
    QHash<QString, SInt32> fontNumbers_;
    std::unordered_map<QRgb, SInt32> colorNumbers_;
    std::unordered_map<RTFFormat, UInt32, RTFFormatHash> formatIndexes_;
    std::unordered_map<std::u16string, SInt32> linkNumbers_;
    RTFListNumbering numbering_;
    SInt32 lastItemOf_ = 0;
    // The row being gathered; rowTable_ and rowNumber_ tell which document row it is, and
    // lastTable_ is the table of the last row recorded.
    RTFTableRow row_;
    const void* rowTable_ = nullptr;
    int rowNumber_ = -1;
    const void* lastTable_ = nullptr;
};

QTextCharFormat CharFormatOf(const RTFCharacterFormat& character, const std::unordered_map<SInt32, QString>& fonts,
                             const RTFDocument& rtf)
{
    const std::vector<RTFColor>& colors = rtf.colors;
    // A valid link is handled by building the plain format with the link cleared and then marking
    // it as an anchor; a link number out of range is ignored.
    if (character.link >= 0 && size_t(character.link) < rtf.links.size()) {
        RTFCharacterFormat plain = character;
        plain.link = -1;
        QTextCharFormat link = CharFormatOf(plain, fonts, rtf);
        link.setAnchor(true);
        link.setAnchorHref(QString::fromStdU16String(rtf.links[size_t(character.link)]));
        return link;
    }
    QTextCharFormat format;
    if (const auto found = fonts.find(character.font); found != fonts.end() && !found->second.isEmpty())
        format.setFontFamilies({found->second});
    // Half-points back to points: 24 gives 12.
    format.setFontPointSize(character.fontSize / 2.0);
    format.setFontWeight(character.bold ? QFont::Bold : QFont::Normal);
    format.setFontItalic(character.italic);
    format.setFontUnderline(character.underline);
    format.setFontStrikeOut(character.strikethrough);
    // Colour 0, a number out of range or an automatic entry sets no colour, so the text keeps the
    // document's colour.
    const auto colorOf = [&colors](SInt32 number, QColor& color) {
        if (number <= 0 || static_cast<size_t>(number) >= colors.size() || colors[size_t(number)].automatic)
            return false;
        const RTFColor& entry = colors[static_cast<size_t>(number)];
        color = QColor(entry.red, entry.green, entry.blue);
        return true;
    };
    QColor color;
    if (colorOf(character.foregroundColor, color))
        format.setForeground(color);
    if (colorOf(character.backgroundColor, color))
        format.setBackground(color);
    if (character.script > 0)
        format.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
    else if (character.script < 0)
        format.setVerticalAlignment(QTextCharFormat::AlignSubScript);
    return format;
}

QTextBlockFormat BlockFormatOf(const RTFParagraphFormat& paragraph)
{
    QTextBlockFormat format;
    // Natural alignment sets nothing, leaving Qt's own default.
    switch (paragraph.alignment) {
    case RTFAlignment::Natural:
        break;
    case RTFAlignment::Left:
        format.setAlignment(Qt::AlignLeft);
        break;
    case RTFAlignment::Center:
        format.setAlignment(Qt::AlignHCenter);
        break;
    case RTFAlignment::Right:
        format.setAlignment(Qt::AlignRight);
        break;
    case RTFAlignment::Justified:
        format.setAlignment(Qt::AlignJustify);
        break;
    }
    // An item's list indents it; the paragraph keeps what it has beyond that.
    SInt32 leftIndent = paragraph.leftIndent, firstLineIndent = paragraph.firstLineIndent;
    // Undoes PlaceInList: at level 0 the list added one step to the left indent, so subtracting
    // one step leaves the paragraph's own. Both results are clamped at 0, so a negative first-line
    // indent on an item comes back as 0.
    if (paragraph.list != 0) {
        const int64_t listIndent = int64_t(kRTFListIndentPerLevel) * (paragraph.listLevel + 1);
        leftIndent = SInt32(std::max<int64_t>(0, int64_t(leftIndent) - listIndent));
        firstLineIndent = SInt32(std::max<int64_t>(0, int64_t(firstLineIndent) + kRTFListHangingIndent));
    }
    const std::pair<SInt32, void (QTextBlockFormat::*)(qreal)> distances[] = {
        {leftIndent, &QTextBlockFormat::setLeftMargin},
        {paragraph.rightIndent, &QTextBlockFormat::setRightMargin},
        {firstLineIndent, &QTextBlockFormat::setTextIndent},
        {paragraph.spaceBefore, &QTextBlockFormat::setTopMargin},
        {paragraph.spaceAfter, &QTextBlockFormat::setBottomMargin},
    };
    // Zero distances are left unset so the block keeps Qt's defaults; others go from twips to
    // pixels.
    for (const auto& [twips, set] : distances)
        if (twips != 0)
            (format.*set)(double(twips) / kRTFTwipsPerPixel);
    return format;
}

QTextImageFormat ImageFormatOf(const RTFAttachment& attachment, const QTextCharFormat& around)
{
    // The image keeps the surrounding character format; a width or height is set only when
    // positive, so an unsized attachment shows at the image's natural size.
    QTextCharFormat format = around;
    format.setObjectType(QTextFormat::ImageObject);
    QTextImageFormat image = format.toImageFormat();
    image.setName(QString::fromStdU16String(attachment.fileName));
    if (attachment.width > 0)
        image.setWidth(double(attachment.width) / kRTFTwipsPerPixel);
    if (attachment.height > 0)
        image.setHeight(double(attachment.height) / kRTFTwipsPerPixel);
    return image;
}

// A family the text names that is not installed is drawn in the one that
// stands for it here (the table the preferences' fonts go through too); the
// text keeps the name it was given, so that it is written back the same.
void SubstituteMissingFamilies(const std::vector<RTFFont>& fonts)
{
    // Substitution needs a running GUI application; without one, families are left as they are.
    if (qGuiApp == nullptr)
        return;
    for (const RTFFont& font : fonts) {
        const QString family = QString::fromStdU16String(font.name);
        // Families that are installed, or already have substitutes, are left alone.
        if (family.isEmpty() || QFontDatabase::hasFamily(family) || !QFont::substitutes(family).isEmpty())
            continue;
        const QString equivalent = QString::fromStdString(MacEquivalents::Equivalent(family.toStdString()));
        // A substitute is added only when the equivalent differs from the family and is installed.
        if (equivalent != family && QFontDatabase::hasFamily(equivalent))
            QFont::insertSubstitution(family, equivalent);
    }
}

bool EndsParagraph(char16_t unit)
{
    // What QTextCursor::insertText would turn into a new block.
    return unit == u'\n' || unit == u'\r' || unit == u'\u2029';
}

}  // namespace

RTFDocument RTFDocumentFromTextDocument(const QTextDocument& document, int from, int to)
{
    // The last block's separator is not text.
    const int end = document.characterCount() - 1;
    // A negative end means the end of the document; both ends are clamped to the text.
    to = to < 0 ? end : std::min(to, end);
    from = std::clamp(from, 0, end);

    ModelBuilder builder(document);
    // A table is a table of the model when all of it is written.
    auto wholeTable = [from, to](const QTextBlock& block) -> QTextTable* {
        QTextTable* table = RTFOutermostTable(block);
        if (table == nullptr || table->firstPosition() - 1 < from || table->lastPosition() + 1 > to)
            return nullptr;
        return table;
    };
    // Starts at the block holding `from` and stops at the first block that starts at or after
    // `to`.
    for (QTextBlock block = document.findBlock(from); block.isValid() && block.position() < to; block = block.next()) {
        RTFParagraphFormat paragraph = builder.Paragraph(block.blockFormat());
        QTextTable* table = wholeTable(block);
        QTextTableCell cell;
        if (table != nullptr) {
            paragraph.inTable = true;
            // Only the block where a cell begins starts a row; BeginRow ignores repeats within a
            // row.
            cell = table->cellAt(block.position());
            if (cell.firstCursorPosition().block() == block)
                builder.BeginRow(table, cell.row());
        }
        const QTextList* list = block.textList();
        if (list != nullptr)
            builder.PlaceInList(list, paragraph);
        // The end of a paragraph looks like its last character, as other
        // readers expect (its size is that of the line); an empty paragraph's
        // end keeps the format text typed into it would have. A link ends
        // with its text.
        QTextCharFormat endFormat = block.charFormat();
        // Fragments are clipped to the range; endFormat follows every fragment, even those
        // skipped, so it is the block's last.
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            const QTextFragment piece = fragment.fragment();
            endFormat = piece.charFormat();
            const int start = std::max(piece.position(), from);
            const int stop = std::min(piece.position() + piece.length(), to);
            if (start >= stop)
                continue;
            const QString text = piece.text();
            if (piece.charFormat().isImageFormat()) {
                const RTFCharacterFormat character = builder.Character(piece.charFormat());
                // Each object character in range becomes one attachment with the fragment's image
                // format.
                for (int i = start; i < stop; ++i)
                    builder.AppendAttachment(piece.charFormat().toImageFormat(), character, paragraph);
                continue;
            }
            builder.Append(QStringView(text).mid(start - piece.position(), stop - start),
                           builder.Character(piece.charFormat()), paragraph);
        }
        endFormat.setAnchor(false);
        endFormat.setAnchorHref(QString());
        const RTFCharacterFormat endCharacter = builder.Character(endFormat);
        // Recorded after PlaceInList, so the next paragraph's numbering sees whether this one was
        // an item.
        builder.SetLastItem(list != nullptr ? paragraph.list : 0);
        const int separator = block.position() + block.length() - 1;
        // A cell's last block ends with a tab rather than a line feed; when the cell reaches the
        // last column, counting its span, the row's line feed follows.
        if (table != nullptr && cell.lastCursorPosition().block() == block) {
            builder.EndCell(endCharacter, paragraph);
            if (cell.column() + cell.columnSpan() >= table->columns())
                builder.EndRow(endCharacter, paragraph);
        } else if (RTFBlockLeadsTable(block) && RTFBlockStandsForNothing(block)) {
            // A block made to stand before a table: no paragraph.
        } else if (separator >= from && separator < to) {
            // The separator is written only within the range, so a range ending mid-block gives no
            // trailing paragraph end.
            builder.Append(u"\n", endCharacter, paragraph);
        }
    }
    return builder.Take();
}

QByteArray RTFWriteTextDocument(const QTextDocument& document, int from, int to)
{
    // The model is built and serialised in one step; the std::string is copied into the
    // QByteArray.
    const std::string rtf = RTFWriteDocument(RTFDocumentFromTextDocument(document, from, to));
    return QByteArray(rtf.data(), static_cast<qsizetype>(rtf.size()));
}

void RTFFillTextDocument(QTextDocument& document, const RTFDocument& rtf)
{
    // With no files, no attachment has bytes, so every U+FFFC is dropped.
    RTFFillTextDocument(document, rtf, nullptr);
}

void RTFFillTextDocument(QTextDocument& document, const RTFDocument& rtf,
                         const std::map<std::u16string, QByteArray>* files)
{
    // Substitutions are in place before any text names the families.
    SubstituteMissingFamilies(rtf.fonts);
    std::unordered_map<SInt32, QString> fonts;
    for (const RTFFont& font : rtf.fonts)
        fonts.emplace(font.number, QString::fromStdU16String(font.name));  // the first of a number counts

    const bool undo = document.isUndoRedoEnabled();
    // Filling is not recorded for undo; the earlier setting is restored at the end.
    document.setUndoRedoEnabled(false);
    document.clear();
    // The files as the document's images, under their names: an image
    // shows the very bytes it was read from, and is written back with them.
    std::unordered_map<UInt32, const RTFAttachment*> attachments;
    if (files != nullptr) {
        for (const auto& [name, bytes] : *files)
            document.addResource(QTextDocument::ImageResource, QUrl(QString::fromStdU16String(name)), bytes);
        for (const RTFAttachment& attachment : rtf.attachments)
            if (files->find(attachment.fileName) != files->end())
                attachments.emplace(attachment.position, &attachment);
    }
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    RTFStructureFiller structure(rtf);
    // paragraphStarted is false until the current block has had its format set; lastParagraph is
    // the latest run's paragraph format, for a paragraph with no end.
    bool paragraphStarted = false;  // the current paragraph has its formats
    const RTFParagraphFormat* lastParagraph = nullptr;
    // A paragraph's formats are those in force at its end; then it becomes
    // an item of its list.
    auto endParagraph = [&](const RTFFormat& format, const QTextCharFormat& charFormat) {
        // The end's character format becomes the block's, so an empty paragraph keeps it.
        cursor.setBlockFormat(BlockFormatOf(format.paragraph));
        cursor.setBlockCharFormat(charFormat);
        structure.AssignList(cursor.block(), format.paragraph);
        paragraphStarted = false;
    };
    const std::u16string_view all = rtf.text;
    for (size_t index = 0; index < rtf.RunCount(); ++index) {
        // Read with care: runs out of order or without a format are passed over.
        const RTFRunStart& start = rtf.runStarts[index];
        // A run ends where the next starts, and the last run ends with the text.
        const size_t end = index + 1 < rtf.RunCount() ? rtf.runStarts[index + 1].start : all.size();
        if (start.format >= rtf.formats.size() || start.start >= end || end > all.size())
            continue;
        const RTFFormat& format = rtf.formats[start.format];
        lastParagraph = &format.paragraph;
        const std::u16string_view text = all.substr(start.start, end - start.start);
        const QTextCharFormat charFormat = CharFormatOf(format.character, fonts, rtf);
        size_t position = 0;
        // Each pass inserts text up to the next paragraph end, object character or structure
        // position, then handles that character.
        while (position < text.size()) {
            // A table with no paragraph before it (at the start, after
            // another table) stands after a block made for it.
            if (structure.IsTableStart(start.start + position)) {
                structure.InsertTable(cursor, start.start + position, true);
                paragraphStarted = false;
            }
            size_t stop = position;
            while (stop < text.size() && !EndsParagraph(text[stop]) && text[stop] != u'\uFFFC' &&
                   !structure.IsStructure(start.start + stop))
                ++stop;
            if (stop > position) {
                QString piece(reinterpret_cast<const QChar*>(text.data() + position), qsizetype(stop - position));
                // Frame markers would make blocks of their own.
                piece.remove(QChar(0xFDD0)).remove(QChar(0xFDD1));
                if (!paragraphStarted) {
                    // The paragraph's formats as its first text has them;
                    // its end, when it comes, has the last word.
                    cursor.setBlockFormat(BlockFormatOf(format.paragraph));
                    paragraphStarted = true;
                }
                cursor.insertText(piece, charFormat);
            }
            // The run ended mid-paragraph; the next run continues the same block.
            if (stop == text.size()) {
                position = stop;
                continue;
            }
            const size_t here = start.start + stop;
            // Cell and row ends are consumed here and never inserted as text.
            if (structure.IsCellEnd(here) || structure.IsRowEnd(here)) {
                if (structure.IsCellEnd(here)) {
                    endParagraph(format, charFormat);
                    structure.EndCell(cursor, here);
                } else {
                    structure.EndRow(cursor, here);
                }
                paragraphStarted = false;
                position = stop + 1;
                continue;
            }
            if (text[stop] == u'\uFFFC') {
                // An object: an image when an attachment with a file stands
                // there, nothing otherwise.
                const auto found = attachments.find(static_cast<UInt32>(here));
                if (found != attachments.end()) {
                    if (!paragraphStarted) {
                        cursor.setBlockFormat(BlockFormatOf(format.paragraph));
                        paragraphStarted = true;
                    }
                    cursor.insertImage(ImageFormatOf(*found->second, charFormat));
                }
                position = stop + 1;
                continue;
            }
            // Any paragraph end closes the block; only a line feed directly followed by a table
            // start inserts the table in place of a new block.
            if (EndsParagraph(text[stop])) {
                endParagraph(format, charFormat);
                // A table after the paragraph stands right after its block.
                if (text[stop] == u'\n' && structure.IsTableStart(here + 1))
                    structure.InsertTable(cursor, here + 1, false);
                else
                    cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
                ++stop;
            }
            position = stop;
        }
    }
    // Text that does not end with a paragraph end never reached endParagraph, so its block is made
    // a list item here; its block format was set with its first text.
    if (paragraphStarted && lastParagraph != nullptr)
        structure.AssignList(cursor.block(), *lastParagraph);
    cursor.endEditBlock();
    document.setUndoRedoEnabled(undo);
}

bool RTFReadTextDocument(const UInt8* bytes, size_t length, QTextDocument& document, std::string* reason)
{
    RTFDocument rtf;
    // The document is filled only after reading succeeds, so a failed read leaves it as it was.
    if (!RTFReadDocument(bytes, length, rtf, reason))
        return false;
    RTFFillTextDocument(document, rtf);
    return true;
}

namespace {

// The bytes of an image of the document: as it was read when the document
// holds them so, else encoded as PNG; empty when the document has none.
QByteArray ImageBytes(const QTextDocument& document, const QString& name)
{
    // Bytes stored as such are returned unchanged; an image resource, or one convertible to an
    // image, is encoded as PNG. A missing resource or a failed encoding gives an empty array.
    const QVariant resource = document.resource(QTextDocument::ImageResource, QUrl(name));
    if (resource.typeId() == QMetaType::QByteArray)
        return resource.toByteArray();
    QImage image;
    if (resource.typeId() == QMetaType::QImage)
        image = resource.value<QImage>();
    else if (resource.canConvert<QImage>())
        image = resource.value<QImage>();
    if (image.isNull())
        return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    return writer.write(image) ? bytes : QByteArray();
}

// A name of `wanted` not yet among `taken`: " 2", " 3", ... before the
// extension as needed.
std::u16string UniqueName(const std::u16string& wanted, const std::map<std::u16string, QByteArray>& taken)
{
    // The extension starts at the last dot, but a leading dot counts as part of the stem. If
    // "photo.png" is taken, "photo 2.png" is tried, then "photo 3.png", each passed through
    // RTFDFileNameFor.
    if (taken.find(wanted) == taken.end())
        return wanted;
    const QString name = QString::fromStdU16String(wanted);
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString stem = dot > 0 ? name.left(dot) : name, extension = dot > 0 ? name.mid(dot) : QString();
    for (int number = 2;; ++number) {
        const std::u16string candidate =
            RTFDFileNameFor((stem + u' ' + QString::number(number) + extension).toStdU16String());
        if (taken.find(candidate) == taken.end())
            return candidate;
    }
}

}  // namespace

RTFDPackage RTFDPackageFromTextDocument(const QTextDocument& document, int from, int to)
{
    RTFDPackage package;
    package.document = RTFDocumentFromTextDocument(document, from, to);
    // Each image once under a file name of its own; one the document cannot
    // give the bytes of is left out.
    std::map<std::u16string, std::u16string> fileNames;
    std::vector<RTFAttachment>& attachments = package.document.attachments;
    // Attachments of one source name share one file; an image whose bytes cannot be had is removed
    // from the attachments, but its U+FFFC stays in the text.
    std::erase_if(attachments, [&](RTFAttachment& attachment) {
        const auto known = fileNames.find(attachment.fileName);
        if (known != fileNames.end()) {
            attachment.fileName = known->second;
            return false;
        }
        const QByteArray bytes = ImageBytes(document, QString::fromStdU16String(attachment.fileName));
        if (bytes.isEmpty())
            return true;
        // The file name is made valid by RTFDFileNameFor and then made unique among the files
        // already in the package.
        const std::u16string name = UniqueName(RTFDFileNameFor(attachment.fileName), package.files);
        fileNames.emplace(attachment.fileName, name);
        package.files.emplace(name, bytes);
        attachment.fileName = name;
        return false;
    });
    return package;
}

QByteArray RTFDWriteTextDocument(const QTextDocument& document, int from, int to)
{
    return RTFDWritePackage(RTFDPackageFromTextDocument(document, from, to));
}

bool RTFDReadTextDocument(const UInt8* bytes, size_t length, QTextDocument& document, std::string* reason)
{
    RTFDPackage package;
    if (!RTFDReadPackage(bytes, length, package, reason))
        return false;
    // The package's files are passed along, so attachments with a file become images showing those
    // bytes.
    RTFFillTextDocument(document, package.document, &package.files);
    return true;
}
