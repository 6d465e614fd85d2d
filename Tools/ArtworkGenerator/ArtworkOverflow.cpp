// "Images/overflow.png": the button beside a note card's tabs that opens
// the menu of the tabs that did not fit, 16 by 16 points. A dark disc with
// a white double chevron, like the card's own widgets, so that it reads on
// any card colour.
#include "ArtworkPainting.h"

namespace artwork {

namespace {

void PaintOverflow(Canvas& canvas)
{
    QPainter& p = canvas.painter;
    QPainterPath disc;
    disc.addEllipse(QRectF(1, 1, 14, 14));
    canvas.Shadow(disc, QPointF(0, 0.5), 1, Grey(0.0, 0.4));
    p.setPen(Qt::NoPen);
    p.setBrush(Grey(0.12, 0.75));
    p.drawPath(disc);
    p.setPen(QPen(Grey(1.0), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    for (qreal x : {4.6, 8.4}) {
        QPainterPath chevron;
        chevron.moveTo(x, 5.2);
        chevron.lineTo(x + 2.8, 8);
        chevron.lineTo(x, 10.8);
        p.drawPath(chevron);
    }
}

}  // namespace

void WriteOverflowImage(const std::filesystem::path& images)
{
    WriteImage(images, "overflow", 16, 16, PaintOverflow);
}

}  // namespace artwork
