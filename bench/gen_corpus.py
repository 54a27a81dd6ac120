#!/usr/bin/env python3
"""Writes a folder of realistic Jaeger JSON exports for benchmarks and examples.

Deterministic for a seed: a microservice topology with several end-points, call trees with
client/server pairs, producer/consumer spans, a caching service, operation names carrying ids,
HTTP status tags, error logs, process tags, incomplete traces (spans dropped), a few duplicate
trace ids across files and members that the reader skips.

    bench/gen_corpus.py OUT_DIR --size-mb 100 [--seed 1] [--traces-per-file 400]
                        [--otlp-out OTLP_DIR]

With --otlp-out, the same traces are also written as OTLP JSON Lines (one file per Jaeger
file, a line per batch of traces, a resource per run of spans of one service), and both forms
are written so that the OTLP spans map onto exactly the Jaeger records of OUT_DIR: no repeated
trace ids (OTLP groups spans by trace id), processes numbered p1, p2, ... per trace in order
of first use, no span flags, span.kind as the last tag (OTLP's kind comes after the
attributes), and every log with an event name first (an OTLP event always has one). The two
folders then give the same statistics.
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
    def __init__(self, seed, otlp_twin=False):
        self.rng = random.Random(seed)
        self.topo = Topology(self.rng)
        self.trace_no = 0
        self.t = 1_700_000_000_000_000
        self.otlp_twin = otlp_twin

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
            fields = [{"key": "level", "type": "string", "value": "info"},
                      {"key": "message", "type": "string", "value": "cache miss"}]
            if self.otlp_twin:
                fields.insert(0, {"key": "event", "type": "string", "value": "log"})
            logs.append({"timestamp": start + 5, "fields": fields})
        if kind and self.otlp_twin:
            tags.append(tags.pop(0))  # OTLP's kind comes after the attributes
        span = {"traceID": tid, "spanID": sid, "flags": 1, "operationName": name,
                "references": ([{"refType": "CHILD_OF", "traceID": tid, "spanID": parent_id}]
                               if parent_id else []),
                "startTime": start, "duration": 0, "tags": tags, "logs": logs,
                "processID": self.topo.pid[service], "warnings": None}
        if rng.random() < 0.02:
            span["x-exporter"] = {"depth": 3, "hasChildren": True, "note": ["skipped", 1.5]}
        if self.otlp_twin:
            del span["flags"]
            span["kind"] = kind
            span["service"] = service
        out.append(span)
        end = start + rng.randrange(50, 500)
        for child in children:
            cstart = end + rng.randrange(10, 200)
            end = self.span(tid, child, sid, cstart, out)
        end += rng.randrange(20, 400)
        span["duration"] = end - start
        return end

    def trace(self, tid=None, template=None):
        """A trace of `template` (one of the topology's end-points; by default a random one)."""
        rng = self.rng
        self.trace_no += 1
        tid = tid or "%032x" % rng.getrandbits(128)
        self.t += rng.randrange(1_000, 400_000)
        spans = []
        self.span(tid, template or rng.choice(self.topo.endpoints), None, self.t, spans)
        if len(spans) > 2 and rng.random() < 0.15:
            del spans[rng.randrange(1, len(spans) - 1)]
        if self.otlp_twin:
            return self.twin_trace(tid, spans)
        used = {s["processID"] for s in spans}
        processes = {k: v for k, v in self.topo.processes.items() if k in used}
        return {"traceID": tid, "spans": spans, "processes": processes, "warnings": None}

    def twin_trace(self, tid, spans):
        """The trace with its processes numbered in order of first use, as OTLP maps them;
        the spans keep their kind and service for the OTLP form (not written to Jaeger)."""
        keys = {}
        processes = {}
        for span in spans:
            service = span["service"]
            if service not in keys:
                keys[service] = f"p{len(keys) + 1}"
                processes[keys[service]] = self.topo.processes[self.topo.pid[service]]
            span["processID"] = keys[service]
        return {"traceID": tid, "spans": spans, "processes": processes, "warnings": None}


def jaeger_text(doc):
    """The Jaeger export, without the members kept for the OTLP form."""
    def span(s):
        return {k: v for k, v in s.items() if k not in ("kind", "service")}
    data = [dict(t, spans=[span(s) for s in t["spans"]]) for t in doc["data"]]
    return json.dumps(dict(doc, data=data), separators=(",", ":"))


OTLP_KINDS = {"internal": 1, "server": 2, "client": 3, "producer": 4, "consumer": 5}


def otlp_value(tag):
    if tag["type"] == "int64":
        return {"intValue": str(tag["value"])}
    if tag["type"] == "bool":
        return {"boolValue": tag["value"]}
    return {"stringValue": tag["value"]}


def otlp_attributes(tags):
    return [{"key": t["key"], "value": otlp_value(t)} for t in tags]


def otlp_span(s):
    tags = [t for t in s["tags"] if t["key"] != "span.kind"]
    out = {"traceId": s["traceID"], "spanId": s["spanID"],
           "parentSpanId": s["references"][0]["spanID"] if s["references"] else "",
           "flags": 257, "name": s["operationName"]}
    if s["kind"]:
        out["kind"] = OTLP_KINDS[s["kind"]]
    out["startTimeUnixNano"] = str(s["startTime"] * 1000)
    out["endTimeUnixNano"] = str((s["startTime"] + s["duration"]) * 1000)
    out["attributes"] = otlp_attributes(tags)
    out["events"] = [{"timeUnixNano": str(log["timestamp"] * 1000),
                      "name": log["fields"][0]["value"],
                      "attributes": otlp_attributes(log["fields"][1:])} for log in s["logs"]]
    out["status"] = {}
    if "x-exporter" in s:
        out["x-exporter"] = s["x-exporter"]
    return out


def otlp_resource(process):
    attrs = [{"key": "service.name", "value": {"stringValue": process["serviceName"]}}]
    return {"attributes": attrs + otlp_attributes(process["tags"])}


def otlp_lines(doc, traces_per_line=5):
    """JSON Lines of OTLP documents: a line per batch of traces, a resource per run of spans
    of one service (so the spans keep their order)."""
    lines = []
    data = doc["data"]
    for i in range(0, len(data), traces_per_line):
        resource_spans = []
        for trace in data[i:i + traces_per_line]:
            for s in trace["spans"]:
                process = trace["processes"][s["processID"]]
                if not resource_spans or resource_spans[-1][0] is not process:
                    resource_spans.append((process, []))
                resource_spans[-1][1].append(otlp_span(s))
        line = {"resourceSpans": [{"resource": otlp_resource(p), "scopeSpans": [
            {"scope": {}, "spans": spans}]} for p, spans in resource_spans]}
        lines.append(json.dumps(line, separators=(",", ":")))
    return "\n".join(lines) + "\n"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--size-mb", type=float, default=10)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--traces-per-file", type=int, default=400)
    ap.add_argument("--otlp-out", help="also write the traces as OTLP JSON Lines here")
    args = ap.parse_args()
    os.makedirs(args.out, exist_ok=True)
    if args.otlp_out:
        os.makedirs(args.otlp_out, exist_ok=True)
    gen = Generator(args.seed, otlp_twin=bool(args.otlp_out))
    otlp_written = 0
    target = int(args.size_mb * 1_000_000)
    written = 0
    file_no = 0
    previous_ids = []
    while written < target:
        data = []
        for i in range(args.traces_per_file):
            # Every file after the first repeats one trace id of the file before it.
            dup = previous_ids and not args.otlp_out and (i == 0 or gen.rng.random() < 0.002)
            data.append(gen.trace(gen.rng.choice(previous_ids) if dup else None))
        previous_ids = [t["traceID"] for t in data[:20]]
        doc = {"data": data, "total": len(data), "limit": 0, "offset": 0, "errors": None}
        text = jaeger_text(doc) if args.otlp_out else json.dumps(doc, separators=(",", ":"))
        path = os.path.join(args.out, f"traces-{file_no:05d}.json")
        with open(path, "w") as f:
            f.write(text)
        written += len(text)
        if args.otlp_out:
            lines = otlp_lines(doc)
            with open(os.path.join(args.otlp_out, f"traces-{file_no:05d}.jsonl"), "w") as f:
                f.write(lines)
            otlp_written += len(lines)
        file_no += 1
    print(f"wrote {written} bytes in {file_no} files to {args.out}")
    if args.otlp_out:
        print(f"wrote {otlp_written} bytes in {file_no} files to {args.otlp_out}")


if __name__ == "__main__":
    main()
