#!/usr/bin/env python3
"""Scores a recovery against the files that were written: how many came back byte-exact at their
own path, and how many byte-exact under their own name with their folders below the root kept
(the top folder's name may be made up: a formatted volume loses the root directory that named it).

    lost-score.py WRITTEN RECOVERED     (prints "exact_path exact_name total")
"""
import hashlib
import os
import sys


def files(root):
    out = {}
    for base, _, names in os.walk(root):
        for n in names:
            p = os.path.join(base, n)
            with open(p, 'rb') as f:
                out['/' + os.path.relpath(p, root)] = hashlib.sha256(f.read()).hexdigest()
    return out


def below_top(path):
    parts = path.strip('/').split('/')
    return '/'.join(parts[1:]) if len(parts) > 1 else parts[0]


written, recovered = files(sys.argv[1]), files(sys.argv[2])
by_tail = {}
for path, digest in recovered.items():
    by_tail.setdefault(below_top(path), set()).add(digest)
exact_path = sum(1 for p, d in written.items() if recovered.get(p) == d)
# A file in a folder keeps every folder but the top one; a file in the root only its name.
exact_name = sum(1 for p, d in written.items()
                 if d in by_tail.get(below_top(p) if p.count('/') > 1 else p.strip('/'), set()))
print(exact_path, exact_name, len(written))
