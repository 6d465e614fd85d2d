// The canvas text field's link, list and table panels, each change one
// step to undo; links that open only by the schemes a link may have,
// never through a shell; and the scroller of a scrolling field.
#include "CanvasTextFixture.h"

#include <SpriteEngine/Additions/SCTextPanels.h>

#include <CoreServices/LaunchServices.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTextBlock>
#include <QTextList>
#include <QTextTable>

#include <memory>

namespace {

using CanvasTextPanelsTest = CanvasTextFixture;

// The links of the text: "[words](address)" in order.
std::vector<std::string> Links(TCanvasTextView* view)
{
    std::vector<std::string> links;
    for (QTextBlock block = view->document()->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isAnchor())
                links.push_back("[" + it.fragment().text().toStdString() + "](" +
                                it.fragment().charFormat().anchorHref().toStdString() + ")");
    return links;
}

TEST(TLinkPanel, TypedAddressesAreMadeWholeOrRefused)
{
    struct Row {
        const char* typed;
        const char* address;  // "" when refused
    };
    const Row rows[] = {
        {"https://example.org/a?b=c", "https://example.org/a?b=c"},
        {"  example.org/path  ", "https://example.org/path"},
        {"example.org:8080/x", "https://example.org:8080/x"},
        {"anna@example.org", "mailto:anna@example.org"},
        {"mailto:anna@example.org", "mailto:anna@example.org"},
        {"ftp://files.example.org", "ftp://files.example.org"},
        {"javascript:alert(1)", ""},
        {"JavaScript:alert(1)", ""},
        {"file:///etc/passwd", ""},
        {"data:text/html,hi", ""},
        {"", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.typed);
        QString refusal = QStringLiteral("untouched");
        const QString address = TLinkPanel::NormalizedAddress(QString::fromUtf8(row.typed), &refusal);
        EXPECT_EQ(address.toStdString(), row.address);
        EXPECT_EQ(refusal == QStringLiteral("untouched"), *row.address != '\0') << refusal.toStdString();
    }
}

TEST_F(CanvasTextPanelsTest, TheLinkPanelMakesLinksAndCtrlClickOpensOnlyWhatALinkMayOpen)
{
    TCanvasTextView* view = Start("Read the guide first.");
    Command("insk");
    TLinkPanel* panel = view->linkPanel();
    ASSERT_TRUE(panel->isVisible());
    // At the caret: the text given, as a link, blue and underlined.
    panel->textField()->setText("the site");
    panel->addressField()->setText("example.org");
    panel->insertButton()->click();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(Links(view), std::vector<std::string>{"[the site](https://example.org)"});
    QTextCursor at(view->document());
    at.setPosition(23);
    EXPECT_EQ(at.charFormat().foreground().color(), QColor(0, 0, 238));
    EXPECT_TRUE(at.charFormat().fontUnderline());
    // What is typed next is no link.
    Type(" ok");
    EXPECT_EQ(Links(view), std::vector<std::string>{"[the site](https://example.org)"});
    Command("undo");
    Command("undo");
    EXPECT_EQ(Text(view), "Read the guide first.");
    EXPECT_EQ(Links(view), std::vector<std::string>());

    // The selection becomes the link; a script is refused, with a message.
    view->setSelectedRange(NSMakeRange(9, 5));
    Command("insk");
    EXPECT_EQ(panel->textField()->text(), "guide");
    panel->addressField()->setText("javascript:alert(document.cookie)");
    panel->insertButton()->click();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->message(), "Links to \u201Cjavascript:\u201D addresses are not allowed.");
    EXPECT_EQ(Links(view), std::vector<std::string>());
    panel->addressField()->setText("https://example.org/guide");
    panel->insertButton()->click();
    EXPECT_EQ(Links(view), std::vector<std::string>{"[guide](https://example.org/guide)"});
    EXPECT_EQ(Text(view), "Read the guide first.");

