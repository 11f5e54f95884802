#!/usr/bin/env python3
"""Makes the page, one file that needs nothing beyond itself, from its parts.

  assemble.py OUTPUT --template page.html --style page.css --script page.js
              --program savedump_program.js --module savedump_program.wasm
              --readme README-windows.txt --readme-ja README-windows-ja.txt
              --notices NOTICES-web.txt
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

# Each readme's section of savedump's own lines, from its heading up to the
# paragraph after the list, and how it writes: how a heading joins the
# lines it names, how its advice points at another entry's, where a
# sentence ends, and whether its words are parted by spaces.
README_FORMS = {
    "en": {
        "own_lines": "savedump's own lines:\n",
        "after": "\nIn every case",
        "parts": r",\s*|\":\s*",
        "or": r"or\s+",
        "pointer": r'As for "([^"]+)"\.',
        "sentence_end": r"(?<=\.) ",
        "spaced": True,
    },
    "ja": {
        "own_lines": "savedump 自身の言葉の行:\n",
        "after": "\nどの場合も",
        "parts": r",\s*|、|\":\s*|どれか:\s*",
        "or": r"または\s*",
        "pointer": r"「([^」]+)」と同じようにしてください。",
        "sentence_end": r"(?<=。)",
        "spaced": False,
    },
}


def advice_pairs(readme, form):
    """Pairs of a message's start and the readme's advice for it.

    Each entry of the section is a heading of one or more lines at the left
    edge, naming one or more lines ("Error: mem error, or Error: Out of
    memory"), and its advice, indented. Each message the heading names
    becomes a start: the text between commas, without "Error: ", "or " and
    anything from a parenthesis on ("Varnholt_SaveDataReader(28) (or 20, or
    11)" starts "Varnholt_SaveDataReader"); a part that is prose (one with a
    quotation mark, or one that starts with no letter) names no line.
    """
    start = readme.find(form["own_lines"])
    end = readme.find(form["after"], start)
    if start < 0 or end < 0:
        sys.exit(f"assemble.py: a readme has no section beginning {form['own_lines'].strip()!r} and ending "
                 f"before {form['after'].strip()!r}: the page's advice can't be cut from it")
    pairs = []
    heading, advice = [], []
    def joined(lines):
        # Japanese runs on across a line end; a Latin word or a bracket
        # beside the break keeps the space the line end stood for.
        text = ""
        for line in (" ".join(line.split()) for line in lines):
            spaced = form["spaced"] or (text and (ord(text[-1]) < 128 or ord(line[0]) < 128))
            text += (" " if text and spaced else "") + line
        return text

    def close():
        if not heading:
            return
        text = joined(advice)
        for part in re.split(form["parts"], " ".join(heading)):
            part = re.sub(rf"^({form['or']})?(Error:\s*)?", "", part).split("(")[0].strip()
            if re.match(r"[A-Za-z]", part) and '"' not in part:
                pairs.append([part, text])

    for line in readme[start + len(form["own_lines"]):end].splitlines():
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
        sys.exit("assemble.py: a readme's own lines name no \"Error: data error\": the section's form changed")

    # The readme's 'As for "data error".' points at the advice just above it,
    # which the page does not show: the page says that advice's last
    # sentence, what to do, instead.
    def what_to_do(match):
        named = advice_of.get(match.group(1))
        if named is None:
            sys.exit(f"assemble.py: a readme's advice points at {match.group(1)!r}, which it does not list")
        return [sentence for sentence in re.split(form["sentence_end"], named) if sentence][-1]

    return [[start, re.sub(form["pointer"], what_to_do, text)] for start, text in pairs]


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
    # Each language names every mode and every other field, by the report's
    # own words for it, and nothing else.
    wanted = set(layout["modes"]) | {name(label) for label in others}
    names = {"en": {}}
    for language, given in layout["names"].items():
        if set(given) != wanted:
            sys.exit(f"assemble.py: web/glance.json's {language} names lack {sorted(wanted - set(given))} and name "
                     f"{sorted(set(given) - wanted)}, which are no mode or field of the record table's")
        names[language] = given
    return {"columns": [{language: column[language] for language in ("en", "ja")} for column in layout["columns"]],
            "grid": grid, "others": [{"label": label, "name": name(label)} for label in others], "labels": labels,
            "names": names}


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
    for name in ("template", "style", "script", "program", "module", "readme", "readme-ja", "notices", "license",
                 "glance", "record"):
        parser.add_argument("--" + name, required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--zlib", required=True)
    parser.add_argument("--memory", required=True)
    options = parser.parse_args()

    def read(path):
        with open(path, encoding="utf-8-sig") as file:
            return file.read()

    with open(options.module, "rb") as file:
        module = base64.b64encode(file.read()).decode()
    style = read(options.style)
    program = script_text(read(options.program).strip())
    script = script_text(read(options.script))
    advice_by_language = {"en": advice_pairs(read(options.readme), README_FORMS["en"]),
                          "ja": advice_pairs(read(options.readme_ja), README_FORMS["ja"])}
    starts = {language: [start for start, _ in pairs] for language, pairs in advice_by_language.items()}
    if starts["en"] != starts["ja"]:
        sys.exit(f"assemble.py: the readmes name different lines: {starts['en']} in English, {starts['ja']} in "
                 f"Japanese")
    advice = script_text(json.dumps(advice_by_language, ensure_ascii=False))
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
