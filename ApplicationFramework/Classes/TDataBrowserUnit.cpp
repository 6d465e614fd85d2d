// The browser object and its control: creation, the control's callbacks
// handed to the hooks, the 0.1 s timer, the browser's command and
// custom-draw events, and the settings.
#include "TDataBrowserUnit.h"

#include <Units/Utilities/CarbonUtilities.h>

#include <CarbonCore/DriverServices.h>
#include <HIToolbox/ControlKinds.h>

#include <iterator>

BRINDLET_DEFINE_CLASS(TDataBrowser, TControl)

namespace {

// The options of the browser being created, handed to its Initialize.
TDataBrowserOptions gPendingOptions = 0;

// The ticks a drag rests over a container before it opens.
constexpr UInt32 kHoverDelayTicks = 30;

TDataBrowser* LiveBrowser(ControlRef control)
{
    TDataBrowser* browser = DataBrowserObject(control);
    return browser != nullptr && TObject::IsLiveObject(browser) ? browser : nullptr;
}

// Keeps the options for the Initialize of the browser being made.
class PendingOptions {
public:
    explicit PendingOptions(TDataBrowserOptions options) : saved_(gPendingOptions) { gPendingOptions = options; }
    ~PendingOptions() { gPendingOptions = saved_; }
    PendingOptions(const PendingOptions&) = delete;
    PendingOptions& operator=(const PendingOptions&) = delete;

private:
    TDataBrowserOptions saved_;
};

}  // namespace

// The control's callbacks: each finds the browser object through the
// control's property and hands the call to its hook.
class TDataBrowserCallbacks {
public:
    static OSStatus ItemData(ControlRef control, DataBrowserItemID item, DataBrowserPropertyID property,
                             DataBrowserItemDataRef itemData, Boolean setValue)
    {
        TDataBrowser* browser = LiveBrowser(control);
        if (browser == nullptr || !browser->TestDataSource())
            return errDataBrowserPropertyNotSupported;
        return browser->HandleItemData(item, property, itemData, setValue);
    }

    static void ItemNotification(ControlRef control, DataBrowserItemID item, DataBrowserItemNotification message)
    {
        TDataBrowser* browser = LiveBrowser(control);
        if (browser == nullptr)
            return;
        browser->Retain();
        if (browser->TestDataSource())
            browser->HandleItemNotification(item, message);
        React(browser, item, message);
        browser->Release();
    }

    static Boolean ItemCompare(ControlRef control, DataBrowserItemID first, DataBrowserItemID second,
                               DataBrowserPropertyID property)
    {
        TDataBrowser* browser = LiveBrowser(control);
        return browser != nullptr && browser->HandleItemCompare(first, second, property);
    }

    static Boolean AddDragItem(ControlRef control, DragReference drag, DataBrowserItemID item, ItemReference* itemRef)
    {
        TDataBrowser* browser = LiveBrowser(control);
        return browser != nullptr && browser->HandleAddDragItem(drag, item, itemRef);
    }

    static Boolean AcceptDrag(ControlRef control, DragReference drag, DataBrowserItemID item)
    {
        TDataBrowser* browser = LiveBrowser(control);
        if (browser == nullptr)
            return false;
        const bool accepted = browser->HandleAcceptDrag(drag, item);
        if (accepted) {
            browser->dragHoverTick_ = TickCount();
            if (item != 0)
                browser->dragHoverItem_ = item;
        } else {
            browser->dragHoverTick_ = 0;
        }
        return accepted;
    }

    static Boolean ReceiveDrag(ControlRef control, DragReference drag, DataBrowserItemID item)
    {
        TDataBrowser* browser = LiveBrowser(control);
        if (browser == nullptr)
            return false;
        browser->Retain();
        const bool received = browser->HandleReceiveDrag(drag, item);
        browser->dragHoverTick_ = 0;
        browser->Release();
        return received;
    }

    static void PostProcessDrag(ControlRef control, DragReference drag, OSStatus result)
    {
        TDataBrowser* browser = LiveBrowser(control);
        if (browser == nullptr)
            return;
        browser->HandlePostProcessDrag(drag, result);
        browser->dragHoverTick_ = 0;
    }

    static void GetContextualMenu(ControlRef control, MenuRef* menu, UInt32* helpType, CFStringRef* helpItemString,
                                  AEDesc* selection)
    {
        if (TDataBrowser* browser = LiveBrowser(control))
            browser->HandleGetContextualMenu(menu, helpType, helpItemString, selection);
    }

    static void SelectContextualMenu(ControlRef control, MenuRef menu, UInt32 selectionType, MenuID menuID,
                                     MenuItemIndex menuItem)
    {
        if (TDataBrowser* browser = LiveBrowser(control))
            browser->HandleSelectContextualMenu(menu, selectionType, menuID, menuItem);
    }

