// "Images/page_active.png" and "Images/page_inactive.png": the indicators
// of a page card's pages, 8 by 8 points, drawn in a row along the card's
// foot. The active page is a white dot with a dark rim, every other page a
// white ring, so that both read on any card colour.
#include "ArtworkPainting.h"

namespace artwork {

namespace {

void PaintIndicator(Canvas& canvas, bool active)
{
    QPainter& p = canvas.painter;
    const QRectF dot(1, 1, 6, 6);
    QPainterPath circle;
    circle.addEllipse(dot);
    canvas.Shadow(circle, QPointF(0, 0.5), 0.8, Grey(0.0, 0.45));
    if (active) {
        p.setPen(QPen(Grey(0.1, 0.6), 0.8));
        p.setBrush(Grey(1.0));
    } else {
        p.setPen(QPen(Grey(1.0), 1.2));
        p.setBrush(Grey(1.0, 0.15));
    }
    p.drawEllipse(dot.adjusted(0.4, 0.4, -0.4, -0.4));
}

}  // namespace

void WritePageIndicators(const std::filesystem::path& images)
{
    WriteImage(images, "page_active", 8, 8, [](Canvas& canvas) { PaintIndicator(canvas, true); });
    WriteImage(images, "page_inactive", 8, 8, [](Canvas& canvas) { PaintIndicator(canvas, false); });
}

}  // namespace artwork
