// What every unit of the helper program shares: its identity and that of
// the program whose preferences it reads.
#pragma once

#include <Shared/HelperInstance.h>

#include <Units/Classes/TObjectUnit.h>

#include <CarbonCore/CarbonEvents.h>
#include <Foundation/NSDate.h>
#include <Foundation/NSString.h>

namespace helper {

// The helper's creator code.
inline constexpr UInt32 kHelperSignature = FourCC("ovbx");
// The preferences domain the helper reads (and where it keeps its window
// layout and HUD filter): the desktop program's.
inline constexpr const char* kMainProgramIdentifier = "com.orvandel.Brindlet";

// The preferences the helper reads.
inline constexpr const char* kActivationKeyPreference = "TPreferences.helperActivationKey";
inline constexpr const char* kShowMenuBarItemPreference = "TPreferences.showMenuBarItem";
// Where the framework keeps the helper window's layout
// ("TWindowLayout.mainWindow").
inline constexpr const char* kMainWindowPreferenceKey = "mainWindow";
// The HUD's filter, and the hiding of old tasks under every filter.
inline constexpr const char* kFilterPreference = "helper.filter";
inline constexpr const char* kHideOlderPreference = "TPreferences.hideTasksOlderThan";
inline constexpr const char* kHideOlderValuePreference = "TPreferences.hideTasksOlderThanValue";
// The rows' font.
inline constexpr const char* kFontFamilyPreference = "helper.fontFamily";
inline constexpr const char* kFontSizePreference = "helper.fontSize";
// The sound a reminder plays (a path).
inline constexpr const char* kAlertSoundPreference = "TPreferences.alertSoundPath";

// What the reminder window asks of the row it reminds of.
class TTaskProtocol : public TObject {
    BRINDLET_CLASS(TTaskProtocol, TObject)

public:
    // Dates are autoreleased; nil when there is none.
    virtual NSDate* GetDate() const { return nullptr; }
    virtual NSDate* GetNotificationDate() const { return nullptr; }
    // Borrowed.
    virtual CFStringRef GetTitle() const { return nullptr; }
    // The date the reminder window shows.
    virtual NSDate* GetReminderDate() const { return nullptr; }
    // Sends the user to the task in the desktop program.
    virtual void ViewInBrindlet() {}
    // The reminder comes back in an hour.
    virtual void RepeatReminder() {}
    virtual bool IsReminderRepeatable() const { return false; }

protected:
    TTaskProtocol() = default;
};

// Plays the sound file the preferences name for reminders; nothing when
// there is no such file.
void PlayHelperSound();

}  // namespace helper
