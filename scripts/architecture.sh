#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Draws docs/architecture.svg, the graph of the layer libraries, from CMake's
# own view of the build (cmake --graphviz) with Graphviz's dot.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cmake -S "$root" -B "$work/build" -DVX7310_BENCH=OFF --graphviz="$work/graph/vx7310.dot" >/dev/null
python3 - "$work/graph/vx7310.dot" "$work/layers.dot" <<'PY'
import re, sys
# Keep the layer libraries and the program, their edges among each other and
# the outside libraries the lower layers name; drop tests, tools and fixtures.
text = open(sys.argv[1], encoding="utf-8").read()
nodes = dict(re.findall(r'"(node\d+)"\s*\[\s*label\s*=\s*"([^"]+)"', text))
edges = re.findall(r'"(node\d+)"\s*->\s*"(node\d+)"', text)
outside = {"Qt6::Core", "Qt6::Gui", "Qt6::Widgets", "Qt6::Sql", "Qt6::Svg", "PkgConfig::MODBUS",
           "PkgConfig::MOSQUITTO", "Threads::Threads"}
def keep(label):
    return label.startswith("vx7310_") or label == "vx7310" or label in outside
kept = {n: l for n, l in nodes.items() if keep(l)}
out = ["digraph layers {", "  rankdir=BT; node [fontname=\"DejaVu Sans\", fontsize=11];"]
for n, l in kept.items():
    shape = "box, style=filled, fillcolor=\"#dde8f8\"" if l.startswith("vx7310") else "ellipse, color=gray50"
    out.append(f'  "{l}" [shape={shape}];')
for a, b in edges:
    # Edges among outside libraries are theirs, not ours.
    if a in kept and b in kept and kept[a] != kept[b] and kept[a] not in outside:
        out.append(f'  "{kept[a]}" -> "{kept[b]}";')
out.append("}")
open(sys.argv[2], "w", encoding="utf-8").write("\n".join(out) + "\n")
PY
# Only the direct steps: an edge that a path of others already implies is left out.
tred "$work/layers.dot" | dot -T"${VX7310_ARCH_FORMAT:-svg}" -o "${VX7310_ARCH_OUT:-$root/docs/architecture.svg}"
echo "wrote docs/architecture.svg"
