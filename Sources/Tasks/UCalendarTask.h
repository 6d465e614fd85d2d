// The calendar row: a task row of a calendar card (UCalendarCard.h) that
// stands for one event of the calendar store. It keeps its store records in
// a TTaskCalendar holder, takes its title and dates from the store, and
// writes its own edits back one second after the last change.
//
// The row's event runs from its started date (its due date when it has
// none) to its due date.
//
// What the row knows of the store is written under "calendar" of its
// archive (the holder's uids). A row whose records the store does not know
// at the moment (its calendar's folder is not there yet) keeps the uids it
// was read with and writes them back unchanged, so that it binds again once
// the calendar is back.
#pragma once

#include <Sources/Tasks/UTask.h>
#include <Sources/iCal/UCalendarStore.h>

#include <CoreFoundation/CFDictionary.h>

class TDelayedAction;

namespace brindlet {

class TCalendarCard;

class TCalendarTask : public TTask {
    BRINDLET_CLASS(TCalendarTask, TTask)

public:
    // A row of `owner` with a copy of `text`, bound to nothing.
    static TCalendarTask* Create(CFStringRef text, TCardProtocol* owner);

    void Initialize() override;
    void Deallocate() override;
    // A copy is a row of its own: no store records, no pending write; its
    // first write makes its own event.
    void CopyInstanceVariables(TObject* source) override;
    // The task keys, then the holder's uids under "calendar".
    void EncodeData(TArchiver* archiver) override;
    void DecodeData(TArchiver* archiver) override;

    void Modify() override;
    // Sets the started date to the same date.
    void SetDueDate(NSDate* date) override;
    // A row put back by undo after its deletion is a new event.
    void SetParent(TTaskProtocol* task) override;
    // The user deletes the row: its event (and those of the calendar rows
    // below it) leave the store too.
    Boolean RequestRemove() override;
    Boolean IsEditable() override;
    // Gives the row a date when it has none, writes it at once (so that it
    // has its event) and opens the row's info pane.
    void EditDate() override;

    TTaskCalendar* GetHolder() const { return holder_; }
    Boolean IsEvent() const;
    Boolean IsTask() const;
    // The event's uid, else the to-do's, else the uid the row was read with
    // (nil when there is none). Borrowed.
    CFStringRef GetUID() const;
    CalEvent* GetCalendarEvent() const;
    // The card's, when the row is on a calendar card.
    TCalendarCard* GetCalendarCard();
    Boolean IsRemovingFromCalendar() const { return removing_; }
    Boolean IsSyncPending() const { return syncTimer_ != nullptr; }
    // Whether the row is (still) below `root`.
    Boolean IsInTree(const TTask* root) const;
    // Whether the row was ever bound to a store record (or read with one).
    Boolean HasStoreRecord() const { return GetUID() != nullptr; }

    // The holder takes the record and its calendar; the row takes title
    // and dates from it.
    void SetCalendarEvent(CalEvent* event);
    void SetCalendarTask(CalTask* task);
    void SetStartDate(NSDate* date);
    void SetEndDate(NSDate* date);
    // The start (the started date, else the due date) and end (the due
    // date) of the event; borrowed, nil when unset.
    NSDate* GetEventStart();
    NSDate* GetEventEnd() { return GetDueDate(); }

    // 0: keep the row; -1: its record is no longer in `events` or `tasks`
    // (uid -> record dictionaries of the store's window).
    SInt32 Synchronize(CalCalendar* calendar, CFDictionaryRef events, CFDictionaryRef tasks);
    // Store to row.
    void SynchronizeFromCalendar();
    // Row to store (see the source).
    void SynchronizeToCalendar();
    // A new event of the calendar for a row without one; nothing without a
    // date.
    void AddCalendarEvent(CalCalendar* calendar);
    // Has a start date and, with "TPreferences.hideCompletedTasksICal", is
    // not completed.
    Boolean ValidEventFormat();

    // The store deleted the record: the row forgets it and leaves its card,
    // without touching the store.
    void DeleteFromCalendar();
    // The row's records (and, with the flag, those of the calendar rows
    // below it) leave the store; the row writes nothing any more.
    void RemoveFromCalendar(Boolean withChildren);
    void RemoveChildrenFromCalendar();
    // Writes a pending change now.
    void FlushPendingWrite();
    // Opens the event's file with the user's program for calendar files
    // (the URL opener of task-list cards); nothing for a row without one.
    void ViewExternally();
    // 'teii' is ViewExternally; the rest as the task row.
    void ProcessCommand(const HICommandExtended& command, EventRef event, OSStatus& status) override;

    // Handlers.
    void HandleSyncTimer(TObject* sender);
    void HandleUpdatedCalendarItems(TDictionary* details);

protected:
    TCalendarTask() = default;

private:
    void ForgetKeptArchive();
    // Whether the row is still in its card's outline.
    Boolean IsOnCard();

    TTaskCalendar* holder_ = nullptr;      // owned
    TDelayedAction* syncTimer_ = nullptr;  // the pending write; owned by the loop until it fires
    TArchiver* keptArchive_ = nullptr;     // the "calendar" archive as read, while unbound; owned
    CFStringRef keptUID_ = nullptr;        // the event's or to-do's uid of that archive; owned
    Boolean removing_ = false;
};

void InitializeUCalendarTaskUnit();

}  // namespace brindlet