    static DataBrowserTrackingResult Tracking(ControlRef control, DataBrowserItemID item,
                                              DataBrowserPropertyID property, const Rect* rect, Point startPoint,
                                              EventModifiers modifiers)
    {
        TDataBrowser* browser = LiveBrowser(control);
        if (browser == nullptr || rect == nullptr)
            return kDataBrowserNothingHit;
        return browser->HandleTracking(item, property, *rect, startPoint, modifiers);
    }

    static Boolean HitTest(ControlRef control, DataBrowserItemID item, DataBrowserPropertyID property, const Rect* rect,
                           const Rect* mouseRect)
    {
        TDataBrowser* browser = LiveBrowser(control);
        if (browser == nullptr || rect == nullptr || mouseRect == nullptr)
            return false;
        return browser->HandleHitTest(item, property, *rect, *mouseRect);
    }

    static Boolean EditText(ControlRef control, DataBrowserItemID item, DataBrowserPropertyID property,
                            CFStringRef text, Rect* maxEditTextRect, Boolean* shrinkToFit)
    {
        TDataBrowser* browser = LiveBrowser(control);
        return browser != nullptr && browser->HandleEditText(item, property, text, maxEditTextRect, shrinkToFit);
    }

    static void Timer(EventLoopTimerRef, void* data)
    {
        TDataBrowser* browser = static_cast<TDataBrowser*>(data);
        if (!TObject::IsLiveObject(browser))
            return;
        browser->Retain();
        browser->TimerFired();
        browser->Release();
    }

    // The browser's own reaction to an item notification, after the hook.
    static void React(TDataBrowser* browser, DataBrowserItemID item, DataBrowserItemNotification message)
    {
        switch (message) {
        case kDataBrowserItemAdded:
            if (browser->HasOption(kDataBrowserOptionAutomaticHeight))
                browser->AdjustViewHeight(1);
            browser->HandleItemsChanged();
            break;
        case kDataBrowserItemRemoved:
            if (browser->HasOption(kDataBrowserOptionAutomaticHeight))
                browser->ChangeViewHeight(true);
            browser->HandleItemsChanged();
            break;
        case kDataBrowserEditStarted:
            browser->editing_ = true;
            break;
        case kDataBrowserEditStopped:
            browser->editing_ = false;
            break;
        case kDataBrowserItemSelected:
        case kDataBrowserItemDeselected:
            if (browser->selectionBatch_ > 0) {
                browser->selectionChangedInBatch_ = true;
            } else {
                TTypeArray* selection = browser->CopySelection();
                browser->HandleSelectionChanged(selection);
                if (selection != nullptr)
                    selection->Release();
            }
            break;
        case kDataBrowserItemDoubleClicked:
            Err = SetDataBrowserEditItem(browser->GetControlRef(), item, browser->editColumn_);
            break;
        case kDataBrowserContainerOpened:
            browser->HandleContainerOpened(item);
            break;
        case kDataBrowserContainerClosed:
            browser->HandleContainerClosed(item);
            break;
        case kDataBrowserUserToggledContainer:
            browser->SetModified();
            break;
        default:
            break;
        }
    }
};

TDataBrowser* DataBrowserObject(ControlRef control)
{
    TDataBrowser* browser = nullptr;
    ByteCount size = 0;
    Err = GetControlProperty(control, kDataBrowserPropertyCreator, kDataBrowserPropertyTagObject, sizeof browser, &size,
                             &browser);
    if (Err != noErr || size != sizeof browser)
        return nullptr;
    return browser;
}

DataBrowserItemID DataBrowserSelectionItem(const TTypeArray* selection, SInt32 index)
{
    if (selection == nullptr || index < 0 || index >= selection->Count())
        return 0;
    return static_cast<DataBrowserItemID>(selection->GetIntegerValue(index));
}

// ---- creation ----

TDataBrowser* TDataBrowser::Create(ControlRef control, TView* owner, TDataBrowserOptions options)
{
    return CreateWithClass(StaticClass(), control, owner, options);
}

TDataBrowser* TDataBrowser::CreateWithClass(const ClassInfo& browserClass, ControlRef control, TView* owner,
                                            TDataBrowserOptions options)
{
    if (!browserClass.InheritsFrom(StaticClass()))
        return nullptr;
    PendingOptions pending(options);
    return static_cast<TDataBrowser*>(TControl::CreateWithClass(&browserClass, control, owner));
}

