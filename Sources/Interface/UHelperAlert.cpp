#include "UHelperAlert.h"

#include "UMainWindow.h"
#include "UScreen.h"

#include <Sources/Cards/Editions.h>
#include <Sources/Cards/UHelperLaunch.h>

#include <ApplicationFramework/Classes/TApplicationUnit.h>
#include <ApplicationFramework/Classes/TCustomControlsUnit.h>
#include <Units/Classes/TObjectRef.h>

namespace brindlet {

BRINDLET_DEFINE_CLASS(THelperAlert, TAlertPane)

namespace {

constexpr const char* kLaunchMethod = "Launch";

// The screen of the application's key window: the desktop's.
TSpriteCanvas* KeyWindowCanvas(TApplication* application)
{
    if (auto* window = application != nullptr ? dynamic_cast<TMainWindow*>(application->GetKeyWindow()) : nullptr)
        return window->GetScreen();
    return TScreenProtocol::SharedScreen();
}

}  // namespace

THelperAlert* THelperAlert::Create()
{
    // The pane's nib names the custom controls.
    InitializeTCustomControlsUnit();
    TApplication* application = TApplication::Current();
    TSpriteCanvas* canvas = KeyWindowCanvas(application);
    IBNibRef nib = application != nullptr ? application->GetNibRef() : nullptr;
    if (canvas == nullptr || nib == nullptr)
        return nullptr;
    THelperAlert* alert = MakeAlert<THelperAlert>("Helper Alert", nib, nullptr, canvas);
    if (alert->GetView() == nullptr) {
        alert->Close();
        return nullptr;
    }
    return alert;
}

THelperAlert* THelperAlert::OfferAtFirstStart()
{
    TApplication* application = TApplication::Current();
    if (BrindletMini || application == nullptr || !application->DidLaunchFirstTime() || IsHelperLaunched())
        return nullptr;
    return Create();
}

void THelperAlert::Initialize()
{
    Inherited::Initialize();
    RegisterMethod(kLaunchMethod, BRINDLET_METHOD(THelperAlert, Launch));
}

void THelperAlert::Launch(TObject*)
{
    const auto hold = TObjectRef<THelperAlert>::Retain(this);
    LaunchHelper();
    Close();
}

}  // namespace brindlet
