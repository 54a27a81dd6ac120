#!/usr/bin/env python3
"""Writes a folder of Jaeger JSON exports whose traces have many distinct root calls, for
measuring how a run grows with its end-points: the traces of gen_corpus.py (same services,
tags, logs and incomplete traces), each end-point a small call tree of its own with a root
operation no unification rule changes, every end-point with the same number of traces.

    bench/gen_endpoints.py OUT_DIR --endpoints 5000 [--traces-per-endpoint 3] [--seed 1]
                           [--traces-per-file 400] [--root-names N]

--root-names N: the same traces, their root operations named by only N names ("ep0" to
"ep{N-1}"), so N end-points: what a run costs for the traces alone, without many end-points.
"""
import argparse
import json
import os

from gen_corpus import VERBS, WORDS, Generator


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--endpoints", type=int, required=True)
    ap.add_argument("--traces-per-endpoint", type=int, default=3)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--traces-per-file", type=int, default=400)
    ap.add_argument("--root-names", type=int, default=0)
    args = ap.parse_args()
    os.makedirs(args.out, exist_ok=True)
    gen = Generator(args.seed)
    topo = gen.topo
    rng = gen.rng
    # One template per end-point: its root operation named by its number ("/ep12", never a
    # slash and six digits), below it a shallow tree.
    topo.endpoints = []
    for n in range(args.endpoints):
        service = topo.services[n % len(topo.services)]
        op = (f"HTTP {rng.choice(VERBS)} /api/{rng.choice(WORDS)}/ep{n}", False)
        if args.root_names:  # (after the same draws: the rest of the corpus stays the same)
            op = (f"HTTP GET /api/shared/ep{n % args.root_names}", False)
        topo.endpoints.append((service, op, "server", topo.children(service, rng.randrange(1, 4))))
    # The traces in rounds over the end-points, so every file mixes many of them.
    order = [n for _ in range(args.traces_per_endpoint) for n in range(args.endpoints)]
    written = 0
    file_no = 0
    for start in range(0, len(order), args.traces_per_file):
        data = []
        for n in order[start:start + args.traces_per_file]:
            data.append(gen.trace(template=topo.endpoints[n]))
        doc = {"data": data, "total": len(data), "limit": 0, "offset": 0, "errors": None}
        text = json.dumps(doc, separators=(",", ":"))
        with open(os.path.join(args.out, f"traces-{file_no:05d}.json"), "w") as f:
            f.write(text)
        written += len(text)
        file_no += 1
    print(f"wrote {written} bytes in {file_no} files ({len(order)} traces, "
          f"{args.endpoints} end-points) to {args.out}")


if __name__ == "__main__":
    main()
