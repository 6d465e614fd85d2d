#include "CardScroller.h"

#include <Sources/Cards/Globals.h>

#include <SpriteEngine/Additions/SCTextField.h>

#include <QAbstractScrollArea>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionSlider>

#include <algorithm>

namespace brindlet {

namespace {

// The scroller's width, and how far the knob stands in from its sides.
constexpr int kRegularWidth = 9;
constexpr int kSmallWidth = 7;
constexpr qreal kKnobInset = 1.5;

QColor Adjusted(const ATSURGBAlphaColor& color, Float32 amount)
{
    const ATSURGBAlphaColor adjusted = CGRGBColorAdjustValues(color, amount);
    auto clamp = [](Float32 value) { return std::clamp<qreal>(value, 0, 1); };
    return QColor::fromRgbF(clamp(adjusted.red), clamp(adjusted.green), clamp(adjusted.blue), 1);
}

void ApplyCardScrollerProc(TTextField* field, const ATSURGBAlphaColor& color, Float32 opacity)
{
    if (field != nullptr)
        ApplyCardScroller(field->scrollView(), color, opacity);
}

}  // namespace

TCardScroller::TCardScroller(Qt::Orientation orientation) : QScrollBar(orientation)
{
    ApplyStyle();
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
}

void TCardScroller::ApplyStyle()
{
    // No arrows: the groove is the whole length.
    const int thickness = size_ == kSmallControlSize ? kSmallWidth : kRegularWidth;
    if (orientation() == Qt::Vertical)
        setStyleSheet(QStringLiteral("QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }"
                                     "QScrollBar:vertical { width: %1px; background: transparent; }")
                          .arg(thickness));
    else
        setStyleSheet(QStringLiteral("QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0px; }"
                                     "QScrollBar:horizontal { height: %1px; background: transparent; }")
                          .arg(thickness));
}

TCardScroller* TCardScroller::scroller()
{
    auto* scroller = new TCardScroller(Qt::Vertical);
    scroller->setGeometry(0, 0, 0, 0);
    return scroller;
}

TCardScroller* TCardScroller::horizontalScroller()
{
    auto* scroller = new TCardScroller(Qt::Horizontal);
    scroller->setGeometry(0, 0, 0, 0);
    return scroller;
}

void TCardScroller::setColor(const ATSURGBAlphaColor& color)
{
    color_ = color;
    update();
}

void TCardScroller::setOpacity(Float32 opacity)
{
    opacity_ = std::clamp<Float32>(opacity, 0, 1);
    update();
}

void TCardScroller::setControlSize(ControlSize size)
{
    size_ = size;
    ApplyStyle();
    updateGeometry();
    update();
}

QSize TCardScroller::sizeHint() const
{
    const int thickness = size_ == kSmallControlSize ? kSmallWidth : kRegularWidth;
    if (orientation() == Qt::Horizontal)
        return QSize(QScrollBar::sizeHint().width(), thickness);
    return QSize(thickness, QScrollBar::sizeHint().height());
}

QRect TCardScroller::knobRect() const
{
    if (maximum() <= minimum())
        return QRect();
    QStyleOptionSlider option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
}

void TCardScroller::paintEvent(QPaintEvent*)
{
    const QRect knob = knobRect();
    if (knob.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity_);
    const QRectF bar = QRectF(knob).adjusted(kKnobInset, kKnobInset, -kKnobInset, -kKnobInset);
    // The ends are half circles whatever the size; the gradient runs
    // across the bar.
    const bool vertical = orientation() == Qt::Vertical;
    const qreal radius = (vertical ? bar.width() : bar.height()) / 2;
    QPainterPath shape;
    shape.addRoundedRect(bar, radius, radius);
    const bool small = size_ == kSmallControlSize;
    QLinearGradient fill(bar.topLeft(), vertical ? bar.bottomLeft() : bar.topRight());
    fill.setColorAt(0, Adjusted(color_, small ? -0.3f : -0.5f));
    fill.setColorAt(1, Adjusted(color_, small ? -0.1f : -0.3f));
    painter.fillPath(shape, fill);
    // The inner highlight.
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.5), 1));
    painter.setBrush(Qt::NoBrush);
    const QRectF inner = bar.adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal innerRadius = (vertical ? inner.width() : inner.height()) / 2;
    painter.drawRoundedRect(inner, innerRadius, innerRadius);
}

TCardScroller* ApplyCardScroller(QAbstractScrollArea* area, const ATSURGBAlphaColor& color, Float32 opacity)
{
    if (area == nullptr)
        return nullptr;
    auto* current = dynamic_cast<TCardScroller*>(area->verticalScrollBar());
    TCardScroller* scroller = current != nullptr ? current : TCardScroller::scroller();
    scroller->setColor(color);
    scroller->setOpacity(opacity);
    if (current == nullptr)
        area->setVerticalScrollBar(scroller);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    return scroller;
}

void InitializeCardScrollerUnit()
{
    CardServices::SetCardScrollerProc(&ApplyCardScrollerProc);
}

}  // namespace brindlet
