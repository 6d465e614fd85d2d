#include "UFileAttachment.h"

#include <ApplicationFramework/Classes/TApplicationUnit.h>
#include <ApplicationFramework/Classes/TDragUnit.h>
#include <SpriteEngine/Additions/SCTextField.h>
#include <SpriteEngine/SCGlobals.h>
#include <Units/Classes/TArchiverUnit.h>
#include <Units/Classes/TPasteboardUnit.h>
#include <Units/Utilities/CFUtilities.h>
#include <Units/Utilities/CGContextMore.h>
#include <Units/Utilities/CGUtilities.h>
#include <Units/Utilities/CocoaUtilities.h>
#include <Units/Utilities/FSUtilities.h>

#include <AppKit/NSTextDrawing.h>
#include <CoreFoundation/CFRef.h>
#include <CoreFoundation/CFStringUTF8.h>
#include <CoreServices/IconServices.h>
#include <CoreServices/LaunchServices.h>
#include <CoreServices/Processes.h>
#include <CoreServices/UTCoreTypes.h>
#include <QuickLook/QuickLook.h>
#include <Support/Paths.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include <sys/stat.h>
#include <unistd.h>

namespace brindlet {

BRINDLET_DEFINE_CLASS(TFileAttachment, TAttachment)

namespace {

// Layout of a file row, in points: the icon where a row's button stands,
// the name where a row's text starts.
constexpr CGFloat kIconLeft = 6;
constexpr CGFloat kIconSide = 16;
constexpr CGFloat kLabelLeft = 28;
constexpr CGFloat kButtonGap = 4;
// Icons are made at twice their size, for screens that scale.
constexpr size_t kIconPixels = 32;

CGImageRef gRevealImage = nullptr;
CGImageRef gGotoImage = nullptr;

// The live file rows by their serial numbers: a thumbnail arriving for a
// row no longer here finds nothing.
std::unordered_map<UInt64, TFileAttachment*>& LiveRows()
{
    static auto* rows = new std::unordered_map<UInt64, TFileAttachment*>;
    return *rows;
}
UInt64 gNextSerial = 0;

std::string PathOfURL(CFURLRef url)
{
    CFRef<CFStringRef> path(url != nullptr ? CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle) : nullptr);
    return path ? CFStringToUTF8(path.get()) : std::string();
}

CGImageRef CreateIconImage(IconRef icon)
{
    if (icon == nullptr)
        return nullptr;
    CGImageRef image = IconRefCreateCGImage(icon, kIconPixels, nullptr);
    ReleaseIconRef(icon);
    return image;
}

CGImageRef CreateMissingItemIcon()
{
    IconRef icon = nullptr;
    GetIconRef(kOnSystemDisk, kSystemIconsCreator, kUnknownFSObjectIcon, &icon);
    return CreateIconImage(icon);
}

// The largest rectangle of the image's proportions centred in `box`.
CGRect FitInto(CGRect box, CGSize size)
{
    if (size.width <= 0 || size.height <= 0)
        return box;
    const CGFloat scale = std::min(box.size.width / size.width, box.size.height / size.height);
    const CGFloat width = std::round(size.width * scale);
    const CGFloat height = std::round(size.height * scale);
    return CGRectMake(box.origin.x + std::trunc((box.size.width - width) / 2),
                      box.origin.y + std::trunc((box.size.height - height) / 2), width, height);
}

}  // namespace

CGImageRef GetRevealImage()
{
    return gRevealImage;
}

CGImageRef GetGotoImage()
{
    return gGotoImage;
}

CFStringRef CreateAbbreviatedPath(CFStringRef path)
{
    if (path == nullptr)
        return nullptr;
    const std::string text = CFStringToUTF8(path);
    std::string home = Paths::Home();
    while (home.size() > 1 && home.back() == '/')
        home.pop_back();
    if (home.size() > 1 && text.compare(0, home.size(), home) == 0 &&
        (text.size() == home.size() || text[home.size()] == '/'))
        return CFStringCreateWithUTF8(("~" + text.substr(home.size())).c_str());
    return CFStringCreateCopy(nullptr, path);
}

CFStringRef CreateExpandedPath(CFStringRef path)
{
    if (path == nullptr)
        return nullptr;
    const std::string text = CFStringToUTF8(path);
    if (text == "~" || text.compare(0, 2, "~/") == 0) {
        std::string home = Paths::Home();
        while (home.size() > 1 && home.back() == '/')
            home.pop_back();
        return CFStringCreateWithUTF8((home + text.substr(1)).c_str());
    }
    return CFStringCreateCopy(nullptr, path);
}

