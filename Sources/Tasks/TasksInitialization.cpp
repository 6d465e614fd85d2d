#include "TasksInitialization.h"

#include <Sources/Cards/UPageCard.h>
#include <Sources/Cards/UQuillet.h>
#include <Sources/Tasks/UAttachment.h>
#include <Sources/Tasks/UBrindlet.h>
#include <Sources/Tasks/UBrowser.h>
#include <Sources/Tasks/UCalendarCard.h>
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
    InitializeUAttachmentUnit();
    // The page and note cards: a sheet read after this rebuilds its note
    // cards instead of keeping them as read.
    InitializeUPageCardUnit();
    InitializeUQuilletUnit();
    // Calendar cards: their rows read the calendar store's records.
    InitializeUCalendarStoreUnit();
    InitializeUCalendarCardUnit();
}

}  // namespace brindlet
