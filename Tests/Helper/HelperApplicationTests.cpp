// The helper's start-up, window, hot key and end, on the offscreen
// platform with a screen whose area for windows is 1440 × 878.
#include "HelperTestSupport.h"

#include <SpriteEngine/SCCanvas.h>
#include <SpriteEngine/SCLayer.h>

#include <CoreFoundation/CFRef.h>
#include <CoreFoundation/CFStringUTF8.h>
#include <CoreGraphics/CGImageQt.h>
#include <CoreServices/AppleEvents.h>
#include <HIToolbox/HotKeys.h>
#include <HIToolbox/WindowAvailability.h>
#include <RunUntil.h>
#include <Support/Clock.h>

#include <QImage>

#include <cmath>
#include <string>

namespace {

// Hot key 0 of the tests: command-option-B (B is key code 11).
const std::string kActivationKey = "<key>user.TPreferences.helperActivationKey</key><dict>"
                                   "<key>code</key><integer>11</integer>"
                                   "<key>modifiers</key><integer>2304</integer></dict>\n";
constexpr UInt32 kKeyB = 11;
constexpr UInt32 kKeyN = 45;
constexpr UInt32 kCommandOption = 2304;

// Whether a hot key has the combination: a press reaches its target (which
// may or may not take it) instead of being refused.
bool IsHotKey(UInt32 keyCode, UInt32 modifiers)
{
    const OSStatus status = HotKeyInjectPress(keyCode, modifiers);
    HotKeyInjectRelease(keyCode, modifiers);
    return status != eventHotKeyInvalidErr;
}

bool IsShown(helper::TMainWindow* window)
{
    return window->IsVisible();
}

CGRect Frame(helper::TMainWindow* window)
{
    return window->GetFrame();
}

}  // namespace

TEST(HelperStartUp, TheWindowStartsAtTheBottomRightOfTheScreenAreaAndShows)
{
    HelperScope scope;
    scope.WritePreferences("");
    StartedHelper helper;
    helper::TMainWindow* window = helper.Window();
    ASSERT_NE(window, nullptr);
    ASSERT_NE(window->GetWindowRef(), nullptr);
    // 32 points in from the bottom right of 1440 × 878.
    EXPECT_TRUE(CGRectEqualToRect(Frame(window), CGRectMake(1108, 446, 300, 400)))
        << Frame(window).origin.x << "," << Frame(window).origin.y;
    EXPECT_TRUE(IsShown(window));
    EXPECT_EQ(helper->GetKeyWindow(), window);
    // Every preference is read from the desktop program's domain.
    EXPECT_EQ(CFStringToUTF8(TApplication::Prefs()->GetApplicationID()), "com.orvandel.Brindlet");
    // No menu of recent items in the helper.
    EXPECT_EQ(helper->GetRecentItemsIndex(), 0);
    EXPECT_EQ(helper->GetRecentItemsMenu(), nullptr);

    // A frameless utility window, out of the overview.
    WindowClass windowClass = 0;
    GetWindowClass(window->GetWindowRef(), &windowClass);
    EXPECT_EQ(windowClass, kUtilityWindowClass);
    WindowAttributes attributes = 0;
    GetWindowAttributes(window->GetWindowRef(), &attributes);
    EXPECT_NE(attributes & kWindowNoTitleBarAttribute, 0u);
    HIWindowAvailability availability = 0;
    HIWindowGetAvailability(window->GetWindowRef(), &availability);
    EXPECT_EQ(availability & kHIWindowExposeHidden, kHIWindowExposeHidden);

    // The canvas: paused, following the mouse while inactive, with one
    // cached layer holding the HUD at the window's size.
    TSpriteCanvas* canvas = window->GetCanvas();
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(canvas->GetOptions(), 0xE0u);
    EXPECT_TRUE(canvas->IsPaused());
    EXPECT_TRUE(canvas->GetTracksMouseWhenInactive());
    EXPECT_EQ(canvas->GetRedrawMode(), 2);
    ASSERT_NE(window->GetLayer(), nullptr);
    EXPECT_EQ(window->GetLayer()->GetKind(), 1);
    EXPECT_FALSE(window->GetLayer()->IsTransformable());
    ASSERT_NE(window->GetHUD(), nullptr);
    EXPECT_EQ(window->GetHUD()->GetLayer(), window->GetLayer());
    EXPECT_TRUE(CGRectEqualToRect(window->GetHUD()->GetFrame(), CGRectMake(0, 0, 300, 400)));
    // Shown once: one pass of the daemon.
    ASSERT_NE(window->GetDaemon(), nullptr);
    EXPECT_EQ(window->GetDaemon()->GetPassCount(), 1);
}

