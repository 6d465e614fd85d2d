#pragma once

// What the preferences window's tests share: the program started as for a
// new user (its offer to join the mailing list put away), the preferences
// window open over it, alerts and file dialogs answered by scripts, and a
// user's click on a control of any pane.

#include "SheetTestSupport.h"

#include <Sources/Interface/UJoinMailList.h>
#include <Sources/Interface/UPreferences.h>
#include <Sources/Interface/USheetBrowser.h>

#include <ApplicationFramework/Classes/TControlKindsUnit.h>

#include <AppKit/CFUserNotification.h>
#include <CoreFoundation/CFRef.h>
#include <HIToolbox/HIToolboxTesting.h>
#include <HIToolbox/NavigationTesting.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class PreferencesFixture : public SheetFixture {
protected:
    void SetUp() override
    {
        alerts = std::make_unique<CFUserNotificationScript>();
        dialogs = std::make_unique<NavDialogScript>();
        brindlet::TSheetBrowser::Install();
        SheetFixture::SetUp();
        brindlet::InitializeUPreferencesUnit();
        if (brindlet::NSJoinListWindowController* offer = brindlet::OpenJoinMailingList())
            offer->Remove();
    }
    void TearDown() override
    {
        if (brindlet::TPreferences* open = brindlet::OpenPreferences())
            open->Remove();
        SheetFixture::TearDown();
        brindlet::TScreen::SetStripMaker(nullptr);
        CardServices::SetSheetStripHooks({});
        dialogs.reset();
        alerts.reset();
    }

    brindlet::TPreferences* Open()
    {
        window = brindlet::ShowPreferences();
        EXPECT_NE(window, nullptr);
        return window;
    }
    static TPreferenceHandlerApplication* Prefs() { return TApplication::Prefs(); }

    template <typename T = TControl>
    T* Control(const char* name)
    {
        return dynamic_cast<T*>(window->FindControl(name));
    }
    std::string Text(const char* name)
    {
        TControl* control = Control(name);
        if (control == nullptr)
            return "(no control)";
        CFRef<CFStringRef> text(control->CopyText());
        return text ? CFStringToUTF8(text.get()) : std::string();
    }
    // The tab of the pane that holds the control is chosen, as a click on
    // it would.
    void ShowPaneOf(TControl* control)
    {
        for (HIViewRef view = control->GetHIView(); view != nullptr; view = HIViewGetSuperview(view)) {
            ControlID id{};
            if (GetControlID(view, &id) != noErr || id.signature != FourCC("tabs") || id.id <= 100)
                continue;
            auto* tabs = dynamic_cast<TTabControl*>(HIViewGetObject(HIViewGetSuperview(view)));
            ASSERT_NE(tabs, nullptr);
            tabs->SetValue(id.id - 100);
            tabs->SelectCurrentPane();
            return;
        }
    }
    // The pane of the tab at `index` (from 1) shown.
    void ShowPane(SInt32 index)
    {
        HIViewRef pane = nullptr;
        ASSERT_EQ(HIViewFindByID(window->GetRoot(), HIViewID{FourCC("tabs"), 100 + index}, &pane), noErr);
        auto* tabs = dynamic_cast<TTabControl*>(HIViewGetObject(HIViewGetSuperview(pane)));
        ASSERT_NE(tabs, nullptr);
        tabs->SetValue(index);
        tabs->SelectCurrentPane();
    }
    // The user's click in the middle of the control.
    void Click(const char* name)
    {
        TControl* control = Control(name);
        ASSERT_NE(control, nullptr) << name;
        ShowPaneOf(control);
        const CGRect frame = control->ConvertRectToWindow(control->GetBounds());
        TestClick(window->GetWindowRef(), HIPoint{CGRectGetMidX(frame), CGRectGetMidY(frame)});
        TestRunUntilIdle();
    }
    std::string StoredString(const char* key)
    {
        CFRef<CFTypeRef> value(Prefs()->GetTypeValue(key));
        return value && CFGetTypeID(value.get()) == CFStringGetTypeID() ? CFStringToUTF8(value.get()) : "(none)";
    }
    static std::vector<std::string> Listing(const std::string& folder)
    {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::unique_ptr<CFUserNotificationScript> alerts;
    std::unique_ptr<NavDialogScript> dialogs;
    brindlet::TPreferences* window = nullptr;
};
