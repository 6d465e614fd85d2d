#include "ProgramStart.h"

#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>

#include <csignal>
#include <utility>

#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int terminationPipe[2] = {-1, -1};

void HandleTerminationSignal(int signalNumber)
{
    const char byte = char(signalNumber);
    // Nothing more can be done in a handler when the write fails.
    [[maybe_unused]] const ssize_t written = write(terminationPipe[1], &byte, 1);
    std::signal(signalNumber, SIG_DFL);
}

}  // namespace

void RunEmptyThread()
{
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 4194304);
    pthread_t thread;
    if (pthread_create(
            &thread, &attributes, [](void*) -> void* { return nullptr; }, nullptr) == 0)
        pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

void CatchTerminationSignals(std::function<void()> end)
{
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, terminationPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(terminationPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, [end] {
        char byte = 0;
        if (read(terminationPipe[0], &byte, 1) == 1)
            end();
    });
    if (qGuiApp != nullptr)
        QObject::connect(qGuiApp, &QGuiApplication::commitDataRequest, [end](QSessionManager&) { end(); });
    struct sigaction action {};
    action.sa_handler = HandleTerminationSignal;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : {SIGTERM, SIGHUP, SIGINT})
        sigaction(signalNumber, &action, nullptr);
}
