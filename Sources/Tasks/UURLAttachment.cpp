#include "UURLAttachment.h"

#include <ApplicationFramework/Classes/TDragUnit.h>
#include <SpriteEngine/Additions/SCTextField.h>
#include <SpriteEngine/SCGlobals.h>
#include <Units/Classes/TArchiverUnit.h>
#include <Units/Classes/TDictionaryUnit.h>
#include <Units/Classes/TObjectRef.h>
#include <Units/Classes/TPasteboardUnit.h>
#include <Units/Utilities/CFUtilities.h>

#include <CoreFoundation/CFRef.h>
#include <CoreFoundation/CFStringUTF8.h>
#include <CoreServices/IconServices.h>
#include <CoreServices/LaunchServices.h>
#include <CoreServices/UTCoreTypes.h>
#include <Support/Diagnostics.h>

namespace brindlet {

BRINDLET_DEFINE_CLASS(TURLAttachment, TFileAttachment)
BRINDLET_DEFINE_CLASS(TMailAttachment, TURLAttachment)

namespace {

// The type of a link's name on the clipboard.
const CFStringRef kURLNameFlavor = CFSTR("public.url-name");

CGImageRef gURLIcon = nullptr;
CGImageRef gMailIcon = nullptr;

CGImageRef LoadSystemIcon(OSType type)
{
    IconRef icon = nullptr;
    if (GetIconRef(kOnSystemDisk, kSystemIconsCreator, type, &icon) != noErr || icon == nullptr)
        return nullptr;
    CGImageRef image = IconRefCreateCGImage(icon, 32, nullptr);
    ReleaseIconRef(icon);
    return image;
}

// A URL of the text when it has a scheme; the caller releases it.
CFURLRef CreateAddressURL(CFStringRef text)
{
    if (text == nullptr || CFStringGetLength(text) == 0)
        return nullptr;
    CFURLRef url = CFURLCreateWithString(nullptr, text, nullptr);
    if (url == nullptr)
        return nullptr;
    CFRef<CFStringRef> scheme(CFURLCopyScheme(url));
    if (!scheme || CFStringGetLength(scheme.get()) == 0) {
        CFRelease(url);
        return nullptr;
    }
    return url;
}

void PutText(TPasteboard* pasteboard, CFStringRef text, CFStringRef flavor)
{
    const std::string utf8 = CFStringToUTF8(text);
    pasteboard->PutFlavor(utf8.data(), static_cast<Size>(utf8.size()), flavor, 0);
}

}  // namespace

void InitializeUURLAttachmentUnit()
{
    RegisterClass(TURLAttachment::StaticClass());
    RegisterClass(TMailAttachment::StaticClass());
}

// ---- life cycle ----

TURLAttachment* TURLAttachment::Create(CFStringRef url, TCardProtocol* owner)
{
    TURLAttachment* row = AllocateInstance<TURLAttachment>();
    if (!row->SetAddress(url)) {
        row->Release();
        return nullptr;
    }
    row->SetText(url);
    row->SetOwner(owner);
    row->Initialize();
    return row;
}

void TURLAttachment::InitializeParameter(SInt32 index, const ParameterType& param)
{
    if (index == 1 && param.kind == ParameterType::Kind::String) {
        auto address = static_cast<CFStringRef>(param.value);
        if (!SetAddress(address)) {
            CFStringRef placeholder = CFSTR(kPlaceholderWebAddress);
            SetAddress(placeholder);
        }
        SetText(address);
    } else if (index == 2 && param.kind == ParameterType::Kind::Object) {
        if (MemberOfClass(static_cast<TObject*>(const_cast<void*>(param.value)), TCardProtocol::StaticClass()))
            SetOwner(static_cast<TCardProtocol*>(const_cast<void*>(param.value)));
    } else {
        Inherited::InitializeParameter(index, param);
    }
}

void TURLAttachment::Deallocate()
{
    if (displayName_ != nullptr)
        CFRelease(displayName_);
    displayName_ = nullptr;
    Inherited::Deallocate();
}

Boolean TURLAttachment::SetAddress(CFStringRef address)
{
    CFRef<CFURLRef> url(CreateAddressURL(address));
    if (!url)
        return false;
    SetURL(url.get());
    return true;
}

// ---- archive ----

void TURLAttachment::EncodeData(TArchiver* archiver)
{
    Inherited::EncodeData(archiver);
    if (CFStringRef address = GetAddress())
        archiver->SetValue("url", address);
}

void TURLAttachment::DecodeData(TArchiver* archiver)
{
    Inherited::DecodeData(archiver);
    CFTypeRef value = archiver->GetValue("url");
    const bool text = value != nullptr && CFGetTypeID(value) == CFStringGetTypeID();
    if (!text || !SetAddress(static_cast<CFStringRef>(value))) {
        CFStringRef placeholder = CFSTR(kPlaceholderWebAddress);
        SetAddress(placeholder);
    }
}

// ---- the address ----

CFStringRef TURLAttachment::CopyDisplayName()
{
    CFStringRef text = TTask::GetText();
    if (text == nullptr)
        return CFStringCreateWithUTF8("");
    CFMutableStringRef name = CFStringCreateMutableCopy(nullptr, 0, text);
    for (CFStringRef prefix : {CFSTR("http://"), CFSTR("https://"), CFSTR("ftp://"), CFSTR("file://")})
        if (CFStringHasPrefix(name, prefix))
            CFStringDelete(name, CFRangeMake(0, CFStringGetLength(prefix)));
    return name;
}

void TURLAttachment::Launch()
{
    if (url_ != nullptr)
        LSOpenCFURLRef(url_, nullptr);
}

void TURLAttachment::HandleStoppedEditing(TDictionary* info)
{
    if (!IsEditing())
        return;
    CFStringRef text = nullptr;
    if (info != nullptr) {
        CFTypeRef value = info->GetValue("text");
        if (value != nullptr && CFGetTypeID(value) == CFStringGetTypeID())
            text = static_cast<CFStringRef>(value);
    }
    if (text != nullptr && CFStringGetLength(text) > 0) {
        Inherited::HandleStoppedEditing(info);
        return;
    }
    // Nothing left of the name: the link is called by its address again.
    const auto settled = TObjectRef<TTypeDictionary>::Adopt(TTypeDictionary::Create());
    if (CFStringRef address = GetAddress())
        settled->SetValue("text", address);
    Inherited::HandleStoppedEditing(settled.get());
}

// ---- events ----

Boolean TURLAttachment::MouseDown(CGPoint point, SInt32 clickCount, Boolean& select, OSStatus& status)
{
    select = false;
    if (IsSelected() && CGRectContainsPoint(revealFrame_, point)) {
        Launch();
        status = noErr;
        select = true;
        return true;
    }
    const bool inLabel = CGRectContainsPoint(labelFrame_, point);
    if (!inLabel && !CGRectContainsPoint(iconFrame_, point))
        return false;
    if (!IsSelected()) {
        Select();
        TEditSession::StopEditing();
    } else if (clickCount == 2 && inLabel) {
        if (!IsEditing()) {
            BeginEditing();
            status = noErr;
        }
    }
    if (clickCount == 2 && !inLabel) {
        Launch();
        status = noErr;
    }
    select = true;
    return true;
}

void TURLAttachment::KeyDown(UInt32, UInt32 keyCode, char, OSStatus&)
{
    if (keyCode == kAttachmentSpaceKeyCode)
        Launch();
}

void TURLAttachment::CopyToClipboard(TPasteboard* pasteboard)
{
    TTask::CopyToClipboard(pasteboard);
    if (pasteboard == nullptr || GetAddress() == nullptr)
        return;
    PutText(pasteboard, GetAddress(), kUTTypeURL);
    if (CFStringRef text = TTask::GetText(); text != nullptr && CFStringGetLength(text) > 0)
        PutText(pasteboard, text, kURLNameFlavor);
}

void TURLAttachment::AddDragItems(TDrag* drag)
{
    TTask::AddDragItems(drag);
    if (drag == nullptr || GetAddress() == nullptr)
        return;
    const std::string address = CFStringToUTF8(GetAddress());
    drag->AddFlavor(FourCC("url "), address.data(), static_cast<Size>(address.size()));
    const std::string name = CFStringToUTF8(TTask::GetText());
    if (!name.empty())
        drag->AddFlavor(FourCC("urln"), name.data(), static_cast<Size>(name.size()));
}

// ---- drawing ----

CGImageRef TURLAttachment::GetIconImage()
{
    if (gURLIcon == nullptr)
        gURLIcon = LoadSystemIcon(kGenericURLIcon);
    return gURLIcon;
}

void TURLAttachment::Layout(CGRect rect)
{
    if (displayName_ != nullptr)
        CFRelease(displayName_);
    displayName_ = CopyDisplayName();
    PlaceFrames(rect, GetGotoImage());
}

void TURLAttachment::Paint(CGContextRef context)
{
    if (context == nullptr)
        return;
    const bool printing = GetOwner() != nullptr && GetOwner()->IsPrinting();
    if (!printing && GetIconImage() != nullptr)
        CanvasDrawImage(context, iconFrame_, GetIconImage());
    PaintLabel(context, true);
    if (!CGRectIsEmpty(revealFrame_) && GetGotoImage() != nullptr)
        CanvasDrawImage(context, revealFrame_, GetGotoImage());
}

// ---- mail message links ----

TMailAttachment* TMailAttachment::Create(CFStringRef url, TCardProtocol* owner)
{
    TMailAttachment* row = AllocateInstance<TMailAttachment>();
    if (!row->SetAddress(url)) {
        row->Release();
        return nullptr;
    }
    row->SetText(url);
    row->SetOwner(owner);
    row->Initialize();
    return row;
}

CFStringRef TMailAttachment::CopyDisplayName()
{
    CFStringRef text = TTask::GetText();
    return text != nullptr ? CFStringCreateCopy(nullptr, text) : CFStringCreateWithUTF8("");
}

void TMailAttachment::Launch()
{
    if (url_ == nullptr)
        return;
    // The link goes to the desktop's handler as one URL, whatever it holds.
    if (LSOpenCFURLRef(url_, nullptr) != noErr)
        Diagnostics::WriteLine("Warning: No program opens the mail message link " + CFStringToUTF8(GetAddress()) + ".");
}

CGImageRef TMailAttachment::GetIconImage()
{
    if (gMailIcon == nullptr)
        gMailIcon = LoadSystemIcon(kMailApplicationIcon);
    return gMailIcon;
}

}  // namespace brindlet
