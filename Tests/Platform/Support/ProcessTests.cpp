#include <Support/Process.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

TEST(Process, SplitCommandLineLikeASimpleShellCommand)
{
    struct Case {
        const char* line;
        std::vector<std::string> words;
    } cases[] = {
        {"open -a Brindlet", {"open", "-a", "Brindlet"}},
        {"  spaced\t out  ", {"spaced", "out"}},
        {"say 'single $(quoted)' \"double \\\"esc\\\" $x\"", {"say", "single $(quoted)", "double \"esc\" $x"}},
        {"a\\ b c", {"a b", "c"}},
        {"x;rm -rf y|z", {"x;rm", "-rf", "y|z"}},
        {"''", {""}},
        {"", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> words;
        ASSERT_TRUE(Process::SplitCommandLine(c.line, &words)) << c.line;
        EXPECT_EQ(words, c.words) << c.line;
    }
    std::vector<std::string> words;
    EXPECT_FALSE(Process::SplitCommandLine("unterminated 'quote", &words));
    EXPECT_FALSE(Process::SplitCommandLine("unterminated \"quote", &words));
    EXPECT_FALSE(Process::SplitCommandLine("trailing\\", &words));
}

TEST(Process, RunReadsAllOutputAndReportsStatus)
{
    std::string output;
    // Far more than a pipe holds: the child must never block on a full pipe.
    int status = Process::Run({"head", "-c", "3000000", "/dev/zero"}, &output);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(output.size(), 3000000u);

    output.clear();
    status = Process::Run({"sh", "-c", "echo partial; exit 3"}, &output);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_EQ(output, "partial\n");

    EXPECT_EQ(Process::Run({"/nonexistent/program"}, nullptr), 127 << 8);
    EXPECT_EQ(Process::Run({}, nullptr), -1);
}

// A program the command leaves running in the background inherits its
// output; the caller still waits for the command only.
TEST(Process, RunWaitsForTheCommandNotForWhatItStarted)
{
    const auto Seconds = [](auto since) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
    };
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(Process::Run({"sh", "-c", "sleep 4 & exit 0"}, nullptr), 0);
    EXPECT_LT(Seconds(started), 2.0);

    std::string output;
    started = std::chrono::steady_clock::now();
    EXPECT_EQ(Process::Run({"sh", "-c", "echo first; (sleep 4; echo late) & echo second"}, &output), 0);
    EXPECT_LT(Seconds(started), 2.0);
    EXPECT_EQ(output, "first\nsecond\n");
}

TEST(Process, StartDetachedLeavesNothingOfOursToTheProgram)
{
    // The program reports its parent, its open descriptors and whether its
    // input is /dev/null, once it has been handed over.
    char folder[] = "/tmp/process-detached.XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string report = std::string(folder) + "/report";
    const std::string script = "sleep 0.3; cd " + std::string(folder) +
                               "; ls /proc/self/fd > fds; readlink /proc/self/fd/0 > input; echo $PPID > parent;"
                               " mv parent report";
    // A pipe of ours that a careless start would hand down.
    int ours[2];
    ASSERT_EQ(pipe(ours), 0);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(Process::StartDetached({"/bin/sh", "-c", script}));
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), 0.25);
    // Not our child: nothing to wait for.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    const auto Read = [&](const char* name) {
        std::ifstream in(std::string(folder) + "/" + name);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    for (int tries = 0; tries < 100 && !std::filesystem::exists(report); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    close(ours[0]);
    close(ours[1]);
    EXPECT_NE(Read("report"), std::to_string(getpid()) + "\n");
    EXPECT_FALSE(Read("report").empty());
    // Its standard descriptors and the listing's own: no pipe of ours.
    EXPECT_EQ(Read("fds"), "0\n1\n2\n3\n");
    EXPECT_EQ(Read("input"), "/dev/null\n");
    std::filesystem::remove_all(folder);

    EXPECT_FALSE(Process::StartDetached({std::string(folder) + "/missing"}));
    EXPECT_FALSE(Process::StartDetached({}));
}
