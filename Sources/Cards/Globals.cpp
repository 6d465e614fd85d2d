#include "Globals.h"

#include <AppKit/NSColor.h>
#include <Support/Diagnostics.h>

#include <string>

SPRITE_DEFINE_ABSTRACT_CLASS(TCardProtocol, TSprite)
SPRITE_DEFINE_ABSTRACT_CLASS(TTaskProtocol, TResponder)
SPRITE_DEFINE_ABSTRACT_CLASS(TBrowserProtocol, TObject)
SPRITE_DEFINE_ABSTRACT_CLASS(TScreenProtocol, TSpriteCanvas)
SPRITE_DEFINE_ABSTRACT_CLASS(TBrindletApplicationProtocol, TApplication)

void ReportUnfilledOperation(const TObject* object, const char* protocol, const char* operation)
{
    std::string line = "Warning: ";
    line += protocol;
    line += '.';
    line += operation;
    line += " is not filled by ";
    line += object != nullptr ? object->ClassName() : "nil";
    line += '.';
    Diagnostics::WriteLine(line);
}

// An operation a subclass has to fill: it says so when it is called on an
// object whose class does not, and answers nothing.
#define UNFILLED_OPERATION(Protocol, Operation, Parameters)                                                            \
    void Protocol::Operation Parameters                                                                                \
    {                                                                                                                  \
        ReportUnfilledOperation(this, #Protocol, #Operation);                                                          \
    }
// The same for an operation with an answer, which is `Answer`.
#define UNFILLED_FUNCTION(Type, Protocol, Operation, Parameters, Answer)                                               \
    Type Protocol::Operation Parameters                                                                                \
    {                                                                                                                  \
        ReportUnfilledOperation(this, #Protocol, #Operation);                                                          \
        return Answer;                                                                                                 \
    }

// ---- TCardProtocol ----

UNFILLED_FUNCTION(NSColor*, TCardProtocol, GetBaseTextColor, (), nullptr)
UNFILLED_FUNCTION(CGRect, TCardProtocol, GetInteriorFrame, (), CGRectZero)
UNFILLED_FUNCTION(CGRect, TCardProtocol, GetContentFrame, (), CGRectZero)
UNFILLED_FUNCTION(CFStringRef, TCardProtocol, GetTitle, (), nullptr)
UNFILLED_FUNCTION(ATSURGBAlphaColor, TCardProtocol, GetColor, (), (ATSURGBAlphaColor{0, 0, 0, 0}))
UNFILLED_FUNCTION(Float32, TCardProtocol, GetLuminosity, (), 0)
UNFILLED_FUNCTION(Boolean, TCardProtocol, GetHideCompletedTasks, (), false)
UNFILLED_FUNCTION(SInt32, TCardProtocol, GetShowTasksFrom, (), 0)
UNFILLED_FUNCTION(TBrowserProtocol*, TCardProtocol, GetBrowser, (), nullptr)
UNFILLED_FUNCTION(CFUUIDRef, TCardProtocol, GetUUID, (), nullptr)
UNFILLED_FUNCTION(CFDateRef, TCardProtocol, GetTimeStamp, (), nullptr)
UNFILLED_OPERATION(TCardProtocol, RenewTimeStamp, (CFAbsoluteTime))
UNFILLED_OPERATION(TCardProtocol, SetRecentSyncTime, (CFAbsoluteTime))
UNFILLED_FUNCTION(CFDateRef, TCardProtocol, GetRecentSyncTime, (), nullptr)
UNFILLED_FUNCTION(Boolean, TCardProtocol, IsPrinting, (), false)
UNFILLED_FUNCTION(Boolean, TCardProtocol, IsEditable, (), false)
UNFILLED_OPERATION(TCardProtocol, SetNeedsAdjustHeight, (Boolean))
UNFILLED_OPERATION(TCardProtocol, AdjustHeight, ())
UNFILLED_OPERATION(TCardProtocol, HandleTaskChanged, ())
UNFILLED_OPERATION(TCardProtocol, RemoveTask, (TTaskProtocol*))

// ---- TTaskProtocol ----
UNFILLED_OPERATION(TTaskProtocol, CopyToClipboard, (TPasteboard*))
UNFILLED_OPERATION(TTaskProtocol, ProcessCommand, (const HICommandExtended&, EventRef, OSStatus&))
UNFILLED_OPERATION(TTaskProtocol, Append, (TTaskProtocol*))
UNFILLED_OPERATION(TTaskProtocol, Prepend, (TTaskProtocol*))
UNFILLED_OPERATION(TTaskProtocol, InsertAfter, (TTaskProtocol*))
UNFILLED_OPERATION(TTaskProtocol, InsertBefore, (TTaskProtocol*))
UNFILLED_OPERATION(TTaskProtocol, Insert, (TTaskProtocol*, SInt32))
UNFILLED_OPERATION(TTaskProtocol, Modify, ())
UNFILLED_FUNCTION(TArray*, TTaskProtocol, CopyChildren, (), nullptr)
UNFILLED_FUNCTION(TArray*, TTaskProtocol, CopyChildrenDeep, (), nullptr)
UNFILLED_OPERATION(TTaskProtocol, Update, ())
UNFILLED_OPERATION(TTaskProtocol, DateChanged, ())
UNFILLED_OPERATION(TTaskProtocol, UpdateNotificationDate, ())
UNFILLED_OPERATION(TTaskProtocol, UpdateRepeatDate, ())
UNFILLED_OPERATION(TTaskProtocol, SetText, (CFStringRef))
UNFILLED_OPERATION(TTaskProtocol, SetCompleted, (Boolean))
UNFILLED_OPERATION(TTaskProtocol, SetFlag, (SInt32))
UNFILLED_OPERATION(TTaskProtocol, SetTracking, (SInt32))
UNFILLED_OPERATION(TTaskProtocol, SetOpen, (Boolean))
UNFILLED_OPERATION(TTaskProtocol, SetContainer, (Boolean))
UNFILLED_OPERATION(TTaskProtocol, SetStyle, (const TaskStyleInfo&))
UNFILLED_OPERATION(TTaskProtocol, SetParent, (TTaskProtocol*))
UNFILLED_OPERATION(TTaskProtocol, SetChildID, (UInt16))
UNFILLED_OPERATION(TTaskProtocol, SetRow, (UInt16))
UNFILLED_OPERATION(TTaskProtocol, SetNotes, (CFDataRef))
UNFILLED_OPERATION(TTaskProtocol, SetDueDate, (NSDate*))
UNFILLED_OPERATION(TTaskProtocol, SetDateStyle, (SInt32))
UNFILLED_OPERATION(TTaskProtocol, SetDateRepeat, (SInt32))
UNFILLED_OPERATION(TTaskProtocol, SetDateNotify, (SInt32))
UNFILLED_OPERATION(TTaskProtocol, SetRelativeDate, (Boolean))
UNFILLED_OPERATION(TTaskProtocol, SetNotificationDate, (NSDate*))
UNFILLED_OPERATION(TTaskProtocol, SetCalendarDatePicker, (Boolean))
UNFILLED_FUNCTION(Boolean, TTaskProtocol, IsOpen, (), false)
UNFILLED_FUNCTION(Boolean, TTaskProtocol, IsSelected, (), false)
UNFILLED_FUNCTION(Boolean, TTaskProtocol, IsContainer, (), false)
UNFILLED_FUNCTION(Boolean, TTaskProtocol, IsOverdue, (), false)
UNFILLED_FUNCTION(Boolean, TTaskProtocol, IsCalendarDatePicker, (), false)
UNFILLED_FUNCTION(Boolean, TTaskProtocol, IsDateRelative, (), false)
UNFILLED_FUNCTION(CGSize, TTaskProtocol, GetDimensions, (), CGSizeZero)
UNFILLED_FUNCTION(CFStringRef, TTaskProtocol, GetText, (), nullptr)
UNFILLED_FUNCTION(CGPoint, TTaskProtocol, GetConnectionPoint, (), CGPointZero)
UNFILLED_FUNCTION(SInt32, TTaskProtocol, GetTracking, (), 0)
UNFILLED_FUNCTION(TaskStyleInfo, TTaskProtocol, GetStyle, (), TaskStyleInfo{})
UNFILLED_FUNCTION(NSDate*, TTaskProtocol, GetDueDate, (), nullptr)
UNFILLED_FUNCTION(CFDataRef, TTaskProtocol, GetNotes, (), nullptr)
UNFILLED_FUNCTION(SInt32, TTaskProtocol, GetDateRepeat, (), 0)
UNFILLED_FUNCTION(SInt32, TTaskProtocol, GetDateStyle, (), 0)
UNFILLED_FUNCTION(SInt32, TTaskProtocol, GetDateNotify, (), 0)
UNFILLED_FUNCTION(CGRect, TTaskProtocol, GetSelectionFrame, (), CGRectZero)
UNFILLED_FUNCTION(TCardProtocol*, TTaskProtocol, GetOwner, (), nullptr)
UNFILLED_FUNCTION(Boolean, TTaskProtocol, HasNotification, (), false)

// ---- TBrowserProtocol ----
UNFILLED_FUNCTION(TTaskProtocol*, TBrowserProtocol, GetSelection, (), nullptr)
UNFILLED_OPERATION(TBrowserProtocol, SetSelection, (TTaskProtocol*))
UNFILLED_OPERATION(TBrowserProtocol, Deselect, (TTaskProtocol*))
UNFILLED_OPERATION(TBrowserProtocol, RemoveTask, (TTaskProtocol*, Boolean))
UNFILLED_FUNCTION(TArray*, TBrowserProtocol, CopyTasks, (), nullptr)
UNFILLED_FUNCTION(TTaskProtocol*, TBrowserProtocol, GetRoot, (), nullptr)
UNFILLED_OPERATION(TBrowserProtocol, IndentSelection, (Boolean))

// ---- TScreenProtocol ----
UNFILLED_OPERATION(TScreenProtocol, SetSheetFile, (const FSRef&))
UNFILLED_FUNCTION(Boolean, TScreenProtocol, IsPrinting, (), false)
UNFILLED_OPERATION(TScreenProtocol, CloseSheet, ())
UNFILLED_FUNCTION(TSpriteLayer*, TScreenProtocol, GetMainLayer, (), nullptr)
UNFILLED_FUNCTION(Boolean, TScreenProtocol, DoesCalendarCardExists, (CalCalendar*), false)
UNFILLED_OPERATION(TScreenProtocol, ProcessCommand, (const HICommandExtended&, EventRef, OSStatus&))

// ---- TBrindletApplicationProtocol ----
UNFILLED_OPERATION(TBrindletApplicationProtocol, UpdatePreferenceVersion, ())
UNFILLED_OPERATION(TBrindletApplicationProtocol, ProtectRequiredFonts, ())
UNFILLED_OPERATION(TBrindletApplicationProtocol, CreateDefaultSheets, ())

namespace {
TScreenProtocol* sharedScreen = nullptr;
}

void TScreenProtocol::SetSharedScreen(TScreenProtocol* screen)
{
    sharedScreen = screen;
}

TScreenProtocol* TScreenProtocol::SharedScreen()
{
    return sharedScreen;
}

// ---- services of the parts built later ----

namespace CardServices {

namespace {
ListColorProc listColorProc = nullptr;
LabelBackgroundProc labelBackgroundProc = nullptr;
PickerColorProc pickerColorProc = nullptr;
TitleEditingProc titleEditingProc = nullptr;
}  // namespace

void SetListColorProc(ListColorProc proc)
{
    listColorProc = proc;
}

NSColor* GetListColor()
{
    return listColorProc != nullptr ? listColorProc() : NSColor::blackColor();
}

void SetLabelBackgroundProc(LabelBackgroundProc proc)
{
    labelBackgroundProc = proc;
}

void DrawLabelBackground(CGContextRef context, CGRect rect)
{
    if (labelBackgroundProc != nullptr)
        labelBackgroundProc(context, rect);
}

void SetPickerColorProc(PickerColorProc proc)
{
    pickerColorProc = proc;
}

bool GetPickerColor(ATSURGBAlphaColor& color)
{
    return pickerColorProc != nullptr && pickerColorProc(color);
}

void SetTitleEditingProc(TitleEditingProc proc)
{
    titleEditingProc = proc;
}

bool StartTitleEditing(TCardProtocol* card, CGRect frame, CFStringRef title)
{
    return titleEditingProc != nullptr && titleEditingProc(card, frame, title);
}

namespace {
AlertTextProc alertTextProc = nullptr;
CloseContextualPaneProc closeContextualPaneProc = nullptr;
ActiveSheetNameProc activeSheetNameProc = nullptr;
TaskPaneProc taskPaneProc = nullptr;
}  // namespace

void SetAlertTextProc(AlertTextProc proc)
{
    alertTextProc = proc;
}

void ShowAlertText(CFStringRef text)
{
    if (alertTextProc != nullptr)
        alertTextProc(text);
}

void SetCloseContextualPaneProc(CloseContextualPaneProc proc)
{
    closeContextualPaneProc = proc;
}

void CloseActiveContextualPane()
{
    if (closeContextualPaneProc != nullptr)
        closeContextualPaneProc();
}

void SetActiveSheetNameProc(ActiveSheetNameProc proc)
{
    activeSheetNameProc = proc;
}

CFStringRef CopyActiveSheetName()
{
    return activeSheetNameProc != nullptr ? activeSheetNameProc() : nullptr;
}

void SetTaskPaneProc(TaskPaneProc proc)
{
    taskPaneProc = proc;
}

void OpenTaskPane(TTaskProtocol* task, const char* controllerClass, const char* nibName)
{
    if (taskPaneProc != nullptr)
        taskPaneProc(task, controllerClass, nibName);
}

namespace {
ColorPanelProc colorPanelProc = nullptr;
CardDragFlavorProc cardDragFlavorProc = nullptr;
SheetStripHooks sheetStripHooks;
}  // namespace

void SetColorPanelProc(ColorPanelProc proc)
{
    colorPanelProc = proc;
}

void ShowColorPanel(const ATSURGBAlphaColor& color)
{
    if (colorPanelProc != nullptr)
        colorPanelProc(color);
}

void SetCardDragFlavorProc(CardDragFlavorProc proc)
{
    cardDragFlavorProc = proc;
}

bool AddCardDragFlavor(TDrag* drag, TCardProtocol* card)
{
    return cardDragFlavorProc != nullptr && cardDragFlavorProc(drag, card);
}

void SetSheetStripHooks(const SheetStripHooks& hooks)
{
    sheetStripHooks = hooks;
}

const SheetStripHooks& GetSheetStripHooks()
{
    return sheetStripHooks;
}

namespace {
CardScrollerProc cardScrollerProc = nullptr;
ReaderHooks readerHooks;
}  // namespace

void SetCardScrollerProc(CardScrollerProc proc)
{
    cardScrollerProc = proc;
}

void ApplyCardScroller(TTextField* field, const ATSURGBAlphaColor& color, Float32 opacity)
{
    if (cardScrollerProc != nullptr && field != nullptr)
        cardScrollerProc(field, color, opacity);
}

void SetReaderHooks(const ReaderHooks& hooks)
{
    readerHooks = hooks;
}

const ReaderHooks& GetReaderHooks()
{
    return readerHooks;
}

bool IsReaderActive()
{
    return readerHooks.isActive != nullptr && readerHooks.isActive();
}

namespace {
CloseAlertHooks closeAlertHooks;
TaskLeavingProc taskLeavingProc = nullptr;
}  // namespace

void SetCloseAlertHooks(const CloseAlertHooks& hooks)
{
    closeAlertHooks = hooks;
}

const CloseAlertHooks& GetCloseAlertHooks()
{
    return closeAlertHooks;
}

void SetTaskLeavingProc(TaskLeavingProc proc)
{
    taskLeavingProc = proc;
}

void TaskLeaving(TTaskProtocol* task)
{
    if (taskLeavingProc != nullptr && task != nullptr)
        taskLeavingProc(task);
}

}  // namespace CardServices
