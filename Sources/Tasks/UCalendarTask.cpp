#include "UCalendarTask.h"

#include <Sources/Cards/Names.h>
#include <Sources/Tasks/UBrindlet.h>
#include <Sources/Tasks/UCalendarCard.h>

#include <ApplicationFramework/Classes/TApplicationUnit.h>
#include <Units/Classes/TArchiverUnit.h>
#include <Units/Classes/TObjectRef.h>
#include <Units/Classes/TTimerUnit.h>

#include <CalendarStore/CalendarStore.h>
#include <CoreFoundation/CFRef.h>
#include <CoreFoundation/CFStringUTF8.h>

#include <cstdio>

namespace brindlet {

BRINDLET_DEFINE_CLASS(TCalendarTask, TTask)

namespace {

constexpr double kSyncDelay = 1.0;
constexpr UInt32 kViewExternallyCommand = FourCC("teii");

CalCalendarStore* Store()
{
    return CalCalendarStore::defaultCalendarStore();
}

bool HideCompletedEvents()
{
    TPreferenceHandlerApplication* prefs = TApplication::Prefs();
    return prefs != nullptr && prefs->GetBooleanValue("TPreferences.hideCompletedTasksICal");
}

void ShowStoreError(NSError* error)
{
    if (error == nullptr)
        return;
    CardServices::ShowAlertText(error->localizedDescription()->cfString());
}

}  // namespace

TCalendarTask* TCalendarTask::Create(CFStringRef text, TCardProtocol* owner)
{
    TCalendarTask* task = AllocateInstance<TCalendarTask>();
    task->SetOwner(owner);
    task->Initialize();
    if (text != nullptr)
        task->SetText(text);
    return task;
}

void TCalendarTask::Initialize()
{
    Inherited::Initialize();
    if (holder_ == nullptr)
        holder_ = TTaskCalendar::Create();
    ObserveNotification(kUpdatedCalendarItemsNotification, BRINDLET_METHOD(TCalendarTask, HandleUpdatedCalendarItems));
}

void TCalendarTask::Deallocate()
{
    TTimer* timer = syncTimer_;
    syncTimer_ = nullptr;
    if (timer != nullptr)
        TTimer::Terminate(timer);
    ReleaseObject(holder_);
    ForgetKeptArchive();
    Inherited::Deallocate();
}

void TCalendarTask::ForgetKeptArchive()
{
    if (keptArchive_ != nullptr)
        keptArchive_->Release();
    keptArchive_ = nullptr;
    if (keptUID_ != nullptr)
        CFRelease(keptUID_);
    keptUID_ = nullptr;
}

void TCalendarTask::CopyInstanceVariables(TObject* source)
{
    Inherited::CopyInstanceVariables(source);
    // The copy stands for no record of the store yet: sharing the
    // original's event would let either row delete the other's.
    holder_ = TTaskCalendar::Create();
    if (auto* other = dynamic_cast<TCalendarTask*>(source))
        holder_->SetCalendar(other->holder_->GetCalendar());
    syncTimer_ = nullptr;
    keptArchive_ = nullptr;
    keptUID_ = nullptr;
    removing_ = false;
}

// ---- archive ----

void TCalendarTask::EncodeData(TArchiver* archiver)
{
    Inherited::EncodeData(archiver);
    if (holder_ != nullptr && (holder_->GetEvent() != nullptr || holder_->GetTask() != nullptr))
        holder_->Archive(archiver);
    else if (keptArchive_ != nullptr)
        archiver->SetArchive("calendar", keptArchive_);
    else if (holder_ != nullptr)
        holder_->Archive(archiver);
}

void TCalendarTask::DecodeData(TArchiver* archiver)
{
    Inherited::DecodeData(archiver);
    TArchiver* nested = archiver->CopyArchive("calendar");
    if (nested == nullptr)
        return;
    holder_ = TTaskCalendar::Create(nested);
    if (holder_->GetEvent() == nullptr && holder_->GetTask() == nullptr) {
        // The store does not know the record (now): keep what was read.
        keptArchive_ = nested;
        CFStringRef uid = nested->CopyStringValue("event");
        if (uid == nullptr)
            uid = nested->CopyStringValue("task");
        keptUID_ = uid;
        return;
    }
    nested->Release();
}

// ---- state ----

Boolean TCalendarTask::IsEvent() const
{
    return holder_ != nullptr && holder_->GetEvent() != nullptr;
}

Boolean TCalendarTask::IsTask() const
{
    return holder_ != nullptr && holder_->GetTask() != nullptr;
}

CFStringRef TCalendarTask::GetUID() const
{
    if (IsEvent() && holder_->GetEvent()->uid() != nullptr)
        return holder_->GetEvent()->uid();
    if (IsTask() && holder_->GetTask()->uid() != nullptr)
        return holder_->GetTask()->uid();
    return keptUID_;
}

CalEvent* TCalendarTask::GetCalendarEvent() const
{
    return holder_ != nullptr ? holder_->GetEvent() : nullptr;
}

TCalendarCard* TCalendarTask::GetCalendarCard()
{
    return dynamic_cast<TCalendarCard*>(GetOwner());
}

Boolean TCalendarTask::IsEditable()
{
    if (holder_ != nullptr && !holder_->IsEditable())
        return false;
    return Inherited::IsEditable();
}

Boolean TCalendarTask::IsInTree(const TTask* root) const
{
    // A row taken out keeps its parent reference: each parent has to hold
    // the row below it.
    const TTask* row = this;
    while (row != root) {
        const TTask* parent = row->GetParent();
        if (parent == nullptr)
            return false;
        // Where the row says it stands first; the whole list only when that
        // is out of date.
        bool held = row->GetChildID() < parent->GetChildCount() && parent->GetChildAtIndex(row->GetChildID()) == row;
        for (SInt32 i = 0; i < parent->GetChildCount() && !held; ++i)
            held = parent->GetChildAtIndex(i) == row;
        if (!held)
            return false;
        row = parent;
    }
    return true;
}

Boolean TCalendarTask::IsOnCard()
{
    TCalendarCard* card = GetCalendarCard();
    TTask* root = card != nullptr ? card->GetRootTask() : nullptr;
    return root != nullptr && root != this && IsInTree(root);
}

NSDate* TCalendarTask::GetEventStart()
{
    return GetStartedDate() != nullptr ? GetStartedDate() : GetDueDate();
}

Boolean TCalendarTask::ValidEventFormat()
{
    if (GetEventStart() == nullptr)
        return false;
    return !(HideCompletedEvents() && IsCompleted());
}

// ---- dates ----

void TCalendarTask::SetDueDate(NSDate* date)
{
    Inherited::SetDueDate(date);
    SetStartedDate(GetDueDate());
}

void TCalendarTask::SetStartDate(NSDate* date)
{
    SetStartedDate(date);
}

void TCalendarTask::SetEndDate(NSDate* date)
{
    // The event's end as the store has it, seconds and all.
    SetDueDateKeepingSeconds(date);
}

// ---- binding ----

void TCalendarTask::SetCalendarEvent(CalEvent* event)
{
    holder_->SetCalendar(event != nullptr ? event->calendar() : nullptr);
    holder_->SetEvent(event);
    if (event != nullptr)
        ForgetKeptArchive();
    SynchronizeFromCalendar();
}

void TCalendarTask::SetCalendarTask(CalTask* task)
{
    holder_->SetCalendar(task != nullptr ? task->calendar() : nullptr);
    holder_->SetTask(task);
    if (task != nullptr)
        ForgetKeptArchive();
    SynchronizeFromCalendar();
}

void TCalendarTask::SynchronizeFromCalendar()
{
    if (CalEvent* event = holder_->GetEvent()) {
        SetText(event->title());
        NSDate* start = event->startDate();
        NSDate* end = event->endDate();
        SetEndDate(end != nullptr ? end : start);
        SetStartDate(start);
    } else if (CalTask* task = holder_->GetTask()) {
        SetText(task->title());
        // A to-do row never writes its to-do back, so this writes nothing.
        if (Boolean(task->isCompleted()) != IsCompleted())
            TTask::SetCompleted(task->isCompleted());
    }
}

SInt32 TCalendarTask::Synchronize(CalCalendar* calendar, CFDictionaryRef events, CFDictionaryRef tasks)
{
    if (removing_ || !ValidEventFormat())
        return 0;
    // A row that never had a record is the user's: its event is written at
    // its next change (or its write is still pending).
    CFStringRef uid = GetUID();
    if (uid == nullptr) {
        holder_->SetCalendar(calendar);
        return 0;
    }
    SInt32 result = -1;
    const void* found = nullptr;
    if (!IsEvent() && (IsTask() || (keptArchive_ != nullptr && keptArchive_->ContainsKey("task")))) {
        if (tasks != nullptr && CFDictionaryGetValueIfPresent(tasks, uid, &found)) {
            SetCalendarTask(CalTaskFromRef(found));
            result = 0;
        }
    } else if (events != nullptr && CFDictionaryGetValueIfPresent(events, uid, &found)) {
        SetCalendarEvent(CalEventFromRef(found));
        result = 0;
    }
    holder_->SetCalendar(calendar);
    return result;
}

// ---- writing back ----

void TCalendarTask::Modify()
{
    Inherited::Modify();
    if (syncTimer_ != nullptr) {
        syncTimer_->Reset();
        return;
    }
    syncTimer_ = TDelayedAction::Create(kSyncDelay, BRINDLET_METHOD(TCalendarTask, HandleSyncTimer), this);
}

void TCalendarTask::HandleSyncTimer(TObject*)
{
    // The delayed action releases itself once this returns.
    syncTimer_ = nullptr;
    if (!removing_)
        SynchronizeToCalendar();
}

void TCalendarTask::FlushPendingWrite()
{
    if (syncTimer_ == nullptr)
        return;
    TTimer* timer = syncTimer_;
    syncTimer_ = nullptr;
    TTimer::Terminate(timer);
    if (!removing_)
        SynchronizeToCalendar();
}

void TCalendarTask::SynchronizeToCalendar()
{
    TCalendarCard* card = GetCalendarCard();
    // Only a row on a bound card writes: an unbound card's rows keep their
    // uids until it binds again, and a row taken off its card is no
    // business of the store's.
    if (card == nullptr || !card->HasCalendar() || !IsOnCard() || removing_)
        return;
    NSAutoreleasePool* pool = NSAutoreleasePool::newPool();
    CalEvent* event = holder_->GetEvent();
    if (event == nullptr) {
        if (GetUID() == nullptr)
            AddCalendarEvent(card->GetCalendar());
    } else if (!ValidEventFormat()) {
        holder_->RemoveEvent();
    } else if (holder_->IsEditable()) {
        event->setTitle(GetText());
        NSDate* now = NSDate::date();
        NSDate* start = GetEventStart() != nullptr ? GetEventStart() : now;
        NSDate* end = GetEventEnd() != nullptr ? GetEventEnd() : now;
        event->setStartDate(start);
        event->setEndDate(end);
        NSError* error = nullptr;
        if (!Store()->saveEvent(event, CalSpanThisEvent, &error))
            ShowStoreError(error);
    }
    pool->release();
}

void TCalendarTask::AddCalendarEvent(CalCalendar* calendar)
{
    if (calendar == nullptr || !ValidEventFormat() || !calendar->isEditable())
        return;
    CalEvent* event = CalEvent::event();
    event->setCalendar(calendar);
    event->setTitle(GetText());
    event->setStartDate(GetEventStart());
    event->setEndDate(GetEventEnd() != nullptr ? GetEventEnd() : GetEventStart());
    NSError* error = nullptr;
    if (Store()->saveEvent(event, CalSpanThisEvent, &error)) {
        holder_->SetCalendar(calendar);
        holder_->SetEvent(event);
        ForgetKeptArchive();
    } else {
        ShowStoreError(error);
    }
}

// ---- leaving ----

void TCalendarTask::DeleteFromCalendar()
{
    const auto hold = TObjectRef<TCalendarTask>::Retain(this);
    holder_->Clear();
    ForgetKeptArchive();
    TTimer* timer = syncTimer_;
    syncTimer_ = nullptr;
    if (timer != nullptr)
        TTimer::Terminate(timer);
    TCardProtocol* card = GetOwner();
    if (card == nullptr)
        return;
    // Editing and panes end before the row goes.
    if (auto* calendarCard = GetCalendarCard())
        calendarCard->HandleStopEditingSessions();
    CardServices::CloseActiveContextualPane();
    card->RemoveTask(this);
}

void TCalendarTask::RemoveFromCalendar(Boolean withChildren)
{
    removing_ = true;
    TTimer* timer = syncTimer_;
    syncTimer_ = nullptr;
    if (timer != nullptr)
        TTimer::Terminate(timer);
    if (TCalendarCard* card = GetCalendarCard(); card != nullptr && card->HasCalendar())
        holder_->Remove();
    if (withChildren)
        RemoveChildrenFromCalendar();
}

void TCalendarTask::RemoveChildrenFromCalendar()
{
    for (SInt32 i = 0; i < GetChildCount(); ++i)
        if (auto* child = dynamic_cast<TCalendarTask*>(GetChildAtIndex(i)))
            child->RemoveFromCalendar(true);
}

Boolean TCalendarTask::RequestRemove()
{
    RemoveFromCalendar(true);
    return true;
}

void TCalendarTask::SetParent(TTaskProtocol* task)
{
    Inherited::SetParent(task);
    if (task == nullptr || !removing_)
        return;
    // Put back (undo of a deletion): the event it had is gone, so it makes
    // a new one, and so do the rows below it.
    removing_ = false;
    holder_->Clear();
    ForgetKeptArchive();
    Modify();
    for (SInt32 i = 0; i < GetChildCount(); ++i)
        if (auto* child = dynamic_cast<TCalendarTask*>(GetChildAtIndex(i)))
            child->SetParent(this);
}

// ---- the info pane ----

void TCalendarTask::EditDate()
{
    CardServices::CloseActiveContextualPane();
    Select();
    if (GetDueDate() == nullptr)
        ToggleDate();
    FlushPendingWrite();
    SynchronizeToCalendar();
    CardServices::OpenTaskPane(this, "TCalendarInfoController", "CalendarInfo");
}

// ---- showing the event elsewhere ----

void TCalendarTask::ViewExternally()
{
    // The file itself, as a file URL: nothing of the title or uid goes
    // through a command line or a script.
    const std::string path = GetUID() != nullptr ? Store()->itemPath(GetUID()) : std::string();
    if (path.empty())
        return;
    CFRef<CFURLRef> url(CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8*>(path.data()),
                                                                CFIndex(path.size()), false));
    if (url)
        TBrindlet::OpenURL(url.get());
}

