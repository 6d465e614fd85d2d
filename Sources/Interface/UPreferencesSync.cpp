// Moving the sheet folder into the user's synced folder and back: the
// check box "TPreferences.syncUsingDropBox" of the preferences window.
//
// The sheet folder is "Brindlet" on both sides: in the synced folder the
// user chose (kept under "TPreferences.syncFolder") and in the user's
// Library folder (Paths). Moving it, nothing the user wrote is lost:
//   - the open sheet's pending changes are written first, so the copy holds
//     them;
//   - the sheets are copied into a hidden sibling of the destination, every
//     file is checked against its original, and only then does the copy
//     take the destination's name, never replacing anything;
//   - a destination that exists already is the user's to settle: use it as
//     it is, move it to the trash for the copy, or stop;
//   - any failure switches nothing and trashes nothing, and one alert says
//     what went wrong. The folder moved from is always left as it was.
#include "UPreferences.h"

#include "UScreen.h"
#include <Shared/SheetFolder.h>
#include <Sources/Interface/USheetFile.h>

#include <ApplicationFramework/Classes/TApplicationUnit.h>
#include <ApplicationFramework/Classes/TControlKindsUnit.h>
#include <ApplicationFramework/Classes/TNavDialogsUnit.h>
#include <Units/Classes/TUserNotificationUnit.h>
#include <Units/Utilities/CFUtilities.h>
#include <Units/Utilities/CocoaUtilities.h>
#include <Units/Utilities/FSUtilities.h>

#include <CoreFoundation/CFRef.h>
#include <CoreFoundation/CFStringUTF8.h>
#include <Support/Diagnostics.h>
#include <Support/FileAccess.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace brindlet {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSheetFolderName = "Brindlet";

// Every use here goes through this and checks for nil, so a missing handler reads as unset and
// drops writes.
TPreferenceHandlerApplication* Prefs()
{
    return TApplication::Prefs();
}

// Empty when there is no handler, no value, or a value that is not a string, so callers can treat
// empty as "not set".
std::string StringPreference(const char* key)
{
    CFRef<CFTypeRef> value(Prefs() != nullptr ? Prefs()->GetTypeValue(key) : nullptr);
    return value && CFGetTypeID(value.get()) == CFStringGetTypeID() ? CFStringToUTF8(value.get()) : std::string();
}

// Nothing is stored when there is no handler or the text cannot be made into a string.
void SetStringPreference(const char* key, const std::string& text)
{
    CFRef<CFStringRef> value(CFStringCreateWithUTF8(text));
    if (Prefs() != nullptr && value)
        Prefs()->SetTypeValue(key, value.get());
}

std::string CurrentSheetFolder()
{
    CFRef<CFTypeRef> value(Prefs() != nullptr ? Prefs()->GetTypeValue("project-folder") : nullptr);
    return SheetFolderFromPreference(value.get());
}

// Both paths resolved: compared as resolved, so links and ".." steps agree. Either one empty (as
// for a path that does not exist yet): compared lexically instead, so "/a/b/../c" and "/a/c"
// match.
bool SamePlace(const std::string& a, const std::string& b)
{
    const std::string left = CanonicalPath(a), right = CanonicalPath(b);
    if (!left.empty() && !right.empty())
        return left == right;
    return fs::path(a).lexically_normal() == fs::path(b).lexically_normal();
}

bool IsDirectory(const std::string& path)
{
    std::error_code error;
    return fs::is_directory(path, error);
}

// The entry itself is checked, not what a link points to: a dangling link still counts as there,
// so nothing is ever put over it.
bool Exists(const std::string& path)
{
    std::error_code error;
    return fs::symlink_status(path, error).type() != fs::file_type::not_found;
}

