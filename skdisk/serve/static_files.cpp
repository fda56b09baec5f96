/*
 * Serves a style sheet and a browser script that are compiled into the program as string
 * constants. static_file matches a name to one of two constant StaticFile records, each pairing a
 * content type with its text. The script waits until typing has paused for 250 ms, asks
 * /search.json and lists at most ten hits. It numbers its requests, and a reply is shown only
 * while its number is still the latest.
 */
#include "skdisk/serve/static_files.h"

#include <cstring>

namespace skdisk::serve {

namespace {

const char kStyle[] = R"(body{font-family:sans-serif;margin:0 auto;max-width:60em;padding:0 .8em;line-height:1.5}
header{display:flex;justify-content:space-between;padding:.5em 0;border-bottom:1px solid #ccc}
a{color:#0645ad}mark{background:#ffe066;color:#000}
form.search{display:flex;gap:.4em;margin:1em 0}form.search input{flex:1;font-size:1.1em;min-width:0}
form.narrow{display:flex;flex-wrap:wrap;gap:.5em;margin:.5em 0}
ol.hits li{margin:.4em 0;overflow-wrap:anywhere}.context{font-family:monospace;white-space:pre-wrap}
.date,.line,.condition{color:#555;font-size:.9em}
ol.text{font-family:monospace;white-space:pre-wrap;overflow-wrap:anywhere;padding-left:4em}
ol.text li:target{background:#eef}
table{border-collapse:collapse;width:100%}td,th{border-bottom:1px solid #ddd;padding:.2em .4em;text-align:left;overflow-wrap:anywhere}
dl.counts dt,dl.image dt,dl.file dt{font-weight:bold}.sha{font-family:monospace;overflow-wrap:anywhere}
ul.browse{columns:12em}
@media (max-width:40em){table{font-size:.85em}}
)";

// Search as you type: the JSON of the search, shown with text nodes only.
const char kSearchScript[] = R"('use strict';
(function () {
  var box = document.getElementById('q');
  var live = document.getElementById('live');
  if (!box || !live) return;
  var timer = null, asked = 0;
  function show(hits, query) {
    while (live.firstChild) live.removeChild(live.firstChild);
    hits.slice(0, 10).forEach(function (h) {
      var li = document.createElement('li');
      var a = document.createElement('a');
      a.href = '/file/' + h.file_id + '?q=' + encodeURIComponent(query) + '#L' + h.line;
      a.textContent = h.name;
      li.appendChild(a);
      li.appendChild(document.createTextNode(' ' + (h.date || '') + ' ' + (h.cut_before ? '\u2026' : '') + h.before));
      var m = document.createElement('mark');
      m.textContent = h.match;
      li.appendChild(m);
      li.appendChild(document.createTextNode(h.after + (h.cut_after ? '\u2026' : '')));
      live.appendChild(li);
    });
  }
  box.addEventListener('input', function () {
    clearTimeout(timer);
    var query = box.value;
    timer = setTimeout(function () {
      if (!query) return show([], query);
      var mine = ++asked;
      fetch('/search.json?q=' + encodeURIComponent(query))
        .then(function (r) { return r.ok ? r.json() : { hits: [] }; })
        .then(function (j) { if (mine === asked) show(j.hits, query); })
        .catch(function () {});
    }, 250);
  });
})();
)";

const StaticFile kStyleFile = {"text/css; charset=utf-8", kStyle};
const StaticFile kScriptFile = {"text/javascript; charset=utf-8", kSearchScript};

}  // namespace

// The match is exact: "Style.css" or "/style.css" gives nullptr. The records have static storage,
// so the caller must not free them.
const StaticFile* static_file(const std::string& name) {
  if (name == "style.css") return &kStyleFile;
  if (name == "search.js") return &kScriptFile;
  return nullptr;
}

}  // namespace skdisk::serve
