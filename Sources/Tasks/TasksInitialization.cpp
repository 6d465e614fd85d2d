#include "TasksInitialization.h"

#include <Sources/Tasks/UBrindlet.h>
#include <Sources/Tasks/UBrowser.h>
#include <Sources/Tasks/UDragFlavors.h>
#include <Sources/Tasks/USeperator.h>
#include <Sources/Tasks/UTask.h>

namespace brindlet {

void InitializeTaskUnits()
{
    // A card dragged out carries the flavour whose record lives here.
    CardServices::SetCardDragFlavorProc(&AddCardDragFlavor);
    static bool done = false;
    if (done)
        return;
    done = true;
    InitializeUTaskUnit();
    InitializeUBrowserUnit();
    InitializeUBrindletUnit();
    InitializeUSeperatorUnit();
}

}  // namespace brindlet
