// What a start of the desktop program costs the user: from just before the
// program is executed until the desktop window's first whole frame, with
// the sheet drawn, has gone to the window system. Measured on the real
// program (the build's bin/brindlet), each start in a fresh home whose
// sheet folder holds one sheet, named as the current sheet in the
// preferences, as a user who has used the program before starts it:
//
// - the 20 x 50 sheet: 20 task-list cards of 50 rows each (a fifth nested,
//   a third with due dates, a seventh done), laid out as the load
//   benchmarks lay them (MakeCardGrid);
// - the empty sheet: the same sheet without its cards.
//
// Goal: the 20 x 50 sheet's start at most 2 x the empty sheet's, started
// alternately on the same machine (which goes first alternating too).
//
// The program tells the moment itself: with BRINDLET_STARTUP_TRACE_FD
// naming a descriptor it inherited, it writes each step of its start there
// as it ends (its name and the monotonic clock), the last one
// "first-frame"; the clock is read just before the program is started
// (posix_spawn: the child executes it at once, on the benchmark's memory). No sleep, no polling of the screen. The steps give
// where the time goes, printed as the median of each step for both sheets.
// Each program is then asked to end (as the system asks it) and must end
// with status 0, having opened the named sheet and written no warning.
//
// The program runs offscreen on a 1920 x 1080 screen unless
// QT_QPA_PLATFORM names another platform (xcb, under scripts/with-x11.sh:
// the program then meets an X server and its window manager). The session
// bus is the environment's: run it under dbus-run-session when there is
// none. STARTUP_BENCHMARK_ROUNDS sets the rounds (pairs of starts);
// STARTUP_BENCHMARK_KEEP=<folder> keeps the two sheets there (as
// "Twenty Lists.brproj" and "Empty.brproj"), for a start run by hand;
// STARTUP_BENCHMARK_AGAINST=<program> starts another build of the program
// (one that tells its steps) in every round too, with each sheet, to
// measure a change against the build before it.

#include "BrindletBenchmarkSupport.h"

#include <Units/Classes/TArchiverUnit.h>
#include <Units/Utilities/FSUtilities.h>

#include <CoreFoundation/CFRef.h>
#include <CoreFoundation/CFStringUTF8.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace BrindletBenchmark;

constexpr int kCards = 20;
constexpr int kRowsPerCard = 50;
constexpr double kGoalRatio = 2.0;
constexpr int kDefaultRounds = 20;
// A start that has not shown its first frame by then has failed.
constexpr int kStartLimitMs = 30000;
constexpr int kTraceDescriptor = 3;

// The steps the program tells, in the order it takes them, with what each
// one does (from the end of the step before it).
const std::pair<const char*, const char*> kSteps[] = {
    {"main", "exec to main: dynamic linking, static set-up"},
    {"qapplication", "QApplication: platform plug-in, fonts' database"},
    {"units", "the units' set-up (framework, engine, cards)"},
    {"single-instance", "the single instance on the session bus"},
    {"application", "the application: preferences read, main nib, menu bar, icons"},
    {"default-sheets", "the sheet folder checked"},
    {"preference-version", "the preferences' version"},
    {"fonts", "the required fonts looked up"},
    {"window-nib", "the desktop window from its nib"},
    {"screen", "the screen, its canvas and backdrop, full screen"},
    {"sheet-strip", "the sheet folder and the strip"},
    {"sheet-read", "the current sheet read and parsed (or taken from the read ahead)"},
    {"cards-rebuilt", "its cards rebuilt from the archive"},
    {"cards-composited", "each card composited into its image"},
    {"sheet-load", "the rest of opening the sheet"},
    {"show", "the window shown"},
    {"helper-offer", "the rest of the start"},
    {"first-frame", "the loop until the first whole frame is drawn and shown"},
};

// The sheet file the program saved, copied to `copy`; it must hold `cards`
// cards.
void KeepSheet(brindlet::TScreen* screen, const std::string& copy, int cards)
{
    TResponder::PostNotification("SyncSheetChanged");
    screen->SaveSheet();
    if (screen->IsModified())
        Fail("the save left the sheet modified");
    CFRef<CFStringRef> pathText(FSCopyPath(screen->GetSheetFile()));
    const std::string path = CFStringToUTF8(pathText);
    TArchiver* archiver = TArchiver::CreateWithFile(screen->GetSheetFile());
    const bool read = archiver->Load() == 0;
    const int held = int(archiver->Limit() + 1);
    archiver->Release();
    if (!read || held != cards)
        Fail("the saved sheet " + path + " holds " + std::to_string(held) + " cards, not " + std::to_string(cards));
    std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing);
}

