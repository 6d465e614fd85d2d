// Writes the whole screen of the X server in DISPLAY to a PNG file, as the
// server composes it (every window on it, the desktop picture under them).
// With a golden picture, also compares the screen (within `rect`, x,y,w,h,
// when given) with the golden's same rectangle: every channel within the
// tolerance (default 8) but for a few pixels (0.2 %: glyph edges), else the
// exit status is 3 and the count of differing pixels is written.
// Usage: brindlet-screen-grab <file.png> [<golden.png> [x,y,w,h [tolerance]]]
#include <QImage>
#include <QString>
#include <QStringList>

#include <algorithm>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int Compare(const QImage& screen, const char* goldenPath, const char* rectText, int tolerance)
{
    const QImage golden = QImage(QString::fromLocal8Bit(goldenPath)).convertToFormat(QImage::Format_RGB32);
    if (golden.isNull()) {
        std::fprintf(stderr, "no golden %s\n", goldenPath);
        return 3;
    }
    QRect rect(0, 0, screen.width(), screen.height());
    if (rectText != nullptr) {
        const QStringList parts = QString::fromLatin1(rectText).split(QLatin1Char(','));
        if (parts.size() == 4)
            rect = QRect(parts[0].toInt(), parts[1].toInt(), parts[2].toInt(), parts[3].toInt());
    }
    rect = rect.intersected(QRect(0, 0, screen.width(), screen.height()))
               .intersected(QRect(0, 0, golden.width(), golden.height()));
    long differing = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QRgb a = screen.pixel(x, y), b = golden.pixel(x, y);
            const int difference =
                std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
            differing += difference > tolerance;
        }
    const long allowed = long(0.002 * rect.width() * rect.height());
    std::printf("%ld pixels differ from %s\n", differing, goldenPath);
    return differing > allowed ? 3 : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 5) {
        std::fprintf(stderr, "usage: %s <file.png> [<golden.png> [x,y,w,h [tolerance]]]\n", argv[0]);
        return 2;
    }
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "no X server\n");
        return 1;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&screens);
    const xcb_screen_t* screen = screens.data;
    if (screen == nullptr || screen->root_depth != 24) {
        std::fprintf(stderr, "only screens of depth 24 are read\n");
        xcb_disconnect(connection);
        return 1;
    }
    const int width = screen->width_in_pixels;
    const int height = screen->height_in_pixels;
    xcb_get_image_reply_t* reply =
        xcb_get_image_reply(connection,
                            xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0, uint16_t(width),
                                          uint16_t(height), ~0u),
                            nullptr);
    if (reply == nullptr) {
        std::fprintf(stderr, "the screen could not be read\n");
        xcb_disconnect(connection);
        return 1;
    }
    // 32 bits a pixel, blue first: the server's layout on a depth-24 screen.
    const uint8_t* pixels = xcb_get_image_data(reply);
    const int length = xcb_get_image_data_length(reply);
    if (length < width * height * 4) {
        std::fprintf(stderr, "the screen's image is short\n");
        std::free(reply);
        xcb_disconnect(connection);
        return 1;
    }
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        std::memcpy(image.scanLine(y), pixels + size_t(y) * width * 4, size_t(width) * 4);
    std::free(reply);
    xcb_disconnect(connection);
    if (!image.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "%s could not be written\n", argv[1]);
        return 1;
    }
    if (argc >= 3)
        return Compare(image, argv[2], argc >= 4 ? argv[3] : nullptr, argc >= 5 ? std::atoi(argv[4]) : 8);
    return 0;
}