// Each parameter goes through ForMessage with a limit of 1000 before it is shown. `texts` owns the
// strings, so the raw references in `values` stay good until the notification is made.
void Alert(CFOptionFlags level, const char* header, const char* message, std::initializer_list<std::string> params)
{
    std::vector<CFRef<CFStringRef>> texts;
    std::vector<CFStringRef> values;
    for (const std::string& param : params) {
        texts.emplace_back(CFStringCreateWithUTF8(FileAccess::ForMessage(param, 1000)));
        values.push_back(texts.back().get());
    }
    TUserNotification::CreateWithLocalized(level, header, message, values);
}

// For example, ENOENT on "/x/Brindlet" gives "No such file or directory (/x/Brindlet)".
std::string Reason(int error, const std::string& path)
{
    return std::string(std::strerror(error)) + " (" + path + ")";
}

// ---- copying a folder ----

struct CopyFailure {
    // Zero means success; otherwise an errno value (or a read failure code), and `reason` is the
    // text the alert shows.
    int error = 0;
    std::string reason;
};

bool Skipped(const fs::path& path)
{
    // Our writer's temporaries are nobody's data.
    return FileAccess::IsWriterTemporaryName(path.filename().string());
}

// Every folder, file and link below `from` recreated below `to`, which is
// made; pipes, sockets and devices are not copied.
CopyFailure CopyTree(const fs::path& from, const fs::path& to)
{
    std::error_code error;
    // `to` must not exist: a folder already there gives EEXIST rather than merging into it.
    if (!fs::create_directory(to, error))
        return {error ? error.value() : EEXIST, Reason(error ? error.value() : EEXIST, to.string())};
    fs::recursive_directory_iterator walk(from, error), end;
    for (; !error && walk != end; walk.increment(error)) {
        const fs::path source = walk->path();
        // The same relative place below `to`: "from/a/b.txt" goes to "to/a/b.txt".
        const fs::path target = to / source.lexically_relative(from);
        // Links are not followed, so a link is copied as a link and a linked folder is not walked.
        const fs::file_status status = walk->symlink_status(error);
        if (error)
            break;
        if (Skipped(source)) {
            // A skipped folder is not entered either, so nothing inside it is copied.
            walk.disable_recursion_pending();
            continue;
        }
        if (fs::is_symlink(status)) {
            fs::copy_symlink(source, target, error);
        } else if (fs::is_directory(status)) {
            fs::create_directory(target, error);
        } else if (fs::is_regular_file(status)) {
            std::vector<unsigned char> bytes;
            // Each file is read whole, up to the document limit, and written atomically, so a file
            // present in the copy is always complete.
            int failed = FileAccess::ReadRegularFile(source.string(), FileAccess::kDocumentLimit, &bytes, false);
            if (failed != 0)
                return {failed, FileAccess::ReadFailureReason(failed, FileAccess::kDocumentLimit) + " (" +
                                    source.string() + ")"};
            failed = FileAccess::WriteAtomically(target.string(), bytes.data(), bytes.size());
            if (failed != 0)
                return {failed, Reason(failed, target.string())};
        }
        // Catches the error of the link or folder step just above; the file branch has already
        // returned on its own failures.
        if (error)
            return {error.value(), Reason(error.value(), target.string())};
    }
    // An error left by opening or stepping the walk stops the loop and is reported against the
    // source folder.
    if (error)
        return {error.value(), Reason(error.value(), from.string())};
    return {};
}

