// Single cards across the sheet's boundary: the Open dialog of sheets and
// card files, a text file imported as a task-list card, the focused card's
// text exported to a text file, and a card file ("<name>.brcard") placed on
// the open sheet.
//
// A card file is outside data: it is read whole before anything changes,
// and one that cannot be read places nothing, stays where it is and is
// named in an alert. A card or row it brings whose identifier the sheet
// already holds (the same file opened twice) gets a new one, so the helper
// and the rows looking for a task never find two. When the user asks for
// the file to go, it goes to the trash only once its cards are on the sheet
// and the sheet is saved with them.
#include "UCardFileDialogs.h"
#include "UScreen.h"
#include "UScreenInternal.h"
#include "USheetFile.h"

#include <Sources/Cards/UGenericCard.h>
#include <Sources/Tasks/UBrindlet.h>
#include <Sources/Tasks/UBrowser.h>

#include <Units/Classes/TArchiverUnit.h>
#include <Units/Classes/TStringUnit.h>
#include <Units/Classes/TUserNotificationUnit.h>
#include <Units/Utilities/FSUtilities.h>

#include <AppKit/CFUserNotification.h>
#include <CoreFoundation/CFRef.h>
#include <CoreFoundation/CFStringUTF8.h>
#include <Support/Diagnostics.h>
#include <Support/FileAccess.h>

#include <cstring>
#include <set>
#include <string>

