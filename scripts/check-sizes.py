#!/usr/bin/env python3
"""Keeps files and functions small enough to read in one sitting.

Fails (exit 1, one line per fault) when
  - a C++ file is longer than FILE_LIMIT lines;
  - a function is longer than FUNCTION_LIMIT lines, counted from the line
    that names it to its closing brace (a test body counts as a function);
  - an entry of the allow-list states no reason, or names a file or
    function that is no longer too long (so the list only ever shrinks).

The tests count as much as the programs: a test file is read whole when one
of its tests fails, and a long test body usually checks several things at
once. A long table of cases is a fair reason for an entry in the allow-list.

Function lengths come from matching braces in the source with comments,
string and character literals and preprocessor lines blanked out, so no
compiler is needed and the whole tree is read in a few seconds. Lambdas and
local classes count towards the function they are written in.

Allow-list (scripts/size-allow-list.txt), one entry a line:
    file <path> -- <reason>
    function <path> <name> -- <reason>
where <name> is written as the report writes it (Class::Method, or
Suite.Name for a test).

Usage: check-sizes.py [root]   (root defaults to the project's root)
"""
import bisect
import os
import re
import sys

FILE_LIMIT = 1000
FUNCTION_LIMIT = 120
ALLOW_LIST = os.path.join("scripts", "size-allow-list.txt")

# Everything the project writes in C++: the programs and their layers, and
# the tests, benchmarks and fuzz targets that go with them.
SOURCE_ROOTS = ("Platform", "Units", "ApplicationFramework", "SpriteEngine", "Sources", "Shared", "Helper",
                "Tools", "Tests", "Benchmarks", "Fuzz")
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".cxx", ".inl")

# What the reader skips: raw strings first (they may hold anything), then
# comments, strings and character literals. Numbers are matched so that a
# digit separator (1'000) is not taken for the start of a character literal.
LEXEMES = re.compile(
    r"""(?P<raw>(?:u8|[uUL])?R"(?P<delim>[^()\\\s]{0,16})\(.*?\)(?P=delim)")"""
    r"""|(?P<line>//[^\n]*)"""
    r"""|(?P<block>/\*.*?\*/)"""
    r"""|(?P<string>"(?:\\.|[^"\\\n])*")"""
    r"""|(?P<char>'(?:\\.|[^'\\\n])+')"""
    r"""|(?P<number>(?<![\w.])\.?\d(?:[\w.]|'(?=\w)|[eEpP][+-])*)""",
    re.DOTALL,
)
PREPROCESSOR = re.compile(r"^[ \t]*#(?:[^\n]*\\\n)*[^\n]*", re.MULTILINE)
DELIMITER = re.compile(r"[{};]")
TEMPLATE_PREFIX = re.compile(r"^\s*template\s*<")
ACCESS = re.compile(r"^\s*(?:(?:public|private|protected)\s*:|Q_OBJECT\b|Q_GADGET\b)\s*")
MACRO_CALL = re.compile(r"^\s*[A-Z][A-Z0-9_]*\s*\(")
ATTRIBUTE = re.compile(r"\[\[.*?\]\]", re.DOTALL)
OPERATOR = re.compile(r"\boperator\s*(?:\(\s*\)|\[\s*\]|[^\w\s(]+|\w[\w\s:<>*&]*?(?=\s*\())")
SCOPE_HEAD = re.compile(r"^\s*(?:(?:typedef\s+)?(?:class|struct|union)\b|namespace\b|extern\s*""\s*$)")
ENUM_HEAD = re.compile(r"^\s*(?:typedef\s+)?enum\b")
QUALIFIED_NAME = re.compile(r"((?:[A-Za-z_]\w*\s*(?:<[^<>()]*>)?\s*::\s*)*(?:~\s*)?[A-Za-z_]\w*)\s*$")
TEST_MACROS = {"TEST", "TEST_F", "TEST_P", "TYPED_TEST", "TYPED_TEST_P"}


