// The icons both programs and their two file types show in menus, docks
// and file managers: a freedesktop "hicolor" set under
// "icons/hicolor/<n>x<n>/<context>/<name>.png", at 16 to 512 pixels, and
// the 2x sets "<n>x<n>@2" of 16 to 256 for screens that scale.
//
// Each picture is drawn on a 128-point grid and scaled to the size; at
// 24 pixels and below the small forms leave out what would blur into
// grey: fewer lines, no shadow, thicker strokes.
//
//   org.brindlet.Brindlet          two task-list cards, the front one lined
//   org.brindlet.BrindletHelper    the helper's dark panel of due tasks
//   application-x-brindlet-sheet   a page holding two cards
//   application-x-brindlet-card    a page holding one card
#include "ArtworkPainting.h"

#include <QTransform>

#include <string>

namespace artwork {

namespace {

constexpr qreal kGrid = 128;

struct IconPainter {
    Canvas& canvas;
    qreal pixels;  // the picture's side in pixels

    bool Small() const { return pixels <= 24; }
    // The grid's units in the canvas's points.
    qreal Unit() const { return pixels / canvas.scale / kGrid; }

    // A shadow under `shape` (drawn on the grid), left out at small sizes.
    void Shadow(const QPainterPath& shape, qreal drop, qreal blur, qreal alpha)
    {
        if (Small())
            return;
        const QPainterPath placed = QTransform::fromScale(Unit(), Unit()).map(shape);
        canvas.Shadow(placed, QPointF(0, drop * Unit()), blur * Unit(), Grey(0.0, alpha));
    }
};

// A task-list card: golden, lit from the top, with `lines` dark ruled
// lines of tasks.
void PaintCard(IconPainter& icon, QRectF card, int lines, qreal alpha = 1.0)
{
    QPainter& p = icon.canvas.painter;
    const qreal radius = card.width() * 0.14;
    const QPainterPath shape = RoundedRect(card, radius);
    icon.Shadow(shape, card.width() * 0.04, card.width() * 0.08, 0.45 * alpha);
    p.setPen(QPen(Rgb(0.62, 0.46, 0.10, alpha), icon.Small() ? 6 : 1.6));
    p.setBrush(Vertical(card, {{0, Rgb(0.97, 0.86, 0.50, alpha)}, {1, Rgb(0.85, 0.66, 0.22, alpha)}}));
    p.drawPath(shape);
    if (lines == 0)
        return;
    const qreal inset = card.width() * 0.2;
    const qreal top = card.top() + card.height() * (lines == 2 ? 0.36 : 0.28);
    const qreal step = card.height() * (lines == 2 ? 0.3 : 0.22);
    p.setPen(
        QPen(Rgb(0.36, 0.24, 0.05, alpha), icon.Small() ? 10 : card.height() * 0.065, Qt::SolidLine, Qt::RoundCap));
    for (int line = 0; line < lines; ++line) {
        const qreal y = top + line * step;
        p.drawLine(QPointF(card.left() + inset, y), QPointF(card.right() - inset, y));
    }
}

void PaintApplication(IconPainter& icon)
{
    // The card behind, paler, up and to the right.
    PaintCard(icon, QRectF(40, 10, 80, 76), 0, 0.55);
    PaintCard(icon, QRectF(8, 34, 86, 84), icon.Small() ? 2 : 3);
}

// The helper's panel: dark and translucent like its window on the
// desktop, a golden header, and rows of due tasks with their flags.
void PaintHelper(IconPainter& icon)
{
    QPainter& p = icon.canvas.painter;
    const QRectF panel(10, 12, 108, 104);
    const QPainterPath shape = RoundedRect(panel, 16);
    icon.Shadow(shape, 3, 7, 0.5);
    p.setPen(QPen(Grey(0.75, 0.9), icon.Small() ? 5 : 1.6));
    p.setBrush(Vertical(panel, {{0, Grey(0.22, 0.95)}, {1, Grey(0.06, 0.95)}}));
    p.drawPath(shape);
    p.save();
    p.setClipPath(shape);
    p.fillRect(QRectF(panel.left(), panel.top(), panel.width(), 24),
               Vertical(QRectF(0, 12, 1, 24), {{0, Rgb(0.97, 0.84, 0.44)}, {1, Rgb(0.85, 0.64, 0.18)}}));
    p.restore();
    const QColor flags[] = {Rgb(0.93, 0.26, 0.21), Rgb(0.98, 0.78, 0.16), Rgb(0.30, 0.74, 0.35)};
    const int rows = icon.Small() ? 2 : 3;
    for (int row = 0; row < rows; ++row) {
        const qreal y = rows == 2 ? 60 + row * 34 : 54 + row * 22;
        p.setPen(Qt::NoPen);
        p.setBrush(flags[row]);
        p.drawEllipse(QPointF(30, y), icon.Small() ? 10 : 7, icon.Small() ? 10 : 7);
        p.setPen(QPen(Grey(0.92), icon.Small() ? 10 : 6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(icon.Small() ? 50 : 46, y), QPointF(row == 1 ? 86 : 100, y));
    }
}

// A page of paper with its top-right corner folded, the ground of both
// file types' icons.
QRectF PaintPage(IconPainter& icon)
{
    QPainter& p = icon.canvas.painter;
    const QRectF page(18, 6, 92, 116);
    const qreal fold = 26;
    QPainterPath shape;
    shape.moveTo(page.topLeft());
    shape.lineTo(page.right() - fold, page.top());
    shape.lineTo(page.right(), page.top() + fold);
    shape.lineTo(page.bottomRight());
    shape.lineTo(page.bottomLeft());
    shape.closeSubpath();
    icon.Shadow(shape, 2, 5, 0.35);
    p.setPen(QPen(Grey(0.55), icon.Small() ? 5 : 1.5));
    p.setBrush(Vertical(page, {{0, Grey(1.0)}, {1, Grey(0.92)}}));
    p.drawPath(shape);
    QPainterPath corner;
    corner.moveTo(page.right() - fold, page.top());
    corner.lineTo(page.right() - fold, page.top() + fold);
    corner.lineTo(page.right(), page.top() + fold);
    corner.closeSubpath();
    p.setBrush(Grey(0.82));
    p.drawPath(corner);
    return page;
}

void PaintSheetFile(IconPainter& icon)
{
    PaintPage(icon);
    PaintCard(icon, QRectF(54, 38, 46, 44), 0, 0.7);
    PaintCard(icon, QRectF(28, 60, 52, 50), icon.Small() ? 0 : 2);
}

void PaintCardFile(IconPainter& icon)
{
    PaintPage(icon);
    PaintCard(icon, QRectF(30, 44, 68, 64), icon.Small() ? 2 : 3);
}

struct Icon {
    const char* context;
    const char* name;
    void (*paint)(IconPainter&);
};

constexpr Icon kIcons[] = {
    {"apps", "org.brindlet.Brindlet", PaintApplication},
    {"apps", "org.brindlet.BrindletHelper", PaintHelper},
    {"mimetypes", "application-x-brindlet-sheet", PaintSheetFile},
    {"mimetypes", "application-x-brindlet-card", PaintCardFile},
};

constexpr int kSizes[] = {16, 32, 48, 64, 128, 256, 512};
// The largest size a 2x set is written for (the hicolor theme has none above).
constexpr int kLargestDoubled = 256;

void WriteIcon(const std::filesystem::path& hicolor, const Icon& icon, int size, int scale)
{
    const std::string folder = std::to_string(size) + "x" + std::to_string(size) + (scale == 2 ? "@2" : "");
    const QImage image = Render(size, size, scale, [&icon, size, scale](Canvas& canvas) {
        IconPainter painter{canvas, qreal(size * scale)};
        canvas.painter.scale(painter.Unit(), painter.Unit());
        icon.paint(painter);
    });
    // The theme's file names carry no "@2x": the folder says the scale.
    Write(hicolor / folder / icon.context, icon.name, 1, image);
}

}  // namespace

void WriteDesktopIcons(const std::filesystem::path& hicolor)
{
    for (const Icon& icon : kIcons) {
        for (const int size : kSizes) {
            WriteIcon(hicolor, icon, size, 1);
            if (size <= kLargestDoubled)
                WriteIcon(hicolor, icon, size, 2);
        }
    }
}

}  // namespace artwork
