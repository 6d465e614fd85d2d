#pragma once

// What the desktop program's benchmarks share: the program started as a
// user starts it, in a scratch home made for the run and removed at its end;
// row texts that are the same on every run; the timing and its statistics.

#include "BenchmarkTiming.h"

#include <ApplicationFramework/Classes/TApplicationUnit.h>
#include <Sources/Globals.h>
#include <Sources/Interface/UMainWindow.h>
#include <Sources/Interface/UScreen.h>
#include <Sources/ProgramUnits.h>
#include <Sources/Tasks/UBrindlet.h>
#include <Sources/UBrindletApplication.h>
#include <SpriteEngine/SCLayer.h>
#include <Units/RuntimeProfile.h>

#include <CarbonCore/CarbonEventLoop.h>
#include <CarbonCore/CarbonEvents.h>
#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/CFDate.h>
#include <CoreFoundation/CFRef.h>
#include <CoreFoundation/CFStringUTF8.h>
#include <Foundation/NSDate.h>
#include <HIToolbox/HIToolboxTesting.h>
#include <HIToolbox/MacWindows.h>
#include <Support/Diagnostics.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace BrindletBenchmark {

// The program's name in messages, and the scratch home Fail removes (a
// failed check ends the program without running destructors).
inline std::string programName = "benchmark";
inline std::string scratchHomePath;

[[noreturn]] inline void Fail(const std::string& what)
{
    std::fprintf(stderr, "%s: %s\n", programName.c_str(), what.c_str());
    if (!scratchHomePath.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(scratchHomePath, ignored);
    }
    std::fflush(stderr);
    std::_Exit(EXIT_FAILURE);
}

// The rounds to run: the environment variable when it holds a positive
// number (more rounds, for a profiler), else the default.
inline int RoundsFrom(const char* variable, int fallback)
{
    const char* text = std::getenv(variable);
    return text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : fallback;
}

// splitmix64: the same texts with every compiler, so every run measures
// the same rows.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}
    uint64_t Next()
    {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    uint64_t Below(uint64_t bound) { return Next() % bound; }

private:
    uint64_t state_;
};

// A task's text as people write them: a verb, an object, now and then a tail.
inline std::string RowText(Random& random)
{
    static constexpr const char* verbs[] = {"Call", "Email",   "Review", "Draft",   "Book",  "Pay",   "Renew",
                                            "Send", "Fix",     "Order",  "Plan",    "Check", "Print", "Update",
                                            "Sign", "Pick up", "Cancel", "Confirm", "Write", "Ask"};
    static constexpr const char* objects[] = {"the dentist",       "Anna about the offsite",
                                              "Q3 budget",         "release notes",
                                              "train tickets",     "the electricity bill",
                                              "passport",          "invoice #2231",
                                              "login bug",         "printer toner",
                                              "garden furniture",  "tax return",
                                              "slides for Friday", "the lease",
                                              "photos from Kyoto", "Grüße an Jürgen",
                                              "会議の資料",        "отчёт за квартал",
                                              "v2.1 changelog",    "parcel at the post office"};
    static constexpr const char* tails[] = {
        "",         "", " before lunch", " (urgent)", " — see notes", " & follow up", " by Thursday", " for the team",
        " <draft>", ""};
    return std::string(verbs[random.Below(std::size(verbs))]) + " " + objects[random.Below(std::size(objects))] +
           tails[random.Below(std::size(tails))];
}

// Appends the benchmark rows' row number `row` to the card: every fifth
// nested in the row before it, every third with a due date within [-8, 32)
// days of `now` (some past, so some are overdue), every seventh done.
// `parent` is the last top-level row, kept between calls.
inline brindlet::TTask* AddBenchmarkRow(brindlet::TBrindlet* card, CFStringRef text, int row, brindlet::TTask*& parent,
                                        Random& random, CFAbsoluteTime now)
{
    brindlet::TTask* task = nullptr;
    if (row % 5 == 4 && parent != nullptr) {
        parent->Select();
        task = card->AddTask(text, brindlet::kInsertIntoSelection);
    } else {
        task = card->AddTask(text, brindlet::kInsertLast);
        parent = task;
    }
    if (task == nullptr)
        Fail("a row could not be added");
    if (row % 3 == 0) {
        const double days = double(int(random.Below(40)) - 8);
        NSDate* due = NSDate::newWithTimeIntervalSinceReferenceDate(std::floor(now / 86400 + days) * 86400);
        task->SetDueDate(due);
        due->release();
    }
    if (row % 7 == 6)
        task->SetCompleted(true);
    return task;
}