def blank(match):
    """Keeps the newlines of what is skipped, so line numbers stay true."""
    kind = match.lastgroup
    text = match.group(0)
    if kind == "number":
        return text
    if kind in ("string", "raw"):
        return '""' + "\n" * text.count("\n")
    if kind == "char":
        return "' '"
    return "\n" * text.count("\n") or " "


def code_only(text):
    text = LEXEMES.sub(blank, text)
    return PREPROCESSOR.sub(lambda m: "\n" * m.group(0).count("\n"), text)


def matching(code, start, opening, closing):
    """The index just past the bracket that closes the one at start."""
    depth = 0
    for index in range(start, len(code)):
        char = code[index]
        if char == opening:
            depth += 1
        elif char == closing:
            depth -= 1
            if depth == 0:
                return index + 1
    return len(code)


def closing_brace(code, start):
    return matching(code, start, "{", "}")


def without_template_prefix(head):
    while True:
        match = TEMPLATE_PREFIX.match(head)
        if not match:
            return head
        depth, index = 0, match.end() - 1
        while index < len(head):
            if head[index] == "<":
                depth += 1
            elif head[index] == ">":
                depth -= 1
                if depth == 0:
                    break
            index += 1
        head = head[index + 1 :]


def tidy(head):
    """The head of a brace with what does not tell its kind taken away, at its own offsets."""
    head = ATTRIBUTE.sub(lambda m: " " * len(m.group(0)), head)
    head = OPERATOR.sub(lambda m: "operator" + "@" * (len(m.group(0)) - len("operator")), head)
    while True:
        match = ACCESS.match(head)
        if not match:
            break
        head = " " * match.end() + head[match.end() :]
    while True:
        # A macro that defines something whole (BRINDLET_DEFINE_CLASS(...))
        # stands without a semicolon before what follows it.
        match = MACRO_CALL.match(head)
        if not match:
            break
        end = matching(head, match.end() - 1, "(", ")")
        if not head[end:].strip():
            break
        head = " " * end + head[end:]
    stripped = without_template_prefix(head)
    return " " * (len(head) - len(stripped)) + stripped


def top_level(head):
    """Yields (index, char) of the head's characters outside every bracket pair."""
    depth = 0
    for index, char in enumerate(head):
        if char in "([":
            depth += 1
        elif char in ")]":
            depth -= 1
        elif depth == 0:
            yield index, char


def unbalanced(head):
    return head.count("(") > head.count(")") or head.count("[") > head.count("]")


def first_call(head):
    """Index of the first top-level opening parenthesis, or -1."""
    depth = 0
    for index, char in enumerate(head):
        if char == "(":
            if depth == 0:
                return index
            depth += 1
        elif char == ")":
            depth -= 1
    return -1


def last_close(head):
    depth = 0
    last = -1
    for index, char in enumerate(head):
        if char == "(":
            depth += 1
        elif char == ")":
            depth -= 1
            if depth == 0:
                last = index
    return last


def classify(head):
    """What the brace after this head opens: scope, function, lambda, member-init or data."""
    text = tidy(head)
    if SCOPE_HEAD.match(text):
        return "scope"
    if ENUM_HEAD.match(text):
        return "data"
    close = last_close(text)
    assignment = next((i for i, c in top_level(text) if c == "=" and text[i - 1 : i] not in "=!<>"), -1)
    if assignment >= 0:
        rest = text[assignment + 1 :].strip()
        if rest.startswith("[") and close > assignment and not text[close + 1 :].strip().endswith(","):
            return "lambda"
        return "data"
    if close < 0:
        return "data"
    after = text[close + 1 :]
    opening = first_call(text)
    colon = re.search(r"(?<!:):(?!:)", after)
    if colon:
        # A constructor's member initialisers: a brace straight after a
        # member's name initialises it; one after ')' or '}' opens the body.
        tail = after.rstrip()
        return "member-init" if tail and (tail[-1].isalnum() or tail[-1] in "_>") else "function"
    if opening >= 0 and re.fullmatch(r"[\s\w&*<>:,\-]*", after) and not after.strip().endswith(","):
        return "function"
    return "data"


