// Hot keys on a real X server (run through scripts/with-x11.sh): keys typed
// through the X test extension by another client reach the hot keys' target,
// and the grabs are the server's business as much as ours: another client
// can hold a combination, and ours are let go when unregistered.
#include <HIToolbox/HotKeys.h>
#include <Support/Diagnostics.h>

#include <gtest/gtest.h>

#include "HotKeyRecorder.h"
#include <RunUntil.h>
#include <X11Client.h>

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

// Mac key codes, X keysyms and masks the tests use.
constexpr UInt32 kKeyJ = 38;
constexpr UInt32 kKeyK = 40;
constexpr UInt32 kKeyF5 = 96;

enum : xcb_keysym_t {
    XK_j = 0x6a,
    XK_k = 0x6b,
    XK_F5 = 0xffc2,
    XK_Num_Lock = 0xff7f,
    XK_Caps_Lock = 0xffe5,
    XK_Shift_L = 0xffe1,
    XK_Control_L = 0xffe3,
    XK_Alt_L = 0xffe9,
    XK_Super_L = 0xffeb,
};

// Xvfb's keyboard: Alt on Mod1, Num Lock on Mod2, Super on Mod4.
constexpr uint16_t kAltMask = XCB_MOD_MASK_1;
constexpr uint16_t kNumLockMask = XCB_MOD_MASK_2;

class HotKeysX11Test : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run through scripts/with-x11.sh";
        ASSERT_TRUE(other_.Connected());
        ASSERT_TRUE(HotKeysUseKeyGrabs());
        recorder_.Install(GetApplicationEventTarget());
    }
    void TearDown() override
    {
        for (EventHotKeyRef hotKey : registered_)
            UnregisterEventHotKey(hotKey);
    }

    EventHotKeyRef Register(UInt32 keyCode, UInt32 modifiers, UInt32 id)
    {
        EventHotKeyRef hotKey = nullptr;
        EXPECT_EQ(
            RegisterEventHotKey(keyCode, modifiers, {FourCC("thtk"), id}, GetApplicationEventTarget(), 0, &hotKey),
            noErr);
        registered_.push_back(hotKey);
        return hotKey;
    }

    // Runs the loop until `count` hot-key events arrived (or a while went by).
    bool WaitForDeliveries(size_t count)
    {
        return RunUntil([&] { return recorder_.deliveries.size() >= count; }, 5);
    }

    X11Client other_;
    HotKeyRecorder recorder_;
    std::vector<EventHotKeyRef> registered_;
};

TEST_F(HotKeysX11Test, ATypedHotKeyReachesTheApplicationsHandlerOncePressedAndOnceReleased)
{
    Register(kKeyK, cmdKey | shiftKey, 7);

    // The key without the modifiers is no hot key.
    other_.Type({}, XK_k);
    other_.Type({XK_Control_L}, XK_k);
    other_.Type({XK_Control_L, XK_Shift_L}, XK_k);
    ASSERT_TRUE(WaitForDeliveries(2));
    RunUntil([] { return false; }, 0.1);  // anything more would come now

    const std::vector<HotKeyRecorder::Delivery> expected = {
        {kEventHotKeyPressed, FourCC("thtk"), 7},
        {kEventHotKeyReleased, FourCC("thtk"), 7},
    };
    EXPECT_EQ(recorder_.deliveries, expected);
}

TEST_F(HotKeysX11Test, AHotKeyHeldDownIsPressedOnce)
{
    Register(kKeyK, cmdKey, 4);
    other_.Press(XK_Control_L);
    other_.Press(XK_k);
    RunUntil([] { return false; }, 0.8);  // past the server's repeat delay (660 ms)
    other_.Release(XK_k);
    other_.Release(XK_Control_L);
    ASSERT_TRUE(WaitForDeliveries(2));
    RunUntil([] { return false; }, 0.1);

    const std::vector<HotKeyRecorder::Delivery> expected = {
        {kEventHotKeyPressed, FourCC("thtk"), 4},
        {kEventHotKeyReleased, FourCC("thtk"), 4},
    };
    EXPECT_EQ(recorder_.deliveries, expected);
}

