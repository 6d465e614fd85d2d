#include "NSAttributedString.h"

#include <RichText/RTFReader.h>
#include <RichText/RTFWriter.h>

#include <algorithm>

namespace {

// The bytes of data; nil for nil or a value of another kind.
const UInt8* BytesOf(CFDataRef data, size_t& length)
{
    length = 0;
    if (data == nullptr || CFGetTypeID(data) != CFDataGetTypeID())
        return nullptr;
    length = size_t(CFDataGetLength(data));
    return CFDataGetBytePtr(data);
}

CFDataRef DataOf(const void* bytes, size_t length)
{
    return CFDataCreate(nullptr, static_cast<const UInt8*>(bytes), CFIndex(length));
}

}  // namespace

NSAttributedString::NSAttributedString(RTFDPackage package)
    : package_(std::move(package)),
      string_(CFStringCreateWithCharacters(nullptr, reinterpret_cast<const UniChar*>(package_.document.text.data()),
                                           CFIndex(package_.document.text.size())))
{}

NSAttributedString* NSAttributedString::newWithString(CFStringRef text)
{
    RTFDPackage package;
    if (text != nullptr && CFGetTypeID(text) == CFStringGetTypeID()) {
        const CFIndex length = CFStringGetLength(text);
        package.document.text.resize(size_t(length));
        CFStringGetCharacters(text, CFRangeMake(0, length), reinterpret_cast<UniChar*>(package.document.text.data()));
    }
    // One run in the default format: the text system's Helvetica of 12 points.
    package.document.fonts.push_back({0, u"Helvetica", 0});
    RTFFormat format;
    format.character.font = 0;
    package.document.formats.push_back(format);
    if (!package.document.text.empty())
        package.document.runStarts.push_back({0, 0});
    return new NSAttributedString(std::move(package));
}

NSAttributedString* NSAttributedString::newWithRTF(CFDataRef data)
{
    size_t length = 0;
    const UInt8* bytes = BytesOf(data, length);
    RTFDPackage package;
    if (bytes == nullptr || !RTFReadDocument(bytes, length, package.document))
        return nullptr;
    // RTF alone holds no files: the attachments it names show nothing.
    package.document.attachments.clear();
    return new NSAttributedString(std::move(package));
}

NSAttributedString* NSAttributedString::attributedStringWithRTF(CFDataRef data)
{
    return NSAutorelease(newWithRTF(data));
}

NSAttributedString* NSAttributedString::newWithRTFD(CFDataRef data)
{
    size_t length = 0;
    const UInt8* bytes = BytesOf(data, length);
    RTFDPackage package;
    if (bytes == nullptr || !RTFDReadPackage(bytes, length, package))
        return nullptr;
    return new NSAttributedString(std::move(package));
}

NSAttributedString::~NSAttributedString()
{
    CFRelease(string_);
}

NSUInteger NSAttributedString::length() const
{
    return static_cast<NSUInteger>(CFStringGetLength(string_));
}

CFStringRef NSAttributedString::copyStringWithoutAttachments() const
{
    std::u16string text = package_.document.PlainText();
    // From the end, so that the places before stay where they are.
    const std::vector<RTFAttachment>& attachments = package_.document.attachments;
    for (auto attachment = attachments.rbegin(); attachment != attachments.rend(); ++attachment)
        if (attachment->position < text.size() && text[attachment->position] == u'\uFFFC')
            text.erase(attachment->position, 1);
    return CFStringCreateWithCharacters(nullptr, reinterpret_cast<const UniChar*>(text.data()), CFIndex(text.size()));
}

CFDataRef NSAttributedString::copyRTFFromRange(NSRange range) const
{
    RTFDPackage part = RTFDPackageSubrange(package_, range.location, NSMaxRange(range));
    part.document.attachments.clear();
    const std::string rtf = RTFWriteDocument(part.document);
    return DataOf(rtf.data(), rtf.size());
}

CFDataRef NSAttributedString::copyRTFDFromRange(NSRange range) const
{
    const QByteArray flat = RTFDWritePackage(RTFDPackageSubrange(package_, range.location, NSMaxRange(range)));
    return DataOf(flat.constData(), size_t(flat.size()));
}

NSString* NSAttributedString::description() const
{
    return NSString::stringWithCFString(string_);
}