def function_name(head, offset):
    """(name, offset of the name) of the function whose head this is."""
    text = tidy(head)
    opening = first_call(text)
    match = QUALIFIED_NAME.search(text[:opening])
    if not match:
        return text[:opening].strip() or "(unnamed)", offset + opening
    name = re.sub(r"\s+", "", match.group(1))
    start = offset + match.start(1)
    if name in TEST_MACROS:
        args = [a.strip() for a in text[opening + 1 : last_close(text)].split(",")]
        if len(args) >= 2:
            name = f"{args[0]}.{args[1]}"
    elif name == "operator":
        name = re.sub(r"\s+", "", head[match.start(1) : opening])
    return name, start


def lambda_name(head, offset):
    text = tidy(head)
    assignment = next(i for i, c in top_level(text) if c == "=" and text[i - 1 : i] not in "=!<>")
    match = re.search(r"([A-Za-z_]\w*)\s*$", text[:assignment])
    name = match.group(1) if match else "(lambda)"
    return name, offset + (match.start(1) if match else assignment)


def functions(text):
    """Yields (name, first line, line count) of every function defined in the text."""
    code = code_only(text)
    newlines = [i for i, c in enumerate(code) if c == "\n"]

    def line_of(index):
        return bisect.bisect_left(newlines, index) + 1

    head_start = 0
    position = 0
    while True:
        match = DELIMITER.search(code, position)
        if not match:
            return
        char, at = match.group(0), match.start()
        position = match.end()
        if char in ";}":
            head_start = position
            continue
        head = code[head_start:at]
        if unbalanced(head):
            position = closing_brace(code, at)
            continue
        kind = classify(head)
        if kind == "scope":
            head_start = position
            continue
        end = closing_brace(code, at)
        if kind in ("function", "lambda"):
            name, start = (function_name if kind == "function" else lambda_name)(head, head_start)
            first = line_of(start)
            yield name, first, line_of(end - 1) - first + 1
            head_start = end
        position = end


def source_files(root):
    for top in SOURCE_ROOTS:
        for folder, folders, names in os.walk(os.path.join(root, top)):
            folders[:] = sorted(f for f in folders if not f.startswith("."))
            for name in sorted(names):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.relpath(os.path.join(folder, name), root)


def read_allow_list(root, faults):
    """{('file', path) or ('function', path, name): reason}, with the faults of the list itself."""
    entries = {}
    path = os.path.join(root, ALLOW_LIST)
    if not os.path.exists(path):
        return entries
    with open(path, encoding="utf-8") as lines:
        for number, line in enumerate(lines, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            entry, _, reason = line.partition(" -- ")
            words = entry.split()
            if not reason.strip():
                faults.append(f"{ALLOW_LIST}:{number}: the entry states no reason")
            elif len(words) == 2 and words[0] == "file":
                entries[("file", words[1])] = reason.strip()
            elif len(words) == 3 and words[0] == "function":
                entries[("function", words[1], words[2])] = reason.strip()
            else:
                faults.append(f"{ALLOW_LIST}:{number}: not 'file <path> -- <reason>' or "
                              f"'function <path> <name> -- <reason>'")
    return entries


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    faults = []
    allowed = read_allow_list(root, faults)
    used = set()
    for path in source_files(root):
        path = path.replace(os.sep, "/")
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
            text = source.read()
        lines = len(text.splitlines())
        if lines > FILE_LIMIT:
            key = ("file", path)
            if key in allowed:
                used.add(key)
            else:
                faults.append(f"{path}: {lines} lines (at most {FILE_LIMIT})")
        for name, first, count in functions(text):
            if count <= FUNCTION_LIMIT:
                continue
            key = ("function", path, name)
            if key in allowed:
                used.add(key)
            else:
                faults.append(f"{path}:{first}: {name} is {count} lines (at most {FUNCTION_LIMIT})")
    for key in sorted(set(allowed) - used):
        faults.append(f"{ALLOW_LIST}: {' '.join(key)} is no longer too long: take it off the list")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
