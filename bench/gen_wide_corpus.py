#!/usr/bin/env python3
"""Writes Jaeger exports of a wide system, for the HTML page at scale: many services and many
distinct call chains (each call is a client span in the caller and a server span in the
callee, so a call tree of C calls gives about 2C distinct chains).

Deterministic for a seed. Every trace runs the whole call tree of one end-point; a few traces
lose a span (incomplete), a few calls fail (HTTP 500 and an error log).

    bench/gen_wide_corpus.py OUT_DIR [--services 300] [--endpoints 50] [--calls 50]
                                     [--traces 1000] [--seed 1]
"""
import argparse
import json
import os
import random


def build_tree(rng, services, service, calls):
    """A call tree of `calls` calls below `service`: (service, operation, children)."""
    root = (service, f"GET /api/{service}/entry", [])
    open_nodes = [root]
    for i in range(calls):
        parent = rng.choice(open_nodes[-8:])
        callee = rng.choice(services)
        child = (callee, f"POST /{callee}/op{i % 7}", [])
        parent[2].append(child)
        open_nodes.append(child)
    return root


def spans_of(rng, tid, node, parent_id, start, out, counter):
    service, operation, children = node
    counter[0] += 1
    sid = "%016x" % counter[0]
    fail = rng.random() < 0.03
    span = {"traceID": tid, "spanID": sid, "operationName": operation,
            "references": [{"refType": "CHILD_OF", "traceID": tid, "spanID": parent_id}]
            if parent_id else [],
            "startTime": start, "duration": 0,
            "tags": [{"key": "span.kind", "type": "string", "value": "server"},
                     {"key": "http.status_code", "type": "int64", "value": 500 if fail else 200}],
            "logs": [{"timestamp": start, "fields": [
                {"key": "level", "type": "string", "value": "ERROR"},
                {"key": "message", "type": "string", "value": "failed"}]}] if fail else [],
            "processID": service}
    out.append(span)
    t = start + rng.randrange(20, 300)
    for child in children:
        counter[0] += 1
        cid = "%016x" % counter[0]
        client = {"traceID": tid, "spanID": cid, "operationName": "call " + child[0],
                  "references": [{"refType": "CHILD_OF", "traceID": tid, "spanID": sid}],
                  "startTime": t, "duration": 0,
                  "tags": [{"key": "span.kind", "type": "string", "value": "client"}],
                  "logs": [], "processID": service}
        out.append(client)
        end = spans_of(rng, tid, child, cid, t + rng.randrange(5, 50), out, counter)
        client["duration"] = end + rng.randrange(5, 50) - t
        t = end + rng.randrange(10, 100)
    span["duration"] = t + rng.randrange(10, 200) - start
    return start + span["duration"]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--services", type=int, default=300)
    ap.add_argument("--endpoints", type=int, default=50)
    ap.add_argument("--calls", type=int, default=50)
    ap.add_argument("--traces", type=int, default=1000)
    ap.add_argument("--traces-per-file", type=int, default=200)
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args()
    rng = random.Random(args.seed)
    services = [f"svc-{i:03d}" for i in range(args.services)]
    processes = {s: {"serviceName": s, "tags": []} for s in services}
    trees = [build_tree(rng, services, services[i % len(services)], args.calls)
             for i in range(args.endpoints)]
    os.makedirs(args.out, exist_ok=True)
    t = 1_700_000_000_000_000
    counter = [0]
    for file_no in range(0, args.traces, args.traces_per_file):
        data = []
        for n in range(file_no, min(args.traces, file_no + args.traces_per_file)):
            tid = "%032x" % (n + 1)
            t += rng.randrange(1_000, 200_000)
            spans = []
            spans_of(rng, tid, trees[n % len(trees)], None, t, spans, counter)
            if rng.random() < 0.05:
                del spans[rng.randrange(1, len(spans))]
            used = {s["processID"] for s in spans}
            data.append({"traceID": tid, "spans": spans,
                         "processes": {k: v for k, v in processes.items() if k in used}})
        doc = {"data": data, "total": len(data), "limit": 0, "offset": 0, "errors": None}
        with open(os.path.join(args.out, f"wide-{file_no // args.traces_per_file:05d}.json"),
                  "w") as f:
            json.dump(doc, f, separators=(",", ":"))


if __name__ == "__main__":
    main()
