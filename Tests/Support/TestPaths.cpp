#include <TestPaths.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace {

std::string FindSourceDir()
{
    if (const char* named = std::getenv("BRINDLET_SOURCE_DIR"); named != nullptr && *named != '\0')
        return named;
    // Run by hand, without ctest: the preset build folders lie inside the
    // source tree, so the tree is the nearest folder above the program that
    // holds the fixtures.
    std::error_code error;
    std::filesystem::path folder = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
    for (; !error && folder.has_relative_path(); folder = folder.parent_path()) {
        std::error_code missing;
        if (std::filesystem::is_directory(folder / "Tests" / "Fixtures", missing))
            return folder.string();
    }
    // Listing the tests needs no file; a test that reads one fails on this name.
    std::fprintf(stderr, "Warning: The source tree is not known: set BRINDLET_SOURCE_DIR (ctest sets it).\n");
    return "/BRINDLET_SOURCE_DIR-is-not-set";
}

}  // namespace

const std::string& SourceDir()
{
    static const std::string folder = FindSourceDir();
    return folder;
}

std::string SourcePath(std::string_view relative)
{
    return SourceDir() + "/" + std::string(relative);
}

std::string FixturePath(std::string_view relative)
{
    return SourceDir() + "/Tests/Fixtures/" + std::string(relative);
}
