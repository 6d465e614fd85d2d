// The desktop program's panes and their look, started as a whole: the
// floating panes and custom controls, the alerts, the task panes, the
// colour picker, the card scroller and the reader. Each installs the hooks through
// which the cards and rows reach it (Sources/Cards/Globals.h: CardServices).
#pragma once

namespace brindlet {

// Once; later calls do nothing. After the task and card units.
void InitializePaneUnits();

}  // namespace brindlet
