// The task-list card's attachment rows: the operations that add them, the
// file dialogs that choose them, and the clipboard and drop kinds that make
// them (files, images, web addresses, mail message links).
#include "UBrindlet.h"

#include <Sources/Tasks/UCardAttachment.h>
#include <Sources/Tasks/UDragFlavors.h>
#include <Sources/Tasks/UFileAttachment.h>
#include <Sources/Tasks/UImageAttachment.h>
#include <Sources/Tasks/UURLAttachment.h>

#include <ApplicationFramework/Classes/TDragUnit.h>
#include <ApplicationFramework/Classes/TNavDialogsUnit.h>
#include <Units/Classes/TDictionaryUnit.h>
#include <Units/Classes/TPasteboardUnit.h>
#include <Units/Classes/TUndoManagerUnit.h>
#include <Units/Utilities/FSUtilities.h>

#include <CarbonCore/MacMemory.h>
#include <CoreFoundation/CFRef.h>
#include <CoreFoundation/CFStringUTF8.h>
#include <CoreServices/UTCoreTypes.h>

namespace brindlet {

namespace {

// The type of a link's name on the clipboard.
const CFStringRef kURLNameFlavor = CFSTR("public.url-name");

// The Open dialog of an attachment: the chosen file goes to the card only,
// never to the application as a document to open.
class TAttachmentDialog : public TNavDialogs {
    BRINDLET_CLASS(TAttachmentDialog, TNavDialogs)

public:
    static TAttachmentDialog* Create() { return CreateInstance<TAttachmentDialog>(); }
    void HandleSingleResult(const FSRef& item) override { HandleChooseResult(item); }

protected:
    TAttachmentDialog() = default;
};

BRINDLET_DEFINE_CLASS(TAttachmentDialog, TNavDialogs)

void OpenAttachmentDialog(TBrindlet* card, CFStringRef title, CFStringRef type, MethodCode action)
{
    TAttachmentDialog* dialog = TAttachmentDialog::Create();
    dialog->SetWindowTitle(title);
    if (type != nullptr) {
        TTypeArray* types = TTypeArray::Create({type});
        dialog->SetFilterTypeIdentifiers(types);
        types->Release();
    }
    dialog->SetTarget(card);
    dialog->SetAction(action);
    dialog->OpenDialog();
}

bool ChosenFile(TDictionary* info, FSRef& file)
{
    auto* values = dynamic_cast<TTypeDictionary*>(info);
    return values != nullptr && values->GetDataValue("file", &file, sizeof file);
}

// The flavour's bytes as new data; nil when absent.
CFDataRef CopyClipboardData(TPasteboard* pasteboard, CFStringRef flavor)
{
    if (!pasteboard->ContainsFlavor(flavor))
        return nullptr;
    Ptr bytes = pasteboard->CopyFlavor(flavor);
    if (bytes == nullptr)
        return nullptr;
    CFDataRef data = CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(bytes), CFIndex(GetPtrSize(bytes)));
    DisposePtr(bytes);
    return data;
}

CFStringRef CopyClipboardString(TPasteboard* pasteboard, CFStringRef flavor)
{
    CFRef<CFDataRef> data(CopyClipboardData(pasteboard, flavor));
    if (!data)
        return nullptr;
    return CFStringCreateWithBytes(nullptr, CFDataGetBytePtr(data.get()), CFDataGetLength(data.get()),
                                   kCFStringEncodingUTF8, false);
}

// The file a file URL's text names, when it names one that exists.
bool ResolveFileURL(CFStringRef text, FSRef& ref)
{
    if (text == nullptr)
        return false;
    CFRef<CFURLRef> url(CFURLCreateWithString(nullptr, text, nullptr));
    FSRef found{};
    if (!url || !CFURLGetFSRef(url.get(), &found) || !FSRefExists(found))
        return false;
    ref = found;
    return true;
}

// The image of a drag item's 'TIFF' or 'PNGf' bytes, within an image row's
// limits.
CGImageRef CopyDroppedImage(TDrag* drag, UInt16 index)
{
    for (FlavorType type : {kScrapFlavorTypeTIFF, kScrapFlavorTypePNG}) {
        if (!drag->ContainsFlavor(index, type))
            continue;
        Ptr bytes = drag->CopyFlavor(index, type);
        if (bytes == nullptr)
            return nullptr;
        CFRef<CFDataRef> data(CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(bytes), CFIndex(GetPtrSize(bytes))));
        DisposePtr(bytes);
        return CreateAttachmentImage(data.get());
    }
    return nullptr;
}

// A link row of the address: a mail message row for "message:" links.
TTask* NewLinkRow(CFStringRef url, TCardProtocol* owner)
{
    if (url != nullptr && CFStringHasPrefix(url, CFSTR("message:")))
        return TMailAttachment::Create(url, owner);
    return TURLAttachment::Create(url, owner);
}

}  // namespace

TTask* TBrindlet::InsertNewRow(TTask* row)
{
    TTask* root = GetRootTask();
    if (row == nullptr)
        return nullptr;
    if (!IsEditable() || root == nullptr || browser_ == nullptr) {
        row->Release();
        return nullptr;
    }
    TTask* selection = GetSelectedTask();
    if (selection != nullptr && selection->GetParent() != nullptr)
        selection->InsertAfter(row);
    else
        root->Append(row);
    browser_->SetSelection(row);
    UpdateFace();
    row->Release();
    PostNotification(kSyncSheetChanged);
    return row;
}