void TDataBrowser::Initialize()
{
    options_ = gPendingOptions;
    gPendingOptions = 0;
    Inherited::Initialize();
    ControlRef control = GetControlRef();
    if (control == nullptr)
        return;
    if (WindowRef window = GetWindow())
        SetAutomaticControlDragTrackingEnabledForWindow(window, true);
    UpdateOptions();

    DataBrowserCallbacks callbacks;
    InitDataBrowserCallbacks(&callbacks);
    callbacks.u.v1.itemDataCallback = TDataBrowserCallbacks::ItemData;
    if (HasOption(kDataBrowserOptionSortable))
        callbacks.u.v1.itemCompareCallback = TDataBrowserCallbacks::ItemCompare;
    callbacks.u.v1.itemNotificationCallback = TDataBrowserCallbacks::ItemNotification;
    callbacks.u.v1.addDragItemCallback = TDataBrowserCallbacks::AddDragItem;
    callbacks.u.v1.acceptDragCallback = TDataBrowserCallbacks::AcceptDrag;
    callbacks.u.v1.receiveDragCallback = TDataBrowserCallbacks::ReceiveDrag;
    callbacks.u.v1.postProcessDragCallback = TDataBrowserCallbacks::PostProcessDrag;
    callbacks.u.v1.getContextualMenuCallback = TDataBrowserCallbacks::GetContextualMenu;
    callbacks.u.v1.selectContextualMenuCallback = TDataBrowserCallbacks::SelectContextualMenu;
    Err = SetDataBrowserCallbacks(control, &callbacks);

    DataBrowserCustomCallbacks custom;
    InitDataBrowserCustomCallbacks(&custom);
    custom.u.v1.trackingCallback = TDataBrowserCallbacks::Tracking;
    custom.u.v1.hitTestCallback = TDataBrowserCallbacks::HitTest;
    custom.u.v1.editTextCallback = TDataBrowserCallbacks::EditText;
    Err = SetDataBrowserCustomCallbacks(control, &custom);

    editColumn_ = kDataBrowserDefaultEditColumn;
    rowHeight_ = 18;
    backgroundColor_ = kDataBrowserBackgroundColor;
    InstallEventLoopTimer(GetMainEventLoop(), 0, 0.1, TDataBrowserCallbacks::Timer, this, &timer_);
    static const EventTypeSpec kBrowserEvents[] = {
        {kEventClassCommand, kEventCommandProcess},
        {kEventClassHIDataBrowser, kEventDataBrowserDrawCustomItem},
    };
    InstallEventHandler(GetControlEventTarget(control), DataBrowserEventHandler, std::size(kBrowserEvents),
                        kBrowserEvents, this, &browserHandler_);
    TDataBrowser* self = this;
    SetControlProperty(control, kDataBrowserPropertyCreator, kDataBrowserPropertyTagObject, sizeof self, &self);
}

void TDataBrowser::Deallocate()
{
    ControlRef control = GetControlRef();
    if (control != nullptr && IsValidControlHandle(control)) {
        DataBrowserCallbacks callbacks;
        InitDataBrowserCallbacks(&callbacks);
        SetDataBrowserCallbacks(control, &callbacks);
        DataBrowserCustomCallbacks custom;
        InitDataBrowserCustomCallbacks(&custom);
        SetDataBrowserCustomCallbacks(control, &custom);
        if (DataBrowserObject(control) == this)
            RemoveControlProperty(control, kDataBrowserPropertyCreator, kDataBrowserPropertyTagObject);
    }
    if (timer_ != nullptr)
        RemoveEventLoopTimer(timer_);
    timer_ = nullptr;
    if (browserHandler_ != nullptr)
        RemoveEventHandler(browserHandler_);
    browserHandler_ = nullptr;
    Inherited::Deallocate();
}

void TDataBrowser::UpdateOptions()
{
    ControlRef control = GetControlRef();
    if (control == nullptr)
        return;
    if (HasOption(kDataBrowserOptionColumnView))
        Err = SetDataBrowserViewStyle(control, kDataBrowserColumnView);
    if (HasOption(kDataBrowserOptionAlternatingRows))
        Err = DataBrowserChangeAttributes(control, kDataBrowserAttributeListViewAlternatingRowColors, 0);
    Err = SetDataBrowserListViewUsePlainBackground(control, !HasOption(kDataBrowserOptionTintedBackground));
}

// ---- the timer ----

void TDataBrowser::TimerFired()
{
    EventLoopTimer();
    if (pendingEditTick_ > 0)
        TrackEditText(pendingEditItem_, false);
    if (dragHoverTick_ > 0 && TickCount() > dragHoverTick_ + kHoverDelayTicks) {
        const DataBrowserItemID item = dragHoverItem_;
        dragHoverTick_ = 0;
        HandleTrackHover(item);
    }
}

void TDataBrowser::BeginSelectionBatch()
{
    if (selectionBatch_++ == 0)
        selectionChangedInBatch_ = false;
}

