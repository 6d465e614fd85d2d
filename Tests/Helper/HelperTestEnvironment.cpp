// The one Qt application of the helper's tests, on a screen whose area
// for windows is 1440 × 878 points, the units started once as the
// helper's program block starts them, and a session bus of the test
// program's own: the helper's daemon answers the desktop program's
// notifications, which other tests running beside it post on the shared
// bus (every task change does), and the daemon's tests post them too.
#include <QtTestApplication.h>
#include <SpriteEngine/SpriteEngineInitialization.h>
#include <TestPaths.h>

#include <QApplication>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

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

// A dbus-daemon of the test program's own, which ends with it; its
// address replaces the shared bus's before anything connects.
class PrivateSessionBus : public testing::Environment {
public:
    PrivateSessionBus()
    {
        int pipe[2];
        if (pipe2(pipe, O_CLOEXEC) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            fcntl(pipe[1], F_SETFD, 0);
            const std::string print = "--print-address=" + std::to_string(pipe[1]);
            execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile", print.c_str(), nullptr);
            _exit(127);
        }
        close(pipe[1]);
        std::string address;
        char c;
        while (pid_ > 0 && read(pipe[0], &c, 1) == 1 && c != '\n')
            address += c;
        close(pipe[0]);
        if (!address.empty())
            setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        else
            std::fprintf(stderr, "HelperTests: no private session bus; the shared one is used\n");
    }
    ~PrivateSessionBus() override
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }

private:
    pid_t pid_ = -1;
};

class HelperEnvironment : public testing::Environment {
public:
    void SetUp() override { InitializeSpriteEngineUnits(); }
};

const auto* const gBus = testing::AddGlobalTestEnvironment(new PrivateSessionBus);
const auto* const gScreen = testing::AddGlobalTestEnvironment(new ScreenSetting);
const auto* const gApplication = AddQtTestApplication<QApplication>("HelperTests");
const auto* const gUnits = testing::AddGlobalTestEnvironment(new HelperEnvironment);

}  // namespace