TTask* TBrindlet::AddImage(CGImageRef image)
{
    if (image == nullptr || !IsEditable())
        return nullptr;
    return InsertNewRow(TImageAttachment::Create(image, this));
}

TTask* TBrindlet::AddFile(const FSRef& ref)
{
    if (!IsEditable() || !FSRefExists(ref))
        return nullptr;
    return InsertNewRow(TFileAttachment::Create(ref, this));
}

TTask* TBrindlet::AddURL(CFStringRef url, CFStringRef name)
{
    if (url == nullptr || !IsEditable())
        return nullptr;
    TTask* row = NewLinkRow(url, this);
    if (row != nullptr && name != nullptr)
        row->SetText(name);
    return InsertNewRow(row);
}

void TBrindlet::AddFileAttachment()
{
    if (IsEditable())
        OpenAttachmentDialog(this, CFSTR("Add Attachment"), nullptr,
                             BRINDLET_METHOD(TBrindlet, HandleAddFileAttachment));
}

void TBrindlet::AddImageAttachment()
{
    if (IsEditable())
        OpenAttachmentDialog(this, CFSTR("Add Image"), kUTTypeImage,
                             BRINDLET_METHOD(TBrindlet, HandleAddImageAttachment));
}

void TBrindlet::HandleAddFileAttachment(TDictionary* info)
{
    FSRef file{};
    if (ChosenFile(info, file))
        AddFile(file);
}

void TBrindlet::HandleAddImageAttachment(TDictionary* info)
{
    FSRef file{};
    if (!ChosenFile(info, file))
        return;
    // A file that is no image (or too large a one) adds nothing.
    CGImageRef image = CreateAttachmentImageFromFile(file);
    if (image == nullptr)
        return;
    AddImage(image);
    CGImageRelease(image);
}

// ---- clipboard ----

Boolean TBrindlet::PasteAttachment(TPasteboard* pasteboard)
{
    // A file URL that names nothing here (another machine's file, a file
    // since deleted) is no file: what else the clipboard holds is pasted.
    CFRef<CFStringRef> fileURL(CopyClipboardString(pasteboard, kUTTypeFileURL));
    FSRef file{};
    if (fileURL && ResolveFileURL(fileURL.get(), file) && AddFile(file) != nullptr)
        return true;
    CFRef<CFDataRef> tiff(CopyClipboardData(pasteboard, kUTTypeTIFF));
    if (tiff) {
        CGImageRef image = CreateAttachmentImage(tiff.get());
        TTask* row = image != nullptr ? AddImage(image) : nullptr;
        if (image != nullptr)
            CGImageRelease(image);
        if (row != nullptr)
            return true;
    }
    CFRef<CFStringRef> url(CopyClipboardString(pasteboard, kUTTypeURL));
    if (url) {
        CFRef<CFStringRef> name(CopyClipboardString(pasteboard, kURLNameFlavor));
        if (AddURL(url.get(), name.get()) != nullptr)
            return true;
    }
    return false;
}

// ---- drops ----

Boolean TBrindlet::ReceiveAttachmentDrag(TDrag* drag, SInt32 kind)
{
    Boolean received = false;
    switch (kind) {
    case kDragFiles:
        for (UInt16 index = 1; index <= drag->GetCount(); ++index) {
            FSRef file{};
            if (!drag->ContainsFlavor(index, FourCC("hfs ")) || !drag->GetFSRefFlavor(index, file))
                continue;
            TFileAttachment* row = TFileAttachment::Create(file, this);
            received = browser_->ReceiveDrag(row, drag);
            row->Release();
        }
        break;
    case kDragWebAddress:
    case kDragMailMessage: {
        CFRef<CFStringRef> url(drag->CopyCFStringFlavor(1, FourCC("url ")));
        TTask* row = url ? NewLinkRow(url.get(), this) : nullptr;
        if (row == nullptr)
            break;
        CFRef<CFStringRef> name(drag->ContainsFlavor(1, FourCC("urln")) ? drag->CopyCFStringFlavor(1, FourCC("urln"))
                                                                        : nullptr);
        if (name)
            row->SetText(name.get());
        received = browser_->ReceiveDrag(row, drag);
        row->Release();
        break;
    }
    case kDragCard: {
        // A task-list card of the screen (never this one) that agrees to be
        // held.
        TCardProtocol* card = ResolveCardDragFlavor(drag, 1);
        auto* held = dynamic_cast<TBrindlet*>(card);
        if (held == nullptr || card == this || !held->RequestEmbed(true))
            break;
        TCardAttachment* row = TCardAttachment::Create(card, this);
        received = browser_->ReceiveDrag(row, drag);
        if (received) {
            row->DetachCard();
            // An undo of the drop would leave the card on neither the screen
            // nor the list: a double click on the row puts it back instead.
            if (TUndoManager* undo = TUndoManager::SharedManager())
                undo->RemoveAllActions(this, UndoableTaskActionCallback, row);
        }
        row->Release();
        break;
    }
    case kDragImage:
        if (CGImageRef image = CopyDroppedImage(drag, 1)) {
            TImageAttachment* row = TImageAttachment::Create(image, this);
            received = browser_->ReceiveDrag(row, drag);
            row->Release();
            CGImageRelease(image);
        }
        break;
    default:
        break;
    }
    return received;
}

}  // namespace brindlet
