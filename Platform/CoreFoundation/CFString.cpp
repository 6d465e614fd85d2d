/*
 * Implements the string API over CFStringObject, whose text is a vector of UTF-16 code units plus
 * a mutable flag, an optional UTF-8 text for constants and a cached hash. Creation decodes bytes
 * into units through CFDecodeUTF8 or CFDecodeBytes, and reading encodes units back through
 * CFEncodeUnits. Constants made by CFSTR are interned in a process-wide table behind a shared
 * mutex, with a per-thread cache of recent lookups in front of it. Comparison and search work on
 * raw code units; case-insensitive modes first lowercase both sides with a mapping that keeps
 * every unit count, so offsets found in folded text are offsets in the original. Every edit goes
 * through AsMutableString, and a null result from it means the call changes nothing.
 */
#include "CFStringInternal.h"

#include "CFDataInternal.h"
#include "CFStringEncodingConverters.h"
#include "CFStringFormat.h"

#include <Support/Diagnostics.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>
#include <locale.h>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <vector>
#include <wctype.h>

namespace {

const CFStringObject* AsString(CFTypeRef cf)
{
    // Null when cf is not a string object; every caller here checks for that before reading units.
    return CFStringObjectOf(cf);
}

CFStringObject* AsMutableString(CFMutableStringRef s, const char* operation)
{
    // The operation name is passed along with the object; each editing call below treats a null
    // answer as "make no change".
    return CFRuntimeEditable(CFStringObjectOf(s), operation, "string");
}

bool IsHighSurrogate(char16_t u)
{
    // Surrogate ranges: a high unit 0xD800–0xDBFF must be followed by a low unit 0xDC00–0xDFFF to
    // form one supplementary code point.
    return u >= 0xD800 && u <= 0xDBFF;
}
bool IsLowSurrogate(char16_t u)
{
    return u >= 0xDC00 && u <= 0xDFFF;
}

locale_t UnicodeLocale()
{
    // C.UTF-8 is built into the C library and carries the Unicode case tables.
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    // Created once, on first use. Callers must handle a null locale, which MapCase does by leaving
    // non-ASCII characters unchanged.
    return locale;
}

enum class CaseMapping { Lower, Upper };

char32_t MapCase(char32_t c, CaseMapping mapping)
{
    // ASCII takes a table-free path: 'A' (0x41) plus 32 gives 'a' (0x61), and non-letters pass
    // through. Only code points from 0x80 upward consult the locale.
    if (c < 0x80) {
        if (mapping == CaseMapping::Lower && c >= 'A' && c <= 'Z')
            return c + 32;
        if (mapping == CaseMapping::Upper && c >= 'a' && c <= 'z')
            return c - 32;
        return c;
    }
    locale_t locale = UnicodeLocale();
    if (locale == static_cast<locale_t>(nullptr))
        return c;
    // The wide-character functions map one code point to one code point, so mappings that change
    // length (such as one character becoming two) cannot occur here.
    wint_t mapped = mapping == CaseMapping::Lower ? towlower_l(static_cast<wint_t>(c), locale)
                                                  : towupper_l(static_cast<wint_t>(c), locale);
    return static_cast<char32_t>(mapped);
}

// Maps every character's case, keeping the number of UTF-16 units so that
// ranges found in the mapped text are ranges of the original.
std::u16string MappedCase(std::u16string_view text, CaseMapping mapping)
{
    // Works on a copy in place, so the result always has exactly as many units as the input.
    std::u16string out(text);
    for (size_t i = 0; i < out.size(); ++i) {
        char16_t u = out[i];
        // A valid pair is decoded, mapped and re-encoded: 0xD801 0xDC00 gives 0x10000 + (1 << 10)
        // + 0 = 0x10400. If that maps to 0x10428, the new pair is 0xD801 and 0xDC00 + 0x28.
        if (IsHighSurrogate(u) && i + 1 < out.size() && IsLowSurrogate(out[i + 1])) {
            char32_t cp = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (out[i + 1] - 0xDC00);
            char32_t mapped = MapCase(cp, mapping);
            // The result is written back only if it still needs a pair, so the unit count is kept.
            // A mapping that leaves the supplementary range leaves the pair unchanged.
            if (mapped >= 0x10000 && mapped <= 0x10FFFF) {
                mapped -= 0x10000;
                out[i] = static_cast<char16_t>(0xD800 + (mapped >> 10));
                out[i + 1] = static_cast<char16_t>(0xDC00 + (mapped & 0x3FF));
            }
            // Skips the low half that was just consumed with the high half.
            ++i;
        } else if (!IsHighSurrogate(u) && !IsLowSurrogate(u)) {
            char32_t mapped = MapCase(u, mapping);
            // A single unit is replaced only by another non-surrogate BMP value. Lone surrogates
            // are never mapped and stay as they are.
            if (mapped < 0x10000 && !(mapped >= 0xD800 && mapped <= 0xDFFF))
                out[i] = static_cast<char16_t>(mapped);
        }
    }
    return out;
}

bool IsDigit(char16_t u)
{
    return u >= '0' && u <= '9';
}

CFComparisonResult Order(int difference)
{
    // Collapses any signed difference to the three comparison results.
    return difference < 0 ? kCFCompareLessThan : difference > 0 ? kCFCompareGreaterThan : kCFCompareEqualTo;
}

CFComparisonResult CompareUnits(std::u16string_view a, std::u16string_view b, bool numerically)
{
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        // In numeric mode, a run of digits on both sides is compared by its value rather than unit
        // by unit.
        if (numerically && IsDigit(a[i]) && IsDigit(b[j])) {
            size_t ei = i, ej = j;
            while (ei < a.size() && IsDigit(a[ei]))
                ++ei;
            while (ej < b.size() && IsDigit(b[ej]))
                ++ej;
            std::u16string_view da = a.substr(i, ei - i), db = b.substr(j, ej - j);
            // Leading zeros are dropped but one digit is kept, so "000" becomes "0". Runs that
            // differ only in zeros, such as "007" and "7", compare equal, and the scan goes on
            // after them.
            while (da.size() > 1 && da[0] == '0')
                da.remove_prefix(1);
            while (db.size() > 1 && db[0] == '0')
                db.remove_prefix(1);
            // With zeros gone, a longer run is a bigger number: "9" against "10" is 1 digit
            // against 2, so it is less. Runs of equal length compare digit by digit.
            if (da.size() != db.size())
                return da.size() < db.size() ? kCFCompareLessThan : kCFCompareGreaterThan;
            if (int c = da.compare(db))
                return Order(c);
            i = ei, j = ej;
            continue;
        }
        // Outside digit runs, units compare by numeric code-unit value, not by any locale
        // collation.
        if (a[i] != b[j])
            return a[i] < b[j] ? kCFCompareLessThan : kCFCompareGreaterThan;
        ++i, ++j;
    }
    // When one side is a prefix of the other, the longer side orders after the shorter one.
    if (i < a.size())
        return kCFCompareGreaterThan;
    if (j < b.size())
        return kCFCompareLessThan;
    return kCFCompareEqualTo;
}

