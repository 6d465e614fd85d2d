#!/usr/bin/env python3
"""Prints one part of an archive file as Python's own property-list reader
(not the program's) sees it: every value with its kind, dictionaries by
sorted key, so that two parts print alike exactly when they hold the same
keys, kinds and values.

Usage: ArchivePart.py file path [path ...]

A path names the part from the top: "/system.objects/1/browser" (list
items by index). One line per path; "missing" when there is no such part.
"""
import plistlib
import sys


def canonical(value):
    if isinstance(value, dict):
        return "{" + ", ".join(f"{key!r}: {canonical(value[key])}" for key in sorted(value)) + "}"
    if isinstance(value, list):
        return "[" + ", ".join(canonical(item) for item in value) + "]"
    return f"{type(value).__name__}({value!r})"


def part(archive, path):
    for step in [step for step in path.split("/") if step]:
        if isinstance(archive, list) and step.isdigit() and int(step) < len(archive):
            archive = archive[int(step)]
        elif isinstance(archive, dict) and step in archive:
            archive = archive[step]
        else:
            return "missing"
    return canonical(archive)


def main():
    with open(sys.argv[1], "rb") as file:
        archive = plistlib.load(file)
    for path in sys.argv[2:]:
        print(part(archive, path))
    return 0


if __name__ == "__main__":
    sys.exit(main())
