#include "UCalendarCard.h"

#include <Sources/Tasks/UCalendarInfo.h>

#include <Sources/Cards/Names.h>
#include <Sources/Tasks/UDragFlavors.h>

#include <ApplicationFramework/Classes/TApplicationUnit.h>
#include <ApplicationFramework/Classes/TDragUnit.h>
#include <ApplicationFramework/Classes/TMenuUnit.h>
#include <SpriteEngine/SCGlobals.h>
#include <Units/Classes/TArchiverUnit.h>
#include <Units/Classes/TObjectRef.h>
#include <Units/Classes/TTimerUnit.h>
#include <Units/Classes/TUserNotificationUnit.h>
#include <Units/Utilities/CGUtilities.h>

#include <CalendarStore/CalendarStore.h>
#include <CoreFoundation/CFRef.h>
#include <CoreFoundation/CFStringUTF8.h>
#include <Support/Diagnostics.h>

namespace brindlet {

BRINDLET_DEFINE_CLASS(TCalendarCard, TBrindlet)

namespace {

CGImageRef gCalendarImage = nullptr;
CGImageRef gStoreImage = nullptr;
CGImageRef gLockedImage = nullptr;

CalCalendarStore* Store()
{
    return CalCalendarStore::defaultCalendarStore();
}

bool Pref(const char* key)
{
    TPreferenceHandlerApplication* prefs = TApplication::Prefs();
    return prefs != nullptr && prefs->GetBooleanValue(key);
}

bool SameText(CFStringRef a, CFStringRef b)
{
    return a != nullptr && b != nullptr && CFStringCompare(a, b, 0) == kCFCompareEqualTo;
}

// A uid -> record dictionary of a list of store records.
CFDictionaryRef CopyRecordsByUID(TArray* records)
{
    CFMutableDictionaryRef byUID =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    if (records != nullptr)
        for (void* value : *records) {
            auto* item = static_cast<const CalCalendarItem*>(static_cast<const CFRuntimeObject*>(value));
            if (item != nullptr && item->uid() != nullptr)
                CFDictionarySetValue(byUID, item->uid(), value);
        }
    return byUID;
}

// Whether the event falls in the window the card shows: the previous, this
// and the next calendar year, local time (as the store's query has it).
bool IsInWindow(CalEvent* event)
{
    NSDate* start = event->startDate();
    if (start == nullptr)
        return false;
    NSDate* end = event->endDate() != nullptr ? event->endDate() : start;
    CFRef<CFTimeZoneRef> zone(CFTimeZoneCopyDefault());
    const SInt32 year = CFAbsoluteTimeGetGregorianDate(CFAbsoluteTimeGetCurrent(), zone.get()).year;
    const CFAbsoluteTime first = CFGregorianDateGetAbsoluteTime(CFGregorianDate{year - 1, 1, 1, 0, 0, 0}, zone.get());
    const CFAbsoluteTime last = CFGregorianDateGetAbsoluteTime(CFGregorianDate{year + 2, 1, 1, 0, 0, 0}, zone.get());
    return start->timeIntervalSinceReferenceDate() < last && end->timeIntervalSinceReferenceDate() >= first;
}

void CollectCalendarTasks(TTask* parent, TArray* into)
{
    for (SInt32 i = 0; i < parent->GetChildCount(); ++i) {
        TTask* child = parent->GetChildAtIndex(i);
        if (MemberOfClass(child, TCalendarTask::StaticClass()))
            into->AppendValue(child);
        CollectCalendarTasks(child, into);
    }
}

}  // namespace

// ---- life cycle ----

void TCalendarCard::Initialize()
{
    Inherited::Initialize();
    includeTasks_ = false;
    includeEvents_ = true;
    if (DidInitializeFromArchive()) {
        SynchronizeFromCalendar();
        if (HasCalendar())
            SynchronizeTasks();
    }
    RegisterMethod(kCalendarChangedMethod, BRINDLET_METHOD(TCalendarCard, HandleCalendarChanged));
    ObserveNotification(kInsertedCalendarItemsNotification,
                        BRINDLET_METHOD(TCalendarCard, HandleInsertedCalendarItems));
    ObserveNotification(kDeletedCalendarItemsNotification, BRINDLET_METHOD(TCalendarCard, HandleDeletedCalendarItems));
    ObserveNotification(kLoadedCalendarNotification, BRINDLET_METHOD(TCalendarCard, HandleLoadedCalendar));
    ObserveNotification(kDeletedCalendarNotification, BRINDLET_METHOD(TCalendarCard, HandleDeletedCalendar));
    ObserveNotification(kUpdatedCalendarNotification, BRINDLET_METHOD(TCalendarCard, HandleUpdatedCalendar));
    ObserveNotification(kApplicationQuittingNotification, BRINDLET_METHOD(TCalendarCard, HandleQuitting));
}

void TCalendarCard::Deallocate()
{
    // The rows are still on the card: a write that waits goes now.
    FlushPendingWrites();
    TTimer* action = syncAction_;
    syncAction_ = nullptr;
    if (action != nullptr)
        TTimer::Terminate(action);
    SetCalendar(nullptr);
    if (uid_ != nullptr)
        CFRelease(uid_);
    uid_ = nullptr;
    ForgetPrefixedTitle();
    if (menuCalendars_ != nullptr)
        CFRelease(menuCalendars_);
    menuCalendars_ = nullptr;
    Inherited::Deallocate();
}

void TCalendarCard::CopyInstanceVariables(TObject* source)
{
    Inherited::CopyInstanceVariables(source);
    Diagnostics::WriteLine("Warning: iCal cards can't be copied until instance variables are copied!");
}

Boolean TCalendarCard::AllowDuplicating()
{
    Diagnostics::WriteLine("Warning: iCal cards can't be copied until instance variables are copied!");
    return false;
}

// ---- archive ----

void TCalendarCard::EncodeData(TArchiver* archiver)
{
    Inherited::EncodeData(archiver);
    if (uid_ != nullptr)
        archiver->SetValue("calendarUID", uid_);
}

void TCalendarCard::DecodeData(TArchiver* archiver)
{
    Inherited::DecodeData(archiver);
    CFRef<CFStringRef> uid(archiver->CopyStringValue("calendarUID"));
    if (!uid)
        return;
    if (CalCalendar* calendar = Store()->calendarWithUID(uid.get())) {
        SetCalendar(calendar);
        return;
    }
    // Not in the store (yet): the uid stays, for the sheet and for binding
    // once the calendar appears.
    uid_ = CFStringCreateCopy(nullptr, uid.get());
}

// ---- the calendar ----

void TCalendarCard::SetCalendar(CalCalendar* calendar)
{
    if (calendar != nullptr)
        CFRetain(calendar);
    if (calendar_ != nullptr)
        CFRelease(calendar_);
    calendar_ = calendar;
    if (calendar != nullptr && calendar->uid() != nullptr) {
        if (uid_ != nullptr)
            CFRelease(uid_);
        uid_ = CFStringCreateCopy(nullptr, calendar->uid());
    }
}

void TCalendarCard::ChangeCalendar(CalCalendar* calendar)
{
    if (calendar == nullptr)
        return;
    FlushPendingWrites();
    SetCalendar(calendar);
    SynchronizeTasks();
    SynchronizeFromCalendar();
    AdjustHeight();
    UpdateFace();
}

void TCalendarCard::DeleteCalendar()
{
    if (calendar_ != nullptr)
        Store()->removeCalendar(calendar_, nullptr);
}

void TCalendarCard::ForgetPrefixedTitle()
{
    if (prefixedTitle_ != nullptr)
        CFRelease(prefixedTitle_);
    prefixedTitle_ = nullptr;
}

CFStringRef TCalendarCard::GetCalendarTitle()
{
    if (!Pref("TPreferences.prefixCalendarICal"))
        return GetTitle();
    if (prefixedTitle_ == nullptr) {
        CFRef<CFStringRef> sheet(CardServices::CopyActiveSheetName());
        if (sheet && CFStringGetLength(sheet.get()) > 0)
            prefixedTitle_ = CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%@ - %@"), sheet.get(), GetTitle());
    }
    return prefixedTitle_ != nullptr ? prefixedTitle_ : GetTitle();
}

void TCalendarCard::SynchronizeFromCalendar()
{
    if (calendar_ == nullptr)
        return;
    CFStringRef title = calendar_->title();
    if (!Pref("TPreferences.prefixCalendarICal")) {
        Inherited::HandleTitleChanged(title);
    } else {
        CFRef<CFStringRef> sheet(CardServices::CopyActiveSheetName());
        CFRange dash = CFStringFind(title, CFSTR(" - "), 0);
        if (dash.location == kCFNotFound) {
            Inherited::HandleTitleChanged(title);
        } else if (sheet) {
            CFRef<CFStringRef> prefix(CFStringCreateWithSubstring(nullptr, title, CFRangeMake(0, dash.location)));
            const CFIndex rest = dash.location + dash.length;
            if (SameText(prefix.get(), sheet.get())) {
                CFRef<CFStringRef> name(
                    CFStringCreateWithSubstring(nullptr, title, CFRangeMake(rest, CFStringGetLength(title) - rest)));
                Inherited::HandleTitleChanged(name.get());
            }
        }
    }
    ForgetPrefixedTitle();
    if (NSColor* color = calendar_->color()) {
        TPreferenceHandlerApplication* prefs = TApplication::Prefs();
        const Float32 opacity = prefs != nullptr && prefs->ContainsValue("TPreferences.cardOpacity")
                                    ? Float32(prefs->GetIntegerValue("TPreferences.cardOpacity")) * 0.01f
                                    : 1.0f;
        SetColor(color, opacity);
    }
}

void TCalendarCard::SynchronizeToCalendar()
{
    const ATSURGBAlphaColor color = GetAbsoluteColor();
    NSColor* nsColor = NSColor::colorWithCalibratedRed(color.red, color.green, color.blue, 1.0);
    NSError* error = nullptr;
    if (calendar_ == nullptr) {
        CalCalendar* calendar = CalCalendar::calendar();
        calendar->setTitle(GetCalendarTitle());
        calendar->setColor(nsColor);
        if (Store()->saveCalendar(calendar, &error))
            SetCalendar(calendar);
        else if (error != nullptr)
            CardServices::ShowAlertText(error->localizedDescription()->cfString());
        return;
    }
    calendar_->setTitle(GetCalendarTitle());
    calendar_->setColor(nsColor);
    if (!Store()->saveCalendar(calendar_, &error) && error != nullptr)
        CardServices::ShowAlertText(error->localizedDescription()->cfString());
}

TArray* TCalendarCard::CopyCalendarTasks()
{
    TArray* tasks = TObjectArray::Create();
    if (TTask* root = GetRootTask())
        CollectCalendarTasks(root, tasks);
    return tasks;
}

TCalendarTask* TCalendarCard::FindTaskWithUID(CFStringRef uid)
{
    if (uid == nullptr)
        return nullptr;
    TCalendarTask* found = nullptr;
    TArray* tasks = CopyCalendarTasks();
    for (void* value : *tasks) {
        auto* task = static_cast<TCalendarTask*>(value);
        if (SameText(task->GetUID(), uid)) {
            found = task;
            break;
        }
    }
    tasks->Release();
    return found;
}

Boolean TCalendarCard::ContainsCalendarItem(CFStringRef uid)
{
    return FindTaskWithUID(uid) != nullptr;
}

TCalendarTask* TCalendarCard::NewRowForEvent(CalEvent* event)
{
    TTask* root = GetRootTask();
    if (root == nullptr)
        return nullptr;
    TCalendarTask* task = TCalendarTask::Create(nullptr, this);
    task->SetCalendarEvent(event);
    root->Append(task);
    task->Release();
    return task;
}

void TCalendarCard::SynchronizeTasks()
{
    if (calendar_ == nullptr || GetRootTask() == nullptr)
        return;
    NSAutoreleasePool* pool = NSAutoreleasePool::newPool();
    TArray* events = TCalendarStore::SharedCalendar()->CopyEvents(calendar_, 1);
    TArray* todos = includeTasks_ ? TCalendarStore::SharedCalendar()->CopyTasks(calendar_) : nullptr;
    CFRef<CFDictionaryRef> eventsByUID(CopyRecordsByUID(events));
    CFRef<CFDictionaryRef> tasksByUID(CopyRecordsByUID(todos));
    // The uids the card has, once, so that a large calendar costs a walk.
    CFRef<CFMutableDictionaryRef> onCard(
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    TArray* rows = CopyCalendarTasks();
    for (void* value : *rows)
        if (CFStringRef uid = static_cast<TCalendarTask*>(value)->GetUID())
            CFDictionarySetValue(onCard.get(), uid, kCFBooleanTrue);
    const auto addMissing = [&](TArray* records, bool isEvent) {
        if (records == nullptr)
            return;
        for (void* value : *records) {
            auto* item = static_cast<const CalCalendarItem*>(static_cast<const CFRuntimeObject*>(value));
            if (item->uid() == nullptr || CFDictionaryContainsKey(onCard.get(), item->uid()))
                continue;
            TTask* root = GetRootTask();
            TCalendarTask* task = TCalendarTask::Create(nullptr, this);
            if (isEvent)
                task->SetCalendarEvent(CalEventFromRef(value));
            else
                task->SetCalendarTask(CalTaskFromRef(value));
            root->Append(task);
            task->Release();
            CFDictionarySetValue(onCard.get(), item->uid(), kCFBooleanTrue);
        }
    };
    if (includeTasks_)
        addMissing(todos, false);
    if (includeEvents_)
        addMissing(events, true);
    for (void* value : *rows) {
        auto* task = static_cast<TCalendarTask*>(value);
        // A row that went with its parent is no longer on the card.
        if (task->GetOwner() != this || !task->IsInTree(GetRootTask()))
            continue;
        if (task->Synchronize(calendar_, eventsByUID.get(), tasksByUID.get()) < 0) {
            // Out of the window (or gone): the row leaves, the store keeps
            // what it has.
            const auto hold = TObjectRef<TCalendarTask>::Retain(task);
            if (task->IsEditing())
                HandleStopEditingSessions();
            RemoveTask(task);
        }
    }
    rows->Release();
    if (events != nullptr)
        events->Release();
    if (todos != nullptr)
        todos->Release();
    pool->release();
}

void TCalendarCard::FlushPendingWrites()
{
    TArray* rows = CopyCalendarTasks();
    for (void* value : *rows)
        static_cast<TCalendarTask*>(value)->FlushPendingWrite();
    rows->Release();
}

// ---- the card's events ----

void TCalendarCard::HandleTitleChanged(CFStringRef text)
{
    if (text == nullptr)
        return;
    if (calendar_ == nullptr && SameText(text, GetTitle())) {
        Inherited::HandleTitleChanged(text);
        return;
    }
    Inherited::HandleTitleChanged(text);
    ForgetPrefixedTitle();
    if (calendar_ != nullptr) {
        SynchronizeToCalendar();
        return;
    }
    CFStringRef title = GetCalendarTitle();
    CalCalendar* existing = TCalendarStore::SharedCalendar()->CopyCalendarWithTitle(title);
    if (existing == nullptr) {
        SynchronizeToCalendar();
        SynchronizeTasks();
    } else {
        SetCalendar(existing);
        CFRelease(existing);
        SynchronizeTasks();
        SynchronizeFromCalendar();
        AdjustHeight();
    }
    UpdateFace();
}

void TCalendarCard::HandleColorChanged(const ATSURGBAlphaColor& color)
{
    Inherited::HandleColorChanged(color);
    SynchronizeToCalendar();
}

void TCalendarCard::HandleTaskChanged()
{
    // On the next pass of the loop: the row whose change this is may be
    // one the synchronisation takes off the card, and it is still at work.
    if (syncAction_ == nullptr)
        syncAction_ = TDelayedAction::Create(0, BRINDLET_METHOD(TCalendarCard, HandleSyncAction), this);
}

void TCalendarCard::HandleSyncAction(TObject*)
{
    // The delayed action releases itself once this returns.
    syncAction_ = nullptr;
    SynchronizeTasks();
}

Boolean TCalendarCard::IsEditable()
{
    return calendar_ == nullptr || calendar_->isEditable();
}

const ClassInfo* TCalendarCard::GetNativeTaskClass()
{
    return &TCalendarTask::StaticClass();
}

Boolean TCalendarCard::WillAcceptClipboard()
{
    return IsEditable() && Inherited::WillAcceptClipboard();
}

Boolean TCalendarCard::RequestEmbed(Boolean showAlert)
{
    if (showAlert) {
        TUserNotification::CreateWithLocalized(kCFUserNotificationNoteAlertLevel, "Note", "EmbedCalendarCard");
    }
    return false;
}

bool TCalendarCard::HandleDragAccept(TDrag* drag)
{
    if (!IsEditable() || !Inherited::HandleDragAccept(drag))
        return false;
    // Rows move within the card; nothing comes in from elsewhere.
    TTask* task = ResolveTaskDragFlavor(drag, 1);
    return task != nullptr && task->GetOwner() == this;
}

void TCalendarCard::HandleMouseDown(CGPoint point, SInt32 clickCount, OSStatus& status)
{
    Inherited::HandleMouseDown(point, clickCount, status);
    if (status != noErr && !IsMinimized() && CGRectContainsPoint(widgetFrame_, point)) {
        DisplayCalendarMenu(point);
        status = noErr;
    }
}

void TCalendarCard::HandleContextualClick(CGPoint point, OSStatus& status)
{
    Inherited::HandleContextualClick(point, status);
    if (status != noErr) {
        DisplayCalendarMenu(point);
        status = noErr;
    }
}

void TCalendarCard::HandleDrawWidgets(CGContextRef context)
{
    Inherited::HandleDrawWidgets(context);
    if (IsMinimized())
        return;
    const CGRect interior = GetInteriorFrame();
    widgetFrame_ = CGRectZero;
    if (gCalendarImage != nullptr) {
        const CGFloat width = CGImageGetWidth(gCalendarImage), height = CGImageGetHeight(gCalendarImage);
        widgetFrame_ = CGRectMake(CGRectGetMinX(interior) + 4, CGRectGetMinY(interior) + 4, width, height);
        CanvasDrawImage(context, widgetFrame_, gCalendarImage);
    }
    if (!IsEditable() && gLockedImage != nullptr) {
        const CGRect locked = CGRectMake(CGRectGetMaxX(widgetFrame_) + 4, CGRectGetMinY(widgetFrame_),
                                         CGImageGetWidth(gLockedImage), CGImageGetHeight(gLockedImage));
        CanvasDrawImage(context, locked, gLockedImage);
    }
    if (calendar_ == nullptr && gStoreImage != nullptr) {
        CGRect mark = CGRectMake(0, 0, CGImageGetWidth(gStoreImage), CGImageGetHeight(gStoreImage));
        mark.origin.x = CGRectGetMidX(interior) - mark.size.width / 2;
        mark.origin.y = CGRectGetMidY(interior) - mark.size.height / 2;
        CanvasDrawImage(context, mark, gStoreImage);
    }
}

void TCalendarCard::HandleCloseAlert()
{
    static const TCloseAlert::Choice deleteCalendar = {"CloseCalendarCard", "DeleteCalendarButton", [](TCard* card) {
                                                           if (auto* calendarCard = dynamic_cast<TCalendarCard*>(card))
                                                               calendarCard->DeleteCalendar();
                                                       }};
    TCloseAlert::Ask(this, &deleteCalendar);
}

// ---- the calendar menu ----

TMenu* TCalendarCard::BuildCalendarMenu()
{
    TMenu* menu = TMenu::Create(0);
    CFArrayRef calendars = Store()->calendars();
    if (menuCalendars_ != nullptr)
        CFRelease(menuCalendars_);
    menuCalendars_ = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    TScreenProtocol* screen = TScreenProtocol::SharedScreen();
    for (CFIndex i = 0; calendars != nullptr && i < CFArrayGetCount(calendars); ++i) {
        auto* calendar = const_cast<CalCalendar*>(CalCalendarFromRef(CFArrayGetValueAtIndex(calendars, i)));
        if (calendar == nullptr)
            continue;
        TMenuItem* item = TMenuItem::Create(calendar->title(), kCalendarChangedMethod, this);
        // The item's calendar, by the item's place in the menu.
        CFArrayAppendValue(menuCalendars_, calendar);
        const bool own = SameText(calendar->uid(), uid_);
        item->SetChecked(own);
        item->SetEnabled(!own && (screen == nullptr || !screen->DoesCalendarCardExists(calendar)));
        menu->AppendItem(item);
        item->Release();
    }
    return menu;
}

void TCalendarCard::DisplayCalendarMenu(CGPoint point)
{
    TMenu* menu = BuildCalendarMenu();
    CGPoint global = ConvertPointToCanvas(point);
    if (auto* canvas = dynamic_cast<TSpriteCanvas*>(GetCanvas()))
        global = canvas->ConvertPointToScreen(global);
    menu->Display(global);
    menu->Release();
}

void TCalendarCard::HandleCalendarChanged(TObject* sender)
{
    auto* item = dynamic_cast<TMenuItem*>(sender);
    const CFIndex index = item != nullptr ? CFIndex(item->GetIndex()) - 1 : -1;
    if (menuCalendars_ == nullptr || index < 0 || index >= CFArrayGetCount(menuCalendars_))
        return;
    ChangeCalendar(const_cast<CalCalendar*>(CalCalendarFromRef(CFArrayGetValueAtIndex(menuCalendars_, index))));
}

// ---- the store's changes ----

void TCalendarCard::HandleInsertedCalendarItems(TDictionary* details)
{
    auto* notification = dynamic_cast<TCalendarNotification*>(details);
    if (notification == nullptr || calendar_ == nullptr || !includeEvents_)
        return;
    bool added = false;
    for (SInt32 i = 0; i < notification->ItemCount(); ++i) {
        CalEvent* event = notification->GetEvent(i);
        if (event == nullptr || event->calendar() == nullptr || !SameText(event->calendar()->uid(), uid_) ||
            !IsInWindow(event) || ContainsCalendarItem(event->uid()))
            continue;
        NewRowForEvent(event);
        added = true;
    }
    if (added) {
        AdjustHeight();
        UpdateFace();
    }
}

void TCalendarCard::HandleDeletedCalendarItems(TDictionary* details)
{
    auto* notification = dynamic_cast<TCalendarNotification*>(details);
    if (notification == nullptr)
        return;
    bool removed = false;
    for (SInt32 i = 0; i < notification->ItemCount(); ++i)
        if (TCalendarTask* task = FindTaskWithUID(notification->GetItem(i))) {
            task->DeleteFromCalendar();
            removed = true;
        }
    if (removed)
        UpdateFace();
}

void TCalendarCard::HandleLoadedCalendar(TDictionary* details)
{
    if (calendar_ != nullptr || details == nullptr || uid_ == nullptr)
        return;
    CFTypeRef uid = details->GetValue("uid");
    if (uid == nullptr || CFGetTypeID(uid) != CFStringGetTypeID() || !SameText(static_cast<CFStringRef>(uid), uid_))
        return;
    if (CalCalendar* calendar = Store()->calendarWithUID(uid_)) {
        SetCalendar(calendar);
        SynchronizeTasks();
        SynchronizeFromCalendar();
        AdjustHeight();
        UpdateFace();
    }
}

void TCalendarCard::HandleDeletedCalendar(TDictionary* details)
{
    if (calendar_ == nullptr || details == nullptr)
        return;
    CFTypeRef uid = details->GetValue("uid");
    if (uid == nullptr || CFGetTypeID(uid) != CFStringGetTypeID() || !SameText(static_cast<CFStringRef>(uid), uid_))
        return;
    const auto hold = TObjectRef<TCalendarCard>::Retain(this);
    SetCalendar(nullptr);
    Close();
}

void TCalendarCard::HandleUpdatedCalendar(TDictionary* details)
{
    auto* notification = dynamic_cast<TCalendarNotification*>(details);
    CalCalendar* calendar = notification != nullptr ? notification->GetCalendar() : nullptr;
    if (calendar_ == nullptr || calendar == nullptr || !SameText(calendar->uid(), uid_))
        return;
    SetCalendar(calendar);
    SynchronizeTasks();
    SynchronizeFromCalendar();
    UpdateFace();
}

void TCalendarCard::HandleQuitting(TDictionary*)
{
    FlushPendingWrites();
}

// ---- the unit ----

void InitializeUCalendarCardUnit()
{
    CGImageRelease(gCalendarImage);
    CGImageRelease(gStoreImage);
    CGImageRelease(gLockedImage);
    gCalendarImage = CGImageLoadFromResource("calendar.png", "Images");
    gStoreImage = CGImageLoadFromResource("ical.png", "Images");
    gLockedImage = CGImageLoadFromResource("locked.png", "Images");
    InitializeUCalendarTaskUnit();
    InitializeUCalendarInfoUnit();
    RegisterClass(TCalendarCard::StaticClass());
    RegisterArchiveCheck(TCalendarCard::StaticClass(), &TBrindlet::AcceptsArchive);
}

}  // namespace brindlet
