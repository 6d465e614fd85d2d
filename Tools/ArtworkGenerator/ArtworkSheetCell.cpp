// What a sheet cell draws besides its box: "Images/SheetBackground.png",
// the ground of the open sheet's thumbnail (a deep blue-grey light falling
// from the top left, drawn at the cell's origin and clipped to the content,
// so it is as large as the largest cell), and "Images/close_sheet.png", the
// close box of the cell under the mouse (18 by 18 points: a dark disc with
// a white cross and a light rim, readable on the box and on the desktop).
#include "ArtworkPainting.h"

#include <QRadialGradient>

namespace artwork {

namespace {

void PaintSheetBackground(Canvas& canvas)
{
    QPainter& p = canvas.painter;
    const QRectF bounds = canvas.Bounds();
    p.fillRect(bounds, Vertical(bounds, {{0, Rgb(0.20, 0.27, 0.38)}, {1, Rgb(0.08, 0.11, 0.17)}}));
    QRadialGradient light(QPointF(bounds.width() * 0.2, 0), bounds.width() * 0.8);
    light.setColorAt(0, Rgb(0.55, 0.68, 0.85, 0.35));
    light.setColorAt(1, Rgb(0.55, 0.68, 0.85, 0.0));
    p.fillRect(bounds, light);
}

void PaintCloseSheet(Canvas& canvas)
{
    QPainter& p = canvas.painter;
    QPainterPath disc;
    disc.addEllipse(QPointF(9, 9), 7.5, 7.5);
    canvas.Shadow(disc, QPointF(0, 0.6), 1.2, Grey(0.0, 0.5));
    p.setPen(QPen(Grey(1.0, 0.9), 1.2));
    p.setBrush(Grey(0.12, 0.92));
    p.drawPath(disc);
    p.setPen(QPen(Grey(1.0), 1.8, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(6.2, 6.2), QPointF(11.8, 11.8));
    p.drawLine(QPointF(11.8, 6.2), QPointF(6.2, 11.8));
}

}  // namespace

void WriteSheetCellImages(const std::filesystem::path& images)
{
    WriteImage(images, "SheetBackground", 400, 320, PaintSheetBackground);
    WriteImage(images, "close_sheet", 18, 18, PaintCloseSheet);
}

}  // namespace artwork
