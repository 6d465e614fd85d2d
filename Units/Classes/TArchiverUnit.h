// The keyed archive in which every object tree of the system is stored:
// sheets, single cards, preferences that hold objects and sheet thumbnails.
// An archive is one mutable dictionary; objects write their keys into it,
// children become nested dictionaries in the ordered list under
// "system.objects", and the whole is written to a file as an XML property
// list and read back.
//
// Files are outside data: a value of the wrong kind reads as absent (the
// typed default, or nil), so a damaged or hand-edited sheet never crashes
// its reader.
#pragma once

#include <Units/Utilities/CGUtilities.h>
#include <Units/Utilities/ShortString.h>

#include <CoreGraphics/CoreGraphics.h>
#include <CoreServices/CoreServices.h>

#include <string>
#include <string_view>
#include <vector>

// The answer of Load when the file cannot be read as an archive.
inline constexpr SInt32 kArchiverFileError = fnfErr;

// A key of an archive, as a short string's text (longer text is cut as a
// short string cuts it). The key is viewed, not copied: a decoder reads the
// same literal keys for every row of a sheet, and a key that stays where its
// literal lies is found among the recent constants without hashing (CFSTR).
class ArchiveKey {
public:
    ArchiveKey(const char* text) : ArchiveKey(std::string_view(text != nullptr ? text : "")) {}
    ArchiveKey(std::string_view text) : text_(ShortString::CutAtCharacter(text, ShortString::kCapacity)) {}
    template <size_t Capacity>
    ArchiveKey(const BasicShortString<Capacity>& text) : text_(text.View())
    {}

    std::string_view View() const { return text_; }
    bool IsEmpty() const { return text_.empty(); }
    // The key followed by `suffix` (a point's ".x"), as a short string.
    ShortString operator+(std::string_view suffix) const { return ShortString(text_) + suffix; }

private:
    std::string_view text_;
};

class TArchiver {
public:
    // An empty archive, with no file.
    static TArchiver* Create();
    // An archive over a mutable copy of `dictionary` (nested dictionaries and
    // lists are shared, not copied); an empty archive for nil.
    static TArchiver* CreateWithDictionary(CFDictionaryRef dictionary);
    // An empty archive that remembers `file`; Load reads it.
    static TArchiver* CreateWithFile(const FSRef& file);

    // Frees the archiver at once (archivers are not reference counted).
    void Release();

    FSRef GetFile() const { return file_; }
    void SetContext(void* context) { context_ = context; }
    void* GetContext() const { return context_; }
    // The archive's dictionary, not retained for the caller.
    CFTypeRef CFType() const { return archive_; }
    // The number of keys.
    SInt32 Count() const;

    // Reads the remembered file: 0 on success; -43 when it cannot be read,
    // keeping the current contents, or when it is not an archive (not a
    // property list, or not a dictionary), leaving an empty archive.
    SInt32 Load();
    // Takes `root` (one reference passes) as the property list Load would
    // have read from the remembered file, and answers as Load does.
    SInt32 LoadPropertyList(CFTypeRef root);
    // Writes the archive to the file atomically: 0 on success, -43 when the
    // file cannot be named or the archive cannot be written as a property
    // list, otherwise the status of the write.
    SInt32 Save(const FSRef& file);
    SInt32 Save();

    // Children.
    void AppendArchive(TArchiver* child);
    void SetArchive(ArchiveKey key, TArchiver* child);
    // A new archiver over a copy of the child at `index` of "system.objects",
    // with this archiver's context; nil when there is no such child
    // dictionary. The caller releases it.
    TArchiver* CopyArchive(SInt32 index) const;
    // The same for the dictionary under `key` (a path allowed, see GetValue).
    TArchiver* CopyArchive(ArchiveKey key) const;
    // The number of child archives minus 1; -1 when there are none.
    SInt32 Limit() const;
    // The child at `index` of "system.objects" as it is stored (a
    // dictionary, or whatever a file put there), borrowed; nil past the end.
    CFTypeRef GetChildValue(SInt32 index) const;
    // Appends a value to "system.objects" exactly as given: an archive kept
    // as it was read goes back this way.
    void AppendChildValue(CFTypeRef value);
    // Sets every entry of `values` as it stands, whatever its key.
    void SetValues(CFDictionaryRef values);

