#include "TApplicationDocuments.h"

#include <ApplicationFramework/Classes/TApplicationUnit.h>
#include <ApplicationFramework/Classes/TNavDialogsUnit.h>
#include <Units/Utilities/CFUtilities.h>
#include <Units/Utilities/CarbonUtilities.h>
#include <Units/Utilities/FSUtilities.h>

#include <HIToolbox/MacWindows.h>
#include <Support/Diagnostics.h>

// ---- what document lists ask of the application ----

namespace {

class TApplicationDocumentListHost final : public TDocumentListHost {
public:
    void AskToSaveDocument(TDocument* document, WindowRef window, EventRef event) override
    {
        // The ask-to-save sheet answers through the document: saved or
        // dropped, it leaves the window and the close goes on.
        TNavDialogs* dialog = TNavDialogs::Create();
        dialog->SetParent(window);
        dialog->SetActionWithEvent(event);
        dialog->SaveDialog(document);
    }
    void AskToSaveDocumentAs(TDocument* document, WindowRef window) override
    {
        TNavDialogs* dialog = TNavDialogs::Create();
        dialog->SetParent(window);
        dialog->SetAction(UInt32(0));
        dialog->SaveAsDialog(document);
    }
    void ReportSaveFailure(TDocument* document, CFStringRef name, OSStatus status) override
    {
        ::ReportSaveFailure(document, name, status);
    }
    bool IsQuitting() override { return ApplicationQuitting; }
    void StopQuitting() override { ApplicationQuitting = false; }
    OSType GetFileCreator() override { return ApplicationSignature; }
};

TApplicationDocumentListHost documentListHost;

}  // namespace

TDocumentListHost& TApplication::DocumentListHost()
{
    return documentListHost;
}

void InitializeTApplicationUnit()
{
    TDocumentList::SetHost(&TApplication::DocumentListHost());
}

// ---- the review of unsaved documents ----

BRINDLET_DEFINE_CLASS(TReviewFilesBrowser, TDataBrowser)
BRINDLET_DEFINE_CLASS(TReviewFilesWindow, TWindow)

namespace {

TDocument* DocumentAt(CFArrayRef list, CFIndex index)
{
    return static_cast<TDocument*>(const_cast<void*>(CFArrayGetValueAtIndex(list, index)));
}

constexpr OSType kReviewColumnFile = FourCC("FILE");
constexpr OSType kReviewColumnPath = FourCC("PATH");

CFMutableArrayRef CopyDocuments(CFArrayRef documents)
{
    CFMutableArrayRef copy = CFArrayCreateMutable(nullptr, 0, &kDocumentArrayCallBacks);
    if (documents != nullptr) {
        for (CFIndex i = 0; i < CFArrayGetCount(documents); ++i)
            CFArrayAppendValue(copy, CFArrayGetValueAtIndex(documents, i));
    }
    return copy;
}

// Why a close or a review came: 2 while quitting ('aqit'), 3 a window
// closing, 1 anything else.
UInt32 ActionOfEvent(EventRef event)
{
    Boolean quitting = false;
    if (event != nullptr &&
        GetEventParameter(event, kEventParamQuitting, typeBoolean, nullptr, sizeof quitting, nullptr, &quitting) ==
            noErr &&
        quitting)
        return kNavDialogActionQuit;
    if (event != nullptr && GetEventClass(event) == kEventClassWindow && GetEventKind(event) == kEventWindowClose)
        return kNavDialogActionCloseWindow;
    return kNavDialogActionPlain;
}

// The document leaves the window that shows it (its modified mark follows).
void RemoveFromParent(TDocument* document, WindowRef parent)
{
    if (TWindow* window = GetWindowObject(parent))
        window->RemoveDocument(document);
    else if (parent != nullptr)
        RemoveDocumentFromList(document, parent);
}

void ReleaseDocumentView(TDocument* document, WindowRef parent)
{
    TView* view = document->GetView();
    if (view == nullptr || view == GetWindowObject(parent))
        return;
    view->Retain();
    document->SetView(nullptr);
    view->ReleaseViewObject();
    view->Release();
}

// What goes on once the documents of a review are dealt with: the parent
// closes (and, while quitting, its close sends 'quit' on), or without a
// parent the quit goes on.
void ContinueAfterReview(UInt32 action, WindowRef parent)
{
    if ((action == kNavDialogActionCloseWindow || action == kNavDialogActionQuit) && parent != nullptr &&
        IsValidWindowPtr(parent)) {
        EventRef close = nullptr;
        if (CreateEvent(nullptr, kEventClassWindow, kEventWindowClose, GetCurrentEventTime(), 0, &close) != noErr)
            return;
        SetEventParameter(close, kEventParamDirectObject, typeWindowRef, sizeof parent, &parent);
        SendEventToEventTarget(close, GetWindowEventTarget(parent));
        ReleaseEvent(close);
    } else if (action == kNavDialogActionQuit && ApplicationQuitting) {
        SendHICommand(GetApplicationEventTarget(), kHICommandQuit);
    }
}

// What the review question works on while it is up.
struct ReviewRequest {
    WindowRef parent;
    UInt32 action;
    CFMutableArrayRef documents;
    bool sheet;
};

}  // namespace

