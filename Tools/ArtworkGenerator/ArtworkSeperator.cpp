// "Images/seperator.png": the rule a separator row draws across its card,
// 64 by 10 points, stretched to the row's width and drawn at alpha 0.3. A
// dark line with a light one under it, as if cut into the card, fading out
// at both ends so that a stretched rule still ends softly.
#include "ArtworkPainting.h"

namespace artwork {

namespace {

constexpr qreal kWidth = 64;
constexpr qreal kHeight = 10;

QLinearGradient Faded(QColor color)
{
    QLinearGradient gradient(QPointF(0, 0), QPointF(kWidth, 0));
    QColor clear = color;
    clear.setAlphaF(0);
    gradient.setColorAt(0, clear);
    gradient.setColorAt(0.15, color);
    gradient.setColorAt(0.85, color);
    gradient.setColorAt(1, clear);
    return gradient;
}

void PaintSeperator(Canvas& canvas)
{
    QPainter& p = canvas.painter;
    p.setPen(Qt::NoPen);
    p.setBrush(Faded(Grey(0.0, 1.0)));
    p.drawRect(QRectF(0, 3.5, kWidth, 1.5));
    p.setBrush(Faded(Grey(1.0, 0.9)));
    p.drawRect(QRectF(0, 5, kWidth, 1));
}

}  // namespace

void WriteSeperatorImage(const std::filesystem::path& images)
{
    WriteImage(images, "seperator", kWidth, kHeight, PaintSeperator);
}

}  // namespace artwork