// Whether every file, folder and link below `from` arrived below `to`
// whole.
CopyFailure VerifyTree(const fs::path& from, const fs::path& to)
{
    std::error_code error;
    fs::recursive_directory_iterator walk(from, error), end;
    for (; !error && walk != end; walk.increment(error)) {
        const fs::path source = walk->path();
        const fs::path target = to / source.lexically_relative(from);
        // Skipped exactly as CopyTree skips, so the temporaries it left out are not looked for in
        // the copy.
        if (Skipped(source)) {
            walk.disable_recursion_pending();
            continue;
        }
        const fs::file_status status = walk->symlink_status(error);
        const fs::file_status copied = fs::symlink_status(target, error);
        // Any error in reading either side counts as a difference.
        bool same = !error;
        if (same && fs::is_symlink(status)) {
            same = fs::is_symlink(copied) && fs::read_symlink(source, error) == fs::read_symlink(target, error);
        } else if (same && fs::is_directory(status)) {
            same = fs::is_directory(copied);
        } else if (same && fs::is_regular_file(status)) {
            std::vector<unsigned char> original, copy;
            // Byte for byte: both files must read within the same limit and be equal; a read
            // failure on either side is a difference.
            same = fs::is_regular_file(copied) &&
                   FileAccess::ReadRegularFile(source.string(), FileAccess::kDocumentLimit, &original, false) == 0 &&
                   FileAccess::ReadRegularFile(target.string(), FileAccess::kDocumentLimit, &copy, false) == 0 &&
                   original == copy;
        }
        if (!same)
            return {EIO, "the copy of " + source.string() + " differs from it"};
    }
    if (error)
        return {error.value(), Reason(error.value(), from.string())};
    return {};
}

bool RenameWithoutReplacing(const fs::path& from, const fs::path& to, int& error)
{
    // RENAME_NOREPLACE makes the rename fail (with EEXIST) rather than overwrite anything that
    // appeared at `to` in the meantime.
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    error = errno;
    return false;
}

