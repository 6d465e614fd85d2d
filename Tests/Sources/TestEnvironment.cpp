// The one Qt application of the desktop program's tests, the units
// started once before the first test as the program starts them, and a home
// of the process's own: the preferences one test process writes never reach
// another running beside it.
#include <Sources/Cards/UGenericCard.h>
#include <Sources/Tasks/TasksInitialization.h>

#include <CoreFoundation/CFBundle.h>
#include <FileFixtures.h>
#include <QtTestApplication.h>
#include <SpriteEngine/SpriteEngineInitialization.h>
#include <Support/Paths.h>

#include <QApplication>

namespace {

class BrindletEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        home_ = std::make_unique<ScopedHome>();
        InitializeSpriteEngineUnits();
        // The card and task classes are registered whatever test comes
        // first: a sheet read before them would keep its cards as objects
        // of an unknown class. Their artwork is read from the program's
        // resources; each test names the bundle it runs with.
        CFBundleSetMainBundleResourcesPath(Paths::ApplicationResourcesFolder().c_str());
        InitializeUGenericCardUnit();
        brindlet::InitializeTaskUnits();
        CFBundleSetMainBundleResourcesPath(nullptr);
    }
    void TearDown() override { home_.reset(); }

private:
    std::unique_ptr<ScopedHome> home_;
};

const auto* const gApplication = AddQtTestApplication<QApplication>("BrindletTests");
const auto* const gUnits = testing::AddGlobalTestEnvironment(new BrindletEnvironment);

}  // namespace
