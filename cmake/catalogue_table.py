#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the entries of one context of a catalogue as rows of a C++ table:
{"source", "Chinese" or nullptr, "English" or nullptr},

  catalogue_table.py CONTEXT ZH_TS EN_TS OUTPUT

An unfinished entry has no translation (nullptr): its source says it.
"""
import sys
import xml.etree.ElementTree as ET


def translations(ts, context):
    out = {}
    for c in ET.parse(ts).getroot().iter("context"):
        if c.findtext("name") != context:
            continue
        for m in c.iter("message"):
            tr = m.find("translation")
            done = tr is not None and tr.get("type") not in ("unfinished", "vanished", "obsolete") and tr.text
            out[m.findtext("source") or ""] = tr.text if done else None
    return out


def literal(text):
    if text is None:
        return "nullptr"
    escaped = []
    for b in text.encode("utf-8"):
        c = chr(b)
        if c in '"\\':
            escaped.append("\\" + c)
        elif 0x20 <= b < 0x7F and c != "?":
            escaped.append(c)
        else:
            escaped.append(f"\\{b:03o}")
    return '"' + "".join(escaped) + '"'


def main(argv):
    context, zh_ts, en_ts, output = argv[1:5]
    zh = translations(zh_ts, context)
    en = translations(en_ts, context)
    rows = [f"{{{literal(s)}, {literal(zh.get(s))}, {literal(en.get(s))}}}," for s in sorted(set(zh) | set(en))]
    text = "// Generated from the catalogue by cmake/catalogue_table.py: do not edit.\n" + "\n".join(rows) + "\n"
    try:
        if open(output, encoding="utf-8").read() == text:
            return 0
    except OSError:
        pass
    with open(output, "w", encoding="utf-8") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
