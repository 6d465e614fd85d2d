/*
 * Checks the CoreFoundation string layer through Google Test. It covers CFSTR interning of runtime
 * text, decoding and encoding across Mac Roman, Latin-1 and the UTF forms, Pascal and C string
 * size limits, reading characters and numbers, comparing, finding and editing. Most tests loop
 * over a table of cases and stream the case into the failure message, so a failing row names
 * itself. Strings are built and read back with MakeString, MakeMutableString and UTF8Of from
 * CFTestSupport. The only state shared between tests is the set of interned CFSTR constants.
 */
#include <CFTestSupport.h>
#include <Support/Diagnostics.h>

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdio>
#include <set>
#include <thread>
#include <vector>

TEST(CFSTR, OneTextIsOneConstantFromEveryThread)
{
    // Equal text must give the same pointer and different text a different one, and a non-ASCII
    // constant must read back as the same UTF-8.
    EXPECT_EQ(CFSTR("system.class"), CFSTR("system.class"));
    EXPECT_NE(CFSTR("system.class"), CFSTR("system.objects"));
    EXPECT_EQ(UTF8Of(CFSTR("Grüße")), "Grüße");

    // Eight threads race to intern the same new texts; all must get the same objects.
    constexpr int kThreads = 8;
    constexpr int kTexts = 200;
    // There is one row per thread and one slot per text index. Each thread writes only its own
    // row, so no lock is needed, and every write is visible once the threads are joined.
    std::vector<std::array<CFStringRef, kTexts>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &seen] {
            for (int i = 0; i < kTexts; ++i)
                seen[t][i] = CFSTR("race." + std::to_string(i));
        });
    }
    for (auto& thread : threads)
        thread.join();
    // Row 0 is the reference. A thread that got a different pointer for some text fails with that
    // text's index.
    for (int i = 0; i < kTexts; ++i)
        for (int t = 1; t < kThreads; ++t)
            ASSERT_EQ(seen[t][i], seen[0][i]) << "text " << i;
}

// A text asked for again from the same place is found quickly, but a
// buffer that holds another text at that place names that text's constant.
TEST(CFSTR, ABufferWrittenOverNamesItsNewText)
{
    struct Case {
        const char* first;
        const char* second;
    };
    // The cases are two different texts of equal length, the same text written twice, and a short
    // text replaced by a longer one. The overwritten buffer is thus checked whether or not its
    // length changes.
    const Case cases[] = {{"buffer.alpha", "buffer.gamma"}, {"buffer.one", "buffer.one"}, {"short", "longer.text"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " then " + c.second);
        char buffer[32] = {};
        std::snprintf(buffer, sizeof buffer, "%s", c.first);
        const CFStringRef first = CFSTR(buffer);
        // Asking again while the contents are unchanged must return the pointer from the first
        // call.
        EXPECT_EQ(CFSTR(buffer), first);
        std::snprintf(buffer, sizeof buffer, "%s", c.second);
        // After the overwrite, the same buffer address must name the second text's constant, not
        // the one found for the first text.
        EXPECT_EQ(CFSTR(buffer), CFSTR(c.second));
        EXPECT_EQ(UTF8Of(CFSTR(buffer)), c.second);
        // A string_view is interned by its own length of 4, not up to the NUL. This gives "buff"
        // for the first two cases and "long" for the third, each matched against a separately
        // built 4-character string.
        EXPECT_EQ(CFSTR(std::string_view(buffer, 4)), CFSTR(std::string(c.second, 4)));
    }
}

TEST(CFSTR, ConstantsSurviveReleaseAndAreImmutable)
{
    CFStringRef key = CFSTR("constant.key");
    // Releasing the constant twice must not free it, since it still reads back afterward.
    CFRelease(key);
    CFRelease(key);
    EXPECT_EQ(UTF8Of(key), "constant.key");

    // The capture is created before the append so that the diagnostic the append writes lands in
    // it.
    Diagnostics::Capture capture;
    // The const_cast only lets the call compile. The constant must stay unchanged and exactly one
    // diagnostic line must be written.
    CFStringAppend(const_cast<CFMutableStringRef>(key), CFSTR("x"));
    EXPECT_EQ(UTF8Of(key), "constant.key");
    EXPECT_EQ(capture.Lines().size(), 1u);
}

