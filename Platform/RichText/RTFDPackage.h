// Flat RTFD: rich text with its attachments as one block of data, the form
// the platform hands RTFD around in (a text view's RTFDFromRange:, the
// pasteboard, a note page's archive). It is an RTFD folder serialized: the
// text as "TXT.rtf" and one file per attachment, which the text names in
// its \NeXTGraphic groups (RTFReader.h).
//
// The serialized folder: "rtfd", a 32-bit 0, then the folder as a file
// wrapper: 3 (a folder), the number of entries, each entry's name (its
// length, then its UTF-8 bytes), each entry's length, and the entries
// themselves, a file being 1, its length and its bytes. Numbers are 32-bit
// little-endian.
//
// Reading is outside data: the block, the number of entries, each name and
// each file have limits, a name is a plain file name (no "/", not "." or
// ".."; the wrapper's own "__@...@__" entries are passed over), names are
// unique, and lengths have to add up exactly. Data that begins with "{\rtf"
// is plain RTF and reads as a package without attachments.
#pragma once

#include <RichText/RTFReader.h>

#include <QByteArray>

#include <map>
#include <string>

inline constexpr size_t kRTFDMaximumSize = 64 * 1024 * 1024;
inline constexpr size_t kRTFDMaximumEntries = 1024;
inline constexpr size_t kRTFDMaximumNameBytes = 255;
// The name of the text in the folder.
inline constexpr char kRTFDTextFileName[] = "TXT.rtf";

// A document and the files its attachments name, by name.
struct RTFDPackage {
    RTFDocument document;
    std::map<std::u16string, QByteArray> files;
};

// Whether `bytes` begin as flat RTFD does (the magic alone).
bool RTFDIsFlatRTFD(const UInt8* bytes, size_t length);

// Reads flat RTFD (or plain RTF) into `package` (cleared first). Only the
// files an attachment names are kept; an attachment whose file is missing is
// dropped from the list (its U+FFFC stays, standing for nothing). False,
// with the reason in `reason` when given, for data that is neither.
bool RTFDReadPackage(const UInt8* bytes, size_t length, RTFDPackage& package, std::string* reason = nullptr);

// The flat RTFD of `package`: "TXT.rtf" (RTFWriteDocument), then each file
// an attachment names, once, in the order of the text. An attachment whose
// file the package lacks, or whose name is no plain file name, is written
// as text without its file.
QByteArray RTFDWritePackage(const RTFDPackage& package);

// A name fit for a file of the folder made of `name`: its last path
// component, without spaces around it, at most kRTFDMaximumNameBytes of
// UTF-8; "Attachment" when nothing is left or it is "." or "..".
std::u16string RTFDFileNameFor(std::u16string_view name);

// The characters from `from` up to `to` (clamped to the text) with their
// formats, the tables whole, the attachments among them and their files.
RTFDPackage RTFDPackageSubrange(const RTFDPackage& package, size_t from, size_t to);
