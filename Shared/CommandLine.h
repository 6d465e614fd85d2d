// What both programs answer from their command line before any window
// exists: the usage, the version, an unknown option, a display that cannot
// be opened, and file arguments that are no sheet or card.
#pragma once

#include <string>

// The version of both programs, as the about window shows it.
const char* BrindletVersion();

struct ProgramCommandLine {
    const char* name;   // the executable's name: "brindlet"
    const char* title;  // the program's name: "Brindlet"
    // What --help prints: the usage line's options, what the program is,
    // the lines of its own options, and its files and exit statuses.
    const char* synopsis;
    const char* description;
    const char* options;
    const char* details;
    bool takesFiles;  // sheet and card files may follow the options
};

// Reads the arguments left once the program took its own (such as
// "--selected-task"). Answers --help and --version on standard output and
// an unknown option on standard error, checks that the display can be
// opened, and names on standard error each file argument that does not
// exist or is no sheet or card, removing it from the arguments. Qt's own
// options (a session manager's "-session", "-platform", ...) pass.
// -1 when the program goes on; otherwise the status to end with: 0 after
// --help or --version, 1 without a display, 2 for an unknown option.
int AnswerCommandLine(int& argc, char** argv, const ProgramCommandLine& program);

// The one line said when no X display can be opened; empty when one can
// (or Qt was asked for a platform of another kind).
std::string MissingDisplayLine(const char* programName);
