#!/usr/bin/env python3
"""Writes a folder of realistic Jaeger JSON exports for benchmarks and examples.

Deterministic for a seed: a microservice topology with several end-points, call trees with
client/server pairs, producer/consumer spans, a caching service, operation names carrying ids,
HTTP status tags, error logs, process tags, incomplete traces (spans dropped), a few duplicate
trace ids across files and members that the reader skips.

    bench/gen_corpus.py OUT_DIR --size-mb 100 [--seed 1] [--traces-per-file 400]
"""
import argparse
import json
import os
import random

VERBS = ["GET", "POST", "PUT", "DELETE"]
WORDS = ["orders", "users", "payments", "carts", "items", "stock", "prices", "invoices",
         "shipping", "reviews", "accounts", "sessions", "search", "catalog", "coupons"]


def id_path(rng, word):
    kind = rng.randrange(8)
    if kind == 0:
        return f"/{word}/{rng.randrange(10**6, 10**9)}"
    if kind == 1:
        u = "%08x-%04x-%04x-%04x-%012x" % (rng.getrandbits(32), rng.getrandbits(16),
                                           rng.getrandbits(16), rng.getrandbits(16),
                                           rng.getrandbits(48))
        return f"/savings/{u}/balance"
    if kind == 2:
        return f"/{word}/T2023-{rng.randrange(1, 13):02d}-{rng.randrange(1, 29):02d}_{rng.randrange(10**5, 10**8)}"
    if kind == 3:
        return f"/{word}/report-{rng.randrange(10**5, 10**8)}-20{rng.randrange(10, 30)}"
    if kind == 4:
        token = "".join(rng.choice("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789")
                        for _ in range(40))
        return f"/{word}/{token}/"
    return f"/{word}"


class Topology:
    def __init__(self, rng):
        self.rng = rng
        n = rng.randrange(10, 31)
        self.services = [f"{rng.choice(WORDS)}-svc-{i}" for i in range(n)]
        self.cache = "redis-cache"
        self.queue_worker = "queue-worker"
        self.all_services = self.services + [self.cache, self.queue_worker]
        self.processes = {}
        for i, name in enumerate(self.all_services):
            tags = [{"key": "hostname", "type": "string", "value": f"{name}-{rng.randrange(1, 4)}"},
                    {"key": "ip", "type": "string", "value": f"10.0.{i // 250}.{i % 250 + 1}"}]
            if i % 2 == 0:
                tags.append({"key": "jaeger.version", "type": "string", "value": "Go-2.30.0"})
            else:
                tags += [{"key": "telemetry.sdk.language", "type": "string", "value": "java"},
                         {"key": "telemetry.sdk.name", "type": "string", "value": "opentelemetry"},
                         {"key": "telemetry.sdk.version", "type": "string", "value": "1.31.0"}]
            if i % 5 == 0:
                tags.append({"key": "client-uuid", "type": "string", "value": "%016x" % rng.getrandbits(64)})
            self.processes[f"p{i + 1}"] = {"serviceName": name, "tags": tags}
        self.pid = {name: f"p{i + 1}" for i, name in enumerate(self.all_services)}
        self.endpoints = [self.make_tree(self.services[i % len(self.services)], rng.randrange(2, 9))
                          for i in range(rng.randrange(4, 9))]

    def make_tree(self, service, depth):
        """A template call tree: (service, operation template, kind, children)."""
        rng = self.rng
        word = rng.choice(WORDS)
        op = ("HTTP " + rng.choice(VERBS) + " /api/" + word, False)
        return (service, op, "server", self.children(service, depth - 1))

    def children(self, service, depth):
        rng = self.rng
        if depth <= 0:
            return []
        out = []
        for _ in range(rng.randrange(1, 4)):
            r = rng.random()
            if r < 0.15:
                out.append((service, ("cache " + rng.choice(["get", "set"]), False), "client",
                            [(self.cache, (rng.choice(["GET", "get_item", "QUERY"]), False), "server", [])]))
            elif r < 0.25:
                out.append((service, ("publish " + rng.choice(WORDS), False), "producer",
                            [(self.queue_worker, ("consume " + rng.choice(WORDS), False), "consumer", [])]))
            elif r < 0.35:
                kind = "internal" if rng.random() < 0.5 else None
                out.append((service, ("compute " + rng.choice(WORDS), False), kind, []))
            else:
                target = rng.choice(self.services)
                word = rng.choice(WORDS)
                out.append((service, (rng.choice(VERBS), False), "client",
                            [(target, ("/" + word, True), "server",
                              self.children(target, depth - 2))]))
        return out


