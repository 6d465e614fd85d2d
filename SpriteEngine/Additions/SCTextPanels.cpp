/*
 * Carries out the link, list and table panels of the canvas text view, along with the view's
 * handling of opening links. The view makes each panel on first request and parents it to itself.
 * Its orderFront methods bring the panel up, refreshing the link and table panels from the caret
 * first. Each panel reads the view's cursor, refuses to edit while the view is read-only, and
 * wraps its change in beginEditBlock/endEditBlock so it undoes in one step. Typed addresses pass
 * through NormalizedAddress before they become links, and list changes go through LeaveList,
 * NeighbourList and JoinList so paragraphs land in the right list at the right level.
 */
#include "SCTextPanels.h"

#include "SCTextField.h"

#include <CoreServices/LaunchServices.h>

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextList>
#include <QTextTable>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// The blue of links, as browsers draw them.
const QColor kLinkColor(0, 0, 238);

// The schemes a link may be opened with: the web, mail and file transfer.
bool IsOpenableScheme(const QString& scheme)
{
    // Compared lowercased because schemes are case-insensitive, so "HTTPS" passes too. Links with
    // other schemes that NormalizedAddress lets through, such as "tel:", are stored but not opened
    // here.
    const QString lower = scheme.toLower();
    return lower == u"http" || lower == u"https" || lower == u"mailto" || lower == u"ftp";
}

QWidget* MakePanel(QWidget* panel, const QString& title)
{
    // Qt::Tool makes the panel a floating tool window beside its parent view, not a child drawn
    // inside it.
    panel->setWindowFlag(Qt::Tool, true);
    panel->setWindowTitle(title);
    return panel;
}

// The blocks of the selection (the caret's block when nothing is selected).
std::vector<QTextBlock> SelectedBlocks(const QTextCursor& cursor)
{
    std::vector<QTextBlock> blocks;
    const QTextDocument* document = cursor.document();
    // The end block is found first so the walk can stop on it. With no selection, start and end
    // are both the caret, so one block comes back. A selection ending at the very start of a
    // paragraph still includes that paragraph.
    const QTextBlock last = document->findBlock(cursor.selectionEnd());
    for (QTextBlock block = document->findBlock(cursor.selectionStart()); block.isValid(); block = block.next()) {
        blocks.push_back(block);
        if (block == last)
            break;
    }
    return blocks;
}

// Qt gives the bullet styles the values -1 to -3 and the numbered kinds -4 and below. The <= test
// therefore sorts every numbered kind, upper-case ones included, into the numbers cycle.
QTextListFormat::Style StyleForLevel(QTextListFormat::Style style, int indent)
{
    // Deeper bullets change their shape, deeper numbers their kind.
    const bool numbered = style <= QTextListFormat::ListDecimal;
    static const QTextListFormat::Style bullets[] = {QTextListFormat::ListDisc, QTextListFormat::ListCircle,
                                                     QTextListFormat::ListSquare};
    static const QTextListFormat::Style numbers[] = {QTextListFormat::ListDecimal, QTextListFormat::ListLowerAlpha,
                                                     QTextListFormat::ListLowerRoman};
    // Levels below 1 count as 1, and the three shapes then repeat. Level 2 gives index 1 (circle
    // or lower alpha), and level 4 gives index 0 (disc or decimal) again.
    const int index = (std::max(indent, 1) - 1) % 3;
    return numbered ? numbers[index] : bullets[index];
}

}  // namespace

// ---- the text view's side ----

