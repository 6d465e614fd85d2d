// The desktop program's entry: the units, the single instance, and the
// application's Main.
#include "Globals.h"
#include "Interface/UMainWindow.h"
#include "Interface/UScreen.h"
#include "Interface/USelectedTaskInbox.h"
#include "Interface/UTestProbe.h"
#include "ProgramUnits.h"
#include "UBrindletApplication.h"

#include <Shared/CommandLine.h>
#include <Shared/ProgramStart.h>
#include <Shared/SheetFiles.h>
#include <Units/RuntimeProfile.h>

#include <CoreFoundation/CFPropertyList.h>
#include <CoreFoundation/CFRef.h>
#include <CoreFoundation/CFStringUTF8.h>
#include <CoreServices/SingleInstance.h>
#include <HIToolbox/MacWindows.h>
#include <Support/Diagnostics.h>
#include <Support/FileAccess.h>
#include <Support/HeapReserve.h>
#include <Support/Paths.h>
#include <Support/StartupTrace.h>

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QSaveFile>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// The heap's reserve for the start, in address space (only what is
// touched becomes resident), and how long after the event loop began it
// is kept: a sheet of 20 cards of 50 rows takes some 10 MB of heap.
constexpr size_t kStartHeapReserve = size_t(64) << 20;
constexpr int kStartHeapReserveMs = 3000;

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

// The current sheet's path as the preferences file holds it ("project-
// current" of the application's "user." domain); empty without the file or
// the key. Called on the thread that reads the sheet ahead: it reads the
// file alone, none of the preferences' machinery, which the application
// sets up later on the main thread and which decides what is opened.
std::string CurrentSheetPath()
{
    std::string bytes;
    const std::string path = Paths::PreferencesFolder() + "/" + BrindletBundleIdentifier() + ".plist";
    if (FileAccess::ReadRegularFile(path, FileAccess::kPreferencesLimit, &bytes) != 0)
        return {};
    CFRef<CFDataRef> data(CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(bytes.data()), CFIndex(bytes.size())));
    CFRef<CFTypeRef> root(CFPropertyListCreateFromXMLData(nullptr, data, kCFPropertyListImmutable, nullptr));
    if (!root || CFGetTypeID(root) != CFDictionaryGetTypeID())
        return {};
    CFTypeRef current = CFDictionaryGetValue(static_cast<CFDictionaryRef>(root.get()), CFSTR("user.project-current"));
    if (current == nullptr || CFGetTypeID(current) != CFStringGetTypeID())
        return {};
    return CFStringToUTF8(static_cast<CFStringRef>(current));
}

// With the start traced, its last step: the desktop window's first whole
// frame with the sheet drawn has gone from the window's buffer to the window
// system. The desktop window's widget painted it whole after the canvas drew
// into the buffer, in an update or an exposure of a window; the step ends
// when that update or exposure (the paint and the flush to the window
// system) is over. Gone after that frame.
class FirstFrameWatch final : public QObject {
public:
    FirstFrameWatch() : QObject(QCoreApplication::instance()) { parent()->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            painted_ = painted_ || PaintsDesktopWhole(watched, static_cast<QPaintEvent*>(event));
            return false;
        }
        const bool window =
            watched->isWindowType() || (watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow());
        if ((event->type() != QEvent::UpdateRequest && event->type() != QEvent::Expose) || !window)
            return false;
        // Delivered here, so that its end is seen.
        ++depth_;
        watched->event(event);
        --depth_;
        if (painted_ && depth_ == 0) {
            StartupTrace::Finish("first-frame");
            QCoreApplication::instance()->removeEventFilter(this);
            deleteLater();
        }
        return true;
    }

private:
    static bool PaintsDesktopWhole(QObject* watched, const QPaintEvent* event)
    {
        auto* application = dynamic_cast<brindlet::TBrindletApplication*>(TApplication::Current());
        brindlet::TMainWindow* window = application != nullptr ? application->GetWindow() : nullptr;
        brindlet::TScreen* screen = window != nullptr ? window->GetScreen() : nullptr;
        if (screen == nullptr || !screen->IsSheetOpen() || screen->GetFrameStatistics().drawCount == 0 ||
            !watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        HIRect content{};
        if (!widget->isWindow() || HIWindowGetBounds(window->GetWindowRef(), kWindowContentRgn, &content) != noErr)
            return false;
        const QRect bounds(int(content.origin.x), int(content.origin.y), int(content.size.width),
                           int(content.size.height));
        return widget->geometry() == bounds && event->region().contains(widget->rect());
    }

    bool painted_ = false;
    int depth_ = 0;
};