// Errors are dropped: this is used for setting up and for cleaning up after a failure, where the
// first error is the one reported.
void RemoveQuietly(const fs::path& path)
{
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

// ---- the move ----

enum class ExistingFolder { Cancel, UseAsItIs, ReplaceWithCopy };

ExistingFolder AskAboutExisting(const std::string& destination)
{
    // The buttons are default "Cancel", alternate "use as it is" and other "replace"; the call
    // blocks until one is pressed or the alert is taken down.
    CFRef<CFStringRef> path(CFStringCreateWithUTF8(destination));
    const CFRef<CFStringRef> header(CFCopyLocalizedString("SheetFolderExistsTitle"));
    const CFRef<CFStringRef> message(CFCopyLocalizedString("SheetFolderExists", {path.get()}));
    const CFRef<CFStringRef> cancel(CFCopyLocalizedString("Cancel"));
    const CFRef<CFStringRef> use(CFCopyLocalizedString("SheetFolderUseExisting"));
    const CFRef<CFStringRef> replace(CFCopyLocalizedString("SheetFolderReplace"));
    CFOptionFlags response = kCFUserNotificationCancelResponse;
    CFUserNotificationDisplayAlert(0, kCFUserNotificationCautionAlertLevel, nullptr, nullptr, nullptr, header.get(),
                                   message.get(), cancel.get(), use.get(), replace.get(), &response);
    // The low two bits of the response say which button was used; default and cancel both fall
    // through to Cancel.
    switch (response & 3) {
    case kCFUserNotificationAlternateResponse:
        return ExistingFolder::UseAsItIs;
    case kCFUserNotificationOtherResponse:
        return ExistingFolder::ReplaceWithCopy;
    default:
        // Taken down unanswered: nothing happens.
        return ExistingFolder::Cancel;
    }
}

// The open sheet's pending changes written where they belong now.
bool WritePendingSave()
{
    // With no screen, no sheet is open, so there is nothing to write.
    auto* screen = dynamic_cast<TScreen*>(TScreenProtocol::SharedScreen());
    if (screen == nullptr)
        return true;
    screen->SaveSheet();
    // Success only when the save left nothing unsaved.
    return !screen->HasUnsavedChanges();
}

enum class MoveResult { Moved, Cancelled, Failed };

struct Move {
    std::string source;       // the sheet folder now
    std::string destination;  // the sheet folder to be
    bool copy = true;         // the sheets go along
    // Chooses the log line and the alert MakeEmptyFolder shows: the move into the synced folder,
    // or back out of it.
    bool intoSyncedFolder = true;

    MoveResult Run();

private:
    MoveResult Fail(const std::string& reason) const
    {
        // The alert gets destination, reason and source, in that order.
        Alert(kCFUserNotificationStopAlertLevel, "Error", "SheetFolderMoveError", {destination, reason, source});
        return MoveResult::Failed;
    }
    MoveResult CopySheets(bool replacing);
    MoveResult MakeEmptyFolder() const;
};

MoveResult Move::Run()
{
    // Nothing to carry along: only the destination folder has to exist.
    if (!copy || !IsDirectory(source))
        return MakeEmptyFolder();
    const std::string from = CanonicalPath(source);
    // The destination's parent, not the destination, since the destination may not exist yet.
    const std::string into = CanonicalPath(fs::path(destination).parent_path().string());
    // Copying into the folder being copied would walk its own copy. The added "/" keeps
    // "/x/Brindlet2" from counting as inside "/x/Brindlet"; an unresolvable parent skips the
    // check.
    if (!into.empty() && (into == from || into.rfind(from + "/", 0) == 0))
        return Fail("it lies inside the sheet folder " + source);
    // What the open sheet holds goes with it.
    if (!WritePendingSave())
        return Fail("the open sheet could not be saved first");
    bool replacing = false;
    if (Exists(destination)) {
        switch (AskAboutExisting(destination)) {
        case ExistingFolder::Cancel:
            return MoveResult::Cancelled;
        case ExistingFolder::UseAsItIs:
            // Kept only when it is a folder; a file of that name fails with ENOTDIR.
            return IsDirectory(destination) ? MoveResult::Moved : Fail(Reason(ENOTDIR, destination));
        case ExistingFolder::ReplaceWithCopy:
            replacing = true;
            break;
        }
    }
    return CopySheets(replacing);
}

MoveResult Move::CopySheets(bool replacing)
{
    const fs::path target(destination);
    const fs::path parent = target.parent_path();
    // The process number keeps two running copies of the program from sharing one temporary name.
    const std::string suffix = "-" + std::to_string(getpid());
    // A hidden sibling in the same folder, so the final rename stays on one file system:
    // destination "/s/Brindlet" in process 4321 copies into "/s/.Brindlet.copying-4321".
    const fs::path copy = parent / ("." + target.filename().string() + ".copying" + suffix);
    // A leftover from an earlier run under the same number would make CopyTree fail with EEXIST.
    RemoveQuietly(copy);
    CopyFailure failure = CopyTree(source, copy);
    if (failure.error == 0)
        failure = VerifyTree(source, copy);
    // Logs the error number: 0 when the copy was made and checked.
    Diagnostics::WriteLine((intoSyncedFolder ? "Copied current sheet folder to DropBox folder: "
                                             : "Copied the synced sheet folder back to the sheet folder: ") +
                           std::to_string(failure.error));
    if (failure.error != 0) {
        RemoveQuietly(copy);
        return Fail(failure.reason);
    }
    int error = 0;
    if (!replacing) {
        // When something took the destination's name since it was checked, this fails and that
        // entry is left alone.
        if (RenameWithoutReplacing(copy, target, error))
            return MoveResult::Moved;
        RemoveQuietly(copy);
        return Fail(Reason(error, destination));
    }
    // The folder replaced is set aside in a holder of its own (so that it
    // reaches the trash under its name), the copy takes its place, and only
    // then does it go to the trash; each step undoes the ones before when it
    // fails.
    const fs::path holder = parent / (".brindlet-replacing" + suffix);
    // For process 4321 this is "/s/.brindlet-replacing-4321/Brindlet", the same name as the folder
    // replaced.
    const fs::path aside = holder / target.filename();
    std::error_code made;
    RemoveQuietly(holder);
    if (!fs::create_directory(holder, made)) {
        RemoveQuietly(copy);
        return Fail(Reason(made ? made.value() : EEXIST, holder.string()));
    }
    // The existing folder moves aside first; the copy is still only under its hidden name.
    if (!RenameWithoutReplacing(target, aside, error)) {
        RemoveQuietly(copy);
        RemoveQuietly(holder);
        return Fail(Reason(error, destination));
    }
    if (!RenameWithoutReplacing(copy, target, error)) {
        int ignored = 0;
        // Puts the replaced folder back under its name before cleaning up.
        RenameWithoutReplacing(aside, target, ignored);
        RemoveQuietly(copy);
        RemoveQuietly(holder);
        return Fail(Reason(error, destination));
    }
    Diagnostics::WriteLine("Moving existing sheet folder to the trash...");
    FSRef replaced{};
    CFRef<CFStringRef> asidePath(CFStringCreateWithUTF8(aside.string()));
    // fnfErr stands in when the path cannot be turned into a reference, so that case also unwinds
    // below.
    const SInt32 trashed = FSGetPathRef(asidePath.get(), replaced) ? FSTrashObject(replaced) : SInt32(fnfErr);
    if (trashed != noErr) {
        int ignored = 0;
        // Undone in reverse order: the copy leaves the name, then the replaced folder takes it
        // back.
        RenameWithoutReplacing(target, copy, ignored);
        RenameWithoutReplacing(aside, target, ignored);
        RemoveQuietly(copy);
        RemoveQuietly(holder);
        return Fail("the folder " + destination + " could not be moved to the trash (error " + std::to_string(trashed) +
                    ")");
    }
    // The holder is empty by now; its removal only tidies up.
    RemoveQuietly(holder);
    return MoveResult::Moved;
}

MoveResult Move::MakeEmptyFolder() const
{
    // An existing folder is used as it is, without asking.
    if (IsDirectory(destination))
        return MoveResult::Moved;
    std::error_code error;
    // Anything else at the destination is not replaced: it fails with EEXIST.
    if (!Exists(destination) && fs::create_directory(destination, error))
        return MoveResult::Moved;
    const std::string status = std::to_string(error ? error.value() : EEXIST);
    if (intoSyncedFolder)
        Alert(kCFUserNotificationCautionAlertLevel, "Error", "DropBoxSheetError", {status});
    else
        Alert(kCFUserNotificationCautionAlertLevel, "Error", "CreateSheetFolder", {status, destination});
    return MoveResult::Failed;
}

}  // namespace

