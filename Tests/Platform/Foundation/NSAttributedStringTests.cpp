// Attributed strings: made from text or from RTF data, and what they keep.
#include <CFTestSupport.h>

#include <Foundation/Foundation.h>
#include <RichText/RTFReader.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace {

struct Releaser {
    void operator()(NSObject* object) const { object->release(); }
};
using Owned = std::unique_ptr<NSAttributedString, Releaser>;

}  // namespace

TEST(NSAttributedString, MadeFromTextKeepsACopy)
{
    auto text = MakeMutableString("Grüße 😀");
    Owned string(NSAttributedString::newWithString(text));
    ASSERT_TRUE(string);
    CFStringAppend(text, CFSTR(" later"));
    EXPECT_EQ(UTF8Of(string->string()), "Grüße 😀");
    EXPECT_EQ(string->length(), 8u) << "counted in UTF-16 units";
    EXPECT_STREQ(string->className(), "NSAttributedString");
    NSAutoreleasePool* pool = NSAutoreleasePool::newPool();
    EXPECT_EQ(string->description()->UTF8String(), "Grüße 😀");
    pool->drain();

    Owned empty(NSAttributedString::newWithString(nullptr));
    ASSERT_TRUE(empty);
    EXPECT_EQ(UTF8Of(empty->string()), "");
    EXPECT_EQ(empty->length(), 0u);
}

TEST(NSAttributedString, MadeFromRTFHoldsItsPlainText)
{
    struct Row {
        const char* label;
        std::string rtf;
        std::optional<std::string> text;  // nullopt: refused
    };
    const Row rows[] = {
        {"plain", "{\\rtf1 Hello}", "Hello"},
        {"formatting is dropped", "{\\rtf1{\\fonttbl{\\f0 Helvetica;}}\\f0\\b bold\\b0  plain}", "bold plain"},
        {"paragraphs and tabs", "{\\rtf1 one\\par two\\tab three}", "one\ntwo\tthree"},
        {"characters by number", "{\\rtf1\\uc1 \\u8364?\\'e9}", "€é"},
        {"an empty document", "{\\rtf1}", ""},
        {"not RTF", "Hello", std::nullopt},
        {"no bytes", "", std::nullopt},
        {"nested as deep as allowed",
         "{\\rtf1" + std::string(kRTFMaximumGroupDepth - 1, '{') + "deep" + std::string(kRTFMaximumGroupDepth, '}'),
         "deep"},
        {"nested deeper",
         "{\\rtf1" + std::string(kRTFMaximumGroupDepth, '{') + "deep" + std::string(kRTFMaximumGroupDepth + 1, '}'),
         std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Owned string(NSAttributedString::newWithRTF(MakeData(row.rtf)));
        ASSERT_EQ(bool(string), row.text.has_value());
        if (string) {
            EXPECT_EQ(UTF8Of(string->string()), *row.text);
            EXPECT_EQ(string->length(), NSUInteger(CFStringGetLength(string->string())));
        }
    }
}

TEST(NSAttributedString, NilAndForeignDataMakeNothing)
{
    EXPECT_EQ(NSAttributedString::newWithRTF(nullptr), nullptr);
    const auto text = MakeString("{\\rtf1 Hello}");
    EXPECT_EQ(NSAttributedString::newWithRTF(static_cast<CFDataRef>(static_cast<const void*>(text.get()))), nullptr)
        << "a string is not RTF data, whatever it says";

    NSAutoreleasePool* pool = NSAutoreleasePool::newPool();
    EXPECT_EQ(NSAttributedString::attributedStringWithRTF(MakeData("plain text")), nullptr);
    NSAttributedString* string = NSAttributedString::attributedStringWithRTF(MakeData("{\\rtf1 Hi}"));
    ASSERT_NE(string, nullptr);
    EXPECT_EQ(UTF8Of(string->string()), "Hi");
    EXPECT_EQ(string->retainCount(), 1u) << "the pool's to release";
    pool->drain();
}

// Flat RTFD in and out: the attachments stay in the characters (as U+FFFC)
// and come back out with their files; a plain string makes RTFD too, also
// when it is empty; a part keeps what lies within it.
TEST(NSAttributedString, ReadsAndWritesFlatRTFD)
{
    const std::string fixture = ReadFixture("RichText/bold-and-image.flat-rtfd");
    Owned rich(NSAttributedString::newWithRTFD(MakeData(fixture)));
    ASSERT_TRUE(rich);
    EXPECT_EQ(UTF8Of(rich->string()), "Bold words\n\xEF\xBF\xBC\nplain end");
    CFStringRef plain = rich->copyStringWithoutAttachments();
    EXPECT_EQ(UTF8Of(plain), "Bold words\n\nplain end");
    CFRelease(plain);

    const struct {
        const char* name;
        NSRange range;
        const char* text;
        size_t files;
    } parts[] = {
        {"all", NSMakeRange(0, 100), "Bold words\n\xEF\xBF\xBC\nplain end", 1},
        {"the image", NSMakeRange(11, 1), "\xEF\xBF\xBC", 1},
        {"words only", NSMakeRange(5, 5), "words", 0},
        {"past the end", NSMakeRange(50, 3), "", 0},
    };
    for (const auto& part : parts) {
        SCOPED_TRACE(part.name);
        CFDataRef flat = rich->copyRTFDFromRange(part.range);
        Owned reread(NSAttributedString::newWithRTFD(flat));
        CFRelease(flat);
        ASSERT_TRUE(reread);
        EXPECT_EQ(UTF8Of(reread->string()), part.text);
        EXPECT_EQ(reread->package().files.size(), part.files);
        EXPECT_EQ(reread->package().document.attachments.size(), part.files);
    }
    CFDataRef rtf = rich->copyRTFFromRange(NSMakeRange(0, 10));
    Owned fromRTF(NSAttributedString::newWithRTF(rtf));
    CFRelease(rtf);
    ASSERT_TRUE(fromRTF);
    EXPECT_EQ(UTF8Of(fromRTF->string()), "Bold words");
    EXPECT_TRUE(fromRTF->package().document.Run(0).character.bold);

    for (const char* text : {"", "plain words"}) {
        SCOPED_TRACE(text);
        Owned string(NSAttributedString::newWithString(MakeString(text).get()));
        CFDataRef data = string->copyRTFDFromRange(NSMakeRange(0, string->length()));
        ASSERT_NE(data, nullptr);
        EXPECT_TRUE(RTFDIsFlatRTFD(CFDataGetBytePtr(data), size_t(CFDataGetLength(data))));
        Owned reread(NSAttributedString::newWithRTFD(data));
        CFRelease(data);
        ASSERT_TRUE(reread);
        EXPECT_EQ(UTF8Of(reread->string()), text);
    }
    EXPECT_EQ(NSAttributedString::newWithRTFD(MakeData("rtfd and then nothing")), nullptr);
}
