#include "CommandLine.h"

#include "SheetFiles.h"

#include <xcb/xcb.h>

#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#ifndef BRINDLET_VERSION
#error "BRINDLET_VERSION comes from the project's version"
#endif

namespace {

// Qt's own options, which QApplication takes from the arguments, and
// whether each takes a value. A session manager restarts a program with
// "-session <id>"; Qt reads them with one dash or two.
struct QtOption {
    std::string_view name;
    bool takesValue;
};
constexpr std::array kQtOptions = {
    QtOption{"platform", true},        QtOption{"platformpluginpath", true},
    QtOption{"platformtheme", true},   QtOption{"plugin", true},
    QtOption{"qwindowgeometry", true}, QtOption{"qwindowicon", true},
    QtOption{"qwindowtitle", true},    QtOption{"session", true},
    QtOption{"display", true},         QtOption{"geometry", true},
    QtOption{"style", true},           QtOption{"stylesheet", true},
    QtOption{"title", true},           QtOption{"name", true},
    QtOption{"reverse", false},        QtOption{"widgetcount", false},
    QtOption{"nograb", false},         QtOption{"dograb", false},
    QtOption{"sync", false},
};

const QtOption* FindQtOption(std::string_view argument)
{
    std::string_view name = argument.substr(argument.starts_with("--") ? 2 : 1);
    name = name.substr(0, name.find('='));
    for (const QtOption& option : kQtOptions) {
        if (option.name == name)
            return &option;
    }
    return nullptr;
}

constexpr std::string_view kCardExtension = ".brcard";

// Why the file argument cannot be opened; empty when it can.
std::string FileProblem(const char* path)
{
    struct stat status {};
    if (stat(path, &status) != 0)
        return "no such file";
    if (!S_ISREG(status.st_mode))
        return "not a file";
    const std::string_view name(path);
    if (!brindlet::HasSheetExtension(name) && !name.ends_with(kCardExtension))
        return "not a sheet (.brproj) or card (.brcard)";
    return {};
}

void PrintHelp(const ProgramCommandLine& program)
{
    std::printf("Usage: %s%s%s\n%s\n\nOptions:\n%s"
                "  -h, --help                  print this text and end\n"
                "  --version                   print the version and end\n\n%s",
                program.name, *program.synopsis != '\0' ? " " : "", program.synopsis, program.description,
                program.options, program.details);
}

}  // namespace

const char* BrindletVersion()
{
    return BRINDLET_VERSION;
}

std::string MissingDisplayLine(const char* programName)
{
    // Another platform plugin asked for by name needs no X server.
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform != nullptr && *platform != '\0' && std::string_view(platform) != "xcb")
        return {};
    const char* display = std::getenv("DISPLAY");
    const std::string title = std::string(programName) == "brindlet-helper" ? "BrindletHelper" : "Brindlet";
    const std::string needs = "; " + title + " needs an X11 session or XWayland";
    if (display == nullptr || *display == '\0')
        return std::string(programName) + ": cannot open the X display (DISPLAY is not set)" + needs;
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool failed = xcb_connection_has_error(connection) != 0;
    xcb_disconnect(connection);
    if (failed)
        return std::string(programName) + ": cannot open the X display " + display + needs;
    return {};
}

int AnswerCommandLine(int& argc, char** argv, const ProgramCommandLine& program)
{
    bool platformGiven = false;
    int kept = 1;
    bool optionsEnded = false;
    for (int index = 1; index < argc; ++index) {
        const std::string_view argument(argv[index]);
        const bool isOption = !optionsEnded && argument.size() > 1 && argument[0] == '-';
        if (isOption && argument == "--") {
            optionsEnded = true;
            argv[kept++] = argv[index];
            continue;
        }
        if (isOption && (argument == "--help" || argument == "-h")) {
            PrintHelp(program);
            return 0;
        }
        if (isOption && argument == "--version") {
            std::printf("%s %s\n", program.title, BrindletVersion());
            return 0;
        }
        if (isOption) {
            const QtOption* option = FindQtOption(argument);
            if (option == nullptr) {
                std::fprintf(stderr, "%s: unknown option '%s'\nTry '%s --help'.\n", program.name, argv[index],
                             program.name);
                return 2;
            }
            platformGiven = platformGiven || option->name == "platform";
            argv[kept++] = argv[index];
            const bool valueFollows = option->takesValue && argument.find('=') == std::string_view::npos;
            if (valueFollows && index + 1 < argc)
                argv[kept++] = argv[++index];
            continue;
        }
        if (!program.takesFiles) {
            std::fprintf(stderr, "%s: takes no files ('%s')\nTry '%s --help'.\n", program.name, argv[index],
                         program.name);
            return 2;
        }
        const std::string problem = FileProblem(argv[index]);
        if (!problem.empty()) {
            std::fprintf(stderr, "%s: %s: %s\n", program.name, argv[index], problem.c_str());
            continue;
        }
        argv[kept++] = argv[index];
    }
    argv[kept] = nullptr;
    argc = kept;
    if (!platformGiven) {
        const std::string line = MissingDisplayLine(program.name);
        if (!line.empty()) {
            std::fprintf(stderr, "%s\n", line.c_str());
            return 1;
        }
    }
    return -1;
}
