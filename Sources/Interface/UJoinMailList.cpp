#include "UJoinMailList.h"

#include <ApplicationFramework/Classes/TApplicationUnit.h>
#include <ApplicationFramework/Classes/TControlKindsUnit.h>
#include <Units/Classes/THTTPUnit.h>
#include <Units/Classes/TObjectRef.h>
#include <Units/Classes/TTimerUnit.h>
#include <Units/Classes/TUserNotificationUnit.h>
#include <Units/Utilities/CFUtilities.h>
#include <Units/Utilities/CGUtilities.h>
#include <Units/Utilities/CarbonUtilities.h>
#include <Units/Utilities/CocoaUtilities.h>

#include <CoreFoundation/CFRef.h>
#include <CoreFoundation/CFStringUTF8.h>
#include <Support/Diagnostics.h>

#include <QUrl>
#include <QUrlQuery>

#include <string>

namespace brindlet {

BRINDLET_DEFINE_CLASS(TServerController, TObject)
BRINDLET_DEFINE_CLASS(NSJoinListWindowController, TWindow)

namespace {

// The list service's fixed access value.
constexpr const char* kListAccess = "wexa";

NSJoinListWindowController* openWindow = nullptr;

IBNibRef JoinNib()
{
    static IBNibRef nib = nullptr;
    if (nib == nullptr && CreateNibReference(CFSTR("JoinMailList"), &nib) != noErr)
        nib = nullptr;
    return nib;
}

QString QStringOf(CFStringRef text)
{
    return text != nullptr ? QString::fromStdString(CFStringToUTF8(text)) : QString();
}

// An alert with the message's translation (the sentence is its own key).
void Tell(const char* message)
{
    const CFRef<CFStringRef> text(CFCopyLocalizedString(message));
    TUserNotification::Create(kCFUserNotificationNoteAlertLevel, nullptr, text.get())->GetResponse();
}

}  // namespace

// ---- the request's answer ----

TServerController* TServerController::Create(NSJoinListWindowController* windowController)
{
    TServerController* controller = AllocateInstance<TServerController>();
    controller->windowController_ = windowController;
    controller->Initialize();
    return controller;
}

void TServerController::Initialize()
{
    Inherited::Initialize();
    RegisterMethod(kHTTPDataDelegate, BRINDLET_METHOD(TServerController, HandleData));
    RegisterMethod(kHTTPErrorDelegate, BRINDLET_METHOD(TServerController, HandleError));
    RegisterMethod(kHTTPCompleteDelegate, BRINDLET_METHOD(TServerController, HandleComplete));
}

void TServerController::Deallocate()
{
    Detach();
    Inherited::Deallocate();
}

void TServerController::Send(CFURLRef url)
{
    failed_ = false;
    answer_.clear();
    timer_ = TTimer::Create(kTimeLimit, 0.0, BRINDLET_METHOD(TServerController, HandleTimeout), this, nullptr);
    request_ = THTTP::Create(url, "GET");
    request_->SetDelegate(this);
    // A request that cannot start tells its error before this returns.
    request_->SendRequest();
}

void TServerController::Finish()
{
    TTimer::Terminate(timer_);
    request_ = nullptr;
}

void TServerController::Detach()
{
    windowController_ = nullptr;
    if (THTTP* request = request_) {
        request_ = nullptr;
        request->Cancel();
    }
    TTimer::Terminate(timer_);
}

void TServerController::HandleData(CFStringRef text)
{
    if (text != nullptr)
        CFShow(text);
    // The script answers "0" alone when the address was taken.
    if (text == nullptr || CFStringToUTF8(text) != "0")
        failed_ = true;
    else
        answer_ += "0";
}

void TServerController::HandleError(CFStreamError* error)
{
    Finish();
    if (error != nullptr)
        Diagnostics::WriteLine("Warning: Joining the mailing list failed (domain " + std::to_string(error->domain) +
                               ", error " + std::to_string(error->error) + ").");
    if (windowController_ != nullptr)
        windowController_->HandleJoinFailed();
}

void TServerController::HandleComplete()
{
    const CFIndex status = request_ != nullptr ? request_->GetStatusCode() : 0;
    if (status < 200 || status > 299 || answer_ != "0")
        failed_ = true;
    if (failed_) {
        CFStreamError answer{kCFStreamErrorDomainHTTP, static_cast<SInt32>(status)};
        HandleError(&answer);
        return;
    }
    Finish();
    if (windowController_ != nullptr)
        windowController_->HandleJoined();
}

void TServerController::HandleTimeout()
{
    // As a connection that broke: the request goes, and the user may try again.
    THTTP* request = std::exchange(request_, nullptr);
    if (request != nullptr)
        request->Cancel();
    CFStreamError error{kCFStreamErrorDomainPOSIX, ETIMEDOUT};
    HandleError(&error);
}

// ---- the window ----

NSJoinListWindowController* NSJoinListWindowController::Create()
{
    NSJoinListWindowController* window = Allocate();
    window->SetNibWindow("JoinMailList", JoinNib());
    window->Initialize();
    if (window->GetWindowRef() == nullptr) {
        Diagnostics::WriteLine("Warning: The mailing-list window could not be made.");
        window->Release();
        return nullptr;
    }
    window->PlaceOnMainScreen(1.0f / 2);
    window->Show();
    // The address is what the window asks for first.
    if (HIViewRef email = window->GetOutlet("emailField"))
        HIViewFocusEditText(email);
    return window;
}

void NSJoinListWindowController::Initialize()
{
    Inherited::Initialize();
    if (GetWindowRef() == nullptr)
        return;
    openWindow = this;
    RegisterMethod("join:", BRINDLET_METHOD(NSJoinListWindowController, join));
    RegisterMethod("notNow:", BRINDLET_METHOD(NSJoinListWindowController, notNow));
    awakeFromNib();
    SetBusy(false);
}

void NSJoinListWindowController::Deallocate()
{
    if (openWindow == this)
        openWindow = nullptr;
    if (httpController_ != nullptr)
        httpController_->Detach();
    ReleaseObject(httpController_);
    Diagnostics::WriteLine("dealloc window controller");
    Inherited::Deallocate();
}

void NSJoinListWindowController::awakeFromNib()
{
    auto* image = dynamic_cast<TControl*>(FindControl("imageView"));
    if (CGImageRef icon = image != nullptr ? CGImageLoadFromResource("app.png", "") : nullptr) {
        image->SetImage(icon);
        CGImageRelease(icon);
    }
}

HIViewRef NSJoinListWindowController::GetOutlet(const char* name)
{
    return GetWindowRef() != nullptr ? FindSubview(name) : nullptr;
}

void NSJoinListWindowController::SetBusy(bool busy)
{
    for (const char* button : {"joinButton", "notNowButton"}) {
        if (HIViewRef view = GetOutlet(button))
            HIViewSetEnabled(view, !busy);
    }
    if (HIViewRef progress = GetOutlet("progress"))
        HIViewSetVisible(progress, busy);
}

CFURLRef NSJoinListWindowController::CopyJoinURL(CFStringRef script, CFStringRef email, CFStringRef name)
{
    QUrl url(QStringOf(script).trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != "http" && scheme != "https") || url.host().isEmpty())
        return nullptr;
    // Encoded here, every character but the unreserved ones: the query
    // keeps them as they are, so an "&", "#", "=" or "+" in a value stays
    // part of it.
    auto encoded = [](const QString& value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); };
    QUrlQuery query(url);
    query.addQueryItem("pwd", kListAccess);
    query.addQueryItem("email", encoded(QStringOf(email)));
    if (const QString named = QStringOf(name); !named.isEmpty())
        query.addQueryItem("attribute1", encoded(named));
    url.setQuery(query);
    const QByteArray bytes = url.toEncoded();
    CFRef<CFStringRef> text(CFStringCreateWithUTF8(bytes.toStdString()));
    return text ? CFURLCreateWithString(nullptr, text.get(), nullptr) : nullptr;
}