void TReviewFilesBrowser::Deallocate()
{
    if (documents_ != nullptr)
        CFRelease(documents_);
    documents_ = nullptr;
    Inherited::Deallocate();
}

void TReviewFilesBrowser::SetDocuments(CFArrayRef documents, bool listUnsaved)
{
    if (documents != nullptr)
        CFRetain(documents);
    if (documents_ != nullptr)
        CFRelease(documents_);
    documents_ = documents;
    listUnsaved_ = listUnsaved;
}

TDocument* TReviewFilesBrowser::DocumentOfItem(DataBrowserItemID item) const
{
    if (documents_ == nullptr || item == 0 || item > static_cast<DataBrowserItemID>(CFArrayGetCount(documents_)))
        return nullptr;
    TDocument* document = DocumentAt(documents_, item - 1);
    return TObject::IsLiveObject(document) ? document : nullptr;
}

void TReviewFilesBrowser::Reload()
{
    RemoveAll();
    if (documents_ == nullptr)
        return;
    for (CFIndex i = 0; i < CFArrayGetCount(documents_); ++i) {
        TDocument* document = DocumentOfItem(static_cast<DataBrowserItemID>(i + 1));
        if (document != nullptr && (document->HasValidFile() || listUnsaved_))
            AddItem(static_cast<DataBrowserItemID>(i + 1), kDataBrowserNoItem, 0);
    }
    SelectAll();
}

OSStatus TReviewFilesBrowser::HandleItemData(DataBrowserItemID item, DataBrowserPropertyID property,
                                             DataBrowserItemDataRef itemData, bool setValue)
{
    TDocument* document = DocumentOfItem(item);
    if (document == nullptr || setValue)
        return noErr;
    if (property == kReviewColumnFile) {
        SetDataBrowserItemDataText(itemData, CFSTR(document->GetDisplayName()));
        IconRef icon = document->HasValidFile() ? FSCopyIcon(document->GetFile()) : nullptr;
        if (icon == nullptr)
            GetIconRef(kOnSystemDisk, kSystemIconsCreator, FourCC("unfs"), &icon);
        if (icon != nullptr) {
            SetDataBrowserItemDataIcon(itemData, icon);
            ReleaseIconRef(icon);
        }
    } else if (property == kReviewColumnPath && document->HasValidFile()) {
        if (CFStringRef path = FSCopyPath(document->GetFile())) {
            SetDataBrowserItemDataText(itemData, path);
            CFRelease(path);
        }
    }
    return noErr;
}

