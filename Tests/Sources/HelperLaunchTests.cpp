// Starting BrindletHelper and its login item: the helper is recognised by
// the owner of its bus name, started once, and is among the login items
// exactly when the preference says so, as a copy of its installed desktop
// entry that names the program beside this one.
#include "TaskTestSupport.h"

#include <Sources/Cards/Editions.h>
#include <Sources/Cards/UHelperLaunch.h>

#include <Shared/HelperInstance.h>

#include <ApplicationFramework/Classes/TApplicationUnit.h>

#include <CoreFoundation/CFRef.h>
#include <CoreFoundation/CFStringUTF8.h>
#include <CoreServices/LaunchServices.h>
#include <CoreServices/SingleInstance.h>
#include <FileFixtures.h>
#include <Support/Diagnostics.h>
#include <Support/FileAccess.h>
#include <Support/Paths.h>
#include <TestPaths.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Fixture for the helper's launch and login item. Each test gets an application, a scratch install
// tree that stands for the program's own, and a launcher that only records what it is asked to
// start.
class HelperLaunchTest : public TaskFixture {
protected:
    void SetUp() override
    {
        TaskFixture::SetUp();
        // The helper counts as running only when its bus name has an owner, so these tests cannot
        // run without a session bus.
        if (!QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "no session bus (run under scripts/with-test-env.sh)";
        application_ = TApplication::Create<TApplication>(kBrindletSignature, BrindletBundleIdentifier());
        // An installed tree: the bundle's resources, and the programs beside.
        install_.MakeFolder("share/brindlet");
        // The helper program is looked for relative to this folder. The first test expects
        // install_/bin/brindlet-helper once the resources sit in install_/share/brindlet.
        CFBundleSetMainBundleResourcesPath((install_ / "share/brindlet").c_str());
        LSLauncher launcher;
        // Nothing is executed: the program path is recorded and success is reported. A successful
        // start alone therefore does not make the helper count as running.
        launcher.launchProgram = [this](const std::string& program) {
            started_.push_back(program);
            return true;
        };
        LSSetLauncher(&launcher);
    }

    // Undoes SetUp's changes, so the next test finds the real resources path, no bus name claimed
    // and no login items left behind.
    void TearDown() override
    {
        LSSetLauncher(nullptr);
        CFBundleSetMainBundleResourcesPath(Paths::ApplicationResourcesFolder().c_str());
        if (standIn_.isConnected()) {
            // The name is given up before the named connection is dropped, so the helper no longer
            // counts as running in later tests.
            standIn_.unregisterService(BusName());
            QDBusConnection::disconnectFromBus("helper-stand-in");
        }
        std::filesystem::remove_all(Paths::AutostartFolder());
        // After a skip in SetUp, application_ is still null, and TearDown runs all the same.
        if (application_ != nullptr)
            application_->Release();
        TaskFixture::TearDown();
    }

    // This is the name the code under test checks for an owner. It is derived from the helper's
    // bundle identifier through CopySingleInstanceBusName.
    static QString BusName()
    {
        CFRef<CFStringRef> identifier(CFStringCreateWithUTF8(kHelperBundleIdentifier));
        CFRef<CFStringRef> name(CopySingleInstanceBusName(identifier.get()));
        return QString::fromStdString(CFStringToUTF8(name.get()));
    }

    void InstallHelperProgram()
    {
        // A script is enough here because the launcher never runs it. The 0755 mode makes it
        // executable.
        install_.Write("bin/brindlet-helper", "#!/bin/sh\n");
        chmod((install_ / "bin/brindlet-helper").c_str(), 0755);
    }

    static std::string AutostartEntry() { return Paths::AutostartFolder() + "/" + brindlet::kHelperDesktopEntry; }

    // What a started helper does first: it claims its name.
    void HelperClaimsItsName()
    {
        // This is a separately named connection, so the name has an owner other than the test's
        // own session-bus connection, as it would with a real helper.
        standIn_ = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "helper-stand-in");
        ASSERT_TRUE(standIn_.registerService(BusName()));
    }

    static std::vector<std::string> AutostartEntries()
    {
        std::vector<std::string> entries;
        std::error_code error;
        // The error_code overload turns a missing autostart folder into an empty list instead of
        // an exception.
        for (const auto& entry : std::filesystem::directory_iterator(Paths::AutostartFolder(), error))
            entries.push_back(entry.path().filename().string());
        // Sorted, so the comparisons below do not depend on directory order.
        std::sort(entries.begin(), entries.end());
        return entries;
    }

