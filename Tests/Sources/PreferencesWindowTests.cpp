// The preferences window over the started program: the texts it composes,
// the font panel's choices, the alert sound, the sheet folder and desktop
// picture chosen in file dialogs, the helper's login entry, and what the
// helper hears of on the session bus, in another process.
#include "PreferencesTestSupport.h"

#include <Sources/Interface/UAboutWindow.h>

#include <Sources/Cards/Names.h>
#include <Sources/Cards/UHelperLaunch.h>

#include <ApplicationFramework/Classes/THotKeyFieldUnit.h>
#include <Units/Classes/TObjectRef.h>
#include <Units/Classes/TResponderUnit.h>
#include <Units/Utilities/CarbonUtilities.h>

#include <AppKit/FontPanel.h>
#include <CGTestSupport.h>
#include <ChildProcess.h>
#include <CoreGraphics/CGImageQt.h>
#include <CoreServices/LaunchServices.h>
#include <CoreServices/SystemSound.h>
#include <HIToolbox/Nibs.h>
#include <PrivateSessionBus.h>
#include <RunUntil.h>
#include <Support/MacEquivalents.h>
#include <Support/Paths.h>

#include <QFontDialog>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// What this program tells the helper (a new sheet folder above all) stays
// off the bus the helper's own tests listen on.
const PrivateSessionBus gPrivateBus;

// Every local notification of the names given, in order.
class TRecorder : public TResponder {
    BRINDLET_CLASS(TRecorder, TResponder)

public:
    // One recorder a name, all writing into `log`.
    static std::vector<TObjectRef<TRecorder>> Create(std::initializer_list<const char*> names,
                                                     std::vector<std::string>& log)
    {
        std::vector<TObjectRef<TRecorder>> recorders;
        for (const char* name : names) {
            TRecorder* recorder = CreateInstance<TRecorder>();
            recorder->name_ = name;
            recorder->log_ = &log;
            recorder->ObserveNotification(name, BRINDLET_METHOD(TRecorder, Heard));
            recorders.push_back(TObjectRef<TRecorder>::Adopt(recorder));
        }
        return recorders;
    }
    void Heard() { log_->push_back(name_); }

private:
    std::string name_;
    std::vector<std::string>* log_ = nullptr;
};

BRINDLET_DEFINE_CLASS(TRecorder, TResponder)

class PreferencesWindowTest : public PreferencesFixture {};

}  // namespace

TEST_F(PreferencesWindowTest, TheControlsShowTheValuesTheyCompose)
{
    Prefs()->SetStringValue("title-font-family", "Verdana");
    Prefs()->SetIntegerValue("title-font-size", 11);
    Prefs()->SetStringValue("list-font-family", "Arial Bold");
    Prefs()->SetIntegerValue("list-font-size", 9);
    Prefs()->SetStringValue("tab-font-family", "DejaVu Sans");
    Prefs()->SetIntegerValue("tab-font-size", 12);
    Prefs()->SetStringValue("helper.fontFamily", "DejaVu Serif");
    Prefs()->SetIntegerValue("helper.fontSize", 10);
    Prefs()->SetStringValue("background-image", "/usr/share/backgrounds/hills.png");
    ASSERT_NE(Open(), nullptr);

    const std::pair<const char*, std::string> rows[] = {
        {"titleFont", "Verdana 11 pt"},   {"listFont", "Arial Bold 9 pt"},
        {"tabFont", "DejaVu Sans 12 pt"}, {"helperFont", "DejaVu Serif 10 pt"},
        {"projectFolder", folder},        {"backgroundImage", "/usr/share/backgrounds/hills.png"},
    };
    for (const auto& [name, expected] : rows) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Text(name), expected);
    }
    // The desktop program registers its own key; the helper's field leaves
    // it to the helper. Both show the clear button.
    auto* activation = Control<THotKeyField>("activationKey");
    auto* helperKey = Control<THotKeyField>("helperActivationKey");
    ASSERT_NE(activation, nullptr);
    ASSERT_NE(helperKey, nullptr);
    EXPECT_TRUE(activation->GetAutoRegister());
    EXPECT_FALSE(helperKey->GetAutoRegister());
    EXPECT_NE(activation->GetImage(), nullptr);
    EXPECT_NE(helperKey->GetImage(), nullptr);

    Prefs()->RemoveValue("project-folder");
    window->Update();
    EXPECT_EQ(Text("projectFolder"), "Invalid!");
    // What they show is composed, not kept under keys of their own.
    window->Remove();
    for (const char* shown : {"TPreferences.titleFont", "TPreferences.projectFolder", "TPreferences.backgroundImage"})
        EXPECT_FALSE(Prefs()->ContainsValue(shown)) << shown;
}

