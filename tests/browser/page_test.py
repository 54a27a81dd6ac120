#!/usr/bin/env python3
"""The HTML page in a real browser (headless Chromium through chromedriver).

For the examples, a few real exports and an export with hostile names, vandrel writes its
page with --html; the test opens each page and checks: no console errors, the sections, the
summary figures and the end-points against Stats/cummulative_trace_stats.csv (traces,
end-points, the median and maximum of every end-point's root call), a tree and a histogram for
every end-point, a service map with a node per process, a row per process/operation, sorting
by a column, nothing run from the trace data, and a screenshot that is not blank. Screenshots
stay in WORK_DIR for people to look at.

    tests/browser/page_test.py VANDREL_BINARY WORK_DIR [REAL_EXPORTS_DIR]
"""
import base64
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import png  # noqa: E402
import webdriver  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
REAL_FILES = ["01-trainticket-mongo422-route.json", "09-otel-python-worker-200traces.json",
              "10-otel-python-outbox-worker-incomplete.json", "14-otel-java-python-cats-with-error.json"]
HOSTILE = {
    "front": "</script><script>window.pwned=1</script>",
    "back": "\\N\\G \"><img src=x onerror=window.pwned=2> \U0001F525",
    "rtl": "\u202e\u05e9\u05dc\u05d5\u05dd</style><b>",
    "cache": "cache' onmouseover='window.pwned=3",
}


class Checks:
    def __init__(self):
        self.passed = 0
        self.failed = []

    def check(self, ok, what):
        if ok:
            self.passed += 1
        else:
            self.failed.append(what)
            print("  FAILED:", what)


def hostile_export(path):
    def span(sid, parent, op, pid, kind, status=200):
        return {"traceID": "t1", "spanID": sid, "operationName": op,
                "references": [{"refType": "CHILD_OF", "traceID": "t1", "spanID": parent}]
                if parent else [],
                "startTime": 1700000000000000, "duration": 1000 + len(sid),
                "tags": [{"key": "span.kind", "type": "string", "value": kind},
                         {"key": "http.status_code", "type": "int64", "value": status}],
                "logs": [], "processID": pid}
    spans = [span("a", "", "in <i>", "p1", "server"), span("b", "a", "out", "p1", "client"),
             span("c", "b", HOSTILE["rtl"], "p2", "server", 500),
             span("d", "c", "get", "p2", "client"), span("e", "d", "get", "p3", "server")]
    doc = {"data": [{"traceID": "t1", "spans": spans, "processes": {
        "p1": {"serviceName": HOSTILE["front"], "tags": []},
        "p2": {"serviceName": HOSTILE["back"], "tags": []},
        "p3": {"serviceName": HOSTILE["cache"], "tags": []}}}],
        "total": 0, "limit": 0, "offset": 0, "errors": None}
    with open(path, "w", encoding="utf-8") as f:
        json.dump(doc, f, ensure_ascii=False)


def csv_facts(csv_path):
    """Traces, end-points, root calls and, per root call, the median and maximum of its
    depth-1 chain rows (as the page writes them: a decimal point)."""
    text = open(csv_path, encoding="utf-8").read()
    lines = text.split("\n")
    facts = {"roots": {}}
    for line in lines:
        if line.startswith("num_traces:; "):
            facts["traces"] = line.split("; ")[1]
        elif line.startswith("num_endpoints:; "):
            facts["endpoints"] = line.split("; ")[1]
        elif line.startswith("root_call_stats:; "):
            facts["root_calls"] = re.findall(r'\("((?:[^"\\]|\\.)*)", \d+\)', line)
        elif line.startswith("root_call:; "):  # a record of one trace
            facts["root_calls"] = [line[len("root_call:; "):]]
            facts.setdefault("traces", "1")
    if "endpoints" not in facts:
        facts["endpoints"] = "1"
    rows = {}
    section = None
    for line in lines:
        if line.startswith("Process; "):
            section = "process"
            continue
        if line.startswith("Process/Oper; "):
            section = "operation"
            continue
        if line.startswith("Call_chain; "):
            section = "chain"
            continue
        if not line:
            section = None if section != "chain" else section
            continue
        fields = line.split("; ")
        if section == "process":
            rows.setdefault("processes", []).append(fields[0])
        elif section == "operation":
            rows.setdefault("operations", []).append(fields)
        elif section == "chain" and len(fields) == 19:
            end_point, depth = fields[1], fields[4]
            if depth == "1" and end_point == fields[2]:
                facts["roots"].setdefault(end_point, []).append(
                    (fields[10].replace(",", "."), fields[12].replace(",", ".")))
    facts.update(rows)
    return facts


