// What a card does for the menu commands the screen hands the focused card,
// duplicates, the clipboard image, printing, and closing with its question.
#include "UGenericCard.h"

#include <SpriteEngine/Additions/SCTextField.h>
#include <Units/Classes/TDictionaryUnit.h>
#include <Units/Classes/TObjectRef.h>
#include <Units/Classes/TPasteboardUnit.h>
#include <Units/Classes/TPrintSessionUnit.h>
#include <Units/Classes/TUndoManagerUnit.h>
#include <Units/Classes/TUserNotificationUnit.h>
#include <Units/Utilities/CFUtilities.h>
#include <Units/Utilities/CGUtilities.h>

#include <CoreFoundation/CFRef.h>
#include <CoreServices/UTCoreTypes.h>
#include <Support/Diagnostics.h>

#include <algorithm>
#include <vector>

BRINDLET_DEFINE_CLASS(TCloseAlert, TObject)

namespace {

bool PrefBoolean(const ShortString& key)
{
    TPreferenceHandlerApplication* prefs = TApplication::Prefs();
    return prefs != nullptr && prefs->GetBooleanValue(key);
}

// The close alerts that are up: a card that goes takes its alert down.
std::vector<TCloseAlert*>& OpenAlerts()
{
    static std::vector<TCloseAlert*> alerts;
    return alerts;
}

}  // namespace

// ---- commands ----

void TCard::ProcessCommand(const HICommandExtended& command, EventRef event, OSStatus& status)
{
    Inherited::ProcessCommand(command, event, status);
    SInt32 mode = -1;
    switch (command.commandID) {
    case FourCC("bmsf"):
        mode = kBackgroundScaleToFill;
        break;
    case FourCC("bmxf"):
        mode = kBackgroundStretch;
        break;
    case FourCC("bmcn"):
        mode = kBackgroundCenter;
        break;
    case FourCC("bmtl"):
        mode = kBackgroundTile;
        break;
    case FourCC("tggt"):
        ToggleTab();
        status = noErr;
        return;
    default:
        return;
    }
    if (mode != backgroundMode_) {
        SetBackgroundImageMode(mode);
        PostNotification(kSyncSheetChanged);
    }
    UpdateFace();
    status = noErr;
}

// ---- duplicates ----

TCard* TCard::Duplicate()
{
    TSpriteLayerProtocol* layer = GetLayer();
    if (layer == nullptr || !AllowDuplicating())
        return nullptr;
    PostNotification(kSyncSheetChanged);
    HandleStopEditingSessions();
    auto* copy = dynamic_cast<TCard*>(Copy());
    if (copy == nullptr)
        return nullptr;
    copy->SetFrame(CGRectOffset(GetFrame(), 32, 32));
    // The layer takes over the copy's reference.
    copy->SetLayer(layer);
    copy->Constrain();
    copy->GiveFocus();
    copy->EditTitle();
    copy->UpdateFace();
    if (TUndoManager* undo = TUndoManager::SharedManager())
        undo->RemovePreviousUndo();
    return copy;
}

// ---- colour, image, printing ----

void TCard::ChooseColor()
{
    CardServices::ShowColorPanel(color_);
}

CGImageRef TCard::CopyCardImage()
{
    if (!IsCanvasValid())
        return nullptr;
    return CopyImage(GetSize());
}

void TCard::CopyImageToClipboard()
{
    CFRef<CGImageRef> image(CopyCardImage());
    if (!image)
        return;
    CFRef<CFMutableDataRef> tiff(CGImageCopyData(image.get(), kUTTypeTIFF));
    if (!tiff)
        return;
    TPasteboard* pasteboard = TPasteboard::CreateClipboard();
    pasteboard->Clear();
    pasteboard->PutFlavor(tiff.get(), kUTTypeTIFF, 0);
    pasteboard->Release();
}

void TCard::Print()
{
    CFRef<CGImageRef> image(CopyCardImage());
    if (!image)
        return;
    TPrintSession* session = TPrintSession::Create(image.get());
    session->SetJobName(title_);
    session->Print();
    session->Release();
}

