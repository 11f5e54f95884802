#!/usr/bin/env python3
"""The players' texts, one file a language (en.txt, ja.txt, ... beside this
one), and what is made of them.

  texts.py check SOURCE_DIR    every language file has English's keys and
                               no other, with the same {fields} and `names`;
                               the glossary names every label of the report
                               (tests/support/report_layout.txt), and the
                               page's glance (web/glance.json) shows each
                               once; the manual
                               page lists every message of the program's own;
                               each readme holds its glossary and list of
                               error messages as made from the texts
  texts.py write SOURCE_DIR    writes those two sections into the readmes

The page is built from the same files (web/assemble.py imports this). A
readme's made sections run from its glossary's heading up to the heading
of its protected folders (readme.glossary and readme.protected); the rest
of each readme is written by hand.
"""
import json
import os
import sys
import textwrap
import unicodedata

HERE = os.path.dirname(os.path.abspath(__file__))
# The readme of each language; a new language adds its file here.
READMES = {"en": "packaging/README-windows.txt", "ja": "packaging/README-windows-ja.txt"}
MODES = ("Easy", "Normal", "Panic", "Extra")
WIDTH = 76


def read_texts(language, folder=HERE):
    """The texts of a language, in the file's order: {key: text}. A line is
    KEY = TEXT; blank lines and lines starting with # are notes."""
    texts = {}
    path = os.path.join(folder, language + ".txt")
    with open(path, encoding="utf-8") as file:
        for number, line in enumerate(file, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            key, equals, text = line.partition(" = ")
            if not equals or not key.strip():
                sys.exit(f"{path}:{number}: not KEY = TEXT: {line}")
            if key in texts:
                sys.exit(f"{path}:{number}: {key} twice")
            texts[key] = text.strip()
    return texts


def languages(folder=HERE):
    return sorted(name[:-4] for name in os.listdir(folder) if name.endswith(".txt"))


def error_lines(folder=HERE):
    with open(os.path.join(folder, "error-lines.json"), encoding="utf-8") as file:
        return json.load(file)


def fields_of(text):
    """The {fields} and `names` of a text, which a translation keeps."""
    fields, names = set(), []
    for part in text.split("{")[1:]:
        fields.add(part.partition("}")[0])
    names = text.split("`")[1::2]
    return fields, sorted(names)


def shown(name):
    """A glance name as the readme shows it: its break marks taken out."""
    return name.replace("|", "")


# ---- Wrapping, by the width a character takes in a fixed-width font ----

def width(text):
    return sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in text)


# A line may not start with these, nor end with those.
NO_START = set("、。，．）」』】〕・ー…：:,.)!?！？ぁぃぅぇぉっゃゅょ")
NO_END = set("（「『【〔(")


def units(text):
    """The text as the pieces a line may break between: a run of Latin
    letters and signs (a word, a file's name, `save.txt.<番号>.tmp` whole),
    a word in katakana, a space, or one other character of Japanese, with
    closing punctuation and small kana kept on the piece before it and
    opening punctuation on the one after, as Japanese lines break."""
    pieces = []
    at = 0
    while at < len(text):
        c = text[at]
        if c == " ":
            pieces.append(" ")
            at += 1
        elif ord(c) < 128:
            start = at
            while at < len(text) and text[at] != " " and (ord(text[at]) < 128 or pieces_inside(text, start, at)):
                at += 1
            pieces.append(text[start:at])
        elif katakana(c):
            # A word in katakana ("メッセージ") stays whole, as a Latin one.
            start = at
            while at < len(text) and katakana(text[at]):
                at += 1
            pieces.append(text[start:at])
        else:
            pieces.append(c)
            at += 1
    merged = []
    for piece in pieces:
        if merged and merged[-1] != " " and piece != " " and (piece[0] in NO_START or merged[-1][-1] in NO_END):
            merged[-1] += piece
        else:
            merged.append(piece)
    return merged


def katakana(c):
    return "\u30a0" <= c <= "\u30ff"


