// The sheet-folder daemon's place in the helper: the window makes it with
// the HUD and asks it for a pass whenever the window is shown. Until the
// folder watch and the sheet reader come, it stands idle: a pass reads
// nothing and only counts itself.
#pragma once

#include <Units/Classes/TObjectUnit.h>

namespace helper {

class THUD;

class TDaemon : public TObject {
    BRINDLET_CLASS(TDaemon, TObject)

public:
    // A daemon feeding the HUD (not retained: the window owns both).
    static TDaemon* Create(THUD* hud);

    // One pass over the sheet folder.
    void Process();
    // The passes made so far.
    SInt32 GetPassCount() const { return passes_; }
    THUD* GetHUD() const { return hud_; }

protected:
    TDaemon() = default;

private:
    THUD* hud_ = nullptr;
    SInt32 passes_ = 0;
};

}  // namespace helper
