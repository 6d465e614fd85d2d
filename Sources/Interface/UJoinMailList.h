// The offer to join the program's mailing list: the window "JoinMailList"
// of the nib of that name asks for an e-mail address and a name, and its
// "Join" button sends them to the list's script (the preference
// "PHPList.MailingListScriptURL") with an HTTP GET. Nothing is sent unless
// the user presses "Join". The script answers "0" when the address was
// taken; any other answer, a status other than 2xx, a broken connection and
// no answer within 30 seconds are failures the user may try again after.
// "Not Now" and a successful join set "PHPList.RequestJoinMailList", which
// keeps the desktop window from offering again at start-up.
#pragma once

#include <ApplicationFramework/Classes/TWindowUnit.h>

#include <CFNetwork/CFNetwork.h>

class THTTP;
class TTimer;

namespace brindlet {

class NSJoinListWindowController;

inline constexpr const char* kRequestJoinMailListKey = "PHPList.RequestJoinMailList";
inline constexpr const char* kMailingListScriptKey = "PHPList.MailingListScriptURL";

// The answer of one request, heard by name from the HTTP request.
class TServerController : public TObject {
    BRINDLET_CLASS(TServerController, TObject)

public:
    // How long an answer may take.
    static constexpr double kTimeLimit = 30.0;

    // Answers `windowController` (not retained).
    static TServerController* Create(NSJoinListWindowController* windowController);
    void Initialize() override;
    void Deallocate() override;

    // Sends the GET request for the address; the window hears how it ended.
    void Send(CFURLRef url);
    // The window goes: the request ends, and nothing is told any more.
    void Detach();
    bool IsSending() const { return request_ != nullptr; }
    bool HasFailed() const { return failed_; }

    // What the request tells ("THTTP.Data", "THTTP.Error", "THTTP.Complete").
    void HandleData(CFStringRef text);
    void HandleError(CFStreamError* error);
    void HandleComplete();
    // The time limit passed without an answer: a broken connection.
    void HandleTimeout();

protected:
    TServerController() = default;

private:
    // The request is over: the timer stops and the request is forgotten.
    void Finish();

    NSJoinListWindowController* windowController_ = nullptr;
    THTTP* request_ = nullptr;  // frees itself once it has ended
    TTimer* timer_ = nullptr;
    std::string answer_;
    bool failed_ = false;
};

// The join window; the window is its own controller here, and owns the
// server controller of its last request.
class NSJoinListWindowController : public TWindow {
    BRINDLET_CLASS(NSJoinListWindowController, TWindow)

public:
    // The window, centred and shown; nil, with a warning line, when the nib
    // cannot make it. The window owns the object: closing it releases it.
    static NSJoinListWindowController* Create();

    void Initialize() override;
    void Deallocate() override;
    // The application's icon in the image view.
    void awakeFromNib();

    // The buttons, by name: "join:" and "notNow:".
    void join(TDictionary* parameters);
    void notNow(TDictionary* parameters);
    // How the request ended, from the server controller.
    void HandleJoined();
    void HandleJoinFailed();
    // The success alert was dismissed: the window closes on the next pass.
    void alertDidEnd();
    // The error alert was dismissed: the buttons work again.
    void alertDidEndWithError();

    // The request's address: the script's, with "pwd", "email" and, unless
    // the name is empty, "attribute1" added to its query, every value
    // percent-encoded. Nil when the script's address is no http or https
    // address.
    static CFURLRef CopyJoinURL(CFStringRef script, CFStringRef email, CFStringRef name);

    TServerController* GetServerController() const { return httpController_; }
    HIViewRef GetOutlet(const char* name);

protected:
    NSJoinListWindowController() = default;

private:
    void SetBusy(bool busy);
    void CloseNow();

    TServerController* httpController_ = nullptr;  // owned
};

// Opens the join window, or brings the open one to the front.
void JoinMailList();
NSJoinListWindowController* ShowJoinMailingList();
// The open join window; nil when none.
NSJoinListWindowController* OpenJoinMailingList();

}  // namespace brindlet