TEST(HelperWindow, AMoveKeepsTheHUDAndAResizeGivesItTheWindowsSize)
{
    HelperScope scope;
    scope.WritePreferences("");
    StartedHelper helper;
    helper::TMainWindow* window = helper.Window();
    helper::THUD* hud = window->GetHUD();
    hud->SetSize(CGSizeMake(300, 400));

    window->SetFrame(CGRectMake(200, 150, 300, 400));
    EXPECT_TRUE(CGRectEqualToRect(Frame(window), CGRectMake(200, 150, 300, 400)));
    EXPECT_TRUE(CGRectEqualToRect(hud->GetFrame(), CGRectMake(0, 0, 300, 400))) << "a move does not resize the HUD";

    window->SetFrame(CGRectMake(200, 150, 340, 380));
    EXPECT_TRUE(CGSizeEqualToSize(hud->GetSize(), CGSizeMake(340, 380)));
    HIRect view{};
    HIViewGetFrame(window->GetCanvas()->GetView(), &view);
    EXPECT_TRUE(CGRectEqualToRect(view, CGRectMake(0, 0, 340, 380))) << "the canvas fills the content";
}

TEST(HelperWindow, TheLayoutIsKeptAtTheQuitAndRestoredAtTheNextStart)
{
    HelperScope scope;
    scope.WritePreferences("<key>user.other</key><string>kept</string>\n");
    {
        StartedHelper helper;
        helper.Window()->SetFrame(CGRectMake(120, 90, 300, 400));
        // The quit command, from the event loop, as the program gets it.
        QTimer::singleShot(0, [&] { helper->Quit(); });
        EXPECT_TRUE(RunApplicationLoop());
        EXPECT_EQ(helper.Window()->GetWindowRef(), nullptr) << "removed at the quit";
        EXPECT_EQ(helper.Window()->GetDaemon(), nullptr) << "the daemon went with it";
    }
    CFRef<CFDictionaryRef> stored(scope.CopyStoredPreferences());
    ASSERT_TRUE(stored);
    EXPECT_NE(CFDictionaryGetValue(stored.get(), CFSTR("user.TWindowLayout.mainWindow")), nullptr);
    EXPECT_NE(CFDictionaryGetValue(stored.get(), CFSTR("user.other")), nullptr) << "the desktop's own keys stay";

    StartedHelper again;
    EXPECT_TRUE(CGRectEqualToRect(Frame(again.Window()), CGRectMake(120, 90, 300, 400)))
        << Frame(again.Window()).origin.x << "," << Frame(again.Window()).origin.y;
}

TEST(HelperWindow, APlaceOffTheScreenGivesWayToTheBottomRight)
{
    HelperScope scope;
    // A layout kept for a screen that is gone: 300 × 400 at (5000, 5000).
    scope.WritePreferences("<key>user.TWindowLayout.mainWindow</key><data>iBOIExgVtBQA</data>\n");
    StartedHelper helper;
    EXPECT_TRUE(CGRectEqualToRect(Frame(helper.Window()), CGRectMake(1108, 446, 300, 400)))
        << Frame(helper.Window()).origin.x << "," << Frame(helper.Window()).origin.y;
}

TEST(HelperHotKey, HotKeyZeroTogglesTheWindowAndEachShowingMakesADaemonPass)
{
    HelperScope scope;
    scope.WritePreferences(kActivationKey);
    StartedHelper helper;
    helper::TMainWindow* window = helper.Window();
    ASSERT_TRUE(RunUntil([&] { return IsShown(window); }));
    // The pass of the first showing and of the daemon's first tick; and
    // away from the turn of a minute, whose pass would count too.
    ASSERT_TRUE(RunUntil([&] { return window->GetDaemon()->GetPassCount() >= 2; }, 5));
    while (std::fmod(Clock::WallSeconds() + 3.0, 60.0) < 5.0)
        RunCurrentEventLoop(0.1);
    const uint64_t passes = window->GetDaemon()->GetPassCount();

    ASSERT_TRUE(IsHotKey(kKeyB, kCommandOption));
    EXPECT_TRUE(RunUntil([&] { return !IsShown(window); }, 5)) << "the hot key hides the visible window";
    EXPECT_EQ(window->GetDaemon()->GetPassCount(), passes);

    ASSERT_TRUE(IsHotKey(kKeyB, kCommandOption));
    EXPECT_TRUE(RunUntil([&] { return IsShown(window); }, 5)) << "and shows the hidden one";
    EXPECT_EQ(FrontWindow(), window->GetWindowRef());
    EXPECT_EQ(window->GetDaemon()->GetPassCount(), passes + 1);
}

