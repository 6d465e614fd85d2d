// The Qt form of a drag: the private type that carries a drag of ours
// whole, and the files, text and images other programs read, both ways.
#include "DragInternal.h"

#include <QBuffer>
#include <QDataStream>
#include <QImage>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <cstring>
#include <unistd.h>

using namespace dragmanager;
// ---- the Qt form of a drag ----

namespace {

// This process as the private type names it: its id, and a number drawn at
// start so that a process of another PID namespace with the same id (a
// sandboxed copy) is still another process.
struct ProcessTag {
    quint64 pid;
    quint64 nonce;
};

const ProcessTag& ThisProcess()
{
    static const ProcessTag tag = {quint64(getpid()), QRandomGenerator::system()->generate64()};
    return tag;
}

constexpr quint32 kPayloadMagic = 0x42445247;  // "BDRG"
constexpr quint32 kPayloadVersion = 1;
// Bounds on what the private type may claim (outside data).
constexpr quint32 kMaxItems = 4096;
constexpr quint32 kMaxFlavors = 256;
constexpr qint64 kMaxFlavorBytes = 256LL << 20;

QByteArray Bytes(const OpaqueDragRef::Flavor& flavor)
{
    return QByteArray(reinterpret_cast<const char*>(flavor.data.data()), qsizetype(flavor.data.size()));
}

QByteArray EncodePrivate(DragRef drag)
{
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::BigEndian);
    out << kPayloadMagic << kPayloadVersion << ThisProcess().pid << ThisProcess().nonce << quint32(drag->items.size());
    for (const auto& item : drag->items) {
        out << quint32(item.reference) << qint16(item.bounds.top) << qint16(item.bounds.left)
            << qint16(item.bounds.bottom) << qint16(item.bounds.right) << quint32(item.flavors.size());
        for (const auto& flavor : item.flavors) {
            out << quint32(flavor.type) << quint32(flavor.flags);
            out.writeBytes(reinterpret_cast<const char*>(flavor.data.data()), qint64(flavor.data.size()));
        }
    }
    return payload;
}

// The items of the private type when this process wrote it; false for
// another process's (whose flavours we never show) or malformed data.
bool DecodePrivate(const QByteArray& payload, DragRef drag)
{
    QDataStream in(payload);
    in.setByteOrder(QDataStream::BigEndian);
    quint32 magic = 0, version = 0, count = 0;
    quint64 pid = 0, nonce = 0;
    in >> magic >> version >> pid >> nonce >> count;
    if (in.status() != QDataStream::Ok || magic != kPayloadMagic || version != kPayloadVersion)
        return false;
    if (pid != ThisProcess().pid || nonce != ThisProcess().nonce || count > kMaxItems)
        return false;
    std::vector<OpaqueDragRef::Item> items;
    for (quint32 i = 0; i < count; ++i) {
        quint32 reference = 0, flavors = 0;
        qint16 top = 0, left = 0, bottom = 0, right = 0;
        in >> reference >> top >> left >> bottom >> right >> flavors;
        if (in.status() != QDataStream::Ok || flavors > kMaxFlavors)
            return false;
        OpaqueDragRef::Item item = {reference, Rect{top, left, bottom, right}, {}};
        for (quint32 f = 0; f < flavors; ++f) {
            quint32 type = 0, flags = 0, size = 0;
            in >> type >> flags >> size;
            if (in.status() != QDataStream::Ok || qint64(size) > kMaxFlavorBytes ||
                qint64(size) > payload.size() - in.device()->pos())
                return false;
            std::vector<UInt8> data(size);
            if (size > 0 && in.readRawData(reinterpret_cast<char*>(data.data()), int(size)) != int(size))
                return false;
            item.flavors.push_back({type, flags, std::move(data)});
        }
        items.push_back(std::move(item));
    }
    drag->items = std::move(items);
    return true;
}

QString FilePathOf(const OpaqueDragRef::Item& item)
{
    for (const auto& flavor : item.flavors) {
        if (flavor.type == typeFileURL) {
            const QUrl url = QUrl::fromEncoded(Bytes(flavor), QUrl::StrictMode);
            if (url.isValid() && url.isLocalFile())
                return url.toLocalFile();
        } else if (flavor.type == kDragFlavorTypeHFS && flavor.data.size() == sizeof(HFSFlavor)) {
            HFSFlavor record;
            std::memcpy(&record, flavor.data.data(), sizeof record);
            record.fileRef.path[sizeof record.fileRef.path - 1] = 0;
            if (record.fileRef.path[0] == '/')
                return QString::fromUtf8(record.fileRef.path);
        }
    }
    return QString();
}

// The 'hfs ' record of a file, made on arrival; false when the file is not there.
bool MakeHFSFlavor(const QString& path, HFSFlavor* record)
{
    const QByteArray bytes = path.toUtf8();
    HFSFlavor made = {};
    if (FSPathMakeRef(reinterpret_cast<const UInt8*>(bytes.constData()), &made.fileRef, nullptr) != noErr)
        return false;
    FSCatalogInfo info = {};
    if (FSGetCatalogInfo(&made.fileRef, kFSCatInfoFinderInfo, &info, nullptr, nullptr, nullptr) == noErr) {
        FileInfo finder;
        std::memcpy(&finder, info.finderInfo, sizeof finder);
        made.fileType = finder.fileType;
        made.fileCreator = finder.fileCreator;
        made.fdFlags = finder.finderFlags;
    }
    *record = made;
    return true;
}

void AddBytes(OpaqueDragRef::Item& item, FlavorType type, const QByteArray& bytes, FlavorFlags flags = 0)
{
    item.flavors.push_back({type, flags, std::vector<UInt8>(bytes.begin(), bytes.end())});
}

