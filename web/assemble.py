#!/usr/bin/env python3
"""Makes the page, one file that needs nothing beyond itself, from its parts.

  assemble.py OUTPUT --template page.html --style page.css --script page.js
              --program savedump_program.js --module savedump_program.wasm
              --readme README-windows.txt --notices NOTICES-web.txt
              --license LICENSE --glance glance.json --record save_record.cpp
              --version VERSION --zlib ZLIB_VERSION --memory MEBIBYTES

The module goes in as base64 in a data block, which no browser runs; the
advice for each of the program's own error lines is cut from the player's
readme, so that the page says what the readme says; the report at a
glance is laid out by glance.json, whose cells are checked against the
record table's labels, which the page takes from the table itself; the page's
Content-Security-Policy allows its own script and style, by their hashes,
and nothing else: no request to anything, no other script, no eval.
"""
import argparse
import base64
import hashlib
import html
import json
import re
import sys

# The readme's section of savedump's own lines: from its heading up to the
# paragraph after the list.
OWN_LINES = "savedump's own lines:\n"
AFTER_OWN_LINES = "\nIn every case"


def advice_pairs(readme):
    """Pairs of a message's start and the readme's advice for it.

    Each entry of the section is a heading of one or more lines at the left
    edge, naming one or more lines ("Error: mem error, or Error: Out of
    memory"), and its advice, indented. Each message the heading names
    becomes a start: the text between commas, without "Error: ", "or " and
    anything from a parenthesis on ("Varnholt_SaveDataReader(28) (or 20, or
    11)" starts "Varnholt_SaveDataReader"); a part that is prose (one with a
    quotation mark, or one that starts with no letter) names no line.
    """
    start = readme.find(OWN_LINES)
    end = readme.find(AFTER_OWN_LINES, start)
    if start < 0 or end < 0:
        sys.exit(f"assemble.py: the readme has no section beginning {OWN_LINES.strip()!r} and ending before "
                 f"{AFTER_OWN_LINES.strip()!r}: the page's advice can't be cut from it")
    pairs = []
    heading, advice = [], []

    def close():
        if not heading:
            return
        text = " ".join(" ".join(line.split()) for line in advice)
        for part in re.split(r",\s*|\":\s*", " ".join(heading)):
            part = re.sub(r"^(or\s+)?(Error:\s*)?", "", part).split("(")[0].strip()
            if re.match(r"[A-Za-z]", part) and '"' not in part:
                pairs.append([part, text])

    for line in readme[start + len(OWN_LINES):end].splitlines():
        if not line.strip():
            continue
        if line.startswith(" "):
            advice.append(line)
        else:
            if advice:
                close()
                heading, advice = [], []
            heading.append(line)
    close()
    advice_of = dict(pairs)
    if "data error" not in advice_of:
        sys.exit("assemble.py: the readme's own lines name no \"Error: data error\": the section's form changed")

    # The readme's 'As for "data error".' points at the advice just above it,
    # which the page does not show: the page says that advice's last
    # sentence, what to do, instead.
    def what_to_do(match):
        named = advice_of.get(match.group(1))
        if named is None:
            sys.exit(f"assemble.py: the readme's advice points at {match.group(1)!r}, which it does not list")
        return re.split(r"(?<=\.) ", named)[-1]

    return [[start, re.sub(r'As for "([^"]+)"\.', what_to_do, text)] for start, text in pairs]


# The record table's block in its source, and the text a row's label is in.
RECORD_ROWS = re.compile(r"constexpr RecordRow kRows\[\] = \{(.*?)\n\};", re.DOTALL)
ROW_LABEL = re.compile(r'^\s*(?:decimal|highScore|playTime)\(.*"([^"]*)"\),?$', re.MULTILINE)


def record_labels(source):
    """The labels of the printed rows of the record table, in its order."""
    rows = RECORD_ROWS.search(source)
    labels = ROW_LABEL.findall(rows.group(1)) if rows else []
    if not labels:
        sys.exit("assemble.py: no labels found in the record table (kRows in save_record.cpp): its form changed")
    return labels


def glance(layout, labels):
    """The report at a glance, as the page draws it: the grid's cells by the
    record table's own label for each, and every other printed field by its
    label, in the table's order. A cell whose label the table lacks, or a
    field in two cells, stops the build."""
    def name(label):  # "Easy HighScore   :" is "Easy HighScore"
        return label.rstrip(": ")

    by_name = {name(label): label for label in labels}
    grid = []
    placed = set()
    for mode in layout["modes"]:
        row = []
        for column in layout["columns"]:
            wanted = column["label"].replace("{mode}", mode)
            if wanted not in by_name:
                sys.exit(f"assemble.py: web/glance.json puts {wanted!r} in the grid, and the record table prints "
                         f"no such field: change one to match the other")
            if wanted in placed:
                sys.exit(f"assemble.py: web/glance.json puts {wanted!r} in the grid twice")
            placed.add(wanted)
            row.append(by_name[wanted])
        grid.append({"mode": mode, "cells": row})
    others = [label for label in labels if name(label) not in placed]
    return {"columns": [column["heading"] for column in layout["columns"]], "grid": grid, "others": others,
            "labels": labels}


def script_text(text):
    # Inside <script>, only "</script" (or a comment opener) could end the
    # element early; none of the inputs has one, and a change that adds one
    # must fail here, not make a broken page.
    if re.search(r"</script|<!--", text, re.IGNORECASE):
        sys.exit("assemble.py: a script holds \"</script\" or \"<!--\", which would end it early")
    return text


def digest(text):
    return "'sha256-" + base64.b64encode(hashlib.sha256(text.encode()).digest()).decode() + "'"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("output")
    for name in ("template", "style", "script", "program", "module", "readme", "notices", "license", "glance",
                 "record"):
        parser.add_argument("--" + name, required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--zlib", required=True)
    parser.add_argument("--memory", required=True)
    options = parser.parse_args()

    def read(path):
        with open(path, encoding="utf-8") as file:
            return file.read()

    with open(options.module, "rb") as file:
        module = base64.b64encode(file.read()).decode()
    style = read(options.style)
    program = script_text(read(options.program).strip())
    script = script_text(read(options.script))
    advice = script_text(json.dumps(advice_pairs(read(options.readme)), ensure_ascii=False))
    layout = script_text(json.dumps(glance(json.loads(read(options.glance)), record_labels(read(options.record)))))
    policy = "; ".join([
        "default-src 'none'",
        f"script-src {digest(program)} {digest(script)} 'wasm-unsafe-eval'",
        f"style-src {digest(style)}",
        # The empty icon, which keeps the browser from asking for one.
        "img-src data:",
        "base-uri 'none'",
        "form-action 'none'",
    ])
    notices = read(options.license).strip() + "\n\n\n" + read(options.notices).strip()
    fields = {
        "POLICY": policy,
        "STYLE": style,
        "VERSION": html.escape(options.version),
        "ZLIB": html.escape(options.zlib),
        "MEMORY": html.escape(options.memory),
        "NOTICES": html.escape(notices, quote=False),
        "MODULE": module,
        "ADVICE": advice,
        "GLANCE": layout,
        "PROGRAM": program,
        "SCRIPT": script,
    }
    page = read(options.template)
    for name in re.findall(r"@([A-Z]+)@", page):
        if name not in fields:
            sys.exit(f"assemble.py: the template names @{name}@, which there is nothing for")
    # One pass, so that nothing put in is read again as a field.
    page = re.sub(r"@([A-Z]+)@", lambda match: fields[match.group(1)], page)
    with open(options.output, "w", encoding="utf-8", newline="\n") as file:
        file.write(page)


main()
