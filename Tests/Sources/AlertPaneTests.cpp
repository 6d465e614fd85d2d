// Alert panes over the desktop: the one open message alert, Return for the
// default button (and only for it), a default target that went while the
// alert was up, the close alert of a card over the card, and the first
// start's offer to start the helper, whose Launch starts it on its own.
#include "PaneTestSupport.h"

#include <Sources/Cards/UHelperLaunch.h>
#include <Sources/Interface/UHelperAlert.h>

#include <Shared/HelperInstance.h>

#include <CoreFoundation/CFStringUTF8.h>
#include <CoreServices/SingleInstance.h>
#include <CoreServices/SystemSound.h>
#include <Support/Paths.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

using brindlet::TAlertPane;

namespace {

// Counts the raw key presses that reach the window behind the alert.
struct KeyWitness {
    explicit KeyWitness(WindowRef window)
    {
        const EventTypeSpec type = {kEventClassKeyboard, kEventRawKeyDown};
        InstallEventHandler(GetWindowEventTarget(window), &Count, 1, &type, this, &handler);
    }
    ~KeyWitness() { RemoveEventHandler(handler); }
    static OSStatus Count(EventHandlerCallRef, EventRef, void* witness)
    {
        ++static_cast<KeyWitness*>(witness)->keys;
        return eventNotHandledErr;
    }
    EventHandlerRef handler = nullptr;
    int keys = 0;
};

std::string MessageOf(TView* pane)
{
    auto* field = dynamic_cast<TControl*>(pane->FindControl("messageField"));
    CFRef<CFStringRef> text(field != nullptr ? field->CopyText() : nullptr);
    return text ? CFStringToUTF8(text.get()) : "";
}

class AlertPaneTest : public PaneFixture {};

TEST_F(AlertPaneTest, TwoAlertsInARowLeaveTheSecondOpen)
{
    const auto first = TObjectRef<TAlertPane>::Retain(TAlertPane::OpenAlert(CFSTR("First"), screen));
    TAlertPane* second = TAlertPane::OpenAlert(CFSTR("Second"), screen);
    EXPECT_EQ(TAlertPane::GetAppAlertPane(), second);
    EXPECT_EQ(HIViewGetSuperview(first->GetView()), nullptr) << "the first is off the canvas";
    EXPECT_EQ(MessageOf(second), "Second");
    EXPECT_FALSE(screen->IsInputEnabled());
    // Closed (and freed) the open alert leaves no slot behind, and closing
    // the open alert then closes nothing.
    second->Close();
    EXPECT_EQ(TAlertPane::GetAppAlertPane(), nullptr);
    TAlertPane::CloseAlert();
    EXPECT_TRUE(screen->IsInputEnabled());
}

TEST_F(AlertPaneTest, ReturnPressesTheDefaultButtonOnceAndGoesNoFurtherOtherKeysPassOn)
{
    struct Case {
        const char* name;
        bool withDefault;
        Qt::Key key;
        int calls, keysBehind;
        bool open;
    };
    const Case cases[] = {
        {"Return with a default action", true, Qt::Key_Return, 1, 0, true},
        {"another key", true, Qt::Key_A, 0, 1, true},
        {"Return without a default action closes the open alert", false, Qt::Key_Return, 0, 0, false},
    };
    TestActivateWindow(Window());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeyWitness behind(Window());
        const auto probe = TObjectRef<TCallProbe>::Adopt(TCallProbe::Create());
        TAlertPane* alert = TAlertPane::OpenAlert(CFSTR("Close it?"), screen);
        if (c.withDefault)
            alert->SetDefaultButtonAction(probe.get(), "Probe");
        TestKeyClick(Window(), c.key);
        EXPECT_EQ(probe->calls, c.calls);
        EXPECT_EQ(behind.keys, c.keysBehind);
        EXPECT_EQ(TAlertPane::GetAppAlertPane() != nullptr, c.open);
        TAlertPane::CloseAlert();
    }
}