Boolean IsApplicationOrFolder(const FSRef& ref)
{
    struct stat info;
    if (stat(ref.path, &info) != 0)
        return false;
    if (S_ISDIR(info.st_mode))
        return true;
    if (!S_ISREG(info.st_mode))
        return false;
    const std::string path = ref.path;
    const std::string entry = ".desktop";
    if (path.size() > entry.size() && path.compare(path.size() - entry.size(), entry.size(), entry) == 0)
        return true;
    return (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0 && access(ref.path, X_OK) == 0;
}

void InitializeUFileAttachmentUnit()
{
    RegisterClass(TFileAttachment::StaticClass());
    // Sheets of earlier versions name file rows by the family's name.
    RegisterClass("TAttachment", TFileAttachment::StaticClass());
    RegisterArchiveCheck(TFileAttachment::StaticClass(), &TFileAttachment::AcceptsArchive);
    if (gRevealImage == nullptr)
        gRevealImage = CGImageLoadFromResource("reveal.png", "Images/Task");
    if (gGotoImage == nullptr)
        gGotoImage = CGImageLoadFromResource("goto.png", "Images/Task");
}

// ---- life cycle ----

TFileAttachment* TFileAttachment::Create(const FSRef& ref, TCardProtocol* owner)
{
    TFileAttachment* row = AllocateInstance<TFileAttachment>();
    CFRef<CFURLRef> url(CFURLCreateFromFSRef(nullptr, &ref));
    row->SetURL(url.get());
    row->SetOwner(owner);
    row->Initialize();
    return row;
}

void TFileAttachment::Initialize()
{
    Inherited::Initialize();
    serial_ = ++gNextSerial;
    LiveRows()[serial_] = this;
    LoadQuickLook();
}

void TFileAttachment::Deallocate()
{
    LiveRows().erase(serial_);
    // The preview shows this row's file no longer.
    QLPreviewPanel* panel = QLPreviewPanel::sharedPreviewPanel();
    if (panel->currentItemOwner() == this)
        panel->orderOut();
    if (url_ != nullptr)
        CFRelease(url_);
    url_ = nullptr;
    if (thumbnail_ != nullptr)
        CGImageRelease(thumbnail_);
    thumbnail_ = nullptr;
    if (icon_ != nullptr)
        CGImageRelease(icon_);
    icon_ = nullptr;
    if (name_ != nullptr)
        CFRelease(name_);
    name_ = nullptr;
    Inherited::Deallocate();
}

void TFileAttachment::CopyInstanceVariables(TObject* source)
{
    Inherited::CopyInstanceVariables(source);
    auto* row = static_cast<TFileAttachment*>(source);
    if (row->url_ != nullptr)
        url_ = CFURLCopyAbsoluteURL(row->url_);
    archivedAsFamily_ = row->archivedAsFamily_;
}

void TFileAttachment::SetURL(CFURLRef url)
{
    if (url_ != nullptr)
        CFRelease(url_);
    url_ = url != nullptr ? static_cast<CFURLRef>(CFRetain(url)) : nullptr;
    itemKnown_ = false;
}

void TFileAttachment::SetPath(CFStringRef path)
{
    if (path == nullptr || CFStringGetLength(path) == 0) {
        SetURL(nullptr);
        return;
    }
    struct stat info;
    const std::string text = CFStringToUTF8(path);
    const bool folder = stat(text.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    CFRef<CFURLRef> url(CFURLCreateWithFileSystemPath(nullptr, path, kCFURLPOSIXPathStyle, folder));
    SetURL(url.get());
}

// ---- archive ----

void TFileAttachment::EncodeData(TArchiver* archiver)
{
    Inherited::EncodeData(archiver);
    // A row read under the family's name goes back under it.
    if (archivedAsFamily_)
        archiver->SetStringValue("system.class", "TAttachment");
    CFRef<CFStringRef> path(url_ != nullptr ? CFURLCopyFileSystemPath(url_, kCFURLPOSIXPathStyle) : nullptr);
    CFRef<CFStringRef> abbreviated(CreateAbbreviatedPath(path.get()));
    if (abbreviated)
        archiver->SetValue("url", abbreviated.get());
}

void TFileAttachment::DecodeData(TArchiver* archiver)
{
    Inherited::DecodeData(archiver);
    archivedAsFamily_ =
        &GetClass() == &StaticClass() && archiver->GetStringValue("system.class") == ShortString("TAttachment");
    CFTypeRef value = archiver->GetValue("url");
    if (value != nullptr && CFGetTypeID(value) == CFStringGetTypeID()) {
        CFRef<CFStringRef> path(CreateExpandedPath(static_cast<CFStringRef>(value)));
        SetPath(path.get());
    }
}

bool TFileAttachment::AcceptsArchive(TArchiver* archiver)
{
    return ArchiveValueIsAbsentOrOfType(archiver, "url", CFStringGetTypeID());
}

// ---- the file ----

Boolean TFileAttachment::GetFSRef(FSRef& ref) const
{
    FSRef found{};
    if (url_ == nullptr || !CFURLGetFSRef(url_, &found) || !FSRefExists(found))
        return false;
    ref = found;
    return true;
}

CFStringRef TFileAttachment::GetText()
{
    return url_ != nullptr ? CFURLGetString(url_) : nullptr;
}

void TFileAttachment::Launch()
{
    FSRef ref;
    if (GetFSRef(ref))
        LSOpenFSRef(&ref, nullptr);
}

void TFileAttachment::Reveal()
{
    FSRef ref;
    if (!GetFSRef(ref))
        return;
    // The desktop steps aside, as its hot key does, so the file manager's
    // window is seen.
    const ProcessSerialNumber self = {0, kCurrentProcess};
    ShowHideProcess(&self, false);
    LSRevealFSRef(&ref);
}

Boolean TFileAttachment::Preview()
{
    FSRef ref;
    if (!GetFSRef(ref))
        return false;
    QLPreviewPanel* panel = QLPreviewPanel::sharedPreviewPanel();
    panel->setCurrentItem(url_, TTask::GetText(), this);
    panel->makeKeyAndOrderFront();
    return true;
}

// ---- events ----

Boolean TFileAttachment::ContainsPoint(CGPoint point)
{
    return CGRectContainsPoint(labelFrame_, point) || CGRectContainsPoint(iconFrame_, point);
}

Boolean TFileAttachment::MouseDown(CGPoint point, SInt32 clickCount, Boolean& select, OSStatus& status)
{
    select = false;
    if (IsSelected() && CGRectContainsPoint(revealFrame_, point)) {
        Reveal();
        status = noErr;
        select = true;
        return true;
    }
    if (!ContainsPoint(point))
        return false;
    if (!IsSelected()) {
        Select();
        TEditSession::StopEditing();
    }
    if (clickCount == 2) {
        Launch();
        status = noErr;
    }
    select = true;
    return true;
}

void TFileAttachment::KeyDown(UInt32 modifiers, UInt32 keyCode, char character, OSStatus& status)
{
    Inherited::KeyDown(modifiers, keyCode, character, status);
    if (keyCode != kAttachmentSpaceKeyCode)
        return;
    status = noErr;
    FSRef ref;
    if (!GetFSRef(ref))
        return;
    if (IsApplicationOrFolder(ref))
        Launch();
    else
        Preview();
}

void TFileAttachment::CopyToClipboard(TPasteboard* pasteboard)
{
    Inherited::CopyToClipboard(pasteboard);
    if (pasteboard == nullptr || url_ == nullptr)
        return;
    const std::string text = CFStringToUTF8(CFURLGetString(url_));
    pasteboard->PutFlavor(text.data(), static_cast<Size>(text.size()), kUTTypeFileURL, 0);
}

void TFileAttachment::AddDragItems(TDrag* drag)
{
    Inherited::AddDragItems(drag);
    FSRef ref;
    if (drag == nullptr || !GetFSRef(ref))
        return;
    CFRef<CFStringRef> path(CFStringCreateWithUTF8(ref.path));
    drag->AddCFString(path.get());
}

void TFileAttachment::DrawDragImage(CGRect rect, CGContextRef context)
{
    RefreshItem();
    if (context != nullptr && GetIconImage() != nullptr)
        CGContextDrawImage(context, rect, GetIconImage());
}

// ---- thumbnail ----

void TFileAttachment::SetThumbnail(CGImageRef thumbnail)
{
    if (thumbnail != nullptr)
        CGImageRetain(thumbnail);
    if (thumbnail_ != nullptr)
        CGImageRelease(thumbnail_);
    thumbnail_ = thumbnail;
    SetNeedsDisplay();
}

void TFileAttachment::LoadQuickLook()
{
    if (url_ == nullptr)
        return;
    const UInt64 serial = serial_;
    QLThumbnailRequest(url_, CGSizeMake(kIconPixels, kIconPixels), [serial](CGImageRef thumbnail) {
        const auto found = LiveRows().find(serial);
        if (found != LiveRows().end() && thumbnail != nullptr)
            found->second->SetThumbnail(thumbnail);
    });
}

// ---- drawing ----

void TFileAttachment::RefreshItem()
{
    FSRef ref;
    const bool exists = GetFSRef(ref);
    const std::string path = exists ? std::string(ref.path) : PathOfURL(url_);
    if (itemKnown_ && exists == itemExists_ && path == itemPath_)
        return;
    itemKnown_ = true;
    itemExists_ = exists;
    itemPath_ = path;
    if (name_ != nullptr)
        CFRelease(name_);
    name_ = nullptr;
    if (icon_ != nullptr)
        CGImageRelease(icon_);
    icon_ = nullptr;
    if (exists) {
        LSCopyDisplayNameForRef(&ref, &name_);
        IconRef icon = nullptr;
        GetIconRefFromFileInfo(&ref, 0, nullptr, 0, nullptr, kIconServicesNormalUsageFlag, &icon, nullptr);
        icon_ = CreateIconImage(icon);
    } else {
        if (url_ != nullptr)
            name_ = CFURLCopyLastPathComponent(url_);
        icon_ = CreateMissingItemIcon();
    }
    if (name_ == nullptr)
        name_ = CFStringCreateWithUTF8("");
}

CGImageRef TFileAttachment::GetIconImage()
{
    return icon_;
}

void TFileAttachment::PlaceFrames(CGRect rect, CGImageRef button)
{
    Inherited::Layout(rect);
    const CGFloat rowHeight = GetDimensions().height;
    iconFrame_ = CGRectMake(rect.origin.x + kIconLeft, rect.origin.y + std::trunc((rowHeight - kIconSide) / 2),
                            kIconSide, kIconSide);
    revealFrame_ = CGRectZero;
    CGFloat right = CGRectGetMaxX(rect);
    if (IsDrawingSelection() && button != nullptr) {
        const CGSize size = CGImageGetSize(button);
        revealFrame_ = CGRectMake(right - size.width, rect.origin.y + std::trunc((rowHeight - size.height) / 2),
                                  size.width, size.height);
        right = revealFrame_.origin.x - kButtonGap;
    }
    CGFloat width = 0;
    if (CFStringRef label = GetLabelText()) {
        NSAttributeDictionary* attributes = CopyTextAttributes();
        width = std::ceil(NSStringDrawing::sizeWithAttributes(label, attributes).width) + 1;
        attributes->release();
    }
    const CGFloat left = rect.origin.x + kLabelLeft;
    labelFrame_ = CGRectMake(left, rect.origin.y + 2, std::max<CGFloat>(0, std::min(width, right - left)),
                             std::max<CGFloat>(0, rowHeight - 4));
}

void TFileAttachment::Layout(CGRect rect)
{
    RefreshItem();
    PlaceFrames(rect, gRevealImage);
}

void TFileAttachment::PaintLabel(CGContextRef context, bool underline)
{
    CFStringRef label = GetLabelText();
    if (label == nullptr || CGRectIsEmpty(labelFrame_))
        return;
    NSAttributeDictionary* attributes = CopyTextAttributes();
    if (underline)
        attributes->setUnderlineStyle(NSUnderlineStyleSingle);
    // One line, cut at the frame: the name never runs under the button.
    CGContextSaveGState(context);
    CGContextClipToRect(context, labelFrame_);
    NSGraphicsContextOpenCGContext(context);
    CGContextDrawTextBox(context,
                         CGRectMake(labelFrame_.origin.x, labelFrame_.origin.y, 10000, labelFrame_.size.height), label,
                         attributes);
    NSGraphicsContextCloseCGContext(context);
    CGContextRestoreGState(context);
    attributes->release();
}

void TFileAttachment::Paint(CGContextRef context)
{
    if (context == nullptr)
        return;
    const bool printing = GetOwner() != nullptr && GetOwner()->IsPrinting();
    if (!printing) {
        CGImageRef image = thumbnail_ != nullptr ? thumbnail_ : GetIconImage();
        if (image != nullptr)
            CanvasDrawImage(context, FitInto(iconFrame_, CGImageGetSize(image)), image);
    }
    PaintLabel(context, false);
    if (!CGRectIsEmpty(revealFrame_) && gRevealImage != nullptr)
        CanvasDrawImage(context, revealFrame_, gRevealImage);
}

}  // namespace brindlet