    // Control-click opens the link by the desktop's opener; a link of
    // another scheme (pasted or loaded) opens nothing.
    std::vector<std::string> opened;
    const LSLauncher launcher{[&](const std::string& url) {
                                  opened.push_back(url);
                                  return true;
                              },
                              nullptr};
    LSSetLauncher(&launcher);
    QTextCursor inside(view->document());
    inside.setPosition(11);
    const QPoint point = view->cursorRect(inside).center();
    QMouseEvent click(QEvent::MouseButtonPress, point, view->viewport()->mapToGlobal(point), Qt::LeftButton,
                      Qt::LeftButton, Qt::ControlModifier);
    QCoreApplication::sendEvent(view->viewport(), &click);
    EXPECT_EQ(opened, std::vector<std::string>{"https://example.org/guide"});
    for (const char* address : {"javascript:alert(1)", "file:///etc/passwd", "x-unknown:thing", "; rm -rf ~"})
        EXPECT_FALSE(TCanvasTextView::openLink(QString::fromUtf8(address))) << address;
    EXPECT_TRUE(TCanvasTextView::openLink("mailto:anna@example.org"));
    EXPECT_EQ(opened.size(), 2u);
    LSSetLauncher(nullptr);
}

TEST_F(CanvasTextPanelsTest, TheListPanelMakesListsOfLevelsAndEndsThem)
{
    TCanvasTextView* view = Start("");
    QTextCursor cursor = view->textCursor();
    cursor.insertText("Eggs\nFlour\nSugar\nAfter");
    auto shape = [view] {
        std::vector<std::string> lines;
        for (QTextBlock block = view->document()->begin(); block.isValid(); block = block.next()) {
            const QTextList* list = block.textList();
            std::string marker;
            if (list != nullptr) {
                // Bullets by their shape, numbers as they show.
                const int style = list->format().style();
                marker = style == QTextListFormat::ListDisc     ? "disc"
                         : style == QTextListFormat::ListCircle ? "circle"
                         : style == QTextListFormat::ListSquare ? "square"
                                                                : list->itemText(block).toStdString();
                marker += " " + std::to_string(list->format().indent()) + " ";
            }
            lines.push_back(marker + block.text().toStdString());
        }
        return lines;
    };
    view->setSelectedRange(NSMakeRange(0, 15));
    Command("insl");
    TListPanel* panel = view->listPanel();
    ASSERT_TRUE(panel->isVisible());
    panel->styleMenu()->setCurrentIndex(panel->styleMenu()->findData(int(QTextListFormat::ListDecimal)));
    panel->applyButton()->click();
    EXPECT_EQ(shape(), (std::vector<std::string>{"1. 1 Eggs", "2. 1 Flour", "3. 1 Sugar", "After"}));
    // Flour one level in: a list of its own kind under Eggs.
    view->setSelectedRange(NSMakeRange(6, 0));
    panel->indentButton()->click();
    EXPECT_EQ(shape(), (std::vector<std::string>{"1. 1 Eggs", "a. 2 Flour", "2. 1 Sugar", "After"}));
    panel->outdentButton()->click();
    EXPECT_EQ(shape(), (std::vector<std::string>{"1. 1 Eggs", "2. 1 Flour", "3. 1 Sugar", "After"}));
    // Bullets for the whole list; "None" ends it for a paragraph.
    panel->styleMenu()->setCurrentIndex(panel->styleMenu()->findData(int(QTextListFormat::ListCircle)));
    panel->applyButton()->click();
    EXPECT_EQ(shape(), (std::vector<std::string>{"circle 1 Eggs", "circle 1 Flour", "circle 1 Sugar", "After"}));
    view->setSelectedRange(NSMakeRange(12, 0));
    panel->styleMenu()->setCurrentIndex(panel->styleMenu()->findData(TListPanel::kNone));
    panel->applyButton()->click();
    EXPECT_EQ(shape(), (std::vector<std::string>{"circle 1 Eggs", "circle 1 Flour", "Sugar", "After"}));
    // Each a step to undo.
    Command("undo");
    EXPECT_EQ(shape(), (std::vector<std::string>{"circle 1 Eggs", "circle 1 Flour", "circle 1 Sugar", "After"}));
    Command("undo");
    Command("undo");
    Command("undo");
    Command("undo");
    EXPECT_EQ(shape(), (std::vector<std::string>{"Eggs", "Flour", "Sugar", "After"}));
}