PAGE_FACTS = """
const q = (s, e) => Array.from((e || document).querySelectorAll(s));
const text = e => e ? e.textContent.trim() : null;
return {
  sections: q('main > section').map(s => s.id),
  traces: text(document.querySelector('[data-figure=traces]')),
  endpoints: text(document.querySelector('[data-figure=endpoints]')),
  endpointSections: q('details.endpoint[id^=ep-]').map(d => ({
    name: d.getAttribute('data-endpoint'),
    trees: q('svg.icicle', d).length,
    boxes: q('svg.icicle g.node', d).length,
    histograms: q(':scope > svg.histogram', d).length})),
  endpointRows: q('#endpoints-table tbody tr').map(r => Array.from(r.cells).map(c => c.textContent.trim())),
  mapNodes: q('#service-map svg g.node').length,
  mapEdges: q('#service-map svg g.edge').length,
  operationRows: q('#operations-table tbody tr').length,
  pwned: window.pwned === undefined ? null : String(window.pwned),
  csp: document.querySelector('meta[http-equiv=Content-Security-Policy]').content,
  script: document.querySelector('script').textContent,
  bodyText: document.body.textContent,
};
"""

SORT_TRACES = """
const th = document.querySelectorAll('#endpoints-table th')[1];
const column = () => Array.from(document.querySelectorAll('#endpoints-table tbody tr'))
    .map(r => parseFloat(r.cells[1].getAttribute('data-v')));
th.click();
const up = column();
th.click();
return [up, column(), th.getAttribute('aria-sort')];
"""


