#include "StartupTrace.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <fcntl.h>
#include <unistd.h>

namespace StartupTrace {
namespace {

// The descriptor named by the environment, read at the first step; -1 when
// none, and once the last step was told.
int ReadDescriptor()
{
    const char* text = std::getenv("BRINDLET_STARTUP_TRACE_FD");
    if (text == nullptr || *text == '\0')
        return -1;
    char* end = nullptr;
    const long number = std::strtol(text, &end, 10);
    // Never the standard streams, and only a descriptor inherited open.
    if (*end != '\0' || number < 3 || number > 65535 || fcntl(int(number), F_GETFD) == -1)
        return -1;
    return int(number);
}

int& Descriptor()
{
    static int descriptor = ReadDescriptor();
    return descriptor;
}

void Write(const char* name)
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    char line[128];
    const int length = std::snprintf(line, sizeof line, "%s %lld\n", name,
                                     static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    if (length > 0 && size_t(length) < sizeof line) {
        // A short line to a pipe is written whole; a reader that has gone
        // only loses the trace.
        [[maybe_unused]] const ssize_t written = write(Descriptor(), line, size_t(length));
    }
}

}  // namespace

bool Active()
{
    return Descriptor() >= 0;
}

void Mark(const char* name)
{
    if (Active())
        Write(name);
}

void Finish(const char* name)
{
    if (!Active())
        return;
    Write(name);
    close(Descriptor());
    Descriptor() = -1;
}

}  // namespace StartupTrace
