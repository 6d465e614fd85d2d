#include "RTFDPackage.h"

#include "RTFWriter.h"

#include <QString>

#include <algorithm>
#include <cstring>
#include <set>
#include <string_view>
#include <vector>

namespace {

constexpr char kMagic[] = "rtfd";
constexpr UInt32 kFolderWrapper = 3;
constexpr UInt32 kFileWrapper = 1;

// Reads little-endian numbers and byte runs, never past the end.
class Cursor {
public:
    Cursor(const UInt8* bytes, size_t length) : p_(bytes), end_(bytes + length) {}

    bool Number(UInt32& value)
    {
        if (Left() < 4)
            return false;
        value = UInt32(p_[0]) | UInt32(p_[1]) << 8 | UInt32(p_[2]) << 16 | UInt32(p_[3]) << 24;
        p_ += 4;
        return true;
    }

    bool Bytes(size_t count, const UInt8*& start)
    {
        if (Left() < count)
            return false;
        start = p_;
        p_ += count;
        return true;
    }

    size_t Left() const { return size_t(end_ - p_); }

private:
    const UInt8* p_;
    const UInt8* end_;
};

void AppendNumber(QByteArray& out, UInt32 value)
{
    const char bytes[4] = {char(value & 0xFF), char(value >> 8 & 0xFF), char(value >> 16 & 0xFF),
                           char(value >> 24 & 0xFF)};
    out.append(bytes, 4);
}

bool Fail(std::string* reason, const char* why)
{
    if (reason)
        *reason = why;
    return false;
}

// A name of the folder as a file name of ours; empty when it is none.
std::u16string EntryName(const UInt8* bytes, size_t length)
{
    if (length == 0 || length > kRTFDMaximumNameBytes || std::memchr(bytes, 0, length) != nullptr)
        return {};
    const QByteArray utf8(reinterpret_cast<const char*>(bytes), qsizetype(length));
    const QString name = QString::fromUtf8(utf8);
    // Bytes that are not UTF-8 do not come back the same.
    if (name.toUtf8() != utf8 || name.contains(u'/') || name == u"." || name == u"..")
        return {};
    return name.toStdU16String();
}

// The bytes of one entry: a file wrapper's contents. An entry that does not
// begin as a wrapper is read as the file's bytes themselves, so that a
// writer that leaves the wrapper out still loses no image.
bool EntryContents(const UInt8* bytes, size_t length, QByteArray& contents)
{
    Cursor cursor(bytes, length);
    UInt32 kind = 0, size = 0;
    const UInt8* start = nullptr;
    if (cursor.Number(kind) && kind == kFileWrapper && cursor.Number(size) && cursor.Left() == size &&
        cursor.Bytes(size, start)) {
        contents = QByteArray(reinterpret_cast<const char*>(start), qsizetype(size));
        return true;
    }
    if (length >= 4 && (kind == kFolderWrapper || kind == kFileWrapper))
        return false;  // a folder inside, or a wrapper that does not add up
    contents = QByteArray(reinterpret_cast<const char*>(bytes), qsizetype(length));
    return true;
}

struct Entry {
    std::u16string name;
    UInt32 length = 0;
};

bool ReadFolder(Cursor& cursor, std::map<std::u16string, QByteArray>& files, std::string* reason)
{
    UInt32 kind = 0, count = 0;
    if (!cursor.Number(kind) || kind != kFolderWrapper)
        return Fail(reason, "The RTFD data holds no folder.");
    if (!cursor.Number(count) || count > kRTFDMaximumEntries)
        return Fail(reason, "The RTFD folder holds too many entries.");
    std::vector<Entry> entries(count);
    std::set<std::u16string> seen;
    for (Entry& entry : entries) {
        UInt32 length = 0;
        const UInt8* name = nullptr;
        if (!cursor.Number(length) || length > kRTFDMaximumNameBytes || !cursor.Bytes(length, name))
            return Fail(reason, "An RTFD entry's name is cut short or too long.");
        entry.name = EntryName(name, length);
        // The wrapper's own entries ("__@PreferredName@__") hold no file of the text.
        const std::string_view raw(reinterpret_cast<const char*>(name), length);
        if (raw.starts_with("__@"))
            entry.name.clear();
        else if (entry.name.empty())
            return Fail(reason, "An RTFD entry's name is not a plain file name.");
        else if (!seen.insert(entry.name).second)
            return Fail(reason, "Two RTFD entries have the same name.");
    }
    size_t total = 0;
    for (Entry& entry : entries) {
        if (!cursor.Number(entry.length))
            return Fail(reason, "The RTFD entries' lengths are cut short.");
        total += entry.length;
    }
    if (total != cursor.Left())
        return Fail(reason, "The RTFD entries do not add up to the data.");
    for (const Entry& entry : entries) {
        const UInt8* start = nullptr;
        cursor.Bytes(entry.length, start);
        QByteArray contents;
        if (entry.name.empty())
            continue;
        if (!EntryContents(start, entry.length, contents))
            return Fail(reason, "An RTFD entry is not a file.");
        files.emplace(entry.name, std::move(contents));
    }
    return true;
}

}  // namespace

bool RTFDIsFlatRTFD(const UInt8* bytes, size_t length)
{
    return bytes != nullptr && length >= 8 && std::memcmp(bytes, kMagic, 4) == 0;
}

