// A watch on one folder: every change of the folder's contents the File
// Manager tells (CoreServices/FolderNotifications.h) calls
// HandleDirectoryChanged, then the responder's action on its target. The
// owner sets action and target. A folder that cannot be watched writes
// "Warning: FNSubscribe failed <status>" and the watch stays silent; its
// owner still works from its other sources of change.
#pragma once

#include <Units/Classes/TResponderUnit.h>

#include <CoreServices/FolderNotifications.h>

#include <vector>

class TDirectoryNotification : public TResponder {
    BRINDLET_CLASS(TDirectoryNotification, TResponder)

public:
    // Watches `folder` from now on.
    static TDirectoryNotification* Create(const FSRef& folder);

    void Deallocate() override;

    // Called for every notification of the folder, before the action.
    virtual void HandleDirectoryChanged(FNMessage) {}
    // Subscribes to `folder` as well; false (with the warning) when it
    // cannot be watched.
    virtual bool Subscribe(const FSRef& folder);

    const FSRef& GetFolder() const { return folder_; }
    bool IsSubscribed() const { return !subscriptions_.empty(); }

protected:
    TDirectoryNotification() = default;

private:
    static void Callback(FNMessage message, OptionBits flags, void* refcon, FNSubscriptionRef subscription);

    FSRef folder_{};
    SInt16 state_ = 0;
    std::vector<FNSubscriptionRef> subscriptions_;
};
