#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The translation catalogues hold every text a person reads, translated.

  check_translations.py SOURCE_DIR [CATALOGUE...]    check (the ctest cases)
  check_translations.py --update SOURCE_DIR          write translations/*.ts anew
  check_translations.py --self-test                  show the checks catch their faults

Checks, for each catalogue (logger, window; both when none is named):
- current: lupdate run on temporary copies of translations/NAME_*.ts gives the
  files as committed, so no text of the sources is missing from them and none
  is left that the sources no longer have;
- translated: an entry whose source has Chinese characters is translated in
  NAME_en.ts, one whose source has letters but no Chinese in NAME_zh.ts (the
  other file may leave it unfinished: the translator then gives the source,
  already in that language); a translation keeps its source's %1..%9, and an
  English one has no Chinese;
- the scan: no literal with Chinese characters in the catalogue's sources
  outside tr(), translate(), translateInto() and QT_TRANSLATE_NOOP() (the page's
  files, web/page, have none at all: the server gives their texts), and no
  English literal handed to a sink that shows it to a person (the sinks below)
  outside those. A literal that is no text (a key, a unit symbol, a file's
  format) carries the comment `// untranslated: WHY` on its line.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

LUPDATE_CANDIDATES = ["/usr/lib/qt6/bin/lupdate", "lupdate6", "lupdate"]

# name: (source language, folders). cmake/translations.cmake names the same.
CATALOGUES = {
    "logger": ("en", ["core", "link", "logging", "publish", "station", "web", "web/page", "headless", "exporter"]),
    "window": ("zh_CN", ["ui", "mainwin", "config", "trend", "app", "poll", "tools/shots"]),
}
# lupdate reads these; the scan reads these and the page's .html.
EXTRACTED = (".cpp", ".h", ".js")
SCANNED = EXTRACTED + (".html",)
LUPDATE_OPTIONS = ["-locations", "none", "-no-obsolete", "-silent"]

CJK = re.compile(r"[\u3000-\u303f\u3400-\u4dbf\u4e00-\u9fff\uff00-\uffef]")
LETTERS = re.compile(r"[A-Za-z]{2,}")
PLACEHOLDER = re.compile(r"%(\d)")
MARKER = "untranslated:"

# The calls a literal may stand in: its text is then the catalogue's. The
# literal is the call's first argument, or follows a context (a literal or a
# name) and, for translateInto, a language.
TRANSLATING = re.compile(
    r"\b(?:tr|translate|translateInto|QT_TR_NOOP|QT_TRANSLATE_NOOP|QT_TRANSLATE_NOOP3|qsTr|qsTranslate)\s*\(\s*"
    r"(?:[\w:.]+\s*,\s*)?(?:S\s*,\s*)?(?:S\s*)*$")
# Calls that show their first literal argument to a person: an English literal
# there is a text outside the catalogue.
_WRAP = r"\s*(?:QStringLiteral\s*\(\s*|QLatin1String\s*\(\s*|QString::fromUtf8\s*\(\s*)?S$"
SINKS = re.compile(
    r"(?:\b(?:setText|setWindowTitle|setToolTip|setPlaceholderText|setStatusTip|showMessage|"
    r"setApplicationDescription|report\w*|say\w*|refuse\w*|fail)\s*\(|"
    r"\bQMessageBox::\w+\s*\([^;]*?,|\bf?printf\s*\(\s*(?:stderr\s*,)?|\bfputs\s*\(|"
    r"\bq(?:Warning|Critical|Info)\s*\(\s*\)\s*<<|std::c(?:err|out)\s*<<)" + _WRAP)


def find_lupdate():
    for c in LUPDATE_CANDIDATES:
        path = shutil.which(c) or (c if os.path.isfile(c) else None)
        if path:
            return path
    raise SystemExit("lupdate not found (Debian package qt6-l10n-tools; scripts/deps.sh run)")


def sources_of(source_dir, folders, suffixes):
    files = []
    for folder in folders:
        d = os.path.join(source_dir, folder)
        if not os.path.isdir(d):
            continue
        for name in sorted(os.listdir(d)):
            path = os.path.join(d, name)
            if os.path.isfile(path) and name.endswith(suffixes):
                files.append(path)
    return files


def ts_files(directory, name):
    return [os.path.join(directory, f"{name}_{lang}.ts") for lang in ("en", "zh")]


def run_lupdate(lupdate, source_language, sources, ts_file):
    target = os.path.basename(ts_file)[:-3].rsplit("_", 1)[1]
    cmd = [lupdate] + LUPDATE_OPTIONS + ["-source-language", source_language, "-target-language",
                                         "zh_CN" if target == "zh" else "en"] + sources + ["-ts", ts_file]
    done = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if done.returncode != 0:
        raise SystemExit(f"lupdate failed on {ts_file}:\n{done.stdout}")


def update(source_dir, names):
    lupdate = find_lupdate()
    for name in names:
        language, folders = CATALOGUES[name]
        sources = sources_of(source_dir, folders, EXTRACTED)
        for ts in ts_files(os.path.join(source_dir, "translations"), name):
            run_lupdate(lupdate, language, sources, ts)
            print(f"updated {os.path.relpath(ts, source_dir)}")


def messages(ts_file):
    """(context, source, translation or None when unfinished, numerus forms) of each entry."""
    tree = ET.parse(ts_file)
    for context in tree.getroot().iter("context"):
        cname = context.findtext("name") or ""
        for message in context.iter("message"):
            source = message.findtext("source") or ""
            tr = message.find("translation")
            kind = tr.get("type") if tr is not None else "unfinished"
            if tr is None or kind in ("unfinished", "vanished", "obsolete"):
                texts = None
            else:
                forms = [f.text or "" for f in tr.iter("numerusform")]
                texts = forms if forms else [tr.text or ""]
                if not any(t.strip() for t in texts):
                    texts = None
            yield cname, source, texts


def check_translated(ts_file):
    faults = []
    english = ts_file.endswith("_en.ts")
    shown = os.path.basename(ts_file)
    for context, source, texts in messages(ts_file):
        chinese_source = bool(CJK.search(source))
        needs = chinese_source if english else (not chinese_source and bool(LETTERS.search(source)))
        where = f"{shown}: {context}: \"{source}\""
        if texts is None:
            if needs:
                faults.append(f"{where}: not translated")
            continue
        wanted = sorted(set(PLACEHOLDER.findall(source)))
        for t in texts:
            if sorted(set(PLACEHOLDER.findall(t))) != wanted:
                faults.append(f"{where}: the translation \"{t}\" has not the source's %N")
            if english and CJK.search(t):
                faults.append(f"{where}: the English translation \"{t}\" has Chinese characters")
    return faults


def check_current(source_dir, name):
    """lupdate on copies; the committed files must come out as they are."""
    lupdate = find_lupdate()
    language, folders = CATALOGUES[name]
    sources = sources_of(source_dir, folders, EXTRACTED)
    faults = []
    with tempfile.TemporaryDirectory() as tmp:
        for ts in ts_files(os.path.join(source_dir, "translations"), name):
            copy = os.path.join(tmp, os.path.basename(ts))
            if not os.path.exists(ts):
                faults.append(f"translations/{os.path.basename(ts)}: missing")
                continue
            shutil.copyfile(ts, copy)
            run_lupdate(lupdate, language, sources, copy)
            if open(copy, encoding="utf-8").read() != open(ts, encoding="utf-8").read():
                before = {(c, s) for c, s, _ in messages(ts)}
                after = {(c, s) for c, s, _ in messages(copy)}
                added = sorted(after - before)
                gone = sorted(before - after)
                lines = [f"translations/{os.path.basename(ts)} is not what lupdate makes of the sources "
                         f"(run: cmake --build build --target update_translations)"]
                lines += [f"  missing: {c}: \"{s}\"" for c, s in added[:20]]
                lines += [f"  no longer in the sources: {c}: \"{s}\"" for c, s in gone[:20]]
                faults.append("\n".join(lines))
    return faults


def literals(text):
    """The string literals of C++ or JavaScript text with comments removed:
    (code with each literal replaced by S, [(offset of its S, literal text, line)])."""
    out = []
    found = []
    i = 0
    n = len(text)
    line = 1
    while i < n:
        c = text[i]
        if c == "\n":
            line += 1
            out.append(c)
            i += 1
        elif text.startswith("//", i):
            end = text.find("\n", i)
            end = n if end < 0 else end
            # The marker is kept as a word of the code, so the line's literals see it.
            if MARKER in text[i:end]:
                out.append(" " + MARKER + " ")
            i = end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            line += text.count("\n", i, end)
            out.append("\n" * text.count("\n", i, end))
            i = end
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")
                                                     or text[i - 2:i] in ("u8", "") or text[i - 1] in "uUL"):
            open_end = text.find("(", i + 2)
            delim = text[i + 2:open_end]
            close = text.find(")" + delim + '"', open_end)
            close = n if close < 0 else close
            found.append((len("".join(out)), text[open_end + 1:close], line))
            line += text.count("\n", i, close)
            out.append("S" + "\n" * text.count("\n", i, close))
            i = close + len(delim) + 2
        elif c in "\"'`":
            j = i + 1
            body = []
            while j < n and text[j] != c:
                if text[j] == "\\" and j + 1 < n:
                    body.append(text[j:j + 2])
                    j += 2
                    continue
                if text[j] == "\n" and c != "`":
                    break
                body.append(text[j])
                j += 1
            literal = "".join(body)
            if c == "'" and len(literal) <= 2:
                out.append("C")  # a character
            else:
                found.append((len("".join(out)), literal, line))
                out.append("S")
            line += literal.count("\n")
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out), found


def scan_file(path, rel, page):
    text = open(path, encoding="utf-8").read()
    if path.endswith(".html"):
        # The page's HTML: its visible text outside tags, and attributes a person reads.
        faults = []
        for lineno, line in enumerate(text.splitlines(), 1):
            if CJK.search(line):
                faults.append(f"{rel}:{lineno}: Chinese text in the page's HTML (the server gives its texts)")
        return faults
    code, found = literals(text)
    faults = []
    for offset, literal, line in found:
        start = max(code.rfind(";", 0, offset), code.rfind("{", 0, offset), code.rfind("}", 0, offset))
        before = code[start + 1:offset]
        line_end = code.find("\n", offset)
        line_text = code[code.rfind("\n", 0, offset) + 1:line_end if line_end >= 0 else len(code)]
        prev_line_start = code.rfind("\n", 0, max(code.rfind("\n", 0, offset), 0))
        prev_line = code[prev_line_start + 1:code.rfind("\n", 0, offset)] if prev_line_start >= -1 else ""
        if MARKER in line_text or MARKER in prev_line:
            continue
        translated = TRANSLATING.search(before.rstrip() + "S") is not None or \
            TRANSLATING.search(before + "S") is not None
        if CJK.search(literal):
            if page:
                faults.append(f"{rel}:{line}: Chinese text \"{literal}\" in the page (the server gives its texts)")
            elif not translated:
                faults.append(f"{rel}:{line}: Chinese text \"{literal}\" outside the catalogue")
        elif LETTERS.search(literal) and not translated and SINKS.search(before + "S"):
            # A literal that is all identifier ("%1: %2", "vx7310") is no text.
            words = re.sub(r"%\d|\\[nt]|vx7310[\w-]*", "", literal)
            if re.search(r"[A-Za-z]{2,}\s+[A-Za-z]", words):
                faults.append(f"{rel}:{line}: English text \"{literal}\" shown outside the catalogue")
    return faults


def scan(source_dir, name):
    _, folders = CATALOGUES[name]
    faults = []
    for path in sources_of(source_dir, folders, SCANNED):
        rel = os.path.relpath(path, source_dir)
        faults += scan_file(path, rel, rel.startswith("web/page/"))
    return faults


def check(source_dir, names):
    faults = []
    for name in names:
        faults += check_current(source_dir, name)
        for ts in ts_files(os.path.join(source_dir, "translations"), name):
            if os.path.exists(ts):
                faults += check_translated(ts)
        faults += scan(source_dir, name)
    return faults


def self_test():
    """Each check catches the fault it is for."""
    with tempfile.TemporaryDirectory() as root:
        def write(path, text):
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as f:
                f.write(text)
        write("core/a.cpp", '#include <QCoreApplication>\n'
                            'QString a() { return QCoreApplication::translate("Ctx", "line %1 lost"); }\n'
                            'const char* b = QT_TRANSLATE_NOOP("Ctx", "电压");\n')
        os.makedirs(os.path.join(root, "translations"))
        CATALOGUES["logger"] = ("en", ["core"])
        update_quiet = sys.stdout
        sys.stdout = open(os.devnull, "w")
        update(root, ["logger"])
        sys.stdout = update_quiet
        expect = []
        faults = check(root, ["logger"])
        expect.append(("untranslated entries are found",
                       any('"line %1 lost": not translated' in f and "logger_zh" in f for f in faults)
                       and any('"电压": not translated' in f and "logger_en" in f for f in faults)))
        # Translate both; a dropped %1 is a fault.
        for lang, src, tr in (("zh", "line %1 lost", "线路丢失"), ("en", "电压", "voltage")):
            ts = os.path.join(root, "translations", f"logger_{lang}.ts")
            body = open(ts, encoding="utf-8").read()
            body = re.sub(r"(<source>%s</source>\s*)<translation type=\"unfinished\"></translation>" % re.escape(src),
                          r"\1<translation>%s</translation>" % tr, body)
            open(ts, "w", encoding="utf-8").write(body)
        faults = check(root, ["logger"])
        expect.append(("a translation without the source's %1 is found",
                       any("has not the source's %N" in f for f in faults) and len(faults) == 1))
        write("core/a.cpp", '#include <QCoreApplication>\n'
                            'QString a() { return QCoreApplication::translate("Ctx", "line %1 lost"); }\n'
                            'const char* b = QT_TRANSLATE_NOOP("Ctx", "电压");\n'
                            'QString c() { return QStringLiteral("频率"); }\n'
                            'void d() { std::fprintf(stderr, "the line is lost\\n"); }\n'
                            'const char* e = "Hz"; // untranslated: a unit symbol\n'
                            'const char* f = "电流"; // untranslated: a column of the stored file\n')
        faults = check(root, ["logger"])
        expect.append(("a new text makes the catalogue stale",
                       any("not what lupdate makes" in f for f in faults) is False))
        expect.append(("a Chinese literal outside the catalogue is found",
                       any('"频率" outside the catalogue' in f for f in faults)
                       and not any('"电流"' in f for f in faults)))
        expect.append(("an English line to stderr outside the catalogue is found",
                       any('"the line is lost\\n" shown outside' in f for f in faults)))
        write("core/a.cpp", 'QString a() { return QCoreApplication::translate("Ctx", "line %1 gone"); }\n')
        faults = check(root, ["logger"])
        expect.append(("a changed text makes the catalogue stale",
                       any("not what lupdate makes" in f and 'missing: Ctx: "line %1 gone"' in f for f in faults)))
    bad = [what for what, ok in expect if not ok]
    for what in bad:
        print(f"self-test: not caught: {what}")
    return 1 if bad else 0


def main(argv):
    if argv[1:2] == ["--self-test"]:
        return self_test()
    if argv[1:2] == ["--update"]:
        update(argv[2], list(CATALOGUES))
        return 0
    if len(argv) < 2:
        print(__doc__)
        return 2
    names = argv[2:] or list(CATALOGUES)
    faults = check(argv[1], names)
    for f in faults:
        print(f)
    print(f"{len(faults)} fault(s) in the catalogues {', '.join(names)}")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