// Whether the text only names the files (as a file manager's text does).
bool NamesTheFiles(const QString& text, const QList<QUrl>& files)
{
    const QStringList lines = text.split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts);
    if (lines.isEmpty())
        return true;
    for (const QString& line : lines) {
        const QString trimmed = line.trimmed();
        const bool named = std::any_of(files.begin(), files.end(), [&](const QUrl& url) {
            return trimmed == url.toLocalFile() || trimmed == url.toString() ||
                   trimmed == QString::fromUtf8(url.toEncoded());
        });
        if (!named)
            return false;
    }
    return true;
}

// A drag from another program: one item per file (its URL and its 'hfs '
// record), then one item with the text (unless it only names the files)
// and the images.
void DecodeStandard(const QMimeData* data, DragRef drag)
{
    DragItemRef reference = 1;
    QList<QUrl> files;
    for (const QUrl& url : data->urls()) {
        // Another program's list is taken as far as our own drags go.
        if (!url.isLocalFile() || quint32(files.size()) >= kMaxItems)
            continue;
        files << url;
        OpaqueDragRef::Item item = {reference++, Rect{}, {}};
        AddBytes(item, typeFileURL, url.toEncoded(QUrl::FullyEncoded));
        HFSFlavor record;
        if (MakeHFSFlavor(url.toLocalFile(), &record))
            AddBytes(item, kDragFlavorTypeHFS, QByteArray(reinterpret_cast<const char*>(&record), sizeof record),
                     flavorSystemTranslated);
        drag->items.push_back(std::move(item));
    }
    OpaqueDragRef::Item item = {reference, Rect{}, {}};
    QString text = data->hasText() ? data->text() : QString();
    if (text.isEmpty() && files.isEmpty() && data->hasUrls()) {
        QStringList links;
        for (const QUrl& url : data->urls())
            links << url.toString();
        text = links.join(QLatin1Char('\n'));
    }
    const QByteArray utf8 = text.toUtf8();
    if (!text.isEmpty() && utf8.size() <= kMaxFlavorBytes && (files.isEmpty() || !NamesTheFiles(text, files)))
        AddBytes(item, typeUTF8Text, utf8);
    for (const auto& [mime, type] :
         {std::pair{"image/tiff", kScrapFlavorTypeTIFF}, {"image/png", kScrapFlavorTypePNG}}) {
        const QByteArray image = data->data(QLatin1String(mime));
        if (!image.isEmpty() && image.size() <= kMaxFlavorBytes)
            AddBytes(item, type, image);
    }
    if (!item.flavors.empty())
        drag->items.push_back(std::move(item));
}

}  // namespace

namespace dragmanager {

// An item with a file URL also gets the file's 'hfs ' record, as a drag
// from another program does.
void AddTranslatedFlavors(DragRef drag)
{
    for (auto& item : drag->items) {
        OpaqueDragRef::Flavor* url = FindFlavor(&item, typeFileURL);
        if (!url || FindFlavor(&item, kDragFlavorTypeHFS))
            continue;
        const QUrl parsed = QUrl::fromEncoded(Bytes(*url), QUrl::StrictMode);
        HFSFlavor record;
        if (parsed.isLocalFile() && MakeHFSFlavor(parsed.toLocalFile(), &record))
            AddBytes(item, kDragFlavorTypeHFS, QByteArray(reinterpret_cast<const char*>(&record), sizeof record),
                     flavorSystemTranslated);
    }
}

}  // namespace dragmanager

QMimeData* HIDragCreateMimeData(DragRef theDrag)
{
    DragRef drag = AsDrag(theDrag);
    if (!drag)
        return nullptr;
    auto* data = new DragMimeData(drag);
    data->setData(QLatin1String(kHIDragPrivateMimeType), EncodePrivate(drag));
    QList<QUrl> urls;
    QStringList texts;
    QByteArray png, tiff;
    for (const auto& item : drag->items) {
        const QString path = FilePathOf(item);
        if (!path.isEmpty())
            urls << QUrl::fromLocalFile(path);
        for (const auto& flavor : item.flavors) {
            if (flavor.type == typeUTF8Text)
                texts << QString::fromUtf8(Bytes(flavor));
            else if (flavor.type == kScrapFlavorTypePNG && png.isEmpty())
                png = Bytes(flavor);
            else if (flavor.type == kScrapFlavorTypeTIFF && tiff.isEmpty())
                tiff = Bytes(flavor);
        }
    }
    if (!urls.isEmpty())
        data->setUrls(urls);
    if (!texts.isEmpty())
        data->setText(texts.join(QLatin1Char('\n')));
    // Few programs here read TIFF: a TIFF image travels as PNG as well.
    if (png.isEmpty() && !tiff.isEmpty()) {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!QImage::fromData(tiff, "TIFF").save(&buffer, "PNG"))
            png.clear();
    }
    if (!png.isEmpty())
        data->setData(QStringLiteral("image/png"), png);
    if (!tiff.isEmpty())
        data->setData(QStringLiteral("image/tiff"), tiff);
    return data;
}

DragRef HIDragCreateFromMimeData(const QMimeData* data)
{
    if (!data)
        return nullptr;
    DragRef drag = nullptr;
    NewDrag(&drag);
    const QString privateType = QLatin1String(kHIDragPrivateMimeType);
    if (!(data->hasFormat(privateType) && DecodePrivate(data->data(privateType), drag)))
        DecodeStandard(data, drag);
    if (drag->items.empty()) {
        Destroy(drag);
        return nullptr;
    }
    AddTranslatedFlavors(drag);
    return drag;
}
