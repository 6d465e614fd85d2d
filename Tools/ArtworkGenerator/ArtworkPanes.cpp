// The check box of the dark floating panes: "Images/radio_button.png" (off)
// and "Images/check.png" (on), 14 by 14. A dark, translucent box with a
// light rim, so that it reads on the pane's body and on the blurred canvas
// through it; on, it holds a white check mark.
#include "ArtworkPainting.h"

namespace artwork {

namespace {

constexpr qreal kBox = 14;

void PaintPaneBox(Canvas& canvas, bool checked)
{
    QPainter& p = canvas.painter;
    const QRectF box(1.5, 1.5, 11, 11);
    const QPainterPath shape = RoundedRect(box, 3);
    canvas.Shadow(shape, QPointF(0, 0.5), 1, Grey(0.0, 0.55));
    p.setPen(QPen(Grey(1.0, 0.85), 1));
    p.setBrush(Vertical(box, {{0, Grey(0.30, 0.85)}, {1, Grey(0.08, 0.85)}}));
    p.drawPath(shape);
    if (!checked)
        return;
    QPainterPath mark;
    mark.moveTo(4.2, 7.2);
    mark.lineTo(6.3, 9.6);
    mark.lineTo(10.2, 4.2);
    p.setPen(QPen(Grey(1.0), 1.7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(mark);
}

}  // namespace

void WritePaneControlImages(const std::filesystem::path& images)
{
    WriteImage(images, "radio_button", kBox, kBox, [](Canvas& c) { PaintPaneBox(c, false); });
    WriteImage(images, "check", kBox, kBox, [](Canvas& c) { PaintPaneBox(c, true); });
}

}  // namespace artwork