constexpr ProgramCommandLine kCommandLine = {
    "brindlet",
    "Brindlet",
    "[--selected-task SHEET TASK] [FILE...]",
    "Lays cards over the desktop (task lists with dates, priorities and reminders), grouped in\n"
    "sheets, one file per sheet in the sheet folder. A second start hands its files and requests\n"
    "to the Brindlet already running.",
    "  --selected-task SHEET TASK  open the sheet file SHEET and select the task whose identifier\n"
    "                              is TASK\n"
    "  FILE                        a sheet (.brproj) or card (.brcard) file to open\n",
    "Files:\n"
    "  $XDG_DATA_HOME/Brindlet (~/.local/share/Brindlet)       the sheets\n"
    "  $XDG_CONFIG_HOME/brindlet/com.orvandel.Brindlet.plist  the preferences\n"
    "  $XDG_DATA_HOME/brindlet/calendars                      the calendars\n"
    "  $XDG_STATE_HOME/brindlet/Recovered                     changes a sheet file could not take\n\n"
    "Exit status: 0 when everything was saved; 1 when changes went to a recovery copy, or no\n"
    "display could be opened; 2 for a wrong command line, or changes that could not be kept.\n",
    true,
};

}  // namespace

int main(int argc, char** argv)
{
    // The heap grows in 2 MB pages while the program starts (see
    // HeapReserve): a sheet of a thousand rows would otherwise fault its
    // objects in page by page.
    HeapReserve::Begin(kStartHeapReserve);
    StartupTrace::Mark("main");
    // The helper's request to show a task may come with the launch.
    std::string selectedSheet;
    std::string selectedTask;
    const bool selecting = brindlet::SelectedTaskInbox::TakeFromArguments(argc, argv, selectedSheet, selectedTask);
    for (int index = 1; index < argc && !selecting; ++index) {
        if (std::string_view(argv[index]) == "--") {
            break;
        } else if (std::string_view(argv[index]) == brindlet::SelectedTaskInbox::kSelectedTaskOption) {
            std::fprintf(stderr, "brindlet: %s needs a sheet file and a task identifier\n", argv[index]);
            return 2;
        }
    }
    if (const int status = AnswerCommandLine(argc, argv, kCommandLine); status >= 0)
        return status;
    // The sheet the start will most likely open is read and parsed for the
    // sheet strip while the toolkit, the units and the window start, none
    // of which need it.
    brindlet::ReadSheetAhead(CurrentSheetPath);

    QApplication qtApplication(argc, argv);
    StartupTrace::Mark("qapplication");
    SetRuntimeProfile(RuntimeProfile::Desktop);
    brindlet::InitializeProgramUnits();
    RunEmptyThread();
    brindlet::LetSheetReadAheadPrepareMemory();
    StartupTrace::Mark("units");

    // Requests sent while the program starts are held from now on, before
    // the program takes its single-instance name (the helper looks for
    // that name to know the program listens).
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
    if (handedOver) {
        brindlet::EndSheetReadAhead();
        return EXIT_SUCCESS;
    }
    StartupTrace::Mark("single-instance");

    // The end the system asks for answers every question that is up with
    // what keeps everything (a conflict keeps both versions) and leaves the
    // event loop without asking more, so that the pending save is written
    // (or kept in a recovery copy).
    CatchTerminationSignals([] { TApplication::RequestEnd(); });
    ScheduleScreenshot();
    brindlet::ServeTestProbe();
    if (StartupTrace::Active())
        new FirstFrameWatch();
    // Well after the first frames the heap gives back what it does not use,
    // as it does without the reserve.
    QTimer::singleShot(kStartHeapReserveMs, [] { HeapReserve::End(); });
    const int status = brindlet::TBrindletApplication::Main();
    // The answers to the last requests leave before the name does.
    EndSingleInstance();
    return status;
}
