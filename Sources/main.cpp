// The desktop program's entry: the units, the single instance, and the
// application's Main.
#include "Globals.h"
#include "Interface/USelectedTaskInbox.h"
#include "Interface/USheetBrowser.h"
#include "UBrindletApplication.h"

#include <Shared/ProgramStart.h>
#include <Sources/Cards/UGenericCard.h>
#include <Sources/Tasks/TasksInitialization.h>
#include <Sources/iCal/UCalendarStore.h>
#include <SpriteEngine/SpriteEngineInitialization.h>
#include <Units/RuntimeProfile.h>

#include <CoreFoundation/CFStringUTF8.h>
#include <CoreServices/SingleInstance.h>
#include <Support/Diagnostics.h>

#include <QApplication>
#include <QGuiApplication>
#include <QSaveFile>
#include <QScreen>
#include <QTimer>

#include <cstdlib>

namespace {

// With BRINDLET_SCREENSHOT set, the whole screen is written there as a PNG
// once the desktop has been shown (replacing the file in one step).
void ScheduleScreenshot()
{
    const char* path = std::getenv("BRINDLET_SCREENSHOT");
    if (path == nullptr || *path == '\0')
        return;
    const QString target = QString::fromLocal8Bit(path);
    QTimer::singleShot(1500, [target] {
        QScreen* screen = QGuiApplication::primaryScreen();
        QSaveFile file(target);
        const bool written = screen != nullptr && file.open(QIODevice::WriteOnly) &&
                             screen->grabWindow(0).save(&file, "PNG") && file.commit();
        Diagnostics::WriteLine(written ? "Screenshot: " + target.toStdString()
                                       : "Warning: The screenshot " + target.toStdString() + " was not written.");
    });
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication qtApplication(argc, argv);
    SetRuntimeProfile(RuntimeProfile::Desktop);
    InitializeSpriteEngineUnits();  // the framework's units first
    InitializeUGenericCardUnit();
    brindlet::InitializeTaskUnits();
    InitializeUCalendarStoreUnit();
    brindlet::TSheetBrowser::Install();
    RunEmptyThread();

    // The helper's request to show a task may come with the launch; and
    // requests sent while the program starts are held from now on, before
    // the program takes its single-instance name (the helper looks for
    // that name to know the program listens).
    std::string selectedSheet;
    std::string selectedTask;
    const bool selecting = brindlet::SelectedTaskInbox::TakeFromArguments(argc, argv, selectedSheet, selectedTask);
    brindlet::SelectedTaskInbox::Listen();

    // A second launch hands its files to the running program and ends.
    CFStringRef identifier = CFStringCreateWithUTF8(BrindletBundleIdentifier());
    const bool handedOver = LaunchSingleInstance(identifier, argc, argv);
    CFRelease(identifier);
    CFStringRef sheet = selecting ? CFStringCreateWithUTF8(selectedSheet) : nullptr;
    CFStringRef task = selecting ? CFStringCreateWithUTF8(selectedTask) : nullptr;
    if (handedOver) {
        brindlet::SelectedTaskInbox::StopListening();
        if (selecting)
            brindlet::SelectedTaskInbox::Post(sheet, task);
    } else if (selecting) {
        brindlet::SelectedTaskInbox::Hold(sheet, task);
    }
    for (CFStringRef text : {sheet, task}) {
        if (text != nullptr)
            CFRelease(text);
    }
    if (handedOver)
        return EXIT_SUCCESS;

    // The end the system asks for answers every question that is up with
    // what keeps everything (a conflict keeps both versions) and leaves the
    // event loop without asking more, so that the pending save is written
    // (or kept in a recovery copy).
    CatchTerminationSignals([] { TApplication::RequestEnd(); });
    ScheduleScreenshot();
    const int status = brindlet::TBrindletApplication::Main();
    // The answers to the last requests leave before the name does.
    EndSingleInstance();
    return status;
}
