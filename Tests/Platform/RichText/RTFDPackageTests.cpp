// Flat RTFD as the platform hands it around: a hand-made package read with
// its image, damaged packages refused whole, the folder's own entries
// passed over, and packages written and read back.
#include <CFTestSupport.h>

#include <RichText/RTFDPackage.h>
#include <RichText/RTFTextDocument.h>
#include <RichText/RTFWriter.h>

#include <QTextBlock>
#include <QTextDocument>
#include <QUrl>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

const UInt8* Bytes(const QByteArray& data)
{
    return reinterpret_cast<const UInt8*>(data.constData());
}

QByteArray Fixture(const char* name)
{
    const std::string bytes = ReadFixture(name);
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

void Number(QByteArray& out, UInt32 value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.append(char(value >> shift & 0xFF));
}

// A package as the format lays it out, every part given: the folder's kind,
// its entries' names, the entries as they stand, the lengths it claims (the
// entries' own when none are given) and bytes after them.
QByteArray Build(UInt32 kind, const std::vector<QByteArray>& names, const std::vector<QByteArray>& entries,
                 const std::vector<UInt32>& lengths = {}, const QByteArray& trailer = {})
{
    QByteArray out("rtfd");
    Number(out, 0);
    Number(out, kind);
    Number(out, UInt32(names.size()));
    for (const QByteArray& name : names) {
        Number(out, UInt32(name.size()));
        out += name;
    }
    for (size_t i = 0; i < entries.size(); ++i)
        Number(out, lengths.empty() ? UInt32(entries[i].size()) : lengths[i]);
    for (const QByteArray& entry : entries)
        out += entry;
    return out + trailer;
}

// A file entry: the wrapper of a regular file around `contents`.
QByteArray File(const QByteArray& contents)
{
    QByteArray out;
    Number(out, 1);
    Number(out, UInt32(contents.size()));
    return out + contents;
}

const QByteArray kText = R"({\rtf1 one {{\NeXTGraphic a.png \width300 \height150}\'ac} two})";

}  // namespace

// The package a hand lays out: bold text, then one PNG the text names, at
// the size the text gives it (twips, 15 to the pixel).
TEST(RTFDPackage, AHandMadePackageReadsWithItsImage)
{
    const QByteArray flat = Fixture("RichText/bold-and-image.flat-rtfd");
    ASSERT_TRUE(RTFDIsFlatRTFD(Bytes(flat), size_t(flat.size())));
    QTextDocument document;
    std::string reason;
    ASSERT_TRUE(RTFDReadTextDocument(Bytes(flat), size_t(flat.size()), document, &reason)) << reason;
    EXPECT_EQ(document.toPlainText(), QString::fromUtf16(u"Bold words\n\uFFFC\nplain end"));
    EXPECT_TRUE(document.begin().begin().fragment().charFormat().font().bold());

    const QTextCharFormat image = document.begin().next().begin().fragment().charFormat();
    ASSERT_TRUE(image.isImageFormat());
    EXPECT_EQ(image.toImageFormat().name(), "red dot.png");
    EXPECT_EQ(image.toImageFormat().width(), 80);
    EXPECT_EQ(image.toImageFormat().height(), 60);
    EXPECT_EQ(document.resource(QTextDocument::ImageResource, QUrl("red dot.png")).toByteArray(),
              Fixture("RichText/red-dot.png"));
    EXPECT_FALSE(document.lastBlock().begin().fragment().charFormat().font().bold());
}

