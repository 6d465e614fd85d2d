// Starting BrindletHelper and its login item: the helper is recognised by
// the owner of its bus name, started once, and is among the login items
// exactly when the preference says so.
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
#include <Support/Paths.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

class HelperLaunchTest : public TaskFixture {
protected:
    void SetUp() override
    {
        TaskFixture::SetUp();
        if (!QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "no session bus (run under scripts/with-test-env.sh)";
        application_ = TApplication::Create<TApplication>(kBrindletSignature, BrindletBundleIdentifier());
        // An installed tree: the bundle's resources, and the programs beside.
        install_.MakeFolder("share/brindlet");
        CFBundleSetMainBundleResourcesPath((install_ / "share/brindlet").c_str());
        LSLauncher launcher;
        launcher.launchProgram = [this](const std::string& program) {
            started_.push_back(program);
            return true;
        };
        LSSetLauncher(&launcher);
    }

    void TearDown() override
    {
        LSSetLauncher(nullptr);
        CFBundleSetMainBundleResourcesPath(Paths::ApplicationResourcesFolder().c_str());
        if (standIn_.isConnected()) {
            standIn_.unregisterService(BusName());
            QDBusConnection::disconnectFromBus("helper-stand-in");
        }
        std::filesystem::remove_all(Paths::AutostartFolder());
        if (application_ != nullptr)
            application_->Release();
        TaskFixture::TearDown();
    }

    static QString BusName()
    {
        CFRef<CFStringRef> identifier(CFStringCreateWithUTF8(kHelperBundleIdentifier));
        CFRef<CFStringRef> name(CopySingleInstanceBusName(identifier.get()));
        return QString::fromStdString(CFStringToUTF8(name.get()));
    }

    void InstallHelperProgram()
    {
        install_.Write("bin/brindlet-helper", "#!/bin/sh\n");
        chmod((install_ / "bin/brindlet-helper").c_str(), 0755);
    }

    // What a started helper does first: it claims its name.
    void HelperClaimsItsName()
    {
        standIn_ = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "helper-stand-in");
        ASSERT_TRUE(standIn_.registerService(BusName()));
    }

    static std::vector<std::string> AutostartEntries()
    {
        std::vector<std::string> entries;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(Paths::AutostartFolder(), error))
            entries.push_back(entry.path().filename().string());
        return entries;
    }

    TApplication* application_ = nullptr;
    ScratchFolder install_;
    std::vector<std::string> started_;
    QDBusConnection standIn_{QString()};
};

TEST_F(HelperLaunchTest, TheHelperIsStartedOnceAndItsBusNameSaysWhetherItRuns)
{
    InstallHelperProgram();
    TApplication::Prefs()->SetBooleanValue("TPreferences.launchAtStartup", true);
    EXPECT_FALSE(brindlet::IsHelperLaunched());
    brindlet::LaunchHelper();
    ASSERT_EQ(started_, std::vector<std::string>{install_ / "bin/brindlet-helper"});
    HelperClaimsItsName();
    EXPECT_TRUE(brindlet::IsHelperLaunched());
    // Running: asked again, it is not started a second time.
    brindlet::LaunchHelper();
    EXPECT_EQ(started_.size(), 1u);
    EXPECT_EQ(AutostartEntries(), std::vector<std::string>{"BrindletHelper.desktop"});
}

TEST_F(HelperLaunchTest, TheLoginItemFollowsThePreference)
{
    InstallHelperProgram();
    for (bool atStartup : {true, false, true, false}) {
        SCOPED_TRACE(atStartup);
        TApplication::Prefs()->SetBooleanValue("TPreferences.launchAtStartup", atStartup);
        brindlet::UpdateHelperStartupItem();
        EXPECT_EQ(AutostartEntries().size(), atStartup ? 1u : 0u);
    }
}

TEST_F(HelperLaunchTest, WithoutTheHelperProgramOnlyAWarningIsWritten)
{
    TApplication::Prefs()->SetBooleanValue("TPreferences.launchAtStartup", true);
    Diagnostics::Capture capture;
    brindlet::LaunchHelper();
    EXPECT_EQ(capture.Lines(), std::vector<std::string>{"Warning: BrindletHelper.app could not be found!"});
    EXPECT_TRUE(started_.empty());
    EXPECT_TRUE(AutostartEntries().empty());
}

}  // namespace
