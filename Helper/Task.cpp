#include "Task.h"

#include "BrindletHelperApplication.h"
#include "MainWindow.h"
#include "ReminderWindow.h"
#include "ShowInBrindlet.h"

#include <ApplicationFramework/Classes/TApplicationUnit.h>
#include <Shared/BrindletShared.h>
#include <SpriteEngine/SCCanvas.h>
#include <SpriteEngine/SCGlobals.h>
#include <Units/Utilities/CGContextMore.h>
#include <Units/Utilities/CGUtilities.h>
#include <Units/Utilities/CocoaUtilities.h>

#include <CoreFoundation/CFRef.h>
#include <CoreFoundation/CFStringUTF8.h>
#include <CoreFoundation/CFUUID.h>
#include <Support/Clock.h>

#include <QFont>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <vector>

#include <sys/stat.h>

namespace helper {

BRINDLET_DEFINE_CLASS(TTaskProtocol, TObject)
BRINDLET_DEFINE_CLASS(TTask, TTaskProtocol)

namespace {

using namespace NSDateUtilities;

constexpr double kSecondsBefore2001 = 978307200.0;
constexpr CGFloat kTitleInset = 18.0f;
constexpr CGFloat kDateMargin = 8.0f;
constexpr CGFloat kTextInset = 4.0f;
constexpr CGFloat kTextTop = 2.0f;
constexpr CGFloat kFlagSize = 12.0f;

ReminderPresenter presenter = ShowReminderWindow;
TaskRevealer revealer = ShowTaskInBrindlet;

double Now()
{
    return Clock::WallSeconds() - kSecondsBefore2001;
}

// The start of the minute `seconds` falls in.
double MinuteOf(double seconds)
{
    return std::floor(seconds / 60.0) * 60.0;
}

NSDate* DateAt(double seconds)
{
    return NSDate::dateWithTimeIntervalSinceReferenceDate(seconds);
}

NSDate* DateAt(const std::optional<double>& seconds)
{
    return seconds ? DateAt(*seconds) : nullptr;
}

// Takes over a date the shared functions made.
std::optional<double> Take(NSDate* date)
{
    if (date == nullptr)
        return std::nullopt;
    const double seconds = date->timeIntervalSinceReferenceDate();
    date->release();
    return seconds;
}

CFStringRef CopyIdentifier(const std::string& archived)
{
    std::string text = archived;
    if (text.empty()) {
        CFRef<CFUUIDRef> uuid(CFUUIDCreate(nullptr));
        CFRef<CFStringRef> made(CFUUIDCreateString(nullptr, uuid.get()));
        text = CFStringToUTF8(made.get());
    }
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return CFStringCreateWithUTF8(text);
}

// Priorities 3 (highest) to 7 (lowest), then the overdue mark and the
// bullet, loaded once from the bundle's "Images".
enum RowImage { kOverdueImage = 5, kBulletImage = 6, kRowImageCount = 7 };

CGImageRef RowImageOf(int index)
{
    static const std::array<CGImageRef, kRowImageCount> images = [] {
        const char* names[kRowImageCount] = {"flag_red.png",  "flag_yellow.png", "flag_green.png", "flag_blue.png",
                                             "flag_gray.png", "overdue.png",     "bullet.png"};
        std::array<CGImageRef, kRowImageCount> loaded{};
        for (int i = 0; i < kRowImageCount; ++i)
            loaded[i] = CGImageLoadFromResource(names[i], "Images");
        return loaded;
    }();
    return images[index];
}

CGFloat WidthOf(CFStringRef text, const NSAttributeDictionary* attributes)
{
    return NSStringDrawing::sizeWithAttributes(text, attributes).width;
}

// The first `count` UTF-16 units of the title and "...".
CFStringRef CopyCut(CFStringRef title, CFIndex count)
{
    CFRef<CFStringRef> start(CFStringCreateWithSubstring(nullptr, title, CFRangeMake(0, count)));
    CFMutableStringRef cut = CFStringCreateMutableCopy(nullptr, 0, start.get());
    CFStringAppend(cut, CFSTR("..."));
    return cut;
}

}  // namespace

TaskVisibility TaskVisibility::FromPreferences()
{
    TaskVisibility visibility;
    TPreferenceHandler* prefs = TApplication::Prefs();
    if (prefs == nullptr)
        return visibility;
    visibility.filter = prefs->GetIntegerValue(kFilterPreference);
    if (prefs->GetBooleanValue(kHideOlderPreference)) {
        // A number, or a string read as the number it starts with.
        const SInt32 days = prefs->GetIntegerValue(kHideOlderValuePreference);
        visibility.hideOlderThanDays = std::max<SInt32>(days, 0);
    }
    return visibility;
}

TTask* TTask::Create(const TaskInfo& info, TSpriteCanvas* canvas)
{
    TTask* task = Allocate();
    task->UpdateInfo(info);
    task->canvas_ = canvas;
    task->Initialize();
    // Known now, not at the next pass: that pass may fall in the reminder's
    // own minute, when the moment no longer lies ahead.
    task->UpdateNotificationDate();
    task->lastPass_ = Now();
    return task;
}

void TTask::Deallocate()
{
    if (title_ != nullptr)
        CFRelease(title_);
    if (uuid_ != nullptr)
        CFRelease(uuid_);
    if (cutTitle_ != nullptr)
        CFRelease(cutTitle_);
    title_ = uuid_ = cutTitle_ = nullptr;
    Inherited::Deallocate();
}

void TTask::UpdateInfo(const TaskInfo& info)
{
    CFStringRef title = CFStringCreateWithUTF8(info.text);
    // A new title is measured and cut again.
    if (title_ == nullptr || CFStringCompare(title_, title, 0) != kCFCompareEqualTo) {
        height_ = -1;
        if (cutTitle_ != nullptr)
            CFRelease(cutTitle_);
        cutTitle_ = nullptr;
    }
    if (title_ != nullptr)
        CFRelease(title_);
    title_ = title;
    date_ = info.due;
    sheetDue_ = info.due;
    reminderDate_ = info.due;
    // A row keeps the identifier it was given, also one made for it.
    if (uuid_ == nullptr || !info.uuid.empty()) {
        if (uuid_ != nullptr)
            CFRelease(uuid_);
        uuid_ = CopyIdentifier(info.uuid);
    }
    priority_ = info.priority;
    status_ = info.status;
    dateStyle_ = info.dateStyle;
    relativeDate_ = info.relativeDate;
    dateRepeat_ = info.dateRepeat;
    dateNotify_ = info.dateNotify;
    sheet_ = info.sheet;
}

void TTask::Update(const TaskInfo& info)
{
    // Against the sheet's last date, not the row's: a repeating task's
    // date moves on in the row alone.
    if (info.due != sheetDue_) {
        // The task was given another date: the reminder of the old one,
        // pushed back or not, is no longer the task's.
        reminderRepeated_ = false;
        notificationDate_.reset();
    }
    UpdateInfo(info);
    Process();
}

void TTask::Process()
{
    IssueReminder();
    UpdateRepeatDate();
    UpdateNotificationDate();
    lastPass_ = Now();
}

void TTask::IssueReminder()
{
    if (!notificationDate_)
        return;
    const double now = Now();
    const double minutes = std::nearbyint((*notificationDate_ - MinuteOf(now)) / 60.0);
    // This minute or one of the two before; or any earlier moment that fell
    // since the previous pass (the clock jumped, or no pass ran).
    const bool due = minutes <= 0 && (minutes >= -2 || *notificationDate_ > lastPass_);
    if (!due || lastIssued_ == notificationDate_)
        return;
    reminderRepeated_ = false;
    lastIssued_ = notificationDate_;
    if (presenter != nullptr)
        presenter(this);
}

void TTask::UpdateRepeatDate()
{
    if (std::optional<double> next = Take(BrindletShared::CopyRepeatedDate(DateAt(date_), dateRepeat_))) {
        reminderDate_ = date_;
        date_ = *next;
    }
}

void TTask::UpdateNotificationDate()
{
    if (dateNotify_ <= 0 || reminderRepeated_)
        return;
    if (std::optional<double> at = Take(BrindletShared::CopyNotificationDate(DateAt(date_), dateNotify_)))
        notificationDate_ = at;
}

NSDate* TTask::GetDate() const
{
    return DateAt(date_);
}

NSDate* TTask::GetNotificationDate() const
{
    return DateAt(notificationDate_);
}

NSDate* TTask::GetReminderDate() const
{
    return DateAt(reminderDate_);
}

void TTask::RepeatReminder()
{
    reminderRepeated_ = true;
    notificationDate_ = MinuteOf(Now()) + 3600.0;
}

bool TTask::IsReminderRepeatable() const
{
    return Now() + 3600.0 < date_;
}

void TTask::ViewInBrindlet()
{
    // The HUD's window, not the key window: when "View" of a reminder
    // asks, the key window is the reminder, which closes itself.
    if (auto* application = dynamic_cast<TBrindletHelperApplication*>(TApplication::Current())) {
        if (TMainWindow* window = application->GetMainWindow())
            window->Hide();
    }
    struct stat info;
    CFRef<CFStringRef> sheet(!sheet_.empty() && stat(sheet_.c_str(), &info) == 0 ? CFStringCreateWithUTF8(sheet_)
                                                                                 : nullptr);
    if (revealer != nullptr)
        revealer(sheet.get(), uuid_);
}

SInt32 TTask::GetDayClass() const
{
    return unitsRelativeToDate(DateAt(date_)).days;
}

bool TTask::IsOverdue() const
{
    if (dateStyle_ == BrindletShared::kDateOnly)
        return GetDayClass() < 0;
    if (dateStyle_ == BrindletShared::kDateAndTime)
        return unitsRelativeToDate(DateAt(date_)).minutes < 0;
    return false;
}

bool TTask::IsVisible(const TaskVisibility& visibility) const
{
    // "Show All" without an age limit asks nothing of the date.
    if ((visibility.filter < kFilterToday || visibility.filter > kFilterAllOverdue) && visibility.hideOlderThanDays < 0)
        return true;
    const SInt32 day = GetDayClass();
    bool visible = true;
    switch (visibility.filter) {
    case kFilterToday:
        visible = day == 0;
        break;
    case kFilterTomorrow:
        visible = day == 1;
        break;
    case kFilterThisMonth: {
        NSDate* now = NSDate::date();
        visible = isMonthEqual(DateAt(date_), now) && isYearEqual(DateAt(date_), now);
        break;
    }
    case kFilterNotDueYet:
        visible = !IsOverdue();
        break;
    case kFilterAllOverdue:
        visible = IsOverdue();
        break;
    default:
        break;
    }
    if (visibility.hideOlderThanDays >= 0 && day < -visibility.hideOlderThanDays)
        visible = false;
    return visible;
}

RowTextStyle::RowTextStyle()
    : plain_(NSAttributeDictionary::newAttributes()), bold_(NSAttributeDictionary::newAttributes())
{
    plain_->setForegroundColor(NSColor::whiteColor());
    bold_->setForegroundColor(NSColor::whiteColor());
    TPreferenceHandler* prefs = TApplication::Prefs();
    if (prefs == nullptr)
        return;
    const std::string family = prefs->GetStringValue(kFontFamilyPreference).ToString();
    const SInt32 size = prefs->GetIntegerValue(kFontSizePreference);
    key_ = family + "\n" + std::to_string(size);
    CFRef<CFStringRef> name(CFStringCreateWithUTF8(family));
    NSFont* font = NSFont::fontWithName(NSString::stringWithCFString(name.get()), size);
    if (font == nullptr)
        return;
    plain_->setFont(font);
    metrics_ = std::make_unique<QFontMetricsF>(font->qFont());
    QFont bold = font->qFont();
    bold.setBold(true);
    bold_->setFont(NSFont::fontWithQFont(bold));
}

RowTextStyle::~RowTextStyle()
{
    bold_->release();
    plain_->release();
}

bool RowTextStyle::OneLineHeight(CFStringRef text, CGFloat& height) const
{
    if (metrics_ == nullptr || text == nullptr)
        return false;
    const CFIndex length = CFStringGetLength(text);
    std::vector<UniChar> units(size_t(std::max<CFIndex>(length, 1)));
    CFStringGetCharacters(text, CFRangeMake(0, length), units.data());
    for (CFIndex i = 0; i < length; ++i) {
        char32_t code = units[size_t(i)];
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < length && units[size_t(i) + 1] >= 0xDC00 &&
            units[size_t(i) + 1] <= 0xDFFF)
            code = 0x10000 + ((code - 0xD800) << 10) + (units[size_t(++i)] - 0xDC00);
        const bool lineBreak = code == '\n' || code == '\r' || code == '\v' || code == '\f' || code == 0x85 ||
                               code == 0x2028 || code == 0x2029;
        if (lineBreak || !metrics_->inFontUcs4(uint(code)))
            return false;
    }
    if (lineHeight_ < 0)
        lineHeight_ = CGContextGetTextSizeWithAttributes(CFSTR("Hg"), 2147483648.0f, plain_).height;
    height = lineHeight_;
    return true;
}

