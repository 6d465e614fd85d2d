// The helper's menu-bar item in the helper itself, on the offscreen
// platform, where the desktop has no status area: the line that says so,
// the menu and its titles following the window, the hot key and the menu
// acting on the one window, the item following the desktop program's
// preference, and the way to the desktop program. (The item in a real
// status area, read over D-Bus, is HelperX11Tests'.)
#include "HelperTestSupport.h"

#include <Helper/ShowInBrindlet.h>
#include <Helper/StatusItem.h>
#include <Helper/Task.h>

#include <AppKit/NSMenu.h>
#include <AppKit/NSStatusItem.h>
#include <CoreFoundation/CFNotificationCenter.h>
#include <CoreFoundation/CFRef.h>
#include <CoreFoundation/CFStringUTF8.h>
#include <HIToolbox/HotKeys.h>
#include <RunUntil.h>
#include <Support/Diagnostics.h>

#include <QAction>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QMenu>

#include <string>
#include <utility>
#include <vector>

namespace {

const std::string kActivationKey = "<key>user.TPreferences.helperActivationKey</key><dict>"
                                   "<key>code</key><integer>11</integer>"
                                   "<key>modifiers</key><integer>2304</integer></dict>\n";
const std::string kItemOn = "<key>user.TPreferences.showMenuBarItem</key><true/>\n";
constexpr UInt32 kKeyB = 11;
constexpr UInt32 kCommandOption = 2304;

std::vector<std::string> Titles(NSMenu* menu)
{
    std::vector<std::string> titles;
    for (NSInteger i = 0; i < menu->numberOfItems(); ++i) {
        NSMenuItem* item = menu->itemAtIndex(i);
        titles.push_back(item->isSeparatorItem() ? "---" : item->title()->UTF8String());
    }
    return titles;
}

std::string ToggleTitle()
{
    return helper::ApplicationStatusItem->GetMenu()->itemWithTag(128)->title()->UTF8String();
}

// The menu as it reads when it opens.
std::string OpenedToggleTitle()
{
    NSMenu* menu = helper::ApplicationStatusItem->GetMenu();
    menu->qMenu()->popup(QPoint(10, 10));
    const std::string title = menu->qMenu()->actions()[0]->text().toStdString();
    menu->qMenu()->hide();
    return title;
}

void PressHotKey()
{
    HotKeyInjectPress(kKeyB, kCommandOption);
    HotKeyInjectRelease(kKeyB, kCommandOption);
}

// What the desktop program does when its preferences window changes one.
void PostPreferencesChanged()
{
    CFRef<CFStringRef> name(CFStringCreateWithUTF8("com.orvandel.Brindlet.preferencesChanged"));
    CFNotificationCenterPostNotification(CFNotificationCenterGetDistributedCenter(), name.get(), nullptr, nullptr,
                                         true);
}

}  // namespace

