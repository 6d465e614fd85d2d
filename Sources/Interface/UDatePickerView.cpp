/*
 * Provides a date picker widget that shows one value, value_, through one of two editors. One is a
 * text field with a stepper; the other is a calendar with an optional time field below it. Every
 * user edit passes through TakeValue, which cuts the value to the minute, stores it, shows it in
 * all three controls and calls onChange. ShowValue sets showing_ around its own updates, so the
 * controls' change signals do not echo back into TakeValue. Style, elements, background, bezel and
 * text colour are kept in fields; ApplyLook turns them into visibility, palettes and style sheets,
 * and LayOut places the visible controls in the widget's current size.
 */
#include "UDatePickerView.h"

#include <Foundation/NSDate.h>

#include <QCalendarWidget>
#include <QDateTimeEdit>
#include <QLocale>
#include <QPalette>
#include <QTextCharFormat>
#include <QTimeEdit>

#include <cmath>

namespace brindlet {

namespace {

// Between the calendar and the time field below it.
constexpr int kTimeGap = 6;

// Drops seconds and milliseconds: 10:15:42.500 becomes 10:15:00 on the same date.
QDateTime ToMinute(const QDateTime& value)
{
    const QTime time = value.time();
    return QDateTime(value.date(), QTime(time.hour(), time.minute()));
}

// The locale's short date, with the whole year.
QString DateFormat()
{
    // A two-digit year in the locale's format is widened: "M/d/yy" becomes "M/d/yyyy"; a format
    // already containing "yyyy" is kept as is.
    QString format = QLocale().dateFormat(QLocale::ShortFormat);
    if (!format.contains(QLatin1String("yyyy")))
        format.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    return format;
}

QString TimeFormat()
{
    return QLocale().timeFormat(QLocale::ShortFormat);
}

}  // namespace

TDatePickerView::TDatePickerView(QWidget* parent) : QWidget(parent)
{
    // The parent's background shows through wherever ApplyLook leaves the ground transparent.
    setAttribute(Qt::WA_TranslucentBackground);
    edit_ = new QDateTimeEdit(this);
    edit_->setCalendarPopup(false);
    calendar_ = new QCalendarWidget(this);
    calendar_->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar_->setGridVisible(false);
    time_ = new QTimeEdit(this);
    time_->setDisplayFormat(TimeFormat());
    // Starts at the current minute; ShowValue below puts it into the controls.
    value_ = ToMinute(QDateTime::currentDateTime());
    QObject::connect(edit_, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime& value) {
        if (!showing_)
            TakeValue(value);
    });
    // The calendar only chooses the day: the stored time of day is kept.
    QObject::connect(calendar_, &QCalendarWidget::selectionChanged, this, [this] {
        if (!showing_)
            TakeValue(QDateTime(calendar_->selectedDate(), value_.time()));
    });
    // The time field only chooses the time: the stored date is kept.
    QObject::connect(time_, &QTimeEdit::timeChanged, this, [this](QTime time) {
        if (!showing_)
            TakeValue(QDateTime(value_.date(), time));
    });
    ApplyLook();
    ShowValue();
    LayOut();
}

void TDatePickerView::TakeValue(const QDateTime& value)
{
    const QDateTime minute = ToMinute(value);
    // A value in the same minute changes nothing and calls no onChange, so edits to seconds alone
    // are silent.
    if (minute == value_)
        return;
    value_ = minute;
    ShowValue();
    if (onChange)
        onChange();
}

void TDatePickerView::SetStyle(Style style)
{
    style_ = style;
    ApplyLook();
    LayOut();
}

void TDatePickerView::SetElements(UInt32 elements)
{
    // Other element sets leave the picker as it was.
    if (elements != kDateElements && elements != kDateAndTimeElements)
        return;
    elements_ = elements;
    // The text field shows the date, or the date, a space and the time, both in the locale's short
    // forms.
    edit_->setDisplayFormat(elements_ == kDateElements ? DateFormat() : DateFormat() + " " + TimeFormat());
    ShowValue();
    LayOut();
    update();
}

void TDatePickerView::SetDate(const NSDate* date)
{
    // Seconds since the epoch become whole milliseconds, rounded: 90.0004 s becomes 90000 ms. A
    // nil date means now.
    const QDateTime value =
        date != nullptr ? QDateTime::fromMSecsSinceEpoch(qint64(std::llround(date->timeIntervalSince1970() * 1000.0)))
                        : QDateTime::currentDateTime();
    // Unlike TakeValue this is the program's own setting: onChange is not called.
    value_ = ToMinute(value);
    ShowValue();
}

NSDate* TDatePickerView::GetDate() const
{
    // value_ always falls on a minute, so the seconds given back carry no seconds of their own.
    return NSDate::dateWithTimeIntervalSince1970(double(value_.toSecsSinceEpoch()));
}

void TDatePickerView::SetDateTimeAsUser(const QDateTime& dateTime)
{
    TakeValue(dateTime);
}

