#include "SheetFiles.h"

#include <Units/Classes/TArchiverUnit.h>
#include <Units/Utilities/FSUtilities.h>

#include <Support/Clock.h>
#include <Support/FileAccess.h>
#include <Support/HeapReserve.h>
#include <Support/LargeBlocks.h>

#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

#include <CoreFoundation/CFPropertyList.h>
#include <CoreFoundation/CFRef.h>
#include <CoreFoundation/CFStringUTF8.h>
#include <CoreFoundation/CFURL.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>
#include <utility>

namespace brindlet {

bool HasSheetExtension(std::string_view name)
{
    return name.size() > kSheetExtension.size() && name.substr(name.size() - kSheetExtension.size()) == kSheetExtension;
}

namespace {

bool ContainsCaseless(std::string_view text, std::string_view part)
{
    return std::search(text.begin(), text.end(), part.begin(), part.end(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           }) != text.end();
}

bool IsSyncConflictName(std::string_view name)
{
    // Most names have no such word; the patterns are asked only of those
    // that do.
    if (!ContainsCaseless(name, "conflict"))
        return false;
    static const std::regex pattern(R"(\(.*conflicted\s+copy\s+[0-9]+-[0-9]+-[0-9]+(\s+[0-9]+)?\)\.brproj$)"
                                    R"(|\.sync-conflict-[0-9]{8}-[0-9]{6}-[0-9a-z]{7}\.brproj$)",
                                    std::regex::ECMAScript | std::regex::icase | std::regex::optimize);
    return std::regex_search(name.begin(), name.end(), pattern);
}

}  // namespace

bool IsSheetFileName(std::string_view name)
{
    return !name.empty() && name.front() != '.' && HasSheetExtension(name) && !IsSyncConflictName(name);
}

bool IsSheetFile(const std::string& path)
{
    struct stat info;
    return IsSheetFileName(std::string_view(path).substr(path.rfind('/') + 1)) && stat(path.c_str(), &info) == 0 &&
           S_ISREG(info.st_mode);
}

std::vector<std::string> ListSheetFiles(const std::string& folder)
{
    std::vector<std::string> sheets;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (IsSheetFileName(name) && entry.is_regular_file(error))
            sheets.push_back(entry.path().string());
    }
    std::sort(sheets.begin(), sheets.end());
    return sheets;
}

std::string SheetBaseName(const std::string& path)
{
    std::string name = path.substr(path.rfind('/') + 1);
    if (HasSheetExtension(name))
        name.resize(name.size() - kSheetExtension.size());
    return name;
}

std::string CanonicalPath(const std::string& path)
{
    char resolved[PATH_MAX];
    if (path.empty() || realpath(path.c_str(), resolved) == nullptr)
        return {};
    return resolved;
}

bool IsFileInsideFolder(const FSRef& file, const FSRef& folder)
{
    const std::string canonicalFile = CanonicalPath(FSGetPathText(file));
    std::string canonicalFolder = CanonicalPath(FSGetPathText(folder));
    if (canonicalFile.empty() || canonicalFolder.empty())
        return false;
    if (canonicalFolder.back() != '/')
        canonicalFolder += '/';
    return canonicalFile.size() > canonicalFolder.size() && canonicalFile.rfind(canonicalFolder, 0) == 0;
}