bool TCanvasTextView::openLink(const QString& address)
{
    // StrictMode rejects malformed addresses instead of repairing them, and only the four openable
    // schemes get past this check.
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || !IsOpenableScheme(url.scheme()))
        return false;
    // The encoded form is ASCII with percent escapes, so reading it as UTF-8 into a CFString is
    // lossless.
    const QByteArray encoded = url.toEncoded();
    CFStringRef string = CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(encoded.constData()),
                                                 encoded.size(), kCFStringEncodingUTF8, false);
    CFURLRef cfURL = string != nullptr ? CFURLCreateWithString(nullptr, string, nullptr) : nullptr;
    // Any result other than noErr from LSOpenCFURLRef counts as not opened.
    const bool opened = cfURL != nullptr && LSOpenCFURLRef(cfURL, nullptr) == noErr;
    // Both objects come from Create functions, so this method owns them and releases them on
    // failure as well as on success. Each step is skipped when the step before it returned null.
    if (cfURL != nullptr)
        CFRelease(cfURL);
    if (string != nullptr)
        CFRelease(string);
    return opened;
}

void TCanvasTextView::mousePressEvent(QMouseEvent* event)
{
    // A Control-left-click on link text opens the link and consumes the press, so the caret does
    // not move. The press is consumed even when opening fails. Any other press, or one off a link,
    // goes to QTextEdit as usual.
    if (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ControlModifier)) {
        const QString href = anchorAt(event->position().toPoint());
        if (!href.isEmpty()) {
            openLink(href);
            event->accept();
            return;
        }
    }
    QTextEdit::mousePressEvent(event);
}

TLinkPanel* TCanvasTextView::linkPanel()
{
    // Made on the first request only and parented to the view, so Qt deletes it with the view.
    // Later calls return the same panel.
    if (linkPanel_ == nullptr)
        linkPanel_ = new TLinkPanel(this);
    return linkPanel_;
}

TListPanel* TCanvasTextView::listPanel()
{
    if (listPanel_ == nullptr)
        listPanel_ = new TListPanel(this);
    return listPanel_;
}

TTablePanel* TCanvasTextView::tablePanel()
{
    if (tablePanel_ == nullptr) {
        tablePanel_ = new TTablePanel(this);
        // Connected once, at creation, so the table buttons follow the caret in and out of tables
        // from then on. Using the panel as the context object ends the connection if the panel is
        // destroyed first.
        connect(this, &QTextEdit::cursorPositionChanged, tablePanel_, [panel = tablePanel_] { panel->Refresh(); });
    }
    return tablePanel_;
}

void TCanvasTextView::orderFrontLinkPanel()
{
    // Refreshed before showing so the fields reflect the current selection, not the one from the
    // last time the panel was open.
    linkPanel()->Refresh();
    linkPanel_->show();
    linkPanel_->raise();
}

void TCanvasTextView::orderFrontListPanel()
{
    // The list panel has nothing to refresh, because its menu and buttons act on whatever is
    // selected when they are pressed.
    listPanel()->show();
    listPanel_->raise();
}

void TCanvasTextView::orderFrontTablePanel()
{
    // Refreshed here as well, because the read-only state can change without the caret moving, and
    // caret moves are all the connection follows.
    tablePanel()->Refresh();
    tablePanel_->show();
    tablePanel_->raise();
}

// ---- links ----

TLinkPanel::TLinkPanel(TCanvasTextView* view) : QWidget(view), view_(view)
{
    MakePanel(this, QStringLiteral("Link"));
    auto* layout = new QFormLayout(this);
    text_ = new QLineEdit(this);
    address_ = new QLineEdit(this);
    address_->setPlaceholderText(QStringLiteral("https://"));
    message_ = new QLabel(this);
    message_->setWordWrap(true);
    insert_ = new QPushButton(QStringLiteral("Insert Link"), this);
    layout->addRow(QStringLiteral("Text:"), text_);
    layout->addRow(QStringLiteral("Address:"), address_);
    layout->addRow(message_);
    layout->addRow(insert_);
    // The panel hides only when the link was made. On a refusal it stays open, with the reason
    // shown in message_.
    connect(insert_, &QPushButton::clicked, this, [this] {
        if (Apply())
            hide();
    });
}

