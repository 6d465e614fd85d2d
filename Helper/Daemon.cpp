#include "Daemon.h"

#include "BrindletHelperApplication.h"
#include "HUD.h"
#include "StatusItem.h"

#include <Shared/SheetFolder.h>
#include <Units/Classes/TDirectoryNotificationUnit.h>
#include <Units/Classes/TPropertyListUnit.h>
#include <Units/Classes/TUserNotificationUnit.h>

#include <CoreFoundation/CFNotificationCenter.h>
#include <CoreFoundation/CFRef.h>
#include <CoreFoundation/CFStringUTF8.h>
#include <Support/Clock.h>
#include <Support/Diagnostics.h>
#include <Support/FileAccess.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace helper {

BRINDLET_DEFINE_CLASS(TDaemon, TTimer)

namespace {

constexpr double kTickSeconds = 6.0;
// A burst of folder changes (a save writes a temporary and renames it) is
// taken in one pass this long after its first change.
constexpr double kBurstSeconds = 0.05;
// The minute timer fires this long after the turn, so that the minute has
// turned whatever the rounding of the clocks.
constexpr double kAfterTurnSeconds = 0.01;
// A difference of wall and monotonic clocks beyond this means the wall
// clock was set; it is looked at this often (two clock readings, nothing
// more), so that the minute after a setting still turns within a second.
constexpr double kClockSetSeconds = 0.5;
constexpr double kClockCheckSeconds = 1.0;

constexpr const char* kTaskChanged = "com.orvandel.Brindlet.taskChanged";
constexpr const char* kSheetSaved = "com.orvandel.Brindlet.sheetSaved";
constexpr const char* kPreferencesChanged = "com.orvandel.Brindlet.preferencesChanged";
constexpr const char* kSheetFolderChanged = "com.orvandel.Brindlet.sheetFolderChanged";

constexpr const char* kPreferencesFileMessage =
    "There was a fatal error loading the Brindlet preferences! Please make sure Brindlet was opened prior to "
    "launching the helper.";
constexpr const char* kSheetFolderMessage =
    "There was a fatal error loading the Brindlet sheet folder! Please make sure the sheet folder exists before "
    "launching the helper.";

void ShowAlertAndEnd(const char* message)
{
    CFRef<CFStringRef> text(CFStringCreateWithUTF8(message));
    TUserNotification::Create(kCFUserNotificationNoteAlertLevel, CFSTR("Error"), text.get(), CFSTR("Quit"))
        ->GetResponse();
    // Nothing of the helper has started that would need ending: the
    // window, the watch and the bus name go with the process.
    std::fflush(nullptr);
    std::_Exit(kFatalSetUpStatus);
}

TDaemon::FatalEnd fatalEnd = ShowAlertAndEnd;

bool IsFolder(const std::string& path)
{
    struct stat info;
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

double ClockOffset()
{
    return Clock::WallSeconds() - double(Clock::MonotonicNanoseconds()) / 1e9;
}

int64_t WallMinute()
{
    return int64_t(std::floor(Clock::WallSeconds() / 60.0));
}

}  // namespace

void TDaemon::SetFatalEnd(FatalEnd end)
{
    fatalEnd = end != nullptr ? end : ShowAlertAndEnd;
}

TDaemon* TDaemon::Create(THUD* hud)
{
    TDaemon* daemon = AllocateInstance<TDaemon>();
    daemon->hud_ = hud;
    daemon->Run(0.0, kTickSeconds);
    return daemon;
}

void TDaemon::Initialize()
{
    Inherited::Initialize();
    SetNotificationCenter(CFNotificationCenterGetDistributedCenter());
    ObserveNotification(kTaskChanged, BRINDLET_METHOD(TDaemon, HandleTaskChanged));
    ObserveNotification(kSheetSaved, BRINDLET_METHOD(TDaemon, HandleSheetSaved));
    ObserveNotification(kPreferencesChanged, BRINDLET_METHOD(TDaemon, HandlePreferencesChanged));
    ObserveNotification(kSheetFolderChanged, BRINDLET_METHOD(TDaemon, HandleSheetFolderChanged));
    burstTimer_ = TTimer::Create(kEventDurationForever, 0.0, BRINDLET_METHOD(TDaemon, Process), this, nullptr);
    if (!FindSheetFolder())
        return;
    Diagnostics::WriteLine("Loaded sheet folder at " + sheetFolder_);
    Watch(sheetFolder_);
    ArmMinuteTimer();
}

bool TDaemon::FindSheetFolder()
{
    FSRef file{};
    const std::string path = brindlet::DesktopPreferencesFilePath();
    SInt32 status = FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &file, nullptr);
    TPropertyList* preferences = status == noErr ? TPropertyList::Create(file, status) : nullptr;
    if (status != noErr) {
        if (preferences != nullptr)
            preferences->Release();
        fatalEnd(kPreferencesFileMessage);
        return false;
    }
    CFTypeRef value = preferences->CopyValue(brindlet::kSheetFolderFileKey);
    const std::string folder = brindlet::SheetFolderFromPreference(value);
    if (value != nullptr)
        CFRelease(value);
    preferences->Release();
    if (!IsFolder(folder)) {
        fatalEnd(kSheetFolderMessage);
        return false;
    }
    sheetFolder_ = folder;
    return true;
}

