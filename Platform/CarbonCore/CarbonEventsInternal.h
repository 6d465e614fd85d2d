// What the event manager shares with the event monitor (CarbonEventMonitor.cpp).
#pragma once

#include <CarbonCore/CarbonEvents.h>

// `proc` is told after every change of the target's handlers (installed,
// removed, types added or taken away); nil for none.
void SetEventTargetHandlersChangedProc(EventTargetRef target, void (*proc)(EventTargetRef));
// Whether a handler of the target asks for an event of the class.
bool EventTargetHasHandlerForClass(EventTargetRef target, UInt32 eventClass);