// Finds `needle` in `haystack[start, start + count)`; answers the offset in
// `haystack` or npos.
size_t FindUnits(std::u16string_view haystack, std::u16string_view needle, size_t start, size_t count,
                 CFStringCompareFlags options)
{
    // An empty needle never matches. A needle longer than the window also fails here, which keeps
    // the anchored backwards subtraction below from wrapping around.
    if (needle.empty() || needle.size() > count)
        return std::u16string_view::npos;
    std::u16string foldedHaystack, foldedNeedle;
    std::u16string_view window = haystack.substr(start, count);
    // Both sides are folded to lowercase. MappedCase keeps lengths, so positions in the folded
    // window are positions in the original.
    if (options & kCFCompareCaseInsensitive) {
        foldedHaystack = MappedCase(window, CaseMapping::Lower);
        foldedNeedle = MappedCase(needle, CaseMapping::Lower);
        window = foldedHaystack;
        needle = foldedNeedle;
    }
    size_t found;
    const bool backwards = options & kCFCompareBackwards;
    if (options & kCFCompareAnchored) {
        // Anchored forward searches test only offset 0; anchored backward searches test only the
        // last needle-sized slot of the window.
        size_t at = backwards ? window.size() - needle.size() : 0;
        found = window.compare(at, needle.size(), needle) == 0 ? at : std::u16string_view::npos;
    } else {
        // Unanchored backward searches find the rightmost match that starts inside the window.
        found = backwards ? window.rfind(needle) : window.find(needle);
    }
    // The match offset is relative to the window, so start is added back to make it an offset into
    // haystack.
    return found == std::u16string_view::npos ? found : found + start;
}

bool IsWhitespace(char16_t u)
{
    // Covers the ASCII controls tab through carriage return, space, NEL, no-break space, and
    // several Unicode space and separator characters.
    switch (u) {
    case ' ':
    case '\t':
    case '\n':
    case '\r':
    case 0x0B:
    case 0x0C:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
        return true;
    default:
        // U+2000 through U+200A are the run of fixed-width space characters.
        return u >= 0x2000 && u <= 0x200A;
    }
}

// Answers whether the text was UTF-8; otherwise it was read as Mac Roman.
bool DecodeUTF8OrMacRoman(std::string_view text, std::u16string& units)
{
    // Any text that fails UTF-8 decoding falls back to Mac Roman, so this path always produces
    // some units.
    if (CFDecodeUTF8(text, units))
        return true;
    // Starts the fallback from empty, whatever the failed UTF-8 attempt left behind.
    units.clear();
    CFDecodeBytes(reinterpret_cast<const UInt8*>(text.data()), text.size(), kCFStringEncodingMacRoman, false, units);
    return false;
}

struct ConstantStringTable {
    // The transparent hash and std::equal_to<> let find take a string_view directly, without
    // building a std::string key for each lookup.
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    std::shared_mutex mutex;
    // Values are immortal objects that are never freed. Keys own the text that constantUTF8
    // pointers refer to.
    std::unordered_map<std::string, CFStringObject*, Hash, std::equal_to<>> strings;
};

ConstantStringTable& Constants()
{
    // Constants live for the whole process, so the table is never destroyed.
    static auto* table = new ConstantStringTable;
    return *table;
}

}  // namespace

// ---- the object ----

bool CFStringObject::Equals(const CFRuntimeObject& other) const
{
    // Equality is an exact comparison of code units, with no case or normalization folding.
    return units == static_cast<const CFStringObject&>(other).units;
}

