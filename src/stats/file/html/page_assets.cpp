/*
 * Returns the page's constant text as views of string literals, which stay valid for the whole
 * run. The pieces depend on each other and on the markup made elsewhere: the style sheet and
 * script select by class names and attributes that the table and chart writers emit, the policy
 * carries a digest of the script, and the chart overlays refer to the patterns by id. A change to
 * one of them usually needs a matching change in its partner.
 */
#include "stats/file/html/page_assets.h"

namespace vandrel {

// Several rules rely on the structure of the markup. The icicle outline applies to
// rect:first-child, which is the fill of a box, and .repaired has no fill so that the duration
// colour shows through its dashed frame. The arrows in table headings follow the aria-sort
// attribute set by the script. content-visibility lets the browser put off rendering end-points
// that are off screen, with 900px as the assumed height until then.
std::string_view page_style() {
  return R"css(
:root{color-scheme:light}
body{margin:0;background:#f4f5f7;color:#212529;font:14px/1.45 system-ui,-apple-system,"Segoe UI",Roboto,"DejaVu Sans",Arial,sans-serif}
header{background:#1f2d3d;color:#fff;padding:12px 24px}
header h1{margin:0;font-size:20px;font-weight:600}
header p{margin:2px 0 0;color:#ced4da;font-size:13px;overflow-wrap:anywhere}
nav{background:#fff;border-bottom:1px solid #dee2e6;padding:6px 24px;position:sticky;top:0;z-index:2}
nav a{margin-right:16px;color:#1c7ed6;text-decoration:none}
main{max-width:1240px;margin:0 auto;padding:4px 20px 40px}
section{background:#fff;border:1px solid #dee2e6;border-radius:6px;padding:10px 18px 14px;margin:16px 0}
h2{font-size:18px;margin:4px 0 8px}
h4{font-size:13px;margin:10px 0 4px;color:#495057}
p.note{color:#495057;margin:4px 0 8px;max-width:95ch}
dl.summary{display:grid;grid-template-columns:repeat(auto-fill,minmax(210px,1fr));gap:10px 18px;margin:0}
dl.summary dt{color:#6c757d;font-size:12px}
dl.summary dd{margin:0;font-size:18px;font-weight:600;overflow-wrap:anywhere}
dl.summary dd.note{font-size:12px;font-weight:400;color:#6c757d}
dl.summary div.folder{grid-column:1/-1}
dl.summary div.time-range,dl.summary div.caching{grid-column:span 2}
dl.summary div.folder dd,dl.summary div.time-range dd[data-figure],dl.summary div.caching dd[data-figure]{font-size:14px}
table{border-collapse:collapse;width:100%;font-size:13px}
th,td{padding:3px 8px;border-bottom:1px solid #e9ecef;text-align:left;vertical-align:top}
th{background:#f1f3f5;cursor:pointer;user-select:none;white-space:nowrap}
th[aria-sort=ascending]::after{content:" \25B2"}
th[aria-sort=descending]::after{content:" \25BC"}
td.num{text-align:right;font-variant-numeric:tabular-nums;white-space:nowrap}
tbody tr:nth-child(even){background:#fafbfc}
td a{color:#1c7ed6;text-decoration:none}
.map{overflow:auto;max-height:900px;border:1px solid #e9ecef;border-radius:4px;padding:4px}
.tree{overflow-x:auto}
svg text{font-family:system-ui,-apple-system,"Segoe UI",Roboto,"DejaVu Sans",Arial,sans-serif;unicode-bidi:isolate}
svg.icicle text{font-size:11px;fill:#212529}
svg.icicle text.light{fill:#fff}
svg.icicle g.node:hover rect:first-child{stroke:#000;stroke-width:2}
svg .repaired{fill:none;stroke:#1864ab;stroke-width:4;stroke-dasharray:5 3}
svg.icicle rect:first-child{stroke:#fff;stroke-width:1}
svg.histogram rect,svg.histogram .bars{fill:#4c6ef5}
svg.histogram rect:hover{fill:#364fc7}
svg.histogram .axis{stroke:#868e96;fill:none}
svg.histogram text,svg.legend text{font-size:10px;fill:#495057}
details.endpoint{border-top:1px solid #dee2e6;padding:6px 0}
#operations,details.endpoint{content-visibility:auto;contain-intrinsic-size:auto 900px}
details.endpoint>summary{font-size:15px;font-weight:600;cursor:pointer}
details.endpoint>summary .count{font-weight:400;color:#6c757d;font-size:13px;margin-left:8px}
details.latency>summary{cursor:pointer;color:#1c7ed6}
ul.classes,ul.marks{list-style:none;padding:0;display:flex;flex-wrap:wrap;gap:4px 18px;margin:6px 0}
ul.marks svg{vertical-align:middle;margin-right:6px}
.swatch{display:inline-block;width:22px;height:12px;border:2px solid;margin-right:6px;vertical-align:middle;border-radius:3px}
.legend-row{display:flex;flex-wrap:wrap;align-items:center;gap:4px 18px}
button{font:inherit;font-size:12px;padding:2px 10px;margin-right:6px;cursor:pointer}
footer{color:#868e96;font-size:12px;text-align:center;padding:12px}
bdi{unicode-bidi:isolate}
)css";
}

// Sorting reads data-v where a cell has it and lower-cased text otherwise. "inf" is handled by
// name because parseFloat does not know it, and an empty value becomes -Infinity. Numbers are
// compared with < and > instead of subtracted, as Infinity minus Infinity would be NaN. The first
// click on a heading sorts ascending, the next one descending; appending the fragment moves the
// existing rows, it does not copy them. Buttons with data-fold open or close every element matched
// by their data-target selector.
std::string_view page_script() {
  return R"js(
(function () {
  "use strict";
  function value(cell) {
    var v = cell.getAttribute("data-v");
    if (v === null) return cell.textContent.trim().toLowerCase();
    if (v === "inf") return Infinity;
    var n = parseFloat(v);
    return isNaN(n) ? -Infinity : n;
  }
  function sortBy(table, th, index) {
    var ascending = th.getAttribute("aria-sort") !== "ascending";
    var heads = table.tHead.rows[0].cells;
    for (var k = 0; k < heads.length; k++) heads[k].removeAttribute("aria-sort");
    th.setAttribute("aria-sort", ascending ? "ascending" : "descending");
    var body = table.tBodies[0];
    var rows = Array.prototype.slice.call(body.rows);
    rows.sort(function (x, y) {
      var a = value(x.cells[index]), b = value(y.cells[index]);
      var r = typeof a === "number" && typeof b === "number"
        ? (a < b ? -1 : a > b ? 1 : 0)
        : String(a).localeCompare(String(b));
      return ascending ? r : -r;
    });
    var fragment = document.createDocumentFragment();
    rows.forEach(function (r) { fragment.appendChild(r); });
    body.appendChild(fragment);
  }
  document.querySelectorAll("table.sortable").forEach(function (table) {
    Array.prototype.forEach.call(table.tHead.rows[0].cells, function (th, index) {
      th.tabIndex = 0;
      th.addEventListener("click", function () { sortBy(table, th, index); });
      th.addEventListener("keydown", function (e) {
        if (e.key === "Enter" || e.key === " ") { e.preventDefault(); sortBy(table, th, index); }
      });
    });
  });
  document.querySelectorAll("button[data-fold]").forEach(function (button) {
    button.addEventListener("click", function () {
      var open = button.getAttribute("data-fold") === "open";
      document.querySelectorAll(button.getAttribute("data-target")).forEach(function (d) {
        d.open = open;
      });
    });
  });
})();
)js";
}

// Everything not listed is refused by default-src 'none'. The digest covers the exact bytes
// between the script tags, including the line break right after the opening of the raw string, so
// any edit of page_script(), even of white space, needs a new digest here; otherwise the browser
// refuses the script, and sorting and the fold buttons stop working.
std::string_view page_content_security_policy() {
  return "default-src 'none'; style-src 'unsafe-inline'; img-src data:; "
         "script-src 'sha256-MPNmhTzOZATIrJvuz59gjY6fjp//8ziULQGzgRb7oKA='";
}

// Has to be in the same document as the charts, since url(#hatch-cache) and url(#hatch-revisit)
// are looked up there. The svg has no size and is out of the flow, so it takes no room. The
// pattern units are those of the user space, which keeps stripes and dots the same size in wide
// and narrow boxes, and the partly transparent black leaves the duration colour visible. Stripes
// and dots can be told apart when a box has both.
std::string_view page_svg_patterns() {
  return R"svg(<svg width="0" height="0" style="position:absolute" aria-hidden="true"><defs><pattern id="hatch-cache" width="6" height="6" patternUnits="userSpaceOnUse" patternTransform="rotate(45)"><rect width="2.2" height="6" fill="#000" fill-opacity="0.38"/></pattern><pattern id="hatch-revisit" width="7" height="7" patternUnits="userSpaceOnUse"><circle cx="3.5" cy="3.5" r="1.4" fill="#000" fill-opacity="0.6"/></pattern></defs></svg>)svg";
}

}  // namespace vandrel
