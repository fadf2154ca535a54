// The operator page, the three OBS widgets (card, tally, status) and the waiting worker. Every page is
// one document with its own style and script; the scripts are plain inline ones, which the server's
// content security policy lets run by their hashes.
#include "app/stream/pages/overlay_pages.h"

#include "app/stream/server/obs_scene.h"

using namespace Qt::Literals::StringLiterals;

namespace tandrel::overlay_pages {

namespace {

// What every widget runs: the demo switch, the socket to /ws with its growing reconnect delay, and the
// pause while OBS hides the source. `render` is the page's own, given each decoded message.
const char kWidgetSocket[] = R"JS(
(function () {
  var render = window.tdRender;
  if (/(?:^\?|&)demo(?:=|&|$)/.test(location.search)) {
    window.tdDemo.forEach(render);
    return;
  }
  var socket = null, delay = 500, pending = null, stopped = false;
  function schedule() {
    if (stopped || pending !== null) return;
    var wait = delay;
    delay = Math.min(delay * 2, 10000);
    pending = setTimeout(function () { pending = null; connect(); }, wait);
  }
  function connect() {
    if (stopped) return;
    var s = new WebSocket((location.protocol === 'https:' ? 'wss:' : 'ws:') + '//' + location.host + '/ws');
    socket = s;
    s.onopen = function () { delay = 500; };
    s.onmessage = function (event) {
      var message;
      try { message = JSON.parse(event.data); } catch (e) { return; }
      if (message && typeof message === 'object') render(message);
    };
    s.onclose = function () { if (socket === s) socket = null; schedule(); };
    s.onerror = function () { try { s.close(); } catch (e) {} };
  }
  document.addEventListener('obsSourceVisibleChanged', function (event) {
    var d = event.detail, visible = d && typeof d.visible === 'boolean' ? d.visible
        : (typeof event.visible === 'boolean' ? event.visible : true);
    if (!visible) {
      stopped = true;
      if (pending !== null) { clearTimeout(pending); pending = null; }
      if (socket) { var s = socket; socket = null; s.close(); }
    } else if (stopped) {
      stopped = false;
      delay = 500;
      connect();
    }
  });
  connect();
})();
)JS";

// Text from a message, escaped for markup.
const char kEscape[] = R"JS(
function tdEsc(value) {
  return String(value).replace(/[&<>"']/g, function (c) {
    return {'&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;'}[c];
  });
}
function tdHas(value) { return value !== undefined && value !== null && value !== ''; }
)JS";

// Joins one widget's parts into a complete page. The order inside the single script element
// matters: kEscape comes first so that tdEsc and tdHas exist, then the page's own script sets
// window.tdRender and window.tdDemo, and kWidgetSocket comes last because it reads both as soon as
// it runs. With ?demo in the address it feeds the samples to tdRender and returns before opening a
// socket. Otherwise failed connections are retried after 500, 1000, 2000, 4000, 8000 and then
// 10000 ms, and an opened socket puts the delay back to 500.
QString widgetPage(const QString &title, const char *style, const char *body, const char *script)
{
    // The four arguments go in unescaped, so each must already be valid for its place. The page's
    // style follows the shared rules and so can override them. The body stands before the script
    // because the scripts look up elements by id while the page is still loading. The char arrays
    // hold characters such as the em dash, hence fromUtf8.
    return u"<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>"_s + title
        + u"</title>\n<style>\nhtml, body { margin: 0; padding: 0; background: transparent; overflow: hidden; }\n"
          u"body { font-family: 'Segoe UI', 'Helvetica Neue', Arial, sans-serif; color: #f4f4f8; }\n"_s
        + QString::fromUtf8(style) + u"</style>\n</head>\n<body>\n"_s + QString::fromUtf8(body) + u"<script>"_s
        + QString::fromUtf8(kEscape) + QString::fromUtf8(script) + QString::fromUtf8(kWidgetSocket)
        + u"</script>\n</body>\n</html>\n"_s;
}

}  // namespace