void TDatePickerView::ShowValue()
{
    // Setting the controls fires their change signals at once; the flag makes the handlers in the
    // constructor ignore them.
    showing_ = true;
    edit_->setDateTime(value_);
    calendar_->setSelectedDate(value_.date());
    time_->setTime(value_.time());
    showing_ = false;
}

void TDatePickerView::SetDrawsBackground(bool draws)
{
    drawsBackground_ = draws;
    ApplyLook();
}

void TDatePickerView::SetBezeled(bool bezeled)
{
    bezeled_ = bezeled;
    ApplyLook();
}

void TDatePickerView::SetTextColor(const QColor& color)
{
    textColor_ = color;
    ApplyLook();
}

void TDatePickerView::ApplyLook()
{
    // Exactly one of the two editors is shown; the time field shows only beside the calendar when
    // time is one of the elements.
    const bool calendar = style_ == kClockAndCalendarStyle;
    edit_->setVisible(!calendar);
    calendar_->setVisible(calendar);
    time_->setVisible(calendar && elements_ == kDateAndTimeElements);
    edit_->setFrame(bezeled_);
    time_->setFrame(bezeled_);
    const QString text = textColor_.name(QColor::HexArgb);
    const QString ground = drawsBackground_ ? QStringLiteral("white") : QStringLiteral("transparent");
    // The calendar's own ground left out where the pane shows through, its
    // days, week days and month in the text colour, the chosen day marked
    // in the text colour at a third.
    QColor mark = textColor_;
    // The chosen day is marked in the text colour at one-third opacity.
    mark.setAlphaF(0.33f);
    const QColor groundColor = drawsBackground_ ? QColor(Qt::white) : QColor(Qt::transparent);
    QPalette palette = calendar_->palette();
    for (const QPalette::ColorRole role : {QPalette::Base, QPalette::Window, QPalette::AlternateBase, QPalette::Button})
        palette.setColor(role, groundColor);
    for (const QPalette::ColorRole role :
         {QPalette::Text, QPalette::WindowText, QPalette::ButtonText, QPalette::HighlightedText})
        palette.setColor(role, textColor_);
    palette.setColor(QPalette::Highlight, mark);
    calendar_->setPalette(palette);
    // The calendar's inner widgets keep their own palettes, so each one is given the palette and
    // told whether to fill its ground.
    for (QWidget* part : calendar_->findChildren<QWidget*>()) {
        part->setPalette(palette);
        part->setAutoFillBackground(drawsBackground_);
    }
    // The month's bar is drawn in the highlight colour: it takes the
    // ground instead.
    if (auto* bar = calendar_->findChild<QWidget*>(QStringLiteral("qt_calendar_navigationbar"))) {
        QPalette plain = palette;
        plain.setColor(QPalette::Highlight, groundColor);
        bar->setPalette(plain);
    }
    QTextCharFormat header;
    header.setForeground(textColor_);
    header.setBackground(Qt::transparent);
    calendar_->setHeaderTextFormat(header);
    for (const Qt::DayOfWeek day : {Qt::Saturday, Qt::Sunday}) {
        QTextCharFormat weekend;
        // Weekends are dark red on the white ground and a light red when the pane shows through.
        weekend.setForeground(drawsBackground_ ? QColor(Qt::darkRed) : QColor(255, 150, 150));
        calendar_->setWeekdayTextFormat(day, weekend);
    }
    const QString field = QStringLiteral("color: %1; background: %2;").arg(text, ground);
    edit_->setStyleSheet(field);
    time_->setStyleSheet(field);
}

QSize TDatePickerView::GetFittingSize() const
{
    // In text style only the field's hint counts; in calendar style the time field's height and a
    // 6-point gap are added when time is shown.
    if (style_ == kTextFieldAndStepperStyle)
        return edit_->sizeHint();
    QSize size = calendar_->sizeHint();
    if (elements_ == kDateAndTimeElements)
        size.setHeight(size.height() + kTimeGap + time_->sizeHint().height());
    return size;
}

void TDatePickerView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    LayOut();
}

void TDatePickerView::LayOut()
{
    if (style_ == kTextFieldAndStepperStyle) {
        // The field keeps its natural height at most, starting at the top.
        edit_->setGeometry(0, 0, width(), std::min(height(), edit_->sizeHint().height()));
        return;
    }
    const bool withTime = elements_ == kDateAndTimeElements;
    const int timeHeight = withTime ? time_->sizeHint().height() : 0;
    // The calendar takes what the time field leaves: in a 300-high widget with a 24-high time
    // field it is 270 high, and the time field sits at y 276.
    const int calendarHeight = std::max(0, height() - (withTime ? timeHeight + kTimeGap : 0));
    calendar_->setGeometry(0, 0, width(), calendarHeight);
    time_->setVisible(withTime);
    if (withTime) {
        // The time field is its hint plus 8 wide, centred: in a 250-wide widget with an 80-wide
        // hint it is 88 wide at x 81.
        const int timeWidth = time_->sizeHint().width() + 8;
        time_->setGeometry((width() - timeWidth) / 2, calendarHeight + kTimeGap, timeWidth, timeHeight);
    }
}

}  // namespace brindlet