namespace brindlet {

BRINDLET_DEFINE_CLASS(TOpenDialog, TNavDialogs)
BRINDLET_DEFINE_CLASS(TExportCardDialog, TNavDialogs)

using screen::ShowAlert;
using screen::Text;

namespace {

// The size every imported card is given.
constexpr CGFloat kImportedCardWidth = 300;
constexpr CGFloat kImportedCardHeight = 500;
constexpr UInt32 kImportDialogOptions = 0xF4;
constexpr UInt32 kExportDialogOptions = 0xE4;

// The Open dialog of "Import Card": the chosen file goes to the screen
// only, never to the application as a document to open.
class TImportCardDialog : public TNavDialogs {
    BRINDLET_CLASS(TImportCardDialog, TNavDialogs)

public:
    static TImportCardDialog* Create() { return CreateInstance<TImportCardDialog>(); }
    void HandleSingleResult(const FSRef& item) override { HandleChooseResult(item); }

protected:
    TImportCardDialog() = default;
};

BRINDLET_DEFINE_CLASS(TImportCardDialog, TNavDialogs)

bool EndsWith(const std::string& text, const char* end)
{
    const size_t length = std::strlen(end);
    return text.size() >= length && text.compare(text.size() - length, length, end) == 0;
}

std::string UUIDText(CFUUIDRef uuid)
{
    if (uuid == nullptr)
        return {};
    CFRef<CFStringRef> text(CFUUIDCreateString(nullptr, uuid));
    return text ? CFStringToUTF8(text.get()) : std::string();
}

// The rows of a task-list card, every level; nil for another card.
TArray* CopyRows(TSprite* sprite)
{
    auto* card = dynamic_cast<TCardProtocol*>(sprite);
    TBrowserProtocol* outline = card != nullptr ? card->GetBrowser() : nullptr;
    return outline != nullptr ? outline->CopyTasks() : nullptr;
}

// The identifiers of the cards and rows on the layer.
std::set<std::string> CollectIdentifiers(TSpriteLayer* layer)
{
    std::set<std::string> identifiers;
    TObjectArray* sprites = layer->CopyTable();
    for (void* value : *sprites) {
        auto* card = dynamic_cast<TCardProtocol*>(static_cast<TObject*>(value));
        if (card == nullptr)
            continue;
        identifiers.insert(UUIDText(card->GetUUID()));
        if (TArray* rows = CopyRows(card)) {
            for (void* row : *rows)
                if (auto* task = dynamic_cast<TTask*>(static_cast<TObject*>(row)))
                    identifiers.insert(UUIDText(task->GetUUID()));
            rows->Release();
        }
    }
    sprites->Release();
    identifiers.erase(std::string());
    return identifiers;
}

// Gives the card, and each of its rows, a new identifier where the sheet
// holds its own already; all of them are the sheet's from then on. True
// when the card itself got a new one.
bool MakeIdentifiersUnique(TCard* card, std::set<std::string>& taken)
{
    bool renewed = false;
    if (!taken.insert(UUIDText(card->GetUUID())).second) {
        card->RenewUUID();
        taken.insert(UUIDText(card->GetUUID()));
        renewed = true;
    }
    if (TArray* rows = CopyRows(card)) {
        for (void* value : *rows) {
            auto* task = dynamic_cast<TTask*>(static_cast<TObject*>(value));
            if (task == nullptr || task->GetUUID() == nullptr)
                continue;
            if (!taken.insert(UUIDText(task->GetUUID())).second) {
                task->RenewUUID();
                taken.insert(UUIDText(task->GetUUID()));
            }
        }
        rows->Release();
    }
    return renewed;
}

// The card file read whole: a loaded archive the caller releases, or nil
// when it is no card file.
TArchiver* ReadCardFile(const FSRef& file)
{
    TArchiver* archive = TArchiver::CreateWithFile(file);
    if (archive->Load() != 0 || !IsCardFileArchive(archive)) {
        archive->Release();
        return nullptr;
    }
    return archive;
}

}  // namespace

// ---- the Open dialog ----

bool TOpenDialog::HandleFilterDocument(const FSRef& item)
{
    const std::string path = FSGetPathText(item);
    return EndsWith(path, ".brproj") || EndsWith(path, ".brcard");
}

void TScreen::OpenDialog()
{
    // What is chosen arrives as a document to open (a sheet or a card).
    TOpenDialog* dialog = TOpenDialog::Create();
    dialog->SetDefaultLocation(GetSheetFolder());
    dialog->OpenDialog();
}

// ---- import ----

void TScreen::ImportCard()
{
    // A card made with no sheet to hold it would be lost.
    if (!IsSheetOpen()) {
        TUserNotification::CreateWithLocalized(kCFUserNotificationStopAlertLevel, "Error", "NoSheet");
        return;
    }
    TImportCardDialog* dialog = TImportCardDialog::Create();
    TTypeArray* types = TTypeArray::Create({CFSTR("public.plain-text")});
    dialog->SetFilterTypeIdentifiers(types);
    types->Release();
    dialog->SetOptions(kImportDialogOptions);
    dialog->SetTarget(this);
    dialog->SetAction(BRINDLET_METHOD(TScreen, HandleImportCard));
    dialog->SetWindowTitle(CFSTR("Import Card"));
    dialog->OpenDialog();
}

void TScreen::HandleImportCard(TDictionary* params)
{
    auto* details = dynamic_cast<TTypeDictionary*>(params);
    FSRef file{};
    if (details == nullptr || !details->GetDataValue("file", &file))
        return;
    if (!IsSheetOpen())
        return;
    bool loaded = false;
    TString* text = TString::Create(file, true, loaded);
    if (!loaded) {
        text->Release();
        return;
    }
    ClearFocus();
    TCard* card = TCard::CreateUntitledOfClass(TBrindlet::StaticClass(), mainLayer_);
    if (card != nullptr) {
        // The title the dialog gave, not the field's "Untitled".
        StopEditing();
        CFRef<CFStringRef> name(details->CopyStringValue("name"));
        card->SetTitle(name ? name.get() : CFSTR(""));
        card->SetSize(kImportedCardWidth, kImportedCardHeight);
        card->ImportText(text->CFType());
        card->UpdateFace();
        card->SetNeedsComposite();
        PostNotification(kSyncSheetChanged);
    }
    text->Release();
}

// ---- export ----

void TScreen::ExportCard()
{
    auto* card = dynamic_cast<TCard*>(GetFocusedCard());
    CFRef<CFStringRef> text(card != nullptr ? card->CopyExportText() : nullptr);
    if (!text)
        return;
    TExportCardDialog* dialog = TExportCardDialog::Create();
    dialog->SetText(text.get());
    CFRef<CFStringRef> name(CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%@.txt"), card->GetTitle()));
    dialog->SetSaveFileName(name.get());
    dialog->SetOptions(kExportDialogOptions);
    dialog->SetWindowTitle(CFSTR("Export Card"));
    dialog->SaveAsDialog();
}

void TExportCardDialog::Deallocate()
{
    if (text_ != nullptr)
        CFRelease(text_);
    text_ = nullptr;
    Inherited::Deallocate();
}

void TExportCardDialog::SetText(CFStringRef text)
{
    if (text_ != nullptr)
        CFRelease(text_);
    text_ = text != nullptr ? CFStringCreateCopy(nullptr, text) : nullptr;
}

int TExportCardDialog::WriteText(const FSRef& folder, CFStringRef name, std::string& path)
{
    const std::string fileName = name != nullptr ? CFStringToUTF8(name) : std::string();
    const std::string folderPath = FSGetPathText(folder);
    path = folderPath + "/" + fileName;
    if (fileName.empty() || fileName == "." || fileName == ".." || fileName.find('/') != std::string::npos ||
        folderPath.empty())
        return EINVAL;
    const std::string bytes = text_ != nullptr ? CFStringToUTF8(text_) : std::string();
    return FileAccess::WriteAtomically(path, bytes.data(), bytes.size());
}

void TExportCardDialog::HandleNewFile(const FSRef& folder, CFStringRef name)
{
    std::string path;
    const int error = WriteText(folder, name, path);
    if (error == 0)
        return;
    Diagnostics::WriteLine("Warning: The card could not be exported to " + FileAccess::ForMessage(path) + ": " +
                           std::strerror(error) + ".");
    CFRef<CFStringRef> file(CFStringCreateWithUTF8(path));
    CFRef<CFStringRef> reason(CFStringCreateWithUTF8(std::strerror(error)));
    TUserNotification::CreateWithLocalized(kCFUserNotificationStopAlertLevel, "Error", "ExportCardError",
                                           {file.get(), reason.get()});
}

// ---- card files ----

void TScreen::OpenCard(const FSRef& file)
{
    const std::string path = FSGetPathText(file);
    if (!IsSheetOpen()) {
        TUserNotification::CreateWithLocalized(kCFUserNotificationStopAlertLevel, "No Sheet", "NoSheet");
        return;
    }
    TArchiver* archive = ReadCardFile(file);
    if (archive == nullptr) {
        Diagnostics::WriteLine("Warning: The card file " + FileAccess::ForMessage(path) +
                               " could not be read; nothing was placed on the sheet.");
        ShowAlert(kCFUserNotificationStopAlertLevel, "Error", "CardFileUnreadable", path);
        return;
    }
    CFRef<CFStringRef> sheetName(CopySheetName());
    const bool deleteFile =
        TUserNotification::CreateWithQuestionLocalized("Delete Card", "DeleteCardFile", {sheetName.get()})
            ->GetQuestionResponse();
    const SInt32 placed = PlaceCardFile(archive, path, !deleteFile);
    archive->Release();
    if (!deleteFile || placed == 0)
        return;
    // The file goes only once the sheet holds its cards.
    SaveSheet();
    if (HasUnsavedChanges()) {
        Diagnostics::WriteLine("Notice: The card file " + FileAccess::ForMessage(path) +
                               " was kept: the sheet holding its cards could not be saved.");
        return;
    }
    const SInt32 status = FSTrashObject(file);
    if (status != noErr) {
        Diagnostics::WriteLine("Warning: There was an error " + std::to_string(status) + " moving the card file " +
                               FileAccess::ForMessage(path) + " to the trash.");
        ShowAlert(kCFUserNotificationStopAlertLevel, "Error", "TrashCardFileError", path);
    }
}

SInt32 TScreen::PlaceCardFile(TArchiver* archive, const std::string& path, bool linkToFile)
{
    StopEditing();
    std::set<std::string> taken = CollectIdentifiers(mainLayer_);
    CFRef<CFStringRef> link(CFStringCreateWithUTF8(path));
    SInt32 placed = 0;
    for (SInt32 index = 0; index <= archive->Limit(); ++index) {
        TSprite* sprite = RebuildSheetObject(archive, index);
        if (sprite == nullptr)
            continue;
        // The layer holds the reference from here on.
        sprite->SetLayer(mainLayer_);
        ++placed;
        auto* card = dynamic_cast<TCard*>(sprite);
        if (card == nullptr)
            continue;
        const bool renewed = MakeIdentifiersUnique(card, taken);
        card->SetLocation(card->GetLocation());
        card->Constrain();
        card->SetNeedsComposite();
        card->GiveFocus();
        // "save" writes the card back into the file it came from; a copy
        // with an identifier of its own is not the file's card.
        if (linkToFile && !renewed)
            card->SetExternalFile(link.get());
    }
    if (placed > 0)
        PostNotification(kSyncSheetChanged);
    return placed;
}

}  // namespace brindlet
