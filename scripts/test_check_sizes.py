#!/usr/bin/env python3
"""The size check on a small planted tree: clean, then one fault at a time."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check-sizes.py")


def body(lines, indent="    "):
    return "".join(f"{indent}Step({i});\n" for i in range(lines))


def function(name, length):
    """A definition of `length` lines: its name, braces and statements."""
    return f"void {name}()\n{{\n" + body(length - 3) + "}\n"


# Opening braces the check must not count: in a string, a character, a raw
# string with quotes and lines of its own, comments, a character after a
# digit separator, and preprocessor lines. Each one it counted would leave
# the function open.
BRACES = [
    '    const char* a = "{ \\" {";\n',
    "    const char b = '{';\n",
    '    const char* c = R"x(a"{"\n{ b)x";\n',
    "    // {\n",
    "    /* {\n       { */\n",
    "    const long d = 1'000 + '{';\n",
    "#define OPEN {\n",
    "#define OPEN_TWICE { \\\n    {\n",
]


def tricky(name, length):
    """A function of `length` lines whose body holds every brace above."""
    text = "".join(BRACES)
    return f"void {name}()\n{{\n" + text + body(length - 3 - text.count("\n")) + "}\n"


CLEAN = {
    "Platform/Family/Thing.cpp": (
        "#include <string>\n"
        "#define OPEN {\n"
        "BRINDLET_DEFINE_CLASS(TThing, TObject)\n"
        "namespace {\n"
        "const int kTable[] = {1, 2, 3};\n"
        "enum class Kind { A, B };\n"
        "}  // namespace\n" + tricky("Tricky", 120) + function("Short", 120)
    ),
    "Platform/Family/Thing.h": "#pragma once\nstruct Thing {\n    int Value() const { return 1; }\n};\n",
    "Tests/Platform/Family/ThingTests.cpp": "TEST(Thing, IsShort)\n{\n" + body(20) + "}\n",
    "Sources/AtTheLimit.cpp": "int x;\n" * 1000,
    # Allowed, each with its reason.
    "Units/Classes/TTable.cpp": "".join(f"// line {i}\n" for i in range(1200)),
    "Units/Classes/TLong.cpp": function("TLong::Run", 200),
    "Tests/Units/LongTests.cpp": "TEST_F(LongTest, ATableOfCases)\n{\n" + body(150) + "}\n",
    "scripts/size-allow-list.txt": (
        "# reasons\n"
        "file Units/Classes/TTable.cpp -- a generated table\n"
        "function Units/Classes/TLong.cpp TLong::Run -- planted\n"
        "function Tests/Units/LongTests.cpp LongTest.ATableOfCases -- one table of cases\n"
    ),
    # Not the project's C++: never read.
    "Platform/.cache/Generated.cpp": function("Generated", 500),
    "Resources/notes.txt": "x\n" * 2000,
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


class CheckSizes(unittest.TestCase):
    def test_clean_tree_passes(self):
        self.assertEqual(run_on(CLEAN), (0, ""))

    def test_each_planted_fault_fails_with_its_lines(self):
        allow = CLEAN["scripts/size-allow-list.txt"]
        after = tricky("Tricky", 121) + function("Between", 10)
        cases = [
            ("a file over the limit", "Sources/Long.cpp", "int x;\n" * 1001, ["Sources/Long.cpp: 1001 lines"]),
            ("a function one line over", "Shared/Over.cpp", function("Over", 121),
             ["Shared/Over.cpp:1: Over is 121 lines"]),
            ("braces in literals and comments", "Platform/Family/Tricks.cpp", after + function("After", 122),
             ["Tricks.cpp:1: Tricky is 121 lines", f"Tricks.cpp:{after.count(chr(10)) + 1}: After is 122 lines"]),
            ("a member function defined outside its class", "SpriteEngine/Sprite.cpp",
             "#include <x>\n\n" + function("TSprite::Draw", 130), ["SpriteEngine/Sprite.cpp:3: TSprite::Draw is 130 lines"]),
            ("a member function defined in its class", "Helper/Helper.h",
             "struct Helper {\n    void Run()\n    {\n" + body(130, "        ") + "    }\n};\n",
             ["Helper/Helper.h:2: Run is 133 lines"]),
            ("a constructor with braced member initialisers", "Units/Classes/THolder.h",
             "class Holder {\npublic:\n    Holder() : a_{1}, b_(2)\n    {\n" + body(120, "        ") + "    }\n    int a_, b_;\n};\n",
             ["THolder.h:3: Holder is 123 lines"]),
            ("a test body", "Tests/Sources/LongTests.cpp", "TEST(Sheet, DoesEverything)\n{\n" + body(125) + "}\n",
             ["Sheet.DoesEverything is 128 lines"]),
            ("a function after a macro without a semicolon", "Tools/Tool.cpp",
             "BRINDLET_DEFINE_CLASS(TTool, TObject)\n\n" + function("TTool::Run", 122),
             ["Tools/Tool.cpp:3: TTool::Run is 122 lines"]),
            ("a lambda kept in a variable", "Units/Classes/TLambda.cpp",
             "const auto kHandler = [](int x) {\n" + body(125) + "};\n", ["TLambda.cpp:1: kHandler is 127 lines"]),
            ("an entry without a reason", "scripts/size-allow-list.txt", allow + "file Units/Classes/TOther.cpp --\n",
             ["size-allow-list.txt:5: the entry states no reason"]),
            ("an entry no longer needed", "Units/Classes/TLong.cpp", function("TLong::Run", 100),
             ["function Units/Classes/TLong.cpp TLong::Run is no longer too long"]),
            ("an entry for a file that shrank", "Units/Classes/TTable.cpp", "// short\n",
             ["file Units/Classes/TTable.cpp is no longer too long"]),
        ]
        for label, path, text, expected in cases:
            with self.subTest(label):
                files = dict(CLEAN)
                files[path] = text
                code, output = run_on(files)
                self.assertEqual(code, 1, output)
                self.assertEqual(len(output.splitlines()), len(expected), output)
                for line in expected:
                    self.assertIn(line, output)


if __name__ == "__main__":
    unittest.main()