TEST(HelperStatusItem, WithoutAStatusAreaOneLineSaysSoAndTheHotKeyAndTheMenuActOnOneWindow)
{
    HelperScope scope;
    scope.WritePreferences(kActivationKey + kItemOn);
    Diagnostics::Capture capture;
    StartedHelper helper;
    helper::TMainWindow* window = helper.Window();
    ASSERT_NE(helper::ApplicationStatusItem, nullptr);
    std::vector<std::string> warnings;
    for (const std::string& line : capture.Lines()) {
        if (line.rfind("Warning: ", 0) == 0)
            warnings.push_back(line);
    }
    ASSERT_EQ(warnings.size(), 1u) << capture.Text();
    EXPECT_NE(warnings[0].find("no status area"), std::string::npos) << warnings[0];
    NSMenu* menu = helper::ApplicationStatusItem->GetMenu();
    // The window shows at the start.
    EXPECT_EQ(Titles(menu), (std::vector<std::string>{"Hide Notifications", "---", "Quit BrindletHelper"}));
    EXPECT_EQ(menu->itemAtIndex(0)->tag(), 128);
    ASSERT_TRUE(RunUntil([&] { return window->IsVisible(); }, 5));
    EXPECT_EQ(OpenedToggleTitle(), "Hide Notifications");
    // The menu's toggle and the hot key, one after the other, on one window.
    const struct {
        bool byMenu;
        bool visible;
        const char* title;
    } steps[] = {
        {true, false, "Show Notifications"},
        {false, true, "Hide Notifications"},
        {false, false, "Show Notifications"},
        {true, true, "Hide Notifications"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(testing::Message() << (step.byMenu ? "menu" : "hot key") << " to " << step.visible);
        if (step.byMenu)
            menu->qMenu()->actions()[0]->trigger();
        else
            PressHotKey();
        ASSERT_TRUE(RunUntil([&] { return window->IsVisible() == step.visible; }, 5));
        EXPECT_TRUE(RunUntil([&] { return ToggleTitle() == step.title; }, 5)) << ToggleTitle();
        EXPECT_EQ(OpenedToggleTitle(), step.title);
    }
}

TEST(HelperStatusItem, TheItemFollowsTheDesktopProgramsPreferenceAndTheHotKeyStays)
{
    HelperScope scope;
    scope.WritePreferences(kActivationKey + kItemOn);
    StartedHelper helper;
    helper::TMainWindow* window = helper.Window();
    ASSERT_NE(helper::ApplicationStatusItem, nullptr);
    NSStatusItem* item = helper::ApplicationStatusItem->GetStatusItem();
    ASSERT_NE(item, nullptr);
    item->retain();

    scope.WritePreferences(kActivationKey + "<key>user.TPreferences.showMenuBarItem</key><false/>\n");
    PostPreferencesChanged();
    EXPECT_TRUE(RunUntil([] { return helper::ApplicationStatusItem == nullptr; }, 5));
    // Off the bar: only this test holds it now.
    EXPECT_EQ(item->retainCount(), 1u);
    item->release();
    ASSERT_TRUE(RunUntil([&] { return window->IsVisible(); }, 5));
    PressHotKey();
    EXPECT_TRUE(RunUntil([&] { return !window->IsVisible(); }, 5));

    scope.WritePreferences(kActivationKey + kItemOn);
    PostPreferencesChanged();
    ASSERT_TRUE(RunUntil([] { return helper::ApplicationStatusItem != nullptr; }, 5));
    // Made while the window is hidden, it offers to show it.
    EXPECT_EQ(ToggleTitle(), "Show Notifications");
}

TEST(HelperStatusItem, TheDesktopProgramIsFoundByItsNameOnTheBusAndBroughtForward)
{
    HelperScope scope;
    scope.WritePreferences(kItemOn);
    StartedHelper helper;
    helper::TMainWindow* window = helper.Window();
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString name = QStringLiteral("org.brindlet.Instance.com.orvandel.Brindlet");
    const struct {
        const char* program;
        bool running;
        bool found;
    } cases[] = {
        {"Brindlet", false, false}, {"Brindlet", true, true}, {"BrindletHelper", false, false},
        {"brindlet", true, false},  {"Finder", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.program << (c.running ? " running" : ""));
        if (c.running)
            ASSERT_TRUE(bus.registerService(name));
        else
            bus.unregisterService(name);
        CFRef<CFStringRef> program(CFStringCreateWithUTF8(c.program));
        EXPECT_EQ(helper::FindProcessWithName(program.get()), c.found);
    }
    bus.unregisterService(name);

    // The controller's toggleBrindlet:, which no item calls.
    static std::vector<std::pair<bool, bool>> asked;
    asked.clear();
    helper::SetTaskRevealer(
        [](CFStringRef sheet, CFStringRef task) { asked.emplace_back(sheet != nullptr, task != nullptr); });
    ASSERT_TRUE(RunUntil([&] { return window->IsVisible(); }, 5));
    EXPECT_TRUE(helper::ApplicationStatusItem->GetController()->performSelector("toggleBrindlet:", nullptr));
    helper::SetTaskRevealer(helper::ShowTaskInBrindlet);
    EXPECT_EQ(asked, (std::vector<std::pair<bool, bool>>{{false, false}}));
    EXPECT_TRUE(RunUntil([&] { return !window->IsVisible(); }, 5));
}
