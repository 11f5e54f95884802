#!/usr/bin/env python3
"""The same job in plain Python, with zlib and struct: the yardstick that
bench/compare.sh measures savedump against. Not a product; errors are not
handled the way savedump handles them. The report's layout is the tests'
own (tests/support/report_layout.txt), read as the run starts."""
import pathlib
import shlex
import struct
import zlib

LAYOUT = pathlib.Path(__file__).resolve().parent.parent / "tests" / "support" / "report_layout.txt"


def value_text(printed, width, field):
    if printed == "time":
        (t,) = struct.unpack(">i", field[4:])
        sign = -1 if t < 0 else 1
        hours, minutes, seconds = sign * (abs(t) // 3600), sign * ((abs(t) // 60) % 60), sign * (abs(t) % 60)
        return f"{hours:3d}:{minutes:02d}:{seconds:02d}"
    (value,) = struct.unpack({1: ">B", 4: ">i", 8: ">q"}[width], field)
    return f"{value:10d}" if printed == "%10lld" else str(value)


with open("savedata", "rb") as f:
    data = zlib.decompress(f.read())

lines = []
for entry in LAYOUT.read_text().splitlines():
    if not entry or entry.startswith("#"):
        continue
    if entry == "blank":
        lines.append("")
        continue
    offset, read, printed, *label = shlex.split(entry)
    if printed == "-":
        continue
    width = int(read)
    lines.append(label[0] + value_text(printed, width, data[int(offset) : int(offset) + width]))

with open("save.txt", "w", newline="\r\n") as f:
    f.write("\n".join(lines) + "\n")