CFHashCode CFStringObject::Hash() const
{
    // Mutable strings can change, so their hash is recomputed on every call rather than cached.
    if (isMutable)
        return CFStringHashUnits(units);
    // Zero stands for "not yet computed"; a text whose real hash is zero is recomputed on each
    // call. Relaxed ordering is enough because every thread computes the same value.
    CFHashCode hash = cachedHash.load(std::memory_order_relaxed);
    if (hash == 0) {
        hash = CFStringHashUnits(units);
        cachedHash.store(hash, std::memory_order_relaxed);
    }
    return hash;
}

CFStringRef CFStringObject::CopyDescription() const
{
    return new CFStringObject(units, false);
}

CFHashCode CFStringHashUnits(std::u16string_view text)
{
    // For each unit, the running 64-bit value is XORed with the unit and then multiplied by the
    // prime, and the result is truncated to CFHashCode.
    uint64_t hash = 1469598103934665603ULL;
    for (char16_t u : text) {
        hash ^= u;
        hash *= 1099511628211ULL;
    }
    return static_cast<CFHashCode>(hash);
}

std::u16string_view CFStringView(CFTypeRef cf)
{
    const CFStringObject* s = CFStringObjectOf(cf);
    // A non-string or null gives an empty view, so length and reading calls treat it as an empty
    // string.
    return s ? std::u16string_view(s->units) : std::u16string_view();
}

std::string CFStringToUTF8(CFTypeRef cf)
{
    const CFStringObject* s = CFStringObjectOf(cf);
    if (s == nullptr)
        return {};
    // Constants that were decoded as UTF-8 return their stored text directly, without re-encoding.
    if (s->constantUTF8 != nullptr)
        return s->constantUTF8;
    return CFEncodeUTF8(s->units);
}

CFStringRef CFStringCreateWithUTF16(std::u16string units)
{
    return new CFStringObject(std::move(units), false);
}

CFMutableStringRef CFStringCreateMutableWithUTF16(std::u16string units)
{
    return new CFStringObject(std::move(units), true);
}

CFStringRef CFStringCreateWithUTF8(std::string_view utf8)
{
    std::u16string units;
    // Invalid UTF-8 yields null here. CFStringCreateWithUTF8OrMacRoman below never fails.
    if (!CFDecodeUTF8(utf8, units))
        return nullptr;
    return CFStringCreateWithUTF16(std::move(units));
}

CFStringRef CFStringCreateWithUTF8OrMacRoman(std::string_view text)
{
    std::u16string units;
    DecodeUTF8OrMacRoman(text, units);
    return CFStringCreateWithUTF16(std::move(units));
}

CFTypeID CFStringGetTypeID()
{
    return kCFRuntimeTypeString;
}

// ---- constants ----

namespace {

// The constants this thread asked for lately, by where their text lay: a
// key asked for again from the same literal (a decoder reads the same
// keys for every row of a sheet) is found without hashing it or taking the
// table's lock. The text is compared too, so a buffer that held another
// text there is looked up afresh. The slots are many and spread by a
// multiplicative hash, since literals lie a few bytes apart and two keys a
// decoder reads in turn that shared a slot would each miss at every row.
struct RecentConstant {
    const char* data = nullptr;
    CFStringObject* constant = nullptr;
};
constexpr int kRecentConstantsBits = 10;
constexpr size_t kRecentConstants = size_t(1) << kRecentConstantsBits;
// Each thread has its own 1024 slots, so the cache needs no lock.
thread_local RecentConstant recentConstants[kRecentConstants];

RecentConstant& RecentSlot(std::string_view text)
{
    const uint64_t address = reinterpret_cast<uintptr_t>(text.data());
    // The length is folded into the top 16 bits, so two literals at the same address with
    // different lengths usually land in different slots.
    const uint64_t mixed = (address ^ (uint64_t(text.size()) << 48)) * 0x9E3779B97F4A7C15ULL;
    // The top 10 bits of the multiplied value pick the slot, which is always in [0, 1024).
    return recentConstants[mixed >> (64 - kRecentConstantsBits)];
}

}  // namespace

CFStringRef CFSTR(std::string_view text)
{
    RecentConstant& recent = RecentSlot(text);
    // A hit needs the same pointer and the same text. A buffer reused for a different key
    // therefore falls through to the table lookup.
    if (recent.data == text.data() && recent.constant != nullptr &&
        std::string_view(recent.constant->constantUTF8) == text)
        return recent.constant;
    ConstantStringTable& table = Constants();
    {
        // Readers share the lock. Most calls find an existing constant here without excluding
        // other threads.
        std::shared_lock lock(table.mutex);
        auto it = table.strings.find(text);
        if (it != table.strings.end()) {
            // Only constants kept as their UTF-8 text can be compared so.
            if (it->second->constantUTF8 != nullptr)
                recent = RecentConstant{text.data(), it->second};
            return it->second;
        }
    }
    // The table is searched again under the exclusive lock, because another thread may have
    // inserted the same text between the two locks.
    std::unique_lock lock(table.mutex);
    auto it = table.strings.find(text);
    if (it != table.strings.end())
        return it->second;
    std::u16string units;
    // Text that is not valid UTF-8 is decoded as Mac Roman and gets no constantUTF8. Such a
    // constant never enters the recent cache and returns null from CFStringGetCStringPtr.
    const bool utf8 = DecodeUTF8OrMacRoman(text, units);
    auto* constant = new CFStringObject(std::move(units), false, /*immortal*/ true);
    auto entry = table.strings.emplace(std::string(text), constant).first;
    if (utf8)
        constant->constantUTF8 = entry->first.c_str();  // nodes of the table never move
    return constant;
}

