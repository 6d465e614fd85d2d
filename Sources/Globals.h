// What the desktop program's units share: the build editions and the
// application's identity, with the application protocol.
#pragma once

#include <ApplicationFramework/Classes/TApplicationUnit.h>
// The application protocol (TBrindletApplicationProtocol) with the other
// protocol classes.
#include <Sources/Cards/Editions.h>
#include <Sources/Cards/Globals.h>