// The card stays hidden until the first commit message, and other kinds are ignored. Each commit
// rewrites every field, so nothing of the previous card is left when the new one lacks a value: a
// missing price becomes a dash without the "est." mark, a missing label hides the tag, and a
// missing imageUrl removes the picture. Set and number are joined from what is there: "Magic 2010"
// with "146" gives "Magic 2010 #146", and the number alone gives "#146".
QString cardWidgetPage()
{
    // Sizes are in vw, so they follow the source's width: at 800 px the name is 48 px high and the
    // picture box 101.6 px wide. The min-width of 0 on #text lets a long name shrink to an
    // ellipsis instead of pushing the price out. Values are set through innerHTML, so message text
    // must pass tdEsc first. A picture that fails to load is hidden by the error listener, and the
    // next commit with an imageUrl shows it again.
    return widgetPage(u"Tandrel — Card"_s, R"CSS(
#card { position: fixed; left: 2vw; right: 2vw; bottom: 2vw; display: flex; align-items: center; gap: 2.4vw;
  padding: 2vw 2.6vw; border-radius: 2.6vw; background: rgba(16, 17, 26, 0.9); box-shadow: 0 0.8vw 2.4vw rgba(0, 0, 0, 0.45); }
#card.hidden { display: none; }
#pic { width: 12.7vw; height: 12.7vw; object-fit: contain; border-radius: 1vw; flex: none; }
#pic.hidden { display: none; }
#text { flex: 1; min-width: 0; }
#name { font-size: 6vw; font-weight: 700; white-space: nowrap; overflow: hidden; text-overflow: ellipsis; }
#setline { font-size: 3.4vw; color: #b9bccb; white-space: nowrap; overflow: hidden; text-overflow: ellipsis; }
#tag { display: inline-block; margin-top: 0.6vw; font-size: 2.7vw; padding: 0.2vw 1.2vw; border-radius: 1vw;
  background: #9184d9; color: #fff; }
#tag.hidden { display: none; }
#price { font-size: 7.3vw; font-weight: 800; font-variant-numeric: tabular-nums; white-space: nowrap; }
#price .est { font-size: 3vw; font-weight: 500; color: #b9bccb; margin-left: 0.8vw; }
)CSS",
        R"HTML(<div id="card" class="hidden"><img id="pic" class="hidden" alt=""><div id="text"><div id="name"></div>
<div id="setline"></div><span id="tag" class="hidden"></span></div><div id="price"></div></div>
)HTML",
        R"JS(
window.tdRender = function (m) {
  if (!m || m.kind !== 'commit') return;
  var pic = document.getElementById('pic');
  if (typeof m.imageUrl === 'string' && m.imageUrl !== '') { pic.src = m.imageUrl; pic.className = ''; }
  else { pic.removeAttribute('src'); pic.className = 'hidden'; }
  document.getElementById('name').innerHTML = tdHas(m.name) ? tdEsc(m.name) : '';
  var parts = [];
  if (tdHas(m.set)) parts.push(tdEsc(m.set));
  if (tdHas(m.number)) parts.push('#' + tdEsc(m.number));
  document.getElementById('setline').innerHTML = parts.join(' ');
  var tag = document.getElementById('tag');
  if (tdHas(m.label)) { tag.innerHTML = tdEsc(m.label); tag.className = ''; }
  else { tag.innerHTML = ''; tag.className = 'hidden'; }
  document.getElementById('price').innerHTML = tdHas(m.price)
      ? tdEsc(m.price) + (m.priceIsEstimate === true ? '<span class="est">est.</span>' : '') : '—';
  document.getElementById('card').className = '';
};
document.getElementById('pic').addEventListener('error', function () { this.className = 'hidden'; });
window.tdDemo = [{kind: 'commit', name: 'Lightning Bolt', set: 'Magic 2010', number: '146', label: 'Rare',
  price: '$2.34', priceIsEstimate: false}];
)JS");
}