// ---- closing ----

void TCard::AskClose()
{
    IgnoreDrag();
    HandleStopEditingSessions();
    if (IsMinimized()) {
        SetMinimize(false);
        UpdateFace();
    }
    HandleCloseAlert();
}

void TCard::HandleCloseAlert()
{
    TCloseAlert::Ask(this);
}

void TCard::Close()
{
    if (closing_)
        return;
    const auto hold = TObjectRef<TCard>::Retain(this);
    PostNotification(kSyncSheetChanged);
    HandleStopEditingSessions();
    if (PrefBoolean("TPreferences.showTransitions"))
        CloseWithTransition();
    else
        Remove();
    TSystemResponder::PostNotification(kTaskChangedNotification);
}

bool TCard::AllowArchiving()
{
    // A closing card is gone for the sheet already, while its curl runs.
    return !closing_ && Inherited::AllowArchiving();
}

// ---- the close question ----

void TCloseAlert::Ask(TCard* card, const Choice* choice)
{
    if (card == nullptr)
        return;
    const auto alert = TObjectRef<TCloseAlert>::Adopt(CreateInstance<TCloseAlert>());
    alert->card_ = card;
    alert->frame_ = card->GetAlertFrame();
    alert->RegisterMethod(kCloseCardMethod, BRINDLET_METHOD(TCloseAlert, CloseCard));
    OpenAlerts().push_back(alert.get());
    CFRef<CFStringRef> title(CFStringCreateCopy(nullptr, card->GetTitle()));
    // The question holds the program until it is answered; whatever the
    // card meets meanwhile (its sheet left or read again) may end it.
    TUserNotification* question = nullptr;
    if (choice == nullptr) {
        question = TUserNotification::CreateWithQuestionLocalized("CloseCardTitle", "CloseCard", {title.get()});
    } else {
        CFRef<CFStringRef> header(CFCopyLocalizedString("CloseCardTitle"));
        CFRef<CFStringRef> message(CFCopyLocalizedString(choice->messageKey, {title.get()}));
        CFRef<CFStringRef> close(CFCopyLocalizedString("CloseCardButton"));
        CFRef<CFStringRef> cancel(CFCopyLocalizedString("Cancel"));
        CFRef<CFStringRef> other(CFCopyLocalizedString(choice->buttonKey));
        question = TUserNotification::Create(kCFUserNotificationCautionAlertLevel, header.get(), message.get(),
                                             close.get(), cancel.get(), other.get());
    }
    alert->question_ = question;
    const UInt32 response = choice == nullptr ? (question->GetQuestionResponse() ? 0 : 1) : question->GetResponse();
    alert->question_ = nullptr;
    auto& alerts = OpenAlerts();
    alerts.erase(std::remove(alerts.begin(), alerts.end(), alert.get()), alerts.end());
    if (alert->card_ == nullptr)
        return;
    if (response == kCFUserNotificationOtherResponse && choice != nullptr && choice->before != nullptr)
        choice->before(alert->card_);
    if (response == kCFUserNotificationDefaultResponse || response == kCFUserNotificationOtherResponse)
        alert->InvokeMethod(kCloseCardMethod, alert.get());
}

void TCloseAlert::ForgetCard(TCard* card)
{
    for (TCloseAlert* alert : OpenAlerts()) {
        if (alert->card_ != card)
            continue;
        alert->card_ = nullptr;
        if (alert->question_ != nullptr)
            CFUserNotificationCancel(alert->question_->GetUserNotification());
    }
}

void TCloseAlert::CloseCard(TObject*)
{
    if (TCard* card = card_) {
        card_ = nullptr;
        card->Close();
    }
}

void TCloseAlert::Deallocate()
{
    auto& alerts = OpenAlerts();
    alerts.erase(std::remove(alerts.begin(), alerts.end(), this), alerts.end());
    Inherited::Deallocate();
}