bool IsRemovableMediaPath(const std::string& path)
{
    if (path.empty() || path.front() != '/')
        return false;
    for (const char* root : {"/media/", "/run/media/"}) {
        if (path.rfind(root, 0) == 0)
            return true;
    }
    // Elsewhere: the mount holding the path, when its device says it is
    // removable.
    std::ifstream table("/proc/self/mountinfo");
    std::string line;
    std::string bestPoint;
    std::string bestSource;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string id, parent, numbers, root, point, field;
        fields >> id >> parent >> numbers >> root >> point;
        while (fields >> field && field != "-") {}
        std::string type, source;
        fields >> type >> source;
        const bool covers = path == point || (path.rfind(point == "/" ? point : point + "/", 0) == 0);
        if (covers && point.size() >= bestPoint.size()) {
            bestPoint = point;
            bestSource = source;
        }
    }
    if (bestSource.rfind("/dev/", 0) != 0)
        return false;
    const std::string device = bestSource.substr(5);
    char resolved[PATH_MAX];
    const std::string node = "/sys/class/block/" + device;
    if (device.find('/') != std::string::npos || realpath(node.c_str(), resolved) == nullptr)
        return false;
    std::string folder = resolved;
    // A partition's flag is its disk's.
    for (int level = 0; level < 2 && !folder.empty(); ++level) {
        std::ifstream flag(folder + "/removable");
        char value = '0';
        if (flag >> value)
            return value == '1';
        folder = folder.substr(0, folder.rfind('/'));
    }
    return false;
}

std::string CopyFileStamp(const FSRef& file)
{
    struct stat info;
    if (file.path[0] == '\0' || stat(file.path, &info) != 0 || !S_ISREG(info.st_mode))
        return {};
    std::ostringstream stamp;
    stamp << info.st_mtim.tv_sec << '.' << info.st_mtim.tv_nsec << ' ' << info.st_size << ' ' << info.st_ino;
    return stamp.str();
}

