#include "USheetFile.h"

#include <Sources/Cards/UKeptCard.h>
#include <Sources/Tasks/UBrowser.h>
#include <Sources/Tasks/UKeptTask.h>

#include <Units/Classes/TArchiverUnit.h>

#include <CoreGraphics/CGImageDestination.h>
#include <CoreServices/UTCoreTypes.h>
#include <Support/Diagnostics.h>
#include <Support/MacEquivalents.h>

namespace brindlet {

BRINDLET_DEFINE_CLASS(TImageTask, ::TTask)

std::string DefaultSheetPath()
{
    return MacEquivalents::Equivalent("~/Library/Brindlet/Demo.brproj");
}

TSprite* RebuildSheetObject(TArchiver* sheet, SInt32 index)
{
    CFTypeRef value = sheet != nullptr ? sheet->GetChildValue(index) : nullptr;
    if (value == nullptr)
        return nullptr;
    // Asked first: a class this version lacks is no fault worth a line per
    // card, and is kept.
    TArchiver* archive = sheet->CopyArchive(index);
    TSprite* sprite = CanRebuildFromArchive(archive, &TSprite::StaticClass())
                          ? AllocateFromArchiveAs<TSprite>(archive, static_cast<void*>(nullptr))
                          : nullptr;
    if (archive != nullptr)
        archive->Release();
    return sprite != nullptr ? sprite : TKeptCard::Create(value, nullptr);
}

bool IsKeptSheetObject(TSprite* object)
{
    return MemberOfClass(object, TKeptCard::StaticClass());
}

SInt32 CountKeptRows(TSprite* card)
{
    if (!MemberOfClass(card, TCardProtocol::StaticClass()))
        return 0;
    TBrowserProtocol* browser = static_cast<TCardProtocol*>(card)->GetBrowser();
    if (!MemberOfClass(browser, TTaskOutline::StaticClass()))
        return 0;
    SInt32 count = 0;
    TArray* rows = static_cast<TTaskOutline*>(browser)->CopyTasks();
    for (void* row : *rows)
        count += MemberOfClass(static_cast<TObject*>(row), TKeptTask::StaticClass()) ? 1 : 0;
    rows->Release();
    return count;
}

CFDataRef CopyPNGData(CGImageRef image)
{
    if (image == nullptr)
        return nullptr;
    CFMutableDataRef data = CFDataCreateMutable(nullptr, 0);
    CGImageDestinationRef destination = CGImageDestinationCreateWithData(data, kUTTypePNG, 1, nullptr);
    bool written = false;
    if (destination != nullptr) {
        CGImageDestinationAddImage(destination, image, nullptr);
        written = CGImageDestinationFinalize(destination);
        CFRelease(destination);
    }
    if (!written) {
        CFRelease(data);
        return nullptr;
    }
    return data;
}

TImageTask* TImageTask::Create(CGImageRef image, TArchiver* archiver, bool inBackground)
{
    TImageTask* task = CreateInstance<TImageTask>();
    task->image_ = image != nullptr ? CGImageRetain(image) : nullptr;
    task->archiver_ = archiver;
    if (inBackground)
        task->Start();
    else
        task->Run();
    return task;
}

void TImageTask::Run()
{
    if (archiver_ != nullptr) {
        if (CFDataRef png = CopyPNGData(image_)) {
            archiver_->SetValue("image", png);
            CFRelease(png);
        } else {
            Diagnostics::WriteLine("Warning: Canvas image failed to write to destination");
        }
    }
    archiver_ = nullptr;
    if (image_ != nullptr)
        CGImageRelease(image_);
    image_ = nullptr;
}

}  // namespace brindlet
