/*
 * Implements the alert panes that float over a sprite canvas, and the Return key that drives them.
 * Each TAlertPane makes a TKeyboardHandler on its window; SetDefaultButtonAction points that
 * handler at the pane, and Return then calls InvokeDefaultButton, which calls a named method on a
 * weakly held target. OpenAlert and CloseAlert keep one application alert in gAppAlertPane, and
 * Close and Deallocate clear it so it never names a dead pane. TCloseAlertPane retains a card's
 * question, lays out its buttons by hand and forwards both buttons to the question by method name.
 * InitializeUAlertPaneUnit hands these functions to CardServices as the cards' alert hooks.
 */
#include "UAlertPane.h"

#include <ApplicationFramework/Classes/TControlUnit.h>
#include <Units/Classes/TObjectRef.h>

#include <CoreFoundation/CFStringUTF8.h>
#include <CoreServices/SystemSound.h>

#include <map>
#include <string>

namespace brindlet {

BRINDLET_DEFINE_CLASS(TKeyboardHandler, TEventHandler)
BRINDLET_DEFINE_CLASS(TAlertPane, TFloatingWindowPane)
BRINDLET_DEFINE_CLASS(TCloseAlertPane, TAlertPane)

namespace {

// The virtual key code of Return; the low 16 bits of the event's key code are compared against it.
constexpr UInt32 kReturnKeyCode = 36;
constexpr const char* kMessageFieldName = "messageField";

// The application's message alert from OpenAlert, not retained; nil when none is open.
TAlertPane* gAppAlertPane = nullptr;

TControl* ControlNamed(TView* view, const char* name)
{
    return dynamic_cast<TControl*>(view->FindControl(ShortString(name)));
}

}  // namespace

// ---- the nibs ----

IBNibRef GetSharedNib(const char* name)
{
    // Allocated once and never freed, so cached nibs stay valid for the life of the program.
    // `name` must be a valid C string, as it becomes the map key.
    static auto* nibs = new std::map<std::string, IBNibRef>;
    auto found = nibs->find(name);
    if (found != nibs->end())
        return found->second;
    IBNibRef nib = nullptr;
    CFStringRef nibName = CFStringCreateWithUTF8(name);
    if (CreateNibReference(nibName, &nib) != noErr)
        nib = nullptr;
    CFRelease(nibName);
    // A nib that is missing now is looked for again next time.
    if (nib != nullptr)
        (*nibs)[name] = nib;
    return nib;
}

IBNibRef GetCardAlertNib()
{
    return GetSharedNib("CardAlert");
}

// ---- Return ----

TKeyboardHandler* TKeyboardHandler::Create(WindowRef window)
{
    return CreateOn<TKeyboardHandler>(WindowTarget(window));
}

void TKeyboardHandler::Initialize()
{
    Inherited::Initialize();
    AppendEvent(kEventClassKeyboard, kEventRawKeyDown);
}

void TKeyboardHandler::HandleEvent(EventRef, UInt32 eventClass, UInt32 eventKind, SInt32& result)
{
    // Other events are left alone and `result` is untouched, so they reach later handlers.
    if (eventClass != kEventClassKeyboard || eventKind != kEventRawKeyDown)
        return;
    UInt32 keyCode = 0;
    if (GetParameter(kEventParamKeyCode, typeUInt32, sizeof keyCode, &keyCode) != noErr ||
        (keyCode & 0xFFFF) != kReturnKeyCode)
        return;
    // What Return does may close the pane that owns this handler.
    const auto hold = TObjectRef<TKeyboardHandler>::Retain(this);
    // alert_ is a plain pointer; IsLiveObject guards against a pane that is already gone. Without
    // a linked alert, Return closes whatever alert OpenAlert left open.
    if (alert_ != nullptr && TObject::IsLiveObject(alert_)) {
        const auto alert = TObjectRef<TAlertPane>::Retain(alert_);
        alert->InvokeDefaultButton();
    } else {
        TAlertPane::CloseAlert();
    }
    // Marks the key as handled so it does not travel further.
    result = noErr;
}

// ---- alert panes ----

TAlertPane* TAlertPane::CreateWithMessage(CFStringRef message, TSpriteCanvas* canvas)
{
    return MakeAlert<TAlertPane>("Window", GetCardAlertNib(), message, canvas);
}

void TAlertPane::Initialize()
{
    Inherited::Initialize();
    ControlRef view = GetView();
    // The handler needs a window; a pane whose view is missing or invalid gets none, and Return
    // then does nothing for it.
    WindowRef window = view != nullptr && IsValidControlHandle(view) ? HIViewGetWindow(view) : nullptr;
    if (window != nullptr)
        keyboardHandler_ = TKeyboardHandler::Create(window);
}

void TAlertPane::Deallocate()
{
    // Clearing the global first means CloseAlert can never reach a deallocated pane.
    if (gAppAlertPane == this)
        gAppAlertPane = nullptr;
    if (message_ != nullptr)
        CFRelease(message_);
    message_ = nullptr;
    ReleaseObject(keyboardHandler_);
    Inherited::Deallocate();
}

void TAlertPane::Close()
{
    // Closing also drops the pane's claim on Return, so after Close the key no longer reaches this
    // pane.
    if (gAppAlertPane == this)
        gAppAlertPane = nullptr;
    ReleaseObject(keyboardHandler_);
    Inherited::Close();
}

void TAlertPane::SetMessage(CFStringRef message)
{
    // The copy is taken before the old string is released, so passing the current message_ back in
    // is harmless. A nil message clears message_ but leaves the field's shown text as it was.
    CFStringRef copy = message != nullptr ? CFStringCreateCopy(nullptr, message) : nullptr;
    if (message_ != nullptr)
        CFRelease(message_);
    message_ = copy;
    if (message_ == nullptr)
        return;
    if (TControl* field = ControlNamed(this, kMessageFieldName))
        field->SetText(message_);
}

void TAlertPane::SetDefaultButtonAction(TObject* target, const ShortString& action)
{
    defaultTarget_.Reset(target);
    // Kept apart from the weak reference so InvokeDefaultButton can tell "never set" (beep) from
    // "set, but the target has gone" (close).
    hasDefaultTarget_ = target != nullptr;
    defaultAction_ = action;
    // Return reaches this pane only from here on; before that the handler falls back to
    // CloseAlert.
    if (keyboardHandler_ != nullptr)
        keyboardHandler_->SetAlert(this);
}

void TAlertPane::InvokeDefaultButton()
{
    if (!hasDefaultTarget_) {
        SysBeep(1);
        return;
    }
    // The action may close and release this pane, and the target is retained for the call as well.
    const auto hold = TObjectRef<TAlertPane>::Retain(this);
    TObject* target = defaultTarget_.Get();
    if (target == nullptr) {
        // What the alert asked about went while it was up.
        Close();
        return;
    }
    const auto holdTarget = TObjectRef<TObject>::Retain(target);
    target->InvokeMethod(defaultAction_, this);
}

TAlertPane* TAlertPane::OpenAlert(CFStringRef message, TSpriteCanvas* canvas)
{
    // Only one application alert exists at a time: the previous one closes before the new one is
    // made.
    CloseAlert();
    TAlertPane* pane = CreateWithMessage(message, canvas);
    gAppAlertPane = pane;
    return pane;
}

void TAlertPane::CloseAlert()
{
    if (TAlertPane* pane = gAppAlertPane) {
        // Cleared before Close, so anything the close triggers finds no open alert and cannot
        // close it twice.
        gAppAlertPane = nullptr;
        pane->Close();
    }
}

TAlertPane* TAlertPane::GetAppAlertPane()
{
    return gAppAlertPane;
}

// ---- the close question of a card ----

namespace {

// The pane's layout over the card: the message in the body's upper part,
// the buttons in rows along its bottom, right-aligned.
constexpr CGFloat kBodyInsetX = 12;
// The body is inset 12 on each side, 2 from the top and 22 from the bottom; y grows downward, with
// the message at the body's origin and the buttons at its maximum Y.
constexpr CGFloat kBodyTop = 2;
constexpr CGFloat kBodyBottom = 22;
constexpr CGFloat kPadding = 14;
constexpr CGFloat kButtonHeight = 22;
constexpr CGFloat kButtonWidth = 92;
constexpr CGFloat kButtonGap = 8;

// On a 300×160 pane the body is (12, 2, 276, 136), so bottom is 124 and right is 274. Close goes
// at (182, 102) and Cancel at (82, 102), both 92×22. With a choice, Other is min(216, 248) = 216
// wide at (58, 72). The message then fills (26, 16), 248 wide and 48 high.
void LayOutCloseAlert(TAlertPane* pane, bool withChoice)
{
    const CGRect bounds = pane->GetBounds();
    const CGRect body = CGRectMake(kBodyInsetX, kBodyTop, bounds.size.width - 2 * kBodyInsetX,
                                   bounds.size.height - kBodyTop - kBodyBottom);
    CGFloat bottom = CGRectGetMaxY(body) - kPadding;
    const CGFloat right = CGRectGetMaxX(body) - kPadding;
    if (TControl* close = ControlNamed(pane, "closeButton"))
        close->SetFrame(CGRectMake(right - kButtonWidth, bottom - kButtonHeight, kButtonWidth, kButtonHeight));
    if (TControl* cancel = ControlNamed(pane, "cancelButton"))
        cancel->SetFrame(
            CGRectMake(right - 2 * kButtonWidth - kButtonGap, bottom - kButtonHeight, kButtonWidth, kButtonHeight));
    bottom -= kButtonHeight + kButtonGap;
    if (withChoice) {
        const CGFloat width = std::min<CGFloat>(2 * kButtonWidth + kButtonGap + 24, body.size.width - 2 * kPadding);
        if (TControl* other = ControlNamed(pane, "otherButton"))
            other->SetFrame(CGRectMake(right - width, bottom - kButtonHeight, width, kButtonHeight));
        bottom -= kButtonHeight + kButtonGap;
    }
    if (TControl* message = ControlNamed(pane, kMessageFieldName))
        message->SetFrame(CGRectMake(body.origin.x + kPadding, body.origin.y + kPadding, body.size.width - 2 * kPadding,
                                     std::max<CGFloat>(0, bottom - body.origin.y - kPadding)));
}

}  // namespace

TCloseAlertPane* TCloseAlertPane::Create(TObject* question, TCardProtocol* card, CGRect frame, CFStringRef message,
                                         CFStringRef otherTitle)
{
    // A card without a sprite canvas gets no pane.
    auto* canvas = card != nullptr ? dynamic_cast<TSpriteCanvas*>(card->GetCanvas()) : nullptr;
    // A question offering a second way to close uses the nib that has the extra "otherButton".
    IBNibRef nib = GetSharedNib(otherTitle != nullptr ? "CloseAlertCalendar" : "CloseAlert");
    if (canvas == nullptr || nib == nullptr)
        return nullptr;
    TCloseAlertPane* pane = MakeAlert<TCloseAlertPane>("Window", nib, message, canvas);
    if (pane->GetView() == nullptr) {
        // The nib gave no pane view: the made object is closed before the question is attached, so
        // nothing is retained for it.
        pane->Close();
        return nullptr;
    }
    if (question != nullptr)
        question->Retain();
    pane->question_ = question;
    // Over the card it asks about.
    pane->SetFrame(CGRectIntegral(frame));
    if (otherTitle != nullptr) {
        if (TControl* other = ControlNamed(pane, "otherButton"))
            other->SetText(otherTitle);
    }
    LayOutCloseAlert(pane, otherTitle != nullptr);
    // Registered by name so the nib's buttons, which call the pane by name, reach CloseCard and
    // CloseCardOther.
    pane->RegisterMethod(kCloseCardMethod, BRINDLET_METHOD(TCloseAlertPane, CloseCard));
    pane->RegisterMethod(kCloseCardOtherMethod, BRINDLET_METHOD(TCloseAlertPane, CloseCardOther));
    // Return calls the question directly, not the pane's CloseCard; the question is held weakly
    // there but retained in question_.
    pane->SetDefaultButtonAction(question, kCloseCardMethod);
    return pane;
}

void TCloseAlertPane::Deallocate()
{
    ReleaseObject(question_);
    Inherited::Deallocate();
}

void TCloseAlertPane::CloseCard(TObject*)
{
    // The question may close this pane while it handles the call; both objects are held until the
    // call returns.
    const auto hold = TObjectRef<TCloseAlertPane>::Retain(this);
    if (question_ != nullptr)
        TObjectRef<TObject>::Retain(question_)->InvokeMethod(kCloseCardMethod, this);
}

void TCloseAlertPane::CloseCardOther(TObject*)
{
    const auto hold = TObjectRef<TCloseAlertPane>::Retain(this);
    if (question_ != nullptr)
        TObjectRef<TObject>::Retain(question_)->InvokeMethod(kCloseCardOtherMethod, this);
}

// ---- the unit ----

namespace {

TObject* OpenCloseAlertPane(TObject* question, TCardProtocol* card, CGRect frame, CFStringRef message,
                            CFStringRef otherTitle)
{
    return TCloseAlertPane::Create(question, card, frame, message, otherTitle);
}

void CloseCloseAlertPane(TObject* pane)
{
    // Anything that is not an alert pane is ignored.
    if (auto* alert = dynamic_cast<TAlertPane*>(pane))
        alert->Close();
}

void ShowAlertText(CFStringRef text)
{
    // With no shared screen the text is not shown.
    if (auto* screen = TScreenProtocol::SharedScreen())
        TAlertPane::OpenAlert(text, screen);
}

}  // namespace

void InitializeUAlertPaneUnit()
{
    static bool initialized = false;
    if (initialized)
        return;
    initialized = true;
    RegisterClass(TAlertPane::StaticClass());
    RegisterClass(TCloseAlertPane::StaticClass());
    CardServices::SetAlertTextProc(&ShowAlertText);
    CardServices::CloseAlertHooks hooks;
    hooks.open = &OpenCloseAlertPane;
    hooks.close = &CloseCloseAlertPane;
    CardServices::SetCloseAlertHooks(hooks);
}

}  // namespace brindlet