void TLinkPanel::Refresh()
{
    const QTextCursor cursor = view_->textCursor();
    text_->setText(cursor.selectedText());
    // With a selection, Apply links the selected text itself and ignores this field, so the field
    // is shown but locked.
    text_->setEnabled(!cursor.hasSelection());
    const QTextCharFormat format = view_->firstSelectedFormat();
    // When the view reports an anchor format for the selection, its address prefills the field so
    // an existing link can be edited. Otherwise the field is emptied.
    address_->setText(format.isAnchor() ? format.anchorHref() : QString());
    // Clears any refusal left over from an earlier attempt.
    message_->clear();
}

QString TLinkPanel::message() const
{
    return message_->text();
}

QString TLinkPanel::NormalizedAddress(const QString& typed, QString* refusal)
{
    // Surrounding spaces are dropped before any test, so an address made only of spaces counts as
    // empty.
    const QString address = typed.trimmed();
    // Returns an empty string as the refusal signal, and fills `refusal` only when the caller
    // passed one.
    auto refuse = [refusal](const QString& why) {
        if (refusal != nullptr)
            *refusal = why;
        return QString();
    };
    if (address.isEmpty())
        return refuse(QStringLiteral("Type the address the link leads to."));
    // A scheme, unless what stands before the colon is a host before its
    // port ("example.com:8080").
    static const QRegularExpression scheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*):(?!\\d+(/|$))"));
    const QRegularExpressionMatch match = scheme.match(address);
    QString full = address;
    if (match.hasMatch()) {
        const QString name = match.captured(1).toLower();
        // Scheme names are compared lowercased, so "JavaScript:" is refused as well.
        if (name == u"javascript" || name == u"vbscript" || name == u"data" || name == u"file")
            return refuse(QStringLiteral("Links to \u201C%1:\u201D addresses are not allowed.").arg(name));
    } else if (static const QRegularExpression mail(QStringLiteral("^[^@/\\s]+@[^@/\\s]+\\.[^@/\\s]+$"));
               mail.match(address).hasMatch()) {
        full = QStringLiteral("mailto:") + address;
    } else {
        full = QStringLiteral("https://") + address;
    }
    // TolerantMode accepts loosely typed input such as spaces, which toEncoded then
    // percent-escapes in the returned form.
    const QUrl url(full, QUrl::TolerantMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return refuse(QStringLiteral("\u201C%1\u201D is not an address.").arg(address));
    return QString::fromUtf8(url.toEncoded());
}

bool TLinkPanel::Apply()
{
    // A read-only view refuses silently, leaving no message.
    if (view_->isReadOnly())
        return false;
    QString refusal;
    const QString address = NormalizedAddress(address_->text(), &refusal);
    // An empty result means the address was refused. The reason goes to the label and the panel
    // stays open.
    if (address.isEmpty()) {
        message_->setText(refusal);
        return false;
    }
    message_->clear();
    QTextCharFormat link;
    link.setAnchor(true);
    link.setAnchorHref(address);
    link.setForeground(kLinkColor);
    link.setFontUnderline(true);
    QTextCursor cursor = view_->textCursor();
    // What is typed after the link is no part of it.
    QTextCharFormat after = view_->firstSelectedFormat();
    // Only the anchor is cleared. Other attributes stay as the view reported them before the edit.
    after.setAnchor(false);
    after.setAnchorHref(QString());
    // The edit block makes the link one undo step, whether it restyles a selection or inserts new
    // text.
    cursor.beginEditBlock();
    if (cursor.hasSelection()) {
        // Merging keeps the selection's own font and other attributes and adds the link attributes
        // on top.
        cursor.mergeCharFormat(link);
    } else {
        const QString text = text_->text().isEmpty() ? address : text_->text();
        // The caret's format is the base, so the inserted link matches the surrounding font.
        QTextCharFormat format = view_->currentCharFormat();
        format.merge(link);
        cursor.insertText(text, format);
    }
    cursor.endEditBlock();
    cursor.clearSelection();
    // The cursor is collapsed before it is handed back, so the next keystroke does not replace the
    // link.
    view_->setTextCursor(cursor);
    // Set after setTextCursor so that it applies to the caret now in place, and typing continues
    // without the link.
    view_->setCurrentCharFormat(after);
    return true;
}

