// The screen's sheet files: the sheet folder, loading, the two-second save
// and what a refused save becomes, leaving a sheet whose changes cannot be
// saved, opening, closing and new sheets, and the strip's thumbnail.
#include "UScreen.h"

#include "UReader.h"
#include "UScreenInternal.h"
#include "USheetCell.h"
#include "USheetFile.h"

#include <Shared/SheetFiles.h>
#include <Shared/SheetFolder.h>

#include <Sources/Cards/UGenericCard.h>
#include <Sources/Cards/UKeptCard.h>

#include <ApplicationFramework/Classes/TApplicationUnit.h>
#include <ApplicationFramework/Classes/TNavDialogsUnit.h>
#include <ApplicationFramework/Classes/TWindowUnit.h>
#include <SpriteEngine/Additions/SCTextField.h>
#include <Units/Classes/TArchiverUnit.h>
#include <Units/Classes/TPreferencesUnit.h>
#include <Units/Classes/TTimerUnit.h>
#include <Units/Classes/TUndoManagerUnit.h>
#include <Units/Classes/TUserNotificationUnit.h>
#include <Units/Utilities/CFUtilities.h>
#include <Units/Utilities/FSUtilities.h>

#include <AppKit/CFUserNotification.h>
#include <CoreFoundation/CFPropertyList.h>
#include <CoreFoundation/CFRef.h>
#include <CoreFoundation/CFStringUTF8.h>
#include <Support/Diagnostics.h>
#include <Support/FileAccess.h>
#include <Support/Paths.h>
#include <Support/StartupTrace.h>

#include <sys/stat.h>