TEST_F(PreferencesWindowTest, TheApplicationsCommandsOpenEachWindowOnce)
{
    const struct {
        const char* command;
        std::function<TWindow*()> open;
    } rows[] = {
        {"pref", [] { return brindlet::OpenPreferences(); }},
        {"abou", [] { return brindlet::ShowAbout(); }},
        {"jnml", [] { return brindlet::OpenJoinMailingList(); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.command);
        HICommandExtended command{};
        command.commandID = FCC(row.command);
        OSStatus result = eventNotHandledErr;
        application_->Get()->ProcessCommand(command, nullptr, result);
        EXPECT_EQ(result, noErr);
        TWindow* opened = row.open();
        ASSERT_NE(opened, nullptr);
        EXPECT_TRUE(opened->IsVisible());
        result = eventNotHandledErr;
        application_->Get()->ProcessCommand(command, nullptr, result);
        EXPECT_EQ(row.open(), opened) << "the open one comes to the front";
        opened->Remove();
    }
}

TEST_F(PreferencesWindowTest, EachPaneLooksAsDrawn)
{
    // Values that are the same on every machine.
    CFRef<CFStringRef> sheets(CFStringCreateWithUTF8("/home/ann/.local/share/Brindlet"));
    Prefs()->SetTypeValue("project-folder", sheets.get());
    Prefs()->SetStringValue("background-image", "/usr/share/backgrounds/Hills.png");
    ASSERT_NE(Open(), nullptr);
    const char* const kPanes[] = {"general", "appearance", "fonts", "sheets", "cards", "helper"};
    for (SInt32 index = 1; index <= SInt32(std::size(kPanes)); ++index) {
        SCOPED_TRACE(kPanes[index - 1]);
        ShowPane(index);
        TestRunUntilIdle();
        CFRef<CGImageRef> image(IBCopyWindowImage(window->GetWindowRef()));
        ASSERT_TRUE(image);
        EXPECT_TRUE(MatchesGolden(CGImageGetQImage(image.get()),
                                  std::string("Preferences/pane-") + kPanes[index - 1] + ".png"));
    }
}

TEST_F(PreferencesWindowTest, EachFontChoiceChangesOnlyTheFontAskedFor)
{
    ASSERT_NE(Open(), nullptr);
    std::vector<std::string> heard;
    const auto recorders = TRecorder::Create(
        {kTextColorChangedNotification, kTitleFontChangedNotification, kListFontChangedNotification}, heard);
    const std::string listBefore = Text("listFont");

    window->InvokeMethod("SelectTitleFont");
    QFontDialog* panel = FPGetFontPanelDialog();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(heard.empty()) << "showing the panel chose nothing";
    panel->setCurrentFont(QFont("DejaVu Serif", 14));
    EXPECT_EQ(Text("titleFont"), "DejaVu Serif 14 pt");
    EXPECT_EQ(Text("listFont"), listBefore);

    // The list font's panel starts at the list font; the title's chooser
    // hears nothing more.
    window->InvokeMethod("SelectListFont");
    EXPECT_EQ(panel->currentFont().family(),
              QString::fromStdString(Prefs()->GetStringValue("list-font-family").ToString()));
    EXPECT_EQ(panel->currentFont().pointSize(), Prefs()->GetIntegerValue("list-font-size"));
    panel->setCurrentFont(QFont("DejaVu Sans Mono", 13));
    EXPECT_EQ(Text("listFont"), "DejaVu Sans Mono 13 pt");
    EXPECT_EQ(Text("titleFont"), "DejaVu Serif 14 pt");
    EXPECT_EQ(Prefs()->GetStringValue("title-font-family"), "DejaVu Serif");
    EXPECT_EQ(Prefs()->GetIntegerValue("title-font-size"), 14);
    EXPECT_EQ(heard, (std::vector<std::string>{kTextColorChangedNotification, kTitleFontChangedNotification,
                                               kTextColorChangedNotification, kListFontChangedNotification}));

    // The window gone, its panel ends with it: a later choice changes nothing.
    window->Remove();
    window = nullptr;
    EXPECT_EQ(brindlet::TFontPanel::Current(), nullptr);
    panel->setCurrentFont(QFont("DejaVu Serif", 20));
    EXPECT_EQ(Prefs()->GetStringValue("list-font-family"), "DejaVu Sans Mono");
    EXPECT_EQ(heard.size(), 4u);
}

TEST_F(PreferencesWindowTest, TheAlertSoundIsStoredAsAPathBeforeTheHelperHears)
{
    ASSERT_NE(Open(), nullptr);
    auto* menu = Control<TMenuControl>("alertSound");
    ASSERT_NE(menu, nullptr);
    std::vector<std::string> titles;
    for (UInt16 index = 1; index <= menu->GetCount(); ++index) {
        CFStringRef text = nullptr;
        CopyMenuItemTextAsCFString(menu->GetMenu(), index, &text);
        titles.push_back(text != nullptr ? CFStringToUTF8(text) : "");
        if (text != nullptr)
            CFRelease(text);
    }
    ASSERT_GE(titles.size(), 5u);
    EXPECT_EQ(titles[0], "None");
    // The theme's sounds (where it is installed) and ours, by name.
    const auto sounds = brindlet::TPreferences::ListAlertSounds();
    ASSERT_EQ(titles.size(), sounds.size() + 2);
    for (size_t i = 0; i < sounds.size(); ++i)
        EXPECT_EQ(titles[i + 2], sounds[i].first);
    for (const char* ours : {"Chime", "Knock", "Ping"})
        EXPECT_NE(std::find(titles.begin(), titles.end(), ours), titles.end()) << ours;
    // The menu shows the sound the helper plays.
    const std::string bell = MacEquivalents::Equivalent("/System/Library/Sounds/Blow.aiff");
    if (fs::exists(bell)) {
        EXPECT_EQ(titles[size_t(menu->GetValue()) - 1], "bell");
    }

    // What the preferences file holds when the helper hears of the change.
    std::string pathOnDisk = "(not heard)";
    struct Listener {
        static void Heard(CFNotificationCenterRef, void* observer, CFStringRef, const void*, CFDictionaryRef)
        {
            auto* self = static_cast<Listener*>(observer);
            CFRef<CFDictionaryRef> stored(self->scope->CopyStoredPreferences());
            CFTypeRef path =
                stored ? CFDictionaryGetValue(stored.get(), CFSTR("user.TPreferences.alertSoundPath")) : nullptr;
            *self->heard = path != nullptr ? CFStringToUTF8(path) : "(none)";
        }
        const BrindletScope* scope;
        std::string* heard;
    } listener{&scope, &pathOnDisk};
    CFNotificationCenterRef bus = CFNotificationCenterGetDistributedCenter();
    CFNotificationCenterAddObserver(bus, &listener, &Listener::Heard, CFSTR("com.orvandel.Brindlet.preferencesChanged"),
                                    nullptr, CFNotificationSuspensionBehaviorDeliverImmediately);

    const size_t ping = std::find(titles.begin(), titles.end(), "Ping") - titles.begin() + 1;
    GlobalAlertSoundAction = 0;
    menu->SetValue(UInt32(ping));
    const std::string pingPath = Paths::ApplicationResourcesFolder() + "/Sounds/Ping.wav";
    EXPECT_EQ(StoredString("TPreferences.alertSoundPath"), pingPath);
    EXPECT_EQ(Prefs()->GetIntegerValue("TPreferences.alertSound"), SInt32(ping));
    EXPECT_NE(GlobalAlertSoundAction, 0u) << "played";
    ASSERT_TRUE(RunUntil([&] { return pathOnDisk != "(not heard)"; }));
    EXPECT_EQ(pathOnDisk, pingPath);

    // "None": the helper has nothing to play, and nothing plays now.
    pathOnDisk = "(not heard)";
    SystemSoundRemoveActionID(GlobalAlertSoundAction);
    GlobalAlertSoundAction = 0;
    menu->SetValue(1u);
    EXPECT_EQ(StoredString("TPreferences.alertSoundPath"), "");
    EXPECT_EQ(GlobalAlertSoundAction, 0u) << "nothing played";
    ASSERT_TRUE(RunUntil([&] { return pathOnDisk != "(not heard)"; }));
    EXPECT_EQ(pathOnDisk, "");
    CFNotificationCenterRemoveObserver(bus, &listener, nullptr, nullptr);

    // Opened again, the menu shows the stored path's sound, whatever
    // number was stored beside it.
    window->Remove();
    Prefs()->SetStringValue("TPreferences.alertSoundPath",
                            ShortString(Paths::ApplicationResourcesFolder() + "/Sounds/Knock.wav"));
    Prefs()->SetIntegerValue("TPreferences.alertSound", 3);
    ASSERT_NE(Open(), nullptr);
    menu = Control<TMenuControl>("alertSound");
    EXPECT_EQ(titles[size_t(menu->GetValue()) - 1], "Knock");
}

TEST_F(PreferencesWindowTest, TheSheetFolderAndThePictureComeFromFileDialogs)
{
    ASSERT_NE(Open(), nullptr);
    std::vector<std::string> heard;
    const auto recorders = TRecorder::Create({kSheetFolderChangedNotification, kBackgroundChangedNotification}, heard);

    // While the sheets live in the synced folder, no other folder is chosen.
    Prefs()->SetBooleanValue("TPreferences.syncUsingDropBox", true);
    window->InvokeMethod("SelectProjectFolder");
    EXPECT_TRUE(dialogs->Dialogs().empty());
    ASSERT_EQ(alerts->Alerts().size(), 1u);
    EXPECT_NE(alerts->Alerts()[0].message.find("synced folder"), std::string::npos);

    Prefs()->SetBooleanValue("TPreferences.syncUsingDropBox", false);
    const std::string other = Paths::Home() + "/Sheets elsewhere";
    fs::create_directories(other);
    dialogs->QueueChoice({kNavUserActionChoose, {other}, {}});
    window->InvokeMethod("SelectProjectFolder");
    ASSERT_EQ(dialogs->Dialogs().size(), 1u);
    EXPECT_EQ(StoredString("project-folder"), other);
    EXPECT_EQ(Text("projectFolder"), other);
    auto* strip = dynamic_cast<brindlet::TSheetBrowser*>(screen->GetStrip());
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->GetFolderPath(), other) << "the strip shows the new folder";

    // A folder gone by the time it is chosen is not stored.
    dialogs->QueueChoice({kNavUserActionChoose, {other + "/gone"}, {}});
    window->InvokeMethod("SelectProjectFolder");
    EXPECT_EQ(StoredString("project-folder"), other);

    const std::string picture = Paths::ApplicationResourcesFolder() + "/Images/Desktop.png";
    dialogs->QueueChoice({kNavUserActionOpen, {picture}, {}});
    window->InvokeMethod("SelectBackgroundImage");
    const NavDialogDescription& chooser = dialogs->Dialogs().back();
    EXPECT_EQ(chooser.title, "Choose Background Image");
    EXPECT_EQ(chooser.typeIdentifiers, std::vector<std::string>{"public.image"});
    if (fs::is_directory(Paths::DesktopPicturesFolder())) {
        EXPECT_EQ(chooser.folder, Paths::DesktopPicturesFolder());
    }
    EXPECT_EQ(StoredString("background-image"), picture);
    EXPECT_EQ(Text("backgroundImage"), picture);
    EXPECT_EQ(heard, (std::vector<std::string>{kSheetFolderChangedNotification, kBackgroundChangedNotification}));
}

