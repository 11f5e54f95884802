#!/usr/bin/env python3
"""The same job in plain Python, with zlib and struct: the yardstick that
bench/compare.sh measures savedump against. Not a product; errors are not
handled the way savedump handles them."""
import struct
import zlib

MODES = ("Easy", "Normal", "Panic", "Extra")
KINDS = ("Nocontinue", "NoMiss", "NoBomb", "BossPerfect")

with open("savedata", "rb") as f:
    data = zlib.decompress(f.read())

zanki, bomb, ink, credit = struct.unpack_from(">BBiB", data, 0)
lines = [f"Max Zanki:{zanki}", f"Max Bomb:{bomb}", f"Max Ink:{ink}", f"Max Credit:{credit}", ""]
for i, mode in enumerate(MODES):
    score, clear = struct.unpack_from(">qi", data, 7 + 12 * i)
    label = f"{mode} HighScore".ljust(17)
    lines += [f"{label}:{score:10d}", f"{mode} Clear:{clear}"]
game_over, item_max = struct.unpack_from(">ii", data, 67)
lines += ["", f"Game Over:{game_over}", f"Correct Item Max:{item_max}", ""]
for i, mode in enumerate(MODES):
    for j, kind in enumerate(KINDS):
        lines.append(f"{mode} {kind} Clear:{data[75 + 4 * i + j]}")
(t,) = struct.unpack_from(">i", data, 122)
sign = -1 if t < 0 else 1
hours, minutes, seconds = sign * (abs(t) // 3600), sign * ((abs(t) // 60) % 60), sign * (abs(t) % 60)
(star,) = struct.unpack_from(">i", data, 126)
lines += ["", f"PlayTime {hours:3d}:{minutes:02d}:{seconds:02d}", f"Star Break:{star}"]

with open("save.txt", "w", newline="\r\n") as f:
    f.write("\n".join(lines) + "\n")