    TApplication* application_ = nullptr;
    ScratchFolder install_;
    std::vector<std::string> started_;
    // Built with an empty name, this stays unconnected until HelperClaimsItsName. TearDown relies
    // on isConnected to know whether to release the name.
    QDBusConnection standIn_{QString()};
};

TEST_F(HelperLaunchTest, TheHelperIsStartedOnceAndItsBusNameSaysWhetherItRuns)
{
    InstallHelperProgram();
    TApplication::Prefs()->SetBooleanValue("TPreferences.launchAtStartup", true);
    // Before anything owns the bus name, the helper is not running.
    EXPECT_FALSE(brindlet::IsHelperLaunched());
    brindlet::LaunchHelper();
    ASSERT_EQ(started_, std::vector<std::string>{install_ / "bin/brindlet-helper"});
    HelperClaimsItsName();
    EXPECT_TRUE(brindlet::IsHelperLaunched());
    // Running: asked again, it is not started a second time.
    brindlet::LaunchHelper();
    // The second call saw the name owned and recorded no further start.
    EXPECT_EQ(started_.size(), 1u);
    // With launchAtStartup true, launching also writes the login item.
    EXPECT_EQ(AutostartEntries(), std::vector<std::string>{brindlet::kHelperDesktopEntry});
}

TEST_F(HelperLaunchTest, TheLoginItemFollowsThePreference)
{
    InstallHelperProgram();
    // Turning the preference on again after it was turned off shows that the item is written anew
    // each time and not only once.
    for (bool atStartup : {true, false, true, false}) {
        SCOPED_TRACE(atStartup);
        TApplication::Prefs()->SetBooleanValue("TPreferences.launchAtStartup", atStartup);
        brindlet::UpdateHelperStartupItem();
        EXPECT_EQ(AutostartEntries().size(), atStartup ? 1u : 0u);
    }
}

TEST_F(HelperLaunchTest, TheLoginItemIsACopyOfTheInstalledEntryStartingTheProgramBesideThisOne)
{
    InstallHelperProgram();
    const std::string installed = ReadWhole(SourcePath("Resources/Desktop/org.brindlet.BrindletHelper.desktop"));
    ASSERT_FALSE(installed.empty());
    // The entry copied from the source tree is placed where the install tree keeps its desktop
    // entries, so the login item can be built from it.
    install_.Write(std::string("share/applications/") + brindlet::kHelperDesktopEntry, installed);
    // An entry an earlier version wrote for the helper goes; another
    // program's stays.
    ScratchFolder other;
    other.Write("tool", "#!/bin/sh\n");
    chmod((other / "tool").c_str(), 0755);
    std::filesystem::create_directories(Paths::AutostartFolder());
    // BrindletHelper.desktop starts the helper program and must be removed. tool.desktop starts
    // another program and must be kept.
    for (const auto& [name, program] : {std::pair{"BrindletHelper.desktop", install_ / "bin/brindlet-helper"},
                                        std::pair{"tool.desktop", other / "tool"}}) {
        std::ofstream(Paths::AutostartFolder() + "/" + name)
            << "[Desktop Entry]\nType=Application\nName=x\nExec=\"" << program << "\"\n";
    }

    TApplication::Prefs()->SetBooleanValue("TPreferences.launchAtStartup", true);
    brindlet::UpdateHelperStartupItem();
    EXPECT_EQ(AutostartEntries(), (std::vector<std::string>{brindlet::kHelperDesktopEntry, "tool.desktop"}));
    const std::string entry = ReadWhole(AutostartEntry());
    EXPECT_EQ(entry, brindlet::HelperAutostartEntry(installed, install_ / "bin/brindlet-helper"));
    for (const std::string& line :
         {std::string("Name=BrindletHelper"), std::string("Icon=org.brindlet.BrindletHelper"),
          "Exec=\"" + install_ / "bin/brindlet-helper\"", std::string("X-GNOME-Autostart-enabled=true")}) {
        EXPECT_NE(entry.find("\n" + line + "\n"), std::string::npos) << line << " in\n" << entry;
    }
    // The installed entry's bare Exec=brindlet-helper must not survive into the copy.
    EXPECT_EQ(entry.find("Exec=brindlet-helper"), std::string::npos) << entry;
}

