// Every unit of the desktop program, started in the order its entry
// starts them: the framework's and the sprite engine's, the cards', the
// tasks', the calendar store's, the panes', the sheet strip's and the
// preferences'. A program made of these parts (the benchmarks' started
// program among them) draws and behaves as the desktop program does.
#pragma once

namespace brindlet {

// After the QApplication and the runtime profile.
void InitializeProgramUnits();

}  // namespace brindlet
