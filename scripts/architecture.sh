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
# Keep the layer libraries, the program's modules and programs, their edges
# among each other and the outside libraries the lower layers name; drop
# tests, tools and fixtures. A layer that loads a module at run time (no link
# edge for CMake) gets a dashed edge to it.
text = open(sys.argv[1], encoding="utf-8").read()
nodes = dict(re.findall(r'"(node\d+)"\s*\[\s*label\s*=\s*"([^"]+)"', text))
edges = re.findall(r'"(node\d+)"\s*->\s*"(node\d+)"', text)
outside = {"Qt6::Core", "Qt6::Gui", "Qt6::Widgets", "Qt6::Sql", "Qt6::Svg", "PkgConfig::MODBUS",
           "PkgConfig::MOSQUITTO", "PkgConfig::MICROHTTPD", "OpenSSL::SSL", "Threads::Threads"}
loads = {"vx7310_publish": "vx7310-mqtt", "vx7310_web": "vx7310-http"}
# The launcher (vx7310), the window program, the logger's program and the export without Qt.
programs = ("vx7310", "vx7310-window", "vx7310-logger", "vx7310-export")
def keep(label):
    # A layer's embedded resources (the catalogues) are built as an object
    # library of their own: part of the layer, no layer of their own.
    if re.search(r"_resources_\d+$", label):
        return False
    return label.startswith("vx7310_") or label in programs or label in loads.values() or label in outside
kept = {n: l for n, l in nodes.items() if keep(l)}
out = ["digraph layers {", "  rankdir=BT; node [fontname=\"DejaVu Sans\", fontsize=11];"]
for n, l in kept.items():
    shape = "box, style=filled, fillcolor=\"#dde8f8\"" if l.startswith("vx7310") else "ellipse, color=gray50"
    out.append(f'  "{l}" [shape={shape}];')
for a, b in edges:
    # Edges among outside libraries are theirs, not ours.
    # (A module is built before the layer that loads it: that order is no link.)
    if a in kept and b in kept and kept[a] != kept[b] and kept[a] not in outside and kept[b] not in loads.values():
        out.append(f'  "{kept[a]}" -> "{kept[b]}";')
out.append("}")
open(sys.argv[2], "w", encoding="utf-8").write("\n".join(out) + "\n")
# Added after the reduction below, which keeps no edge attributes.
open(sys.argv[2] + ".loads", "w", encoding="utf-8").write(
    "".join(f'  "{layer}" -> "{module}" [style=dashed, label=" loads", fontname="DejaVu Sans", fontsize=10];\n' for layer, module in loads.items()))
PY
# Only the direct steps: an edge that a path of others already implies is left out.
tred "$work/layers.dot" | sed '$d' | cat - "$work/layers.dot.loads" <(echo '}') | dot -T"${VX7310_ARCH_FORMAT:-svg}" -o "${VX7310_ARCH_OUT:-$root/docs/architecture.svg}"
echo "wrote docs/architecture.svg"
