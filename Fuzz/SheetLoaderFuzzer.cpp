// Feeds bytes through the sheet loader: the property list, the cards and
// rows rebuilt from its object list (or kept as they were read when this
// version cannot rebuild them), and their archive written back. Sheets
// arrive from other machines, later versions and hand edits, so nothing may
// crash on the way; and a sheet written out must load again to the same
// archive, or it would change a little at every save.
#include <Sources/Cards/UGenericCard.h>
#include <Sources/Interface/USheetFile.h>
#include <Sources/Tasks/TasksInitialization.h>
#include <SpriteEngine/SpriteEngineInitialization.h>
#include <Units/Classes/TArchiverUnit.h>
#include <Units/RuntimeProfile.h>

#include <CoreFoundation/CoreFoundation.h>
#include <Foundation/NSObject.h>
#include <Support/Clock.h>

#include <QApplication>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// 0000-01-01 00:00:00 UTC: a sheet's dates are written from the year 0 on.
constexpr double kEarliestTime = -62167219200.0;

void PrintArchive(const char* title, TArchiver* archiver)
{
    CFDataRef xml = CFPropertyListCreateXMLData(nullptr, archiver->CFType());
    if (xml == nullptr) {
        std::fprintf(stderr, "%s: (cannot be written)\n", title);
        return;
    }
    std::fprintf(stderr, "%s:\n%.*s\n", title, static_cast<int>(CFDataGetLength(xml)),
                 reinterpret_cast<const char*>(CFDataGetBytePtr(xml)));
    CFRelease(xml);
}

// The sheet's objects rebuilt and archived again, as a save writes them.
TArchiver* Rewrite(TArchiver* sheet)
{
    TArchiver* written = TArchiver::Create();
    for (SInt32 index = 0; index <= sheet->Limit(); ++index) {
        TSprite* object = brindlet::RebuildSheetObject(sheet, index);
        if (object == nullptr) {
            std::fprintf(stderr, "SheetLoaderFuzzer: object %d of the list was neither rebuilt nor kept\n", index);
            std::abort();
        }
        object->ArchiveObject(written);
        object->Release();
    }
    return written;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // The clock stands before every date a sheet can hold: a repeating row
    // whose date has passed moves on by one period at each load, as it
    // should, so with time running a sheet would load differently each time.
    static Clock::Fake clock(kEarliestTime);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication application(*argc, *argv);
    SetRuntimeProfile(RuntimeProfile::Desktop);
    InitializeSpriteEngineUnits();
    InitializeUGenericCardUnit();
    brindlet::InitializeTaskUnits();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // What the dates and texts autorelease goes with this input, as it goes
    // at the end of a pass of the event loop.
    NSAutoreleasePool* pool = NSAutoreleasePool::newPool();
    CFDataRef bytes = CFDataCreate(nullptr, data, static_cast<CFIndex>(size));
    CFPropertyListRef list = CFPropertyListCreateFromXMLData(nullptr, bytes, kCFPropertyListMutableContainers, nullptr);
    CFRelease(bytes);
    if (list == nullptr || CFGetTypeID(list) != CFDictionaryGetTypeID()) {
        if (list != nullptr)
            CFRelease(list);
        pool->drain();
        return 0;
    }
    TArchiver* sheet = TArchiver::CreateWithDictionary(static_cast<CFDictionaryRef>(list));
    CFRelease(list);
    TArchiver* once = Rewrite(sheet);
    TArchiver* twice = Rewrite(once);
    // Every object a save writes is one a property list can hold.
    CFDataRef written = CFPropertyListCreateXMLData(nullptr, once->CFType());
    if (written == nullptr || !CFEqual(once->CFType(), twice->CFType())) {
        PrintArchive("written once", once);
        PrintArchive("loaded and written again", twice);
        std::fprintf(stderr, "SheetLoaderFuzzer: %s\n",
                     written == nullptr ? "the written sheet is no property list"
                                        : "a sheet written out does not load to the same sheet");
        std::abort();
    }
    CFRelease(written);
    twice->Release();
    once->Release();
    sheet->Release();
    // Rows and cards hand work to the next pass of the loop.
    DumpAutoreleaseTable();
    pool->drain();
    return 0;
}