TEST_F(PreferencesWindowTest, TheSyncedFolderHelpOpensTheConfiguredAddressOnly)
{
    std::vector<std::string> opened;
    LSLauncher launcher;
    launcher.openURL = [&](const std::string& url) {
        opened.push_back(url);
        return true;
    };
    LSSetLauncher(&launcher);
    for (const std::string address : {"", "https://example.org/brindlet/synced-folders"}) {
        SCOPED_TRACE(address);
        Prefs()->SetStringValue(brindlet::kSyncFolderHelpKey, ShortString(address));
        ASSERT_NE(Open(), nullptr);
        HIViewRef help = HIViewFind(1, FourCC("pref"), window->GetWindowRef());
        ASSERT_NE(help, nullptr);
        ShowPane(4);
        EXPECT_EQ(HIViewIsVisible(help), !address.empty());
        if (!address.empty()) {
            HIRect frame{};
            HIViewGetFrame(help, &frame);
            HIViewConvertRect(&frame, HIViewGetSuperview(help), nullptr);
            TestClick(window->GetWindowRef(), HIPoint{CGRectGetMidX(frame), CGRectGetMidY(frame)});
            TestRunUntilIdle();
        }
        window->Remove();
    }
    LSSetLauncher(nullptr);
    EXPECT_EQ(opened, std::vector<std::string>{"https://example.org/brindlet/synced-folders"});
}