// The count and the rows live in the page's own variables, so reloading the page starts them again
// from zero. Each commit message received adds one, even if it repeats a card or has no name. The
// newest row is put first and the list is cut to eight: after the ninth commit the count shows 9
// while the oldest row is gone.
QString tallyWidgetPage()
{
    // tdRows keeps the plain strings and tdEsc is applied only when the rows are drawn; escaping
    // on storage as well would show entities such as &amp; as text. The whole list is redrawn on
    // each commit. The name column shrinks with an ellipsis while the price keeps its full width.
    // The demo samples run through the same path, leaving a count of 3 with Charizard on top.
    return widgetPage(u"Tandrel — Tally"_s, R"CSS(
#tally { margin: 2vw; padding: 2.4vw 3vw; border-radius: 2.6vw; background: rgba(16, 17, 26, 0.9);
  box-shadow: 0 0.8vw 2.4vw rgba(0, 0, 0, 0.45); }
#line { font-size: 6.5vw; }
#count { font-size: 9.5vw; font-weight: 800; font-variant-numeric: tabular-nums; }
#rows { margin-top: 1.2vw; }
.row { display: flex; gap: 2vw; font-size: 6.2vw; line-height: 1.25; }
.row .n { flex: 1; min-width: 0; white-space: nowrap; overflow: hidden; text-overflow: ellipsis; }
.row .p { font-weight: 700; text-align: right; white-space: nowrap; font-variant-numeric: tabular-nums; }
)CSS",
        R"HTML(<div id="tally"><div id="line">Cards this session: <b id="count">0</b></div><div id="rows"></div></div>
)HTML",
        R"JS(
var tdCount = 0, tdRows = [];
window.tdRender = function (m) {
  if (!m || m.kind !== 'commit') return;
  tdCount += 1;
  tdRows.unshift({name: tdHas(m.name) ? String(m.name) : '', price: tdHas(m.price) ? String(m.price) : '—'});
  if (tdRows.length > 8) tdRows.length = 8;
  document.getElementById('count').innerHTML = String(tdCount);
  document.getElementById('rows').innerHTML = tdRows.map(function (r) {
    return '<div class="row"><span class="n">' + tdEsc(r.name) + '</span><span class="p">' + tdEsc(r.price) + '</span></div>';
  }).join('');
};
window.tdDemo = [{kind: 'commit', name: 'Lightning Bolt', price: '$2.34'}, {kind: 'commit', name: 'Sol Ring', price: '$1.10'},
  {kind: 'commit', name: 'Charizard', price: '$18.00'}];
)JS");
}

// Unlike the other two widgets, this one redraws on any message: "hit" gives Locked, "commit"
// gives Committed, and every other kind falls back to Scanning. The look counter is added only
// when both looks and looksNeeded are present, and zero counts as present. The demo message
// therefore reads "Locked · look 1 of 2". No timer resets the pill, so its text stays until the
// next message.
QString statusWidgetPage()
{
    // The pill's starting text in the markup is what shows before any message arrives. The script
    // replaces the whole className, so a further class put on #pill in the markup would be lost at
    // the first message.
    return widgetPage(u"Tandrel — Status"_s, R"CSS(
#wrap { display: flex; justify-content: center; padding: 2vw; }
#pill { font-size: 6.5vw; font-weight: 700; padding: 1.4vw 4vw; border-radius: 6vw; background: rgba(16, 17, 26, 0.9);
  box-shadow: 0 0.8vw 2.4vw rgba(0, 0, 0, 0.45); white-space: nowrap; }
#pill.locked { color: #5bd39a; }
)CSS",
        R"HTML(<div id="wrap"><div id="pill">Scanning...</div></div>
)HTML",
        R"JS(
