// The screen's calendar cards: whether a calendar already has one, and a
// new card for a calendar chosen from the calendar menu ("nwcx").
#include "UScreen.h"
#include "UScreenInternal.h"

#include <Sources/Cards/Editions.h>
#include <Sources/Tasks/UCalendarCard.h>
#include <Sources/iCal/UCalendarStore.h>

#include <HIToolbox/Menus.h>
#include <Units/Classes/TUserNotificationUnit.h>

#include <AppKit/CFUserNotification.h>
#include <CoreFoundation/CFRef.h>
#include <CoreFoundation/CFStringUTF8.h>

namespace brindlet {

namespace {

// More events than this in the store's window, and a new card shows only
// this month's rows.
constexpr CFIndex kBigCalendarEvents = 20;
constexpr SInt32 kShowThisMonth = 3;

CFStringRef CopySharedScreenSheetName()
{
    auto* screen = dynamic_cast<TScreen*>(TScreenProtocol::SharedScreen());
    return screen != nullptr ? screen->CopySheetName() : nullptr;
}

}  // namespace

void TScreen::InstallCalendarServices()
{
    // A calendar card prefixes its calendar's title with the sheet's name.
    CardServices::SetActiveSheetNameProc(&CopySharedScreenSheetName);
}

Boolean TScreen::DoesCalendarCardExists(CalCalendar* calendar)
{
    if (calendar == nullptr || calendar->uid() == nullptr || mainLayer_ == nullptr)
        return false;
    TObjectArray* cards = mainLayer_->CopyTable();
    bool exists = false;
    for (void* value : *cards) {
        auto* card = dynamic_cast<TCalendarCard*>(static_cast<TObject*>(value));
        if (card != nullptr && !card->IsClosing() && card->GetUID() != nullptr &&
            CFStringCompare(card->GetUID(), calendar->uid(), 0) == kCFCompareEqualTo) {
            exists = true;
            break;
        }
    }
    cards->Release();
    return exists;
}

TCardProtocol* TScreen::AddCardWithCalendar(CFStringRef uid)
{
    CalCalendar* calendar = uid != nullptr ? CalCalendarStore::defaultCalendarStore()->calendarWithUID(uid) : nullptr;
    if (calendar == nullptr || DoesCalendarCardExists(calendar))
        return nullptr;
    SInt32 showFrom = 0;
    if (TArray* events = TCalendarStore::SharedCalendar()->CopyEvents(calendar, 2)) {
        if (events->Count() > kBigCalendarEvents) {
            showFrom = kShowThisMonth;
            screen::ShowAlert(kCFUserNotificationNoteAlertLevel, "Note", "BigCalendar",
                              CFStringToUTF8(calendar->title()));
        }
        events->Release();
    }
    ClearFocus();
    auto* card = dynamic_cast<TCalendarCard*>(TCard::CreateUntitledOfClass(TCalendarCard::StaticClass(), mainLayer_));
    if (card == nullptr)
        return nullptr;
    card->ChangeCalendar(calendar);
    card->SetShowTasksFrom(showFrom);
    card->SetNeedsComposite();
    return card;
}

void TScreen::AddCardWithCalendarFromMenu(const HICommandExtended& command)
{
    if (!IsSheetOpen()) {
        TUserNotification::CreateWithLocalized(kCFUserNotificationStopAlertLevel, "Error", "NoSheet");
        return;
    }
    MenuRef menu = command.source.menu.menuRef;
    Str255 text{};
    ByteCount size = 0;
    if (menu == nullptr || GetMenuItemProperty(menu, command.source.menu.menuItemIndex, kBrindletSignature,
                                               FourCC("ical"), sizeof(text), &size, text) != noErr)
        return;
    const size_t length = size > 0 ? std::min<size_t>(text[0], size - 1) : 0;
    CFRef<CFStringRef> uid(CFStringCreateWithBytes(nullptr, text + 1, CFIndex(length), kCFStringEncodingUTF8, false));
    if (uid)
        AddCardWithCalendar(uid.get());
}

}  // namespace brindlet
