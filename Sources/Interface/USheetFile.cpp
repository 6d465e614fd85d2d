#include "USheetFile.h"

#include <Sources/Cards/UKeptCard.h>
#include <Sources/Tasks/UBrowser.h>
#include <Sources/Tasks/UKeptTask.h>

#include <Units/Classes/TArchiverUnit.h>

#include <Support/MacEquivalents.h>

namespace brindlet {

std::string DefaultSheetFolderPath()
{
    return MacEquivalents::Equivalent("~/Library/Brindlet");
}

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

}  // namespace brindlet
