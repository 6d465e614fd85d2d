// The calendar card: a task-list card bound to one calendar of the calendar
// store. Its rows (TCalendarTask) mirror the calendar's events in the
// previous, current and next year; its title and colour follow the
// calendar's, and edits flow both ways. A card is bound by the calendar's
// uid, which it writes under "calendarUID"; a card whose calendar the store
// does not know (its folder is not there yet) stays unbound, keeps the uid
// and binds once "TCalendarNotification.LoadedCalendar" names it.
//
// Only events are mirrored: include-events is on, include-to-dos off, and
// nothing changes them.
#pragma once

#include <Sources/Tasks/UBrindlet.h>
#include <Sources/Tasks/UCalendarTask.h>

class TDelayedAction;
class TMenu;

namespace brindlet {

// The calendar menu's action, by name.
inline constexpr const char* kCalendarChangedMethod = "HandleCalendarChanged";

class TCalendarCard : public TBrindlet {
    BRINDLET_CLASS(TCalendarCard, TBrindlet)

public:
    static TCalendarCard* CreateUntitled(TSpriteLayerProtocol* layer)
    {
        return TCard::CreateUntitled<TCalendarCard>(layer);
    }

    void Initialize() override;
    void Deallocate() override;
    // Calendar cards are not copied: the copy would be a second card of the
    // same calendar. Writes the warning line and copies nothing more.
    void CopyInstanceVariables(TObject* source) override;
    // The task-list card's keys, then "calendarUID" while the card has a uid
    // (bound, or read with one its calendar store does not know yet).
    void EncodeData(TArchiver* archiver) override;
    void DecodeData(TArchiver* archiver) override;

    void HandleMouseDown(CGPoint point, SInt32 clickCount, OSStatus& status) override;
    void HandleContextualClick(CGPoint point, OSStatus& status) override;
    bool HandleDragAccept(TDrag* drag) override;
    Boolean IsEditable() override;
    // A row changed: the card synchronises on the next pass of the loop.
    void HandleTaskChanged() override;
    Boolean AllowSavingExternally() override { return false; }
    const ClassInfo* GetNativeTaskClass() override;
    Boolean WillAcceptClipboard() override;
    Boolean RequestEmbed(Boolean showAlert) override;
    // Duplicating is refused (with the warning line).
    Boolean AllowDuplicating() override;
    void HandleTitleChanged(CFStringRef text) override;
    void HandleColorChanged(const ATSURGBAlphaColor& color) override;
    void HandleDrawWidgets(CGContextRef context) override;
    // Asks whether the calendar goes too: "Close Card" keeps it in the
    // store, "Close and Delete Calendar" deletes it with its events.
    void HandleCloseAlert() override;

    // ---- the calendar ----
    CalCalendar* GetCalendar() const { return calendar_; }
    Boolean HasCalendar() const { return calendar_ != nullptr; }
    // The bound calendar's uid, or the one the card was read with. Borrowed.
    CFStringRef GetUID() const { return uid_; }
    // The title the calendar has: the card title, prefixed with the active
    // sheet's name ("Home - Errands") under "TPreferences.prefixCalendarICal".
    // Borrowed.
    CFStringRef GetCalendarTitle();
    void SetCalendar(CalCalendar* calendar);
    // Binds to the calendar and takes its events, title and colour.
    void ChangeCalendar(CalCalendar* calendar);
    // The calendar leaves the store (errors are not reported).
    void DeleteCalendar();
    // Store to rows: new events become rows, rows whose events left the
    // window leave the card.
    void SynchronizeTasks();
    // Card to store: the calendar takes the title and colour (an unbound
    // card makes its calendar).
    void SynchronizeToCalendar();
    // Store to card: title and colour.
    void SynchronizeFromCalendar();
    Boolean ContainsCalendarItem(CFStringRef uid);
    TCalendarTask* FindTaskWithUID(CFStringRef uid);
    // Every calendar row of the card, all levels, in order; a new list.
    TArray* CopyCalendarTasks();
    // Writes the rows' pending changes now (quitting, leaving the screen).
    void FlushPendingWrites();
    CGRect GetCalendarWidgetFrame() const { return widgetFrame_; }

    // The calendar menu at `point` (card coordinates); the menu made for
    // it, for tests, by BuildCalendarMenu (the caller releases it).
    void DisplayCalendarMenu(CGPoint point);
    TMenu* BuildCalendarMenu();

    // Handlers.
    void HandleInsertedCalendarItems(TDictionary* details);
    void HandleDeletedCalendarItems(TDictionary* details);
    void HandleLoadedCalendar(TDictionary* details);
    void HandleDeletedCalendar(TDictionary* details);
    void HandleUpdatedCalendar(TDictionary* details);
    void HandleCalendarChanged(TObject* item);
    void HandleQuitting(TDictionary* details);
    void HandleSyncAction(TObject* sender);

protected:
    TCalendarCard() = default;

private:
    TCalendarTask* NewRowForEvent(CalEvent* event);
    void ForgetPrefixedTitle();

    CalCalendar* calendar_ = nullptr;  // retained; nil while unbound
    CFStringRef uid_ = nullptr;        // owned
    Boolean includeTasks_ = false;
    Boolean includeEvents_ = true;
    CGRect widgetFrame_ = CGRectZero;
    CFStringRef prefixedTitle_ = nullptr;        // owned
    TDelayedAction* syncAction_ = nullptr;       // the synchronisation a row change asked for; owned by the loop
    CFMutableArrayRef menuCalendars_ = nullptr;  // owned: the calendars of the last menu, by item
};

// Registers the card and its rows and loads the card's images.
void InitializeUCalendarCardUnit();

}  // namespace brindlet
