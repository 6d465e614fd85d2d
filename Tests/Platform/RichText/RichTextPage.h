// A note page with a link, a nested list and a table, as the text field's
// panels make them: what the rich-text tests write and read.
#pragma once

#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>

// A page as the panels make it: a heading, a link inside a sentence, a
// list of bullets with a numbered list inside its second item, and a table
// of three rows and two columns after a paragraph that introduces it.
inline void MakePage(QTextDocument& document)
{
    QTextCursor cursor(&document);
    QTextCharFormat plain;
    plain.setFontPointSize(13);
    cursor.insertText("Trip to the coast", plain);
    cursor.insertBlock();
    cursor.insertText("Timetables are on ", plain);
    QTextCharFormat link = plain;
    link.setAnchor(true);
    link.setAnchorHref("https://example.org/trains?from=a&to=b");
    link.setForeground(QColor(0, 0, 238));
    link.setFontUnderline(true);
    cursor.insertText("the railway's site", link);
    cursor.insertText(" today.", plain);

    cursor.insertBlock();
    QTextListFormat bullets;
    bullets.setStyle(QTextListFormat::ListDisc);
    bullets.setIndent(1);
    QTextList* outer = cursor.createList(bullets);
    cursor.insertText("Tickets", plain);
    cursor.insertBlock();
    cursor.insertText("Bags", plain);
    cursor.insertBlock();
    QTextListFormat numbers;
    numbers.setStyle(QTextListFormat::ListDecimal);
    numbers.setIndent(2);
    cursor.createList(numbers);
    cursor.insertText("Swimsuit", plain);
    cursor.insertBlock();
    cursor.insertText("Towel", plain);
    cursor.insertBlock();
    outer->add(cursor.block());
    cursor.insertText("Snacks", plain);

    cursor.insertBlock();
    QTextBlockFormat noList;
    cursor.setBlockFormat(noList);
    cursor.insertText("Costs:", plain);
    QTextTableFormat tableFormat;
    tableFormat.setBorder(1);
    QTextTable* table = cursor.insertTable(3, 2, tableFormat);
    const char* cells[3][2] = {{"Train", "42"}, {"Hotel", "80"}, {"Food", "25"}};
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 2; ++column)
            table->cellAt(row, column).firstCursorPosition().insertText(cells[row][column], plain);
    cursor = table->lastCursorPosition();
    cursor.movePosition(QTextCursor::NextBlock);
    cursor.insertText("See you there.", plain);
}
