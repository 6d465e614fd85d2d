// A dictionary read from a property-list file and written back to it: the
// helper reads the desktop program's preferences file through it. The
// dictionary is the file's contents, mutable in depth.
//
// The file is outside data: only a regular file of at most the preferences
// limit is read (a pipe, a device or a folder is refused without being
// opened for long, so a reader never waits on one), and anything but a
// dictionary reads as nothing. Such a file answers -43 (fnfErr) and leaves
// the dictionary empty; nothing is written about it, the caller decides.
#pragma once

#include <Units/Classes/TDictionaryUnit.h>

#include <CoreServices/CoreServices.h>

// What Create answers for a file that cannot be read or parsed.
inline constexpr SInt32 kPropertyListFileError = fnfErr;

class TPropertyList : public TTypeDictionary {
    BRINDLET_CLASS(TPropertyList, TTypeDictionary)

public:
    // The dictionary of `file`, which the object keeps: `status` is 0 when
    // the file was read, kPropertyListFileError otherwise (the dictionary is
    // then empty). The caller releases the object.
    static TPropertyList* Create(const FSRef& file, SInt32& status);

    // Writes the dictionary as an XML property list to the file
    // (atomically, as every file the user owns): the status of the write, 0
    // when written, -1 when nothing could be written.
    SInt32 Save(const FSRef& file);
    SInt32 Save();
    using TDictionary::Save;
    // Makes the file `name` in `folder` (type and creator "????") unless it
    // exists, and saves into it. The status of the making or of the save.
    SInt32 SaveAs(CFStringRef name, const FSRef& folder);
    FSRef GetFile() const { return file_; }

protected:
    TPropertyList() = default;

private:
    // Reads the file into the dictionary; 0 or kPropertyListFileError.
    SInt32 Read();

    FSRef file_{};
};