window.tdRender = function (m) {
  if (!m) return;
  var label = m.kind === 'hit' ? 'Locked' : (m.kind === 'commit' ? 'Committed' : 'Scanning...');
  if (m.looks !== undefined && m.looks !== null && m.looksNeeded !== undefined && m.looksNeeded !== null)
    label += ' · look ' + tdEsc(m.looks) + ' of ' + tdEsc(m.looksNeeded);
  var pill = document.getElementById('pill');
  pill.innerHTML = label;
  pill.className = m.kind === 'hit' ? 'locked' : '';
};
window.tdDemo = [{kind: 'hit', looks: 1, looksNeeded: 2}];
)JS");
}

// Widget and OBS links are built from base, while the WebSocket line uses port with a fixed
// 127.0.0.1. Nothing here compares the two, so the caller must pass values that belong together.
// The widgets do not read that line: their script builds its address from location.host.
QString indexPage(const QUrl &base, quint16 port)
{
    const QString root = base.toString(QUrl::StripTrailingSlash);
    // Serves both element text and href values. toHtmlEscaped leaves apostrophes alone, so the
    // attributes must stay in double quotes.
    const auto esc = [](const QString &text) { return text.toHtmlEscaped(); };
    // The name goes in as markup, unescaped, while the address is escaped. The "copy" class is
    // what the click script at the end of the page looks for.
    const auto section = [&](const QString &name, const QString &path) {
        return u"<section><h2>"_s + name + u"</h2><p>Paste this into an OBS Browser Source.</p><code class=\"copy\">"_s
            + esc(root + path) + u"</code></section>\n"_s;
    };
    // Stays empty if there are no canvases; the instructions around it are still shown.
    QString canvases;
    for (const ObsCanvas &canvas : obs_scene::obsCanvases()) {
        // Both profile files sit in a folder named after the canvas id, while the scene collection
        // lies directly under /obs/. These paths must match what the server answers. Only HTML
        // escaping is applied later, so the id and the file name must already be fit for a URL.
        const QString folder = root + u"/obs/"_s + canvas.id;
        canvases += u"<p class=\"canvas\"><b>"_s + esc(canvas.label) + u"</b> — profile folder: <a href=\""_s
            + esc(folder + u"/basic.ini"_s) + u"\">basic.ini</a>, <a href=\""_s + esc(folder + u"/service.json"_s)
            + u"\">service.json</a> · scene collection: <a href=\""_s
            + esc(root + u"/obs/"_s + canvas.collectionFileName()) + u"\">"_s + esc(canvas.collectionFileName())
            + u"</a></p>\n"_s;
    }
    // Literal text here is already markup, which is why the menu arrows are written as &gt;. The
    // advice to start Tandrel first fits how service workers behave: one can answer for a closed
    // server only after a page has loaded and installed it. The closing script runs at once, so it
    // must follow the code boxes. A click selects a box's text but does not copy it. Neither base
    // nor port goes into the script, so its hash does not vary with them.
    return u"<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Tandrel Stream "
           u"Widgets</title>\n"
           u"<style>\n"
           u"body { margin: 0; padding: 32px 40px; background: #0d0e16; color: #e8e9f0; font: 15px/1.5 'Segoe UI', "
           u"Arial, sans-serif; }\n"
           u"h1 { margin: 0 0 4px; font-size: 26px; } h2 { margin: 28px 0 6px; font-size: 18px; color: #9184d9; }\n"
           u".note { color: #8a8d99; margin: 0 0 12px; } p { margin: 4px 0; max-width: 860px; }\n"
           u"code { display: inline-block; margin-top: 6px; padding: 8px 12px; border-radius: 8px; background: "
           u"#1b1d2a;\n"
           u"  color: #5bd39a; font: 14px ui-monospace, Menlo, Consolas, monospace; cursor: text; user-select: all; }\n"
           u"a { color: #8fb8ff; }\n"
           u"</style>\n</head>\n<body>\n<h1>Tandrel Stream Widgets</h1>\n"
           u"<p class=\"note\">Operator page — this is not shown on stream.</p>\n"_s
        + section(u"Card"_s, u"/widget/card"_s) + section(u"Tally"_s, u"/widget/tally"_s)
        + section(u"Status"_s, u"/widget/status"_s)
        + u"<section><h2>OBS, pre-wired</h2><p><b>The first time, start Tandrel before OBS.</b> Once OBS has shown a "
          u"Tandrel page, either one can open first: the page waits for Tandrel by itself. Two imports and the three "
          u"widgets float in place. <b>First the profile</b> (it sets the canvas): make a folder named what you want "
          u"the profile called, save <b>basic.ini</b> (and <b>service.json</b>, Whatnot's WHIP with empty fields) into "
          u"it, then Profile &gt; Import, pick that folder, and pick the profile in the Profile menu. <b>Then</b> "
          u"Scene "
          u"Collection &gt; Import, add the .json, Import, and pick it in the Scene Collection menu. Whatnot: Settings "
          u"&gt; Stream &gt; Service = WHIP; its Show Tools page fills the server and token when you go live. Where "
          u"each widget sits is a guess until Whatnot's own buttons are measured — drag them.</p>\n"_s
        + canvases
        + u"</section>\n<section><h2>Placing them</h2><p>Each widget is sized by its Browser Source's width alone: "
          u"make "
          u"the source wider and everything in it grows. Add <b>?demo</b> to a widget URL to see sample content while "
          u"you size and position it, then take it off.</p></section>\n"
          u"<section><h2>WebSocket</h2><p>What every widget above connects to. Not for OBS.</p><code class=\"copy\">"_s
        + esc(u"ws://127.0.0.1:"_s + QString::number(port) + u"/ws"_s)
        + u"</code></section>\n<script>\n"
          u"document.querySelectorAll('code.copy').forEach(function (box) {\n"
          u"  box.addEventListener('click', function () { window.getSelection().selectAllChildren(box); });\n"
          u"});\n</script>\n</body>\n</html>\n"_s;
}

