// Feeds arbitrary bytes through the calendar store's item loader. Item files
// come from other programs and from the network through sync programs, so
// the loader must read or refuse anything without crashing or running away
// in time: libical's parse, the values taken out of it, the occurrences of
// whatever rule the file states, and the text as the store edits it, whose
// written form must read back the same.

#include <CalendarStore/CalCalendarStore.h>

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Times in the file are taken in the user's zone when they name none.
    setenv("TZ", "Europe/Berlin", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CalCalendarStore::readItemText(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