// ---- lists ----

TListPanel::TListPanel(TCanvasTextView* view) : QWidget(view), view_(view)
{
    MakePanel(this, QStringLiteral("List"));
    auto* layout = new QVBoxLayout(this);
    style_ = new QComboBox(this);
    // Each entry carries its Qt list style as item data. kNone marks the entry that ends the list.
    const std::pair<const char*, int> styles[] = {
        {"Bullets \u2022", QTextListFormat::ListDisc},
        {"Bullets \u25E6", QTextListFormat::ListCircle},
        {"Bullets \u25AA", QTextListFormat::ListSquare},
        {"Numbers 1. 2. 3.", QTextListFormat::ListDecimal},
        {"Letters a. b. c.", QTextListFormat::ListLowerAlpha},
        {"Letters A. B. C.", QTextListFormat::ListUpperAlpha},
        {"Roman i. ii. iii.", QTextListFormat::ListLowerRoman},
        {"Roman I. II. III.", QTextListFormat::ListUpperRoman},
        {"None", kNone},
    };
    for (const auto& [title, style] : styles)
        style_->addItem(QString::fromUtf8(title), style);
    apply_ = new QPushButton(QStringLiteral("Apply"), this);
    indent_ = new QPushButton(QStringLiteral("Indent"), this);
    outdent_ = new QPushButton(QStringLiteral("Outdent"), this);
    layout->addWidget(style_);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* button : {apply_, indent_, outdent_})
        buttons->addWidget(button);
    layout->addLayout(buttons);
    // The chosen entry is read only when Apply is pressed; choosing from the menu alone changes
    // nothing.
    connect(apply_, &QPushButton::clicked, this, [this] { ApplyStyle(style_->currentData().toInt()); });
    connect(indent_, &QPushButton::clicked, this, [this] { ChangeLevel(1); });
    connect(outdent_, &QPushButton::clicked, this, [this] { ChangeLevel(-1); });
}

namespace {

// Takes the paragraph out of its list, with no indent of the list's left.
void LeaveList(QTextBlock block)
{
    QTextList* list = block.textList();
    // A paragraph outside any list is left untouched.
    if (list == nullptr)
        return;
    // Removal can carry the list's indent into the paragraph's own. Zeroing the indent and
    // clearing the object index leave a plain paragraph at the margin, which also drops any indent
    // of its own.
    list->remove(block);
    QTextCursor cursor(block);
    QTextBlockFormat format = block.blockFormat();
    format.setIndent(0);
    format.setObjectIndex(-1);
    cursor.setBlockFormat(format);
}

// The list a paragraph joins at `indent`: the one of that level the
// paragraphs just before it belong to, within the same outer list.
QTextList* NeighbourList(const QTextBlock& block, int indent)
{
    // The walk passes only through list paragraphs. A plain paragraph or a shallower list ends it,
    // and deeper lists are stepped over. Example: items A (level 1, list L1), B (level 2, list
    // L2), then C. For level 2 the walk finds L2 at B; for level 1 it skips B and finds L1 at A;
    // for level 3 it returns null.
    for (QTextBlock before = block.previous(); before.isValid(); before = before.previous()) {
        QTextList* list = before.textList();
        if (list == nullptr || list->format().indent() < indent)
            return nullptr;
        if (list->format().indent() == indent)
            return list;
    }
    return nullptr;
}

// Puts the paragraph in a list of `format`: the neighbour of that level
// and style, else a new one.
void JoinList(QTextBlock block, const QTextListFormat& format)
{
    QTextList* neighbour = NeighbourList(block, format.indent());
    // A neighbour of another style is not joined; the paragraph starts its own list instead, so
    // one list never mixes styles.
    if (neighbour != nullptr && neighbour->format().style() == format.style()) {
        // If the paragraph is already in the neighbour, nothing changes. Otherwise it leaves its
        // old list first, so it belongs to only one list.
        if (block.textList() != neighbour) {
            LeaveList(block);
            neighbour->add(block);
        }
        return;
    }
    LeaveList(block);
    // createList makes a new list with `format`, holding just this paragraph.
    QTextCursor(block).createList(format);
}

}  // namespace

