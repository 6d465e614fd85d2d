#include "ProgramUnits.h"

#include "Interface/PaneUnits.h"
#include "Interface/UPreferences.h"
#include "Interface/USheetBrowser.h"

#include <Sources/Cards/UGenericCard.h>
#include <Sources/Tasks/TasksInitialization.h>
#include <Sources/iCal/UCalendarStore.h>
#include <SpriteEngine/SpriteEngineInitialization.h>

namespace brindlet {

void InitializeProgramUnits()
{
    InitializeSpriteEngineUnits();  // the framework's units first
    InitializeUGenericCardUnit();
    InitializeTaskUnits();
    InitializeUCalendarStoreUnit();
    InitializePaneUnits();
    TSheetBrowser::Install();
    InitializeUPreferencesUnit();
}

}  // namespace brindlet