NSAttributeDictionary* TTask::CopyTextAttributes(bool emphasise) const
{
    NSAttributeDictionary* attributes = NSAttributeDictionary::newAttributes();
    attributes->setForegroundColor(NSColor::whiteColor());
    NSFont* font = nullptr;
    if (TPreferenceHandler* prefs = TApplication::Prefs()) {
        CFRef<CFStringRef> family(CFStringCreateWithUTF8(prefs->GetStringValue(kFontFamilyPreference).c_str()));
        font = NSFont::fontWithName(NSString::stringWithCFString(family.get()),
                                    prefs->GetIntegerValue(kFontSizePreference));
    }
    if (font != nullptr && emphasise && IsDueToday()) {
        QFont bold = font->qFont();
        bold.setBold(true);
        font = NSFont::fontWithQFont(bold);
    }
    if (font != nullptr)
        attributes->setFont(font);
    return attributes;
}

CFStringRef CopyTruncatedText(CFStringRef text, const NSAttributeDictionary* attributes, CGFloat maxWidth)
{
    const CFIndex length = CFStringGetLength(text);
    if (length < 2 || WidthOf(text, attributes) <= maxWidth)
        return static_cast<CFStringRef>(CFRetain(text));
    // The longest start that fits with "..." after it, found by halving
    // (a start's width grows with its length); the first character when
    // none fits.
    CFIndex fits = 1;
    CFIndex low = 2, high = length - 1;
    while (low <= high) {
        const CFIndex middle = low + (high - low) / 2;
        CFRef<CFStringRef> cut(CopyCut(text, middle));
        if (WidthOf(cut.get(), attributes) <= maxWidth) {
            fits = middle;
            low = middle + 1;
        } else {
            high = middle - 1;
        }
    }
    // Never half of a surrogate pair.
    const UniChar last = CFStringGetCharacterAtIndex(text, fits - 1);
    if (fits > 1 && last >= 0xD800 && last <= 0xDBFF)
        --fits;
    else if (fits == 1 && last >= 0xD800 && last <= 0xDBFF && length > 2)
        fits = 2;
    return CopyCut(text, fits);
}