void TDataBrowser::EndSelectionBatch()
{
    if (selectionBatch_ <= 0 || --selectionBatch_ > 0 || !selectionChangedInBatch_)
        return;
    selectionChangedInBatch_ = false;
    TTypeArray* selection = CopySelection();
    HandleSelectionChanged(selection);
    if (selection != nullptr)
        selection->Release();
}

// ---- the browser's events ----

OSStatus DataBrowserEventHandler(EventHandlerCallRef, EventRef event, void* data)
{
    TDataBrowser* browser = static_cast<TDataBrowser*>(data);
    OSStatus result = eventNotHandledErr;
    if (!TObject::IsLiveObject(browser))
        return result;
    browser->Retain();
    const UInt32 eventClass = GetEventClass(event);
    const UInt32 kind = GetEventKind(event);
    if (eventClass == kEventClassCommand && kind == kEventCommandProcess) {
        HICommand command{};
        if (GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command, nullptr,
                              &command) == noErr) {
            if (command.commandID == kDataBrowserCommandFocus)
                result = browser->HandleFocusEvent(event);
            else if (command.commandID == kDataBrowserCommandRemoveItems)
                browser->ClearSelection(true);
        }
    } else if (eventClass == kEventClassHIDataBrowser && kind == kEventDataBrowserDrawCustomItem) {
        DataBrowserItemID item = 0;
        DataBrowserPropertyID property = 0;
        DataBrowserItemState state = 0;
        Rect bounds{};
        CGContextRef context = nullptr;
        GetEventParameter(event, kEventParamDataBrowserItemID, typeUInt32, nullptr, sizeof item, nullptr, &item);
        GetEventParameter(event, kEventParamDataBrowserPropertyID, typeUInt32, nullptr, sizeof property, nullptr,
                          &property);
        GetEventParameter(event, kEventParamDataBrowserItemState, typeUInt32, nullptr, sizeof state, nullptr, &state);
        GetEventParameter(event, kEventParamBounds, typeQDRectangle, nullptr, sizeof bounds, nullptr, &bounds);
        GetEventParameter(event, kEventParamCGContextRef, typeCGContextRef, nullptr, sizeof context, nullptr, &context);
        if (context != nullptr) {
            const CGRect r = QDRectToCG(bounds);
            // The cell maps onto itself, y upwards, as the cell routines draw.
            CGContextSaveGState(context);
            CGContextTranslateCTM(context, 0, 2 * r.origin.y + r.size.height);
            CGContextScaleCTM(context, 1, -1);
            browser->HandleDrawItem(item, property, state, context, r);
            CGContextRestoreGState(context);
        }
    }
    browser->Release();
    return result;
}

// ---- settings ----

void TDataBrowser::SetModified()
{
    ++modificationCount_;
}

void TDataBrowser::SetDataFile(const FSRef& ref, SInt16 value)
{
    dataFile_ = ref;
    dataFileValue_ = value;
}

void TDataBrowser::SetDisclosureColumn(DataBrowserPropertyID property)
{
    Err = SetDataBrowserListViewDisclosureColumn(GetControlRef(), property, true);
}

void TDataBrowser::SetDragColumn(DataBrowserPropertyID property)
{
    dragColumn_ = property;
}

void TDataBrowser::SetEditColumn(DataBrowserPropertyID property)
{
    editColumn_ = property;
}

void TDataBrowser::SetOptions(TDataBrowserOptions options)
{
    options_ = options;
    UpdateOptions();
}

void TDataBrowser::SetRowHeight(UInt16 height)
{
    rowHeight_ = height;
    Err = SetDataBrowserTableViewRowHeight(GetControlRef(), height);
}

void TDataBrowser::SetSelectionImage(CGImageRef image)
{
    selectionImage_ = image;
}

void TDataBrowser::SetMetric(DataBrowserMetric metric, SInt16 value)
{
    Err = SetDataBrowserMetric(GetControlRef(), metric, false, value);
}

void TDataBrowser::SetBackgroundColor(const ATSURGBAlphaColor& color)
{
    backgroundColor_ = color;
    UpdateItems();
}

void TDataBrowser::SetDataSourceMissing(bool missing)
{
    dataSourceMissing_ = missing;
}

void TDataBrowser::SetVariableRowHeight(bool variable)
{
    Boolean variableWidth = false, variableHeight = false;
    GetDataBrowserTableViewGeometry(GetControlRef(), &variableWidth, &variableHeight);
    Err = SetDataBrowserTableViewGeometry(GetControlRef(), variableWidth, variable);
}

void TDataBrowser::Reload() {}

void TDataBrowser::SetDrawCell(DataBrowserPropertyID property, DataBrowserItemState state, CGRect rect,
                               CGContextRef context)
{
    drawProperty_ = property;
    drawState_ = state;
    drawRect_ = rect;
    drawContext_ = context;
}