CFStringRef CFSTR(const char* text)
{
    // A null pointer gives the constant for the empty string rather than failing.
    return CFSTR(std::string_view(text ? text : ""));
}

// ---- creating ----

CFStringRef CFStringCreateWithBytes(CFAllocatorRef, const UInt8* bytes, CFIndex numBytes, CFStringEncoding encoding,
                                    Boolean isExternalRepresentation)
{
    // A negative length is rejected before it is cast to size_t, where it would become huge.
    if (numBytes < 0)
        return nullptr;
    std::u16string units;
    if (!CFDecodeBytes(bytes, static_cast<size_t>(numBytes), encoding, isExternalRepresentation, units))
        return nullptr;
    return CFStringCreateWithUTF16(std::move(units));
}

CFStringRef CFStringCreateWithPascalString(CFAllocatorRef alloc, ConstStr255Param pStr, CFStringEncoding encoding)
{
    if (pStr == nullptr)
        return nullptr;
    // Byte 0 is the length (0–255), and the text starts at byte 1.
    return CFStringCreateWithBytes(alloc, pStr + 1, pStr[0], encoding, false);
}

CFStringRef CFStringCreateWithCString(CFAllocatorRef alloc, const char* cStr, CFStringEncoding encoding)
{
    if (cStr == nullptr)
        return nullptr;
    return CFStringCreateWithBytes(alloc, reinterpret_cast<const UInt8*>(cStr), static_cast<CFIndex>(std::strlen(cStr)),
                                   encoding, false);
}

CFStringRef CFStringCreateWithCharacters(CFAllocatorRef, const UniChar* chars, CFIndex numChars)
{
    // A null pointer is accepted only for zero characters, which gives an empty string.
    if (numChars < 0 || (numChars > 0 && chars == nullptr))
        return nullptr;
    return CFStringCreateWithUTF16(
        std::u16string(reinterpret_cast<const char16_t*>(chars), static_cast<size_t>(numChars)));
}

CFStringRef CFStringCreateFromExternalRepresentation(CFAllocatorRef alloc, CFDataRef data, CFStringEncoding encoding)
{
    const CFDataObject* object = CFDataObjectOf(data);
    if (object == nullptr)
        return nullptr;
    return CFStringCreateWithBytes(alloc, object->bytes.data(), static_cast<CFIndex>(object->bytes.size()), encoding,
                                   true);
}

CFStringRef CFStringCreateCopy(CFAllocatorRef, CFStringRef theString)
{
    const CFStringObject* s = AsString(theString);
    if (s == nullptr)
        return nullptr;
    // An immutable string cannot change, so the copy is the same object with one more retain. A
    // mutable string gets a new immutable snapshot.
    if (!s->isMutable)
        return static_cast<CFStringRef>(CFRetain(s));
    return new CFStringObject(s->units, false);
}

CFStringRef CFStringCreateWithSubstring(CFAllocatorRef, CFStringRef str, CFRange range)
{
    const CFStringObject* s = AsString(str);
    if (s == nullptr)
        return nullptr;
    size_t start, count;
    // The range is clamped to the string's length, so an oversized range yields the available tail
    // instead of failing.
    CFRuntimeClampRange(range, s->units.size(), &start, &count);
    return new CFStringObject(std::u16string_view(s->units).substr(start, count), false);
}

CFStringRef CFStringCreateWithCountedFormat(CFAllocatorRef, CFDictionaryRef, CFStringRef format, CFIndex argumentCount,
                                            ...)
{
    const CFStringObject* f = AsString(format);
    if (f == nullptr)
        return nullptr;
    va_list arguments;
    va_start(arguments, argumentCount);
    std::u16string out;
    // A negative argument count is treated as zero.
    CFFormatAppendCounted(out, f->units, arguments, size_t(std::max<CFIndex>(argumentCount, 0)));
    va_end(arguments);
    return CFStringCreateWithUTF16(std::move(out));
}

CFStringRef CFStringCreateWithFormatAndArguments(CFAllocatorRef, CFDictionaryRef, CFStringRef format, va_list arguments)
{
    const CFStringObject* f = AsString(format);
    if (f == nullptr)
        return nullptr;
    std::u16string out;
    CFFormatAppend(out, f->units, arguments);
    return CFStringCreateWithUTF16(std::move(out));
}

CFStringRef CFStringCreateStringWithValidatedFormat(CFAllocatorRef alloc, CFDictionaryRef formatOptions,
                                                    CFStringRef validFormatSpecifiers, CFStringRef format,
                                                    CFErrorRef* errorPtr, ...)
{
    va_list arguments;
    va_start(arguments, errorPtr);
    CFStringRef result = CFStringCreateStringWithValidatedFormatAndArguments(
        alloc, formatOptions, validFormatSpecifiers, format, errorPtr, arguments);
    va_end(arguments);
    return result;
}

CFStringRef CFStringCreateStringWithValidatedFormatAndArguments(CFAllocatorRef, CFDictionaryRef,
                                                                CFStringRef validFormatSpecifiers, CFStringRef format,
                                                                CFErrorRef* errorPtr, va_list arguments)
{
    // The error output is cleared before anything else, including the early null return.
    if (errorPtr)
        *errorPtr = nullptr;
    const CFStringObject* f = AsString(format);
    const CFStringObject* valid = AsString(validFormatSpecifiers);
    if (f == nullptr || valid == nullptr)
        return nullptr;
    std::u16string out;
    const std::u16string_view validUnits(valid->units);
    CFFormatAppendValidated(out, f->units, arguments, &validUnits);
    return CFStringCreateWithUTF16(std::move(out));
}