TEST_F(HelperLaunchTest, AnEntryThatCannotBeWrittenLeavesTheLoginItemsAsTheyWere)
{
    InstallHelperProgram();
    const std::string earlier = Paths::AutostartFolder() + "/BrindletHelper.desktop";
    std::filesystem::create_directories(Paths::AutostartFolder());
    std::ofstream(earlier) << "[Desktop Entry]\nType=Application\nName=BrindletHelper\nExec=\""
                           << install_ / "bin/brindlet-helper"
                           << "\"\n";
    const std::string before = ReadWhole(earlier);
    TApplication::Prefs()->SetBooleanValue("TPreferences.launchAtStartup", true);
    // Writes into the autostart folder fail with ENOSPC until the end of the test.
    FileAccess::ScopedWriteRefusal full(Paths::AutostartFolder(), ENOSPC);
    Diagnostics::Capture capture;
    brindlet::UpdateHelperStartupItem();
    EXPECT_EQ(capture.Lines(),
              std::vector<std::string>{"Warning: The login item " + AutostartEntry() + " could not be written (error " +
                                       std::to_string(ENOSPC) + ")."});
    // The earlier entry is kept when its replacement cannot be written, both by name and byte for
    // byte.
    EXPECT_EQ(AutostartEntries(), std::vector<std::string>{"BrindletHelper.desktop"});
    EXPECT_EQ(ReadWhole(earlier), before);
}

TEST(HelperAutostartEntry, NamesTheProgramByItsFullPathInEveryEntry)
{
    struct Row {
        std::string installed;
        std::string program;
        std::string expected;  // empty: no entry
    };
    // These four lines end every entry that is made. Exec is quoted, while TryExec and
    // X-Brindlet-Path keep the path as it is.
    const std::string own = "Exec=\"/opt/b/bin/brindlet-helper\"\nTryExec=/opt/b/bin/brindlet-helper\n"
                            "X-Brindlet-Path=/opt/b/bin/brindlet-helper\nX-GNOME-Autostart-enabled=true\n";
    // The first row drops the comment, the other group, and the Exec, TryExec, Hidden and
    // Autostart-enabled keys, keeping Name and Name[de]. In the third row, a quote in the path
    // becomes \" inside the quotes, then each backslash is doubled as a value. So "x" turns into
    // \\"x\\", $y into \\$y, and 5% into 5%%. A path with a newline, or an empty path, gives no
    // entry.
    const Row rows[] = {
        // The [Desktop Entry] group only, without the keys the entry says itself.
        {"# note\n[Desktop Entry]\nName=H\nName[de]=H\nExec=brindlet-helper\nTryExec=brindlet-helper\n"
         "X-GNOME-Autostart-enabled=false\nHidden=true\n[Desktop Action x]\nExec=other\n",
         "/opt/b/bin/brindlet-helper", "[Desktop Entry]\nName=H\nName[de]=H\n" + own},
        // Without an installed entry, the few keys of its own.
        {"", "/opt/b/bin/brindlet-helper",
         "[Desktop Entry]\nType=Application\nName=BrindletHelper\nIcon=org.brindlet.BrindletHelper\n"
         "Terminal=false\n" +
             own},
        // Quoted for the Exec line, then escaped as a value.
        {"[Desktop Entry]\nName=H\n", "/home/a b/\"x\" $y 5%/brindlet-helper",
         "[Desktop Entry]\nName=H\nExec=\"/home/a b/\\\\\"x\\\\\" \\\\$y 5%%/brindlet-helper\"\n"
         "TryExec=/home/a b/\"x\" $y 5%/brindlet-helper\nX-Brindlet-Path=/home/a b/\"x\" $y 5%/brindlet-helper\n"
         "X-GNOME-Autostart-enabled=true\n"},
        {"[Desktop Entry]\nName=H\n", "/home/a\nb/brindlet-helper", ""},
        {"[Desktop Entry]\nName=H\n", "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.program);
        EXPECT_EQ(brindlet::HelperAutostartEntry(row.installed, row.program), row.expected);
    }
}

TEST_F(HelperLaunchTest, WithoutTheHelperProgramOnlyAWarningIsWritten)
{
    // Even with launchAtStartup set, a missing helper program leads to no start and no login item.
    TApplication::Prefs()->SetBooleanValue("TPreferences.launchAtStartup", true);
    Diagnostics::Capture capture;
    brindlet::LaunchHelper();
    EXPECT_EQ(capture.Lines(), std::vector<std::string>{"Warning: BrindletHelper.app could not be found!"});
    EXPECT_TRUE(started_.empty());
    EXPECT_TRUE(AutostartEntries().empty());
}

}  // namespace
