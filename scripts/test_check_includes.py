#!/usr/bin/env python3
"""The include check on a small planted tree: clean, then one fault at a time."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check-includes.py")

CMAKE = """
# Low stands on nothing; High stands on Low; Side on nothing.
brindlet_platform_family(Low
    SOURCES Low.cpp)
brindlet_platform_family(High
    SOURCES High.cpp
    DEPENDS brindlet_low Qt6::Core)
brindlet_platform_family(Side
    SOURCES Side.cpp)
"""

CLEAN = {
    "Platform/CMakeLists.txt": CMAKE,
    "Platform/Low/Low.h": "#pragma once\n",
    "Platform/Low/LowInternal.h": "#pragma once\n#include <Low/Low.h>\n",
    "Platform/Low/Low.cpp": '#include "LowInternal.h"\n#include <vector>\n',
    "Platform/High/High.cpp": "#include <Low/Low.h>\n#include <High/High.h>\n",
    "Platform/High/High.h": "#pragma once\n",
    "Platform/Side/Side.cpp": "#include <Side/Side.h>\n",
    "Platform/Side/Side.h": "#pragma once\n",
    "Units/Classes/TThing.cpp": "#include <High/High.h>\n#include <Units/Classes/TThing.h>\n",
    "Units/Classes/TThing.h": "#pragma once\n",
    "Units/Utilities/Helpers.h": "#pragma once\n#include <Units/Classes/TThing.h>\n",
    # Each floor on those below it, and the framework's folders in Units/
    # on each other.
    "Units/HIToolbox/Themes.h": "#pragma once\n#include <Units/Cocoa/Wrapper.h>\n",
    "Units/Cocoa/Wrapper.h": "#pragma once\n#include <Units/Utilities/Helpers.h>\n",
    "ApplicationFramework/Classes/TView.h": "#pragma once\n#include <Units/HIToolbox/Themes.h>\n",
    "SpriteEngine/Canvas.h": "#pragma once\n#include <ApplicationFramework/Classes/TView.h>\n",
    "Shared/Dates.h": "#pragma once\n#include <Units/Classes/TThing.h>\n",
    "Sources/Cards/Card.h": "#pragma once\n#include <SpriteEngine/Canvas.h>\n#include <Shared/Dates.h>\n",
    "Sources/Cards/Card.cpp": '#include "Card.h"\n',
    "Sources/Tasks/Task.h": "#pragma once\n#include <Sources/Cards/Card.h>\n",
    "Sources/Interface/Screen.h": "#pragma once\n#include <Sources/Tasks/Task.h>\n",
    "Sources/Interface/Screen.cpp": '#include "Screen.h"\n',
    "Sources/Application.h": '#pragma once\n#include "Interface/Screen.h"\n',
    "Sources/main.cpp": '#include "Application.h"\n',
    # The helper shares the desktop program's code through Shared/ only.
    "Helper/HelperApplication.cpp": "#include <Shared/Dates.h>\n#include <SpriteEngine/Canvas.h>\n",
    # A family's own tests may look inside it.
    "Tests/Platform/Low/LowTests.cpp": "#include <Low/LowInternal.h>\n",
}


def run_on(files):
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as out:
                out.write(text)
        result = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)
        return result.returncode, result.stdout


class CheckIncludes(unittest.TestCase):
    def test_clean_tree_passes(self):
        self.assertEqual(run_on(CLEAN), (0, ""))

    def test_each_planted_fault_fails_with_its_line(self):
        cases = [
            ("a unit reads a platform object's layout",
             "Units/Classes/TThing.cpp", "#include <Low/LowInternal.h>\n", "platform-internal header"),
            ("a test reads another family's internals",
             "Tests/Platform/High/HighTests.cpp", "#include <Low/LowInternal.h>\n", "platform-internal header"),
            ("a family reads another's internals",
             "Platform/High/High.cpp", "#include <Low/LowInternal.h>\n", "internal header of Low"),
            ("a family includes one it does not stand on",
             "Platform/High/High.cpp", "#include <Side/Side.h>\n", "does not stand on Side"),
            ("a family includes one that stands on it",
             "Platform/Low/Low.cpp", "#include <High/High.h>\n", "does not stand on High"),
            ("the platform includes a unit",
             "Platform/Side/Side.cpp", "#include <Units/Classes/TThing.h>\n", "includes a unit"),
            ("the foundation includes the framework",
             "Units/Classes/TThing.cpp", "#include <ApplicationFramework/Classes/TView.h>\n",
             "the foundation floor includes ApplicationFramework/Classes/TView.h, but does not stand on the framework"),
            ("the foundation includes the framework's folder in Units/",
             "Units/Utilities/Helpers.h", "#include <Units/HIToolbox/Themes.h>\n",
             "does not stand on the framework floor"),
            ("the framework includes the sprite engine",
             "Units/Cocoa/Wrapper.h", "#include <SpriteEngine/Canvas.h>\n",
             "does not stand on the sprite engine floor"),
            ("the cards include the interface",
             "Sources/Cards/Card.h", "#include <Sources/Interface/Screen.h>\n",
             "the cards floor includes Sources/Interface/Screen.h, but does not stand on the interface floor"),
            ("the cards include the tasks, beside them by a quoted path",
             "Sources/Cards/Card.cpp", '#include "../Tasks/Task.h"\n', "does not stand on the tasks floor"),
            ("the interface includes the program's top",
             "Sources/Interface/Screen.cpp", '#include "../Application.h"\n',
             "does not stand on the desktop program floor"),
            ("the shared dates include the desktop program",
             "Shared/Dates.h", "#include <Sources/Tasks/Task.h>\n", "does not stand on the tasks floor"),
            ("the helper includes the desktop program",
             "Helper/HelperApplication.cpp", "#include <Sources/Cards/Card.h>\n",
             "the helper program floor includes Sources/Cards/Card.h, but does not stand on the cards floor"),
            ("the helper includes the desktop program's top",
             "Helper/HelperApplication.cpp", "#include <Sources/Application.h>\n",
             "does not stand on the desktop program floor"),
        ]
        for label, path, line, expected in cases:
            with self.subTest(label):
                files = dict(CLEAN)
                files[path] = files.get(path, "") + line
                code, output = run_on(files)
                self.assertEqual(code, 1, output)
                self.assertIn(path, output)
                self.assertIn(expected, output)


if __name__ == "__main__":
    unittest.main()