TEST(CFStringMacRoman, AllBytesRoundTrip)
{
    std::set<UniChar> characters;
    // Each byte value is decoded alone into a one-character string and then encoded back with a
    // one-byte buffer.
    for (int b = 0; b < 256; ++b) {
        UInt8 byte = static_cast<UInt8>(b);
        CFRef<CFStringRef> s(CFStringCreateWithBytes(nullptr, &byte, 1, kCFStringEncodingMacRoman, false));
        ASSERT_TRUE(s) << b;
        ASSERT_EQ(CFStringGetLength(s), 1);
        characters.insert(CFStringGetCharacterAtIndex(s, 0));
        UInt8 back = 0;
        CFIndex used = 0;
        // With loss byte 0 the call returns the number of characters converted, so 1 means the
        // character went back into exactly one byte.
        ASSERT_EQ(CFStringGetBytes(s, CFRangeMake(0, 1), kCFStringEncodingMacRoman, 0, false, &back, 1, &used), 1);
        EXPECT_EQ(used, 1);
        EXPECT_EQ(back, byte);
    }
    // 256 distinct characters means decoding is one-to-one, with no two bytes collapsing into the
    // same character.
    EXPECT_EQ(characters.size(), 256u) << "two bytes share a character";
}

TEST(CFStringMacRoman, KnownCharactersAndLoss)
{
    struct Case {
        const char* utf8;
        UInt8 byte;
    } cases[] = {{"é", 0x8E}, {"€", 0xDB}, {"ß", 0xA7}, {"—", 0xD1}, {"ﬁ", 0xDE}, {"ˇ", 0xFF}, {"A", 0x41}};
    for (const Case& c : cases) {
        CFRef<CFStringRef> s = MakeString(c.utf8);
        // Four bytes hold the single encoded byte plus the terminating NUL, which must follow it
        // immediately.
        char buffer[4] = {};
        ASSERT_TRUE(CFStringGetCString(s, buffer, sizeof buffer, kCFStringEncodingMacRoman)) << c.utf8;
        EXPECT_EQ(static_cast<UInt8>(buffer[0]), c.byte) << c.utf8;
        EXPECT_EQ(buffer[1], '\0');
    }

    // "a→b": the arrow has no Mac Roman byte.
    CFRef<CFStringRef> arrow = MakeString("a→b");
    UInt8 bytes[8] = {};
    CFIndex used = 0;
    // With '?' as the loss byte, the unmappable arrow becomes '?'. All 3 characters convert and
    // used is 3, giving "a?b".
    EXPECT_EQ(CFStringGetBytes(arrow, CFRangeMake(0, 3), kCFStringEncodingMacRoman, '?', false, bytes, 8, &used), 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), static_cast<size_t>(used)), "a?b");
    // With loss byte 0, conversion stops at the first unmappable character. Only 'a' converts, so
    // both the result and used are 1.
    EXPECT_EQ(CFStringGetBytes(arrow, CFRangeMake(0, 3), kCFStringEncodingMacRoman, 0, false, bytes, 8, &used), 1);
    EXPECT_EQ(used, 1);
    char cString[8];
    // C string conversion has no loss byte, so the arrow makes it fail, and the buffer must still
    // begin with a NUL afterward.
    EXPECT_FALSE(CFStringGetCString(arrow, cString, sizeof cString, kCFStringEncodingMacRoman));
    EXPECT_EQ(cString[0], '\0');
    Str255 pascal;
    EXPECT_FALSE(CFStringGetPascalString(arrow, pascal, sizeof pascal, kCFStringEncodingMacRoman));
}