// The screen's one card, an empty task list titled as a user's, at
// (40, 40); the screen's other cards are cleared first.
inline brindlet::TBrindlet* MakeEmptyTaskCard(brindlet::TScreen* screen)
{
    screen->ClearCards();
    brindlet::TBrindlet* card = brindlet::TBrindlet::CreateUntitled(screen->GetMainLayer());
    if (card == nullptr)
        Fail("a task-list card could not be made");
    screen->StopEditing();
    card->SetLocation(40, 40);
    card->SetTitle(CFSTR("Everything for the move"));
    return card;
}

// `count` task-list cards of `rowsPerCard` benchmark rows each, titled
// "Card 1"… and composited, laid out in ten columns and five rows over the
// screen's view, overlapping; the screen's other cards are cleared first.
inline std::vector<brindlet::TBrindlet*> MakeCardGrid(brindlet::TScreen* screen, int count, int rowsPerCard,
                                                      uint64_t seed)
{
    screen->ClearCards();
    const CGRect view = screen->GetViewRect();
    Random random(seed);
    const CFAbsoluteTime now = CFAbsoluteTimeGetCurrent();
    std::vector<brindlet::TBrindlet*> cards;
    for (int index = 0; index < count; ++index) {
        brindlet::TBrindlet* card = brindlet::TBrindlet::CreateUntitled(screen->GetMainLayer());
        if (card == nullptr)
            Fail("a task-list card could not be made");
        screen->StopEditing();
        CFRef<CFStringRef> title(CFStringCreateWithUTF8("Card " + std::to_string(index + 1)));
        card->SetTitle(title.get());
        brindlet::TTask* parent = nullptr;
        for (int row = 0; row < rowsPerCard; ++row) {
            CFRef<CFStringRef> text(CFStringCreateWithUTF8(RowText(random)));
            AddBenchmarkRow(card, text.get(), row, parent, random, now);
        }
        screen->StopEditing();
        const CGFloat x = std::trunc((index % 10) * (view.size.width - 320) / 9);
        const CGFloat y = std::trunc((index / 10) * (view.size.height - 320) / 4);
        card->SetLocation(x, y);
        card->CompositeImage();
        cards.push_back(card);
    }
    return cards;
}

inline double Percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(fraction * double(values.size() - 1) + 0.5))];
}

// One pass of the program's loop, untimed between rounds: queued events,
// due timers, and the autoreleased objects drained as the loop drains them.
inline void RunLoopPass()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    FireDueEventLoopTimers(GetMainEventLoop());
    DispatchQueuedEvents();
    DumpAutoreleaseTable();
}

// A scratch home for the program: HOME and the XDG folders inside a fresh
// folder, removed with everything in it at the end.
class ScratchHome {
public:
    ScratchHome()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + programName + "-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr)
            Fail("cannot make a scratch home");
        path_ = pattern;
        scratchHomePath = path_;
        for (const char* name : {"home", "config", "data", "cache"})
            std::filesystem::create_directory(path_ + "/" + name);
        setenv("HOME", (path_ + "/home").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (path_ + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (path_ + "/data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (path_ + "/cache").c_str(), 1);
    }
    ~ScratchHome()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
        scratchHomePath.clear();
    }
    ScratchHome(const ScratchHome&) = delete;
    ScratchHome& operator=(const ScratchHome&) = delete;

    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// A screen's size in pixels: the program's canvas covers it, less the
// menu bar's strip.
struct ScreenSize {
    int width = 0;
    int height = 0;
};

// A user's screen.
constexpr ScreenSize kFullHDScreen{1920, 1080};

// The offscreen platform with one screen of `size`, unless the environment
// names a platform other than the plain offscreen one (a process started by
// a benchmark inherits its screen). The platform's settings are written
// into `folder`.
inline void UseOffscreenScreen(const std::string& folder, ScreenSize size)
{
    const char* named = std::getenv("QT_QPA_PLATFORM");
    if (named != nullptr && std::string_view(named) != "offscreen")
        return;
    if (size.width <= 0 || size.height <= 0) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return;
    }
    const std::string path = folder + "/offscreen-screen.json";
    std::ofstream(path) << "{\"screens\": [{\"name\": \"Benchmark\", \"x\": 0, \"y\": 0, \"width\": " << size.width
                        << ", \"height\": " << size.height
                        << ", \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}\n";
    setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + path).c_str(), 1);
}

