#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Fails when docs/architecture.svg no longer shows the build's layer graph.

    check_architecture.py SOURCE_DIR

Draws the graph afresh with scripts/architecture.sh (as dot text, so that the
layout engine's fonts do not matter) and compares its nodes and edges with
those the SVG in docs/ shows. Prints what differs and exits 1 when it is stale.
"""
import html
import os
import re
import subprocess
import sys
import tempfile


def svg_graph(path):
    titles = [html.unescape(t) for t in re.findall(r"<title>([^<]*)</title>", open(path, encoding="utf-8").read())]
    nodes, edges = set(), set()
    for t in titles[1:]:  # the first is the graph's own
        if "->" in t:
            a, b = t.split("->", 1)
            edges.add((a.strip(), b.strip()))
        else:
            nodes.add(t.strip())
    return nodes, edges


ID = r'("[^"]+"|[A-Za-z_][A-Za-z_0-9]*)'


def dot_graph(text):
    name = lambda i: i[1:-1] if i.startswith('"') else i
    edges = {(name(a), name(b)) for a, b in re.findall(ID + r"\s*->\s*" + ID, text)}
    nodes = {name(n) for n in re.findall(r"^\s*" + ID + r"\s*\[", text, re.M)} - {"graph", "node", "edge"}
    return nodes, edges


def main():
    root = sys.argv[1]
    with tempfile.TemporaryDirectory() as work:
        out = os.path.join(work, "layers.dot")
        env = dict(os.environ, VX7310_ARCH_FORMAT="canon", VX7310_ARCH_OUT=out)
        subprocess.run(["bash", os.path.join(root, "scripts", "architecture.sh")], check=True, env=env,
                       stdout=subprocess.DEVNULL)
        fresh = dot_graph(open(out, encoding="utf-8").read())
    shown = svg_graph(os.path.join(root, "docs", "architecture.svg"))
    faults = []
    for what, a, b in (("node", fresh[0], shown[0]), ("edge", fresh[1], shown[1])):
        for x in sorted(a - b):
            faults.append(f"docs/architecture.svg lacks the {what} {x}")
        for x in sorted(b - a):
            faults.append(f"docs/architecture.svg shows the {what} {x}, which the build no longer has")
    for f in faults:
        print(f)
    if faults:
        print("run scripts/architecture.sh to draw it afresh")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