def pieces_inside(text, start, at):
    # Japanese inside <...> within a Latin run ("save.txt.<番号>.tmp") is a
    # part of that name.
    opened = text.rfind("<", start, at)
    return opened >= 0 and text.find(">", opened, at) < 0


def wrap(text, indent, spaced):
    """Lines of at most WIDTH columns, each after `indent`."""
    room = WIDTH - len(indent)
    if spaced:
        return [indent + line for line in textwrap.wrap(text, room, break_long_words=False, break_on_hyphens=False)]
    lines, line = [], ""
    for piece in units(text):
        if piece == " ":
            if line:
                line += " "
            continue
        if line and width(line + piece) > room:
            lines.append(line.rstrip())
            line = ""
        line += piece
    if line.strip():
        lines.append(line.rstrip())
    return [indent + line for line in lines]


# ---- The readmes' made sections ----

def spaced(language):
    # Whether the language parts its words by spaces, so that a line break
    # stands for one.
    return language != "ja"


def readme_sections(language, texts, lines, layout_labels=None):
    """The glossary and the list of error messages of a readme, as lines."""
    sp = spaced(language)
    out = [texts["readme.glossary"], ""]
    out += wrap(texts["readme.glossary_intro"], "", sp) + [""]
    terms = [key[len("label."):] for key in texts if key.startswith("label.")]
    column = max(len(term) for term in terms) + 4
    for term in terms:
        out.append("  " + term.ljust(column - 2) + shown(texts["label." + term]))
    out += ["", texts["readme.errors"], ""]
    out += wrap(texts["readme.errors_intro_1"], "", sp) + [""]
    out += wrap(texts["readme.errors_intro_2"], "", sp) + [""]
    for part in ("reading", "writing"):
        out += wrap(texts["readme." + part], "", sp)
        for key in lines[part]:
            out += wrap(texts[f"system.{key}.message"], "  ", sp)
            out += wrap(texts[f"system.{key}.advice"], "    ", sp)
        out += wrap(texts[f"readme.{part}_end"], "  ", sp) + [""]
    out += wrap(texts["readme.own"], "", sp)
    for key, messages in lines["own"].items():
        out += ["Error: " + message for message in messages]
        out += wrap(texts["own." + key], "    ", sp)
    out += [""] + wrap(texts["readme.every_case"], "", sp) + [""]
    return out


def section_span(readme_lines, texts, path):
    """Where a readme's made sections lie: from its glossary's heading up to
    its protected folders' heading."""
    try:
        start = readme_lines.index(texts["readme.glossary"])
        end = readme_lines.index(texts["readme.protected"], start)
    except ValueError:
        sys.exit(f"{path}: no line \"{texts['readme.glossary']}\" followed by a line \"{texts['readme.protected']}\": "
                 f"they mark where the glossary and the error messages go")
    return start, end


# ---- Checks ----

