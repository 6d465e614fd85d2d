// The screen's calendar store bridge: made when the screen starts, relaying
// the store's outside changes while the screen lives, and gone with it.
#include <BrindletTestSupport.h>
#include <CFTestSupport.h>

#include <Sources/Interface/UScreen.h>
#include <Sources/Tasks/UCalendarCard.h>
#include <Sources/UBrindletApplication.h>
#include <Sources/iCal/UCalendarStore.h>
#include <SpriteEngine/SCLayer.h>

#include <HIToolbox/Menus.h>

#include <CalendarStore/CalCalendarStore.h>
#include <Support/Clock.h>

#include <QCoreApplication>

#include <filesystem>
#include <fstream>
#include <functional>

namespace {

class TRelayWitness : public TResponder {
    BRINDLET_CLASS(TRelayWitness, TResponder)

public:
    static TRelayWitness* Create() { return CreateInstance<TRelayWitness>(); }
    void Initialize() override
    {
        Inherited::Initialize();
        ObserveNotification(kInsertedCalendarNotification, BRINDLET_METHOD(TRelayWitness, Record));
        ObserveNotification(kLoadedCalendarNotification, BRINDLET_METHOD(TRelayWitness, Record));
    }
    void Record(TDictionary* details)
    {
        auto* notification = dynamic_cast<TCalendarNotification*>(details);
        CalCalendar* calendar = notification ? notification->GetCalendar() : nullptr;
        seen.push_back(details->GetValue("notification") ? CFStringToUTF8(details->GetValue("notification")) : "?");
        seen.back() += " " + (calendar ? CFStringToUTF8(calendar->uid()) : CFStringToUTF8(details->GetValue("uid")));
    }
    std::vector<std::string> seen;

protected:
    TRelayWitness() = default;
};

BRINDLET_DEFINE_CLASS(TRelayWitness, TResponder)

void PumpFor(double seconds, const std::function<bool()>& done)
{
    const uint64_t until = Clock::MonotonicNanoseconds() + static_cast<uint64_t>(seconds * 1e9);
    while (Clock::MonotonicNanoseconds() < until && !done())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

TEST(ScreenCalendar, TheScreenRelaysTheStoresOutsideChangesWhileItLives)
{
    BrindletScope scope;
    InitializeUCalendarStoreUnit();
    CalCalendarStore::resetDefaultCalendarStore();  // the store of this test's home
    const std::string calendars = Paths::CalendarsFolder();
    std::filesystem::create_directories(calendars + "/home");
    std::ofstream(calendars + "/home/displayname") << "Home";
    TRelayWitness* witness = TRelayWitness::Create();
    {
        StartedBrindlet application;
        ASSERT_NE(application->GetWindow(), nullptr);
        ASSERT_NE(application->GetWindow()->GetScreen(), nullptr);
        EXPECT_EQ(witness->seen, std::vector<std::string>{"TCalendarNotification.LoadedCalendar home"});

        witness->seen.clear();
        std::filesystem::create_directories(calendars + "/work");
        PumpFor(1.0, [&] { return witness->seen.size() >= 2; });
        EXPECT_EQ(witness->seen, (std::vector<std::string>{"TCalendarNotification.InsertedCalendar work",
                                                           "TCalendarNotification.LoadedCalendar work"}));
    }
    // With the screen gone, nobody relays.
    witness->seen.clear();
    std::filesystem::create_directories(calendars + "/club");
    PumpFor(0.6, [] { return false; });
    EXPECT_TRUE(witness->seen.empty());
    witness->Release();
    CalCalendarStore::resetDefaultCalendarStore();
}

// The calendar submenu of the File menu lists the store's calendars; its
// "nwcx" item makes a card of the calendar, after which the item is greyed
// and the command makes no second card.
TEST(ScreenCalendar, TheCalendarMenuMakesOneCardPerCalendar)
{
    BrindletScope scope;
    InitializeUCalendarStoreUnit();
    CalCalendarStore::resetDefaultCalendarStore();
    const std::string calendars = Paths::CalendarsFolder();
    for (const char* name : {"home", "work"}) {
        std::filesystem::create_directories(calendars + "/" + name);
        std::ofstream(calendars + "/" + name + "/displayname") << (name == std::string("home") ? "Home" : "Work");
    }
    std::ofstream(calendars + "/home/a.ics")
        << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\nBEGIN:VEVENT\r\nUID:a\r\nSUMMARY:Buy milk\r\n"
           "DTSTART:20261210T090000Z\r\nDTEND:20261210T100000Z\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    Clock::Fake clock(BerlinWall(2026, 12, 9, 10));
    {
        StartedBrindlet application;
        brindlet::TScreen* screen = application->GetWindow()->GetScreen();
        ASSERT_TRUE(screen->IsSheetOpen());
        MenuRef menu = nullptr;
        ASSERT_EQ(CreateNewMenu(140, 0, &menu), noErr);
        AppendMenuItemTextWithCFString(menu, CFSTR("Calendars"), kMenuItemAttrDisabled, 0, nullptr);
        AppendMenuItemTextWithCFString(menu, CFSTR(""), kMenuItemAttrSeparator, 0, nullptr);
        const auto items = [&] {
            application->UpdateCalendarMenu(menu);
            std::vector<std::string> texts;
            for (MenuItemIndex i = 3; i <= CountMenuItems(menu); ++i) {
                CFStringRef text = nullptr;
                CopyMenuItemTextAsCFString(menu, i, &text);
                texts.push_back(CFStringToUTF8(text) + (IsMenuItemEnabled(menu, i) ? "" : " disabled"));
                CFRelease(text);
            }
            return texts;
        };
        EXPECT_EQ(items(), (std::vector<std::string>{"Home", "Work"}));
        const auto choose = [&](MenuItemIndex index) {
            HICommandExtended command{};
            command.attributes = kHICommandFromMenu;
            command.commandID = FourCC("nwcx");
            command.source.menu.menuRef = menu;
            command.source.menu.menuItemIndex = index;
            OSStatus status = eventNotHandledErr;
            screen->ProcessCommand(command, nullptr, status);
            EXPECT_EQ(status, noErr);
        };
        const auto calendarCards = [&] {
            std::vector<std::string> found;
            TArray* cards = screen->GetMainLayer()->CopyTable();
            for (void* value : *cards)
                if (auto* card = dynamic_cast<brindlet::TCalendarCard*>(static_cast<TObject*>(value)))
                    found.push_back(CFStringToUTF8(card->GetTitle()) + ":" +
                                    std::to_string(card->GetRootTask()->GetChildCount()));
            cards->Release();
            return found;
        };
        choose(3);
        EXPECT_EQ(calendarCards(), std::vector<std::string>{"Home:1"});
        EXPECT_TRUE(
            screen->DoesCalendarCardExists(CalCalendarStore::defaultCalendarStore()->calendarWithUID(CFSTR("home"))));
        EXPECT_EQ(items(), (std::vector<std::string>{"Home disabled", "Work"}));
        choose(3);  // no uid on a greyed item: nothing happens
        EXPECT_EQ(screen->AddCardWithCalendar(CFSTR("home")), nullptr);
        EXPECT_EQ(calendarCards(), std::vector<std::string>{"Home:1"});
        DisposeMenu(menu);
    }
    CalCalendarStore::resetDefaultCalendarStore();
}

}  // namespace
