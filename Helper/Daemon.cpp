#include "Daemon.h"

namespace helper {

BRINDLET_DEFINE_CLASS(TDaemon, TObject)

TDaemon* TDaemon::Create(THUD* hud)
{
    TDaemon* daemon = Allocate();
    daemon->hud_ = hud;
    daemon->Initialize();
    return daemon;
}

void TDaemon::Process()
{
    ++passes_;
}

}  // namespace helper
