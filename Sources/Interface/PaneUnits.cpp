/*
 * Starts the interface's pane units once, in a fixed order: the custom controls, then the alerts
 * and the helper alert's class, the task panes, colour picker, card scroller and reader.
 */
#include "PaneUnits.h"

#include "CardScroller.h"
#include "CustomInterface.h"
#include "UAlertPane.h"
#include "UColorPicker.h"
#include "UHelperAlert.h"
#include "UReader.h"
#include "UTaskPane.h"

namespace brindlet {

void InitializePaneUnits()
{
    static bool initialized = false;
    if (initialized)
        return;
    initialized = true;
    InitializeCustomInterfaceUnit();
    InitializeUAlertPaneUnit();
    RegisterClass(THelperAlert::StaticClass());
    InitializeUTaskPaneUnit();
    InitializeUColorPickerUnit();
    InitializeCardScrollerUnit();
    InitializeUReaderUnit();
}

}  // namespace brindlet
