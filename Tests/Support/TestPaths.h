// Where a test finds the files it reads from the source tree: fixtures,
// goldens, the archive scripts. The tree is named by the test's environment
// (BRINDLET_SOURCE_DIR, which ctest sets), not by the compile line, so that a
// test file compiles to the same object in every clone and a compiler cache
// can serve one clone what another compiled. The program's resources in the
// build tree are where the program itself looks for them:
// Paths::ApplicationResourcesFolder() (<build>/share/brindlet).
#pragma once

#include <string>
#include <string_view>

// The source tree: $BRINDLET_SOURCE_DIR, or for a test program run by hand
// the nearest folder above it that holds Tests/Fixtures.
const std::string& SourceDir();

// A path in the source tree, e.g. SourcePath("Tests/Sources/ArchiveCheck.py").
std::string SourcePath(std::string_view relative);

// A path in Tests/Fixtures, e.g. FixturePath("Fonts/DejaVuSans.ttf").
std::string FixturePath(std::string_view relative);
