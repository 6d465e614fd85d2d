// The sheet-folder daemon: the helper's engine. It finds the desktop
// program's sheet folder in that program's preferences file, watches the
// folder, listens to the desktop program's distributed notifications, and
// on every relevant change makes a pass over the folder (SheetFolderScan.h),
// which hands the HUD every due task that is not completed. Between changes
// a pass also runs at the turn of every minute of the wall clock, so the
// HUD's day classes and the reminders follow the clock (a setting of the
// clock is seen within a second, and the minute follows it); a 6-second
// tick stays as the fallback for everything else.
//
// What sets a pass off:
//   - the folder watch: a burst of changes makes one pass, shortly after
//     its first change;
//   - "com.orvandel.Brindlet.taskChanged", taken at the next tick, or at
//     once when "com.orvandel.Brindlet.sheetSaved" follows it (a save alone
//     does nothing: the folder watch sees the file);
//   - "com.orvandel.Brindlet.sheetFolderChanged" with the new folder's path
//     under "file": the watch moves there. A missing, mistyped or
//     non-existent folder keeps the current one, with one warning line;
//   - the turn of the minute.
// "com.orvandel.Brindlet.preferencesChanged" re-reads the helper's own
// preferences (the HUD's hiding, the menu-bar item, the hot key).
//
// Without the desktop program's preferences file, or without the sheet
// folder it names, the helper cannot do anything: an alert says so and the
// program ends with a status that says it failed.
#pragma once

#include "SheetFolderScan.h"

#include <Units/Classes/TTimerUnit.h>

#include <cstdint>
#include <string>

class TDirectoryNotification;

namespace helper {

class THUD;

// The status the helper ends with when it cannot start.
inline constexpr int kFatalSetUpStatus = 1;

class TDaemon : public TTimer {
    BRINDLET_CLASS(TDaemon, TTimer)

public:
    // A daemon feeding the HUD (not retained: the window owns both). Its
    // first tick comes at once, then every 6 seconds.
    static TDaemon* Create(THUD* hud);

    void Initialize() override;
    void Deallocate() override;

    // The tick.
    void Invoked() override;
    // One pass over the sheet folder.
    void Process();

    // The distributed notifications.
    void HandleTaskChanged(TDictionary* data);
    void HandleSheetSaved(TDictionary* data);
    void HandlePreferencesChanged(TDictionary* data);
    void HandleSheetFolderChanged(TDictionary* data);
    // The folder watch's action.
    void HandleDirectoryChanged();
    // The minute timer's action.
    void HandleMinuteTurned();
    // Every second: whether the wall clock was set.
    void HandleClockCheck();

    THUD* GetHUD() const { return hud_; }
    const std::string& GetSheetFolder() const { return sheetFolder_; }
    // The passes made so far, and those that found a change.
    uint64_t GetPassCount() const { return passes_; }
    uint64_t GetChangedPassCount() const { return changedPasses_; }
    const SheetFolderScan& GetScan() const { return scan_; }
    TDirectoryNotification* GetWatch() const { return watch_; }

    // Shows the fatal alert with `message` and ends the program; tests put
    // another ending in place to see it happen.
    using FatalEnd = void (*)(const char* message);
    static void SetFatalEnd(FatalEnd end);

protected:
    TDaemon() = default;

private:
    // The sheet folder from the desktop program's preferences file; false
    // (after the fatal end, when that returns) when there is none.
    bool FindSheetFolder();
    void Watch(const std::string& folder);
    // The minute timer, armed for the next turn of the wall-clock minute.
    void ArmMinuteTimer();
    // A minute pass when the wall clock's minute is not the one of the
    // last; false when it is.
    bool MinutePass();

    THUD* hud_ = nullptr;
    std::string sheetFolder_;
    // The wall-clock minute (minutes since 1970) of the last minute pass.
    int64_t lastMinute_ = INT64_MIN;
    bool taskChanged_ = false;
    bool burstPending_ = false;
    TDirectoryNotification* watch_ = nullptr;
    TTimer* minuteTimer_ = nullptr;
    TTimer* clockCheck_ = nullptr;
    TTimer* burstTimer_ = nullptr;
    // Wall minus monotonic seconds when the minute timer was armed: a
    // change means the wall clock was set.
    double clockOffset_ = 0;
    SheetFolderScan scan_;
    uint64_t passes_ = 0;
    uint64_t changedPasses_ = 0;
};

}  // namespace helper