TEST(CFStringEncodings, DecodingRejectsWhatTheEncodingCannotHold)
{
    struct Case {
        const char* name;
        std::string bytes;
        CFStringEncoding encoding;
        bool valid;
        CFIndex length;
    } cases[] = {
        {"plain UTF-8", "Grüße 日本", kCFStringEncodingUTF8, true, 8},
        {"UTF-8 outside the BMP", "\xF0\x9F\x98\x80", kCFStringEncodingUTF8, true, 2},
        {"truncated UTF-8", "ab\xE6\x97", kCFStringEncodingUTF8, false, 0},
        {"overlong UTF-8", "\xC0\xAF", kCFStringEncodingUTF8, false, 0},
        {"UTF-8 surrogate", "\xED\xA0\x80", kCFStringEncodingUTF8, false, 0},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", kCFStringEncodingUTF8, false, 0},
        {"high byte in ASCII", "caf\xE9", kCFStringEncodingASCII, false, 0},
        {"Latin-1", "caf\xE9", kCFStringEncodingISOLatin1, true, 4},
        {"Windows Latin-1 euro", "\x80", kCFStringEncodingWindowsLatin1, true, 1},
        {"odd UTF-16", std::string("\x00\x41\x00", 3), kCFStringEncodingUTF16BE, false, 0},
        {"UTF-16 with big-endian mark", std::string("\xFE\xFF\x00\x41", 4), kCFStringEncodingUTF16, true, 1},
        {"UTF-16 with little-endian mark", std::string("\xFF\xFE\x41\x00", 4), kCFStringEncodingUTF16, true, 1},
    };
    // The final false means the bytes are not read as an external representation. Invalid input
    // must yield null, and valid input must yield the expected length in UTF-16 units.
    for (const Case& c : cases) {
        CFRef<CFStringRef> s(CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(c.bytes.data()),
                                                     static_cast<CFIndex>(c.bytes.size()), c.encoding, false));
        EXPECT_EQ(s.get() != nullptr, c.valid) << c.name;
        if (s) {
            // Lengths count UTF-16 units. "Grüße 日本" gives 8, and the character outside the BMP
            // gives 2 as a surrogate pair. The UTF-16 inputs give 1 because the byte-order mark is
            // consumed, not counted.
            EXPECT_EQ(CFStringGetLength(s), c.length) << c.name;
        }
    }

    // Beyond length, two decodings are checked for content: Windows Latin-1 byte 0x80 must give
    // the euro sign, and the big-endian mark must be dropped, leaving "A".
    CFRef<CFStringRef> euro(CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>("\x80"), 1,
                                                    kCFStringEncodingWindowsLatin1, false));
    EXPECT_EQ(UTF8Of(euro), "€");
    CFRef<CFStringRef> bom(CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>("\xFE\xFF\x00\x41"), 4,
                                                   kCFStringEncodingUTF16, false));
    EXPECT_EQ(UTF8Of(bom), "A");
}

TEST(CFStringEncodings, ExternalRepresentationRoundTrips)
{
    CFRef<CFStringRef> text = MakeString("日本語 — Grüße 😀");
    for (CFStringEncoding encoding :
         {kCFStringEncodingUTF8, kCFStringEncodingUTF16, kCFStringEncodingUTF16BE, kCFStringEncodingUTF16LE}) {
        // Loss byte 0 means any unencodable character fails the call. UTF-8 and the three UTF-16
        // forms hold every character, so each must produce data that decodes back equal to the
        // original.
        CFRef<CFDataRef> data(CFStringCreateExternalRepresentation(nullptr, text, encoding, 0));
        ASSERT_TRUE(data) << encoding;
        CFRef<CFStringRef> back(CFStringCreateFromExternalRepresentation(nullptr, data, encoding));
        EXPECT_TRUE(CFEqual(back, text)) << encoding;
    }
    CFRef<CFDataRef> utf16(CFStringCreateExternalRepresentation(nullptr, text, kCFStringEncodingUTF16, 0));
    // Plain UTF-16 output begins with a byte-order mark, and a first byte of 0xFF shows it is
    // written little-endian.
    EXPECT_EQ(CFDataGetBytePtr(utf16)[0], 0xFF) << "UTF-16 starts with a little-endian mark";
    // Mac Roman has no bytes for the Japanese characters or the emoji, so with loss byte 0 no
    // representation is produced.
    EXPECT_FALSE(CFStringCreateExternalRepresentation(nullptr, text, kCFStringEncodingMacRoman, 0));
}

