// The one Qt application of the helper's tests, on a screen whose area
// for windows is 1440 × 878 points, and the units started once as the
// helper's program block starts them.
#include <QtTestApplication.h>
#include <SpriteEngine/SpriteEngineInitialization.h>
#include <TestPaths.h>

#include <QApplication>

#include <cstdlib>
#include <string>

namespace {

class ScreenSetting : public testing::Environment {
public:
    ScreenSetting()
    {
        // Before the application object: the platform reads it then. Tests
        // run on the offscreen platform, unless told to use the X server.
        const char* platform = std::getenv("QT_QPA_PLATFORM");
        if (platform == nullptr || std::string(platform).rfind("offscreen", 0) == 0)
            setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + FixturePath("Screens/helper-screen.json")).c_str(), 1);
    }
};

class HelperEnvironment : public testing::Environment {
public:
    void SetUp() override { InitializeSpriteEngineUnits(); }
};

const auto* const gScreen = testing::AddGlobalTestEnvironment(new ScreenSetting);
const auto* const gApplication = AddQtTestApplication<QApplication>("HelperTests");
const auto* const gUnits = testing::AddGlobalTestEnvironment(new HelperEnvironment);

}  // namespace