TEST(HelperHotKey, RegisteringAgainReplacesTheKeyAndARemovedPreferenceReleasesIt)
{
    HelperScope scope;
    const std::string noKey = "<key>user.TPreferences.helperActivationKey</key><dict>"
                              "<key>code</key><integer>300</integer><key>modifiers</key><integer>0</integer></dict>\n";
    const struct {
        const char* name;
        std::string entries;
        bool registered;
    } cases[] = {
        {"the key", kActivationKey, true},
        {"no preference", "", false},
        {"a code no keyboard has", noKey, false},
        {"not a dictionary", "<key>user.TPreferences.helperActivationKey</key><string>B</string>\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scope.WritePreferences(c.entries);
        StartedHelper helper;
        EXPECT_EQ(IsHotKey(kKeyB, kCommandOption), c.registered);
    }

    scope.WritePreferences(kActivationKey);
    StartedHelper helper;
    // The preference changes to another key: that one alone is hot key 0.
    TTypeDictionary* key = TTypeDictionary::Create();
    key->SetIntegerValue("code", SInt32(kKeyN));
    key->SetIntegerValue("modifiers", SInt32(kCommandOption));
    TApplication::Prefs()->SetTypeValue("TPreferences.helperActivationKey", key->CFType());
    key->Release();
    helper->RegisterActivationKey();
    EXPECT_FALSE(IsHotKey(kKeyB, kCommandOption)) << "the old key is let go";
    EXPECT_TRUE(IsHotKey(kKeyN, kCommandOption));
    // Removed: no hot key at all.
    TApplication::Prefs()->RemoveValue("TPreferences.helperActivationKey");
    helper->RegisterActivationKey();
    EXPECT_FALSE(IsHotKey(kKeyN, kCommandOption));
}

TEST(HelperWindow, TheReopenEventOfASecondLaunchShowsTheHiddenWindow)
{
    HelperScope scope;
    scope.WritePreferences("");
    StartedHelper helper;
    helper::TMainWindow* window = helper.Window();
    ASSERT_TRUE(RunUntil([&] { return IsShown(window); }));
    window->Hide();
    ASSERT_TRUE(RunUntil([&] { return !IsShown(window); }, 5));
    // What a second launch hands over: the reopen event.
    ASSERT_EQ(AEDeliverOpenDocuments(nullptr, 0), noErr);
    EXPECT_TRUE(RunUntil([&] { return IsShown(window); }, 5));
    EXPECT_EQ(FrontWindow(), window->GetWindowRef());
}

TEST(HelperWindow, ThePanelIsDrawnTranslucentInsideAClearWindow)
{
    HelperScope scope;
    scope.WritePreferences("");
    StartedHelper helper;
    helper::TMainWindow* window = helper.Window();
    ASSERT_TRUE(RunUntil([&] { return IsShown(window); }));
    RunUntil([] { return false; }, 0.2);
    CFRef<CGImageRef> content(HIWindowCopyContentImage(window->GetWindowRef()));
    ASSERT_TRUE(content);
    const QImage image = CGImageGetQImage(content.get()).convertToFormat(QImage::Format_ARGB32);
    image.save(QString::fromStdString(testing::TempDir() + "helper-panel.png"));
    ASSERT_EQ(image.size(), QSize(300, 400));
    // Clear at the window's corners, beyond the panel's rounded ones and its
    // shadow; the close box opaque over the panel's top-left corner;
    // translucent blue inside the panel (its shadow under it), the rim at
    // its edge darker and more opaque.
    for (const QPoint clear : {QPoint(1, 1), QPoint(298, 1), QPoint(1, 398), QPoint(298, 398)})
        EXPECT_EQ(qAlpha(image.pixel(clear)), 0) << clear.x() << "," << clear.y();
    EXPECT_EQ(qAlpha(image.pixel(11, 11)), 255);
    const QRgb middle = image.pixel(150, 200);
    EXPECT_GT(qAlpha(middle), 110);
    EXPECT_LT(qAlpha(middle), 190);
    EXPECT_EQ(qRed(middle), 0);
    EXPECT_EQ(qGreen(middle), 0);
    EXPECT_GT(qBlue(middle), 180);
    const QRgb rim = image.pixel(150, 13);
    EXPECT_GT(qAlpha(rim), qAlpha(middle));
    EXPECT_LT(qBlue(rim), qBlue(middle));
}