namespace {

// A sheet read ahead. The thread parses the file once for each of the
// first two reads of it: the sheet strip's cell's (for its thumbnail) and
// the load's. Each parse is handed over under the mutex as soon as it is
// made; a read waits for the thread when its parse is not made yet.
constexpr int kReadsServed = 2;

struct ReadAhead {
    std::atomic<bool> started{false};
    std::thread thread;
    std::mutex mutex;
    std::condition_variable parsed;
    bool done = false;  // the thread has made every parse it makes
    // Whether the memory may be made resident now (see
    // LetSheetReadAheadPrepareMemory), and whether it is no use any more.
    bool mayPrepare = false;
    bool ending = false;
    std::condition_variable prepare;
    std::string path;
    std::string stamp;
    std::deque<CFTypeRef> parses;  // made and not taken yet
};

ReadAhead& TheReadAhead()
{
    // Never destroyed: a thread still reading at the program's end is no
    // object to destroy.
    static auto* readAhead = new ReadAhead;
    return *readAhead;
}

// A card's archived coordinate (a big-endian 32-bit float); 0 when absent.
double ArchivedCoordinate(CFDictionaryRef card, const char* key)
{
    const void* value = CFDictionaryGetValue(card, CFSTR(key));
    if (value == nullptr || CFGetTypeID(value) != CFDataGetTypeID() ||
        CFDataGetLength(static_cast<CFDataRef>(value)) != 4)
        return 0;
    const UInt8* bytes = CFDataGetBytePtr(static_cast<CFDataRef>(value));
    const uint32_t bits = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
    float coordinate = 0;
    std::memcpy(&coordinate, &bits, sizeof coordinate);
    return std::isfinite(coordinate) ? std::clamp(double(coordinate), 0.0, 16384.0) : 0;
}

// The dictionaries in a parsed tree (the sheet's cards, their rows and
// what these hold).
size_t CountDictionaries(CFTypeRef value)
{
    size_t count = 0;
    if (CFGetTypeID(value) == CFDictionaryGetTypeID()) {
        const auto dictionary = static_cast<CFDictionaryRef>(value);
        count = 1;
        std::vector<const void*> values(size_t(CFDictionaryGetCount(dictionary)));
        CFDictionaryGetKeysAndValues(dictionary, nullptr, values.data());
        for (const void* inner : values)
            count += CountDictionaries(inner);
    } else if (CFGetTypeID(value) == CFArrayGetTypeID()) {
        const auto array = static_cast<CFArrayRef>(value);
        for (CFIndex index = 0; index < CFArrayGetCount(array); ++index)
            count += CountDictionaries(CFArrayGetValueAtIndex(array, index));
    }
    return count;
}

// What opening a sheet will take of fresh memory: its cards' faces (each
// card's frame with room for its shadow, 4 bytes a pixel) and the heap its
// objects take (about 8 KB for each archived dictionary, the rows' fonts
// and laid-out texts included). A sheet of a few cards needs little.
struct MemoryNeeds {
    size_t faces = 0;
    size_t heap = 0;
};

MemoryNeeds MemoryNeedsOf(CFTypeRef root)
{
    MemoryNeeds needs;
    if (CFGetTypeID(root) != CFDictionaryGetTypeID())
        return needs;
    const void* objects = CFDictionaryGetValue(static_cast<CFDictionaryRef>(root), CFSTR("system.objects"));
    if (objects == nullptr || CFGetTypeID(objects) != CFArrayGetTypeID())
        return needs;
    constexpr double kShadowRoom = 40;
    double faces = 0;
    const auto cards = static_cast<CFArrayRef>(objects);
    for (CFIndex index = 0; index < CFArrayGetCount(cards); ++index) {
        const void* card = CFArrayGetValueAtIndex(cards, index);
        if (CFGetTypeID(card) != CFDictionaryGetTypeID())
            continue;
        const auto dictionary = static_cast<CFDictionaryRef>(card);
        const double width = ArchivedCoordinate(dictionary, "frame.size.width");
        const double height = ArchivedCoordinate(dictionary, "frame.size.height");
        if (width > 0 && height > 0)
            faces += (width + kShadowRoom) * (height + kShadowRoom) * 4;
    }
    needs.faces = size_t(faces);
    needs.heap = CountDictionaries(objects) * 8 * 1024;
    return needs;
}

// On the thread: the file read as TArchiver::Load reads it, its stamp taken
// before and checked after (three tries, as ReadSheetArchive), then parsed
// once for each read it serves. Then, once the main thread lets it (see
// LetSheetReadAheadPrepareMemory), the memory the sheet's cards will take
// is made resident, unless the read ahead is ending.
void ReadOnThread(ReadAhead& ahead, const std::string& path)
{
    FSRef file{};
    CFRef<CFDataRef> data;
    std::string stamp;
    CFRef<CFStringRef> text(path.empty() ? nullptr : CFStringCreateWithUTF8(path));
    if (text && FSGetPathRef(text.get(), file)) {
        CFRef<CFURLRef> url(CFURLCreateFromFSRef(nullptr, &file));
        for (int attempt = 0; url && attempt < 3 && !data; ++attempt) {
            stamp = CopyFileStamp(file);
            CFDataRef bytes = nullptr;
            SInt32 status = 0;
            if (stamp.empty() ||
                !CFURLCreateDataAndPropertiesFromResource(nullptr, url, &bytes, nullptr, nullptr, &status) ||
                bytes == nullptr)
                break;
            data.Reset(bytes);
            if (CopyFileStamp(file) != stamp)
                data.Reset();
        }
    }
    MemoryNeeds needs;
    for (int parse = 0; data && parse < kReadsServed; ++parse) {
        CFTypeRef root = CFPropertyListCreateFromXMLData(nullptr, data, kCFPropertyListMutableContainers, nullptr);
        if (root == nullptr)
            break;
        // Measured before the tree is handed over: its taker may change it.
        if (parse == 0)
            needs = MemoryNeedsOf(root);
        {
            std::lock_guard lock(ahead.mutex);
            ahead.path = file.path;
            ahead.stamp = stamp;
            ahead.parses.push_back(root);
        }
        ahead.parsed.notify_all();
    }
    std::unique_lock lock(ahead.mutex);
    ahead.done = true;
    ahead.parsed.notify_all();
    ahead.prepare.wait(lock, [&] { return ahead.mayPrepare; });
    if (!ahead.ending) {
        lock.unlock();
        LargeBlocks::Prepare(needs.faces);
        HeapReserve::Prepare(needs.heap);
    }
}

// What was read ahead of `file`, when its contents are still those read:
// a property list for the caller, and its stamp.
CFTypeRef TakeReadAhead(const FSRef& file, std::string& stamp)
{
    ReadAhead& ahead = TheReadAhead();
    if (!ahead.started.load(std::memory_order_acquire))
        return nullptr;
    std::unique_lock lock(ahead.mutex);
    ahead.parsed.wait(lock, [&] { return ahead.done || !ahead.parses.empty(); });
    if (ahead.parses.empty() || ahead.path != file.path)
        return nullptr;
    const std::string now = CopyFileStamp(file);
    if (now != ahead.stamp)
        return nullptr;
    stamp = now;
    CFTypeRef taken = ahead.parses.front();
    ahead.parses.pop_front();
    return taken;
}

}  // namespace