// The desktop program started as a new user starts it (offscreen, on a
// screen of `screen`'s size when one is given, unless a platform is
// named), in a scratch home,
// with its first sheet open. New cards open at rest: their page-curl
// transition (when the user has it on) plays over frames of the canvas, and
// what is measured are cards as they stay.
class StartedProgram {
public:
    StartedProgram(const char* name, int& argc, char** argv, ScreenSize screen = {})
    {
        programName = name;
        home_ = std::make_unique<ScratchHome>();
        UseOffscreenScreen(home_->Path(), screen);
        qtApplication_ = std::make_unique<QApplication>(argc, argv);
        SetRuntimeProfile(RuntimeProfile::Desktop);
        brindlet::InitializeProgramUnits();
        CFBundleSetMainBundleResourcesPath(BRINDLET_SHARE_DIR);
        application_ =
            TApplication::Create<brindlet::TBrindletApplication>(kBrindletSignature, BrindletBundleIdentifier());
        if (application_->StartUp() != 0 || application_->GetWindow() == nullptr)
            Fail("the application did not start");
        screen_ = application_->GetWindow()->GetScreen();
        if (screen_ == nullptr || !screen_->IsSheetOpen())
            Fail("the screen has no open sheet");
        if (TPreferenceHandlerApplication* preferences = TApplication::Prefs())
            preferences->SetBooleanValue("TPreferences.showTransitions", false);
    }
    // The program's window goes with it, quietly.
    ~StartedProgram()
    {
        Diagnostics::Capture quiet;
        brindlet::TMainWindow* window = application_->GetWindow();
        WindowRef windowRef = window != nullptr ? window->GetWindowRef() : nullptr;
        application_->Release();
        if (windowRef != nullptr)
            DisposeWindow(windowRef);
    }
    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;

    brindlet::TScreen* Screen() const { return screen_; }
    WindowRef Window() const { return application_->GetWindow()->GetWindowRef(); }
    const std::string& HomePath() const { return home_->Path(); }

private:
    std::unique_ptr<ScratchHome> home_;
    std::unique_ptr<QApplication> qtApplication_;
    brindlet::TBrindletApplication* application_ = nullptr;
    brindlet::TScreen* screen_ = nullptr;
};

// The loop run until no dirty rect of the screen's layer waits to be
// drawn: the canvas frame is run as soon as something marked the screen
// dirty. (A mouse move may be drawn before its driver returns: then nothing
// waits.) False when the screen is still dirty after two seconds.
inline bool RunUntilRedrawn(brindlet::TScreen* screen)
{
    TSpriteLayer* layer = screen->GetMainLayer();
    QElapsedTimer limit;
    limit.start();
    while (limit.elapsed() < 2000) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        DispatchQueuedEvents();
        if (layer->GetDirtyRectCount() == 0)
            return true;
        screen->ProcessLoop();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    return false;
}

// What the user sees change: the canvas draws into the window's buffer,
// then Qt paints the window from that buffer onto the window system's.
// A frame is shown when the window's update (its paint and the flush that
// follows) has ended with the canvas's latest drawing painted and nothing
// left to draw; the watch notes when that was, so that a wait ends at the
// frame and not at what the loop ran after it.
class FrameWatch : public QObject {
public:
    using Clock = std::chrono::steady_clock;

