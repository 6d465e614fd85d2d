// What the screen's two source files share: UScreen.cpp (the canvas, its
// cards, printing, commands and notifications) and UScreenSheets.cpp (the
// sheet folder and files: loading, saving, leaving, opening and closing).
#pragma once

#include <Units/Utilities/ShortString.h>

#include <CoreFoundation/CoreFoundation.h>

#include <exception>
#include <string>

namespace brindlet::screen {

std::string Text(CFStringRef text);
// The sheet folder's path: the preference, or where the default sheets are
// copied when there is none.
std::string SheetFolderPath();
// An alert of the localized title and message, with one parameter.
void ShowAlert(CFOptionFlags level, const ShortString& title, const ShortString& message, const std::string& parameter);
// One line for an exception caught at an operation's boundary.
void ReportException(const char* operation, const std::exception& error);

}  // namespace brindlet::screen