TReviewFilesWindow* TReviewFilesWindow::CreateReview(TWindow* parent, UInt32 action, CFArrayRef documents,
                                                     bool listUnsaved, IBNibRef nib)
{
    TReviewFilesWindow* review = AllocateInstance<TReviewFilesWindow>();
    review->SetNibWindow("Review Dialog", nib);
    WindowRef parentWindow = parent != nullptr ? parent->GetWindowRef() : nullptr;
    review->SetSheetParent(parentWindow);
    review->Initialize();
    HIViewRef list = nullptr;
    const HIViewID listID = {FourCC("FILE"), 128};
    if (review->GetWindowRef() == nullptr || HIViewFindByID(review->GetRoot(), listID, &list) != noErr) {
        Diagnostics::WriteLine("Warning: The review window \"Review Dialog\" could not be made.");
        if (review->GetWindowRef() != nullptr)
            review->Remove();
        else
            review->Release();
        return nullptr;
    }
    review->parent_ = parent;
    review->parentWindow_ = parentWindow;
    review->action_ = action;
    review->documents_ = CopyDocuments(documents);
    // The view keeps its browser object.
    review->browser_ = static_cast<TReviewFilesBrowser*>(
        TDataBrowser::CreateWithClass(TReviewFilesBrowser::StaticClass(), list, review, 0));
    review->browser_->SetDocuments(review->documents_, listUnsaved);
    review->browser_->Reload();
    if (parentWindow == nullptr)
        HIWindowChangeClass(review->GetWindowRef(), kMovableModalWindowClass);
    NoteSheetShown(parentWindow);
    review->sheetNoted_ = true;
    review->Show();
    return review;
}

void TReviewFilesWindow::NoteGone()
{
    if (sheetNoted_)
        NoteSheetGone(parentWindow_);
    sheetNoted_ = false;
}

void TReviewFilesWindow::Deallocate()
{
    NoteGone();
    // The documents go with the review, once, whoever released it last.
    if (documents_ != nullptr)
        CFRelease(documents_);
    documents_ = nullptr;
    Inherited::Deallocate();
}

void TReviewFilesWindow::SetActionWithEvent(EventRef event)
{
    action_ = ActionOfEvent(event);
}

SInt32 TReviewFilesWindow::Save()
{
    TTypeArray* selection = browser_ != nullptr ? browser_->CopySelection() : nullptr;
    for (SInt32 i = 0; selection != nullptr && i < selection->Count(); ++i) {
        const auto item = static_cast<DataBrowserItemID>(selection->GetIntegerValue(i));
        TDocument* document = browser_->DocumentOfItem(item);
        if (document == nullptr)
            continue;
        if (!document->HasValidFile()) {
            // A document without a file gets one first, from a Save As of
            // its own (modal: this sheet stays up meanwhile).
            TNavDialogs* saveAs = TNavDialogs::Create();
            saveAs->SetAction(UInt32(0));
            saveAs->SaveAsDialog(document);
            if (document->HasValidFile() && !document->IsDirty()) {
                browser_->RemoveItem(item, kDataBrowserNoItem);
                RemoveFromParent(document, parentWindow_);
            }
            continue;
        }
        document->SetSaving(true, action_);
        const OSStatus status = document->Save();
        document->SetSaving(false);
        Err = status;
        if (status == noErr) {
            document->SetDirty(false);
            browser_->RemoveItem(item, kDataBrowserNoItem);
            RemoveFromParent(document, parentWindow_);
        } else {
            ReportSaveFailure(document, nullptr, status);
        }
    }
    if (selection != nullptr)
        selection->Release();
    if (browser_ != nullptr && browser_->CountItems() == 0)
        Shut();
    return noErr;
}

void TReviewFilesWindow::TakeDown()
{
    NoteGone();
    if (WindowRef window = GetWindowRef()) {
        if (IsWindowVisible(window)) {
            if (parentWindow_ != nullptr)
                HideSheetWindow(window);
            else
                HideWindow(window);
        }
        // The window's dispose releases the object.
        DisposeWindow(window);
    }
}

SInt32 TReviewFilesWindow::Shut()
{
    Retain();
    for (CFIndex i = 0; documents_ != nullptr && i < CFArrayGetCount(documents_); ++i) {
        TDocument* document = DocumentAt(documents_, i);
        if (TObject::IsLiveObject(document))
            RemoveFromParent(document, parentWindow_);
    }
    TakeDown();
    ReleaseOwner();
    Release();
    return noErr;
}

void TReviewFilesWindow::ReleaseOwner()
{
    ContinueAfterReview(action_, parentWindow_);
}

void TReviewFilesWindow::ProcessCommand(const HICommandExtended& command, EventRef event, OSStatus& result)
{
    switch (command.commandID) {
    case FourCC("save"):
        Retain();
        result = Save();
        Release();
        return;
    case FourCC("dont"):
        result = Shut();
        return;
    case FourCC("not!"):
        // The user keeps the documents: the quit, if any, is over.
        ApplicationQuitting = false;
        Retain();
        TakeDown();
        Release();
        result = noErr;
        return;
    default:
        Inherited::ProcessCommand(command, event, result);
        return;
    }
}