CFStringRef CFStringCreateWithFileSystemRepresentation(CFAllocatorRef, const char* buffer)
{
    if (buffer == nullptr)
        return nullptr;
    return CFStringCreateWithUTF8(buffer);
}

CFMutableStringRef CFStringCreateMutable(CFAllocatorRef, CFIndex)
{
    return CFStringCreateMutableWithUTF16({});
}

CFMutableStringRef CFStringCreateMutableCopy(CFAllocatorRef, CFIndex, CFStringRef theString)
{
    return CFStringCreateMutableWithUTF16(std::u16string(CFStringView(theString)));
}

// ---- reading ----

CFIndex CFStringGetLength(CFStringRef theString)
{
    return static_cast<CFIndex>(CFStringView(theString).size());
}

UniChar CFStringGetCharacterAtIndex(CFStringRef theString, CFIndex idx)
{
    std::u16string_view units = CFStringView(theString);
    // Out-of-range indexes answer 0 rather than failing.
    if (idx < 0 || static_cast<size_t>(idx) >= units.size())
        return 0;
    return units[static_cast<size_t>(idx)];
}

void CFStringGetCharacters(CFStringRef theString, CFRange range, UniChar* buffer)
{
    std::u16string_view units = CFStringView(theString);
    size_t start, count;
    CFRuntimeClampRange(range, units.size(), &start, &count);
    // Copies count units after clamping, so the buffer must hold at least the clamped range.
    if (buffer != nullptr && count > 0)
        std::memcpy(buffer, units.data() + start, count * sizeof(UniChar));
}

const UniChar* CFStringGetCharactersPtr(CFStringRef theString)
{
    const CFStringObject* s = AsString(theString);
    return s ? reinterpret_cast<const UniChar*>(s->units.c_str()) : nullptr;
}

const char* CFStringGetCStringPtr(CFStringRef theString, CFStringEncoding encoding)
{
    const CFStringObject* s = AsString(theString);
    // Only constants that kept UTF-8 text can hand out a C string pointer; every other string
    // answers null.
    if (s == nullptr || s->constantUTF8 == nullptr)
        return nullptr;
    if (encoding == kCFStringEncodingUTF8)
        return s->constantUTF8;
    const std::string_view text(s->constantUTF8);
    // All-ASCII text is byte-identical in ASCII, Mac Roman, ISO Latin 1 and Windows Latin 1, so
    // the same pointer serves those four encodings.
    bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    bool asciiCompatible = encoding == kCFStringEncodingASCII || encoding == kCFStringEncodingMacRoman ||
                           encoding == kCFStringEncodingISOLatin1 || encoding == kCFStringEncodingWindowsLatin1;
    return ascii && asciiCompatible ? s->constantUTF8 : nullptr;
}

CFIndex CFStringGetBytes(CFStringRef theString, CFRange range, CFStringEncoding encoding, UInt8 lossByte,
                         Boolean isExternalRepresentation, UInt8* buffer, CFIndex maxBufLen, CFIndex* usedBufLen)
{
    std::u16string_view units = CFStringView(theString);
    size_t start, count;
    CFRuntimeClampRange(range, units.size(), &start, &count);
    CFEncodeResult result =
        CFEncodeUnits(units.substr(start, count), encoding, lossByte, isExternalRepresentation, buffer, maxBufLen);
    if (usedBufLen)
        *usedBufLen = result.bytesUsed;
    // Returns units converted; the number of bytes written goes through usedBufLen.
    return result.charactersConverted;
}

Boolean CFStringGetCString(CFStringRef theString, char* buffer, CFIndex bufferSize, CFStringEncoding encoding)
{
    if (buffer == nullptr || bufferSize <= 0)
        return false;
    buffer[0] = '\0';
    const CFStringObject* s = AsString(theString);
    if (s == nullptr)
        return false;
    // One byte is held back for the terminator. With bufferSize 4 and "abcd" in ASCII, only 3
    // characters fit, so the call answers false and leaves an empty string.
    CFEncodeResult result =
        CFEncodeUnits(s->units, encoding, 0, false, reinterpret_cast<UInt8*>(buffer), bufferSize - 1);
    if (result.charactersConverted != static_cast<CFIndex>(s->units.size())) {
        buffer[0] = '\0';
        return false;
    }
    // bytesUsed is at most bufferSize - 1, so the terminator always lands inside the buffer.
    buffer[result.bytesUsed] = '\0';
    return true;
}

Boolean CFStringGetPascalString(CFStringRef theString, StringPtr buffer, CFIndex bufferSize, CFStringEncoding encoding)
{
    if (buffer == nullptr || bufferSize <= 0)
        return false;
    buffer[0] = 0;
    const CFStringObject* s = AsString(theString);
    if (s == nullptr)
        return false;
    // Byte 0 holds the length, so at most 255 bytes of text fit even in a larger buffer.
    CFIndex room = std::min<CFIndex>(bufferSize - 1, 255);
    CFEncodeResult result = CFEncodeUnits(s->units, encoding, 0, false, buffer + 1, room);
    if (result.charactersConverted != static_cast<CFIndex>(s->units.size()))
        return false;
    // On failure, buffer[0] stays 0 from the start, so the result reads as an empty Pascal string.
    buffer[0] = static_cast<unsigned char>(result.bytesUsed);
    return true;
}