TEST(CFStringEncodings, LoneSurrogatesDoNotBreakConversion)
{
    // 0xD800 is a high surrogate with no low surrogate after it, which UTF-8 cannot encode.
    const UniChar units[] = {'a', 0xD800, 'b'};
    CFRef<CFStringRef> s(CFStringCreateWithCharacters(nullptr, units, 3));
    UInt8 buffer[16];
    CFIndex used = 0;
    // With loss byte 0, conversion stops before the lone surrogate and converts only 'a'. With '?'
    // the surrogate is replaced and all 3 characters convert.
    EXPECT_EQ(CFStringGetBytes(s, CFRangeMake(0, 3), kCFStringEncodingUTF8, 0, false, buffer, 16, &used), 1);
    EXPECT_EQ(CFStringGetBytes(s, CFRangeMake(0, 3), kCFStringEncodingUTF8, '?', false, buffer, 16, &used), 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), static_cast<size_t>(used)), "a?b");
}

TEST(CFStringConversions, PascalAndCStringLimits)
{
    // A Str255 keeps the length in its first byte, here 5, followed by the characters with no NUL.
    Str255 pascal = {5, 'h', 'e', 'l', 'l', 'o'};
    CFRef<CFStringRef> hello(CFStringCreateWithPascalString(nullptr, pascal, kCFStringEncodingMacRoman));
    EXPECT_EQ(UTF8Of(hello), "hello");

    Str255 out;
    ASSERT_TRUE(CFStringGetPascalString(hello, out, sizeof out, kCFStringEncodingMacRoman));
    EXPECT_EQ(out[0], 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out + 1), 5), "hello");
    // "hello" needs one length byte plus five characters, 6 bytes in all, so a size of 5 must
    // fail.
    EXPECT_FALSE(CFStringGetPascalString(hello, out, 5, kCFStringEncodingMacRoman)) << "no room for 5 characters";

    // A Str255 is 256 bytes, so 255 characters plus the length byte fit exactly. 256 characters
    // cannot be counted in one length byte.
    CFRef<CFStringRef> long256 = MakeString(std::string(256, 'x'));
    EXPECT_FALSE(CFStringGetPascalString(long256, out, sizeof out, kCFStringEncodingMacRoman));
    CFRef<CFStringRef> long255 = MakeString(std::string(255, 'x'));
    EXPECT_TRUE(CFStringGetPascalString(long255, out, sizeof out, kCFStringEncodingMacRoman));
    EXPECT_EQ(out[0], 255);

    char small[5];
    // A C string needs one byte more than its encoded text, so "hello" needs 6: a size of 5 fails
    // and 6 succeeds.
    EXPECT_FALSE(CFStringGetCString(hello, small, sizeof small, kCFStringEncodingUTF8)) << "no room for the NUL";
    char fits[6];
    EXPECT_TRUE(CFStringGetCString(hello, fits, sizeof fits, kCFStringEncodingUTF8));
    EXPECT_STREQ(fits, "hello");

    // Non-ASCII UTF-8 needs more bytes than characters.
    CFRef<CFStringRef> umlaut = MakeString("ü");
    char two[2];
    // "ü" takes two UTF-8 bytes, so with the NUL it needs 3.
    EXPECT_FALSE(CFStringGetCString(umlaut, two, sizeof two, kCFStringEncodingUTF8));
    char three[3];
    EXPECT_TRUE(CFStringGetCString(umlaut, three, sizeof three, kCFStringEncodingUTF8));
}

