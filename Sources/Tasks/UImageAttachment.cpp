#include "UImageAttachment.h"

#include <ApplicationFramework/Classes/TDragUnit.h>
#include <SpriteEngine/Additions/SCTextField.h>
#include <SpriteEngine/SCGlobals.h>
#include <Units/Classes/TArchiverUnit.h>
#include <Units/Classes/TPasteboardUnit.h>
#include <Units/Utilities/CGContextMore.h>
#include <Units/Utilities/CGUtilities.h>

#include <CarbonCore/MacMemory.h>
#include <CoreFoundation/CFRef.h>
#include <CoreGraphics/CGImageSource.h>
#include <CoreServices/Files.h>
#include <CoreServices/UTCoreTypes.h>
#include <Support/Diagnostics.h>
#include <Support/FileAccess.h>

#include <cerrno>
#include <string>

#include <algorithm>
#include <cmath>

namespace brindlet {

BRINDLET_DEFINE_CLASS(TImageAttachment, TAttachment)

namespace {

CGImageRef CreateImageFromSource(CGImageSourceRef source, const std::string& what)
{
    if (source == nullptr)
        return nullptr;
    const CGSize size = CGImageSourceGetPixelSize(source);
    if (double(size.width) * double(size.height) > kImageRowMaximumPixels) {
        Diagnostics::WriteLine("Warning: The image " + what + " was not added: it has more than " +
                               std::to_string(static_cast<long long>(kImageRowMaximumPixels)) + " pixels.");
        return nullptr;
    }
    return CGImageSourceCreateImageAtIndex(source, 0, nullptr);
}

}  // namespace

CGImageRef CreateAttachmentImage(CFDataRef data)
{
    if (data == nullptr)
        return nullptr;
    if (static_cast<size_t>(CFDataGetLength(data)) > FileAccess::kImageLimit) {
        Diagnostics::WriteLine(
            "Warning: The image was not added: " + FileAccess::ReadFailureReason(EFBIG, FileAccess::kImageLimit) + ".");
        return nullptr;
    }
    CFRef<CGImageSourceRef> source(CGImageSourceCreateWithData(data, nullptr));
    return CreateImageFromSource(source.get(), "data");
}

CGImageRef CreateAttachmentImageFromFile(const FSRef& ref)
{
    CFRef<CFURLRef> url(CFURLCreateFromFSRef(nullptr, &ref));
    // The reader refuses what is not a regular file, or is too large, with
    // its own warning line.
    CFRef<CGImageSourceRef> source(url ? CGImageSourceCreateWithURL(url.get(), nullptr) : nullptr);
    return CreateImageFromSource(source.get(), ref.path);
}

void InitializeUImageAttachmentUnit()
{
    RegisterClass(TImageAttachment::StaticClass());
    RegisterArchiveCheck(TImageAttachment::StaticClass(), &TImageAttachment::AcceptsArchive);
}

TImageAttachment* TImageAttachment::Create(CGImageRef image, TCardProtocol* owner)
{
    if (image == nullptr)
        return nullptr;
    TImageAttachment* row = AllocateInstance<TImageAttachment>();
    row->image_ = CGImageRetain(image);
    row->SetOwner(owner);
    row->Initialize();
    return row;
}

void TImageAttachment::Deallocate()
{
    if (image_ != nullptr)
        CGImageRelease(image_);
    image_ = nullptr;
    if (data_ != nullptr)
        CFRelease(data_);
    data_ = nullptr;
    Inherited::Deallocate();
}

void TImageAttachment::CopyInstanceVariables(TObject* source)
{
    Inherited::CopyInstanceVariables(source);
    auto* row = static_cast<TImageAttachment*>(source);
    // Images do not change: the copy shares the pixels and the bytes.
    if (row->image_ != nullptr)
        image_ = CGImageRetain(row->image_);
    if (row->data_ != nullptr)
        data_ = static_cast<CFDataRef>(CFRetain(row->data_));
}

void TImageAttachment::EncodeData(TArchiver* archiver)
{
    Inherited::EncodeData(archiver);
    if (data_ != nullptr)
        archiver->SetValue("image", data_);
    else if (image_ != nullptr)
        archiver->SetImageValue("image", image_);
}

void TImageAttachment::DecodeData(TArchiver* archiver)
{
    Inherited::DecodeData(archiver);
    CFTypeRef value = archiver->GetValue("image");
    if (value == nullptr || CFGetTypeID(value) != CFDataGetTypeID())
        return;
    data_ = static_cast<CFDataRef>(CFRetain(value));
    image_ = CreateAttachmentImage(data_);
}

bool TImageAttachment::AcceptsArchive(TArchiver* archiver)
{
    return ArchiveValueIsAbsentOrOfType(archiver, "image", CFDataGetTypeID());
}

CGSize TImageAttachment::GetDimensions()
{
    const CGFloat height = image_ != nullptr ? CGImageGetSize(image_).height : 0;
    return CGSizeMake(Inherited::GetDimensions().width,
                      std::clamp(height, kImageRowMinimumHeight, kImageRowMaximumHeight));
}

void TImageAttachment::Layout(CGRect rect)
{
    Inherited::Layout(rect);
    imageFrame_ = CGRectZero;
    if (image_ == nullptr)
        return;
    const CGSize size = CGImageGetSize(image_);
    const CGFloat rowHeight = GetDimensions().height;
    if (size.width <= 0 || size.height <= 0)
        return;
    const CGFloat height = std::trunc(std::min(rowHeight, size.height));
    const CGFloat width = std::trunc(size.width * height / size.height);
    CGRect frame = CGRectMake(rect.origin.x, rect.origin.y + std::trunc((rowHeight - height) / 2), width, height);
    // An image as high as the row keeps a point clear of its neighbours.
    if (height >= rowHeight)
        frame = CGRectInset(frame, 1, 1);
    imageFrame_ = frame;
}

void TImageAttachment::Paint(CGContextRef context)
{
    if (context != nullptr && image_ != nullptr && !CGRectIsEmpty(imageFrame_))
        CanvasDrawImage(context, imageFrame_, image_);
}

Boolean TImageAttachment::MouseDown(CGPoint point, SInt32, Boolean& select, OSStatus&)
{
    select = false;
    if (!ContainsPoint(point))
        return false;
    if (!IsSelected()) {
        Select();
        TEditSession::StopEditing();
    }
    select = true;
    return true;
}

void TImageAttachment::CopyToClipboard(TPasteboard* pasteboard)
{
    if (pasteboard == nullptr || image_ == nullptr)
        return;
    CFRef<CFMutableDataRef> tiff(CGImageCopyData(image_, kUTTypeTIFF));
    if (tiff)
        pasteboard->PutFlavor(tiff.get(), kUTTypeTIFF, 0);
}

void TImageAttachment::AddDragItems(TDrag* drag)
{
    Inherited::AddDragItems(drag);
    if (drag == nullptr || image_ == nullptr)
        return;
    CFRef<CFMutableDataRef> tiff(CGImageCopyData(image_, kUTTypeTIFF));
    if (tiff)
        drag->AddFlavor(kScrapFlavorTypeTIFF, CFDataGetBytePtr(tiff.get()), Size(CFDataGetLength(tiff.get())));
}

CGPoint TImageAttachment::GetDragOffset()
{
    return CGPointMake(-imageFrame_.size.width / 2, -imageFrame_.size.height / 2);
}

void TImageAttachment::DrawDragImage(CGRect rect, CGContextRef context)
{
    if (context == nullptr || image_ == nullptr)
        return;
    CGContextSaveGState(context);
    CGContextFlipVertically(context, rect);
    CGContextDrawImage(context, rect, image_);
    CGContextRestoreGState(context);
}

}  // namespace brindlet