bool TPreferences::IsDropBoxInstalled()
{
    const std::string folder = StringPreference(kSyncFolderKey);
    // An unset preference counts as not installed.
    return !folder.empty() && IsDirectory(folder);
}

void TPreferences::SyncUsingDropBox(TDictionary* parameters)
{
    auto* details = dynamic_cast<TTypeDictionary*>(parameters);
    auto* checkBox = dynamic_cast<TCheckBoxControl*>(FindControl("syncUsingDropBox"));
    TObject* sender = nullptr;
    // Only the user's own click on this window's check box moves anything.
    if (details == nullptr || checkBox == nullptr || !details->GetDataValue("control", &sender) ||
        sender != static_cast<TObject*>(checkBox) || !details->GetBooleanValue("user"))
        return;
    NSAutoreleasePool* pool = nullptr;
    // The move calls Cocoa through alerts and dialogs, and the pool collects what they leave.
    OpenPool(pool);
    if (checkBox->IsChecked())
        TurnSyncOn(checkBox);
    else
        TurnSyncOff(checkBox);
    ClosePool(pool);
}

void TPreferences::SetSyncFolder(TDictionary* parameters)
{
    auto* details = dynamic_cast<TTypeDictionary*>(parameters);
    FSRef folder{};
    if (details != nullptr && details->GetDataValue("file", &folder))
        chosenSyncFolder_ = FSGetPathText(folder);
}