TEST_F(AlertPaneTest, ADefaultTargetThatWentIsNeverCalledReturnOnlyClosesThePane)
{
    TestActivateWindow(Window());
    TCallProbe* probe = TCallProbe::Create();
    TAlertPane* alert = TAlertPane::OpenAlert(CFSTR("Close it?"), screen);
    alert->SetDefaultButtonAction(probe, "Probe");
    probe->Release();
    const UInt32 beeps = SystemSoundAlertCount();
    TestKeyClick(Window(), Qt::Key_Return);
    EXPECT_EQ(TAlertPane::GetAppAlertPane(), nullptr);
    EXPECT_EQ(SystemSoundAlertCount(), beeps);
    // With no default action set at all, the button only sounds.
    const auto plain = TObjectRef<TAlertPane>::Retain(TAlertPane::OpenAlert(CFSTR("Nothing to do"), screen));
    plain->InvokeDefaultButton();
    EXPECT_EQ(SystemSoundAlertCount(), beeps + 1);
    EXPECT_EQ(TAlertPane::GetAppAlertPane(), plain.get());
}

// The close alert on the canvas: the one canvas pane there is.
brindlet::TCloseAlertPane* CloseAlertOn(TSpriteCanvas* canvas)
{
    UInt16 count = 0;
    CountSubControls(canvas->GetView(), &count);
    for (UInt16 index = 1; index <= count; ++index) {
        ControlRef view = nullptr;
        GetIndexedSubControl(canvas->GetView(), index, &view);
        if (auto* pane = dynamic_cast<brindlet::TCloseAlertPane*>(GetCanvasPane(view)))
            return pane;
    }
    return nullptr;
}

TEST_F(AlertPaneTest, ACardsCloseAlertStandsOverItReturnClosesTheCardCancelKeepsIt)
{
    TestActivateWindow(Window());
    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "Cancel" : "Return");
        brindlet::TBrindlet* card = LoadCard(Row("TTask", "Buy milk"));
        ASSERT_NE(card, nullptr);
        const auto hold = TObjectRef<brindlet::TBrindlet>::Retain(card);
        card->AskClose();
        brindlet::TCloseAlertPane* alert = CloseAlertOn(screen);
        ASSERT_NE(alert, nullptr);
        EXPECT_TRUE(CGRectEqualToRect(alert->GetFrame(), CGRectIntegral(card->GetAlertFrame())));
        EXPECT_EQ(MessageOf(alert), "The card \"Errands\" and everything on it will be gone from the sheet.");
        if (cancel)
            alert->InvokeMethod("Cancel");
        else
            TestKeyClick(Window(), Qt::Key_Return);
        EXPECT_EQ(CloseAlertOn(screen), nullptr);
        EXPECT_EQ(card->GetLayer() != nullptr && !card->IsDestroying(), cancel);
    }
}

TEST_F(AlertPaneTest, ACardClearedUnderItsCloseAlertTakesTheAlertAlongAndNothingIsCalled)
{
    TestActivateWindow(Window());
    const std::string other = WriteSheet("Other.brproj", "");
    brindlet::TBrindlet* card = LoadCard(Row("TTask", "Buy milk"));
    ASSERT_NE(card, nullptr);
    card->AskClose();
    ASSERT_NE(CloseAlertOn(screen), nullptr);
    // The sheet is left: the card is cleared with the alert up.
    ASSERT_TRUE(screen->LoadSheet(Ref(other)));
    screen->ProcessLoop();
    DumpAutoreleaseTable();
    EXPECT_FALSE(TObject::IsLiveObject(card));
    EXPECT_EQ(CloseAlertOn(screen), nullptr);
    // A late Return reaches no card.
    TestKeyClick(Window(), Qt::Key_Return);
    EXPECT_TRUE(screen->IsInputEnabled());
}