TEST(CFStringReading, CharactersRangesAndInlineBuffer)
{
    CFRef<CFStringRef> s = MakeString("a😀b");
    ASSERT_EQ(CFStringGetLength(s), 4);  // UTF-16 units
    // The emoji fills indices 1 and 2 as a surrogate pair, and index 1 holds its high surrogate.
    // This moves 'b' to index 3, and index 4, one past the end, reads as 0.
    EXPECT_EQ(CFStringGetCharacterAtIndex(s, 1), 0xD83D);
    EXPECT_EQ(CFStringGetCharacterAtIndex(s, 3), 'b');
    EXPECT_EQ(CFStringGetCharacterAtIndex(s, 4), 0) << "outside the string";

    // Range (1,2) takes exactly the pair and so gives back the whole emoji. Range (3,100) starts
    // at 'b' and runs far past the length of 4.
    CFRef<CFStringRef> sub(CFStringCreateWithSubstring(nullptr, s, CFRangeMake(1, 2)));
    EXPECT_EQ(UTF8Of(sub), "😀");
    CFRef<CFStringRef> clipped(CFStringCreateWithSubstring(nullptr, s, CFRangeMake(3, 100)));
    EXPECT_EQ(UTF8Of(clipped), "b") << "a range past the end is cut, not read";

    // Index 100 holds 'Z', with 'a' before it and 'b' at indices 101 to 200.
    CFRef<CFStringRef> longText = MakeString(std::string(100, 'a') + "Z" + std::string(100, 'b'));
    CFStringInlineBuffer buffer;
    // Inline buffer indices count from the start of the range, not the string. Index 50 is string
    // index 100 ('Z'), 99 is string index 149 ('b'), and 100 lies past the range length, so it
    // reads as 0.
    CFStringInitInlineBuffer(longText, &buffer, CFRangeMake(50, 100));
    EXPECT_EQ(CFStringGetCharacterFromInlineBuffer(&buffer, 50), 'Z');
    EXPECT_EQ(CFStringGetCharacterFromInlineBuffer(&buffer, 99), 'b');
    EXPECT_EQ(CFStringGetCharacterFromInlineBuffer(&buffer, 100), 0);
}

TEST(CFStringReading, IntegerAndDoubleValues)
{
    struct Case {
        const char* text;
        SInt32 integer;
        double real;
    } cases[] = {
        {"42", 42, 42.0},
        {"  -17xyz", -17, -17.0},
        {"+8", 8, 8.0},
        {"abc", 0, 0.0},
        {"", 0, 0.0},
        {"3.75", 3, 3.75},
        {"99999999999", INT_MAX, 99999999999.0},
        {"-99999999999", INT_MIN, -99999999999.0},
        {"1e3", 1, 1000.0},
    };
    // Integer parsing skips leading spaces, accepts a sign, and stops at the first non-digit. It
    // clamps to INT_MAX or INT_MIN on overflow, and text without digits, including empty text,
    // gives 0. Double parsing also reads the fraction and exponent: "3.75" gives 3 and 3.75, and
    // "1e3" gives 1 and 1000.
    for (const Case& c : cases) {
        CFRef<CFStringRef> s = MakeString(c.text);
        EXPECT_EQ(CFStringGetIntValue(s), c.integer) << c.text;
        EXPECT_DOUBLE_EQ(CFStringGetDoubleValue(s), c.real) << c.text;
    }
}