    // Plain values. SetValue ignores nil and always uses the key as given.
    // GetValue resolves a key beginning with "/" as a path
    // ("/system.objects/0/title"); the value is borrowed.
    void SetValue(ArchiveKey key, CFTypeRef value);
    CFTypeRef GetValue(ArchiveKey key) const;
    CFTypeRef CopyValue(ArchiveKey key) const;
    CFStringRef CopyStringValue(ArchiveKey key) const;
    CFMutableStringRef CopyMutableStringValue(ArchiveKey key) const;
    void Remove(ArchiveKey key);
    bool ContainsKey(ArchiveKey key) const;

    // Typed values; a missing key or a value of another kind reads as the
    // default (false, 0, 0.0, an empty text, nil).
    void SetBooleanValue(ArchiveKey key, bool value);
    bool GetBooleanValue(ArchiveKey key) const;
    void SetIntegerValue(ArchiveKey key, SInt32 value);
    SInt32 GetIntegerValue(ArchiveKey key) const;
    void SetFloatValue(ArchiveKey key, Float32 value);
    Float32 GetFloatValue(ArchiveKey key) const;
    void SetStringValue(ArchiveKey key, const ShortString& text);
    ShortString GetStringValue(ArchiveKey key) const;
    void SetDataValue(ArchiveKey key, UInt32 size, const void* bytes);
    // Copies the stored bytes only when there are exactly `size` of them.
    bool GetDataValue(ArchiveKey key, void* dest, size_t size) const;
    template <typename T>
    bool GetDataValue(ArchiveKey key, T* dest) const
    {
        return GetDataValue(key, dest, sizeof(T));
    }
    void SetImageValue(ArchiveKey key, CGImageRef image);
    // The first image of the stored data; nil when absent or not an image.
    CGImageRef CopyImageValue(ArchiveKey key) const;
    void SetPointValue(ArchiveKey key, CGPoint point);
    CGPoint GetPointValue(ArchiveKey key) const;
    void SetSizeValue(ArchiveKey key, CGSize size);
    CGSize GetSizeValue(ArchiveKey key) const;
    void SetRectValue(ArchiveKey key, CGRect rect);
    CGRect GetRectValue(ArchiveKey key) const;
    void SetRangeValue(ArchiveKey key, CFRange range);
    CFRange GetRangeValue(ArchiveKey key) const;
    // A file as its POSIX path; read back as a reference, all zero when the
    // key is missing or the path names nothing.
    void SetFileRefValue(ArchiveKey key, const FSRef& file);
    FSRef GetFileRefValue(ArchiveKey key) const;
    // A colour as four 32-bit floats under key + ".red", ".green", ".blue"
    // and ".alpha".
    void SetColorValue(ArchiveKey key, const ATSURGBAlphaColor& color);
    ATSURGBAlphaColor GetColorValue(ArchiveKey key) const;
    // Whether the value under the key is of that kind.
    bool IsStringValue(ArchiveKey key) const;
    bool IsNumberValue(ArchiveKey key) const;
    bool IsDataValue(ArchiveKey key) const;

    // The archive as XML property-list data the caller releases; nil when
    // it holds something a property list cannot.
    CFDataRef CopyXMLData() const;
    // Takes the child archives out ("system.objects").
    void RemoveArchivedObjects();
    // Prints the archive's dictionary to standard error.
    void Show() const;

    // Reading with a record of the keys asked for (plain keys through any
    // getter or ContainsKey), so that a decoder's caller can tell which
    // keys the decoder does not know.
    void RecordReads();
    // The entries whose keys were not asked for since RecordReads, leaving
    // out the class name and the child list; nil when there are none. The
    // caller releases the dictionary.
    CFDictionaryRef CopyUnreadValues() const;

private:
    explicit TArchiver(CFMutableDictionaryRef archive);
    ~TArchiver();
    TArchiver(const TArchiver&) = delete;
    TArchiver& operator=(const TArchiver&) = delete;

    CFTypeRef GetNestedValue(ArchiveKey path) const;
    // The list under "system.objects" in a form this archiver may edit.
    CFMutableArrayRef EditableChildList();

    CFMutableDictionaryRef archive_;
    // The child list this archiver made itself, so it is known to be mutable;
    // held, since it is recognised by its address.
    CFMutableArrayRef editableChildList_ = nullptr;
    void* context_ = nullptr;
    FSRef file_{};
    bool recordingReads_ = false;
    // The keys asked for since RecordReads, each once (CFSTR's constants,
    // one for each text).
    mutable std::vector<CFStringRef> readKeys_;
    void NoteRead(CFStringRef key) const;
};