def check_page(browser, name, folder, checks, screenshot_path, hostile=False):
    page = os.path.join(folder, "report.html")
    print(f"== {name}: {page} ({os.path.getsize(page)} bytes)")
    browser.console()  # drop what earlier pages left
    started = time.time()
    browser.open(page)
    load_ms = browser.run("return performance.getEntriesByType('navigation')[0].loadEventEnd")
    print(f"  opened in {time.time() - started:.2f} s (load event at {load_ms:.0f} ms)")
    problems = [e for e in browser.console() if e.get("level") in ("SEVERE", "WARNING")]
    checks.check(not problems, f"{name}: console clean ({problems[:3]})")

    facts = csv_facts(os.path.join(folder, "Stats", "cummulative_trace_stats.csv"))
    got = browser.run(PAGE_FACTS)
    checks.check(got["sections"] == ["summary", "service-map", "end-points", "trees", "operations"],
                 f"{name}: sections {got['sections']}")
    checks.check(got["traces"] == facts["traces"],
                 f"{name}: traces {got['traces']} against the CSV's {facts['traces']}")
    checks.check(got["endpoints"] == facts["endpoints"],
                 f"{name}: end-points {got['endpoints']} against the CSV's {facts['endpoints']}")
    sections = got["endpointSections"]
    checks.check(len(sections) == int(facts["endpoints"]),
                 f"{name}: {len(sections)} end-point sections for {facts['endpoints']} end-points")
    for s in sections:
        checks.check(s["trees"] >= 1 and s["boxes"] >= 1 and s["histograms"] == 1,
                     f"{name}: end-point {s['name']!r} has a tree and a histogram ({s})")
    rows = {r[0]: r for r in got["endpointRows"]}
    for root in facts.get("root_calls", []):
        root = root.replace('\\"', '"').replace("\\\\", "\\")
        checks.check(root in rows, f"{name}: end-point {root!r} in the table")
        if root in rows and len(facts["roots"].get(root, [])) == 1:
            median, maximum = facts["roots"][root][0]
            checks.check(rows[root][4] == median and rows[root][5] == maximum,
                         f"{name}: {root!r} median/max {rows[root][4:6]} against the CSV's "
                         f"{[median, maximum]}")
    checks.check(got["mapNodes"] == len(facts.get("processes", [])),
                 f"{name}: {got['mapNodes']} services on the map, "
                 f"{len(facts.get('processes', []))} processes in the CSV")
    checks.check(got["operationRows"] == len(facts.get("operations", [])),
                 f"{name}: {got['operationRows']} process/operation rows, "
                 f"{len(facts.get('operations', []))} in the CSV")
    digest = base64.b64encode(hashlib.sha256(got["script"].encode()).digest()).decode()
    checks.check(f"'sha256-{digest}'" in got["csp"],
                 f"{name}: the page's policy names its script (sha256-{digest}; update "
                 f"page_content_security_policy in src/stats/file/html/page_assets.cpp)")
    up, down, state = browser.run(SORT_TRACES)
    checks.check(up == sorted(up) and down == sorted(down, reverse=True) and state == "descending",
                 f"{name}: sorting the end-points by traces ({up} / {down})")
    if hostile:
        checks.check(got["pwned"] is None, f"{name}: nothing from the trace data ran ({got['pwned']})")
        for key, value in HOSTILE.items():
            checks.check(value in got["bodyText"], f"{name}: the name {key!r} shows as text")

    browser.run("window.scrollTo(0, 0)")
    shot = browser.screenshot()
    with open(screenshot_path, "wb") as f:
        f.write(shot)
    colours, covered = png.colour_figures(shot)
    checks.check(colours >= 50 and covered > 0.05,
                 f"{name}: screenshot not blank ({colours} colours, {covered:.0%} not white)")


def run_vandrel(binary, folder, *args):
    result = subprocess.run([binary, "--html", *args, folder], capture_output=True, text=True)
    if result.returncode != 0:
        raise RuntimeError(f"vandrel failed on {folder}: {result.stderr}")


def main():
    binary, work = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    real = sys.argv[3] if len(sys.argv) > 3 else os.path.join(ROOT, "..", "shared", "data", "real")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    cases = []
    examples = os.path.join(work, "examples")
    shutil.copytree(os.path.join(ROOT, "examples", "traces"), examples,
                    ignore=shutil.ignore_patterns("Stats", "Traces", "CallChain", "report.*"))
    run_vandrel(binary, examples, "--caching-process", "redis-cache")
    cases.append(("examples", examples, False))
    for name in REAL_FILES:
        source = os.path.join(real, name)
        if not os.path.exists(source):
            print(f"(no real export {source})")
            continue
        folder = os.path.join(work, name[:-5])
        os.makedirs(folder)
        shutil.copy(source, folder)
        try:
            run_vandrel(binary, folder)
        except RuntimeError as e:  # an export vandrel refuses is no case for the page
            print(f"(skipped: {e})")
            continue
        cases.append((name[:-5], folder, False))
    hostile = os.path.join(work, "hostile")
    os.makedirs(hostile)
    hostile_export(os.path.join(hostile, "hostile.json"))
    run_vandrel(binary, hostile, "--caching-process", HOSTILE["cache"])
    cases.append(("hostile", hostile, True))

    checks = Checks()
    browser = webdriver.Browser()
    try:
        for name, folder, is_hostile in cases:
            check_page(browser, name, folder, checks, os.path.join(work, name + ".png"), is_hostile)
    finally:
        browser.close()
    print(f"browser checks: {checks.passed} passed, {len(checks.failed)} failed")
    return 1 if checks.failed else 0


if __name__ == "__main__":
    sys.exit(main())
