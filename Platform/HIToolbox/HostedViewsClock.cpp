// The clock: a QDateTimeEdit hosted in the view, with the clock's types,
// its control data and its live and display-only states.
#include "HostedViews.h"

#include "HIThemeQt.h"
#include "HostedViewsInternal.h"

#include <QDateTimeEdit>
#include <QEvent>
#include <QLocale>

using namespace hostedviews;
namespace {

// ---- the clock ----

class HostedDateTimeEdit final : public QDateTimeEdit {
public:
    bool focusNextPrevChild(bool) override { return false; }
    // Whether the latest input was a key (the view hears of those as raw
    // keys) rather than the mouse.
    bool lastInputWasKey = false;

protected:
    bool event(QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
            lastInputWasKey = true;
            break;
        case QEvent::MouseButtonPress:
        case QEvent::Wheel:
            lastInputWasKey = false;
            break;
        default:
            break;
        }
        return QDateTimeEdit::event(event);
    }
};

struct ClockHost final : HostedView {
    HostedDateTimeEdit* Edit() const { return dynamic_cast<HostedDateTimeEdit*>(widget.data()); }
    ControlClockType type = kControlClockTypeHourMinute;
    ControlClockFlags flags = kControlClockFlagStandard;
};

ClockHost* ClockOf(HIViewRef view)
{
    auto* clock = dynamic_cast<ClockHost*>(HostedViewOf(view, kControlKindClock));
    return clock && clock->Edit() ? clock : nullptr;
}

QDateTime DateTimeOf(CFAbsoluteTime time)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround((time + kCFAbsoluteTimeIntervalSince1970) * 1000.0)));
}

CFAbsoluteTime AbsoluteTimeOf(const QDateTime& dateTime)
{
    return double(dateTime.toMSecsSinceEpoch()) / 1000.0 - kCFAbsoluteTimeIntervalSince1970;
}

void ApplyClockStyle(ClockHost& hosted)
{
    HostedDateTimeEdit* edit = hosted.Edit();
    const QLocale locale;
    QString format;
    switch (hosted.type) {
    case kControlClockTypeHourMinuteSecond: {
        format = locale.timeFormat(QLocale::ShortFormat);
        if (!format.contains(QLatin1Char('s')))
            format.replace(QLatin1String("mm"), QLatin1String("mm:ss"));
        break;
    }
    case kControlClockTypeMonthDayYear:
        format = locale.dateFormat(QLocale::ShortFormat);
        break;
    case kControlClockTypeMonthYear:
        format = QStringLiteral("MM/yyyy");
        break;
    default:
        format = locale.timeFormat(QLocale::ShortFormat);
    }
    HostedViewChange change(hosted);  // the program's doing, not the user's
    const QDateTime shown = edit->dateTime();
    edit->setDisplayFormat(format);
    // A time-only format pins the editor's date range to the day it showed;
    // a date format must reach any day again, and keep the time it holds.
    edit->clearMinimumDateTime();
    edit->clearMaximumDateTime();
    edit->setDateTime(shown);
    const bool displayOnly = hosted.flags & kControlClockFlagDisplayOnly;
    edit->setReadOnly(displayOnly);
    edit->setButtonSymbols(displayOnly ? QAbstractSpinBox::NoButtons : QAbstractSpinBox::UpDownArrows);
}

}  // namespace

namespace hostedviews {

HostedView* MakeClock(HIViewRef view)
{
    auto* hosted = new ClockHost;
    auto* edit = new HostedDateTimeEdit;
    WearTheme(edit, kThemeSystemFont);
    edit->setFocusPolicy(Qt::ClickFocus);
    edit->setTimeSpec(Qt::LocalTime);
    edit->setDateTime(DateTimeOf(CFAbsoluteTimeGetCurrent()));
    QObject::connect(edit, &QDateTimeEdit::dateTimeChanged, edit, [view, edit] {
        HostedView* clock = HostOfWidget(view, edit);
        if (clock && !clock->programmatic && !edit->lastInputWasKey)
            HIViewSimulateClick(view, kControlClockPart, 0, nullptr);
    });
    hosted->widget = edit;
    ApplyClockStyle(*hosted);
    return hosted;
}

OSStatus SetClockData(HIViewRef view, ControlPartCode, ResType tag, Size size, const void* data)
{
    ClockHost* hosted = ClockOf(view);
    if (!hosted)
        return errUnknownControl;
    switch (tag) {
    case kControlClockAbsoluteTimeTag: {
        if (size != Size(sizeof(CFAbsoluteTime)) || !data)
            return errDataSizeMismatch;
        const CFAbsoluteTime time = *static_cast<const CFAbsoluteTime*>(data);
        if (!std::isfinite(time))
            return paramErr;
        HostedViewChange change(*hosted);
        hosted->Edit()->setDateTime(DateTimeOf(time));
        return noErr;
    }
    case kControlClockIsDisplayOnlyTag:
    case kControlClockIsLiveTag: {
        if (size != Size(sizeof(Boolean)) || !data)
            return errDataSizeMismatch;
        const ControlClockFlags flag =
            tag == kControlClockIsDisplayOnlyTag ? kControlClockFlagDisplayOnly : kControlClockFlagLive;
        hosted->flags = *static_cast<const Boolean*>(data) ? hosted->flags | flag : hosted->flags & ~flag;
        ApplyClockStyle(*hosted);
        return noErr;
    }
    default:
        return errDataNotSupported;
    }
}

OSStatus GetClockData(HIViewRef view, ControlPartCode, ResType tag, Size bufferSize, void* buffer, Size* actualSize)
{
    ClockHost* hosted = ClockOf(view);
    if (!hosted)
        return errUnknownControl;
    switch (tag) {
    case kControlClockAbsoluteTimeTag: {
        const CFAbsoluteTime time = AbsoluteTimeOf(hosted->Edit()->dateTime());
        return HostedViewAnswerData(&time, sizeof time, bufferSize, buffer, actualSize);
    }
    case kControlClockIsDisplayOnlyTag:
    case kControlClockIsLiveTag: {
        const ControlClockFlags flag =
            tag == kControlClockIsDisplayOnlyTag ? kControlClockFlagDisplayOnly : kControlClockFlagLive;
        const Boolean set = (hosted->flags & flag) != 0;
        return HostedViewAnswerData(&set, sizeof set, bufferSize, buffer, actualSize);
    }
    default:
        return errDataNotSupported;
    }
}

}  // namespace hostedviews

// ---- the clock ----

OSStatus CreateClockControl(WindowRef window, const Rect* boundsRect, ControlClockType clockType,
                            ControlClockFlags clockFlags, ControlRef* outControl)
{
    if (!boundsRect || !outControl || clockType > kControlClockTypeMonthYear)
        return paramErr;
    HIViewRef view = nullptr;
    const OSStatus status = HostedViewCreate(kControlKindClock, window, ToHIRect(*boundsRect), &view);
    if (status != noErr)
        return status;
    ClockHost* hosted = ClockOf(view);
    hosted->type = clockType;
    hosted->flags = clockFlags;
    ApplyClockStyle(*hosted);
    *outControl = view;
    return noErr;
}