TEST(CFStringComparing, CompareOptions)
{
    struct Case {
        const char* a;
        const char* b;
        CFStringCompareFlags options;
        CFComparisonResult expected;
    } cases[] = {
        {"abc", "abc", 0, kCFCompareEqualTo},
        {"abc", "abd", 0, kCFCompareLessThan},
        {"abc", "ab", 0, kCFCompareGreaterThan},
        {"B", "a", 0, kCFCompareLessThan},  // by UTF-16 value
        {"ABC", "abc", kCFCompareCaseInsensitive, kCFCompareEqualTo},
        {"ÄRGER", "ärger", kCFCompareCaseInsensitive, kCFCompareEqualTo},
        {"B", "a", kCFCompareCaseInsensitive, kCFCompareGreaterThan},
        {"file9", "file10", 0, kCFCompareGreaterThan},
        {"file9", "file10", kCFCompareNumerically, kCFCompareLessThan},
        {"file010", "file10", kCFCompareNumerically, kCFCompareEqualTo},
    };
    // Without options, the comparison is by UTF-16 value, so "B" (0x42) sorts before "a" (0x61).
    // Case-insensitively it sorts after. The numeric option compares digit runs by value: 9 sorts
    // before 10 even though '9' is greater than '1', and "010" equals "10".
    for (const Case& c : cases) {
        CFRef<CFStringRef> a = MakeString(c.a), b = MakeString(c.b);
        EXPECT_EQ(CFStringCompare(a, b, c.options), c.expected) << c.a << " vs " << c.b;
    }
}

TEST(CFStringComparing, FindWithOptions)
{
    // In this 15-unit text, "one" is at 0 and 8, "Two" is at 4 and "two" is at 12.
    CFRef<CFStringRef> text = MakeString("one Two one two");
    struct Case {
        const char* needle;
        CFStringCompareFlags options;
        CFIndex location;  // kCFNotFound when absent
    } cases[] = {
        {"one", 0, 0},
        {"one", kCFCompareBackwards, 8},
        {"two", 0, 12},
        {"two", kCFCompareCaseInsensitive, 4},
        {"Two", kCFCompareAnchored, kCFNotFound},
        {"two", kCFCompareAnchored | kCFCompareBackwards, 12},
        {"three", 0, kCFNotFound},
        {"", 0, kCFNotFound},
    };
    // Anchored alone requires a match at the start, so "Two" is absent. Combined with backwards,
    // it requires a match at the end and finds "two" at 12. An empty needle finds nothing.
    for (const Case& c : cases) {
        CFRef<CFStringRef> needle = MakeString(c.needle);
        EXPECT_EQ(CFStringFind(text, needle, c.options).location, c.location) << c.needle << " " << c.options;
    }
    CFRange found;
    // Range (1,14) skips the "one" at 0 and finds the one at 8. Range (1,9) ends at index 9, one
    // short of the 8-to-10 match.
    EXPECT_TRUE(CFStringFindWithOptions(text, CFSTR("one"), CFRangeMake(1, 14), 0, &found));
    EXPECT_EQ(found.location, 8);
    EXPECT_FALSE(CFStringFindWithOptions(text, CFSTR("one"), CFRangeMake(1, 9), 0, &found)) << "must fit the range";
    EXPECT_TRUE(CFStringHasPrefix(text, CFSTR("one ")));
    EXPECT_TRUE(CFStringHasSuffix(text, CFSTR("two")));
    // An empty prefix counts as absent, just as the empty needle finds nothing.
    EXPECT_FALSE(CFStringHasPrefix(text, CFSTR("")));
}

