#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks that every layer includes only what HACKING.md's layer table allows.

    check_layers.py SOURCE_DIR QT_INCLUDE_DIR     checks the tree
    check_layers.py --self-test QT_INCLUDE_DIR    checks that the checker catches faults

For each folder of the table: a quoted include "x/..." must name the folder itself
or a layer it may use; an angle include <QFoo> must come from one of its Qt modules
(found by the header's place under QT_INCLUDE_DIR/Qt<Module>/); and the folder's
vx7310_layer() line in CMakeLists.txt may link only layers it may use.
Prints one line per fault and exits 1 when there is any.
"""
import os
import re
import sys
import tempfile

TABLE_START = "<!-- layers:"
TABLE_END = "<!-- end of layers -->"


def read_table(hacking):
    layers = {}
    inside = False
    with open(hacking, encoding="utf-8") as f:
        for line in f:
            if line.startswith(TABLE_START):
                inside = True
                continue
            if line.startswith(TABLE_END):
                break
            if not inside or not line.startswith("|"):
                continue
            cells = [c.strip() for c in line.strip().strip("|").split("|")]
            if len(cells) != 4 or cells[0] in ("folder", "") or set(cells[0]) <= set("-"):
                continue
            folder, _, uses, modules = cells
            use_set = set() if uses in ("-", "") else {u.strip() for u in uses.split(",")}
            module_set = {m.strip() for m in modules.split(",") if m.strip()}
            layers[folder] = (use_set, module_set)
    return layers


def qt_header_modules(qt_include):
    """Maps a Qt header name (QLabel, qlabel.h) to its module (Widgets)."""
    owner = {}
    if not os.path.isdir(qt_include):
        return owner
    for entry in sorted(os.listdir(qt_include)):
        path = os.path.join(qt_include, entry)
        if not entry.startswith("Qt") or not os.path.isdir(path):
            continue
        module = entry[2:]
        for name in os.listdir(path):
            owner.setdefault(name, module)
    return owner


QUOTED = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
ANGLED = re.compile(r"^\s*#\s*include\s+<([^>]+)>")
LAYER_LINE = re.compile(r"vx7310_layer\(\s*(\w+)((?:\s+[^)]*)?)\)", re.S)


def check(source_dir, qt_include):
    faults = []
    table = read_table(os.path.join(source_dir, "HACKING.md"))
    if not table:
        return ["HACKING.md: no layer table found"]
    owner = qt_header_modules(qt_include)
    if not owner:
        faults.append(f"{qt_include}: no Qt headers found (cannot check Qt modules)")

    for folder, (uses, modules) in sorted(table.items()):
        root = os.path.join(source_dir, folder)
        if not os.path.isdir(root):
            continue
        allowed = uses | {folder}
        for name in sorted(os.listdir(root)):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(root, name)
            with open(path, encoding="utf-8") as f:
                for number, line in enumerate(f, 1):
                    where = f"{folder}/{name}:{number}"
                    m = QUOTED.match(line)
                    if m:
                        target = m.group(1).split("/")[0]
                        if "/" in m.group(1) and target in table and target not in allowed:
                            faults.append(f"{where}: includes \"{m.group(1)}\": {folder} may not use {target}")
                        continue
                    m = ANGLED.match(line)
                    if m:
                        header = m.group(1)
                        if "/" in header:
                            top = header.split("/")[0]
                            module = top[2:] if top.startswith("Qt") and os.path.isdir(
                                os.path.join(qt_include, top)) else None
                        else:
                            module = owner.get(header)
                        if module and module not in modules:
                            faults.append(f"{where}: includes <{header}> of Qt {module}: "
                                          f"{folder} may use Qt {', '.join(sorted(modules))}")

    cmake = os.path.join(source_dir, "CMakeLists.txt")
    with open(cmake, encoding="utf-8") as f:
        text = f.read()
    linked = {}
    for m in LAYER_LINE.finditer(text):
        words = m.group(2).split()
        linked[m.group(1)] = {w[len("vx7310_"):] for w in words if w.startswith("vx7310_")}
    for folder, (uses, _) in sorted(table.items()):
        if folder not in linked:
            if os.path.isdir(os.path.join(source_dir, folder)):
                faults.append(f"CMakeLists.txt: no vx7310_layer({folder} ...) line")
            continue
        if not linked[folder] <= uses:
            faults.append(f"CMakeLists.txt: vx7310_layer({folder}) links {sorted(linked[folder] - uses)}, "
                          f"HACKING.md allows {sorted(uses)}")
    for folder in sorted(set(linked) - set(table)):
        faults.append(f"CMakeLists.txt: layer {folder} is not in HACKING.md's table")
    return faults


def self_test(qt_include):
    """A small tree with one fault of each kind must give exactly those faults."""
    with tempfile.TemporaryDirectory() as tree:
        def write(path, text):
            full = os.path.join(tree, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as f:
                f.write(text)
        write("HACKING.md", TABLE_START + " -->\n| folder | what | may use | Qt modules |\n|--|--|--|--|\n"
              "| core | x | - | Core |\n| ui | x | core | Core, Gui, Widgets |\n" + TABLE_END + "\n")
        write("CMakeLists.txt", "vx7310_layer(core DEPENDS Qt6::Core)\nvx7310_layer(ui DEPENDS vx7310_core)\n")
        write("core/good.h", '#include "core/other.h"\n#include <QString>\n')
        write("ui/good.cpp", '#include "core/good.h"\n#include <QLabel>\n')
        clean = check(tree, qt_include)
        if clean:
            print("self-test: a clean tree gave faults:", *clean, sep="\n  ")
            return 1
        write("core/upward.cpp", '#include "ui/good.h"\n#include <QWidget>\n')
        write("CMakeLists.txt", "vx7310_layer(core DEPENDS Qt6::Core vx7310_ui)\nvx7310_layer(ui DEPENDS vx7310_core)\n")
        faults = check(tree, qt_include)
        expected = ['core/upward.cpp:1: includes "ui/good.h"', "core/upward.cpp:2: includes <QWidget>",
                    "vx7310_layer(core) links ['ui']"]
        missing = [e for e in expected if not any(e in f for f in faults)]
        if missing or len(faults) != len(expected):
            print("self-test: expected faults", expected, "got", faults)
            return 1
    print("self-test: the checker finds an upward include, a Widgets header in core and an upward link")
    return 0


def main(argv):
    if len(argv) == 3 and argv[1] == "--self-test":
        return self_test(argv[2])
    if len(argv) != 3:
        print(__doc__)
        return 2
    faults = check(argv[1], argv[2])
    for fault in faults:
        print(fault)
    if not faults:
        print("layers: every include and every link goes downward")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
