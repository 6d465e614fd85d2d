#pragma once

// A session bus of the test program's own. The test run shares one bus
// between every test program it runs side by side, so what one program posts
// to the helper ("...sheetFolderChanged" moves a daemon's folder watch)
// reaches the helper's tests running beside it. A program whose tests post
// such notifications starts its own bus before anything connects:
//
//     const PrivateSessionBus gBus;  // at namespace scope
//
// Children the program starts (ChildProcess) inherit the address and so
// share its bus. Without dbus-daemon, or when it does not start, the run's
// bus stays in use.

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

class PrivateSessionBus {
public:
    PrivateSessionBus()
    {
        // A child of a program that started one uses its parent's.
        if (std::getenv(kStartedVariable) != nullptr)
            return;
        int address[2];
        if (pipe2(address, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, address[1], 3);
        char program[] = "dbus-daemon";
        char session[] = "--session";
        char nofork[] = "--nofork";
        char print[] = "--print-address=3";
        char* argv[] = {program, session, nofork, print, nullptr};
        const bool started = posix_spawnp(&pid_, program, &actions, nullptr, argv, environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        close(address[1]);
        std::string line;
        char c = 0;
        while (started && read(address[0], &c, 1) == 1 && c != '\n')
            line += c;
        close(address[0]);
        if (!started || line.empty()) {
            Stop();
            return;
        }
        setenv("DBUS_SESSION_BUS_ADDRESS", line.c_str(), 1);
        setenv(kStartedVariable, "1", 1);
    }
    ~PrivateSessionBus() { Stop(); }
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

private:
    static constexpr const char* kStartedVariable = "BRINDLET_PRIVATE_SESSION_BUS";

    void Stop()
    {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGTERM);
        while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {}
        pid_ = 0;
    }

    pid_t pid_ = 0;
};