TEST_F(HotKeysX11Test, AltIsOptionAndSuperIsControlWithTheLocksOnOrOff)
{
    Register(kKeyF5, optionKey | controlKey, 32);
    struct Row {
        const char* name;
        std::vector<xcb_keysym_t> locks;
    };
    const Row rows[] = {
        {"no locks", {}},
        {"Num Lock", {XK_Num_Lock}},
        {"Caps Lock", {XK_Caps_Lock}},
        {"both", {XK_Num_Lock, XK_Caps_Lock}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        recorder_.deliveries.clear();
        for (xcb_keysym_t lock : row.locks)
            other_.Type({}, lock);
        other_.Type({XK_Alt_L, XK_Super_L}, XK_F5);
        for (xcb_keysym_t lock : row.locks)
            other_.Type({}, lock);
        EXPECT_TRUE(WaitForDeliveries(2));
        ASSERT_FALSE(recorder_.deliveries.empty());
        EXPECT_EQ(recorder_.deliveries[0], (HotKeyRecorder::Delivery{kEventHotKeyPressed, FourCC("thtk"), 32}));
    }
}

class KeyRecordingWidget : public QWidget {
public:
    std::vector<int> keys;

protected:
    void keyPressEvent(QKeyEvent* event) override { keys.push_back(event->key()); }
};

TEST_F(HotKeysX11Test, AHotKeyIsNotTypedIntoOurOwnFocusedWindow)
{
    KeyRecordingWidget window;
    window.resize(200, 100);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(RunUntil([&] { return window.isActiveWindow(); }, 5));
    // Qt may call the window active before the window manager has settled
    // the server's focus: a key typed until one reaches the window proves it.
    for (int attempt = 0; attempt < 5 && window.keys.empty(); ++attempt) {
        other_.Type({}, XK_j);
        RunUntil([&] { return !window.keys.empty(); }, 1);
    }
    ASSERT_FALSE(window.keys.empty()) << "the window never had the keyboard";
    RunUntil([] { return false; }, 0.2);  // a late probe lands before the test
    window.keys.clear();

    Register(kKeyK, cmdKey, 3);
    other_.Type({XK_Control_L}, XK_k);
    ASSERT_TRUE(WaitForDeliveries(2));

    // The window does get the keys that are no hot key (Ctrl among them).
    other_.Type({}, XK_j);
    ASSERT_TRUE(RunUntil([&] { return !window.keys.empty() && window.keys.back() == Qt::Key_J; }, 5));
    EXPECT_EQ(window.keys, (std::vector<int>{Qt::Key_Control, Qt::Key_J}));
    EXPECT_EQ(recorder_.deliveries.size(), 2u);
}

TEST_F(HotKeysX11Test, UnregisteringLetsGoOfEveryGrab)
{
    EventHotKeyRef hotKey = Register(kKeyJ, cmdKey | optionKey, 1);
    registered_.clear();
    ASSERT_EQ(UnregisterEventHotKey(hotKey), noErr);

    const uint16_t mask = XCB_MOD_MASK_CONTROL | kAltMask;
    for (uint16_t locks :
         {uint16_t(0), uint16_t(XCB_MOD_MASK_LOCK), kNumLockMask, uint16_t(XCB_MOD_MASK_LOCK | kNumLockMask)}) {
        SCOPED_TRACE(locks);
        EXPECT_TRUE(other_.Grab(XK_j, mask | locks));
        other_.Ungrab(XK_j, mask | locks);
    }
}

TEST_F(HotKeysX11Test, ACombinationAnotherProgramHoldsIsRefusedWithOneWarning)
{
    // The other program holds only the plain combination: what we grabbed
    // of the lock variants before the refusal must be let go again.
    const uint16_t mask = XCB_MOD_MASK_CONTROL | kAltMask;
    ASSERT_TRUE(other_.Grab(XK_j, mask));

    Diagnostics::Capture capture;
    EventHotKeyRef untouched = reinterpret_cast<EventHotKeyRef>(0x5a5a);
    EventHotKeyRef hotKey = untouched;
    EXPECT_EQ(
        RegisterEventHotKey(kKeyJ, cmdKey | optionKey, {FourCC("thtk"), 1}, GetApplicationEventTarget(), 0, &hotKey),
        eventHotKeyExistsErr);
    EXPECT_EQ(hotKey, untouched);
    EXPECT_EQ(capture.Lines(), std::vector<std::string>{"Warning: another program holds the hot key Ctrl+Alt+J"});

    EXPECT_TRUE(other_.Grab(XK_j, mask | kNumLockMask));
    other_.Ungrab(XK_j, mask | kNumLockMask);

    // Once it lets go, the combination is ours.
    other_.Ungrab(XK_j, mask);
    Register(kKeyJ, cmdKey | optionKey, 2);
    other_.Type({XK_Control_L, XK_Alt_L}, XK_j);
    ASSERT_TRUE(WaitForDeliveries(1));
    EXPECT_EQ(recorder_.deliveries[0], (HotKeyRecorder::Delivery{kEventHotKeyPressed, FourCC("thtk"), 2}));
}

}  // namespace
