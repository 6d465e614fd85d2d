// What tests of the whole program ask it on the session bus, when it was
// started with BRINDLET_TEST_PROBE=1 (never otherwise): the object
// /org/brindlet/TestProbe on the program's own connection, interface
// org.brindlet.TestProbe, answering
//
//   OpenSheet() -> s      the path of the open sheet file ("" for none)
//   SelectedTask() -> s   the identifier of the focused card's selected
//                         row, as upper-case canonical text ("" for none)
//
// It only reads: nothing a caller sends changes the program.
#pragma once

namespace brindlet {

// Serves the probe when the environment asks for it.
void ServeTestProbe();

}  // namespace brindlet