CFStringRef TTask::CopyTruncatedTitle(const NSAttributeDictionary* attributes, CGFloat maxWidth) const
{
    return CopyTruncatedText(title_, attributes, maxWidth);
}

CGFloat TTask::GetRowHeight() const
{
    const RowTextStyle style;
    return GetRowHeight(style);
}

CGFloat TTask::GetRowHeight(const RowTextStyle& style) const
{
    if (height_ < 0 || heightKey_ != style.Key()) {
        CGFloat text = 0;
        if (!style.OneLineHeight(title_, text))
            text = CGContextGetTextSizeWithAttributes(title_, 2147483648.0f, style.Plain()).height;
        height_ = text + 4.0f;
        heightKey_ = style.Key();
    }
    return height_;
}

void TTask::SetNeedsDisplay()
{
    if (canvas_ != nullptr)
        canvas_->SetNeedsDisplayInRect(frame_);
}

void TTask::Clicked(CGPoint)
{
    ViewInBrindlet();
}

void TTask::Draw(bool hovered, CGContextRef context)
{
    const RowTextStyle style;
    Draw(hovered, context, style);
}

void TTask::Draw(bool hovered, CGContextRef context, const RowTextStyle& style)
{
    NSAutoreleasePool* pool = nullptr;
    OpenPool(pool);
    const CGRect r = frame_;
    CGContextSaveGState(context);
    if (hovered) {
        CGContextSetRGBFillColor(context, 0, 0, 0, 0.4f);
        CGContextFillRect(context, r);
    }
    const NSAttributeDictionary* emphasised = IsDueToday() ? style.Bold() : style.Plain();
    const NSAttributeDictionary* plain = style.Plain();
    NSString* dateText = BrindletShared::CopyFormattedDate(DateAt(date_), dateStyle_, relativeDate_);
    const CGFloat dateWidth = dateText != nullptr ? NSStringDrawing::sizeWithAttributes(dateText, emphasised).width : 0;
    const CGFloat dateX = r.origin.x + r.size.width - (kDateMargin + dateWidth);

    CGContextClipToRect(context, r);
    CGContextSetRGBFillColor(context, 0, 0, 0, 0.4f);
    CGContextBeginPath(context);
    CGContextAddRoundedRect(context, CGRectMake(dateX, r.origin.y, r.size.width + kDateMargin * 2, r.size.height), 6.0f,
                            6.0f);
    CGContextFillPath(context);

    NSGraphicsContextOpenCGContext(context);
    const CGFloat textX = dateX + kTextInset;
    if (dateText != nullptr)
        NSStringDrawing::drawInRect(dateText, NSMakeRect(textX, r.origin.y + kTextTop, dateWidth + 1, r.size.height),
                                    emphasised);
    const CGFloat titleX = r.origin.x + kTitleInset;
    const CGFloat titleWidth = textX - titleX - kDateMargin;
    // The cut title is kept for its width and font: redrawn, it is not
    // measured again.
    if (cutTitle_ == nullptr || cutTitleFor_ != titleWidth || cutTitleKey_ != style.Key()) {
        if (cutTitle_ != nullptr)
            CFRelease(cutTitle_);
        cutTitle_ = CopyTruncatedTitle(plain, titleWidth);
        cutTitleWidth_ = WidthOf(cutTitle_, plain);
        cutTitleFor_ = titleWidth;
        cutTitleKey_ = style.Key();
    }
    // On one line: the cut was measured unwrapped, and a layout in exactly
    // that width may still break before its last dot.
    NSStringDrawing::drawInRect(cutTitle_, NSMakeRect(titleX, r.origin.y + kTextTop, cutTitleWidth_ + 1, r.size.height),
                                plain);
    NSGraphicsContextCloseCGContext(context);

    CGImageRef image = nullptr;
    CGFloat x = r.origin.x + 4.0f;
    CGSize size{kFlagSize, kFlagSize};
    if (HasPriority()) {
        if (priority_ >= 3 && priority_ <= 7)
            image = RowImageOf(priority_ - 3);
    } else {
        image = RowImageOf(IsOverdue() ? kOverdueImage : kBulletImage);
        if (!IsOverdue())
            x = r.origin.x + 5.0f;
        if (image != nullptr)
            size = CGSizeMake(CGImageGetWidth(image), CGImageGetHeight(image));
    }
    if (image != nullptr)
        CanvasDrawImage(context, CGRectCenterY(CGRectMake(x, r.origin.y, size.width, size.height), r), image);

    if (dateText != nullptr)
        dateText->release();
    CGContextRestoreGState(context);
    ClosePool(pool);
}

void SetReminderPresenter(ReminderPresenter replacement)
{
    presenter = replacement;
}

ReminderPresenter GetReminderPresenter()
{
    return presenter;
}

void RevealTask(CFStringRef sheet, CFStringRef task)
{
    if (revealer != nullptr)
        revealer(sheet, task);
}

void SetTaskRevealer(TaskRevealer replacement)
{
    revealer = replacement;
}

}  // namespace helper
