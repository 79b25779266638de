#!/usr/bin/env python3
"""Keeps the layers running one way: every #include "folder/..." in src/ must name a folder
that the including folder may use, and each folder's library links exactly the libraries of
the folders it includes (target_link_libraries in its CMakeLists.txt). Prints each offending
file, line and include or library, and exits with 1 when there is one.
Run from anywhere: check_layers.py [SRC_DIR]"""
import os
import re
import sys

# Which folders each folder of src/ may include (besides itself). The layers, bottom first:
#   platform <- values <- ui <- {keyfiles (platform only), printers (platform, values),
#   tables (values, keyfiles), help, browser} <- ledger (tables and below, no screen) <- prompts
#   <- {repairorders, printing, parts, typewriter, reports} <- program <- main.cpp
# Repair orders may use parts, printing may use both; parts never uses repair orders.
BELOW_PROMPTS = {"platform", "values", "ui", "keyfiles", "printers", "tables", "help", "browser",
                 "prompts"}
ALLOWED = {
    "platform": set(),
    "values": {"platform"},
    "ui": {"platform", "values"},
    "keyfiles": {"platform"},
    "printers": {"platform", "values"},
    "tables": {"platform", "values", "keyfiles"},
    "help": {"platform", "values", "ui"},
    "browser": {"platform", "values", "ui", "keyfiles"},
    "ledger": {"platform", "values", "keyfiles", "tables"},
    "prompts": {"platform", "values", "ui", "keyfiles", "printers", "tables", "help", "browser"},
    "parts": BELOW_PROMPTS | {"ledger"},
    "typewriter": BELOW_PROMPTS,
    "repairorders": BELOW_PROMPTS | {"parts", "ledger"},
    "printing": BELOW_PROMPTS | {"repairorders", "parts", "ledger"},
    "reports": BELOW_PROMPTS | {"ledger"},
    "program": BELOW_PROMPTS | {"repairorders", "printing", "parts", "typewriter", "ledger",
                                "reports"},
    "": BELOW_PROMPTS | {"repairorders", "printing", "parts", "typewriter", "program"},
}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"/]+)/[^"]*"')
LINKS = re.compile(r'target_link_libraries\s*\(\s*ferrolin_(\w+)([^)]*)\)')
OUR_LIBRARY = re.compile(r'\bferrolin_(\w+)')


def check_links(src, folder, used):
    """The folder's library must name the library of every folder it includes, and no other
    of ours (outside libraries such as ncurses are its own business)."""
    cmake = os.path.join(src, folder, "CMakeLists.txt")
    if not os.path.isfile(cmake):
        return []
    with open(cmake, encoding="utf-8", errors="replace") as f:
        text = f.read()
    linked = set()
    for m in LINKS.finditer(text):
        if m.group(1) == folder:
            linked |= set(OUR_LIBRARY.findall(m.group(2)))
    faults = [f"{cmake}: includes \"{u}/...\" but does not link ferrolin_{u}"
              for u in sorted(used - linked)]
    faults += [f"{cmake}: links ferrolin_{l} but includes nothing of \"{l}/\""
               for l in sorted(linked - used)]
    return faults


def check(src):
    faults = []
    used = {}  # folder -> the other folders it includes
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
                    if not m or m.group(1) == folder:
                        continue
                    used.setdefault(folder, set()).add(m.group(1))
                    if m.group(1) not in allowed:
                        faults.append(f"{path}:{number}: includes \"{m.group(1)}/...\", "
                                      f"which '{folder or 'src'}' may not use")
    for folder in sorted(f for f in ALLOWED if f):
        faults += check_links(src, folder, used.get(folder, set()))
    return faults


def main():
    src = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "src")
    faults = check(os.path.normpath(src))
    for f in faults:
        print(f, file=sys.stderr)
    if faults:
        print(f"check_layers: {len(faults)} fault(s) against the layer order", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
