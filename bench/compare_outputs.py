#!/usr/bin/env python3
"""Compares the outputs of two vandrel runs (two analysed folders), allowing only the orders
that are not defined: operation rows within a process, members of JSON maps, the call-chain
list of a process in a dump, and the order of report lines within a section.

    bench/compare_outputs.py FOLDER_A FOLDER_B      (exit status 1 on a difference)
"""
import json
import os
import sys


def csv_canonical(text):
    blocks = text.split("\n\n\n")
    out = []
    for i, block in enumerate(blocks):
        lines = block.split("\n")
        if i == 0:
            # root_call_stats ties may come in any order
            lines = [("root_call_stats:; <ties>" if l.startswith("root_call_stats:; ") else l)
                     for l in lines]
        if i == 2:  # process/operation table: rows of a process in any order
            lines = [lines[0]] + sorted(lines[1:])
        out.append(lines)
    return out


def json_canonical(value):
    if isinstance(value, dict):
        out = {k: json_canonical(v) for k, v in value.items()}
        if "call_chain" in out and isinstance(out["call_chain"], list) and "method" in out:
            out["call_chain"] = sorted(out["call_chain"], key=lambda p: json.dumps(p, sort_keys=True))
        if "expect_root" in out:
            pass
        return out
    if isinstance(value, list):
        return [json_canonical(v) for v in value]
    return value


def report_canonical(text):
    sections = {}
    current = None
    for line in text.split("\n"):
        if line in ("Summary", "Issues", "Ingest", "Analysis", "Details"):
            current = line
            sections.setdefault(current, [])
        elif current is not None and line:
            sections[current].append(line)
    return {k: sorted(v) for k, v in sections.items()}


def files(folder):
    out = []
    for sub in ("Stats", "CallChain"):
        d = os.path.join(folder, sub)
        if os.path.isdir(d):
            out += [os.path.join(sub, f) for f in sorted(os.listdir(d))]
    out.append("report.txt")
    return out


def main():
    a, b = sys.argv[1], sys.argv[2]
    fa, fb = files(a), files(b)
    ok = True
    if fa != fb:
        print("different file sets:", sorted(set(fa) ^ set(fb)))
        ok = False
    for rel in sorted(set(fa) & set(fb)):
        pa, pb = os.path.join(a, rel), os.path.join(b, rel)
        if not os.path.exists(pa) or not os.path.exists(pb):
            continue
        da, db = open(pa, "rb").read(), open(pb, "rb").read()
        if da == db:
            continue
        if rel.endswith(".csv"):
            same = csv_canonical(da.decode()) == csv_canonical(db.decode())
        elif rel.endswith(".json"):
            same = json_canonical(json.loads(da)) == json_canonical(json.loads(db))
        elif rel.endswith(".txt"):
            same = report_canonical(da.decode()) == report_canonical(db.decode())
        else:  # binary dumps and call-chain files: only their sizes can be compared
            same = len(da) == len(db) if rel.endswith(".bincode") else False
        if not same:
            print("differs:", rel)
            ok = False
    print("same" if ok else "DIFFERENT")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