TEST_F(PreferencesWindowTest, StartingAtLoginWritesTheHelpersAutostartEntryAndTakesItAway)
{
    const std::string entry = Paths::AutostartFolder() + "/" + brindlet::kHelperDesktopEntry;
    Prefs()->SetBooleanValue("TPreferences.launchAtStartup", false);
    ASSERT_NE(Open(), nullptr);
    ASSERT_FALSE(fs::exists(entry));

    Click("launchAtStartup");
    ASSERT_TRUE(Prefs()->GetBooleanValue("TPreferences.launchAtStartup"));
    std::ifstream written(entry);
    std::stringstream text;
    text << written.rdbuf();
    EXPECT_EQ(text.str().rfind("[Desktop Entry]", 0), 0u) << text.str();
    EXPECT_NE(text.str().find("brindlet-helper"), std::string::npos) << text.str();
    // Written whole, through a temporary that is gone.
    EXPECT_EQ(Listing(Paths::AutostartFolder()), std::vector<std::string>{brindlet::kHelperDesktopEntry});

    Click("launchAtStartup");
    EXPECT_FALSE(Prefs()->GetBooleanValue("TPreferences.launchAtStartup"));
    EXPECT_FALSE(fs::exists(entry));
}

// ---- what crosses the bus ----

namespace {

const char* const kPeerVariable = "BRINDLET_PREFERENCES_PEER";

// One line per notification: its name's last part, its keys, "key" and "file".
std::string Describe(CFStringRef name, CFDictionaryRef info)
{
    std::string line = CFStringToUTF8(name);
    line = line.substr(line.rfind('.') + 1);
    std::set<std::string> keys;
    if (info != nullptr) {
        const CFIndex count = CFDictionaryGetCount(info);
        std::vector<const void*> names(static_cast<size_t>(count)), values(static_cast<size_t>(count));
        CFDictionaryGetKeysAndValues(info, names.data(), values.data());
        for (const void* key : names)
            keys.insert(CFStringToUTF8(static_cast<CFStringRef>(key)));
    }
    line += " [";
    for (const std::string& key : keys)
        line += (line.back() == '[' ? "" : ",") + key;
    line += "]";
    for (const char* shown : {"key", "file"}) {
        CFRef<CFStringRef> key(CFStringCreateWithUTF8(shown));
        CFTypeRef value = info != nullptr ? CFDictionaryGetValue(info, key.get()) : nullptr;
        if (value != nullptr && CFGetTypeID(value) == CFStringGetTypeID())
            line += std::string(" ") + shown + "=" + CFStringToUTF8(value);
    }
    return line;
}

struct PeerLog {
    std::vector<std::string> lines;
    bool done = false;
    static void Heard(CFNotificationCenterRef, void* observer, CFStringRef name, const void*, CFDictionaryRef info)
    {
        auto* log = static_cast<PeerLog*>(observer);
        if (CFStringToUTF8(name) == "com.orvandel.Brindlet.test.done")
            log->done = true;
        else
            log->lines.push_back(Describe(name, info));
    }
};

}  // namespace