void NSJoinListWindowController::join(TDictionary*)
{
    if (httpController_ != nullptr && httpController_->IsSending())
        return;
    auto text = [this](const char* field) {
        auto* control = dynamic_cast<TControl*>(FindControl(field));
        CFStringRef value = control != nullptr ? control->CopyText() : nullptr;
        const std::string typed = value != nullptr ? CFStringToUTF8(value) : std::string();
        if (value != nullptr)
            CFRelease(value);
        return QString::fromStdString(typed).trimmed().toStdString();
    };
    const std::string email = text("emailField");
    const std::string name = text("nameField");
    if (email.empty()) {
        Tell("Please enter a valid email address.");
        return;
    }
    ReleaseObject(httpController_);
    httpController_ = TServerController::Create(this);
    CFRef<CFTypeRef> stored(
        TApplication::Prefs() != nullptr ? TApplication::Prefs()->GetTypeValue(kMailingListScriptKey) : nullptr);
    CFStringRef script =
        stored && CFGetTypeID(stored.get()) == CFStringGetTypeID() ? static_cast<CFStringRef>(stored.get()) : CFSTR("");
    CFRef<CFStringRef> emailText(CFStringCreateWithUTF8(email)), nameText(CFStringCreateWithUTF8(name));
    CFRef<CFURLRef> url(CopyJoinURL(script, emailText.get(), nameText.get()));
    if (!url) {
        const CFRef<CFStringRef> header(CFCopyLocalizedString("Warning"));
        const CFRef<CFStringRef> invalid(CFCopyLocalizedString("The mail list URL is invalid "));
        CFRef<CFMutableStringRef> message(CFStringCreateMutableCopy(nullptr, 0, invalid.get()));
        CFStringAppend(message.get(), script);
        TUserNotification::Create(kCFUserNotificationCautionAlertLevel, header.get(), message.get())->GetResponse();
        return;
    }
    SetBusy(true);
    const TObjectRef<NSJoinListWindowController> hold = TObjectRef<NSJoinListWindowController>::Retain(this);
    httpController_->Send(url.get());
}

