#include "QuickLook.h"

#include <CarbonCore/CarbonEventLoop.h>
#include <CoreFoundation/CFURL.h>
#include <CoreGraphics/CGImageQt.h>
#include <Support/FileAccess.h>
#include <Support/Paths.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QImageReader>
#include <QThreadPool>
#include <QUrl>

#include <climits>
#include <condition_variable>
#include <mutex>
#include <sys/stat.h>

const CFStringRef kQLThumbnailOptionIconModeKey = CFSTR("IconMode");

namespace {

std::string PathOf(CFURLRef url)
{
    UInt8 path[PATH_MAX];
    if (url == nullptr || !CFURLGetFileSystemRepresentation(url, true, path, sizeof path))
        return std::string();
    return reinterpret_cast<const char*>(path);
}

// The image of `bytes` scaled to fit `box` (never up); null when the bytes
// hold no image of a kind Qt reads or one larger than the pixel limit.
QImage DecodeScaled(const std::vector<unsigned char>& contents, QSize box)
{
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(contents.data()),
                                               static_cast<qsizetype>(contents.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty() ||
        static_cast<size_t>(size.width()) * static_cast<size_t>(size.height()) > kQLMaximumImagePixels)
        return QImage();
    QSize scaled = size;
    if (scaled.width() > box.width() || scaled.height() > box.height())
        scaled = size.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    reader.setScaledSize(scaled);
    QImage image = reader.read();
    if (!image.isNull() && image.size() != scaled)
        image = image.scaled(scaled, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

// A fresh thumbnail of the freedesktop cache for the file, else null.
QImage CachedThumbnail(const std::string& path, const struct stat& info, QSize box)
{
    const QByteArray uri = QUrl::fromLocalFile(QString::fromStdString(path)).toEncoded();
    const QString name = QString::fromLatin1(QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex()) + ".png";
    const std::string folder = Paths::CacheHome() + "/thumbnails/";
    for (const char* size : {"normal", "large", "x-large", "xx-large"}) {
        std::vector<unsigned char> contents;
        const std::string file = folder + size + "/" + name.toStdString();
        if (FileAccess::ReadRegularFile(file, FileAccess::kImageLimit, &contents) != 0)
            continue;
        QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(contents.data()),
                                                   static_cast<qsizetype>(contents.size()));
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, "png");
        const QSize cached = reader.size();
        if (!cached.isValid() || static_cast<size_t>(cached.width()) * cached.height() > kQLMaximumImagePixels)
            continue;
        QImage image = reader.read();
        // The cache records what it was made from; another time is stale.
        if (image.isNull() || image.text("Thumb::MTime") != QString::number(static_cast<long long>(info.st_mtime)))
            continue;
        if (image.width() > box.width() || image.height() > box.height())
            image = image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        return image;
    }
    return QImage();
}

QThreadPool& Pool()
{
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(2);
        return made;
    }();
    return *pool;
}

struct Delivery {
    CGImageRef image;
    std::function<void(CGImageRef)> done;
};

void Deliver(EventLoopTimerRef timer, void* userData)
{
    RemoveEventLoopTimer(timer);
    auto* delivery = static_cast<Delivery*>(userData);
    delivery->done(delivery->image);
    if (delivery->image != nullptr)
        CGImageRelease(delivery->image);
    delete delivery;
}

}  // namespace

CGImageRef QLThumbnailImageCreate(CFAllocatorRef, CFURLRef url, CGSize maxThumbnailSize, CFDictionaryRef)
{
    const std::string path = PathOf(url);
    const QSize box(std::max(1, static_cast<int>(maxThumbnailSize.width)),
                    std::max(1, static_cast<int>(maxThumbnailSize.height)));
    struct stat info;
    if (path.empty() || stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return nullptr;
    QImage image = CachedThumbnail(path, info, box);
    if (image.isNull()) {
        std::vector<unsigned char> contents;
        if (FileAccess::ReadRegularFile(path, FileAccess::kImageLimit, &contents) != 0)
            return nullptr;
        image = DecodeScaled(contents, box);
    }
    return image.isNull() ? nullptr : CGImageCreateWithQImage(image);
}

void QLThumbnailRequest(CFURLRef url, CGSize maxThumbnailSize, std::function<void(CGImageRef)> done)
{
    if (url == nullptr || !done)
        return;
    CFURLRef held = static_cast<CFURLRef>(CFRetain(url));
    EventLoopRef mainLoop = GetMainEventLoop();
    Pool().start([held, maxThumbnailSize, done = std::move(done), mainLoop]() mutable {
        CGImageRef image = QLThumbnailImageCreate(nullptr, held, maxThumbnailSize, nullptr);
        CFRelease(held);
        InstallEventLoopTimer(mainLoop, 0.0, 0.0, Deliver, new Delivery{image, std::move(done)}, nullptr);
    });
}

void QLThumbnailWaitForRequests()
{
    Pool().waitForDone();
}