bool RTFDReadPackage(const UInt8* bytes, size_t length, RTFDPackage& package, std::string* reason)
{
    package = RTFDPackage();
    if (bytes == nullptr)
        length = 0;
    if (length > kRTFDMaximumSize)
        return Fail(reason, "The RTFD data is too large.");
    if (!RTFDIsFlatRTFD(bytes, length)) {
        // Plain RTF where RTFD was expected: a package of the text alone.
        if (!RTFReadDocument(bytes, length, package.document, reason))
            return false;
        package.document.attachments.clear();
        return true;
    }
    Cursor cursor(bytes, length);
    UInt32 magic = 0, version = 0;
    cursor.Number(magic);
    cursor.Number(version);
    std::map<std::u16string, QByteArray> files;
    if (!ReadFolder(cursor, files, reason))
        return false;
    const auto text = files.find(QString::fromLatin1(kRTFDTextFileName).toStdU16String());
    if (text == files.end())
        return Fail(reason, "The RTFD data holds no TXT.rtf.");
    const QByteArray rtf = text->second;
    files.erase(text);
    if (!RTFReadDocument(reinterpret_cast<const UInt8*>(rtf.constData()), size_t(rtf.size()), package.document, reason))
        return false;
    std::vector<RTFAttachment>& attachments = package.document.attachments;
    std::erase_if(attachments, [&files](const RTFAttachment& a) { return files.find(a.fileName) == files.end(); });
    for (const RTFAttachment& attachment : attachments)
        package.files.emplace(attachment.fileName, files.at(attachment.fileName));
    return true;
}

std::u16string RTFDFileNameFor(std::u16string_view name)
{
    const size_t slash = name.find_last_of(u'/');
    if (slash != std::u16string_view::npos)
        name.remove_prefix(slash + 1);
    name.remove_prefix(std::min(name.find_first_not_of(u' '), name.size()));
    name = name.substr(0, name.find_last_not_of(u' ') + 1);
    QString result = QString::fromStdU16String(std::u16string(name)).remove(QChar(0));
    // Whole characters only, within the limit of a name's bytes.
    while (result.toUtf8().size() > qsizetype(kRTFDMaximumNameBytes))
        result.chop(result.size() >= 2 && result.at(result.size() - 1).isLowSurrogate() ? 2 : 1);
    // Spaces only, as the text's names are read.
    while (result.endsWith(u' '))
        result.chop(1);
    if (result.isEmpty() || result == u"." || result == u".." || result.startsWith(u"__@") ||
        result == QLatin1String(kRTFDTextFileName))
        result = QStringLiteral("Attachment");
    return result.toStdU16String();
}

QByteArray RTFDWritePackage(const RTFDPackage& package)
{
    RTFDocument document = package.document;
    // Each file once, in the order the text names them; an attachment
    // without its file, or under a name the folder cannot hold, is text.
    std::vector<std::u16string> names;
    std::erase_if(document.attachments, [&](const RTFAttachment& attachment) {
        if (package.files.find(attachment.fileName) == package.files.end() ||
            RTFDFileNameFor(attachment.fileName) != attachment.fileName)
            return true;
        if (std::find(names.begin(), names.end(), attachment.fileName) == names.end())
            names.push_back(attachment.fileName);
        return false;
    });
    const std::string rtf = RTFWriteDocument(document);

    std::vector<std::pair<QByteArray, QByteArray>> entries;
    entries.emplace_back(QByteArray(kRTFDTextFileName), QByteArray(rtf.data(), qsizetype(rtf.size())));
    for (const std::u16string& name : names)
        entries.emplace_back(QString::fromStdU16String(name).toUtf8(), package.files.at(name));

    QByteArray out(kMagic, 4);
    AppendNumber(out, 0);
    AppendNumber(out, kFolderWrapper);
    AppendNumber(out, UInt32(entries.size()));
    for (const auto& [name, contents] : entries) {
        AppendNumber(out, UInt32(name.size()));
        out.append(name);
    }
    for (const auto& [name, contents] : entries)
        AppendNumber(out, UInt32(8 + contents.size()));
    for (const auto& [name, contents] : entries) {
        AppendNumber(out, kFileWrapper);
        AppendNumber(out, UInt32(contents.size()));
        out.append(contents);
    }
    return out;
}

RTFDPackage RTFDPackageSubrange(const RTFDPackage& package, size_t from, size_t to)
{
    const RTFDocument& whole = package.document;
    to = std::min(to, whole.text.size());
    from = std::min(from, to);
    if (from == 0 && to == whole.text.size())
        return package;
    RTFDPackage part;
    RTFDocument& document = part.document;
    document.encoding = whole.encoding;
    document.fonts = whole.fonts;
    document.colors = whole.colors;
    document.formats = whole.formats;
    document.text = whole.text.substr(from, to - from);
    // The run in force at `from` starts the part; the others keep their places.
    const std::vector<RTFRunStart>& runs = whole.runStarts;
    for (size_t i = 0; i < runs.size(); ++i) {
        const size_t end = i + 1 < runs.size() ? runs[i + 1].start : whole.text.size();
        if (end <= from || runs[i].start >= to || runs[i].start >= end)
            continue;
        document.runStarts.push_back({UInt32(std::max<size_t>(runs[i].start, from) - from), runs[i].format});
    }
    for (const RTFAttachment& attachment : whole.attachments) {
        if (attachment.position < from || attachment.position >= to)
            continue;
        RTFAttachment moved = attachment;
        moved.position = UInt32(attachment.position - from);
        document.attachments.push_back(moved);
        if (const auto file = package.files.find(attachment.fileName); file != package.files.end())
            part.files.emplace(file->first, file->second);
    }
    return part;
}