TEST_F(CanvasTextPanelsTest, TheTablePanelInsertsATableAndChangesItsRowsAndColumns)
{
    TCanvasTextView* view = Start("Costs:");
    Command("inst");
    TTablePanel* panel = view->tablePanel();
    ASSERT_TRUE(panel->isVisible());
    EXPECT_TRUE(panel->insertButton()->isEnabled());
    EXPECT_FALSE(panel->addRowButton()->isEnabled()) << "no table at the caret";
    panel->rowsField()->setValue(2);
    panel->columnsField()->setValue(3);
    panel->insertButton()->click();
    QTextTable* table = view->textCursor().currentTable();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->rows(), 2);
    EXPECT_EQ(table->columns(), 3);
    EXPECT_FALSE(panel->insertButton()->isEnabled()) << "no table inside a table";
    EXPECT_FALSE(panel->InsertTable(1, 1));
    Type("milk");
    panel->addRowButton()->click();
    panel->addColumnButton()->click();
    EXPECT_EQ(table->rows(), 3);
    EXPECT_EQ(table->columns(), 4);
    EXPECT_EQ(table->cellAt(0, 0).firstCursorPosition().block().text(), "milk");
    panel->removeColumnButton()->click();
    panel->removeRowButton()->click();
    EXPECT_EQ(table->rows(), 2);
    EXPECT_EQ(table->columns(), 3);
    Command("undo");
    EXPECT_EQ(table->rows(), 3);
    Command("undo");
    EXPECT_EQ(table->columns(), 4);
    Command("undo");
    Command("undo");
    EXPECT_EQ(table->rows(), 2);
    EXPECT_EQ(table->columns(), 3);
    Command("undo");
    Command("undo");
    EXPECT_EQ(view->textCursor().currentTable(), nullptr);
    EXPECT_EQ(Text(view), "Costs:");
}

TEST_F(CanvasTextPanelsTest, TheScrollerShowsWhenTheTextOverflowsAndFollowsTheCaret)
{
    TCanvasTextView* view = Start("Short");
    TTextField* field = TEditSession::SharedField();
    auto* scroller = new QScrollBar(Qt::Vertical);
    scroller->setObjectName("card scroller");
    field->setScroller(scroller);
    EXPECT_EQ(field->scroller(), scroller);
    EXPECT_TRUE(field->hasScroller());
    TestRunUntilIdle(0.1);
    EXPECT_FALSE(scroller->isVisible()) << "the text fits";
    for (int line = 0; line < 30; ++line)
        TestKeyClick(window_, Qt::Key_Return, Qt::ShiftModifier);
    Type("end");
    TestRunUntilIdle(0.1);
    EXPECT_TRUE(scroller->isVisible());
    EXPECT_EQ(scroller->value(), scroller->maximum()) << "scrolled to the caret";
    EXPECT_GT(scroller->maximum(), 0);
    view->moveCursor(QTextCursor::Start);
    TestRunUntilIdle(0.05);
    EXPECT_EQ(scroller->value(), 0);
    // Without one, the text still scrolls with the caret.
    field->setHasScroller(false);
    EXPECT_FALSE(field->hasScroller());
    view->moveCursor(QTextCursor::End);
    EXPECT_GT(scroller->value(), 0);
    // A field that does not scroll takes no scroller.
    TEditSession::StopEditing();
    CFStringRef text = CFSTR("plain");
    TEditSession::StartEditing(text, nullptr, CGRectMake(10, 10, 100, 20), kEditOptionPlain, canvas_.get());
    auto* unused = new QScrollBar(Qt::Vertical);
    QPointer<QScrollBar> watch(unused);
    TEditSession::SharedField()->setScroller(unused);
    EXPECT_EQ(TEditSession::SharedField()->scroller(), nullptr);
    EXPECT_TRUE(watch.isNull()) << "a scroller not taken is not left behind";
}

}  // namespace