#include <exception>
#include <filesystem>
#include <vector>
namespace brindlet {

using screen::ReportException;
using screen::SheetFolderPath;
using screen::ShowAlert;
using screen::Text;

namespace {

constexpr double kSaveDelay = 2.0;

TScreen::StripMaker stripMaker = nullptr;
TScreen::ConflictChooser conflictChooser = nullptr;
TScreen::UnsavedChooser unsavedChooser = nullptr;
TScreen::RemovedSheetChooser removedSheetChooser = nullptr;

// The user's choice for a sheet another program changed: "Keep Both"
// (default: nothing anybody wrote is lost), "Use Theirs", "Overwrite".
SheetConflictChoice AskConflictChoice(CFStringRef sheetPath)
{
    const CFRef<CFStringRef> header(CFCopyLocalizedString("SheetChangedTitle"));
    const CFRef<CFStringRef> message(CFCopyLocalizedString("SheetChangedElsewhere", {sheetPath}));
    const CFRef<CFStringRef> keep(CFCopyLocalizedString("SheetKeepBoth"));
    const CFRef<CFStringRef> reload(CFCopyLocalizedString("SheetUseTheirs"));
    const CFRef<CFStringRef> overwrite(CFCopyLocalizedString("SheetOverwrite"));
    CFOptionFlags response = kCFUserNotificationCancelResponse;
    CFUserNotificationDisplayAlert(0, kCFUserNotificationCautionAlertLevel, nullptr, nullptr, nullptr, header.get(),
                                   message.get(), keep.get(), reload.get(), overwrite.get(), &response);
    switch (response & 3) {
    case kCFUserNotificationAlternateResponse:
        return SheetConflictChoice::ReloadTheirs;
    case kCFUserNotificationOtherResponse:
        return SheetConflictChoice::Overwrite;
    default:
        // Taken down unanswered: keeping both loses nothing.
        return SheetConflictChoice::KeepMine;
    }
}

// Where changes go that cannot be saved where they belong: a folder of the
// program's own, outside the sheet folder (which may be what failed).
std::string RecoveryFolder()
{
    return Paths::StateFolder() + "/Recovered";
}

// The paths of the recovery copies made since the last start (a list of
// texts), named to the user at the next.
constexpr const char* kRecoveredSheetsKey = "recovered-sheets";

// The user's choice for changes the sheet file cannot take: "Save As…"
// (default), "Cancel", or going on with a recovery copy. An alert taken
// down unanswered cancels, except when the program is asked to end.
UnsavedChoice AskUnsavedChoice(SheetLeaving why, CFStringRef sheetPath)
{
    const CFRef<CFStringRef> folder(CFStringCreateWithUTF8(RecoveryFolder()));
    const CFRef<CFStringRef> header(CFCopyLocalizedString("SheetNotSavedTitle"));
    const CFRef<CFStringRef> message(CFCopyLocalizedString(
        why == SheetLeaving::Quit ? "SheetNotSavedQuitting" : "SheetNotSavedLeaving", {sheetPath, folder.get()}));
    const CFRef<CFStringRef> saveAs(CFCopyLocalizedString("SheetSaveElsewhere"));
    const CFRef<CFStringRef> cancel(CFCopyLocalizedString("Cancel"));
    const CFRef<CFStringRef> goOn(
        CFCopyLocalizedString(why == SheetLeaving::Quit ? "SheetQuitAnyway" : "SheetDontSave"));
    CFOptionFlags response = kCFUserNotificationCancelResponse;
    CFUserNotificationDisplayAlert(0, kCFUserNotificationStopAlertLevel, nullptr, nullptr, nullptr, header.get(),
                                   message.get(), saveAs.get(), cancel.get(), goOn.get(), &response);
    switch (response & 3) {
    case kCFUserNotificationDefaultResponse:
        return UnsavedChoice::SaveElsewhere;
    case kCFUserNotificationOtherResponse:
        return UnsavedChoice::KeepRecoveryCopy;
    case kCFUserNotificationCancelResponse:
        if (TApplication::IsEndRequested())
            return UnsavedChoice::KeepRecoveryCopy;
        return UnsavedChoice::Cancel;
    default:
        return UnsavedChoice::Cancel;
    }
}

// The new, empty sheet file a file dialog's action names: "name" in the
// folder "file" ("Work" and "Work.brproj" both name Work.brproj), never in
// place of a file that is there. noErr with its reference and path;
// paramErr when the details name no folder or no plain file name.
SInt32 CreateChosenSheetFile(TDictionary* params, FSRef& file, std::string& path)
{
    auto* details = dynamic_cast<TTypeDictionary*>(params);
    FSRef folder{};
    CFStringRef typed = details != nullptr ? details->CopyStringValue("name") : nullptr;
    const bool hasFolder = details != nullptr && details->GetDataValue("file", &folder);
    std::string base = Text(typed);
    if (typed != nullptr)
        CFRelease(typed);
    if (HasSheetExtension(base))
        base.resize(base.size() - kSheetExtension.size());
    const std::string folderPath = hasFolder ? FSGetPathText(folder) : std::string();
    if (base.empty() || base.find('/') != std::string::npos || base == "." || base == ".." || folderPath.empty())
        return paramErr;
    path = folderPath + "/" + base + std::string(kSheetExtension);
    return CreateNewFile(path, file);
}

// One line a sheet for what it holds that this version cannot show.
void ReportKeptArchives(const std::string& sheetPath, SInt32 cards, SInt32 rows)
{
    if (cards == 0 && rows == 0)
        return;
    auto counted = [](SInt32 count, const char* one) {
        return std::to_string(count) + " " + one + (count == 1 ? "" : "s");
    };
    std::string what;
    if (cards > 0)
        what = counted(cards, "card");
    if (rows > 0)
        what += (what.empty() ? "" : " and ") + counted(rows, "row");
    Diagnostics::WriteLine("Notice: The sheet " + sheetPath + " holds " + what +
                           " this version of Brindlet cannot show; " +
                           (cards + rows == 1 ? "it is kept as it is." : "they are kept as they are."));
}

}  // namespace

std::string screen::SheetFolderPath()
{
    TPreferenceHandlerApplication* preferences = TApplication::Prefs();
    CFTypeRef value = preferences != nullptr ? preferences->GetTypeValue("project-folder") : nullptr;
    std::string path = SheetFolderFromPreference(value);
    if (value != nullptr)
        CFRelease(value);
    return path;
}

void TScreen::SetStripMaker(StripMaker maker)
{
    stripMaker = maker;
}

void TScreen::SetConflictChooser(ConflictChooser chooser)
{
    conflictChooser = chooser;
}

void TScreen::SetUnsavedChooser(UnsavedChooser chooser)
{
    unsavedChooser = chooser;
}

void TScreen::SetRemovedSheetChooser(RemovedSheetChooser chooser)
{
    removedSheetChooser = chooser;
}

// ---- the sheet folder and file ----

FSRef TScreen::GetSheetFolder()
{
    FSRef folder{};
    const std::string path = SheetFolderPath();
    if (!path.empty())
        FSGetPathRef(ShortString(path), folder);
    return folder;
}

FSRef TScreen::GetSheetFile()
{
    FSRef file{};
    if (sheetPath_ != nullptr)
        FSGetPathRef(sheetPath_, file);
    return file;
}

bool TScreen::IsSheetOpen()
{
    return sheetPath_ != nullptr && FSObjectExistsAtPath(sheetPath_);
}

bool TScreen::IsSheetFolderAvailable()
{
    const std::string path = SheetFolderPath();
    struct stat info;
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool TScreen::IsSheetFolderMountable()
{
    return IsRemovableMediaPath(SheetFolderPath());
}

void TScreen::VerifySheetFolder()
{
    if (!IsSheetFolderAvailable())
        ShowAlert(kCFUserNotificationCautionAlertLevel, "Warning", "MissingSheetFolder", SheetFolderPath());
}

void TScreen::SetSheetFile(const FSRef& file)
{
    if (sheetPath_ != nullptr)
        CFRelease(sheetPath_);
    sheetPath_ = FSCopyPath(file);
    sheetDate_ = CopyFileStamp(file);
    if (TPreferenceHandlerApplication* preferences = TApplication::Prefs(); preferences != nullptr && sheetPath_)
        preferences->SetTypeValue("project-current", sheetPath_);
    if (strip_ != nullptr)
        strip_->SetActive(file);
}

CFStringRef TScreen::CopySheetName()
{
    if (sheetPath_ == nullptr)
        return nullptr;
    return FSCopyNameWithoutExtension(GetSheetFile());
}

// ---- loading ----

TArchiver* TScreen::ReadSheet(const FSRef& file, std::string& stamp)
{
    TArchiver* archiver = ReadSheetArchive(file, stamp);
    if (archiver == nullptr) {
        Diagnostics::WriteLine("Warning: The sheet file " + FSGetPathText(file) +
                               " could not be read; it was not opened.");
        ShowAlert(kCFUserNotificationStopAlertLevel, "Error", "SheetUnreadable", FSGetPathText(file));
        return nullptr;
    }
    return archiver;
}

bool TScreen::LoadSheet(const FSRef& file)
{
    try {
        if (!FSRefExists(file))
            return false;
        // Only sheets of the sheet folder (or a folder below it) are
        // loaded; without a folder to compare with, loading goes on.
        const FSRef folder = GetSheetFolder();
        if (IsSheetFolderAvailable() && !IsFileInsideFolder(file, folder)) {
            Diagnostics::WriteLine("Notice: The sheet file " + FSGetPathText(file) +
                                   " lies outside the sheet folder; it was not loaded.");
            return false;
        }
        std::string stamp;
        TArchiver* archiver = ReadSheet(file, stamp);
        if (archiver == nullptr)
            return false;
        StartupTrace::Mark("sheet-read");
        InstallSheet(file, archiver, stamp);
        archiver->Release();
        return true;
    } catch (const std::exception& error) {
        ReportException("LoadSheet", error);
        return false;
    }
}

void TScreen::InstallSheet(const FSRef& file, TArchiver* archiver, const std::string& stamp)
{
    // What a writer killed on its way left beside the sheet goes now, not
    // at the next save.
    const std::string path = FSGetPathText(file);
    FileAccess::RemoveStaleTemporaries(path.substr(0, path.rfind('/')));
    SetSheetFile(file);
    sheetDate_ = stamp;
    ClearCards();
    KeepSheetValues(archiver);
    SInt32 keptCards = 0;
    SInt32 keptRows = 0;
    {
        // The cards are rebuilt, then each drawn, on one reading of the
        // preferences: their rows ask for the same few settings each.
        const TPreferenceReading reading;
        std::vector<TSprite*> built;
        for (SInt32 index = 0; index <= archiver->Limit(); ++index) {
            // What this version cannot show stays at its place, as it was.
            TSprite* sprite = RebuildSheetObject(archiver, index);
            sprite->SetLayer(mainLayer_);
            // The layer holds the reference from here on.
            if (IsKeptSheetObject(sprite)) {
                ++keptCards;
                continue;
            }
            keptRows += CountKeptRows(sprite);
            sprite->SetLocation(sprite->GetLocation());
            sprite->Constrain();
            sprite->AlignVerticalAxis();
            built.push_back(sprite);
        }
        StartupTrace::Mark("cards-rebuilt");
        for (TSprite* sprite : built)
            sprite->CompositeImage();
    }
    StartupTrace::Mark("cards-composited");
    ReportKeptArchives(FSGetPathText(file), keptCards, keptRows);
    if (TUndoManager* undo = TUndoManager::SharedManager())
        undo->RemoveAllActions();
    if (strip_ != nullptr)
        strip_->UpdateSheetMenu();
    // The strip's cell shows the sheet as it is drawn now.
    thumbnailNeeded_ = true;
    // What the cards posted while they were rebuilt is no change.
    modified_ = false;
    EndSaveTimer();
    SetNeedsDisplay();
    Diagnostics::WriteLine("Opened the sheet " + FSGetPathText(file) + ".");
}

// What a sheet holds beside its cards and thumbnail (keys a later version
// writes) goes back at every save.
void TScreen::KeepSheetValues(TArchiver* archiver)
{
    if (sheetValues_ != nullptr)
        CFRelease(sheetValues_);
    sheetValues_ = nullptr;
    CFTypeRef archive = archiver->CFType();
    if (archive == nullptr || CFGetTypeID(archive) != CFDictionaryGetTypeID())
        return;
    CFMutableDictionaryRef values = CFDictionaryCreateMutableCopy(nullptr, 0, static_cast<CFDictionaryRef>(archive));
    CFDictionaryRemoveValue(values, CFSTR("system.objects"));
    CFDictionaryRemoveValue(values, CFSTR("image"));
    if (CFDictionaryGetCount(values) > 0)
        sheetValues_ =
            static_cast<CFDictionaryRef>(CFPropertyListCreateDeepCopy(nullptr, values, kCFPropertyListImmutable));
    CFRelease(values);
}

// ---- saving ----

void TScreen::HandleSheetModified(TDictionary*)
{
    modified_ = true;
    if (saveTimer_ != nullptr) {
        saveTimer_->Reset();
        return;
    }
    saveTimer_ = TTimer::Create(kSaveDelay, 0, BRINDLET_METHOD(TScreen, HandleSaveTimer), this, nullptr);
}

void TScreen::HandleSaveTimer(TObject*)
{
    // An edit still open stays open: the row or title being edited is
    // archived with its text as it stands (the end of the edit posts its
    // own change), so no change waits for the user to finish typing.
    WriteChanges(false, true);
    EndSaveTimer();
}

void TScreen::EndSaveTimer()
{
    if (saveTimer_ != nullptr)
        TTimer::Terminate(saveTimer_);
}

void TScreen::StopEditing()
{
    // The reader is an edit too: it closes first, storing its page, so that
    // what is typed there belongs to the sheet written or left next.
    TReader::Close();
    if (TEditSession::IsEditing())
        TEditSession::StopEditing();
}

void TScreen::SaveSheet()
{
    WriteChanges(true, true);
}

void TScreen::WriteChanges(bool commitEdits, bool alertOnFailure)
{
    try {
        // Open edits belong to the sheet that is written.
        if (commitEdits)
            StopEditing();
        if (sheetPath_ == nullptr || !modified_)
            return;
        const FSRef file = GetSheetFile();
        const std::string path = Text(sheetPath_);
        const std::string stamp = CopyFileStamp(file);
        // The sheet's folder went with its volume: the changes wait (a
        // later save tries again) rather than asking at every change.
        struct stat folderInfo;
        if (stamp.empty() && stat(path.substr(0, path.rfind('/')).c_str(), &folderInfo) != 0) {
            Diagnostics::WriteLine("Notice: The sheet file " + path +
                                   " cannot be saved now: its folder is not there. The changes wait.");
            return;
        }
        if (stamp != sheetDate_) {
            Diagnostics::WriteLine("Notice: The sheet file " + path + " modification date is out of synch.");
            SettleConflict();
            return;
        }
        const SInt32 status = WriteSheet(file);
        if (status != noErr) {
            Diagnostics::WriteLine("Warning: There was an error " + std::to_string(status) + " saving the sheet file " +
                                   path);
            // The changes stay pending (a later save tries again); the user
            // hears of it once, not at every try.
            if (alertOnFailure && !saveFailureShown_) {
                saveFailureShown_ = true;
                ShowAlert(kCFUserNotificationStopAlertLevel, "Error", "SaveSheetError", path);
            }
            return;
        }
        saveFailureShown_ = false;
        if (strip_ != nullptr)
            strip_->Saved();
        sheetDate_ = CopyFileStamp(file);
        modified_ = false;
        EndSaveTimer();
    } catch (const std::exception& error) {
        ReportException("SaveSheet", error);
    }
}

SInt32 TScreen::WriteSheet(const FSRef& file)
{
    // The cards (and what a later version keeps beside them), then the
    // thumbnail, then the file in one step.
    // The page the reader shows is written as it stands there, as a row
    // being edited is: no change waits for the reader to close.
    if (TReader* reader = TReader::Shared())
        reader->SavePage();
    TArchiver* archiver = TArchiver::Create();
    archiver->SetValues(sheetValues_);
    mainLayer_->ArchiveTable(archiver);
    if (CGImageRef thumbnail = CopyThumbnail()) {
        if (strip_ != nullptr)
            strip_->ImageChanged(file, thumbnail);
        // Run in place: the image is in the archive when Create returns.
        TImageTask::Create(thumbnail, archiver, false)->Release();
        CGImageRelease(thumbnail);
    }
    const SInt32 status = WriteSheetArchive(archiver, file);
    archiver->Release();
    return status;
}

CGImageRef TScreen::CopyThumbnail()
{
    CGImageRef full = CopyImage(GetViewRect(), 1.0f);
    if (full == nullptr)
        return nullptr;
    const CGFloat divisor = SheetStripRatio() / 2.0;
    const CGSize size = CGImageGetSize(full);
    CGImageRef thumbnail = CGImageCreateCopyWithSize(
        full, CGSizeMake(std::floor(size.width / divisor), std::floor(size.height / divisor)));
    CGImageRelease(full);
    return thumbnail;
}

void TScreen::SettleConflict()
{
    if (settlingConflict_)
        return;
    settlingConflict_ = true;
    const FSRef file = GetSheetFile();
    const std::string path = Text(sheetPath_);
    SheetConflictChoice choice =
        conflictChooser != nullptr ? conflictChooser(sheetPath_) : AskConflictChoice(sheetPath_);
    // A sheet that is gone has nothing of theirs to load.
    if (choice == SheetConflictChoice::ReloadTheirs) {
        std::string stamp;
        if (TArchiver* archiver = FSRefExists(file) ? ReadSheet(file, stamp) : nullptr) {
            InstallSheet(file, archiver, stamp);
            archiver->Release();
            Diagnostics::WriteLine("Notice: The sheet file " + path +
                                   " was loaded again; the changes made here were dropped.");
        } else {
            choice = SheetConflictChoice::KeepMine;
        }
    }
    if (choice == SheetConflictChoice::Overwrite) {
        sheetDate_ = CopyFileStamp(file);
        settlingConflict_ = false;
        SaveSheet();
        return;
    }
    if (choice == SheetConflictChoice::KeepMine) {
        const std::string copyPath = ConflictCopyPath(path);
        FSRef copy{};
        const SInt32 made = copyPath.empty() ? SInt32(dupFNErr) : CreateNewFile(copyPath, copy);
        const SInt32 status = made == noErr ? WriteSheet(copy) : made;
        if (status == noErr) {
            SetSheetFile(copy);
            modified_ = false;
            EndSaveTimer();
            if (strip_ != nullptr) {
                strip_->Update();
                strip_->Saved();
            }
            Diagnostics::WriteLine("Notice: The sheet file " + path +
                                   " was changed by another program; this version was kept as " + copyPath + ".");
        } else {
            if (made == noErr)
                unlink(copyPath.c_str());
            Diagnostics::WriteLine("Warning: There was an error " + std::to_string(status) + " saving the sheet file " +
                                   copyPath);
        }
    }
    settlingConflict_ = false;
}

bool TScreen::RestoreRemovedSheet()
{
    if (!HasUnsavedChanges())
        return false;
    const std::string path = Text(sheetPath_);
    const bool again =
        removedSheetChooser != nullptr
            ? removedSheetChooser(sheetPath_)
            : TUserNotification::CreateWithQuestionLocalized("Warning", "SheetRemovedSaveAgain", {sheetPath_})
                  ->GetQuestionResponse();
    if (again) {
        // A file that took the name meanwhile is not written over.
        FSRef file{};
        SInt32 status = CreateNewFile(path, file);
        if (status == noErr) {
            status = WriteSheet(file);
            if (status != noErr)
                unlink(path.c_str());
        }
        if (status == noErr) {
            Diagnostics::WriteLine("Notice: The sheet file " + path + " was written again with its changes.");
            sheetDate_ = CopyFileStamp(file);
            ForgetChanges();
            return true;
        }
        Diagnostics::WriteLine("Warning: There was an error " + std::to_string(status) + " saving the sheet file " +
                               path);
        ShowAlert(kCFUserNotificationStopAlertLevel, "Error", "SaveSheetError", path);
    }
    // Not written again: the changes go to a recovery copy, not away.
    if (!WriteRecoveryCopy().empty())
        ForgetChanges();
    return false;
}

// ---- leaving a sheet whose changes cannot be saved ----

bool TScreen::SaveBeforeLeaving(SheetLeaving why)
{
    // A failure is told by the question that follows.
    WriteChanges(true, false);
    while (HasUnsavedChanges()) {
        // Asked to end, the program asks nothing: its end keeps the
        // changes in a recovery copy.
        if (TApplication::IsEndRequested())
            return true;
        const UnsavedChoice choice =
            unsavedChooser != nullptr ? unsavedChooser(why, sheetPath_) : AskUnsavedChoice(why, sheetPath_);
        if (choice == UnsavedChoice::Cancel)
            return false;
        if (choice == UnsavedChoice::SaveElsewhere) {
            // Cancelled or failed, the dialog leaves the question to be asked again.
            SaveElsewhere();
            continue;
        }
        // Quitting keeps them at the program's end (SaveForExit); another
        // sheet or none keeps them now.
        if (why == SheetLeaving::Quit)
            return true;
        // A recovery copy that cannot be written either leaves the question
        // (and the cards) where they are.
        if (WriteRecoveryCopy().empty())
            continue;
        ForgetChanges();
        return true;
    }
    return true;
}

void TScreen::SaveElsewhere()
{
    TNavDialogs* dialog = TNavDialogs::Create();
    const CFRef<CFStringRef> title(CFCopyLocalizedString("Save Sheet As"));
    dialog->SetWindowTitle(title.get());
    if (CFStringRef name = CopySheetName()) {
        dialog->SetSaveFileName(name);
        CFRelease(name);
    }
    dialog->SetDefaultLocation(GetSheetFolder());
    dialog->SetAction(BRINDLET_METHOD(TScreen, HandleSaveElsewhere));
    dialog->SetTarget(this);
    // Application-modal: done when the call returns.
    dialog->SaveAsDialog();
}

void TScreen::HandleSaveElsewhere(TDictionary* params)
{
    // Never over another file: a taken name fails and the question comes again.
    FSRef copy{};
    std::string path;
    SInt32 status = CreateChosenSheetFile(params, copy, path);
    if (status == noErr)
        status = WriteSheet(copy);
    if (status != noErr) {
        if (copy.path[0] != '\0')
            unlink(copy.path);
        ShowAlert(kCFUserNotificationStopAlertLevel, "Error", "SaveSheetError", path);
        return;
    }
    Diagnostics::WriteLine("Notice: The changes to the sheet file " + Text(sheetPath_) + " were saved as " + path +
                           ".");
    ForgetChanges();
}

void TScreen::ForgetChanges()
{
    modified_ = false;
    saveFailureShown_ = false;
    EndSaveTimer();
}

std::string TScreen::WriteRecoveryCopy()
{
    if (sheetPath_ == nullptr)
        return {};
    const std::string folder = RecoveryFolder();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const std::string path = DatedCopyPath(folder, SheetBaseName(Text(sheetPath_)) + " ", "");
    FSRef copy{};
    SInt32 status = path.empty() ? SInt32(dupFNErr) : CreateNewFile(path, copy);
    if (status == noErr)
        status = WriteSheet(copy);
    if (status != noErr) {
        if (!path.empty() && copy.path[0] != '\0')
            unlink(path.c_str());
        Diagnostics::WriteLine("Warning: There was an error " + std::to_string(status) +
                               " writing the recovery copy of the sheet file " + Text(sheetPath_));
        return {};
    }
    Diagnostics::WriteLine("Notice: The changes to the sheet file " + Text(sheetPath_) +
                           " could not be saved there; they are kept in the recovery copy " + path + ".");
    // Named again at the next start.
    if (TPreferenceHandlerApplication* preferences = TApplication::Prefs()) {
        CFTypeRef stored = preferences->GetTypeValue(kRecoveredSheetsKey);
        CFMutableArrayRef list = stored != nullptr && CFGetTypeID(stored) == CFArrayGetTypeID()
                                     ? CFArrayCreateMutableCopy(nullptr, 0, static_cast<CFArrayRef>(stored))
                                     : CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
        if (stored != nullptr)
            CFRelease(stored);
        const CFRef<CFStringRef> text(CFStringCreateWithUTF8(path));
        CFArrayAppendValue(list, text.get());
        preferences->SetTypeValue(kRecoveredSheetsKey, list);
        CFRelease(list);
        preferences->Synchronize();
    }
    return path;
}

int TScreen::SaveForExit()
{
    WriteChanges(true, false);
    if (!HasUnsavedChanges())
        return kExitSaved;
    const std::string path = Text(sheetPath_);
    if (!WriteRecoveryCopy().empty()) {
        ForgetChanges();
        return kExitRecovered;
    }
    Diagnostics::WriteLine("Warning: The changes to the sheet file " + path +
                           " could not be saved, nor kept in a recovery copy; they are lost.");
    if (!TApplication::IsEndRequested()) {
        const CFRef<CFStringRef> sheet(CFStringCreateWithUTF8(path));
        const CFRef<CFStringRef> folder(CFStringCreateWithUTF8(RecoveryFolder()));
        TUserNotification::CreateWithLocalized(kCFUserNotificationStopAlertLevel, "Error", "SheetLost",
                                               {sheet.get(), folder.get()});
    }
    return kExitLost;
}

void TScreen::AnnounceRecoveryCopies()
{
    TPreferenceHandlerApplication* preferences = TApplication::Prefs();
    if (preferences == nullptr)
        return;
    CFTypeRef stored = preferences->GetTypeValue(kRecoveredSheetsKey);
    if (stored == nullptr)
        return;
    if (CFGetTypeID(stored) == CFArrayGetTypeID()) {
        auto* list = static_cast<CFArrayRef>(stored);
        for (CFIndex index = 0; index < CFArrayGetCount(list); ++index) {
            CFTypeRef path = CFArrayGetValueAtIndex(list, index);
            if (CFGetTypeID(path) != CFStringGetTypeID())
                continue;
            Diagnostics::WriteLine("Notice: Changes that could not be saved are kept in the recovery copy " +
                                   Text(static_cast<CFStringRef>(path)) + ".");
            TUserNotification::CreateWithLocalized(kCFUserNotificationNoteAlertLevel, "SheetRecoveredTitle",
                                                   "SheetRecovered", {static_cast<CFStringRef>(path)});
        }
    }
    CFRelease(stored);
    preferences->RemoveValue(kRecoveredSheetsKey);
    preferences->Synchronize();
}

// ---- opening, closing, new sheets ----

void TScreen::CloseSheet()
{
    if (!SaveBeforeLeaving(SheetLeaving::Close))
        return;
    ClearCards();
    if (sheetPath_ != nullptr)
        CFRelease(sheetPath_);
    sheetPath_ = nullptr;
    sheetDate_.clear();
    if (sheetValues_ != nullptr)
        CFRelease(sheetValues_);
    sheetValues_ = nullptr;
    modified_ = false;
    EndSaveTimer();
    if (TPreferenceHandlerApplication* preferences = TApplication::Prefs())
        preferences->RemoveValue("project-current");
    // The strip's open sheet is none now.
    if (strip_ != nullptr)
        strip_->SetActive(FSRef{});
}

void TScreen::OpenSheet(const FSRef& file)
{
    try {
        if (!FSRefExists(file))
            return;
        if (sheetPath_ != nullptr) {
            const FSRef open = GetSheetFile();
            if (FSCompareFSRefs(&open, &file) == noErr ||
                CanonicalPath(FSGetPathText(open)) == CanonicalPath(FSGetPathText(file))) {
                CFStringRef name = FSCopyName(file);
                TUserNotification::CreateWithLocalized(kCFUserNotificationNoteAlertLevel, "Note", "SheetAlreadyOpen",
                                                       {name});
                if (name != nullptr)
                    CFRelease(name);
                return;
            }
        }
        FSRef target = file;
        const FSRef folder = GetSheetFolder();
        if (!IsFileInsideFolder(file, folder)) {
            CFStringRef folderPath = CFStringCreateWithUTF8(SheetFolderPath());
            const bool agreed = TUserNotification::CreateWithQuestionLocalized("Open Sheet", "MoveSheet", {folderPath})
                                    ->GetQuestionResponse();
            CFRelease(folderPath);
            if (!agreed)
                return;
            FSRef moved{};
            const SInt32 status = FSMoveObject(file, folder, &moved);
            if (status != noErr) {
                ShowAlert(kCFUserNotificationStopAlertLevel, "Error", "MoveSheetError", std::to_string(status));
                return;
            }
            target = moved;
        }
        // Read before anything of the open sheet changes: a file that
        // cannot be opened leaves the open sheet as it is.
        std::string stamp;
        TArchiver* archiver = ReadSheet(target, stamp);
        if (archiver == nullptr)
            return;
        if (!SaveBeforeLeaving(SheetLeaving::Open)) {
            archiver->Release();
            return;
        }
        // Written while a question was up: what is installed is what the
        // file holds now, so no later save passes over that write.
        if (CopyFileStamp(target) != stamp) {
            archiver->Release();
            archiver = ReadSheet(target, stamp);
            if (archiver == nullptr)
                return;
        }
        if (strip_ != nullptr) {
            strip_->SetActive(target);
            strip_->Update();
        }
        InstallSheet(target, archiver, stamp);
        archiver->Release();
    } catch (const std::exception& error) {
        ReportException("OpenSheet", error);
    }
}

bool TScreen::OpenFirstSheet(const FSRef* skip)
{
    const std::string skipped = skip != nullptr ? CanonicalPath(FSGetPathText(*skip)) : std::string();
    for (const std::string& path : ListSheetFiles(SheetFolderPath())) {
        if (!skipped.empty() && CanonicalPath(path) == skipped)
            continue;
        FSRef file{};
        if (FSGetPathRef(ShortString(path), file) && LoadSheet(file))
            return true;
    }
    return false;
}

void TScreen::NewSheet()
{
    TNavDialogs* dialog = TNavDialogs::Create();
    dialog->SetWindowTitle(CFSTR("New Sheet"));
    dialog->SetDefaultLocation(GetSheetFolder());
    dialog->SetAction(BRINDLET_METHOD(TScreen, HandleNewSheet));
    dialog->SetTarget(this);
    dialog->NewFileDialog();
}

void TScreen::HandleNewSheet(TDictionary* params)
{
    // The open sheet's changes first: staying with them makes no new sheet.
    if (!SaveBeforeLeaving(SheetLeaving::Open))
        return;
    // An existing sheet is never emptied by a new one of its name.
    FSRef file{};
    std::string path;
    SInt32 status = CreateChosenSheetFile(params, file, path);
    if (status == noErr) {
        // A valid empty sheet at once: an empty file is no archive.
        TArchiver* empty = TArchiver::Create();
        status = empty->Save(file);
        empty->Release();
        if (status != noErr)
            unlink(file.path);
    }
    if (status != noErr) {
        ShowAlert(kCFUserNotificationNoteAlertLevel, "Note", "CreateSheet", std::to_string(status));
        return;
    }
    if (strip_ != nullptr)
        strip_->Update();
    LoadSheet(file);
}

void TScreen::HandleLoadSheetCell(TObject* object)
{
    auto* cell = dynamic_cast<TSheetCell*>(object);
    if (cell == nullptr)
        return;
    const FSRef file = cell->GetFile();
    if (sheetPath_ != nullptr && CanonicalPath(Text(sheetPath_)) == CanonicalPath(cell->GetPath())) {
        // Edits not yet written are never dropped for what the file holds.
        if (HasUnsavedChanges())
            SettleConflict();
        else
            LoadSheet(file);
        return;
    }
    OpenSheet(file);
}

void TScreen::ToggleSheets()
{
    TPreferenceHandlerApplication* preferences = TApplication::Prefs();
    if (strip_ == nullptr && IsSheetFolderAvailable() && stripMaker != nullptr) {
        strip_ = stripMaker(GetSheetFolder(), mainLayer_);
        if (strip_ != nullptr && sheetPath_ != nullptr)
            strip_->SetActive(GetSheetFile());
        return;
    }
    if (strip_ != nullptr) {
        strip_->SetShown(preferences != nullptr && preferences->GetBooleanValue("projects-open"));
        strip_->UpdateFace();
        strip_->UpdateSheetMenu();
    } else if (!IsSheetFolderAvailable() && preferences != nullptr) {
        preferences->SetBooleanValue("projects-open", false);
    }
    if (preferences != nullptr)
        preferences->Synchronize();
}

void TScreen::UpdateImage(void*)
{
    if (strip_ == nullptr || !strip_->IsShown() || sheetPath_ == nullptr)
        return;
    try {
        const CGSize size = strip_->GetThumbnailSize();
        if (size.width < 1 || size.height < 1)
            return;
        if (CGImageRef full = CopyImage(GetViewRect(), 1.0f)) {
            CGImageRef thumbnail = CGImageCreateCopyWithSize(full, size);
            CGImageRelease(full);
            strip_->ImageChanged(GetSheetFile(), thumbnail);
            if (thumbnail != nullptr)
                CGImageRelease(thumbnail);
        }
    } catch (const std::exception& error) {
        ReportException("UpdateImage", error);
    }
}

}  // namespace brindlet
