#!/usr/bin/env python3
"""Makes the page, one file that needs nothing beyond itself, from its parts.

  assemble.py OUTPUT --template page.html --style page.css --script page.js
              --program savedump_program.js --module savedump_program.wasm
              --texts packaging/texts --glance glance.json
              --notices NOTICES-web.txt --license LICENSE
              --browsers chromium=97,firefox=102,safari=16
              --version VERSION --zlib ZLIB_VERSION --memory MEBIBYTES

The module goes in as base64 in a data block, which no browser runs; the
page's texts, in every language, come from the language files
(packaging/texts/), the same files the players' readmes list the error
messages from, so that the page says what the readme says; the report at a
glance is laid out by glance.json, by the report's labels; the page's
Content-Security-Policy allows its own script and style, by their hashes,
and nothing else: no request to anything, no other script, no eval.
"""
import argparse
import base64
import hashlib
import html
import importlib.util
import json
import os
import re
import sys


def load_texts(folder):
    """packaging/texts/texts.py, which reads the language files."""
    found = importlib.util.spec_from_file_location("texts", os.path.join(folder, "texts.py"))
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def page_texts(texts, folder):
    """What the page says in each language: its own texts (page.KEY, by
    KEY), the names of the report's fields (label.LABEL, by LABEL), and for
    each of the program's own error messages what it means and what to do:
    pairs of a message's start and that text, the longest start first."""
    lines = texts.error_lines(folder)
    said = {}
    for language in texts.languages(folder):
        given = texts.read_texts(language, folder)
        advice = [[message.removesuffix(" ..."), given["own." + key]]
                  for key, messages in lines["own"].items() for message in messages]
        said[language] = {
            "page": {key[len("page."):]: text for key, text in given.items() if key.startswith("page.")},
            "label": {key[len("label."):]: text for key, text in given.items() if key.startswith("label.")},
            "advice": sorted(advice, key=lambda pair: -len(pair[0])),
        }
    return said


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
    for name in ("template", "style", "script", "program", "module", "texts", "glance", "notices", "license",
                 "browsers", "version", "zlib", "memory"):
        parser.add_argument("--" + name, required=True)
    options = parser.parse_args()

    def read(path):
        with open(path, encoding="utf-8-sig") as file:
            return file.read()

    with open(options.module, "rb") as file:
        module = base64.b64encode(file.read()).decode()
    style = read(options.style)
    program = script_text(read(options.program).strip())
    script = script_text(read(options.script))
    said = page_texts(load_texts(options.texts), options.texts)
    layout = json.loads(read(options.glance))
    for language, given in said.items():
        for term in layout["columns"] + layout["others"]:
            if term not in given["label"]:
                sys.exit(f"assemble.py: web/glance.json shows {term!r}, which {language}.txt names by no label.{term}")
    # The grid's cells by the report's label of each: "{mode} {column}".
    glance = {"columns": layout["columns"], "others": layout["others"],
              "grid": [{"mode": mode, "cells": [f"{mode} {column}" for column in layout["columns"]]}
                       for mode in layout["modes"]]}
    # The browsers the page needs, by the first version of each, named in
    # each language's words.
    versions = dict(pair.split("=") for pair in options.browsers.split(","))
    for given in said.values():
        given["page"]["browsers"] = given["page"]["browsers"].format(**versions)
    # The line for a browser that can't run the page, which shows without
    # the script: in English, with the browsers' names the README names
    # too, and in Japanese.
    needs = html.escape(said["en"]["page"]["needs"], quote=False).replace(
        "{browsers}", '<span id="browsers">' + html.escape(said["en"]["page"]["browsers"], quote=False) + "</span>")
    needs += ' <span lang="ja">' + html.escape(said["ja"]["page"]["needs"].format(
        browsers=said["ja"]["page"]["browsers"]), quote=False) + "</span>"
    texts_json = script_text(json.dumps(said, ensure_ascii=False))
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
        "TITLE": html.escape(said["en"]["page"]["title"], quote=False),
        "NEEDS": needs,
        "VERSION": html.escape(options.version),
        "ZLIB": html.escape(options.zlib),
        "MEMORY": html.escape(options.memory),
        "NOTICES": html.escape(notices, quote=False),
        "MODULE": module,
        "TEXTS": texts_json,
        "GLANCE": script_text(json.dumps(glance)),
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