void TDaemon::Watch(const std::string& folder)
{
    ReleaseObject(watch_);
    FSRef ref{};
    if (FSPathMakeRef(reinterpret_cast<const UInt8*>(folder.c_str()), &ref, nullptr) != noErr) {
        Diagnostics::WriteLine("Warning: FNSubscribe failed " + std::to_string(dirNFErr));
        return;
    }
    watch_ = TDirectoryNotification::Create(ref);
    watch_->SetAction(BRINDLET_METHOD(TDaemon, HandleDirectoryChanged));
    watch_->SetTarget(this);
}

void TDaemon::Deallocate()
{
    ReleaseObject(watch_);
    TTimer::Terminate(minuteTimer_);
    TTimer::Terminate(clockCheck_);
    TTimer::Terminate(burstTimer_);
    RemoveObservedNotifications();
    Inherited::Deallocate();
}

void TDaemon::Invoked()
{
    if (taskChanged_) {
        taskChanged_ = false;
        Process();
    } else {
        MinutePass();
    }
}

void TDaemon::HandleClockCheck()
{
    // The wall clock was set: its minute may have turned, and its next turn
    // is elsewhere.
    if (std::fabs(ClockOffset() - clockOffset_) <= kClockSetSeconds)
        return;
    MinutePass();
    ArmMinuteTimer();
}

void TDaemon::ArmMinuteTimer()
{
    if (sheetFolder_.empty())
        return;
    clockOffset_ = ClockOffset();
    const double wall = Clock::WallSeconds();
    const double delay = (std::floor(wall / 60.0) + 1.0) * 60.0 - wall + kAfterTurnSeconds;
    if (minuteTimer_ == nullptr) {
        minuteTimer_ = TTimer::Create(delay, 0.0, BRINDLET_METHOD(TDaemon, HandleMinuteTurned), this, nullptr);
        clockCheck_ = TTimer::Create(kClockCheckSeconds, kClockCheckSeconds, BRINDLET_METHOD(TDaemon, HandleClockCheck),
                                     this, nullptr);
    } else {
        minuteTimer_->Run(delay, 0.0);
    }
}

bool TDaemon::MinutePass()
{
    const int64_t minute = WallMinute();
    if (minute == lastMinute_)
        return false;
    lastMinute_ = minute;
    Process();
    return true;
}

void TDaemon::HandleMinuteTurned()
{
    MinutePass();
    ArmMinuteTimer();
}

void TDaemon::Process()
{
    burstPending_ = false;
    if (sheetFolder_.empty() || hud_ == nullptr)
        return;
    ++passes_;
    if (scan_.Pass(sheetFolder_, *hud_))
        ++changedPasses_;
    else
        hud_->ProcessTasks();
}

void TDaemon::HandleTaskChanged(TDictionary*)
{
    taskChanged_ = true;
}

void TDaemon::HandleSheetSaved(TDictionary*)
{
    // The saved sheet holds the change: no need to wait for the tick.
    if (taskChanged_)
        Fire(0.0);
}

void TDaemon::HandleDirectoryChanged()
{
    if (burstPending_)
        return;
    burstPending_ = true;
    burstTimer_->Run(kBurstSeconds, 0.0);
}

void TDaemon::HandlePreferencesChanged(TDictionary*)
{
    if (hud_ != nullptr) {
        hud_->AutoHide();
        hud_->AutoShow();
        hud_->Refit();
    }
    UpdateStatusItemFromPreferences();
    if (auto* application = dynamic_cast<TBrindletHelperApplication*>(TApplication::Current()))
        application->RegisterActivationKey();
}

void TDaemon::HandleSheetFolderChanged(TDictionary* data)
{
    auto* details = dynamic_cast<TTypeDictionary*>(data);
    CFTypeRef value = details != nullptr ? details->CopyValue("file") : nullptr;
    const std::string folder =
        value != nullptr && CFGetTypeID(value) == CFStringGetTypeID() ? CFStringToUTF8(value) : std::string();
    if (value != nullptr)
        CFRelease(value);
    if (folder.empty() || folder.front() != '/' || !IsFolder(folder)) {
        Diagnostics::WriteLine("Warning: The sheet folder change names no folder (" +
                               FileAccess::ForMessage(folder.empty() ? "nothing" : folder) + "); the sheet folder " +
                               FileAccess::ForMessage(sheetFolder_) + " stays.");
        return;
    }
    Diagnostics::WriteLine("The sheet folder changed from Brindlet to " + folder);
    sheetFolder_ = folder;
    scan_.Forget();
    Watch(folder);
    if (minuteTimer_ == nullptr)
        ArmMinuteTimer();
    Process();
}

}  // namespace helper