Boolean CFStringGetFileSystemRepresentation(CFStringRef string, char* buffer, CFIndex maxBufLen)
{
    return CFStringGetCString(string, buffer, maxBufLen, kCFStringEncodingUTF8);
}

CFIndex CFStringGetMaximumSizeOfFileSystemRepresentation(CFStringRef string)
{
    // UTF-8 bound plus one byte for the terminator that CFStringGetFileSystemRepresentation
    // writes.
    return CFStringGetMaximumSizeForEncoding(CFStringGetLength(string), kCFStringEncodingUTF8) + 1;
}

CFDataRef CFStringCreateExternalRepresentation(CFAllocatorRef, CFStringRef theString, CFStringEncoding encoding,
                                               UInt8 lossByte)
{
    const CFStringObject* s = AsString(theString);
    if (s == nullptr || !CFEncodingIsSupported(encoding))
        return nullptr;
    // The first pass measures; the size it reports is then used to allocate exactly enough bytes
    // for the second pass, which writes them.
    CFEncodeResult needed = CFEncodeUnits(s->units, encoding, lossByte, true, nullptr, 0);
    // Returns null when the encoding cannot represent every unit. That measuring pass used no
    // buffer, so nothing was written.
    if (needed.charactersConverted != static_cast<CFIndex>(s->units.size()))
        return nullptr;
    CFByteVector bytes(static_cast<size_t>(needed.bytesUsed));
    CFEncodeUnits(s->units, encoding, lossByte, true, bytes.data(), needed.bytesUsed);
    return CFDataCreateWithVector(std::move(bytes), false);
}

CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding)
{
    switch (encoding) {
    case kCFStringEncodingUTF8:
        // One UTF-16 unit encodes to at most 3 UTF-8 bytes; a surrogate pair is 2 units giving 4
        // bytes, which is within 6.
        return length * 3;
    case kCFStringEncodingUTF16:
    case kCFStringEncodingUTF16BE:
    case kCFStringEncodingUTF16LE:
        return length * 2;
    default:
        // Every other encoding is counted at one byte per unit.
        return length;
    }
}

CFStringEncoding CFStringGetSystemEncoding()
{
    return kCFStringEncodingMacRoman;
}

Boolean CFStringIsEncodingAvailable(CFStringEncoding encoding)
{
    return CFEncodingIsSupported(encoding);
}

SInt32 CFStringGetIntValue(CFStringRef str)
{
    std::u16string_view units = CFStringView(str);
    size_t i = 0;
    while (i < units.size() && IsWhitespace(units[i]))
        ++i;
    bool negative = false;
    // At most one sign is accepted, and only a '-' makes the value negative.
    if (i < units.size() && (units[i] == '-' || units[i] == '+'))
        negative = units[i++] == '-';
    int64_t value = 0;
    bool overflow = false;
    for (; i < units.size() && IsDigit(units[i]); ++i) {
        value = value * 10 + (units[i] - '0');
        // Digit collection stops once the value passes 2147483648, so the 64-bit accumulator
        // cannot overflow however many digits follow.
        if (value > int64_t(INT_MAX) + 1) {
            overflow = true;
            break;
        }
    }
    if (negative)
        value = -value;
    // Results saturate: "99999999999" answers INT_MAX. "-2147483648" reaches exactly 2147483648,
    // is negated and answers INT_MIN unchanged.
    if (overflow || value > INT_MAX)
        return negative ? INT_MIN : INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<SInt32>(value);
}

double CFStringGetDoubleValue(CFStringRef str)
{
    std::u16string_view units = CFStringView(str);
    size_t i = 0;
    while (i < units.size() && IsWhitespace(units[i]))
        ++i;
    std::string ascii;
    // Only the ASCII prefix is collected; the first non-ASCII unit ends the number text.
    for (; i < units.size() && units[i] < 0x80; ++i)
        ascii.push_back(static_cast<char>(units[i]));
    const char* begin = ascii.c_str();
    // A leading '+' is skipped by hand, because from_chars does not accept it.
    if (*begin == '+')
        ++begin;
    double value = 0.0;
    auto [end, error] = std::from_chars(begin, ascii.c_str() + ascii.size(), value);
    (void)end;
    if (error == std::errc::result_out_of_range)
        return value;
    // from_chars parses the longest valid prefix, so "3.5kg" gives 3.5. Text with no number at all
    // gives 0.0.
    return error == std::errc() ? value : 0.0;
}

// ---- comparing and searching ----

CFComparisonResult CFStringCompareWithOptions(CFStringRef theString1, CFStringRef theString2, CFRange rangeToCompare,
                                              CFStringCompareFlags compareOptions)
{
    std::u16string_view a = CFStringView(theString1);
    size_t start, count;
    // The range restricts only the first string; the second is always compared whole.
    CFRuntimeClampRange(rangeToCompare, a.size(), &start, &count);
    a = a.substr(start, count);
    std::u16string_view b = CFStringView(theString2);
    const bool numerically = compareOptions & kCFCompareNumerically;
    if (compareOptions & kCFCompareCaseInsensitive) {
        // Both sides are lowercased before comparison, so "ABC" and "abc" compare equal.
        std::u16string la = MappedCase(a, CaseMapping::Lower), lb = MappedCase(b, CaseMapping::Lower);
        return CompareUnits(la, lb, numerically);
    }
    return CompareUnits(a, b, numerically);
}