void ReadSheetAhead(std::function<std::string()> findPath)
{
    ReadAhead& ahead = TheReadAhead();
    if (ahead.started.exchange(true))
        return;
    ahead.thread = std::thread([&ahead, findPath = std::move(findPath)] { ReadOnThread(ahead, findPath()); });
}

void LetSheetReadAheadPrepareMemory()
{
    ReadAhead& ahead = TheReadAhead();
    {
        std::lock_guard lock(ahead.mutex);
        ahead.mayPrepare = true;
    }
    ahead.prepare.notify_all();
}

void EndSheetReadAhead()
{
    ReadAhead& ahead = TheReadAhead();
    if (!ahead.started.load(std::memory_order_acquire) || !ahead.thread.joinable())
        return;
    {
        std::lock_guard lock(ahead.mutex);
        ahead.ending = !ahead.mayPrepare;
        ahead.mayPrepare = true;
    }
    ahead.prepare.notify_all();
    ahead.thread.join();
    for (CFTypeRef root : ahead.parses)
        CFRelease(root);
    ahead.parses.clear();
}

TArchiver* ReadSheetArchive(const FSRef& file, std::string& stamp)
{
    if (CFTypeRef root = TakeReadAhead(file, stamp)) {
        TArchiver* archiver = TArchiver::CreateWithFile(file);
        if (archiver->LoadPropertyList(root) == 0)
            return archiver;
        archiver->Release();
    }
    TArchiver* archiver = TArchiver::CreateWithFile(file);
    SInt32 status = kArchiverFileError;
    for (int attempt = 0; attempt < 3; ++attempt) {
        stamp = CopyFileStamp(file);
        status = archiver->Load();
        if (status != 0 || CopyFileStamp(file) == stamp)
            break;
    }
    if (status != 0) {
        archiver->Release();
        return nullptr;
    }
    return archiver;
}

SInt32 WriteSheetArchive(TArchiver* archive, const FSRef& file)
{
    return archive != nullptr ? archive->Save(file) : SInt32(paramErr);
}

SInt32 CreateNewFile(const std::string& path, FSRef& file)
{
    const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor < 0)
        return errno == EEXIST ? SInt32(dupFNErr) : SInt32(ioErr);
    close(descriptor);
    if (!FSGetPathRef(ShortString(path), file)) {
        unlink(path.c_str());
        return ioErr;
    }
    return noErr;
}

std::string DatedCopyPath(const std::string& folder, const std::string& prefix, const std::string& suffix)
{
    const time_t now = time_t(Clock::WallSeconds());
    struct tm local {};
    localtime_r(&now, &local);
    char stamp[32];
    strftime(stamp, sizeof stamp, "%Y-%m-%d %H.%M.%S", &local);
    for (int number = 1; number < 1000; ++number) {
        std::string candidate = folder + "/" + prefix + stamp;
        if (number > 1)
            candidate += " " + std::to_string(number);
        candidate += suffix + std::string(kSheetExtension);
        struct stat info;
        if (lstat(candidate.c_str(), &info) != 0)
            return candidate;
    }
    return {};
}

std::string ConflictCopyPath(const std::string& sheetPath)
{
    return DatedCopyPath(sheetPath.substr(0, sheetPath.rfind('/')), SheetBaseName(sheetPath) + " (conflict ", ")");
}

}  // namespace brindlet
