// A sheet cell's file: its thumbnail, outside changes, a dropped card,
// renaming, the trash. Its drawing lies in USheetCellDrawing.cpp.
#include "USheetCell.h"

#include "UScreen.h"
#include "UScreenInternal.h"
#include "USheetBrowser.h"
#include "USheetFile.h"

#include <Shared/SheetFiles.h>

#include <SpriteEngine/Additions/SCTextField.h>
#include <SpriteEngine/SCSprite.h>
#include <Units/Classes/TArchiverUnit.h>
#include <Units/Classes/TObjectRef.h>
#include <Units/Classes/TUserNotificationUnit.h>
#include <Units/Utilities/CGUtilities.h>
#include <Units/Utilities/FSUtilities.h>

#include <AppKit/CFUserNotification.h>
#include <AppKit/NSTextDrawing.h>
#include <CarbonCore/MacMemory.h>
#include <CoreFoundation/CFRef.h>
#include <CoreFoundation/CFStringUTF8.h>
#include <CoreGraphics/CGBitmapContext.h>
#include <Support/Diagnostics.h>

#include <cmath>

namespace brindlet {

BRINDLET_DEFINE_CLASS(TSheetCell, TResponder)

namespace {

void Alert(CFOptionFlags level, const ShortString& title, const ShortString& message,
           const std::vector<std::string>& parameters)
{
    std::vector<CFStringRef> texts;
    for (const std::string& parameter : parameters)
        texts.push_back(CFStringCreateWithUTF8(parameter));
    TUserNotification::CreateWithLocalized(level, title, message, texts);
    for (CFStringRef text : texts)
        CFRelease(text);
}

TScreen* Screen()
{
    return dynamic_cast<TScreen*>(TScreenProtocol::SharedScreen());
}

// A name the user may give a sheet: one plain component that is not hidden
// and leaves room for the extension.
bool IsPlainSheetName(const std::string& name)
{
    return !name.empty() && name.front() != '.' && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos && name.size() + kSheetExtension.size() <= 255;
}

}  // namespace

TSheetCell* TSheetCell::Create(TSheetBrowser* strip, const std::string& path)
{
    TSheetCell* cell = AllocateInstance<TSheetCell>();
    cell->strip_ = strip;
    cell->path_ = path;
    cell->Initialize();
    return cell;
}

void TSheetCell::Initialize()
{
    Inherited::Initialize();
    RegisterMethod("HandleRevealInFinder", BRINDLET_METHOD(TSheetCell, HandleRevealInFinder));
    RegisterMethod("HandleMoveToTrash", BRINDLET_METHOD(TSheetCell, HandleMoveToTrash));
    RegisterMethod(kTextFieldTextChangedDelegate, BRINDLET_METHOD(TSheetCell, HandleTextChanged));
    RegisterMethod(kTextFieldStopEditingDelegate, BRINDLET_METHOD(TSheetCell, HandleStopEditing));
    Reload();
}

void TSheetCell::Deallocate()
{
    if (editing_ && TEditSession::SharedSession() != nullptr && TEditSession::SharedSession()->GetDelegate() == this)
        TEditSession::SharedSession()->RemoveDelegate();
    SetImage(nullptr);
    CGImageRelease(face_);
    face_ = nullptr;
    Inherited::Deallocate();
}

// ---- the file ----

FSRef TSheetCell::GetFile() const
{
    FSRef file{};
    const CFRef<CFStringRef> path(CFStringCreateWithUTF8(path_));
    FSGetPathRef(path.get(), file);
    return file;
}

void TSheetCell::SetFile(const std::string& path)
{
    path_ = path;
}

std::string TSheetCell::GetName() const
{
    const size_t slash = path_.rfind('/');
    return slash == std::string::npos ? path_ : path_.substr(slash + 1);
}

std::string TSheetCell::GetDisplayName() const
{
    std::string name = GetName();
    if (HasSheetExtension(name))
        name.resize(name.size() - kSheetExtension.size());
    return name.empty() ? std::string("[invalid]") : name;
}

CFStringRef TSheetCell::CopyDisplayName() const
{
    return CFStringCreateWithUTF8(GetDisplayName());
}

bool TSheetCell::IsActive() const
{
    return strip_ != nullptr && strip_->GetActiveCell() == this;
}

// ---- the thumbnail ----

void TSheetCell::SetImage(CGImageRef image)
{
    if (image != nullptr)
        CGImageRetain(image);
    if (image_ != nullptr)
        CGImageRelease(image_);
    image_ = image;
    ++imageChanges_;
}

void TSheetCell::Reload()
{
    std::string stamp;
    TArchiver* archiver = ReadSheetArchive(GetFile(), stamp);
    stamp_ = stamp.empty() ? CopyFileStamp(GetFile()) : stamp;
    if (archiver == nullptr) {
        SetImage(nullptr);
        return;
    }
    if (archiver->ContainsKey("image")) {
        CGImageRef image = archiver->CopyImageValue("image");
        SetImage(image);
        if (image != nullptr)
            CGImageRelease(image);
    }
    archiver->Release();
}

void TSheetCell::Saved()
{
    stamp_ = CopyFileStamp(GetFile());
}

// ---- outside changes ----

void TSheetCell::Open()
{
    if (strip_ != nullptr)
        strip_->Transition(this);
}

bool TSheetCell::ReplaceSheetFile(bool showAlert)
{
    const std::string now = CopyFileStamp(GetFile());
    if (now.empty() || now == stamp_ || replacing_)
        return false;
    Diagnostics::WriteLine("Notice: sheet file " + GetDisplayName() + " was changed externally on disk.");
    if (!IsActive()) {
        Reload();
        if (strip_ != nullptr)
            strip_->UpdateFace();
        return true;
    }
    return ReplaceActiveSheet(showAlert);
}

bool TSheetCell::ReplaceActiveSheet(bool showAlert)
{
    // Taken in now, so that the poll does not ask again while the question
    // is up.
    stamp_ = CopyFileStamp(GetFile());
    replacing_ = true;
    const TObjectRef<TSheetCell> hold = TObjectRef<TSheetCell>::Retain(this);
    TScreen* screen = Screen();
    if (screen != nullptr && screen->HasUnsavedChanges()) {
        // Edits not yet written meet the other program's version: the user
        // chooses, and by default both are kept.
        screen->SettleOutsideChange();
        Reload();
    } else {
        if (showAlert)
            Alert(kCFUserNotificationNoteAlertLevel, "Note", "SheetReplacedExternally", {GetName()});
        if (strip_ != nullptr)
            strip_->ReloadActiveCell();
    }
    replacing_ = false;
    return true;
}

// ---- a dropped card ----

bool TSheetCell::AddCard(TCardProtocol* card, CGPoint dropPoint)
{
    auto* sprite = dynamic_cast<TSprite*>(card);
    if (sprite == nullptr || strip_ == nullptr)
        return false;
    // What is being typed into the card, and any pane on it, end first.
    if (TEditSession::IsEditing())
        TEditSession::StopEditing();
    CardServices::CloseActiveContextualPane();
    const FSRef file = GetFile();
    std::string stamp;
    TArchiver* sheet = ReadSheetArchive(file, stamp);
    if (sheet == nullptr) {
        Diagnostics::WriteLine("Warning: The card was not moved: the sheet file " + path_ + " cannot be read.");
        Alert(kCFUserNotificationStopAlertLevel, "Error", "DropSheetUnreadable", {GetDisplayName()});
        return false;
    }
    const SInt32 r = strip_->GetRatio();
    const CGRect f = cellFrame_;
    const CGSize size = sprite->GetSize();
    const CGPoint place = CGPointTruncate(CGPointMake(std::trunc((dropPoint.x - f.origin.x) * r) - size.width / 2,
                                                      std::trunc((dropPoint.y - f.origin.y) * r) - size.height / 2));
    // The thumbnail with the card drawn where it was let go.
    CGImageRef thumbnail = nullptr;
    Ptr buffer = nullptr;
    if (CGContextRef context = CGBitmapContextCreate(f.size, buffer)) {
        CGContextClearRect(context, CGRectMake(0, 0, f.size.width, f.size.height));
        if (image_ != nullptr)
            CGContextDrawImage(context, CGRectMake(0, 0, f.size.width, f.size.height), image_);
        if (CGImageRef cardImage = sprite->CopyImage()) {
            const CGSize small = CGSizeMake(size.width / r, size.height / r);
            const CGPoint centre = CGPointMake(dropPoint.x - f.origin.x, f.size.height - (dropPoint.y - f.origin.y));
            CGContextDrawImage(
                context, CGRectMake(centre.x - small.width / 2, centre.y - small.height / 2, small.width, small.height),
                cardImage);
            CGImageRelease(cardImage);
        }
        thumbnail = CGBitmapContextCreateImage(context);
        CGContextRelease(context);
        DisposePtr(buffer);
    }
    if (thumbnail != nullptr) {
        if (CFDataRef png = CopyPNGData(thumbnail)) {
            sheet->SetValue("image", png);
            CFRelease(png);
        }
    }
    // The card's archive at its new place; on the screen it stays where it
    // is until the move is done.
    const CGPoint before = sprite->GetLocation();
    sprite->SetLocation(place);
    sprite->ArchiveObject(sheet);
    sprite->SetLocation(before);
    SInt32 status = CopyFileStamp(file) == stamp ? WriteSheetArchive(sheet, file) : SInt32(fBsyErr);
    sheet->Release();
    if (status != noErr) {
        if (thumbnail != nullptr)
            CGImageRelease(thumbnail);
        Diagnostics::WriteLine("Warning: There was an error " + std::to_string(status) +
                               " moving the card into the sheet file " + path_);
        Alert(kCFUserNotificationStopAlertLevel, "Error", "DropSheetNotSaved",
              {GetDisplayName(), std::to_string(status)});
        return false;
    }
    Saved();
    if (thumbnail != nullptr) {
        strip_->ImageChanged(file, thumbnail);
        CGImageRelease(thumbnail);
    }
    sprite->SetVisible(false);
    sprite->ForceUpdate();
    return true;
}

// ---- renaming ----

SInt32 TSheetCell::Rename(const std::string& name)
{
    if (!IsPlainSheetName(name) || name == "..") {
        Diagnostics::WriteLine("Warning: There was an error " + std::to_string(paramErr) + " renaming the sheet.");
        Alert(kCFUserNotificationStopAlertLevel, "Error", "RenameSheetInvalid", {name});
        return paramErr;
    }
    const std::string newName = name + std::string(kSheetExtension);
    if (newName == GetName())
        return noErr;
    FSRef file = GetFile();
    const CFRef<CFStringRef> text(CFStringCreateWithUTF8(newName));
    // Never over another file: a taken name fails and nothing changes.
    const SInt32 status = FSRename(file, text.get());
    if (status != noErr) {
        Diagnostics::WriteLine("Warning: There was an error " + std::to_string(status) + " renaming the sheet.");
        Alert(kCFUserNotificationStopAlertLevel, "Error", status == dupFNErr ? "RenameSheetTaken" : "RenameSheetFailed",
              {name, std::to_string(status)});
        return status;
    }
    const bool active = IsActive();
    SetFile(path_.substr(0, path_.rfind('/') + 1) + newName);
    // Only the open sheet's file is the screen's: a sheet that is not open
    // must never become the file the screen writes to.
    if (active) {
        if (TScreen* screen = Screen())
            screen->SetSheetFile(GetFile());
    }
    if (strip_ != nullptr) {
        strip_->UpdateSheetMenu();
        strip_->UpdateFace();
    }
    return noErr;
}

void TSheetCell::EditName()
{
    if (editing_ || strip_ == nullptr)
        return;
    auto* canvas = dynamic_cast<TSpriteCanvas*>(strip_->GetCanvas());
    if (canvas == nullptr)
        return;
    NSAttributeDictionary* attributes = CopySheetTitleAttributes();
    const CFRef<CFStringRef> name(CopyDisplayName());
    ComputeTitleFrame(name.get());
    TEditSession::StartEditing(name.get(), attributes, strip_->ConvertRectToCanvas(GetEditingFrame()),
                               kEditOptionSelectAll | kEditOptionSingleLine, canvas);
    attributes->release();
    if (!TEditSession::IsEditing())
        return;
    if (TObject* session = TEditSession::SharedSession())
        session->SetDelegate(this);
    editing_ = true;
    if (TTextField* field = TEditSession::SharedField())
        field->notifyTextChanged();
    strip_->UpdateFace();
}

void TSheetCell::HandleTextChanged(TDictionary*)
{
    if (!editing_ || strip_ == nullptr)
        return;
    if (CFStringRef text = TEditSession::GetString())
        ComputeTitleFrame(text);
    TEditSession::SetFrame(strip_->ConvertRectToCanvas(GetEditingFrame()));
    strip_->UpdateFace();
}

void TSheetCell::HandleStopEditing(TDictionary* details)
{
    if (!editing_)
        return;
    editing_ = false;
    const TObjectRef<TSheetCell> hold = TObjectRef<TSheetCell>::Retain(this);
    auto* values = dynamic_cast<TTypeDictionary*>(details);
    CFStringRef text = values != nullptr ? values->CopyStringValue("text") : nullptr;
    if (text != nullptr) {
        const std::string name = CFStringToUTF8(text);
        CFRelease(text);
        if (name != GetDisplayName())
            Rename(name);
    }
    if (strip_ != nullptr)
        strip_->UpdateFace();
}

// ---- the trash and the file manager ----

void TSheetCell::Delete()
{
    const CFRef<CFStringRef> name(CopyDisplayName());
    if (!TUserNotification::CreateWithQuestionLocalized("Warning", "DeleteSheet", {name.get()})->GetQuestionResponse())
        return;
    const TObjectRef<TSheetCell> hold = TObjectRef<TSheetCell>::Retain(this);
    const bool active = IsActive();
    TScreen* screen = Screen();
    // The trash gets the sheet with its last edits.
    if (active && screen != nullptr) {
        screen->SaveSheet();
        if (screen->HasUnsavedChanges()) {
            Diagnostics::WriteLine("Warning: The sheet file " + path_ +
                                   " was not moved to the trash: its changes could not be saved.");
            return;
        }
    }
    const SInt32 status = FSTrashObject(GetFile());
    if (status != noErr) {
        Diagnostics::WriteLine("Warning: There was an error " + std::to_string(status) + " moving the sheet file " +
                               path_ + " to the trash.");
        Alert(kCFUserNotificationStopAlertLevel, "Error", "TrashSheetError",
              {GetDisplayName(), std::to_string(status)});
        return;
    }
    if (strip_ == nullptr)
        return;
    if (active)
        strip_->CloseActive();
    strip_->Update();
}

void TSheetCell::RevealInFinder()
{
    const SInt32 status = FSReveal(GetFile());
    if (status != noErr)
        Diagnostics::WriteLine("Warning: There was an error " + std::to_string(status) + " showing the sheet file " +
                               path_);
}

void TSheetCell::HandleRevealInFinder(void*)
{
    RevealInFinder();
}

void TSheetCell::HandleMoveToTrash(void*)
{
    Delete();
}

}  // namespace brindlet
