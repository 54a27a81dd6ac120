#!/usr/bin/env python3
"""Joins the "data" lists of Jaeger exports into one export of about SIZE_MB, read and written a
file at a time (the benchmark's single large file).

    bench/join_exports.py IN_DIR OUT_FILE --size-mb 600
"""
import argparse
import json
import os


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("src")
    ap.add_argument("out")
    ap.add_argument("--size-mb", type=float, default=600)
    args = ap.parse_args()
    limit = args.size_mb * 1e6
    written = 0
    with open(args.out, "w", encoding="utf-8") as out:
        out.write('{"data":[')
        first = True
        for name in sorted(os.listdir(args.src)):
            if not name.endswith(".json") or written >= limit:
                continue
            with open(os.path.join(args.src, name), encoding="utf-8") as f:
                items = json.load(f)["data"]
            for item in items:
                text = json.dumps(item, separators=(",", ":"), ensure_ascii=False)
                out.write(("" if first else ",") + text)
                first = False
                written += len(text) + 1
        out.write('],"total":0,"limit":0,"offset":0,"errors":null}')
    print(f"wrote {written} bytes of items to {args.out}")


if __name__ == "__main__":
    main()
