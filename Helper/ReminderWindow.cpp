#include "ReminderWindow.h"

#include "Task.h"

#include <ApplicationFramework/Classes/TApplicationUnit.h>
#include <Units/Utilities/CarbonUtilities.h>
#include <Units/Utilities/CocoaUtilities.h>

#include <CoreFoundation/CFRef.h>
#include <CoreFoundation/CFStringUTF8.h>
#include <HIToolbox/Nibs.h>
#include <Support/Diagnostics.h>

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <vector>

namespace helper {

BRINDLET_DEFINE_CLASS(TReminderWindow, TWindow)

namespace {

constexpr OSType kReminderSignature = FourCC("remi");

std::vector<TReminderWindow*> openWindows;

IBNibRef ReminderNib()
{
    static IBNibRef nib = [] {
        IBNibRef made = nullptr;
        if (CreateNibReference(CFSTR("Reminder"), &made) != noErr)
            made = nullptr;
        return made;
    }();
    return nib;
}

}  // namespace

TReminderWindow* TReminderWindow::Open(TTaskProtocol* task)
{
    IBNibRef nib = ReminderNib();
    if (task == nullptr || nib == nullptr) {
        Diagnostics::WriteLine("Warning: The reminder window could not be made.");
        return nullptr;
    }
    TReminderWindow* window = Allocate();
    window->SetNibWindow("Reminder", nib);
    window->Initialize();
    if (window->GetWindowRef() == nullptr) {
        Diagnostics::WriteLine("Warning: The reminder window could not be made.");
        window->Release();
        return nullptr;
    }
    window->task_ = task;
    task->Retain();
    openWindows.push_back(window);
    window->Fill();
    // Centred on the main screen, in front, active.
    CGRect frame = window->GetFrame();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        frame.origin.x = area.x() + (area.width() - frame.size.width) / 2;
        frame.origin.y = area.y() + (area.height() - frame.size.height) / 2;
        window->SetFrame(frame);
    }
    window->Show();
    window->Select();
    PlayHelperSound();
    return window;
}

void TReminderWindow::Deallocate()
{
    std::erase(openWindows, this);
    if (task_ != nullptr)
        task_->Release();
    task_ = nullptr;
    Inherited::Deallocate();
}

HIViewRef TReminderWindow::GetView(SInt32 id)
{
    HIViewRef view = nullptr;
    if (GetWindowRef() == nullptr || HIViewFindByID(GetRoot(), HIViewID{kReminderSignature, id}, &view) != noErr)
        return nullptr;
    return view;
}

void TReminderWindow::Fill()
{
    if (HIViewRef date = GetView(kDateID)) {
        NSDate* reminder = task_->GetReminderDate();
        NSString* text = reminder != nullptr ? NSDateUtilities::shortDateString(reminder, true) : nullptr;
        HIViewSetText(date, text != nullptr ? text->cfString() : CFSTR(""));
    }
    if (HIViewRef title = GetView(kTitleID))
        HIViewSetText(title, task_->GetTitle() != nullptr ? task_->GetTitle() : CFSTR(""));
    if (HIViewRef repeat = GetView(kRepeatID))
        HIViewSetEnabled(repeat, task_->IsReminderRepeatable());
}

void TReminderWindow::ProcessCommand(const HICommandExtended& command, EventRef event, OSStatus& result)
{
    switch (command.commandID) {
    case kViewCommand:
        RevealTask();
        result = noErr;
        return;
    case kRepeatCommand:
        RepeatTask();
        result = noErr;
        return;
    default:
        Inherited::ProcessCommand(command, event, result);
        return;
    }
}

void TReminderWindow::RevealTask()
{
    // The window is released when it closes: it stays for the rest of
    // the call.
    Retain();
    task_->ViewInBrindlet();
    Remove();
    Release();
}

void TReminderWindow::RepeatTask()
{
    Retain();
    if (task_->IsReminderRepeatable())
        task_->RepeatReminder();
    Remove();
    Release();
}

int TReminderWindow::GetOpenCount()
{
    return static_cast<int>(openWindows.size());
}

TReminderWindow* TReminderWindow::GetOpenWindow(int index)
{
    return index >= 0 && index < GetOpenCount() ? openWindows[size_t(index)] : nullptr;
}

void ShowReminderWindow(TTask* task)
{
    TReminderWindow::Open(task);
}

void PlayHelperSound()
{
    TPreferenceHandler* prefs = TApplication::Prefs();
    if (prefs == nullptr)
        return;
    // A path is not held to a short string's length.
    CFRef<CFTypeRef> value(prefs->GetTypeValue(kAlertSoundPreference));
    if (!value || CFGetTypeID(value.get()) != CFStringGetTypeID())
        return;
    const std::string path = CFStringToUTF8(value.get());
    FSRef file{};
    if (!path.empty() && path.size() < 4096 &&
        FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &file, nullptr) == noErr)
        PlayAlertSound(file);
}

}  // namespace helper
