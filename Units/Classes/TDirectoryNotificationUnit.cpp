#include "TDirectoryNotificationUnit.h"

#include <Support/Diagnostics.h>

#include <string>

BRINDLET_DEFINE_CLASS(TDirectoryNotification, TResponder)

TDirectoryNotification* TDirectoryNotification::Create(const FSRef& folder)
{
    TDirectoryNotification* watch = AllocateInstance<TDirectoryNotification>();
    watch->folder_ = folder;
    watch->state_ = 0;
    watch->Initialize();
    watch->Subscribe(folder);
    return watch;
}

bool TDirectoryNotification::Subscribe(const FSRef& folder)
{
    FNSubscriptionRef subscription = nullptr;
    const OSStatus status =
        FNSubscribe(&folder, NewFNSubscriptionUPP(Callback), this, kFNNotifyInBackground, &subscription);
    if (status != noErr) {
        Diagnostics::WriteLine("Warning: FNSubscribe failed " + std::to_string(status));
        return false;
    }
    subscriptions_.push_back(subscription);
    return true;
}

void TDirectoryNotification::Callback(FNMessage message, OptionBits, void* refcon, FNSubscriptionRef)
{
    auto* watch = static_cast<TDirectoryNotification*>(refcon);
    if (!IsLiveObject(watch))
        return;
    // The action may let the watch go.
    watch->Retain();
    watch->HandleDirectoryChanged(message);
    watch->InvokeAction();
    watch->Release();
}

void TDirectoryNotification::Deallocate()
{
    for (FNSubscriptionRef subscription : subscriptions_)
        FNUnsubscribe(subscription);
    subscriptions_.clear();
    Inherited::Deallocate();
}