TEST(CFStringEditing, MutableOperations)
{
    // Capacity 0 means the mutable string has no maximum length.
    CFRef<CFMutableStringRef> s(CFStringCreateMutable(nullptr, 0));
    CFStringAppend(s, CFSTR("Hello"));
    CFStringAppendCString(s, " wörld", kCFStringEncodingUTF8);
    Str255 bang = {1, '!'};
    CFStringAppendPascalString(s, bang, kCFStringEncodingMacRoman);
    EXPECT_EQ(UTF8Of(s), "Hello wörld!");

    CFStringInsert(s, 0, CFSTR(">> "));
    // After the insert the text is ">> Hello wörld!". Range (3,6) removes "Hello " at indices 3 to
    // 8.
    CFStringDelete(s, CFRangeMake(3, 6));
    EXPECT_EQ(UTF8Of(s), ">> wörld!");
    CFStringReplace(s, CFRangeMake(0, 2), CFSTR("<<"));
    EXPECT_EQ(UTF8Of(s), "<< wörld!");
    CFStringAppend(s, s);  // appending itself doubles it
    EXPECT_EQ(UTF8Of(s), "<< wörld!<< wörld!");

    CFRef<CFMutableStringRef> caret = MakeMutableString("^1 and ^1, ^2 and ^10");
    // Matches are taken left to right without overlap. "^10" begins with "^1", so it is the third
    // match and becomes "A0", while "^2" is left untouched.
    EXPECT_EQ(CFStringFindAndReplace(caret, CFSTR("^1"), CFSTR("A"), CFRangeMake(0, CFStringGetLength(caret)), 0), 3);
    EXPECT_EQ(UTF8Of(caret), "A and A, ^2 and A0");

    CFRef<CFMutableStringRef> overlap = MakeMutableString("aaaa");
    // "aaaa" holds three overlapping "aa", but only those at 0 and 2 are replaced, giving a count
    // of 2 and "bb".
    EXPECT_EQ(CFStringFindAndReplace(overlap, CFSTR("aa"), CFSTR("b"), CFRangeMake(0, 4), 0), 2);
    EXPECT_EQ(UTF8Of(overlap), "bb");

    CFRef<CFMutableStringRef> spaced = MakeMutableString(" \t Grüße\n ");
    // Spaces, tabs and newlines are removed from both ends only.
    CFStringTrimWhitespace(spaced);
    EXPECT_EQ(UTF8Of(spaced), "Grüße");
    // With a null locale, uppercasing turns "ü" into "Ü" but keeps "ß". Lowercasing then restores
    // the trimmed text.
    CFStringUppercase(spaced, nullptr);
    EXPECT_EQ(UTF8Of(spaced), "GRÜßE");
    CFStringLowercase(spaced, nullptr);
    EXPECT_EQ(UTF8Of(spaced), "grüße");
}

TEST(CFStringEditing, CopiesAreIndependent)
{
    CFRef<CFMutableStringRef> original = MakeMutableString("one");
    // The immutable copy must keep the text the original had at copy time, and the mutable copy
    // must be separate storage. Later appends to one leave the others unchanged.
    CFRef<CFStringRef> copy(CFStringCreateCopy(nullptr, original));
    CFRef<CFMutableStringRef> mutableCopy(CFStringCreateMutableCopy(nullptr, 0, original));
    CFStringAppend(original, CFSTR(" two"));
    CFStringAppend(mutableCopy, CFSTR(" three"));
    EXPECT_EQ(UTF8Of(copy), "one");
    EXPECT_EQ(UTF8Of(original), "one two");
    EXPECT_EQ(UTF8Of(mutableCopy), "one three");

    // An immutable string's copy may be the string itself, with one more count.
    CFRef<CFStringRef> immutable = MakeString("same");
    CFRef<CFStringRef> again(CFStringCreateCopy(nullptr, immutable));
    EXPECT_TRUE(CFEqual(again, immutable));
}

TEST(CFStringTypes, WrongKindsReadAsAbsent)
{
    // A value of another kind passed where a string is expected (as from a
    // hand-edited file) reads as an empty string instead of crashing.
    SInt32 n = 5;
    CFRef<CFNumberRef> number(CFNumberCreate(nullptr, kCFNumberSInt32Type, &n));
    // The cast makes a number reach the string functions. Each must then answer as for an empty
    // string: length 0, integer 0 and a failed C string conversion. A null string likewise reads 0
    // at index 0.
    CFStringRef notAString = reinterpret_cast<CFStringRef>(number.get());
    EXPECT_EQ(CFStringGetLength(notAString), 0);
    EXPECT_EQ(CFStringGetIntValue(notAString), 0);
    char buffer[8];
    EXPECT_FALSE(CFStringGetCString(notAString, buffer, sizeof buffer, kCFStringEncodingUTF8));
    EXPECT_EQ(CFStringGetCharacterAtIndex(nullptr, 0), 0);
}