std::string TPreferences::ChooseSyncFolder()
{
    // Cleared first, so a cancelled dialog, whose action never runs, leaves it empty.
    chosenSyncFolder_.clear();
    TNavDialogs* dialog = TNavDialogs::Create();
    const CFRef<CFStringRef> title(CFCopyLocalizedString("ChooseSyncFolderTitle"));
    const CFRef<CFStringRef> message(CFCopyLocalizedString("ChooseSyncFolder"));
    dialog->SetWindowTitle(title.get());
    dialog->SetMessage(message.get());
    dialog->SetTarget(this);
    dialog->SetAction("SetSyncFolder");
    // Application-modal: answered when the call returns.
    dialog->ChooseFolderDialog();
    // A choice that is not an existing folder counts as no choice.
    return IsDirectory(chosenSyncFolder_) ? chosenSyncFolder_ : std::string();
}

void TPreferences::TurnSyncOn(TCheckBoxControl* checkBox)
{
    std::string syncFolder = StringPreference(kSyncFolderKey);
    // A new choice is stored only when the check passes or the move succeeds, so a failed or
    // cancelled move leaves no synced folder remembered.
    const bool choosing = syncFolder.empty();
    if (choosing) {
        syncFolder = ChooseSyncFolder();
        if (syncFolder.empty()) {
            checkBox->SetChecked(false);
            return;
        }
    }
    const std::string cloud = (fs::path(syncFolder) / kSheetFolderName).string();
    const std::string current = CurrentSheetFolder();
    // The sheet folder is already in the synced folder: nothing moves, the box stays checked, and
    // only a new choice is stored.
    if (SamePlace(cloud, current)) {
        if (choosing)
            SetStringPreference(kSyncFolderKey, syncFolder);
        Alert(kCFUserNotificationNoteAlertLevel, "Note", "DropBoxAlreadyUsed", {cloud});
        return;
    }
    // A freshly chosen folder was checked by ChooseSyncFolder; a stored one may have gone since.
    if (choosing ? !IsDirectory(syncFolder) : !IsDropBoxInstalled()) {
        Alert(kCFUserNotificationCautionAlertLevel, "Warning", "DropBoxNotInstalled", {syncFolder});
        return;
    }
    // The check box's own state when it was found, else its stored preference.
    const bool copy = copyExistingSheets_ != nullptr ? copyExistingSheets_->IsChecked()
                                                     : Prefs()->GetBooleanValue("TPreferences.copyExistingSheets");
    Move move{current, cloud, copy, true};
    // Cancelled or failed, the box goes back to unchecked, so the preference bound to it stays in
    // step with where the sheets are.
    if (move.Run() != MoveResult::Moved) {
        checkBox->SetChecked(false);
        return;
    }
    if (choosing)
        SetStringPreference(kSyncFolderKey, syncFolder);
    AnnounceSheetFolder(cloud);
}

void TPreferences::TurnSyncOff(TCheckBoxControl* checkBox)
{
    const std::string local = DefaultSheetFolderPath();
    CFRef<CFStringRef> localPath(CFStringCreateWithUTF8(local));
    if (!TUserNotification::CreateWithQuestionLocalized("Disable DropBox Sync", "RevertSheetFolder", {localPath.get()})
             ->GetQuestionResponse()) {
        checkBox->SetChecked(true);
        return;
    }
    const std::string syncFolder = StringPreference(kSyncFolderKey);
    // Without a stored synced folder, the sheet folder now in use is moved back.
    const std::string source =
        !syncFolder.empty() ? (fs::path(syncFolder) / kSheetFolderName).string() : CurrentSheetFolder();
    // Already the local folder: nothing to move, only to announce.
    if (!SamePlace(source, local)) {
        const bool copy = copyExistingSheets_ != nullptr ? copyExistingSheets_->IsChecked()
                                                         : Prefs()->GetBooleanValue("TPreferences.copyExistingSheets");
        Move move{source, local, copy, false};
        // On failure the box is checked again, since the sheets are still in the synced folder.
        if (move.Run() != MoveResult::Moved) {
            checkBox->SetChecked(true);
            return;
        }
    }
    AnnounceSheetFolder(local);
}

}  // namespace brindlet