// Returns the script of a service worker, not a page. It handles navigations only and tries the
// network first; the waiting page is used when the fetch itself fails, so an HTTP error such as
// 404 still reaches the browser unchanged. The waiting page keeps the address that was asked for,
// so its reload opens the wanted widget.
QString waitingWorker()
{
    // The waiting page asks for /sw.js one second after each failed try, so tries do not overlap.
    // That path must go on answering with success, or the page would never reload, and no-store
    // keeps a cached copy from passing for a running server. skipWaiting and clients.claim let a
    // new worker take over pages that are already open. The waiting text is left out when
    // window.obsstudio exists, so inside OBS the page stays transparent and empty.
    return QString::fromUtf8(
        R"JS(// Keeps this server's pages alive while the program is closed: a page that cannot be loaded is
// answered with a waiting page that reloads itself once the program answers again.
var WAITING = '<!doctype html><html lang="en"><head><meta charset="utf-8"><title>Tandrel</title>' +
  '<style>html, body { margin: 0; background: transparent; }' +
  ' #wait { padding: 24px; color: #8a8d99; font: 16px "Segoe UI", Arial, sans-serif; }</style></head>' +
  '<body><div id="wait"></div><script>' +
  'if (!window.obsstudio) document.getElementById("wait").textContent = "Waiting for Tandrel to open...";' +
  'function tdRetry() { setTimeout(function () {' +
  ' fetch("/sw.js", {cache: "no-store"}).then(function (r) { if (r.ok) location.reload(); else tdRetry(); }, tdRetry);' +
  '}, 1000); }' +
  'tdRetry();' +
  '</scr' + 'ipt></body></html>';
self.addEventListener('install', function () { self.skipWaiting(); });
self.addEventListener('activate', function (event) { event.waitUntil(self.clients.claim()); });
self.addEventListener('fetch', function (event) {
  if (event.request.mode !== 'navigate') return;
  event.respondWith(fetch(event.request).catch(function () {
    return new Response(WAITING, {headers: {'content-type': 'text/html; charset=utf-8', 'cache-control': 'no-store'}});
  }));
});
)JS");
}

}  // namespace tandrel::overlay_pages