// Whatever does not add up is refused whole, with its reason, and the
// document the text view holds stays as it was.
TEST(RTFDPackage, DamagedPackagesAreRefused)
{
    const QByteArray text = File(kText);
    const QByteArray png = File(Fixture("RichText/red-dot.png"));
    const auto many = [&] {
        std::vector<QByteArray> names, entries;
        for (size_t i = 0; i <= kRTFDMaximumEntries; ++i) {
            names.push_back("f" + QByteArray::number(qulonglong(i)));
            entries.push_back(File("x"));
        }
        return Build(3, names, entries);
    };
    const struct {
        const char* name;
        QByteArray data;
        const char* reason;
    } cases[] = {
        {"neither RTFD nor RTF", "plain words", "not RTF"},
        {"cut after the magic", QByteArray("rtfd\0\0\0\0", 8), "no folder"},
        {"a file, not a folder", Build(1, {"TXT.rtf"}, {text}), "no folder"},
        {"too many entries", many(), "too many entries"},
        {"a name with a slash", Build(3, {"TXT.rtf", "../a.png"}, {text, png}), "not a plain file name"},
        {"a name of dots", Build(3, {"TXT.rtf", ".."}, {text, png}), "not a plain file name"},
        {"a name that is not UTF-8", Build(3, {"TXT.rtf", "\xff.png"}, {text, png}), "not a plain file name"},
        {"one name twice", Build(3, {"TXT.rtf", "a.png", "a.png"}, {text, png, png}), "same name"},
        {"a byte too many", Build(3, {"TXT.rtf"}, {text}, {}, "x"), "do not add up"},
        {"a length past the end", Build(3, {"TXT.rtf"}, {text}, {UInt32(text.size()) + 9}), "do not add up"},
        {"lengths cut short", QByteArray("rtfd\0\0\0\0\3\0\0\0\1\0\0\0\7\0\0\0TXT.rtf", 27), "cut short"},
        {"a folder inside", Build(3, {"TXT.rtf", "sub"}, {text, QByteArray("\3\0\0\0\0\0\0\0", 8)}), "not a file"},
        {"no text", Build(3, {"a.png"}, {png}), "no TXT.rtf"},
        {"text that is not RTF", Build(3, {"TXT.rtf"}, {File("words")}), "not RTF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTextDocument document;
        document.setPlainText("kept");
        std::string reason;
        EXPECT_FALSE(RTFDReadTextDocument(Bytes(c.data), size_t(c.data.size()), document, &reason));
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        EXPECT_EQ(document.toPlainText(), "kept");
    }
}

// What a package may hold beside its text: the folder's own entries,
// files no text names, an attachment without its file; and plain RTF
// where RTFD was expected.
TEST(RTFDPackage, ReadsWhatTheTextNames)
{
    const QByteArray png = Fixture("RichText/red-dot.png");
    const QByteArray preferred = QByteArray("\1\0\0\0\5\0\0\0Notes", 13);
    const struct {
        const char* name;
        QByteArray data;
        std::u16string text;
        size_t attachments;
        size_t files;
    } cases[] = {
        {"the image named", Build(3, {"TXT.rtf", "a.png"}, {File(kText), File(png)}), u"one \uFFFC two", 1, 1},
        {"the folder's own names passed over",
         Build(3, {"__@PreferredName@__", "TXT.rtf", "a.png"}, {preferred, File(kText), File(png)}), u"one \uFFFC two",
         1, 1},
        {"entries that are their bytes alone", Build(3, {"TXT.rtf", "a.png"}, {kText, png}), u"one \uFFFC two", 1, 1},
        {"a file no text names", Build(3, {"TXT.rtf", "a.png", "b.png"}, {File(kText), File(png), File(png)}),
         u"one \uFFFC two", 1, 1},
        {"the image missing", Build(3, {"TXT.rtf"}, {File(kText)}), u"one \uFFFC two", 0, 0},
        {"plain RTF", kText, u"one \uFFFC two", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RTFDPackage package;
        std::string reason;
        ASSERT_TRUE(RTFDReadPackage(Bytes(c.data), size_t(c.data.size()), package, &reason)) << reason;
        EXPECT_EQ(package.document.text, c.text);
        EXPECT_EQ(package.document.attachments.size(), c.attachments);
        EXPECT_EQ(package.files.size(), c.files);
        if (c.files == 1) {
            EXPECT_EQ(package.files.begin()->second, png);
        }
    }
    // The plain text leaves attachments out.
    CFStringRef plain = RTFCopyPlainText(Bytes(kText), size_t(kText.size()), nullptr);
    EXPECT_EQ(CFStringGetLength(plain), 8);  // "one  two"
    CFRelease(plain);
}

// A package written and read back is the same document with the same
// files, each once; names that cannot be files become ones that can.
TEST(RTFDPackage, WrittenPackagesReadBackTheSame)
{
    RTFDPackage package;
    RTFDocument& document = package.document;
    document.fonts.push_back({0, u"Helvetica", 0});
    document.formats.push_back({});
    document.runStarts.push_back({0, 0});
    document.text = u"a\uFFFCb\uFFFC\uFFFCc\uFFFC";
    document.attachments = {
        {1, u"x.png", 150, 30}, {3, u"x.png", 0, 0}, {4, u"caf\u00E9 {1}.png", 15, 15}, {6, u"missing.png", 15, 15}};
    package.files = {{u"x.png", "first"}, {u"caf\u00E9 {1}.png", "second"}, {u"unnamed.png", "third"}};

    const QByteArray flat = RTFDWritePackage(package);
    RTFDPackage reread;
    std::string reason;
    ASSERT_TRUE(RTFDReadPackage(Bytes(flat), size_t(flat.size()), reread, &reason)) << reason;
    EXPECT_EQ(reread.document.text, document.text);
    const std::vector<RTFAttachment> kept(document.attachments.begin(), document.attachments.begin() + 3);
    EXPECT_EQ(reread.document.attachments, kept);
    EXPECT_EQ(reread.files,
              (std::map<std::u16string, QByteArray>{{u"x.png", "first"}, {u"caf\u00E9 {1}.png", "second"}}));
    EXPECT_EQ(RTFDWritePackage(reread), flat);

    const struct {
        std::u16string name;
        std::u16string file;
    } names[] = {
        {u"dot.png", u"dot.png"},
        {u"/tmp/pictures/dot.png", u"dot.png"},
        {u"  spaced.png ", u"spaced.png"},
        {u"", u"Attachment"},
        {u"..", u"Attachment"},
        {u"TXT.rtf", u"Attachment"},
        {u"__@PreferredName@__", u"Attachment"},
        {std::u16string(300, u'\u00E9'), std::u16string(127, u'\u00E9')},
    };
    for (const auto& n : names)
        EXPECT_EQ(RTFDFileNameFor(n.name), n.file);
}