// The preferences of a user who has used the program: the current version,
// installed fonts, the mailing-list offer answered, and `sheet` current.
void WritePreferences(const std::string& folder, const std::string& sheet)
{
    std::filesystem::create_directories(folder + "/brindlet");
    std::ofstream(folder + "/brindlet/com.orvandel.Brindlet.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
           "<key>user.preferences.version</key><integer>8</integer>\n"
           "<key>user.title-font-family</key><string>DejaVu Sans</string>\n"
           "<key>user.list-font-family</key><string>DejaVu Sans</string>\n"
           "<key>user.tab-font-family</key><string>DejaVu Sans</string>\n"
           "<key>user.PHPList.RequestJoinMailList</key><true/>\n"
           "<key>user.project-current</key><string>"
        << sheet << "</string>\n</dict>\n</plist>\n";
}

int64_t MonotonicNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// One start: the moment of each step the program told, in nanoseconds
// from exec.
using Steps = std::map<std::string, double>;

class Starter {
public:
    // `everyStep`: the program must tell every step (ours); another build
    // (an older one, to compare with) need only tell its first frame.
    Starter(std::string program, std::string folder, bool everyStep)
        : program_(std::move(program)), folder_(std::move(folder)), everyStep_(everyStep)
    {}

    // Starts the program over a fresh home holding `sheet` as its current
    // sheet, until its first frame; then ends it. The steps' moments.
    Steps Start(const std::string& sheet, const std::string& name)
    {
        const std::string home = folder_ + "/start-" + std::to_string(++starts_);
        for (const char* sub : {"home", "config", "data/Brindlet", "cache"})
            std::filesystem::create_directories(home + "/" + sub);
        const std::string current = home + "/data/Brindlet/" + name + ".brproj";
        std::filesystem::copy_file(sheet, current);
        WritePreferences(home + "/config", current);
        const std::string log = home + "/brindlet.log";

        std::vector<std::string> environment;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string_view text(*entry);
            const std::string_view key = text.substr(0, text.find('='));
            if (key != "HOME" && key.rfind("XDG_", 0) != 0 && key != "BRINDLET_SCREENSHOT" &&
                key != "BRINDLET_STARTUP_TRACE_FD")
                environment.emplace_back(text);
        }
        environment.push_back("HOME=" + home + "/home");
        environment.push_back("XDG_CONFIG_HOME=" + home + "/config");
        environment.push_back("XDG_DATA_HOME=" + home + "/data");
        environment.push_back("XDG_CACHE_HOME=" + home + "/cache");
        environment.push_back("BRINDLET_STARTUP_TRACE_FD=" + std::to_string(kTraceDescriptor));
        std::vector<char*> envp;
        for (std::string& entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::string word = "brindlet";
        char* argv[] = {word.data(), nullptr};

        int trace[2];
        if (pipe2(trace, O_CLOEXEC) != 0)
            Fail("no pipe for the program's steps");
        // Started as the system starts programs: the child shares this
        // process's memory until it executes the program (vfork), so that
        // neither copying nor dropping the benchmark's own memory is timed.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        // dup2 leaves the copy open across exec.
        posix_spawn_file_actions_adddup2(&actions, trace[1], kTraceDescriptor);
        pid_t child = 0;
        const int64_t exec = MonotonicNanoseconds();
        const int spawned = posix_spawn(&child, program_.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0)
            Fail("the program could not be started: " + std::string(std::strerror(spawned)));
        close(trace[1]);
        const std::string told = "exec " + std::to_string(exec) + "\n" + ReadSteps(trace[0], child, log);
        close(trace[0]);
        int status = 0;
        waitpid(child, &status, 0);
        const std::string printed = ReadLog(log);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            Fail("the program ended with status " + std::to_string(status) + ":\n" + printed);
        if (printed.find("Opened the sheet " + current + ".") == std::string::npos ||
            printed.find("Warning: ") != std::string::npos)
            Fail("the program did not open " + current + " cleanly:\n" + printed);
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
        return StepsOf(told, everyStep_);
    }

private:
    // The program's lines until it told its first frame, then it is asked
    // to end, and the rest until it closes the pipe.
    static std::string ReadSteps(int descriptor, pid_t child, const std::string& log)
    {
        std::string told;
        bool ended = false;
        const int64_t limit = MonotonicNanoseconds() + int64_t(kStartLimitMs) * 1000000;
        for (;;) {
            pollfd wait{descriptor, POLLIN, 0};
            const int remaining = int(std::max<int64_t>(0, (limit - MonotonicNanoseconds()) / 1000000));
            const int ready = poll(&wait, 1, ended ? -1 : remaining);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready == 0) {
                kill(child, SIGKILL);
                waitpid(child, nullptr, 0);
                Fail("the program showed no first frame in " + std::to_string(kStartLimitMs / 1000) + " s; it told:\n" +
                     told + "\nand printed:\n" + ReadLog(log));
            }
            char buffer[4096];
            const ssize_t got = read(descriptor, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            told.append(buffer, size_t(got));
            // The whole line: the program wrote it in one piece.
            const size_t last = told.find("\nfirst-frame ");
            if (!ended && last != std::string::npos && told.find('\n', last + 1) != std::string::npos) {
                ended = true;
                // Its resident size at its first frame, told as a step.
                told += "resident-kb " + std::to_string(ResidentKilobytes(child)) + "\n";
                kill(child, SIGTERM);
            }
        }
        if (!ended)
            Fail("the program ended before its first frame; it told:\n" + told + "\nand printed:\n" + ReadLog(log));
        return told;
    }

    static long ResidentKilobytes(pid_t process)
    {
        std::ifstream status("/proc/" + std::to_string(process) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmRSS:", 0) == 0)
                return std::strtol(line.c_str() + 6, nullptr, 10);
        return 0;
    }

    static std::string ReadLog(const std::string& path)
    {
        std::ifstream file(path);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    static Steps StepsOf(const std::string& told, bool everyStep)
    {
        Steps steps;
        std::istringstream lines(told);
        double exec = -1;
        std::string name;
        long long nanoseconds = 0;
        while (lines >> name >> nanoseconds) {
            if (name == "exec")
                exec = double(nanoseconds);
            else if (name == "resident-kb")
                steps[name] = double(nanoseconds) / 1024;
            else
                steps[name] = (double(nanoseconds) - exec) / 1e6;
        }
        if (exec < 0)
            Fail("the start told no exec:\n" + told);
        for (const auto& [step, what] : kSteps) {
            if (steps.count(step) == 0 && (everyStep || std::string_view(step) == "first-frame"))
                Fail(std::string("the program told no step \"") + step + "\":\n" + told);
        }
        return steps;
    }

    std::string program_;
    std::string folder_;
    bool everyStep_;
    int starts_ = 0;
};

// Each step's own milliseconds (from the end of the one before).
std::vector<double> StepDurations(const Steps& steps)
{
    std::vector<double> durations;
    double before = 0;
    for (const auto& [step, what] : kSteps) {
        const double at = steps.at(step);
        durations.push_back(at - before);
        before = at;
    }
    return durations;
}

void PrintStart(const char* title, const std::vector<double>& totals)
{
    std::printf("  %s: median %.1f ms, p95 %.1f ms, fastest %.1f ms\n", title, Median(totals), Percentile(totals, 0.95),
                *std::min_element(totals.begin(), totals.end()));
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = RoundsFrom("STARTUP_BENCHMARK_ROUNDS", kDefaultRounds);
    const StartedProgram program("startup-benchmark", argc, argv, kFullHDScreen);
    brindlet::TScreen* screen = program.Screen();
    const std::string folder = program.HomePath() + "/starts";
    std::filesystem::create_directories(folder);
    const std::string big = folder + "/big.brproj", empty = folder + "/empty.brproj";
    {
        Diagnostics::Capture quiet;
        MakeCardGrid(screen, kCards, kRowsPerCard, 0x5374617274ULL);
        screen->ProcessLoop();
        RunLoopPass();
        KeepSheet(screen, big, kCards);
        screen->ClearCards();
        RunLoopPass();
        KeepSheet(screen, empty, 0);
    }
    if (const char* keep = std::getenv("STARTUP_BENCHMARK_KEEP")) {
        const auto options = std::filesystem::copy_options::overwrite_existing;
        std::filesystem::copy_file(big, std::string(keep) + "/Twenty Lists.brproj", options);
        std::filesystem::copy_file(empty, std::string(keep) + "/Empty.brproj", options);
    }
    // The starts are measured on the screen the benchmark's own program
    // was given (a child inherits the platform named here).
    Starter starter(BRINDLET_PROGRAM, folder, true);
    // One start of each, unmeasured: the program's files in the page cache,
    // as they are for a user who starts it again.
    starter.Start(empty, "Empty");
    starter.Start(big, "Twenty Lists");

    const char* against = std::getenv("STARTUP_BENCHMARK_AGAINST");
    std::optional<Starter> other;
    if (against != nullptr && *against != '\0')
        other.emplace(against, folder, false);
    std::vector<double> emptyTotals, bigTotals, ratios, otherEmpty, otherBig, emptyResident, bigResident;
    std::vector<double> otherResident;  // empty, then the 20 x 50 sheet
    std::vector<std::vector<double>> emptySteps, bigSteps;
    for (int round = 0; round < rounds; ++round) {
        if (other) {
            const Steps emptyStart = other->Start(empty, "Empty");
            const Steps bigStart = other->Start(big, "Twenty Lists");
            otherEmpty.push_back(emptyStart.at("first-frame"));
            otherBig.push_back(bigStart.at("first-frame"));
            otherResident.push_back(emptyStart.at("resident-kb"));
            otherResident.push_back(bigStart.at("resident-kb"));
        }
        auto startEmpty = [&] {
            const Steps steps = starter.Start(empty, "Empty");
            emptyTotals.push_back(steps.at("first-frame"));
            emptyResident.push_back(steps.at("resident-kb"));
            emptySteps.push_back(StepDurations(steps));
        };
        auto startBig = [&] {
            const Steps steps = starter.Start(big, "Twenty Lists");
            bigTotals.push_back(steps.at("first-frame"));
            bigResident.push_back(steps.at("resident-kb"));
            bigSteps.push_back(StepDurations(steps));
        };
        InTurn(round, startEmpty, startBig);
        ratios.push_back(bigTotals.back() / emptyTotals.back());
    }

    const char* platform = std::getenv("QT_QPA_PLATFORM");
    std::printf("\nStart-up until the desktop window's first whole frame, on %s; a fresh home per start; %d rounds, "
                "alternating\n",
                platform != nullptr ? platform : "the default platform", rounds);
    PrintStart("empty sheet", emptyTotals);
    PrintStart("20 x 50 sheet", bigTotals);
    const double ratio = Median(bigTotals) / Median(emptyTotals);
    std::printf("  ratio 20 x 50 / empty: %.2f of the medians, %.2f the median of rounds; goal %.1f (%s)\n", ratio,
                Median(ratios), kGoalRatio, Median(ratios) <= kGoalRatio ? "met" : "NOT met");
    std::printf("  resident size at the first frame (median): %.1f MB with the empty sheet, %.1f MB with the 20 x 50 "
                "sheet\n",
                Median(emptyResident), Median(bigResident));
    if (other) {
        std::printf("  %s, in the same rounds:\n", against);
        PrintStart("empty sheet", otherEmpty);
        PrintStart("20 x 50 sheet", otherBig);
        std::printf("  its ratio 20 x 50 / empty: %.2f of the medians\n", Median(otherBig) / Median(otherEmpty));
        std::vector<double> emptyMB, bigMB;
        for (size_t index = 0; index + 1 < otherResident.size(); index += 2) {
            emptyMB.push_back(otherResident[index]);
            bigMB.push_back(otherResident[index + 1]);
        }
        std::printf("  its resident size at the first frame (median): %.1f MB, %.1f MB\n", Median(emptyMB),
                    Median(bigMB));
    }
    std::printf("Where the time goes (median ms of each step; empty sheet, 20 x 50 sheet):\n");
    for (size_t step = 0; step < std::size(kSteps); ++step) {
        std::vector<double> e, b;
        for (const std::vector<double>& start : emptySteps)
            e.push_back(start[step]);
        for (const std::vector<double>& start : bigSteps)
            b.push_back(start[step]);
        std::printf("  %-18s %8.1f %8.1f   %s\n", kSteps[step].first, Median(e), Median(b), kSteps[step].second);
    }
    std::fflush(stdout);
    return EXIT_SUCCESS;
}