void TListPanel::ApplyStyle(int style)
{
    if (view_->isReadOnly())
        return;
    QTextCursor cursor = view_->textCursor();
    const std::vector<QTextBlock> blocks = SelectedBlocks(cursor);
    // All paragraphs change inside one edit block, so the whole style change undoes in one step.
    cursor.beginEditBlock();
    if (style == kNone) {
        for (const QTextBlock& block : blocks)
            LeaveList(block);
    } else if (QTextList* list = blocks.front().textList()) {
        // The list changes its style, and the other paragraphs join it.
        QTextListFormat format = list->format();
        // The whole list takes the new style, including items outside the selection, and its level
        // stays as it was.
        format.setStyle(QTextListFormat::Style(style));
        list->setFormat(format);
        for (const QTextBlock& block : blocks) {
            if (block.textList() != list) {
                LeaveList(block);
                // Selected paragraphs from other lists, or from no list, move into this one
                // whatever their level was.
                list->add(block);
            }
        }
    } else {
        QTextListFormat format;
        format.setStyle(QTextListFormat::Style(style));
        // The new list starts at level 1, though the first paragraph may still join a same-style
        // level-1 list just above it.
        format.setIndent(1);
        JoinList(blocks.front(), format);
        // Read back after JoinList because the first paragraph may have joined a neighbour instead
        // of a new list. The remaining paragraphs follow it there.
        QTextList* made = blocks.front().textList();
        for (size_t i = 1; i < blocks.size(); ++i) {
            LeaveList(blocks[i]);
            made->add(blocks[i]);
        }
    }
    cursor.endEditBlock();
}

void TListPanel::ChangeLevel(int delta)
{
    if (view_->isReadOnly())
        return;
    QTextCursor cursor = view_->textCursor();
    const std::vector<QTextBlock> blocks = SelectedBlocks(cursor);
    cursor.beginEditBlock();
    // Paragraphs are handled in document order. Once the first has moved, the next finds it as its
    // neighbour and joins the same list, so indenting three disc items gives one circle list, not
    // three.
    for (const QTextBlock& block : blocks) {
        QTextList* list = block.textList();
        // Indenting does not turn plain paragraphs into lists.
        if (list == nullptr)
            continue;
        const QTextListFormat now = list->format();
        const int indent = now.indent() + delta;
        // Outdenting a level-1 item gives 0, so the paragraph leaves its list instead of forming a
        // level-0 list.
        if (indent < 1) {
            LeaveList(block);
            continue;
        }
        QTextListFormat format = now;
        format.setIndent(indent);
        // The style follows the new level within the old style's family. A level-1 decimal item
        // goes to lower alpha at level 2, then back to decimal when outdented.
        format.setStyle(StyleForLevel(now.style(), indent));
        JoinList(block, format);
    }
    cursor.endEditBlock();
}

// ---- tables ----