def check(source):
    problems = []
    lines = error_lines()
    all_texts = {language: read_texts(language) for language in languages()}
    english = all_texts["en"]
    for language, texts in all_texts.items():
        missing = [key for key in english if key not in texts]
        extra = [key for key in texts if key not in english]
        for key in missing:
            problems.append(f"{language}.txt lacks the key {key}")
        for key in extra:
            problems.append(f"{language}.txt has the key {key}, which en.txt has not")
        for key in english:
            if key in texts and fields_of(texts[key]) != fields_of(english[key]):
                problems.append(f"{language}.txt's {key} has other {{fields}} or `names` than en.txt's: "
                                f"{fields_of(texts[key])} against {fields_of(english[key])}")
            if key in texts and not texts[key]:
                problems.append(f"{language}.txt's {key} is empty")
    # The error messages' texts are those error-lines.json names.
    own = {key[len("own."):] for key in english if key.startswith("own.")}
    if own != set(lines["own"]):
        problems.append(f"en.txt explains the messages {sorted(own)}; error-lines.json lists {sorted(lines['own'])}")
    system = {key.split(".")[1] for key in english if key.startswith("system.")}
    if system != set(lines["reading"] + lines["writing"]):
        problems.append(f"en.txt explains Windows' messages {sorted(system)}; error-lines.json lists "
                        f"{sorted(lines['reading'] + lines['writing'])}")

    # The glossary names every printed label, as a term alone or after a
    # mode, and no term the report does not print.
    layout = []
    with open(os.path.join(source, "tests", "support", "report_layout.txt"), encoding="utf-8") as file:
        for line in file:
            quoted = line.split('"')
            if not line.startswith("#") and len(quoted) == 3:
                layout.append(quoted[1].rstrip(": "))
    terms = {key[len("label."):] for key in english if key.startswith("label.")}
    used = set()
    for label in layout:
        mode, _, rest = label.partition(" ")
        term = rest if mode in MODES else label
        if term not in terms:
            problems.append(f"the report prints \"{label}\", and en.txt has no label.{term} to explain it")
        used.add(term)
    for term in sorted(terms - used):
        problems.append(f"en.txt explains label.{term}, which the report does not print")

    # The page's glance shows every printed field once, by its label.
    with open(os.path.join(source, "web", "glance.json"), encoding="utf-8") as file:
        glance = json.load(file)
    placed = [f"{mode} {column}" for mode in glance["modes"] for column in glance["columns"]] + glance["others"]
    for label in sorted(set(layout) - set(placed)):
        problems.append(f"web/glance.json does not show \"{label}\", which the report prints")
    for label in sorted(set(placed) - set(layout)):
        problems.append(f"web/glance.json shows \"{label}\", which the report does not print")
    for label in sorted({label for label in placed if placed.count(label) > 1}):
        problems.append(f"web/glance.json shows \"{label}\" twice")

    # The manual page lists every message of the program's own that the
    # Linux program can write (a compatibility mode is Windows' alone).
    with open(os.path.join(source, "packaging", "savedump.1"), encoding="utf-8") as file:
        manual = file.read().replace("\\", "")
    for key, messages in lines["own"].items():
        if key in lines.get("windows_only", []):
            continue
        for message in messages:
            if message.removesuffix(" ...") not in manual:
                problems.append(f"packaging/savedump.1 does not list \"Error: {message}\"")

    # Each readme holds its sections as the texts make them.
    for language, relative in READMES.items():
        path = os.path.join(source, relative)
        with open(path, encoding="utf-8-sig") as file:
            readme = file.read().split("\n")
        start, end = section_span(readme, all_texts[language], relative)
        made = readme_sections(language, all_texts[language], lines)
        if readme[start:end] != made:
            differing = next((i for i, (a, b) in enumerate(zip(readme[start:end], made)) if a != b),
                             min(end - start, len(made)))
            problems.append(f"{relative}'s glossary and error messages are not as packaging/texts/{language}.txt "
                            f"makes them (line {start + differing + 1}): run packaging/texts/texts.py write")
    for problem in problems:
        print("FAIL:", problem, file=sys.stderr)
    if problems:
        sys.exit(1)
    print(f"texts: {', '.join(all_texts)} have the same {len(english)} keys; the glossary explains the report's "
          f"{len(layout)} labels; the manual page and the readmes list every error message")


def write(source):
    lines = error_lines()
    for language, relative in READMES.items():
        texts = read_texts(language)
        path = os.path.join(source, relative)
        with open(path, encoding="utf-8") as file:
            readme = file.read()
        mark = "\ufeff" if readme.startswith("\ufeff") else ""
        readme = readme.removeprefix("\ufeff").split("\n")
        start, end = section_span(readme, texts, relative)
        readme[start:end] = readme_sections(language, texts, lines)
        with open(path, "w", encoding="utf-8", newline="\n") as file:
            file.write(mark + "\n".join(readme))
        print(f"{relative}: glossary and error messages written from packaging/texts/{language}.txt")


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in ("check", "write"):
        sys.exit(__doc__)
    {"check": check, "write": write}[sys.argv[1]](sys.argv[2])
