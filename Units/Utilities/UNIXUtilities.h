// Running a command and waiting for it, and reading the first line it prints.
#pragma once

#include "ShortString.h"

#include <CoreFoundation/CoreFoundation.h>

#include <string>
#include <vector>

// Runs a command line and waits for it; its output is read to the end and
// discarded. The line is split into words like a simple shell command
// (quotes group, a backslash escapes) but no shell runs it: nothing in it is
// expanded, substituted, piped or redirected. Answers the wait status (0 on
// success); nothing runs, and the answer is -1, for an empty or malformed line.
int ProcessOpen(const ShortString& command);
int ProcessOpen(CFStringRef command);

// Runs the program argv[0] with the arguments (no shell: nothing in them
// is expanded) and answers the first line it prints, without its line end,
// at most 254 characters; empty when it prints nothing or cannot be
// started. The program is waited for, its further output read and dropped.
ShortString ProcessRead(const std::vector<std::string>& argv);
// The same with the program and its arguments as an array of strings.
ShortString ProcessRead(CFArrayRef argv);
