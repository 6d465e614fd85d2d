// A scratch data home for each test, with calendar folders made the way
// another program (a sync program, an editor) would leave them, and a
// store that reads them afresh.
#pragma once

#include <CalendarStore/CalendarStore.h>
#include <CoreFoundation/CFRef.h>
#include <CoreFoundation/CFStringUTF8.h>
#include <Foundation/NSObject.h>
#include <TestPaths.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

class CalendarFolderTest : public testing::Test {
protected:
    void SetUp() override
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/calendars.XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        scratch_ = pattern;
        if (const char* data = std::getenv("XDG_DATA_HOME"))
            savedDataHome_ = data, hadDataHome_ = true;
        setenv("XDG_DATA_HOME", scratch_.c_str(), 1);
        root_ = scratch_ + "/brindlet/calendars";
        std::filesystem::create_directories(root_);
        CalCalendarStore::resetDefaultCalendarStore();
        pool_ = NSAutoreleasePool::newPool();
    }

    void TearDown() override
    {
        pool_->release();
        CalCalendarStore::resetDefaultCalendarStore();
        std::error_code ignored;
        // Read-only folders made by a test must not keep their files.
        for (auto& entry : std::filesystem::recursive_directory_iterator(scratch_, ignored))
            if (entry.is_directory(ignored))
                chmod(entry.path().c_str(), 0755);
        std::filesystem::remove_all(scratch_, ignored);
        if (hadDataHome_)
            setenv("XDG_DATA_HOME", savedDataHome_.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
    }

    CalCalendarStore* Store() { return CalCalendarStore::defaultCalendarStore(); }

    std::string MakeCalendar(const std::string& uid, const std::string& title, const std::string& color = "")
    {
        const std::string folder = root_ + "/" + uid;
        std::filesystem::create_directories(folder);
        if (!title.empty())
            Write(folder + "/displayname", title);
        if (!color.empty())
            Write(folder + "/color", color);
        return folder;
    }

    static void Write(const std::string& path, const std::string& text)
    {
        std::ofstream(path, std::ios::binary) << text;
    }

    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    static std::string Fixture(const std::string& name) { return Read(FixturePath("Calendars/" + std::string(name))); }

    // An iCalendar file holding one component with the given lines.
    static std::string Item(const std::string& kind, const std::string& lines)
    {
        return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\nBEGIN:" + kind + "\r\n" + lines +
               "END:" + kind + "\r\nEND:VCALENDAR\r\n";
    }

    static CFRef<CFStringRef> Text(const std::string& text) { return CFRef<CFStringRef>(CFStringCreateWithUTF8(text)); }
    static std::string UTF8(CFStringRef text) { return text ? CFStringToUTF8(text) : std::string("(nil)"); }

    // Seconds since the reference date of a wall-clock time in Berlin (the tests' zone).
    static CFAbsoluteTime Local(int year, int month, int day, int hour = 0, int minute = 0)
    {
        CFRef<CFTimeZoneRef> zone(CFTimeZoneCopyDefault());
        CFGregorianDate date{year,
                             static_cast<SInt8>(month),
                             static_cast<SInt8>(day),
                             static_cast<SInt8>(hour),
                             static_cast<SInt8>(minute),
                             0};
        return CFGregorianDateGetAbsoluteTime(date, zone);
    }

    static NSDate* Date(CFAbsoluteTime at) { return NSDate::dateWithTimeIntervalSinceReferenceDate(at); }

    // Events of every calendar in [start, end).
    CFArrayRef Events(CFAbsoluteTime start, CFAbsoluteTime end, CFArrayRef calendars = nullptr)
    {
        return Store()->eventsWithPredicate(
            CalCalendarStore::eventPredicateWithStartDate(Date(start), Date(end), calendars));
    }

    static CalEvent* EventAt(CFArrayRef events, CFIndex index)
    {
        return CalEventFromRef(CFArrayGetValueAtIndex(events, index));
    }

    std::string scratch_, root_;

private:
    std::string savedDataHome_;
    bool hadDataHome_ = false;
    NSAutoreleasePool* pool_ = nullptr;
};
