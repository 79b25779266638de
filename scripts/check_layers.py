#!/usr/bin/env python3
"""Keeps the layers running one way: every #include "folder/..." in src/ must name a folder
that the including folder may use. Prints each offending file, line and include, and exits
with 1 when there is one. Run from anywhere: check_layers.py [SRC_DIR]"""
import os
import re
import sys

# Which folders each folder of src/ may include (besides itself). The layers, bottom first:
#   platform <- values <- ui <- {keyfiles (platform only), tables (values, keyfiles), help, browser}
#   <- prompts <- {repairorders, printing, parts, typewriter} <- program <- main.cpp
# Repair orders may use parts, printing may use both; parts never uses repair orders.
BELOW_PROMPTS = {"platform", "values", "ui", "keyfiles", "tables", "help", "browser", "prompts"}
ALLOWED = {
    "platform": set(),
    "values": {"platform"},
    "ui": {"platform", "values"},
    "keyfiles": {"platform"},
    "tables": {"platform", "values", "keyfiles"},
    "help": {"platform", "values", "ui"},
    "browser": {"platform", "values", "ui", "keyfiles"},
    "prompts": {"platform", "values", "ui", "keyfiles", "help", "browser"},
    "parts": BELOW_PROMPTS,
    "typewriter": BELOW_PROMPTS,
    "repairorders": BELOW_PROMPTS | {"parts"},
    "printing": BELOW_PROMPTS | {"repairorders", "parts"},
    "program": BELOW_PROMPTS | {"repairorders", "printing", "parts", "typewriter"},
    "": BELOW_PROMPTS | {"repairorders", "printing", "parts", "typewriter", "program"},
}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"/]+)/[^"]*"')


def check(src):
    faults = []
    for root, _dirs, files in os.walk(src):
        rel = os.path.relpath(root, src)
        folder = "" if rel == "." else rel.split(os.sep)[0]
        allowed = ALLOWED.get(folder)
        for name in sorted(files):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(root, name)
            if allowed is None:
                faults.append(f"{path}: folder '{folder}' has no place in the layer table")
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if m and m.group(1) != folder and m.group(1) not in allowed:
                        faults.append(f"{path}:{number}: includes \"{m.group(1)}/...\", "
                                      f"which '{folder or 'src'}' may not use")
    return faults


def main():
    src = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "src")
    faults = check(os.path.normpath(src))
    for f in faults:
        print(f, file=sys.stderr)
    if faults:
        print(f"check_layers: {len(faults)} include(s) against the layer order", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