void NSJoinListWindowController::notNow(TDictionary*)
{
    if (TPreferenceHandlerApplication* preferences = TApplication::Prefs()) {
        preferences->SetBooleanValue(kRequestJoinMailListKey, true);
        preferences->Synchronize();
    }
    Remove();
}

void NSJoinListWindowController::HandleJoined()
{
    if (TPreferenceHandlerApplication* preferences = TApplication::Prefs()) {
        preferences->SetBooleanValue(kRequestJoinMailListKey, true);
        preferences->Synchronize();
    }
    Tell("You have subscribed to the list! A confirmation email will be sent to the email address you provided.");
    alertDidEnd();
}

void NSJoinListWindowController::HandleJoinFailed()
{
    Tell("There was an error joining. Please try again.");
    alertDidEndWithError();
}

void NSJoinListWindowController::alertDidEnd()
{
    // Not from inside the request's own call: on the next pass of the loop.
    Retain();
    TDelayedAction::Create(0.0, BRINDLET_METHOD(NSJoinListWindowController, CloseNow), this);
}

void NSJoinListWindowController::CloseNow()
{
    if (GetWindowRef() != nullptr)
        Remove();
    Release();
}

void NSJoinListWindowController::alertDidEndWithError()
{
    SetBusy(false);
}

// ---- the one window ----

NSJoinListWindowController* OpenJoinMailingList()
{
    return openWindow;
}

NSJoinListWindowController* ShowJoinMailingList()
{
    NSAutoreleasePool* pool = nullptr;
    OpenPool(pool);
    NSJoinListWindowController* window = openWindow;
    if (window != nullptr)
        window->Select();
    else
        window = NSJoinListWindowController::Create();
    ClosePool(pool);
    return window;
}

void JoinMailList()
{
    ShowJoinMailingList();
}

}  // namespace brindlet
