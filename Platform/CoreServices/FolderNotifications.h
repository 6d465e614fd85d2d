// Folder notifications of the File Manager: a subscription to a folder calls
// its callback on the main loop whenever the folder's contents change (an
// item made, removed, renamed into or out of it, or a file in it written
// and closed, or its attributes changed) and when the folder itself is
// removed or moved. The changes the loop finds together are told once per
// subscription, with kFNDirectoryModifiedMessage; the callback asks what
// changed. Backed by inotify; main thread only.
#pragma once

#include <CoreServices/Files.h>

typedef UInt32 FNMessage;
enum : FNMessage {
    kFNDirectoryModifiedMessage = 1,
};

// Options; accepted and not needed here (a subscription only ever covers
// its own folder).
enum : OptionBits {
    kFNNoImplicitAllSubscription = 1u << 0,
    kFNNotifyInBackground = 1u << 1,
};

typedef struct OpaqueFNSubscriptionRef* FNSubscriptionRef;
typedef void (*FNSubscriptionProcPtr)(FNMessage message, OptionBits flags, void* refcon,
                                      FNSubscriptionRef subscription);
typedef FNSubscriptionProcPtr FNSubscriptionUPP;
inline FNSubscriptionUPP NewFNSubscriptionUPP(FNSubscriptionProcPtr routine)
{
    return routine;
}
inline void DisposeFNSubscriptionUPP(FNSubscriptionUPP) {}

// Subscribes to the folder: noErr and the subscription in `subscription`.
// paramErr for a nil reference, callback or out-parameter; dirNFErr when
// the reference names no folder; ioErr when the system refuses a watch
// (too many watches, no main loop to deliver on). `subscription` is left
// alone on failure.
OSStatus FNSubscribe(const FSRef* directoryRef, FNSubscriptionUPP callback, void* refcon, OptionBits flags,
                     FNSubscriptionRef* subscription);
// Ends the subscription: no callback comes for it after this, also for
// changes already waiting. paramErr for nil or an ended subscription.
OSStatus FNUnsubscribe(FNSubscriptionRef subscription);