TTablePanel::TTablePanel(TCanvasTextView* view) : QWidget(view), view_(view)
{
    MakePanel(this, QStringLiteral("Table"));
    auto* layout = new QFormLayout(this);
    rows_ = new QSpinBox(this);
    columns_ = new QSpinBox(this);
    for (QSpinBox* field : {rows_, columns_}) {
        // A new table is limited to 1 through 50 rows and columns, and starts at 2 by 2.
        field->setRange(1, 50);
        field->setValue(2);
    }
    insert_ = new QPushButton(QStringLiteral("Insert Table"), this);
    addRow_ = new QPushButton(QStringLiteral("Add Row"), this);
    removeRow_ = new QPushButton(QStringLiteral("Remove Row"), this);
    addColumn_ = new QPushButton(QStringLiteral("Add Column"), this);
    removeColumn_ = new QPushButton(QStringLiteral("Remove Column"), this);
    layout->addRow(QStringLiteral("Rows:"), rows_);
    layout->addRow(QStringLiteral("Columns:"), columns_);
    layout->addRow(insert_);
    auto* rowButtons = new QHBoxLayout;
    rowButtons->addWidget(addRow_);
    rowButtons->addWidget(removeRow_);
    auto* columnButtons = new QHBoxLayout;
    columnButtons->addWidget(addColumn_);
    columnButtons->addWidget(removeColumn_);
    layout->addRow(rowButtons);
    layout->addRow(columnButtons);
    connect(insert_, &QPushButton::clicked, this, [this] { InsertTable(rows_->value(), columns_->value()); });
    connect(addRow_, &QPushButton::clicked, this, [this] { AddRow(); });
    connect(removeRow_, &QPushButton::clicked, this, [this] { RemoveRow(); });
    connect(addColumn_, &QPushButton::clicked, this, [this] { AddColumn(); });
    connect(removeColumn_, &QPushButton::clicked, this, [this] { RemoveColumn(); });
    // Sets the buttons for the caret's current place before the panel is first shown.
    Refresh();
}

void TTablePanel::Refresh()
{
    const bool inTable = view_->textCursor().currentTable() != nullptr;
    const bool editable = !view_->isReadOnly();
    // Insert is offered only outside a table, and the editing buttons only inside one. A read-only
    // view disables all of them.
    insert_->setEnabled(editable && !inTable);
    for (QPushButton* button : {addRow_, removeRow_, addColumn_, removeColumn_})
        button->setEnabled(editable && inTable);
}

bool TTablePanel::InsertTable(int rows, int columns)
{
    QTextCursor cursor = view_->textCursor();
    // Repeats the rules Refresh applies to the buttons, because this method can also be called
    // directly.
    if (view_->isReadOnly() || cursor.currentTable() != nullptr || rows < 1 || columns < 1)
        return false;
    QTextTableFormat format;
    format.setBorder(1);
    format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    format.setBorderCollapse(true);
    format.setCellPadding(4);
    format.setCellSpacing(0);
    // The table gets a collapsed solid border of width 1, padding 4, no spacing between cells, and
    // the full width of the text.
    format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    cursor.beginEditBlock();
    // insertTable leaves the cursor at the start of the first cell, so setting it back puts the
    // caret there, ready for typing.
    cursor.insertTable(rows, columns, format);
    cursor.endEditBlock();
    view_->setTextCursor(cursor);
    // The caret is now inside the table, so Insert turns off and the editing buttons turn on.
    Refresh();
    return true;
}

namespace {

// Changes the table at the caret as one step to undo; false outside one.
template <typename Change>
bool ChangeTable(TCanvasTextView* view, Change change)
{
    QTextCursor cursor = view->textCursor();
    QTextTable* table = cursor.currentTable();
    if (view->isReadOnly() || table == nullptr)
        return false;
    // The cell is found before the edit, so `change` gets the caret's row and column as they were.
    const QTextTableCell cell = table->cellAt(cursor);
    cursor.beginEditBlock();
    change(table, cell.row(), cell.column());
    cursor.endEditBlock();
    return true;
}

}  // namespace

bool TTablePanel::AddRow()
{
    // With the caret in row 0 of three rows, the new row goes in at index 1, just below.
    return ChangeTable(view_, [](QTextTable* table, int row, int) { table->insertRows(row + 1, 1); });
}

bool TTablePanel::RemoveRow()
{
    // Removes the caret's own row.
    return ChangeTable(view_, [](QTextTable* table, int row, int) { table->removeRows(row, 1); });
}

bool TTablePanel::AddColumn()
{
    // The new column goes in just to the right of the caret's column.
    return ChangeTable(view_, [](QTextTable* table, int, int column) { table->insertColumns(column + 1, 1); });
}

bool TTablePanel::RemoveColumn()
{
    // Removes the caret's own column.
    return ChangeTable(view_, [](QTextTable* table, int, int column) { table->removeColumns(column, 1); });
}
