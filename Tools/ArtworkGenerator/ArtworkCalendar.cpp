// The calendar card's three images: "Images/calendar.png", the widget that
// opens the calendar menu (16 by 16, a calendar leaf with a red band);
// "Images/locked.png", shown beside it when the calendar may not be changed
// (16 by 16, a padlock); "Images/ical.png", the mark in the middle of a card
// bound to no calendar yet (64 by 64, a large faded leaf with a plus).
#include "ArtworkPainting.h"

namespace artwork {

namespace {

// A calendar leaf in `rect`: white page, red band on top, two rings.
void PaintLeaf(QPainter& p, QRectF rect, qreal alpha)
{
    const qreal band = rect.height() * 0.28;
    const qreal radius = rect.width() * 0.14;
    QPainterPath page = RoundedRect(rect, radius);
    p.setPen(QPen(Grey(0.25, alpha), rect.width() / 16.0));
    p.setBrush(Vertical(rect, {{0, Grey(1.0, alpha)}, {1, Grey(0.88, alpha)}}));
    p.drawPath(page);
    p.save();
    p.setClipPath(page);
    p.setPen(Qt::NoPen);
    p.setBrush(Vertical(QRectF(rect.left(), rect.top(), rect.width(), band),
                        {{0, Rgb(0.93, 0.32, 0.28, alpha)}, {1, Rgb(0.78, 0.12, 0.10, alpha)}}));
    p.drawRect(QRectF(rect.left(), rect.top(), rect.width(), band));
    p.restore();
    p.setPen(QPen(Grey(0.25, alpha), rect.width() / 16.0));
    p.setBrush(Qt::NoBrush);
    p.drawPath(page);
    // Rows of days.
    p.setPen(Qt::NoPen);
    p.setBrush(Grey(0.45, alpha));
    const qreal cell = rect.width() / 5.0;
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 3; ++column)
            p.drawRect(QRectF(rect.left() + cell * (column + 1) - cell * 0.2,
                              rect.top() + band + cell * 0.6 + row * cell * 1.2, cell * 0.55, cell * 0.55));
}

void PaintCalendar(Canvas& canvas)
{
    QPainter& p = canvas.painter;
    const QRectF leaf(1.5, 2, 13, 12.5);
    canvas.Shadow(RoundedRect(leaf, 2), QPointF(0, 0.5), 1, Grey(0.0, 0.35));
    PaintLeaf(p, leaf, 1.0);
    // The rings the leaf hangs from.
    p.setPen(QPen(Grey(0.2), 1.1, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(5, 1), QPointF(5, 3.5));
    p.drawLine(QPointF(11, 1), QPointF(11, 3.5));
}

void PaintLocked(Canvas& canvas)
{
    QPainter& p = canvas.painter;
    const QRectF body(3, 7, 10, 7.5);
    canvas.Shadow(RoundedRect(body, 1.5), QPointF(0, 0.5), 1, Grey(0.0, 0.35));
    p.setPen(QPen(Grey(0.3), 1.6, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(5, 2, 6, 8), 0, 180 * 16);
    p.drawLine(QPointF(5, 6), QPointF(5, 7.5));
    p.drawLine(QPointF(11, 6), QPointF(11, 7.5));
    p.setPen(QPen(Rgb(0.50, 0.36, 0.05), 0.9));
    p.setBrush(Vertical(body, {{0, Rgb(1.0, 0.86, 0.35)}, {1, Rgb(0.88, 0.62, 0.10)}}));
    p.drawPath(RoundedRect(body, 1.5));
    p.setPen(Qt::NoPen);
    p.setBrush(Grey(0.25));
    p.drawEllipse(QPointF(8, 10.2), 1.1, 1.1);
    p.drawRect(QRectF(7.55, 10.2, 0.9, 2.4));
}

void PaintStoreMark(Canvas& canvas)
{
    QPainter& p = canvas.painter;
    const QRectF leaf(6, 8, 52, 50);
    PaintLeaf(p, leaf, 0.55);
    // A plus: the card makes or finds its calendar once it has a title.
    p.setPen(QPen(Rgb(0.15, 0.45, 0.85, 0.8), 5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(32, 30), QPointF(32, 50));
    p.drawLine(QPointF(22, 40), QPointF(42, 40));
}

}  // namespace

void WriteCalendarImages(const std::filesystem::path& images)
{
    WriteImage(images, "calendar", 16, 16, PaintCalendar);
    WriteImage(images, "locked", 16, 16, PaintLocked);
    WriteImage(images, "ical", 64, 64, PaintStoreMark);
}

}  // namespace artwork
