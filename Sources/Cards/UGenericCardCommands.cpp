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
    alert->choice_ = choice;
    alert->RegisterMethod(kCloseCardMethod, BRINDLET_METHOD(TCloseAlert, CloseCard));
    alert->RegisterMethod(kCloseCardOtherMethod, BRINDLET_METHOD(TCloseAlert, CloseCardOther));
    OpenAlerts().push_back(alert.get());
    CFRef<CFStringRef> title(CFStringCreateCopy(nullptr, card->GetTitle()));
    if (alert->AskInPane(title.get()))
        return;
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
    if (response == kCFUserNotificationOtherResponse)
        alert->InvokeMethod(kCloseCardOtherMethod, alert.get());
    else if (response == kCFUserNotificationDefaultResponse)
        alert->InvokeMethod(kCloseCardMethod, alert.get());
}

bool TCloseAlert::AskInPane(CFStringRef title)
{
    const CardServices::CloseAlertHooks& hooks = CardServices::GetCloseAlertHooks();
    if (hooks.open == nullptr)
        return false;
    CFRef<CFStringRef> message(CFCopyLocalizedString(choice_ != nullptr ? choice_->messageKey : "CloseCard", {title}));
    CFRef<CFStringRef> other(choice_ != nullptr ? CFCopyLocalizedString(choice_->buttonKey) : nullptr);
    TObject* pane = hooks.open(this, card_, frame_, message.get(), other.get());
    if (pane == nullptr) {
        auto& alerts = OpenAlerts();
        alerts.erase(std::remove(alerts.begin(), alerts.end(), this), alerts.end());
        return false;
    }
    pane_.Reset(pane);
    return true;
}

void TCloseAlert::ClosePane()
{
    TObject* pane = pane_.Get();
    pane_.Reset();
    const CardServices::CloseAlertHooks& hooks = CardServices::GetCloseAlertHooks();
    if (pane != nullptr && hooks.close != nullptr)
        hooks.close(pane);
}

void TCloseAlert::ForgetCard(TCard* card)
{
    // Closing a pane lets go of its question: the list changes under the
    // walk, so the walk goes over a held copy.
    std::vector<TObjectRef<TCloseAlert>> concerned;
    for (TCloseAlert* alert : OpenAlerts()) {
        if (alert->card_ == card)
            concerned.push_back(TObjectRef<TCloseAlert>::Retain(alert));
    }
    for (const auto& alert : concerned) {
        alert->card_ = nullptr;
        if (alert->question_ != nullptr)
            CFUserNotificationCancel(alert->question_->GetUserNotification());
        alert->ClosePane();
    }
}

void TCloseAlert::CloseCard(TObject*)
{
    // The pane goes first (it holds the question), then the card.
    const auto hold = TObjectRef<TCloseAlert>::Retain(this);
    ClosePane();
    if (TCard* card = card_) {
        card_ = nullptr;
        card->Close();
    }
}

void TCloseAlert::CloseCardOther(TObject* sender)
{
    const auto hold = TObjectRef<TCloseAlert>::Retain(this);
    if (card_ != nullptr && choice_ != nullptr && choice_->before != nullptr)
        choice_->before(card_);
    CloseCard(sender);
}

void TCloseAlert::Deallocate()
{
    auto& alerts = OpenAlerts();
    alerts.erase(std::remove(alerts.begin(), alerts.end(), this), alerts.end());
    Inherited::Deallocate();
}
