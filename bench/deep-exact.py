#!/usr/bin/env python3
"""Counts, per format, the planted files a deep scan carved with their exact offset and length.

    deep-exact.py PLANTED TARNVIK_JSONL [PHOTOREC_DIR]

PLANTED has one "offset length format name" line per planted file; TARNVIK_JSONL is the output
of `tarnvik deep --json`; PHOTOREC_DIR is photorec's /d folder, whose files are named by the
sector they start at (f0012345.jpg). Prints a tab-separated table and, last, a line
"total planted exact missed carved" for each tool, which compare-deep.sh turns into rows.
"""
import collections, json, os, re, sys


def tarnvik_carves(path):
    carves = {}
    with open(path) as f:
        for line in f:
            try:
                r = json.loads(line)
            except ValueError:
                continue
            if r.get("record") == "file":
                carves[r["offset"]] = r["length"]
    return carves


def photorec_carves(folder):
    carves = {}
    for root, _, files in os.walk(folder):
        for name in files:
            m = re.match(r"^[a-z](\d+)", name)
            if m and "recup" in os.path.basename(root):
                carves[int(m.group(1)) * 512] = os.path.getsize(os.path.join(root, name))
    return carves


def score(planted, carves):
    per = collections.defaultdict(lambda: [0, 0, 0])  # planted, exact, missed
    for offset, length, fmt in planted:
        p = per[fmt]
        p[0] += 1
        got = carves.get(offset)
        if got == length:
            p[1] += 1
        elif got is None:
            p[2] += 1
    return per


planted = []
with open(sys.argv[1]) as f:
    for line in f:
        offset, length, fmt, _ = line.split()
        planted.append((int(offset), int(length), fmt))
tools = [("tarnvik", tarnvik_carves(sys.argv[2]))]
if len(sys.argv) > 3:
    tools.append(("photorec", photorec_carves(sys.argv[3])))
scores = [(name, score(planted, carves), len(carves)) for name, carves in tools]
print("format\tplanted\t" + "\t".join(f"{n} exact\t{n} missed" for n, _, _ in scores))
for fmt in sorted(scores[0][1]):
    cells = [str(scores[0][1][fmt][0])]
    for _, per, _ in scores:
        cells += [str(per[fmt][1]), str(per[fmt][2])]
    print(fmt + "\t" + "\t".join(cells))
for name, per, carved in scores:
    totals = [sum(v[i] for v in per.values()) for i in range(3)]
    print(f"total {name} {totals[0]} {totals[1]} {totals[2]} {carved}")