    FrameWatch(brindlet::TScreen* screen, WindowRef window) : screen_(screen), widget_(TestWindowWidget(window))
    {
        if (widget_ == nullptr)
            Fail("the window has no widget");
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~FrameWatch() override { QCoreApplication::instance()->removeEventFilter(this); }
    FrameWatch(const FrameWatch&) = delete;
    FrameWatch& operator=(const FrameWatch&) = delete;

    // The canvas's draws into the window's buffer so far.
    UInt32 CanvasDraws() const { return screen_->GetFrameStatistics().drawCount; }
    // True once a frame showing a drawing made after `drawsBefore` ended.
    bool Framed(UInt32 drawsBefore) const { return shownDraws_ > drawsBefore; }
    // When the last such frame ended.
    Clock::time_point LastFrameEnd() const { return shownAt_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Seen just before the widget paints: the paint follows at once.
        if (watched == widget_ && event->type() == QEvent::Paint) {
            paintedAfterDraw_ = CanvasDraws();
            return false;
        }
        if ((event->type() != QEvent::UpdateRequest && event->type() != QEvent::Expose) ||
            !(watched == widget_->window() || watched == widget_->window()->windowHandle()))
            return false;
        // Delivered here, so that its end is seen.
        ++depth_;
        watched->event(event);
        --depth_;
        const UInt32 draws = CanvasDraws();
        if (depth_ == 0 && paintedAfterDraw_ == draws && draws > shownDraws_ &&
            screen_->GetMainLayer()->GetDirtyRectCount() == 0) {
            shownDraws_ = draws;
            shownAt_ = Clock::now();
        }
        return true;
    }

private:
    brindlet::TScreen* screen_;
    QWidget* widget_;
    UInt32 paintedAfterDraw_ = 0;
    UInt32 shownDraws_ = 0;
    Clock::time_point shownAt_{};
    int depth_ = 0;
};

// The program's loop as the program runs it, waiting for its timers and
// events (not spinning), until `done` holds; false after `limitMs`.
inline bool RunLoopUntil(const std::function<bool()>& done, int limitMs = 5000)
{
    QElapsedTimer limit;
    limit.start();
    // Wakes a loop that has nothing else to wait for.
    QTimer guard;
    guard.setSingleShot(true);
    guard.start(limitMs);
    while (!done()) {
        if (limit.elapsed() >= limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// This program again, as a new process with `variables` added to its
// environment: its standard output. Fails unless it ends with status 0.
// Everything the child needs is made before the fork: between fork and
// exec it only calls what is safe there.
inline std::string RunFreshProcess(const std::vector<std::string>& variables,
                                   const std::string& program = "/proc/self/exe",
                                   const std::vector<std::string>& arguments = {})
{
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry)
        environment.emplace_back(*entry);
    environment.insert(environment.end(), variables.begin(), variables.end());
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> words{programName};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        Fail("no pipe for the fresh process");
    const pid_t child = fork();
    if (child < 0)
        Fail("the fresh process could not be made");
    if (child == 0) {
        dup2(pipeEnds[1], STDOUT_FILENO);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    close(pipeEnds[1]);
    std::string output;
    char buffer[4096];
    for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) != 0;) {
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            break;
        output.append(buffer, size_t(got));
    }
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        Fail("the fresh process " + program + " failed:\n" + output);
    return output;
}

// The number after `key` and a space in a process's output.
inline double ValueAfter(const std::string& output, const std::string& key)
{
    const size_t at = output.rfind(key + " ");
    if (at == std::string::npos)
        Fail("no \"" + key + "\" in:\n" + output);
    return std::strtod(output.c_str() + at + key.size() + 1, nullptr);
}

// A pair of sides measured alternately, round by round.
struct Comparison {
    std::vector<double> ours, baseline, ratios;
};

// Alternating rounds, the first side alternating too.
inline Comparison Compare(int rounds, const std::function<double()>& ours, const std::function<double()>& baseline)
{
    Comparison result;
    for (int round = 0; round < rounds; ++round) {
        double o = 0, b = 0;
        InTurn(
            round, [&] { o = ours(); }, [&] { b = baseline(); });
        result.ours.push_back(o);
        result.baseline.push_back(b);
        result.ratios.push_back(o / b);
    }
    return result;
}

}  // namespace BrindletBenchmark
