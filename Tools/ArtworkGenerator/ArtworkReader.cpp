// "Images/Reader/left_edge.png" and "right_edge.png": the ends of the
// reader's paper column, 70 by 16 points, stretched to the column's height.
// The paper's white begins 40 points in from the outer side; outside it a
// soft shadow falls away into the dimmed screen, with a faint line where the
// paper ends, so the column reads as a sheet lying on the desktop.
#include "ArtworkPainting.h"

#include <cmath>

namespace artwork {

namespace {

constexpr qreal kEdgeWidth = 70;
constexpr qreal kEdgeHeight = 16;
constexpr qreal kShadowWidth = 40;

// The left edge; the right one is its mirror image.
void PaintEdge(Canvas& canvas, bool left)
{
    QPainter& p = canvas.painter;
    if (!left) {
        p.translate(kEdgeWidth, 0);
        p.scale(-1, 1);
    }
    // The shadow: darkest at the paper, gone at the outer side.
    const int steps = 40;
    for (int step = 0; step < steps; ++step) {
        const qreal x = kShadowWidth * step / steps;
        const qreal nearness = qreal(step + 1) / steps;
        p.fillRect(QRectF(x, 0, kShadowWidth / steps, kEdgeHeight), Grey(0.0, 0.35 * std::pow(nearness, 2.2)));
    }
    p.fillRect(QRectF(kShadowWidth, 0, kEdgeWidth - kShadowWidth, kEdgeHeight), Grey(1.0));
    p.fillRect(QRectF(kShadowWidth, 0, 1, kEdgeHeight), Grey(0.55, 0.5));
}

}  // namespace

void WriteReaderEdges(const std::filesystem::path& images)
{
    const std::filesystem::path folder = images / "Reader";
    WriteImage(folder, "left_edge", kEdgeWidth, kEdgeHeight, [](Canvas& canvas) { PaintEdge(canvas, true); });
    WriteImage(folder, "right_edge", kEdgeWidth, kEdgeHeight, [](Canvas& canvas) { PaintEdge(canvas, false); });
}

}  // namespace artwork
