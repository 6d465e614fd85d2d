// The screen's calendar store bridge: made when the screen starts, relaying
// the store's outside changes while the screen lives, and gone with it.
#include <BrindletTestSupport.h>

#include <Sources/iCal/UCalendarStore.h>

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

}  // namespace