CFComparisonResult CFStringCompare(CFStringRef theString1, CFStringRef theString2, CFStringCompareFlags compareOptions)
{
    return CFStringCompareWithOptions(theString1, theString2, CFRangeMake(0, CFStringGetLength(theString1)),
                                      compareOptions);
}

Boolean CFStringFindWithOptions(CFStringRef theString, CFStringRef stringToFind, CFRange rangeToSearch,
                                CFStringCompareFlags searchOptions, CFRange* result)
{
    std::u16string_view haystack = CFStringView(theString);
    std::u16string_view needle = CFStringView(stringToFind);
    size_t start, count;
    CFRuntimeClampRange(rangeToSearch, haystack.size(), &start, &count);
    size_t found = FindUnits(haystack, needle, start, count, searchOptions);
    if (found == std::u16string_view::npos)
        return false;
    if (result)
        *result = CFRangeMake(static_cast<CFIndex>(found), static_cast<CFIndex>(needle.size()));
    return true;
}

CFRange CFStringFind(CFStringRef theString, CFStringRef stringToFind, CFStringCompareFlags compareOptions)
{
    // This range is returned unchanged when nothing matches, giving kCFNotFound and length 0.
    CFRange result = CFRangeMake(kCFNotFound, 0);
    CFStringFindWithOptions(theString, stringToFind, CFRangeMake(0, CFStringGetLength(theString)), compareOptions,
                            &result);
    return result;
}

Boolean CFStringHasPrefix(CFStringRef theString, CFStringRef prefix)
{
    std::u16string_view s = CFStringView(theString), p = CFStringView(prefix);
    // An empty prefix answers false, not true.
    return !p.empty() && s.substr(0, p.size()) == p;
}

