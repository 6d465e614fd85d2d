#include "UNIXUtilities.h"

#include "CFUtilities.h"

#include <CoreFoundation/CFStringUTF8.h>
#include <Support/Process.h>

#include <string>
#include <vector>

namespace {

int Run(std::string_view commandLine)
{
    std::vector<std::string> words;
    if (!Process::SplitCommandLine(commandLine, &words) || words.empty())
        return -1;
    return Process::Run(words, nullptr);
}

}  // namespace

int ProcessOpen(const ShortString& command)
{
    return Run(command.View());
}

int ProcessOpen(CFStringRef command)
{
    char* text = CFStringCopyCString(command, kCFStringEncodingUTF8);
    if (text == nullptr)
        return -1;
    const int status = Run(text);
    DisposePtr(text);
    return status;
}

ShortString ProcessRead(const std::vector<std::string>& argv)
{
    if (argv.empty() || argv[0].empty())
        return {};
    std::string output;
    Process::Run(argv, &output);
    std::string_view line(output);
    line = line.substr(0, line.find('\n'));
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    // At most 254 characters, cut at a character boundary.
    size_t characters = 0;
    size_t end = 0;
    while (end < line.size() && characters < 254) {
        ++end;
        while (end < line.size() && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80)
            ++end;
        ++characters;
    }
    return ShortString(line.substr(0, end));
}

ShortString ProcessRead(CFArrayRef argv)
{
    if (argv == nullptr || CFGetTypeID(argv) != CFArrayGetTypeID())
        return {};
    std::vector<std::string> words;
    for (CFIndex i = 0; i < CFArrayGetCount(argv); ++i) {
        CFTypeRef word = CFArrayGetValueAtIndex(argv, i);
        if (word == nullptr || CFGetTypeID(word) != CFStringGetTypeID())
            return {};
        words.push_back(CFStringToUTF8(static_cast<CFStringRef>(word)));
    }
    return ProcessRead(words);
}
