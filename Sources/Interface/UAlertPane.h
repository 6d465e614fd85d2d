// Alerts inside the desktop cover: a floating pane with a message and
// buttons over the screen canvas, in place of a system alert.
//
// An alert pane shows its message in the control named "messageField" of
// its nib's pane; its buttons call the pane by name ("Cancel" closes it).
// A default action makes Return press the default button: the action is a
// method called by name on a target the pane holds weakly, so a target that
// went while the alert was up (a card closed or cleared) is never called;
// Return then only closes the pane.
//
// OpenAlert keeps the application's one message alert: a second one closes
// the first. Panes made otherwise (the close alerts of cards, the helper's
// offer) stand beside it.
//
// The close alert of a card is the card's question (TCloseAlert of the
// card unit) shown in a pane of the nib "CloseAlert" (or
// "CloseAlertCalendar" for a question with a second way to close): its
// buttons and Return call the question by name, and the question closes
// the pane when its card goes.
#pragma once

#include "CustomInterface.h"

#include <Sources/Cards/WeakObject.h>

#include <ApplicationFramework/Classes/TEventHandlerUnit.h>

namespace brindlet {

class TAlertPane;

// Return on the window of an alert pane.
class TKeyboardHandler : public TEventHandler {
    BRINDLET_CLASS(TKeyboardHandler, TEventHandler)

public:
    static TKeyboardHandler* Create(WindowRef window);

    // Asks for raw key presses.
    void Initialize() override;
    // From now on Return presses the alert's default button (not retained).
    void SetAlert(TAlertPane* alert) { alert_ = alert; }
    TAlertPane* GetAlert() const { return alert_; }
    // Return (key code 36): the alert's default button, or without an
    // alert the application's open alert closes; the key is taken. Other
    // keys go on to the next handler.
    void HandleEvent(EventRef event, UInt32 eventClass, UInt32 eventKind, SInt32& result) override;

protected:
    TKeyboardHandler() = default;

private:
    TAlertPane* alert_ = nullptr;
};

class TAlertPane : public TFloatingWindowPane {
    BRINDLET_CLASS(TAlertPane, TFloatingWindowPane)

public:
    // The "Window" pane of the "CardAlert" nib over the canvas, centred,
    // showing a copy of `message` (nil: none).
    static TAlertPane* CreateWithMessage(CFStringRef message, TSpriteCanvas* canvas);
    // The same for a subclass from another nib's pane.
    template <typename T>
    static T* MakeAlert(const ShortString63& name, IBNibRef nib, CFStringRef message, TSpriteCanvas* canvas)
    {
        T* pane = Make<T>(name, nib, CGPointZero, canvas);
        pane->SetMessage(message);
        return pane;
    }

    void Initialize() override;
    void Deallocate() override;
    // Closing ends the pane's hold on Return.
    void Close() override;

    // A copy of the text, shown in "messageField" when the pane has one.
    void SetMessage(CFStringRef message);
    CFStringRef GetMessage() const { return message_; }
    // Return calls `action` on `target` (held weakly) from now on.
    void SetDefaultButtonAction(TObject* target, const ShortString& action);
    // The default action: called on its target with the pane; with no
    // target set, the alert sound; a target that went closes the pane.
    virtual void InvokeDefaultButton();
    TKeyboardHandler* GetKeyboardHandler() const { return keyboardHandler_; }

    // Closes the open alert, then opens one with `message` over `canvas`
    // and keeps it as the open alert (not retained: it lives until closed).
    static TAlertPane* OpenAlert(CFStringRef message, TSpriteCanvas* canvas);
    // Closes the open alert, if any.
    static void CloseAlert();
    // The open alert; nil when none.
    static TAlertPane* GetAppAlertPane();

protected:
    TAlertPane() = default;

private:
    CFStringRef message_ = nullptr;
    TKeyboardHandler* keyboardHandler_ = nullptr;
    TWeakObject<TObject> defaultTarget_;
    bool hasDefaultTarget_ = false;
    ShortString defaultAction_;
};

// The nib of the message alerts ("CardAlert"), opened once; nil when the
// bundle has none.
IBNibRef GetCardAlertNib();
// A nib of the main bundle, opened once and kept; nil when there is none.
IBNibRef GetSharedNib(const char* name);

// The pane of a card's close question: the buttons' and Return's names
// reach the question.
class TCloseAlertPane : public TAlertPane {
    BRINDLET_CLASS(TCloseAlertPane, TAlertPane)

public:
    // Shows `question` (retained while the pane lives) for `card` over the
    // card's canvas at `frame` (canvas coordinates), with a second way to
    // close titled `otherTitle` unless that is nil. Nil when the nib or the
    // canvas is missing.
    static TCloseAlertPane* Create(TObject* question, TCardProtocol* card, CGRect frame, CFStringRef message,
                                   CFStringRef otherTitle);
    void Deallocate() override;
    // The buttons: passed on to the question.
    void CloseCard(TObject* sender);
    void CloseCardOther(TObject* sender);

protected:
    TCloseAlertPane() = default;

private:
    TObject* question_ = nullptr;  // retained
};

void InitializeUAlertPaneUnit();

}  // namespace brindlet
