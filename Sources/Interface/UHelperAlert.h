// The offer, at the program's first start, to start BrindletHelper: an
// alert pane ("Helper Alert" of the application's nib) over the desktop's
// screen whose Launch button starts the helper (and renews its login item)
// and closes the pane; "Not Now" only closes it.
#pragma once

#include "UAlertPane.h"

namespace brindlet {

class THelperAlert : public TAlertPane {
    BRINDLET_CLASS(THelperAlert, TAlertPane)

public:
    // The pane over the screen of the application's key window; nil when
    // there is no screen or the nib has no such pane.
    static THelperAlert* Create();
    // At the first start (no preferences file was found), outside the Mini
    // edition, while the helper does not run: the offer. Nil otherwise.
    static THelperAlert* OfferAtFirstStart();

    // Registers "Launch" for the pane's button.
    void Initialize() override;
    void Launch(TObject* sender);

protected:
    THelperAlert() = default;
};

}  // namespace brindlet
