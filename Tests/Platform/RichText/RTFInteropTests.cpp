// Another program reads our rich text: LibreOffice, run headless to turn
// our file of a note page into HTML, must find the link's address, the
// list's items (the numbered ones inside the bulleted one) and the table's
// cells in their order. It is not part of a default install; without it
// the test says so and is skipped.
#include "RichTextPage.h"

#include <RichText/RTFTextDocument.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The texts of the elements `tag` in the HTML, in order, tags inside them
// taken out. An element ends where HTML lets it end without its end tag:
// at the next of its kind or at the end of its list.
QStringList TextsOf(const QString& html, const QString& tag)
{
    QStringList texts;
    const QRegularExpression element(
        QStringLiteral("<%1(?:\\s[^>]*)?>(.*?)(?=</%1>|<%1[\\s>]|</ul>|</ol>|<ul[\\s>]|<ol[\\s>]|</table>)").arg(tag),
        QRegularExpression::DotMatchesEverythingOption | QRegularExpression::CaseInsensitiveOption);
    for (auto it = element.globalMatch(html); it.hasNext();) {
        QString text = it.next().captured(1);
        text.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
        texts.push_back(text.simplified());
    }
    return texts;
}

TEST(RTFInterop, LibreOfficeFindsTheLinkTheListItemsAndTheTableCells)
{
    const QString office = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (office.isEmpty())
        GTEST_SKIP() << "LibreOffice is not installed (Debian: libreoffice-writer-nogui); our RTF was not read by "
                        "another program.";
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    QTextDocument page;
    MakePage(page);
    QFile file(scratch.filePath(QStringLiteral("page.rtf")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(RTFWriteTextDocument(page));
    file.close();

    QProcess convert;
    convert.setProgram(office);
    convert.setArguments({QStringLiteral("-env:UserInstallation=file://") + scratch.filePath(QStringLiteral("profile")),
                          QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--convert-to"),
                          QStringLiteral("html"), QStringLiteral("--outdir"), scratch.path(), file.fileName()});
    convert.start();
    ASSERT_TRUE(convert.waitForFinished(240000)) << "LibreOffice did not finish";
    QFile converted(scratch.filePath(QStringLiteral("page.html")));
    ASSERT_TRUE(converted.open(QIODevice::ReadOnly)) << convert.readAllStandardError().toStdString();
    const QString html = QString::fromUtf8(converted.readAll());
    SCOPED_TRACE(html.toStdString());

    EXPECT_TRUE(html.contains(QStringLiteral("href=\"https://example.org/trains?from=a&amp;to=b\"")));
    EXPECT_EQ(TextsOf(html, QStringLiteral("a")).filter(QStringLiteral("railway")).size(), 1);
    const QStringList items = TextsOf(html, QStringLiteral("li"));
    for (const char* item : {"Tickets", "Bags", "Swimsuit", "Towel", "Snacks"})
        EXPECT_EQ(items.filter(QString::fromUtf8(item)).size(), 1) << item;
    // The numbered items inside a numbered list, inside the bullets.
    EXPECT_TRUE(html.contains(QRegularExpression(QStringLiteral("<ul.*<ol.*Swimsuit.*Towel.*</ol>.*Snacks.*</ul>"),
                                                 QRegularExpression::DotMatchesEverythingOption)));
    QStringList cells = TextsOf(html, QStringLiteral("td"));
    EXPECT_EQ(cells, (QStringList{"Train", "42", "Hotel", "80", "Food", "25"}));
}

}  // namespace
