// Sheet files as both programs meet them: which files of a folder are
// sheets, what tells a file's contents apart, where a file lies, and the
// reading and writing of a sheet's archive. The desktop program reads and
// writes sheets; the helper only reads them.
//
// A sheet file ("<name>.brproj") is one keyed archive, an XML property
// list: the cards as the archive's indexed children in layer order and the
// thumbnail as PNG data under "image" (plus what a later version adds,
// which travels unchanged).
#pragma once

#include <CoreServices/CoreServices.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class TArchiver;

namespace brindlet {

inline constexpr std::string_view kSheetExtension = ".brproj";

// Whether the name ends in the sheet extension (and is more than it).
bool HasSheetExtension(std::string_view name);
// The one sheet filter, by name: not hidden (which leaves out the
// temporaries of our own writer and of sync programs), the sheet
// extension, and not the copy a sync program makes of a file changed in
// two places ("Work (Office conflicted copy 2011-05-03).brproj", "Work
// (conflicted copy 2011-05-03 101500).brproj",
// "Work.sync-conflict-20110503-101500-ABCDEF1.brproj"; caseless). The
// desktop program's own "<name> (conflict <date>).brproj" holds the user's
// version of a sheet and is a sheet like any other.
bool IsSheetFileName(std::string_view name);
// The filter on a file: its name passes and it is a regular file (a
// symbolic link counts as what it points to); folders, pipes and devices
// never are sheets.
bool IsSheetFile(const std::string& path);
// The sheets of a folder (not of its subfolders), sorted by name. Empty
// when the folder cannot be listed.
std::vector<std::string> ListSheetFiles(const std::string& folder);
// The name without its folder and the sheet extension.
std::string SheetBaseName(const std::string& path);

// The path with symbolic links and ".." resolved; empty when it does not exist.
std::string CanonicalPath(const std::string& path);
// Whether `file` lies in `folder` or a folder below it, decided on the
// canonical paths of both (symbolic links and ".." resolved).
bool IsFileInsideFolder(const FSRef& file, const FSRef& folder);
// Whether the path lies on removable media (under /media or /run/media, or
// on a mount whose block device says it is removable): such a sheet
// folder comes and goes with its volume.
bool IsRemovableMediaPath(const std::string& path);

// The identity of a file's current contents as the file system tells it
// (modification time to the nanosecond, size, inode); empty when the file
// cannot be read. Two equal stamps mean nobody wrote the file in between.
std::string CopyFileStamp(const FSRef& file);

// Reads the file's archive: a loaded archiver the caller releases, and the
// stamp of the contents it holds (read before them, and read again when the
// file changed meanwhile, so that a later save never passes over a write it
// did not see); nil when the file is no archive.
// A sheet the program is about to open (read ahead, see below) is taken
// from what was read ahead when the file is unchanged since.
TArchiver* ReadSheetArchive(const FSRef& file, std::string& stamp);

// Reads ahead, on a thread of its own, the sheet whose path `findPath`
// gives on that thread (empty for none): the file is read as
// ReadSheetArchive reads it and parsed, while the program goes on
// starting, and the memory its cards will take is made resident. The first
// two reads of that file (the sheet strip's cell, for its thumbnail, and
// the load) take a parse each, waiting for it if need be, when the file's
// stamp is still the one read; the reads of other files wait for the first
// parse, and every later read reads the file itself. Once per program.
void ReadSheetAhead(std::function<std::string()> findPath);
// The program has loaded its libraries and started its threads: the
// memory the sheet's cards will take may be made resident now. (Before,
// mapping a library or a thread's stack would wait for it.)
void LetSheetReadAheadPrepareMemory();
// What was read ahead and not taken goes (waiting for the thread).
void EndSheetReadAhead();
// Writes the archive to the file in one atomic step (the old contents stay
// whole until the new ones are complete): the status, 0 on success.
SInt32 WriteSheetArchive(TArchiver* archive, const FSRef& file);

// Makes the empty file `path`, never replacing anything: noErr and its
// reference, dupFNErr when the name is taken, ioErr otherwise.
SInt32 CreateNewFile(const std::string& path, FSRef& file);
// "<folder>/<prefix>2026-12-11 10.30.05<suffix>.brproj" at the local time
// of the clock, made unique with a number after the time when that name is
// taken; empty when none is free.
std::string DatedCopyPath(const std::string& folder, const std::string& prefix, const std::string& suffix);
// "<name> (conflict 2026-12-11 10.30.05).brproj" beside the sheet: where
// the desktop program keeps its version of a sheet another program changed.
std::string ConflictCopyPath(const std::string& sheetPath);

}  // namespace brindlet
