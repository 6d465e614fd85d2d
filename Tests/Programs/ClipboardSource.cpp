// A small X client of another program that copies formatted text, as a word
// processor does: it puts "bold and italic" on the clipboard as plain text,
// HTML and RTF ("bold" in bold, "italic" in italic), says "copied" on
// standard output, and holds the clipboard until it is ended.
// Usage: brindlet-clipboard-source
#include <QApplication>
#include <QClipboard>
#include <QMimeData>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    auto* data = new QMimeData;
    data->setText(QStringLiteral("bold and italic"));
    data->setHtml(QStringLiteral("<b>bold</b> and <i>italic</i>"));
    data->setData(QStringLiteral("text/rtf"), QByteArrayLiteral("{\\rtf1\\ansi {\\b bold} and {\\i italic}}"));
    QApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
    std::printf("copied\n");
    std::fflush(stdout);
    return application.exec();
}
