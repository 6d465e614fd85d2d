// BrindletHelper's entry: the units in the helper's profile, its own
// bundle resources, one instance per desktop login, and the application's
// Main. The end the system asks for (SIGTERM, the end of the desktop
// login) quits the way the quit command does, through
// "application.quitting".
#include "BrindletHelperApplication.h"
#include "Globals.h"

#include <Shared/ProgramStart.h>
#include <SpriteEngine/SpriteEngineInitialization.h>
#include <Units/RuntimeProfile.h>

#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/CFRef.h>
#include <CoreFoundation/CFStringUTF8.h>
#include <CoreServices/SingleInstance.h>

#include <QApplication>

#include <climits>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace {

// The helper's resources lie beside the desktop program's, in
// <prefix>/share/brindlet-helper (the build tree mirrors the prefix).
void UseHelperResources()
{
    char executable[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", executable, sizeof executable - 1);
    std::string folder = length > 0 ? std::string(executable, size_t(length)) : std::string("./");
    folder.erase(folder.rfind('/') + 1);
    CFBundleSetMainBundleResourcesPath((folder + "../share/brindlet-helper").c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication qtApplication(argc, argv);
    SetRuntimeProfile(RuntimeProfile::Helper);
    InitializeSpriteEngineUnits();
    UseHelperResources();
    RunEmptyThread();

    // A second launch brings the running helper's window forward and ends.
    CFRef<CFStringRef> identifier(CFStringCreateWithUTF8(kHelperBundleIdentifier));
    if (LaunchSingleInstance(identifier.get(), argc, argv))
        return EXIT_SUCCESS;

    CatchTerminationSignals([] {
        if (TApplication* application = TApplication::Current())
            application->Quit();
    });
    const int status = helper::TBrindletHelperApplication::Main();
    // The answers to the last requests leave before the name does.
    EndSingleInstance();
    return status;
}
