// The date picker of the date pane, a Qt widget shown in the pane's Cocoa
// view: in the text-field-and-stepper style a date-time editor, in the
// clock-and-calendar style a month calendar with a time field below it.
// The elements say what it shows: 224 the date (year, month, day), 236 the
// date and the time (hours and minutes); 0 leaves it as it is. Dates are
// shown in the local time zone.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

#include <QColor>
#include <QDateTime>
#include <QWidget>

#include <functional>

class NSDate;
class QCalendarWidget;
class QDateTimeEdit;
class QTimeEdit;

namespace brindlet {

class TDatePickerView : public QWidget {
public:
    enum Style { kTextFieldAndStepperStyle = 0, kClockAndCalendarStyle = 1 };
    static constexpr UInt32 kDateElements = 224;
    static constexpr UInt32 kDateAndTimeElements = 236;

    explicit TDatePickerView(QWidget* parent = nullptr);

    void SetStyle(Style style);
    Style GetStyle() const { return style_; }
    void SetElements(UInt32 elements);
    UInt32 GetElements() const { return elements_; }
    // Nil shows now.
    void SetDate(const NSDate* date);
    // Autoreleased; to the minute.
    NSDate* GetDate() const;
    QDateTime GetDateTime() const { return value_; }
    // As the user sets it: the change is told.
    void SetDateTimeAsUser(const QDateTime& dateTime);

    void SetDrawsBackground(bool draws);
    void SetBezeled(bool bezeled);
    void SetTextColor(const QColor& color);
    // The size the style needs.
    QSize GetFittingSize() const;

    QDateTimeEdit* GetEditor() const { return edit_; }
    QCalendarWidget* GetCalendar() const { return calendar_; }
    QTimeEdit* GetTimeField() const { return time_; }

    // Told after every change the user makes.
    std::function<void()> onChange;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void ShowValue();
    void LayOut();
    void ApplyLook();
    void TakeValue(const QDateTime& value);

    Style style_ = kTextFieldAndStepperStyle;
    UInt32 elements_ = kDateAndTimeElements;
    QDateTime value_;
    QDateTimeEdit* edit_ = nullptr;
    QCalendarWidget* calendar_ = nullptr;
    QTimeEdit* time_ = nullptr;
    bool drawsBackground_ = true;
    bool bezeled_ = true;
    QColor textColor_ = Qt::black;
    bool showing_ = false;
};

}  // namespace brindlet
