"""Holds src/ to the README's map: the "Where things are" table says which folders each folder
of src/ may include, and this check fails on every #include "…" of ours that the table does
not allow, naming the file, the include and the rule it breaks. It also fails when a folder
of src/ that holds sources has no row, when a row names a folder that does not exist, and
when a folder of tests/ mirrors no folder of src/, so the table and the layout stay true.

Usage: include_rules.py <top of the checkout>

How the table's last column reads: each `name` is a folder under src/ and allows that folder
alone; `name/*` allows the folder and every folder below it; "everything" allows all and
"nothing of ours" none. A part "from `stem` also `a`, `b`" allows those folders only to the
files of that stem (stem.h, stem.cpp). A file may always include its own folder. A file
belongs to the row of its folder; `src/screens/<area>` is the row of every folder directly
under src/screens that has no row of its own.
"""

import os
import re
import sys

HEADING = "## Where things are"
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCE_SUFFIXES = (".h", ".cpp")
# Folders of tests/ that hold no tests of a src/ folder.
TEST_ONLY_FOLDERS = {"support", "fuzz", "project"}


class Rule:
    def __init__(self, row, everything=False):
        self.row = row
        self.everything = everything
        self.exact = set()
        self.below = set()
        self.by_stem = {}

    def allows(self, folder, stem):
        if self.everything:
            return True
        sets = [(self.exact, self.below)]
        if stem in self.by_stem:
            sets.append(self.by_stem[stem])
        for exact, below in sets:
            if folder in exact or any(folder == b or folder.startswith(b + "/") for b in below):
                return True
        return False


def add_folders(text, exact, below):
    for name in re.findall(r"`([^`]+)`", text):
        if name.endswith("/*"):
            below.add(name[:-2])
        else:
            exact.add(name)


def read_table(readme):
    with open(readme, encoding="utf-8") as f:
        lines = f.read().splitlines()
    try:
        start = lines.index(HEADING)
    except ValueError:
        sys.exit(f"{readme}: no '{HEADING}' section")
    rules = {}
    for line in lines[start + 1 :]:
        if line.startswith("## "):
            break
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) != 3 or not cells[0].startswith("`src"):
            continue
        row = cells[0].strip("`")
        folder = row[len("src/") :] if row != "src" else ""
        column = cells[2]
        rule = Rule(row, everything=column == "everything")
        if column != "nothing of ours" and not rule.everything:
            for part in column.split(";"):
                part = part.strip()
                m = re.match(r"from `([^`]+)` also (.*)", part)
                if m:
                    exact, below = rule.by_stem.setdefault(m.group(1), (set(), set()))
                    add_folders(m.group(2), exact, below)
                else:
                    add_folders(part, rule.exact, rule.below)
        rules[folder] = rule
    if not rules:
        sys.exit(f"{readme}: the '{HEADING}' table has no rows")
    return rules


def row_of(folder, rules):
    if folder in rules:
        return rules[folder]
    parts = folder.split("/")
    if len(parts) == 2 and parts[0] == "screens" and "screens/<area>" in rules:
        return rules["screens/<area>"]
    return None


def source_folders(root):
    found = set()
    for at, _, files in os.walk(root):
        if any(f.endswith(SOURCE_SUFFIXES) for f in files):
            found.add(os.path.relpath(at, root).replace(os.sep, "/"))
    return found


def main():
    top = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "../.."))
    src = os.path.join(top, "src")
    rules = read_table(os.path.join(top, "README.md"))
    faults = []

    folders = source_folders(src)
    for folder in sorted(folders):
        if row_of(folder, rules) is None:
            faults.append(f"src/{folder}: holds sources but has no row in the README's table")
    for folder, rule in sorted(rules.items()):
        if "<" not in folder and folder not in folders:
            faults.append(f"README: the row {rule.row} names a folder that holds no sources")

    for folder in sorted(folders):
        rule = row_of(folder, rules)
        if rule is None:
            continue
        for name in sorted(os.listdir(os.path.join(src, folder))):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(src, folder, name)
            stem = os.path.splitext(name)[0]
            with open(path, encoding="utf-8") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    included = m.group(1)
                    target = os.path.dirname(included)
                    if not os.path.isfile(os.path.join(src, included)):
                        if os.path.isfile(os.path.join(src, folder, included)):
                            continue
                        faults.append(f"src/{folder}/{name}:{number}: includes \"{included}\", which is no file under src/")
                        continue
                    if target == folder or rule.allows(target, stem):
                        continue
                    faults.append(
                        f"src/{folder}/{name}:{number}: includes \"{included}\" ({target}), but the row "
                        f"{rule.row} allows only: {describe(rule, stem)}"
                    )

    tests = os.path.join(top, "tests")
    for folder in sorted(source_folders(tests)):
        if folder == "." or folder.split("/")[0] in TEST_ONLY_FOLDERS:
            continue
        if not os.path.isdir(os.path.join(src, folder)):
            faults.append(f"tests/{folder}: mirrors no folder of src/")

    if faults:
        print("The layout breaks the README's \"Where things are\" table:", file=sys.stderr)
        for fault in faults:
            print("  " + fault, file=sys.stderr)
        return 1
    print(f"{len(folders)} folders of src/ follow the table")
    return 0


def describe(rule, stem):
    names = sorted(rule.exact) + sorted(b + "/*" for b in rule.below)
    if stem in rule.by_stem:
        exact, below = rule.by_stem[stem]
        names += sorted(exact) + sorted(b + "/*" for b in below)
    return ", ".join(names) if names else "nothing of ours"


if __name__ == "__main__":
    sys.exit(main())
