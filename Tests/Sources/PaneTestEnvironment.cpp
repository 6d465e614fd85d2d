// The pane tests' program: the units started as the desktop program starts
// them, the panes' units included, in a home of the process's own.
#include "PaneTestSupport.h"

#include <Sources/Cards/UGenericCard.h>
#include <Sources/Interface/PaneUnits.h>
#include <Sources/Tasks/TasksInitialization.h>

#include <CoreFoundation/CFBundle.h>
#include <FileFixtures.h>
#include <QtTestApplication.h>
#include <SpriteEngine/SpriteEngineInitialization.h>
#include <Support/Paths.h>

#include <QApplication>
#include <QFontDatabase>
#include <TestPaths.h>

BRINDLET_DEFINE_CLASS(TCallProbe, TResponder)

namespace {

class PaneEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        home_ = std::make_unique<ScopedHome>();
        InitializeSpriteEngineUnits();
        CFBundleSetMainBundleResourcesPath(Paths::ApplicationResourcesFolder().c_str());
        InitializeUGenericCardUnit();
        brindlet::InitializeTaskUnits();
        brindlet::InitializePaneUnits();
        CFBundleSetMainBundleResourcesPath(nullptr);
        // The panes' goldens are drawn in the bundled font.
        QFontDatabase::addApplicationFont(QString::fromStdString(FixturePath("Fonts/DejaVuSans.ttf")));
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    }
    void TearDown() override { home_.reset(); }

private:
    std::unique_ptr<ScopedHome> home_;
};

const auto* const gApplication = AddQtTestApplication<QApplication>("DesktopPaneTests");
const auto* const gUnits = testing::AddGlobalTestEnvironment(new PaneEnvironment);

}  // namespace
