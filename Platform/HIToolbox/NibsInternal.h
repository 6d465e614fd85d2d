// What the files of the nib reader share: the object behind IBNibRef, reading
// property-list values, the kinds of views a nib may hold, and the checks
// every object passes before it is built.
#pragma once

#include "Nibs.h"

#include <CoreFoundation/CFRef.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
struct OpaqueIBNibRef {
    std::string name;  // "<name>.nib", for messages
    CFRef<CFBundleRef> bundle;
    CFRef<CFDictionaryRef> top;
    CFDictionaryRef objects = nullptr;  // the top's "Objects"
};

namespace nibs {

// ---- reading property-list values (nil or another type reads as absent) ----

bool IsOf(CFTypeRef value, CFTypeID type);
CFDictionaryRef AsDictionary(CFTypeRef value);
CFArrayRef AsArray(CFTypeRef value);
CFStringRef AsString(CFTypeRef value);
CFDataRef AsData(CFTypeRef value);
std::optional<bool> BooleanOf(CFTypeRef value);
// An integer written as one (a real is not an integer here).
std::optional<SInt64> IntegerOf(CFTypeRef value);
std::optional<double> NumberOf(CFTypeRef value);
// Four printable ASCII characters.
std::optional<OSType> FourCharsOf(CFTypeRef value);
// A command id: four characters or an unsigned 32-bit integer.
std::optional<UInt32> CommandOf(CFTypeRef value);
// [x, y, width, height]: coordinates within ±32767, sizes within 0…32767.
std::optional<HIRect> FrameOf(CFTypeRef value);
CFTypeRef Value(CFDictionaryRef dictionary, std::string_view key);
std::string Quoted(std::string_view text);
std::string FourCharsText(OSType code);

// ---- the kinds of views ----

// The kinds registered besides the standard ones (IBRegisterNibViewKind).
std::map<OSType, IBNibViewKind>& ExtraKinds();
bool IsStandardKind(OSType kind);
// The keys a view of the kind takes besides the common ones.
std::vector<std::string> KindKeys(OSType kind);

// ---- the checks (NibsChecks.cpp) ----

// Parses a nib's bytes: its top dictionary (a new reference, its
// "Objects" a dictionary), or nil with the reason.
CFDictionaryRef ParseNib(const void* bytes, size_t length, std::string* why);
// Every problem of a nib's bytes, one line each (IBLintNibData).
std::vector<std::string> LintTop(std::string_view nibName, const void* bytes, size_t length);
// The object of a type by name, checked; an error status otherwise (with
// warnings for the problems found).
OSStatus FindObject(IBNibRef nib, CFStringRef name, const char* type, CFDictionaryRef* outObject);

// ---- the live references (Nibs.cpp) ----

IBNibRef AsNib(IBNibRef nib);

}  // namespace nibs
