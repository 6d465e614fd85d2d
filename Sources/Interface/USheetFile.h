// What a sheet file holds, apart from the screen that shows it: its object
// list turned into cards and back. Whatever this version cannot rebuild (a
// card class it lacks, an archive its class cannot read whole) becomes a
// kept card that writes the archive back exactly as it was read. And where
// the sheets live until the preferences name another folder.
#pragma once

#include <Shared/SheetFolder.h>
#include <SpriteEngine/SCSprite.h>
#include <Units/Classes/TTaskUnit.h>

#include <string>

class TArchiver;

namespace brindlet {

// The sample sheet in the default sheet folder (DefaultSheetFolderPath).
std::string DefaultSheetPath();

// The card at `index` of the sheet archive's object list, rebuilt, or kept
// as it was read; nil past the end. The caller owns it (putting it on a
// layer hands it over).
TSprite* RebuildSheetObject(TArchiver* sheet, SInt32 index);
// Whether the object is a kept card.
bool IsKeptSheetObject(TSprite* object);
// The rows of a card that are kept as they were read.
SInt32 CountKeptRows(TSprite* card);

// The thumbnail of a sheet: the image as PNG under "image" of the archive.
// Run in place (the image is in the archive when Create returns) or started
// in the background, when the archive lives until the task has ended.
class TImageTask : public ::TTask {
    BRINDLET_CLASS(TImageTask, ::TTask)

public:
    // Retains the image; the archive stays the caller's.
    static TImageTask* Create(CGImageRef image, TArchiver* archiver, bool inBackground);
    void Run() override;

protected:
    TImageTask() = default;

private:
    CGImageRef image_ = nullptr;
    TArchiver* archiver_ = nullptr;
};

// PNG bytes of the image; nil when it cannot be encoded. The caller
// releases them.
CFDataRef CopyPNGData(CGImageRef image);

}  // namespace brindlet