void TCalendarTask::ProcessCommand(const HICommandExtended& command, EventRef event, OSStatus& status)
{
    Inherited::ProcessCommand(command, event, status);
    if (status == noErr || command.commandID != kViewExternallyCommand)
        return;
    ViewExternally();
    status = noErr;
}

// ---- the store's changes ----

void TCalendarTask::HandleUpdatedCalendarItems(TDictionary* details)
{
    auto* notification = dynamic_cast<TCalendarNotification*>(details);
    CFStringRef uid = GetUID();
    if (notification == nullptr || uid == nullptr || removing_)
        return;
    for (SInt32 i = 0; i < notification->ItemCount(); ++i) {
        CFStringRef item = notification->GetItem(i);
        if (item == nullptr || CFStringCompare(item, uid, 0) != kCFCompareEqualTo)
            continue;
        if (notification->GetBooleanValue("isTask")) {
            if (CalTask* task = Store()->taskWithUID(uid))
                SetCalendarTask(task);
        } else if (CalEvent* event = Store()->eventWithUID(uid, nullptr)) {
            SetCalendarEvent(event);
        }
        Update();
        return;
    }
}

void InitializeUCalendarTaskUnit()
{
    RegisterClass(TCalendarTask::StaticClass());
}

}  // namespace brindlet
