// The preview window over Qt widgets: one window whose page shows an image,
// a text or a file's particulars.
#include "QuickLook.h"

#include <CoreFoundation/CFStringUTF8.h>
#include <CoreFoundation/CFURL.h>
#include <Support/FileAccess.h>

#include <QApplication>
#include <QBuffer>
#include <QDateTime>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMimeDatabase>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QWidget>

#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// How much of a text file the window shows.
constexpr size_t kPreviewTextLimit = size_t(64) << 10;
constexpr int kPanelWidth = 640;
constexpr int kPanelHeight = 480;

// The window: closes on Escape and Space, whatever part has the focus.
class PreviewWindow : public QWidget {
public:
    explicit PreviewWindow(QLPreviewPanel* panel) : panel_(panel)
    {
        setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint);
        setObjectName("QLPreviewPanel");
        resize(kPanelWidth, kPanelHeight);
    }

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Escape && key != Qt::Key_Space)
            return false;
        panel_->orderOut();
        return true;
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (!eventFilter(this, event))
            QWidget::keyPressEvent(event);
    }

private:
    QLPreviewPanel* panel_;
};

// The image of the file at its own size, when it is one within the limits.
QImage ReadImage(const std::string& path)
{
    std::vector<unsigned char> contents;
    if (FileAccess::ReadRegularFile(path, FileAccess::kImageLimit, &contents) != 0)
        return QImage();
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(contents.data()),
                                               static_cast<qsizetype>(contents.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (!size.isValid() || static_cast<size_t>(size.width()) * size.height() > kQLMaximumImagePixels)
        return QImage();
    return reader.read();
}

// The first part of a text file; false when it is none. The open never
// waits on a pipe, and only a regular file is read.
bool ReadText(const std::string& path, QString& text)
{
    const QMimeType type = QMimeDatabase().mimeTypeForFile(QString::fromStdString(path));
    if (!type.inherits("text/plain"))
        return false;
    const int file = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (file < 0)
        return false;
    struct stat info;
    std::string bytes;
    if (fstat(file, &info) == 0 && S_ISREG(info.st_mode)) {
        bytes.resize(kPreviewTextLimit);
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t count = read(file, bytes.data() + done, bytes.size() - done);
            if (count <= 0)
                break;
            done += static_cast<size_t>(count);
        }
        bytes.resize(done);
    } else {
        close(file);
        return false;
    }
    close(file);
    text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    return true;
}

}  // namespace

struct QLPreviewPanel::Widgets {
    PreviewWindow* window = nullptr;
    QStackedLayout* pages = nullptr;
    QLabel* image = nullptr;
    QPlainTextEdit* text = nullptr;
    QLabel* icon = nullptr;
    QLabel* particulars = nullptr;
    QWidget* filePage = nullptr;
};

QLPreviewPanel* QLPreviewPanel::sharedPreviewPanel()
{
    static QLPreviewPanel* panel = new QLPreviewPanel;
    return panel;
}

bool QLPreviewPanel::sharedPreviewPanelExists()
{
    return true;
}

void QLPreviewPanel::setCurrentItem(CFURLRef url, CFStringRef title, const void* owner)
{
    if (url_ != nullptr)
        CFRelease(url_);
    if (title_ != nullptr)
        CFRelease(title_);
    url_ = url != nullptr ? static_cast<CFURLRef>(CFRetain(url)) : nullptr;
    title_ = title != nullptr ? static_cast<CFStringRef>(CFRetain(title)) : nullptr;
    owner_ = url != nullptr ? owner : nullptr;
    Rebuild();
}

void QLPreviewPanel::Rebuild()
{
    kind_ = "file";
    UInt8 buffer[PATH_MAX];
    const std::string path = url_ != nullptr && CFURLGetFileSystemRepresentation(url_, true, buffer, sizeof buffer)
                                 ? std::string(reinterpret_cast<const char*>(buffer))
                                 : std::string();
    QImage image;
    QString text;
    if (!path.empty()) {
        image = ReadImage(path);
        if (!image.isNull())
            kind_ = "image";
        else if (ReadText(path, text))
            kind_ = "text";
    }
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr)
        return;
    if (widgets_ == nullptr) {
        widgets_ = new Widgets;
        widgets_->window = new PreviewWindow(this);
        widgets_->pages = new QStackedLayout(widgets_->window);
        widgets_->image = new QLabel;
        widgets_->image->setAlignment(Qt::AlignCenter);
        widgets_->text = new QPlainTextEdit;
        widgets_->text->setReadOnly(true);
        widgets_->text->installEventFilter(widgets_->window);
        widgets_->filePage = new QWidget;
        auto* column = new QVBoxLayout(widgets_->filePage);
        widgets_->icon = new QLabel;
        widgets_->icon->setAlignment(Qt::AlignCenter);
        widgets_->particulars = new QLabel;
        widgets_->particulars->setAlignment(Qt::AlignCenter);
        column->addStretch();
        column->addWidget(widgets_->icon);
        column->addWidget(widgets_->particulars);
        column->addStretch();
        widgets_->pages->addWidget(widgets_->image);
        widgets_->pages->addWidget(widgets_->text);
        widgets_->pages->addWidget(widgets_->filePage);
    }
    const QString title = title_ != nullptr && CFStringGetLength(title_) > 0
                              ? QString::fromStdString(CFStringToUTF8(title_))
                              : QFileInfo(QString::fromStdString(path)).fileName();
    widgets_->window->setWindowTitle(title);
    if (kind_ == std::string("image")) {
        const QSize room(kPanelWidth - 20, kPanelHeight - 20);
        if (image.width() > room.width() || image.height() > room.height())
            image = image.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        widgets_->image->setPixmap(QPixmap::fromImage(image));
        widgets_->pages->setCurrentWidget(widgets_->image);
    } else if (kind_ == std::string("text")) {
        widgets_->text->setPlainText(text);
        widgets_->pages->setCurrentWidget(widgets_->text);
    } else {
        const QFileInfo info(QString::fromStdString(path));
        const QMimeType type = QMimeDatabase().mimeTypeForFile(info);
        const QIcon icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
        widgets_->icon->setPixmap(icon.pixmap(128, 128));
        const QLocale locale;
        widgets_->particulars->setText(QStringLiteral("%1\n%2\n%3\n%4")
                                           .arg(info.fileName(), type.comment(), locale.formattedDataSize(info.size()),
                                                locale.toString(info.lastModified(), QLocale::ShortFormat)));
        widgets_->pages->setCurrentWidget(widgets_->filePage);
    }
}

void QLPreviewPanel::makeKeyAndOrderFront()
{
    if (widgets_ == nullptr)
        return;
    // In the middle of the screen, as a panel the user called up.
    if (!widgets_->window->isVisible())
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame = widgets_->window->frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            widgets_->window->move(frame.topLeft());
        }
    widgets_->window->show();
    widgets_->window->raise();
    widgets_->window->activateWindow();
}

void QLPreviewPanel::orderOut()
{
    if (widgets_ != nullptr)
        widgets_->window->hide();
    setCurrentItem(nullptr, nullptr, nullptr);
}

bool QLPreviewPanel::isVisible() const
{
    return widgets_ != nullptr && widgets_->window->isVisible();
}

void* QLPreviewPanel::window() const
{
    return widgets_ != nullptr ? widgets_->window : nullptr;
}