Boolean CFStringHasSuffix(CFStringRef theString, CFStringRef suffix)
{
    std::u16string_view s = CFStringView(theString), p = CFStringView(suffix);
    return !p.empty() && s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

// ---- editing ----

void CFStringAppend(CFMutableStringRef theString, CFStringRef appendedString)
{
    if (CFStringObject* s = AsMutableString(theString, "CFStringAppend")) {
        std::u16string_view added = CFStringView(appendedString);
        // When a string is appended to itself, the text is copied first, because growing the
        // buffer could invalidate a view into that same buffer.
        if (static_cast<const void*>(appendedString) == static_cast<const void*>(theString))
            s->units += std::u16string(added);
        else
            s->units += added;
    }
}

void CFStringAppendCharacters(CFMutableStringRef theString, const UniChar* chars, CFIndex numChars)
{
    if (CFStringObject* s = AsMutableString(theString, "CFStringAppendCharacters")) {
        if (chars != nullptr && numChars > 0)
            s->units.append(reinterpret_cast<const char16_t*>(chars), static_cast<size_t>(numChars));
    }
}

void CFStringAppendPascalString(CFMutableStringRef theString, ConstStr255Param pStr, CFStringEncoding encoding)
{
    if (CFStringObject* s = AsMutableString(theString, "CFStringAppendPascalString")) {
        std::u16string units;
        // The Pascal bytes start after the length byte; nothing is appended if decoding fails.
        if (pStr != nullptr && CFDecodeBytes(pStr + 1, pStr[0], encoding, false, units))
            s->units += units;
    }
}

void CFStringAppendCString(CFMutableStringRef theString, const char* cStr, CFStringEncoding encoding)
{
    if (CFStringObject* s = AsMutableString(theString, "CFStringAppendCString")) {
        std::u16string units;
        if (cStr != nullptr &&
            CFDecodeBytes(reinterpret_cast<const UInt8*>(cStr), std::strlen(cStr), encoding, false, units))
            s->units += units;
    }
}

void CFStringAppendCountedFormat(CFMutableStringRef theString, CFDictionaryRef, CFStringRef format,
                                 CFIndex argumentCount, ...)
{
    if (CFStringObject* s = AsMutableString(theString, "CFStringAppendFormat")) {
        // The text is formatted into a separate buffer and appended only afterwards, so a format
        // that is the target string itself is read in its old state.
        std::u16string formatUnits(CFStringView(format));
        std::u16string formatted;
        va_list arguments;
        va_start(arguments, argumentCount);
        CFFormatAppendCounted(formatted, formatUnits, arguments, size_t(std::max<CFIndex>(argumentCount, 0)));
        va_end(arguments);
        s->units += formatted;
    }
}

void CFStringAppendFormatAndArguments(CFMutableStringRef theString, CFDictionaryRef, CFStringRef format,
                                      va_list arguments)
{
    if (CFStringObject* s = AsMutableString(theString, "CFStringAppendFormat")) {
        std::u16string formatUnits(CFStringView(format));
        std::u16string formatted;
        CFFormatAppend(formatted, formatUnits, arguments);
        s->units += formatted;
    }
}

void CFStringReplace(CFMutableStringRef theString, CFRange range, CFStringRef replacement)
{
    if (CFStringObject* s = AsMutableString(theString, "CFStringReplace")) {
        size_t start, count;
        CFRuntimeClampRange(range, s->units.size(), &start, &count);
        // The replacement is copied before the edit, because replacement may be theString itself
        // and a view into it would change during the replace.
        s->units.replace(start, count, std::u16string(CFStringView(replacement)));
    }
}

void CFStringInsert(CFMutableStringRef str, CFIndex idx, CFStringRef insertedStr)
{
    // An insert is a replace of a zero-length range at idx; like every range here, idx is clamped.
    CFStringReplace(str, CFRangeMake(idx, 0), insertedStr);
}

void CFStringDelete(CFMutableStringRef theString, CFRange range)
{
    if (CFStringObject* s = AsMutableString(theString, "CFStringDelete")) {
        size_t start, count;
        CFRuntimeClampRange(range, s->units.size(), &start, &count);
        s->units.erase(start, count);
    }
}

void CFStringReplaceAll(CFMutableStringRef theString, CFStringRef replacement)
{
    if (CFStringObject* s = AsMutableString(theString, "CFStringReplaceAll"))
        s->units = std::u16string(CFStringView(replacement));
}

CFIndex CFStringFindAndReplace(CFMutableStringRef theString, CFStringRef stringToFind, CFStringRef replacementString,
                               CFRange rangeToSearch, CFStringCompareFlags compareOptions)
{
    CFStringObject* s = AsMutableString(theString, "CFStringFindAndReplace");
    std::u16string needle(CFStringView(stringToFind));
    // An empty needle would match everywhere, so the call answers 0 replacements.
    if (s == nullptr || needle.empty())
        return 0;
    std::u16string replacement(CFStringView(replacementString));
    size_t start, count;
    CFRuntimeClampRange(rangeToSearch, s->units.size(), &start, &count);

    // Case is folded once for the whole range where folding keeps every
    // offset (it nearly always does); otherwise each search folds its own.
    std::u16string folded;
    std::u16string_view haystack = s->units;
    CFStringCompareFlags searchOptions = compareOptions;
    if (compareOptions & kCFCompareCaseInsensitive) {
        std::u16string foldedRange = MappedCase(haystack.substr(start, count), CaseMapping::Lower);
        std::u16string foldedNeedle = MappedCase(needle, CaseMapping::Lower);
        // The folded text is used only if folding kept both lengths. The search then runs on a
        // copy whose range is folded, with the case flag removed because the text is already
        // folded.
        if (foldedRange.size() == count && foldedNeedle.size() == needle.size()) {
            folded = s->units;
            folded.replace(start, count, foldedRange);
            haystack = folded;
            needle = std::move(foldedNeedle);
            searchOptions &= ~kCFCompareCaseInsensitive;
        }
    }

    // Collect the matches first (left to right, or right to left when asked
    // to search backwards), then build the new text in one pass.
    std::vector<size_t> matches;
    const bool backwards = compareOptions & kCFCompareBackwards;
    size_t low = start, high = start + count;
    // Forward searches move low past each match, so matches never overlap: "aaaa" with "aa" gives
    // 0 and 2. Backward searches cut high at each match: "aaa" gives 1, then the window [0,1) is
    // too short.
    while (high > low) {
        size_t found = FindUnits(haystack, needle, low, high - low, searchOptions);
        if (found == std::u16string::npos)
            break;
        matches.push_back(found);
        // An anchored search makes at most one replacement.
        if (compareOptions & kCFCompareAnchored)
            break;
        if (backwards)
            high = found;
        else
            low = found + needle.size();
    }
    if (matches.empty())
        return 0;
    if (backwards)
        std::reverse(matches.begin(), matches.end());
    std::u16string result;
    result.reserve(s->units.size() + matches.size() * replacement.size());
    size_t copied = 0;
    for (size_t at : matches) {
        // Offsets come from the folded copy and are applied to the original units. This is valid
        // because both have the same length.
        result.append(s->units, copied, at - copied);
        result.append(replacement);
        copied = at + needle.size();
    }
    result.append(s->units, copied, std::u16string::npos);
    s->units = std::move(result);
    return static_cast<CFIndex>(matches.size());
}

void CFStringTrimWhitespace(CFMutableStringRef theString)
{
    if (CFStringObject* s = AsMutableString(theString, "CFStringTrimWhitespace")) {
        size_t first = 0, last = s->units.size();
        // Trims from both ends. An all-whitespace string becomes empty because first reaches last.
        while (first < last && IsWhitespace(s->units[first]))
            ++first;
        while (last > first && IsWhitespace(s->units[last - 1]))
            --last;
        s->units = s->units.substr(first, last - first);
    }
}

void CFStringLowercase(CFMutableStringRef theString, CFLocaleRef)
{
    if (CFStringObject* s = AsMutableString(theString, "CFStringLowercase"))
        s->units = MappedCase(s->units, CaseMapping::Lower);
}

void CFStringUppercase(CFMutableStringRef theString, CFLocaleRef)
{
    if (CFStringObject* s = AsMutableString(theString, "CFStringUppercase"))
        s->units = MappedCase(s->units, CaseMapping::Upper);
}

void CFStringInitInlineBuffer(CFStringRef str, CFStringInlineBuffer* buf, CFRange range)
{
    std::u16string_view units = CFStringView(str);
    size_t start, count;
    CFRuntimeClampRange(range, units.size(), &start, &count);
    // The pointer addresses the start of the whole string, and rangeToBuffer holds the offset. The
    // pointer stays valid only while the string is neither edited nor freed.
    buf->theString = str;
    buf->rangeToBuffer = CFRangeMake(static_cast<CFIndex>(start), static_cast<CFIndex>(count));
    buf->directUniCharBuffer = reinterpret_cast<const UniChar*>(units.data());
    buf->directCStringBuffer = nullptr;
    // The buffered range starts empty, and the C-string buffer is always null here.
    buf->bufferedRangeStart = buf->bufferedRangeEnd = 0;
}
