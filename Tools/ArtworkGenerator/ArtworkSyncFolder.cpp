// "Images/dropbox.png": the synced folder's sign in the preferences window,
// 48 by 48 points: a blue folder under a white cloud that carries the two
// turning arrows of a sync, so that it reads as "a folder kept elsewhere
// too".
#include "ArtworkPainting.h"

#include <cmath>

namespace artwork {

namespace {

QPainterPath Folder()
{
    QPainterPath folder;
    folder.moveTo(5, 14);
    folder.lineTo(17, 14);
    folder.lineTo(20.5, 17.5);
    folder.lineTo(43, 17.5);
    folder.quadTo(44.5, 17.5, 44.5, 19);
    folder.lineTo(44.5, 41);
    folder.quadTo(44.5, 42.5, 43, 42.5);
    folder.lineTo(5, 42.5);
    folder.quadTo(3.5, 42.5, 3.5, 41);
    folder.lineTo(3.5, 15.5);
    folder.quadTo(3.5, 14, 5, 14);
    return folder;
}

QPainterPath Cloud()
{
    // The puffs overlap: their union is the cloud.
    QPainterPath cloud;
    cloud.setFillRule(Qt::WindingFill);
    cloud.addEllipse(QPointF(16.5, 27), 7, 7);
    cloud.addEllipse(QPointF(25, 22), 10, 10);
    cloud.addEllipse(QPointF(33.5, 27.5), 6.5, 6.5);
    cloud.addRoundedRect(QRectF(9.5, 27, 30.5, 7), 3.5, 3.5);
    return cloud.simplified();
}

// One arrow of the sync circle: an arc from `start` degrees through `sweep`
// degrees round (cx, cy), with its head at the end.
void Arrow(QPainter& p, QPointF centre, qreal radius, qreal start, qreal sweep)
{
    QPainterPath arc;
    const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    arc.arcMoveTo(box, start);
    arc.arcTo(box, start, sweep);
    p.setBrush(Qt::NoBrush);
    p.drawPath(arc);
    const qreal end = (start + sweep) * M_PI / 180;
    const QPointF tip(centre.x() + radius * std::cos(end), centre.y() - radius * std::sin(end));
    // The head points along the turning direction (clockwise for a negative sweep).
    const qreal along = end + (sweep < 0 ? -M_PI / 2 : M_PI / 2);
    const QPointF forward(std::cos(along), -std::sin(along));
    const QPointF side(-forward.y(), forward.x());
    QPainterPath head;
    head.moveTo(tip + forward * 2.6);
    head.lineTo(tip - forward * 1.2 + side * 2.6);
    head.lineTo(tip - forward * 1.2 - side * 2.6);
    head.closeSubpath();
    p.setBrush(p.pen().color());
    p.drawPath(head);
}

void PaintSyncFolder(Canvas& canvas)
{
    QPainter& p = canvas.painter;
    const QPainterPath folder = Folder();
    canvas.Shadow(folder, QPointF(0, 1), 1.5, Grey(0.0, 0.35));
    p.setPen(QPen(Rgb(0.12, 0.33, 0.62), 1));
    p.setBrush(Vertical(QRectF(3.5, 14, 41, 28.5), {{0, Rgb(0.45, 0.70, 0.95)}, {1, Rgb(0.20, 0.47, 0.82)}}));
    p.drawPath(folder);
    // The folder's front flap, a shade lighter.
    p.setPen(Qt::NoPen);
    p.setBrush(Rgb(1, 1, 1, 0.18));
    p.drawRect(QRectF(4, 21, 40, 1.2));

    const QPainterPath cloud = Cloud();
    canvas.Shadow(cloud, QPointF(0, 0.8), 1.2, Grey(0.0, 0.3));
    p.setPen(QPen(Grey(0.78), 0.8));
    p.setBrush(Vertical(QRectF(9.5, 12, 31, 22), {{0, Grey(1.0)}, {1, Grey(0.90)}}));
    p.drawPath(cloud);

    p.setPen(QPen(Rgb(0.16, 0.45, 0.80), 2.0, Qt::SolidLine, Qt::FlatCap));
    const QPointF centre(25, 26);
    Arrow(p, centre, 5.5, 160, -110);
    Arrow(p, centre, 5.5, -20, -110);
}

}  // namespace

void WriteSyncFolderImage(const std::filesystem::path& images)
{
    WriteImage(images, "dropbox", 48, 48, PaintSyncFolder);
}

}  // namespace artwork