class Generator:
    def __init__(self, seed):
        self.rng = random.Random(seed)
        self.topo = Topology(self.rng)
        self.trace_no = 0
        self.t = 1_700_000_000_000_000

    def span(self, tid, node, parent_id, start, out):
        rng = self.rng
        service, (op, with_id), kind, children = node
        sid = "%016x" % rng.getrandbits(64)
        name = id_path(rng, op[1:]) if with_id else op
        tags = []
        if kind:
            tags.append({"key": "span.kind", "type": "string", "value": kind})
        if kind in ("server", "client"):
            r = rng.random()
            status = 200 if r < 0.9 else rng.choice([201, 204, 400, 403, 404, 500, 503])
            tags.append({"key": "http.status_code", "type": "int64", "value": status})
            tags.append({"key": "http.url", "type": "string", "value": "http://" + service + name})
        tags.append({"key": "component", "type": "string", "value": "net/http"})
        logs = []
        if rng.random() < 0.05:
            tags.append({"key": "error", "type": "bool", "value": True})
            logs.append({"timestamp": start + 10, "fields": [
                {"key": "event", "type": "string", "value": "error"},
                {"key": "level", "type": "string", "value": "ERROR"},
                {"key": "message", "type": "string",
                 "value": rng.choice(["connection refused", "timeout after 3000 ms",
                                      "upstream returned 503 Service Unavailable while calling "
                                      "the inventory backend; retries exhausted after three "
                                      "attempts with exponential back-off"])}]})
        elif rng.random() < 0.1:
            logs.append({"timestamp": start + 5, "fields": [
                {"key": "level", "type": "string", "value": "info"},
                {"key": "message", "type": "string", "value": "cache miss"}]})
        span = {"traceID": tid, "spanID": sid, "flags": 1, "operationName": name,
                "references": ([{"refType": "CHILD_OF", "traceID": tid, "spanID": parent_id}]
                               if parent_id else []),
                "startTime": start, "duration": 0, "tags": tags, "logs": logs,
                "processID": self.topo.pid[service], "warnings": None}
        if rng.random() < 0.02:
            span["x-exporter"] = {"depth": 3, "hasChildren": True, "note": ["skipped", 1.5]}
        out.append(span)
        end = start + rng.randrange(50, 500)
        for child in children:
            cstart = end + rng.randrange(10, 200)
            end = self.span(tid, child, sid, cstart, out)
        end += rng.randrange(20, 400)
        span["duration"] = end - start
        return end

    def trace(self, tid=None):
        rng = self.rng
        self.trace_no += 1
        tid = tid or "%032x" % rng.getrandbits(128)
        self.t += rng.randrange(1_000, 400_000)
        spans = []
        self.span(tid, rng.choice(self.topo.endpoints), None, self.t, spans)
        if len(spans) > 2 and rng.random() < 0.15:
            del spans[rng.randrange(1, len(spans) - 1)]
        used = {s["processID"] for s in spans}
        processes = {k: v for k, v in self.topo.processes.items() if k in used}
        return {"traceID": tid, "spans": spans, "processes": processes, "warnings": None}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--size-mb", type=float, default=10)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--traces-per-file", type=int, default=400)
    args = ap.parse_args()
    os.makedirs(args.out, exist_ok=True)
    gen = Generator(args.seed)
    target = int(args.size_mb * 1_000_000)
    written = 0
    file_no = 0
    previous_ids = []
    while written < target:
        data = []
        for i in range(args.traces_per_file):
            # Every file after the first repeats one trace id of the file before it.
            dup = previous_ids and (i == 0 or gen.rng.random() < 0.002)
            data.append(gen.trace(gen.rng.choice(previous_ids) if dup else None))
        previous_ids = [t["traceID"] for t in data[:20]]
        doc = {"data": data, "total": len(data), "limit": 0, "offset": 0, "errors": None}
        text = json.dumps(doc, separators=(",", ":"))
        path = os.path.join(args.out, f"traces-{file_no:05d}.json")
        with open(path, "w") as f:
            f.write(text)
        written += len(text)
        file_no += 1
    print(f"wrote {written} bytes in {file_no} files to {args.out}")


if __name__ == "__main__":
    main()