TEST_F(PreferencesWindowTest, TheHelperHearsEachOfItsKeysAndTheSheetFolderAsPlainValues)
{
    CFNotificationCenterRef bus = CFNotificationCenterGetDistributedCenter();
    PeerLog ready;
    CFNotificationCenterAddObserver(bus, &ready, &PeerLog::Heard, CFSTR("com.orvandel.Brindlet.test.ready"), nullptr,
                                    CFNotificationSuspensionBehaviorDeliverImmediately);
    ChildProcess::Options options;
    options.environment = {{kPeerVariable, "1"}};
    ChildProcess peer("PreferencesPeer.DISABLED_WritesWhatItHears", std::move(options));
    ASSERT_TRUE(RunUntil([&] { return !ready.lines.empty(); }, 60)) << peer.Report();
    CFNotificationCenterRemoveObserver(bus, &ready, nullptr, nullptr);

    ASSERT_NE(Open(), nullptr);
    const char* const kHelperKeys[] = {
        "TPreferences.launchAtStartup",
        "TPreferences.hideAfterDelay",
        "TPreferences.hideAfter",
        "TPreferences.showEveryDelay",
        "TPreferences.showEvery",
        "TPreferences.showMenuBarItem",
        "TPreferences.alertSound",
        "TPreferences.helperActivationKey",
        "TPreferences.hideTasksOlderThan",
        "TPreferences.hideTasksOlderThanValue",
        "helper.fontFamily",
        "helper.fontSize",
    };
    // Each as this window's control posts it, with the objects that must
    // not cross; then one of another window, and one the helper does not read.
    auto post = [&](const char* key, TObject* owner) {
        TTypeDictionary* change = TTypeDictionary::Create();
        TObject* control = window;
        change->SetDataValue("control", sizeof control, &control);
        change->SetDataValue("owner", sizeof owner, &owner);
        change->SetDataValue("preferences", sizeof control, &control);
        change->SetStringValue("key", key);
        change->SetStringValue("value", "1");
        TResponder::PostNotification(kControlValueChangedNotification, change);
        change->Release();
    };
    for (const char* key : kHelperKeys)
        post(key, window);
    post("TPreferences.hideAfter", screen);
    post("TPreferences.shadows", window);
    // A real control too.
    Click("showMenuBarItem");
    const std::string other = Paths::Home() + "/Synced sheets";
    fs::create_directories(other);
    dialogs->QueueChoice({kNavUserActionChoose, {other}, {}});
    window->InvokeMethod("SelectProjectFolder");
    CFNotificationCenterPostNotification(bus, CFSTR("com.orvandel.Brindlet.test.done"), nullptr, nullptr, true);

    ASSERT_TRUE(peer.Wait(60));
    ASSERT_TRUE(peer.Succeeded()) << peer.Report();
    std::vector<std::string> expected;
    for (const char* key : kHelperKeys)
        expected.push_back(std::string("preferencesChanged [key,notification,value] key=") + key);
    expected.push_back("preferencesChanged [key,notification,value] key=TPreferences.showMenuBarItem");
    expected.push_back("sheetFolderChanged [file,notification] file=" + other);
    std::vector<std::string> heard;
    std::istringstream output(peer.Output());
    for (std::string line; std::getline(output, line);)
        if (line.rfind("heard: ", 0) == 0)
            heard.push_back(line.substr(7));
    EXPECT_EQ(heard, expected) << peer.Output();
}

TEST(PreferencesPeer, DISABLED_WritesWhatItHears)
{
    ASSERT_NE(std::getenv(kPeerVariable), nullptr);
    CFNotificationCenterRef bus = CFNotificationCenterGetDistributedCenter();
    PeerLog log;
    for (CFStringRef name :
         {CFSTR("com.orvandel.Brindlet.preferencesChanged"), CFSTR("com.orvandel.Brindlet.sheetFolderChanged"),
          CFSTR("com.orvandel.Brindlet.test.done")})
        CFNotificationCenterAddObserver(bus, &log, &PeerLog::Heard, name, nullptr,
                                        CFNotificationSuspensionBehaviorDeliverImmediately);
    CFNotificationCenterPostNotification(bus, CFSTR("com.orvandel.Brindlet.test.ready"), nullptr, nullptr, true);
    ASSERT_TRUE(RunUntil([&] { return log.done; }, 60));
    for (const std::string& line : log.lines)
        std::printf("heard: %s\n", line.c_str());
    std::fflush(stdout);
    CFNotificationCenterRemoveObserver(bus, &log, nullptr, nullptr);
}
