// The helper's HUD panel and its menu-bar item, in the helper's own bundle:
// the close box that sits half over the panel's top-left corner, the grow
// box at its bottom right, the arrow of the filter pop-up, the sheen laid
// over the panel and over each section's header ("gradient", stretched to
// whatever it covers), the info mark, and the status item's icon.
//
// The panel is a dark translucent blue, so the marks on it are white with a
// soft dark edge. The status item's icon is drawn for a tray of any colour:
// a white sheet with ticked lines and a dark outline.
#include "ArtworkPainting.h"

namespace artwork {

namespace {

QPainterPath Disc(QPointF centre, qreal radius)
{
    QPainterPath path;
    path.addEllipse(centre, radius, radius);
    return path;
}

// A dark glossy disc with a white cross, the classic HUD close box.
void PaintHUDClose(Canvas& canvas)
{
    QPainter& p = canvas.painter;
    const QPointF centre = canvas.Bounds().center();
    const QPainterPath disc = Disc(centre, 8.5);
    canvas.Shadow(disc, QPointF(0, 1), 1.5, Grey(0.0, 0.5));
    p.setPen(QPen(Grey(1.0, 0.9), 1.4));
    p.setBrush(Vertical(canvas.Bounds(), {{0, Grey(0.42)}, {0.5, Grey(0.16)}, {1, Grey(0.05)}}));
    p.drawPath(disc);
    p.setPen(QPen(Grey(1.0), 2.0, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(centre + QPointF(-3.4, -3.4), centre + QPointF(3.4, 3.4));
    p.drawLine(centre + QPointF(3.4, -3.4), centre + QPointF(-3.4, 3.4));
}

// Three ridges in the corner, white over a dark edge.
void PaintHUDGrowBox(Canvas& canvas)
{
    QPainter& p = canvas.painter;
    for (int i = 0; i < 3; ++i) {
        const qreal d = 3.5 + 3.5 * i;
        p.setPen(QPen(Grey(0.0, 0.5), 1.3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(12.5 - d, 12), QPointF(12, 12.5 - d));
        p.setPen(QPen(Grey(1.0, 0.85), 1.0, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(12.5 - d - 0.8, 11.2), QPointF(11.2, 12.5 - d - 0.8));
    }
}

// A small white triangle pointing down, with a shadow under it.
void PaintPopupArrow(Canvas& canvas)
{
    QPainter& p = canvas.painter;
    QPainterPath arrow;
    arrow.moveTo(1, 3);
    arrow.lineTo(8, 3);
    arrow.lineTo(4.5, 7.5);
    arrow.closeSubpath();
    canvas.Shadow(arrow, QPointF(0, 1), 0.5, Grey(0.0, 0.6));
    p.setPen(Qt::NoPen);
    p.setBrush(Grey(1.0));
    p.drawPath(arrow);
}

// The sheen: a bright top fading out by the middle, a faint dark foot.
// Stretched over the panel and the headers, so nothing changes along x.
void PaintGradient(Canvas& canvas)
{
    const QRectF bounds = canvas.Bounds();
    canvas.painter.fillRect(
        bounds,
        Vertical(bounds, {{0, Grey(1.0, 0.55)}, {0.08, Grey(1.0, 0.28)}, {0.5, Grey(1.0, 0.0)}, {1, Grey(0.0, 0.28)}}));
}

// A white disc with a dark "i".
void PaintInfo(Canvas& canvas)
{
    QPainter& p = canvas.painter;
    const QPointF centre = canvas.Bounds().center();
    const QPainterPath disc = Disc(centre, 6.5);
    canvas.Shadow(disc, QPointF(0, 0.5), 1, Grey(0.0, 0.45));
    p.setPen(Qt::NoPen);
    p.setBrush(Grey(1.0, 0.95));
    p.drawPath(disc);
    p.setBrush(Rgb(0.10, 0.20, 0.55));
    p.drawPath(Disc(centre + QPointF(0, -3.2), 1.1));
    p.drawRoundedRect(QRectF(centre.x() - 1, centre.y() - 1.2, 2, 5.2), 0.8, 0.8);
}

// The tray's icon: a sheet with three ticked lines.
void PaintStatusItem(Canvas& canvas)
{
    QPainter& p = canvas.painter;
    const QRectF sheet(4, 2.5, 14, 17);
    const QPainterPath page = RoundedRect(sheet, 2);
    canvas.Shadow(page, QPointF(0, 0.5), 1, Grey(0.0, 0.5));
    p.setPen(QPen(Grey(0.15), 1.2));
    p.setBrush(Vertical(sheet, {{0, Grey(1.0)}, {1, Grey(0.86)}}));
    p.drawPath(page);
    for (int line = 0; line < 3; ++line) {
        const qreal y = 7 + 4.5 * line;
        p.setPen(QPen(Rgb(0.10, 0.45, 0.85), 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPainterPath tick;
        tick.moveTo(6.3, y);
        tick.lineTo(7.5, y + 1.2);
        tick.lineTo(9.5, y - 1.3);
        p.setBrush(Qt::NoBrush);
        p.drawPath(tick);
        p.setPen(QPen(Grey(0.3), 1.2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(11, y), QPointF(15.5, y));
    }
}

}  // namespace

void WriteHelperHUDImages(const std::filesystem::path& images)
{
    WriteImage(images, "close", 22, 22, PaintHUDClose);
    WriteImage(images, "growbox", 13, 13, PaintHUDGrowBox);
    WriteImage(images, "popup_arrow", 9, 9, PaintPopupArrow);
    WriteImage(images, "gradient", 8, 64, PaintGradient);
    WriteImage(images, "info", 16, 16, PaintInfo);
}

void WriteHelperStatusItemImage(const std::filesystem::path& resources)
{
    WriteImage(resources, "statusitem", 22, 22, PaintStatusItem);
}

}  // namespace artwork