void OpenReviewFilesDialog(TWindow* parent, UInt32 action, CFArrayRef documents, EventRef event, IBNibRef nib)
{
    if (documents == nullptr || CFGetTypeID(documents) != CFArrayGetTypeID() || CFArrayGetCount(documents) == 0)
        return;
    if (parent != nullptr && !TObject::IsLiveObject(parent))
        parent = nullptr;
    WindowRef parentWindow = parent != nullptr ? parent->GetWindowRef() : nullptr;
    // A window that asks already (a sheet is up) is not asked twice.
    if (WindowHasSheet(parentWindow))
        return;
    if (event != nullptr)
        action = ActionOfEvent(event);
    // A review met on the way out goes on with the quit once it is done.
    if (ApplicationQuitting)
        action = kNavDialogActionQuit;

    CFIndex unsaved = 0;
    for (CFIndex i = 0; i < CFArrayGetCount(documents); ++i) {
        TDocument* document = DocumentAt(documents, i);
        if (TObject::IsLiveObject(document) && !document->HasValidFile())
            ++unsaved;
    }
    if (unsaved == 0) {
        TReviewFilesWindow::CreateReview(parent, action, documents, false, nib);
        return;
    }

    auto* request = new ReviewRequest{parentWindow, action, CopyDocuments(documents), false};
    NavDialogCreationOptions options{};
    NavGetDefaultDialogCreationOptions(&options);
    options.clientName = CFSTR("Review");
    if (parentWindow != nullptr) {
        options.parentWindow = parentWindow;
        options.modality = kWindowModalityWindowModal;
    }
    NavDialogRef dialog = nullptr;
    if (NavCreateAskReviewDocumentsDialog(&options, static_cast<UInt32>(unsaved), NavEventHandler, request, &dialog) !=
        noErr) {
        CFRelease(request->documents);
        delete request;
        return;
    }
    if (parentWindow != nullptr) {
        NoteSheetShown(parentWindow);
        request->sheet = true;
    }
    NavDialogRun(dialog);
}

void NavEventHandler(NavEventCallbackMessage selector, NavCBRecPtr record, void* data)
{
    auto* request = static_cast<ReviewRequest*>(data);
    auto sheetGone = [request] {
        if (request->sheet)
            NoteSheetGone(request->parent);
        request->sheet = false;
    };
    if (selector == kNavCBTerminate) {
        sheetGone();
        NavDialogDispose(record->context);
        CFRelease(request->documents);
        delete request;
        return;
    }
    if (selector != kNavCBUserAction)
        return;
    WindowRef parentWindow = IsValidWindowPtr(request->parent) ? request->parent : nullptr;
    TWindow* parent = GetWindowObject(parentWindow);
    switch (record->userAction) {
    case kNavUserActionCancel:
        ApplicationQuitting = false;
        break;
    case kNavUserActionReviewDocuments:
        // Every document is reviewed, those without a file as well.
        sheetGone();
        TReviewFilesWindow::CreateReview(parent, request->action, request->documents, true, ApplicationNib);
        break;
    case kNavUserActionDiscardDocuments: {
        sheetGone();
        CFMutableArrayRef remaining = CFArrayCreateMutable(nullptr, 0, &kDocumentArrayCallBacks);
        for (CFIndex i = 0; i < CFArrayGetCount(request->documents); ++i) {
            TDocument* document = DocumentAt(request->documents, i);
            if (!TObject::IsLiveObject(document))
                continue;
            if (document->HasValidFile()) {
                CFArrayAppendValue(remaining, document);
                continue;
            }
            // Dropped: it leaves the window, so that the window closing
            // next does not ask about it again.
            ReleaseDocumentView(document, parentWindow);
            RemoveFromParent(document, parentWindow);
        }
        if (CFArrayGetCount(remaining) > 0)
            OpenReviewFilesDialog(parent, request->action, remaining, nullptr, ApplicationNib);
        else
            ContinueAfterReview(request->action, parentWindow);
        CFRelease(remaining);
        break;
    }
    default:
        break;
    }
}