// The helper's stand-in program: it writes down its arguments and the
// descriptors it was started with, next to itself.
constexpr const char* kHelperStandIn =
    "#!/bin/sh\n"
    "out=\"${0%/*}/started.txt\"\n"
    "{ echo \"arguments: $#\"; ls -l /proc/$$/fd; } > \"$out.tmp\" && mv \"$out.tmp\" \"$out\"\n";

class HelperAlertTest : public PaneFixture {
protected:
    void TearDown() override
    {
        CFBundleSetMainBundleResourcesPath(Paths::ApplicationResourcesFolder().c_str());
        std::filesystem::remove_all(Paths::AutostartFolder());
        PaneFixture::TearDown();
    }
    static QString HelperBusName()
    {
        CFRef<CFStringRef> identifier(CFStringCreateWithUTF8(kHelperBundleIdentifier));
        CFRef<CFStringRef> name(CopySingleInstanceBusName(identifier.get()));
        return QString::fromStdString(CFStringToUTF8(name.get()));
    }
};

TEST_F(HelperAlertTest, TheFirstStartOffersTheHelperUnlessItRunsAndALaterStartDoesNot)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no session bus (run under scripts/with-test-env.sh)";
    ASSERT_TRUE((*application_)->DidLaunchFirstTime());
    brindlet::THelperAlert* offer = brindlet::THelperAlert::OfferAtFirstStart();
    ASSERT_NE(offer, nullptr);
    EXPECT_FALSE(screen->IsInputEnabled()) << "it stands over the screen";
    offer->Close();
    {
        QDBusConnection standIn = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "helper-stand-in");
        ASSERT_TRUE(standIn.registerService(HelperBusName()));
        EXPECT_EQ(brindlet::THelperAlert::OfferAtFirstStart(), nullptr) << "the helper runs already";
        standIn.unregisterService(HelperBusName());
    }
    QDBusConnection::disconnectFromBus("helper-stand-in");
    // Started again, the preferences file is there: no offer.
    application_.reset();
    application_ = std::make_unique<StartedBrindlet>();
    screen = (*application_)->GetWindow()->GetScreen();
    EXPECT_FALSE((*application_)->DidLaunchFirstTime());
    EXPECT_TRUE(screen->IsInputEnabled());
}

TEST_F(HelperAlertTest, LaunchStartsTheHelperOnItsOwnAndItsLoginEntryIsWritten)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no session bus (run under scripts/with-test-env.sh)";
    brindlet::THelperAlert* alert = brindlet::THelperAlert::Create();
    ASSERT_NE(alert, nullptr);
    // An installed tree whose helper is the stand-in.
    ScratchFolder install;
    install.MakeFolder("share/brindlet");
    install.Write("bin/brindlet-helper", kHelperStandIn);
    chmod((install / "bin/brindlet-helper").c_str(), 0755);
    CFBundleSetMainBundleResourcesPath((install / "share/brindlet").c_str());
    Prefs()->SetBooleanValue("TPreferences.launchAtStartup", true);
    // Our output is a pipe while the helper starts: it must not keep it.
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const int savedOutput = dup(STDOUT_FILENO);
    dup2(pipeEnds[1], STDOUT_FILENO);
    alert->InvokeMethod("Launch");
    dup2(savedOutput, STDOUT_FILENO);
    close(savedOutput);
    close(pipeEnds[1]);
    close(pipeEnds[0]);
    const std::string report = install / "bin/started.txt";
    for (int wait = 0; wait < 100 && !std::filesystem::exists(report); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ifstream file(report);
    std::stringstream started;
    started << file.rdbuf();
    EXPECT_NE(started.str().find("arguments: 0"), std::string::npos) << started.str();
    EXPECT_EQ(started.str().find("pipe:"), std::string::npos) << started.str();
    EXPECT_EQ(started.str().find("socket:"), std::string::npos) << started.str();
    EXPECT_TRUE(std::filesystem::exists(Paths::AutostartFolder() + "/" + brindlet::kHelperDesktopEntry));
    EXPECT_TRUE(screen->IsInputEnabled()) << "the offer closed";
}

}  // namespace
