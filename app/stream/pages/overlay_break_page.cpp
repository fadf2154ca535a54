// The break board: the seller's control page for a stream break (set-up form with the spot generator and
// the hand arranger, the running board, the live-sale screen read and its area picker) with the hit
// tracker panel below it. It follows the stage socket's "break", "watch" and "hits" messages and changes
// the program only through the guarded break routes. Spot labels, buyers, card names and sale lines come
// from outside: every one of them is put in as text, never as markup.
#include "app/stream/pages/overlay_pages.h"

namespace tandrel::overlay_pages {

namespace {

// Holds a complete HTML page, with its styles and script, as one constant, and hands it out as a
// string through breakBoardPage. In the browser, the socket's messages go through onBreak, onWatch
// and onHits into the shared variables brk, watch and hits, and the draw functions rebuild the
// view from those. Clicks go the other way: they post an operation and leave the view to the next
// message. The set-up form, the arranger and the tier table keep local drafts until they are
// posted. The script wires its controls first and connects last, because a message may use any of
// that state.
const char kBreakPage[] = R"HTML(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Tandrel Break</title>
<style>
html, body { margin: 0; padding: 0; background: #14151d; color: #ecedf2; }
body { font-family: 'Segoe UI', 'Helvetica Neue', Arial, sans-serif; font-size: 14px; }
main { max-width: 860px; margin: 0 auto; padding: 12px 14px 40px; }
h1 { font-size: 20px; margin: 6px 0 12px; }
h2 { font-size: 16px; margin: 0 0 8px; }
h3 { font-size: 14px; margin: 0 0 6px; }
section, .box { background: #1c1d27; border: 1px solid #2b2d3a; border-radius: 8px; padding: 10px 12px; margin: 0 0 12px; }
.box .box { background: #22232e; }
label { display: block; margin: 6px 0 2px; color: #b9bccb; }
label.inline { display: inline-flex; align-items: center; gap: 4px; margin: 0 10px 0 0; color: #ecedf2; }
input, select, textarea, button { font: inherit; color: inherit; }
input[type=text], input[type=number], select, textarea { background: #101119; border: 1px solid #343747; border-radius: 5px; padding: 4px 6px; }
input[type=text] { width: 100%; box-sizing: border-box; }
textarea { width: 100%; box-sizing: border-box; min-height: 120px; font-family: ui-monospace, 'DejaVu Sans Mono', monospace; font-size: 12px; }
button { background: #2c2f3e; border: 1px solid #3c4054; border-radius: 5px; padding: 4px 10px; cursor: pointer; }
button:disabled { opacity: 0.45; cursor: default; }
button.main { background: #4b3fb0; border-color: #6357cf; font-weight: 600; }
.note { color: #8a8d99; font-size: 12px; margin: 4px 0; }
.hidden { display: none !important; }
.line { display: flex; align-items: center; gap: 8px; flex-wrap: wrap; margin: 6px 0; }
.grow { flex: 1; min-width: 0; }
.hl { color: #5bd39a; }
.dim { color: #8a8d99; }
/* the running board */
#heading { display: flex; justify-content: space-between; align-items: baseline; gap: 10px; }
#nowLine { color: #5bd39a; margin: 0 0 10px; }
.spot { border-top: 1px solid #2b2d3a; padding: 5px 0; }
.spot .head { display: flex; align-items: center; gap: 8px; }
.spot .dot { width: 30px; padding: 2px 0; }
.spot .lbl { width: 34%; min-width: 0; overflow: hidden; text-overflow: ellipsis; }
.spot .owns { color: #8a8d99; font-size: 12px; white-space: nowrap; overflow: hidden; text-overflow: ellipsis; }
.spot input.buyer { width: 160px; }
.spot .sum { flex: 1; color: #b9bccb; font-size: 12px; }
.spot .cards { margin: 4px 0 2px 40px; }
.card { display: flex; align-items: center; gap: 8px; padding: 2px 0; font-size: 13px; }
.card .cn { flex: 1; min-width: 0; overflow: hidden; text-overflow: ellipsis; white-space: nowrap; }
#msg { min-height: 18px; color: #5bd39a; margin-top: 6px; }
.sale { display: flex; align-items: center; gap: 8px; flex-wrap: wrap; padding: 4px 0; border-top: 1px solid #2b2d3a; }
.sale .said { color: #b9bccb; flex: 1; min-width: 120px; }
/* the arranger */
#arranger { margin-top: 10px; }
#pool { display: flex; flex-wrap: wrap; gap: 6px; min-height: 60px; padding: 6px; border: 1px dashed #3c4054; border-radius: 6px; }
.tile { width: 86px; background: #22232e; border: 2px solid transparent; border-radius: 6px; padding: 4px; cursor: grab; font-size: 11px; text-align: center; }
.tile.sel { border-color: #9184d9; }
.tile img, .tile .ph, .sc img, .sc .ph { display: block; margin: 0 auto 2px; height: 56px; width: 40px; object-fit: contain; border-radius: 3px; }
.ph { background: #3a3c4a; }
.tile .tn { overflow: hidden; text-overflow: ellipsis; white-space: nowrap; }
#slots { display: grid; grid-template-columns: repeat(auto-fill, minmax(250px, 1fr)); gap: 8px; margin-top: 8px; }
.slot { background: #22232e; border: 1px solid #343747; border-radius: 6px; padding: 6px; min-height: 70px; }
.slot .sh { display: flex; gap: 6px; align-items: center; }
.slot .sh input { flex: 1; }
.slot .chars { display: flex; flex-wrap: wrap; gap: 4px; margin-top: 4px; }
.sc { display: flex; align-items: center; gap: 4px; background: #2c2f3e; border-radius: 4px; padding: 2px 4px; font-size: 11px; cursor: grab; }
.sc img, .sc .ph { height: 28px; width: 20px; margin: 0; }
.slot .empty { color: #8a8d99; font-size: 12px; padding: 8px 0; }
/* the area picker */
#picker { position: fixed; inset: 0; background: rgba(0, 0, 0, 0.78); display: flex; align-items: center; justify-content: center; z-index: 10; }
#picker .sheet { background: #1c1d27; border-radius: 8px; padding: 14px; max-width: 92vw; max-height: 92vh; overflow: auto; }
#pickArea { position: relative; display: inline-block; user-select: none; touch-action: none; }
#pickArea img { display: block; max-width: 86vw; max-height: 60vh; }
#pickBox { position: absolute; border: 2px solid #5bd39a; background: rgba(91, 211, 154, 0.15); pointer-events: none; }
#testLines div { font-family: ui-monospace, 'DejaVu Sans Mono', monospace; font-size: 12px; white-space: pre-wrap; }
#testLines .sale-line { color: #5bd39a; }
/* the hit tracker panel */
table.tiers { width: 100%; border-collapse: collapse; }
table.tiers th { text-align: left; color: #8a8d99; font-weight: 500; font-size: 12px; padding: 2px 4px; }
table.tiers td { padding: 3px 4px; vertical-align: top; }
table.tiers input[type=text] { width: 130px; }
table.tiers input.num { width: 70px; }
.chips { display: flex; flex-wrap: wrap; gap: 4px; }
.chip { border-radius: 12px; padding: 1px 8px; font-size: 12px; background: #262836; }
.chip.in { background: #4b3fb0; border-color: #6357cf; }
.chip.missing { font-style: italic; }
.tierRow { display: flex; align-items: center; gap: 8px; padding: 4px 0; border-top: 1px solid #2b2d3a; }
.tierRow .tname { width: 140px; overflow: hidden; text-overflow: ellipsis; white-space: nowrap; }
.tierRow .bar { width: 120px; height: 8px; border-radius: 4px; background: #2c2f3e; overflow: hidden; }
.tierRow .bar > div { height: 100%; background: #5bd39a; }
.tierRow .tcount { flex: 1; color: #b9bccb; }
</style>
</head>
<body>
<main>
<h1>Break board</h1>
<section id="breakArea">
  <div id="setup" class="hidden">
    <h2>Start a break</h2>
    <label for="format">Format</label>
    <select id="format"></select>
    <div id="formatNote" class="note"></div>
    <label for="title">Title (optional)</label>
    <input id="title" type="text" maxlength="60" placeholder="e.g. Surging Sparks case break">
    <label for="count">Number of spots</label>
    <input id="count" type="number" min="1" max="200" value="12">
    <label for="spots">Spots (optional) — one name per line, or a CSV with a Spot column</label>
    <div class="line"><button id="loadCsv" type="button">Load CSV…</button><button id="saveCsv" type="button">Save CSV</button>
      <input id="csvFile" class="hidden" type="file" accept=".csv,text/csv,text/plain"></div>
    <textarea id="spots" spellcheck="false"></textarea>
    <div class="note">Spots are assigned by Whatnot's Breaks randomizer. Type each buyer into the spot Whatnot gives them — Tandrel only shows the board on stream and never picks or changes a spot.</div>
    <div id="gen" class="box hidden">
      <h3>Character or type break from a set</h3>
      <div class="line">
        <span><label for="genGame">Game</label><select id="genGame"></select></span>
        <span><label for="genSet">Set being opened</label><select id="genSet"></select></span>
        <span><label for="genBy">Spots by</label><select id="genBy"></select></span>
        <span id="genSpotsWrap"><label for="genSpots">Spots (blank: one per character)</label>
          <input id="genSpots" type="number" min="1" max="200" placeholder="one per character"></span>
      </div>
      <div class="line"><button id="make" type="button">Make spots</button>
        <button id="arrange" type="button" title="Drag the set's characters onto the slots yourself">Arrange by hand</button></div>
      <div id="genNote" class="note"></div>
      <div id="arranger" class="hidden">
        <div class="line"><input id="find" type="text" class="grow" placeholder="Find a character" aria-label="Find a character"></div>
        <div id="pool"></div>
        <div id="poolNote" class="note"></div>
        <div class="line">
          <button id="fill" type="button" title="Spread every character across the slots, dearest first">Fill evenly</button>
          <button id="clearSlots" type="button">Clear slots</button>
          <button id="done" type="button">Done</button>
        </div>
        <div id="slots"></div>
      </div>
    </div>
    <div class="line"><button id="start" class="main" type="button">Start break</button></div>
    <div id="setupMsg" class="note"></div>
  </div>

  <div id="board" class="hidden">
    <div id="heading"><h2 id="headTitle"></h2><span id="sold" class="dim"></span></div>
    <div id="nowLine"></div>
    <div id="watch" class="box">
      <h3>Read sales from my screen</h3>
      <div class="line"><label class="inline"><input id="watchOn" type="checkbox">On</label></div>
      <div class="note">Tandrel reads the part of your Whatnot window you choose and suggests each sale for you to add. It never adds one by itself, and nothing it reads leaves this PC. Keep that window open on a screen: a browser stops updating a window that is minimised or completely covered.</div>
      <div id="watchControls" class="line">
        <select id="windows" class="grow"></select>
        <button id="refresh" type="button" title="Look for windows again">↻</button>
        <button id="chooseArea" type="button">Choose area</button>
      </div>
      <div id="watchStatus" class="note"></div>
    </div>
    <div id="sales" class="box hidden"><h3>Sales seen on Whatnot</h3><div id="saleList"></div></div>
    <div id="draft" class="box hidden">
      <div class="line"><h3 id="draftHead" class="grow"></h3><button id="undo" type="button">Undo last pick</button></div>
      <div id="poolList"></div>
    </div>
    <div id="unclaimed" class="box hidden">
      <h3 id="unclaimedHead"></h3>
      <div class="note">A character or type break gives each card to the spot that owns it. These matched none — give each to a spot, or leave it out.</div>
      <div id="unclaimedList"></div>
    </div>
    <div class="box">
      <h3>Spots</h3>
      <div class="line">
        <label id="picturesWrap" class="inline"><input id="pictures" type="checkbox">Pictures on stream</label>
        <label id="cycleWrap" class="inline"><input id="cycle" type="checkbox">Cycle</label>
        <button id="prev" type="button">Previous</button>
        <button id="next" type="button">Next spot</button>
        <label class="inline"><input id="counting" type="checkbox">Count scans</label>
      </div>
      <div class="note">Type each buyer into the spot Whatnot gave them (Enter moves to the next). Tandrel never picks a spot.</div>
      <div id="rows"></div>
    </div>
    <div class="line">
      <button id="copy" type="button">Copy results</button>
      <button id="saveSpots" type="button">Save spots CSV</button>
      <button id="end" type="button">End break</button>
    </div>
    <div id="msg"></div>
  </div>
</section>

<section id="hits" class="hidden">
  <div id="hitSetup" class="hidden">
    <h2>Case break · hit tracker</h2>
    <div class="note">Track the hits in a box or a case as they are pulled. Each tier says how many a case (or a box) holds and which cards count; leave a number blank for a chance hit that is only counted. Bandai publishes no case mix, so the numbers are yours — a set's table is kept once you start it.</div>
    <div class="line">
      <span><label for="hitGame">Game</label><select id="hitGame"></select></span>
      <span><label for="hitSet">Set</label><select id="hitSet"></select></span>
      <span><label for="hitScope">Opening</label><select id="hitScope"><option value="case">Cases</option><option value="box">Boxes</option></select></span>
      <span><label for="hitCount">How many</label><input id="hitCount" type="number" min="1" max="50" value="1"></span>
    </div>
    <table class="tiers"><thead><tr><th>Tier</th><th>Per case</th><th>Per box</th><th>Counts these cards</th><th></th></tr></thead>
      <tbody id="tierBody"></tbody></table>
    <div class="line">
      <button id="addTier" type="button">+ Add tier</button>
      <button id="hitLoad" type="button">Load CSV…</button>
      <button id="hitSave" type="button">Save CSV</button>
      <input id="hitFile" class="hidden" type="file" accept=".csv,text/csv,text/plain">
      <button id="hitStart" class="main" type="button">Start tracking</button>
    </div>
    <div id="hitStatus" class="note"></div>
  </div>
  <div id="hitRun" class="hidden">
    <div class="line"><h2 id="hitHead" class="grow"></h2><label class="inline"><input id="hitCounting" type="checkbox">Count scans</label></div>
    <div id="hitRows"></div>
    <div id="hitLast" class="note"></div>
    <div class="line">
      <button id="hitReset" type="button">Reset counts</button>
      <button id="hitCsv" type="button">Save CSV</button>
      <button id="hitEnd" type="button">End tracker</button>
    </div>
  </div>
  <div id="hitMsg" class="note"></div>
</section>
</main>

<div id="picker" class="hidden">
  <div class="sheet">
    <h2>Choose what to read</h2>
    <div class="note">Drag a box over the part of your Whatnot window where a break's sales show up (usually the chat). Then Test read.</div>
    <div id="pickNote" class="note"></div>
    <div id="pickArea"><img id="pickImg" class="hidden" alt="Your Whatnot window"><div id="pickBox" class="hidden"></div></div>
    <div class="line">
      <button id="testRead" type="button">Test read</button>
      <button id="useArea" class="main" type="button">Use this area</button>
      <button id="cancelArea" type="button">Cancel</button>
    </div>
    <div id="testNote" class="note"></div>
    <div id="testLines"></div>
  </div>
</div>

<script>
(function () {
  function $(id) { return document.getElementById(id); }
  function el(tag, cls, text) {
    var e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined && text !== null) e.textContent = String(text);
    return e;
  }
  function txt(v) { return v === undefined || v === null ? '' : String(v); }
  function clear(e) { while (e.firstChild) e.removeChild(e.firstChild); }
  function show(e, on) { e.classList.toggle('hidden', !on); }
  function option(value, text) { var o = el('option', '', text); o.value = String(value); return o; }
  function cut(s, n) { s = String(s); return s.length > n ? s.slice(0, n) : s; }
  function trimmed(s) { return String(s).replace(/^[\s\uFEFF]+|[\s\uFEFF]+$/g, ''); }

  // Every write: POST, a JSON body and the stage header the server asks of writes.
  function post(path, body) {
    return fetch(path, {method: 'POST', cache: 'no-store',
      headers: {'content-type': 'application/json', 'x-tandrel-stage': '1'}, body: JSON.stringify(body || {})});
  }
  function postJson(path, body) {
    return post(path, body).then(function (r) { return r.ok ? r.json() : null; }).catch(function () { return null; });
  }
  function postText(path, body) {
    return post(path, body).then(function (r) { if (!r.ok) throw new Error('status ' + r.status); return r.text(); });
  }
  // A write the server refuses is said where the seller looks (its answer and status); the view itself
  // follows only the socket's messages. No answer at all (the program is closed) says nothing.
  function send(path, body) {
    return post(path, body).then(function (r) {
      if (r.ok) return;
      r.text().then(function (t) { refused(path, t, r.status); }, function () { refused(path, '', r.status); });
    }, function () {});
  }
  function refused(path, answer, status) {
    var text = (trimmed(answer) !== '' ? trimmed(answer) : 'Refused') + ' (' + status + ')';
    if (path.indexOf('/break/hits/') === 0) { $('hitMsg').textContent = text; return; }
    if (path === '/break/watch/region') { $('pickNote').textContent = text; return; }
    if (path === '/break/start') { $('setupMsg').textContent = text; return; }
    say(text);
  }
  function doOp(op, values) {
    var body = {op: op};
    for (var k in values) body[k] = values[k];
    send('/break/do', body);
  }

  // CSV cells: split at commas outside double quotes, two double quotes inside quotes give one.
  function csvCells(line) {
    var out = [], cell = '', quoted = false;
    for (var i = 0; i < line.length; ++i) {
      var c = line[i];
      if (quoted) {
        if (c === '"') { if (line[i + 1] === '"') { cell += '"'; ++i; } else quoted = false; }
        else cell += c;
      } else if (c === '"') quoted = true;
      else if (c === ',') { out.push(cell); cell = ''; }
      else cell += c;
    }
    out.push(cell);
    return out;
  }
  function csvCell(v) {
    v = txt(v);
    return /[",\r\n]/.test(v) ? '"' + v.replace(/"/g, '""') + '"' : v;
  }
  function csvLines(text) {
    return String(text).replace(/^\uFEFF/, '').split(/\r\n|\n|\r/).filter(function (l) { return trimmed(l) !== ''; });
  }
  function fileName(base, fallback, tail) {
    var name = txt(base) === '' ? fallback : txt(base);
    name = trimmed(name.replace(/[^\p{L}\p{N}_\- ]/gu, '')).replace(/ +/g, '-');
    return (name === '' ? fallback : name) + tail;
  }
  function download(text, name) {
    var blob = new Blob(['\uFEFF' + text], {type: 'text/csv;charset=utf-8'});
    var a = el('a');
    a.href = URL.createObjectURL(blob);
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(function () { URL.revokeObjectURL(a.href); }, 10000);
  }
  function readFile(input, then) {
    var f = input.files && input.files[0];
    if (!f) return;
    var reader = new FileReader();
    reader.onload = function () { input.value = ''; then(String(reader.result).replace(/^\uFEFF/, '')); };
    reader.readAsText(f);
  }

  // ---------------------------------------------------------------- the set-up form
  var brk = null, watch = null, formats = [], rowKey = null, unfolded = {}, rowEls = [];
  var catalogLoaded = false, catalogLoading = false, catalog = null, genGameChosen = '';
  var windowsLoaded = false, windowsLoading = false, windowsFailed = false, windowList = [];
  var pool = [], slots = [], selected = null, arrOpen = false;

  var HEADER = /^"?(spot|spot name|name)"?\s*(,|$)/i;
  function spotNames() {
    var lines = $('spots').value.split(/\r\n|\n|\r/).map(trimmed).filter(function (l) { return l !== ''; });
    if (lines.length && HEADER.test(lines[0])) lines.shift();
    return lines;
  }
  function spotCount() {
    var names = spotNames();
    if (names.length) return {count: Math.min(names.length, 200), names: true};
    var n = parseInt($('count').value, 10);
    return {count: isFinite(n) ? Math.max(0, Math.min(200, n)) : 0, names: false};
  }
  function updateStart() {
    var c = spotCount();
    $('count').disabled = c.names;
    $('start').disabled = c.count < 1;
    $('start').textContent = c.count < 1 ? 'Start break' : 'Start break (' + c.count + ' spots)';
  }
  function formatById(id) {
    for (var i = 0; i < formats.length; ++i) if (formats[i] && formats[i].id === id) return formats[i];
    return null;
  }
  function updateFormatNote() {
    var f = formatById($('format').value) || {};
    $('formatNote').textContent = txt(f.description);
    var word = txt(f.spotWord);
    $('spots').placeholder = 'Empty: ' + word + ' 1, ' + word + ' 2...';
  }
  function fillFormats() {
    var select = $('format');
    if (select.options.length) return;
    formats.forEach(function (f) { if (f && typeof f === 'object') select.appendChild(option(txt(f.id), txt(f.label))); });
    updateFormatNote();
  }
  $('format').addEventListener('change', updateFormatNote);
  $('count').addEventListener('input', updateStart);
  $('spots').addEventListener('input', updateStart);
  $('start').addEventListener('click', function () {
    $('setupMsg').textContent = '';
    var n = parseInt($('count').value, 10);
    send('/break/start', {format: $('format').value, title: $('title').value, count: isFinite(n) ? n : 0,
      names: $('spots').value, game: $('genGame').value, set: $('genSet').value});
  });
  $('loadCsv').addEventListener('click', function () { $('csvFile').click(); });
  $('csvFile').addEventListener('change', function () {
    readFile($('csvFile'), function (text) { $('spots').value = text; updateStart(); });
  });
  $('saveCsv').addEventListener('click', function () {
    var text = trimmed($('spots').value);
    if (text === '') { alert('Nothing to save yet — make or type some spots first.'); return; }
    var lines = text.split(/\r\n|\n|\r/);
    if (!HEADER.test(trimmed(lines[0]))) lines.unshift('Spot');
    download(lines.join('\r\n') + '\r\n', fileName($('title').value, 'break', '-spots.csv'));
  });

  // --- the generator ---
  var GEN_NOTE = 'Makes the spots below as CSV — edit them, or save the CSV and load it next time. Dearer characters are spread across the spots so the spots come out even.';
  $('genNote').textContent = GEN_NOTE;
  function loadCatalog() {
    if (catalogLoading) return;
    catalogLoading = true;
    var body = genGameChosen !== '' ? {game: genGameChosen} : {};
    postJson('/break/catalog', body).then(function (c) {
      catalogLoading = false;
      if (!c || typeof c !== 'object' || !Array.isArray(c.games)) { show($('gen'), false); return; }
      catalogLoaded = true;
      catalog = c;
      show($('gen'), true);
      var game = $('genGame'), set = $('genSet');
      clear(game);
      c.games.forEach(function (g) { if (g && typeof g === 'object') game.appendChild(option(txt(g.id), txt(g.label))); });
      game.value = txt(c.game);
      clear(set);
      (Array.isArray(c.sets) ? c.sets : []).forEach(function (s) { set.appendChild(option(txt(s), txt(s))); });
      fillSplits();
    });
  }
  function splitsOf(id) {
    var games = catalog && Array.isArray(catalog.games) ? catalog.games : [];
    for (var i = 0; i < games.length; ++i) if (games[i] && games[i].id === id) return Array.isArray(games[i].splits) ? games[i].splits : [];
    return [];
  }
  function fillSplits() {
    var by = $('genBy');
    clear(by);
    by.appendChild(option('character', 'Character'));
    splitsOf($('genGame').value).forEach(function (label, i) { by.appendChild(option('kind:' + i, txt(label))); });
    byChanged();
  }
  function byChanged() {
    var character = $('genBy').value === 'character';
    show($('genSpotsWrap'), character);
    show($('arrange'), character);
    if (!character) closeArranger();
  }
  $('genGame').addEventListener('change', function () { genGameChosen = $('genGame').value; closeArranger(); catalogLoading = false; loadCatalog(); });
  $('genSet').addEventListener('change', closeArranger);
  $('genBy').addEventListener('change', byChanged);
  $('make').addEventListener('click', function () {
    var set = $('genSet').value;
    if (!set) return;
    closeArranger();
    if (spotNames().length && !confirm('Replace the spots below with the new ones?')) return;
    var by = $('genBy').value, kind = by.indexOf('kind:') === 0;
    var byText = $('genBy').selectedOptions.length ? $('genBy').selectedOptions[0].textContent : 'Character';
    var n = parseInt($('genSpots').value, 10);
    $('make').disabled = true;
    postJson('/break/generate', {game: $('genGame').value, set: set, by: kind ? 'kind' : 'character',
      table: kind ? parseInt(by.slice(5), 10) : 0, spots: isFinite(n) ? n : 0}).then(function (a) {
      $('make').disabled = false;
      if (!a || !(Number(a.spots) > 0) || typeof a.csv !== 'string') { $('genNote').textContent = 'That set has nothing to make spots from.'; return; }
      $('spots').value = a.csv;
      if ($('title').value === '') $('title').value = cut(set + ' ' + byText.toLowerCase() + ' break', 60);
      $('genNote').textContent = a.spots + ' spots made — edit them below if you like.';
      updateStart();
    });
  });

  // --- arranging by hand ---
  function slotCount() {
    var n = parseInt($('genSpots').value, 10);
    return isFinite(n) ? Math.max(1, Math.min(200, n)) : 12;
  }
  function closeArranger() { arrOpen = false; selected = null; show($('arranger'), false); }
  function inPool(name) { for (var i = 0; i < pool.length; ++i) if (pool[i].name === name) return pool[i]; return null; }
  function sizeSlots() {
    var n = slotCount();
    while (slots.length < n) slots.push({typed: '', chars: []});
    if (slots.length > n) slots.length = n;
  }
  function seedSlots() {
    var lines = csvLines($('spots').value);
    if (lines.length < 2) return;
    var head = csvCells(lines[0]).map(function (c) { return trimmed(c).toLowerCase(); });
    var spotCol = head.indexOf('spot'), charCol = -1;
    head.forEach(function (c, i) { if (c.indexOf('character') === 0) charCol = i; });
    if (spotCol < 0 || charCol < 0) return;
    var seeded = [], any = false, taken = {};
    lines.slice(1).forEach(function (line) {
      var cells = csvCells(line), chars = [];
      txt(cells[charCol]).split('|').map(trimmed).forEach(function (name) {
        if (name !== '' && inPool(name) && !taken[name]) { taken[name] = true; chars.push(name); }
      });
      if (chars.length) any = true;
      seeded.push({typed: '', chars: chars});
    });
    if (!any) return;
    slots = seeded;
    $('genSpots').value = String(seeded.length);
  }
  $('arrange').addEventListener('click', function () {
    var set = $('genSet').value;
    if (!set) { $('genNote').textContent = 'Pick the set being opened first.'; return; }
    $('arrange').disabled = true;
    $('genNote').textContent = 'Loading the set\u2019s characters…';
    postJson('/break/characters', {game: $('genGame').value, set: set}).then(function (list) {
      $('arrange').disabled = false;
      pool = (Array.isArray(list) ? list : []).filter(function (c) { return c && typeof c.name === 'string'; })
        .map(function (c) { return {name: c.name, image: typeof c.image === 'string' ? c.image : '', price: typeof c.price === 'string' ? c.price : ''}; });
      if (!pool.length) { $('genNote').textContent = 'That set has no characters to arrange.'; return; }
      slots = [];
      selected = null;
      seedSlots();
      sizeSlots();
      arrOpen = true;
      show($('arranger'), true);
      $('genNote').textContent = pool.length + ' characters in ' + set + ', dearest first.';
      drawArranger();
      writeSpots();
    });
  });
  $('genSpots').addEventListener('input', function () {
    if (!arrOpen) return;
    sizeSlots();
    drawArranger();
    writeSpots();
  });
  $('find').addEventListener('input', drawPool);
  function slotOf(name) {
    for (var i = 0; i < slots.length; ++i) if (slots[i].chars.indexOf(name) >= 0) return i;
    return -1;
  }
  function madeName(s) {
    if (!s.chars.length) return '';
    var all = s.chars.join(' / ');
    if (all.length <= 40) return all;
    var tail = ' +' + (s.chars.length - 1);
    return s.chars[0].slice(0, 40 - tail.length) + tail;
  }
  function moveChar(name, target) {
    slots.forEach(function (s) { s.chars = s.chars.filter(function (c) { return c !== name; }); });
    if (target >= 0 && target < slots.length) slots[target].chars.push(name);
    selected = null;
    drawArranger();
    writeSpots();
  }
  function picture(c) {
    if (c && c.image) { var img = el('img'); img.src = c.image; img.alt = ''; return img; }
    return el('div', 'ph');
  }
  function dragFrom(e, name) {
    e.draggable = true;
    e.addEventListener('dragstart', function (ev) { ev.dataTransfer.setData('text/plain', name); ev.dataTransfer.effectAllowed = 'move'; });
  }
  function dropOn(e, target) {
    e.addEventListener('dragover', function (ev) { ev.preventDefault(); });
    e.addEventListener('drop', function (ev) {
      ev.preventDefault();
      var name = ev.dataTransfer.getData('text/plain');
      if (inPool(name)) moveChar(name, target);
    });
  }
  dropOn($('pool'), -1);
  function drawPool() {
    var box = $('pool'), find = $('find').value.toLowerCase();
    clear(box);
    var shown = 0;
    pool.forEach(function (c) {
      if (slotOf(c.name) >= 0 || c.name.toLowerCase().indexOf(find) < 0) return;
      ++shown;
      var t = el('div', 'tile' + (selected === c.name ? ' sel' : ''));
      t.tabIndex = 0;
      t.setAttribute('role', 'button');
      t.title = c.name + (c.price ? ' · ' + c.price : '');
      t.appendChild(picture(c));
      t.appendChild(el('div', 'tn', c.name));
      t.appendChild(el('div', 'dim', c.price));
      function pick() { selected = selected === c.name ? null : c.name; drawArranger(); }
      t.addEventListener('click', pick);
      t.addEventListener('keydown', function (ev) { if (ev.key === 'Enter' || ev.key === ' ') { ev.preventDefault(); pick(); } });
      dragFrom(t, c.name);
      box.appendChild(t);
    });
    if (!shown) box.appendChild(el('div', 'note', find !== '' ? 'No character by that name left.' : 'Every character is in a slot.'));
  }
  function drawArranger() {
    drawPool();
    var box = $('slots');
    clear(box);
    slots.forEach(function (s, i) {
      var d = el('div', 'slot');
      var head = el('div', 'sh');
      head.appendChild(el('span', 'dim', (i + 1) + '.'));
      var name = el('input');
      name.type = 'text';
      name.maxLength = 40;
      name.value = s.typed;
      name.placeholder = madeName(s) || 'Slot ' + (i + 1);
      name.addEventListener('click', function (ev) { ev.stopPropagation(); });
      name.addEventListener('input', function () { s.typed = trimmed(name.value); writeSpots(); });
      head.appendChild(name);
      d.appendChild(head);
      var chars = el('div', 'chars');
      s.chars.forEach(function (n) {
        var c = inPool(n) || {name: n};
        var chip = el('span', 'sc');
        chip.appendChild(picture(c));
        chip.appendChild(el('span', '', n));
        var x = el('button', '', '✕');
        x.type = 'button';
        x.setAttribute('aria-label', 'Take ' + n + ' out of slot ' + (i + 1));
        x.addEventListener('click', function (ev) { ev.stopPropagation(); moveChar(n, -1); });
        chip.appendChild(x);
        dragFrom(chip, n);
        chars.appendChild(chip);
      });
      if (!s.chars.length) chars.appendChild(el('div', 'empty', selected !== null ? 'Click to put ' + selected + ' here' : 'Drop characters here'));
      d.appendChild(chars);
      d.addEventListener('click', function () { if (selected !== null) moveChar(selected, i); });
      dropOn(d, i);
      box.appendChild(d);
    });
  }
  function writeSpots() {
    var lines = ['Spot,Buyer,Characters,Type or color,Pictures'];
    slots.forEach(function (s, i) {
      var withPic = [], without = [], pics = [];
      s.chars.forEach(function (n) {
        var c = inPool(n);
        if (c && c.image) { withPic.push(n); pics.push(c.image); } else without.push(n);
      });
      var label = s.typed || madeName(s) || 'Slot ' + (i + 1);
      lines.push([label, '', withPic.concat(without).join(' | '), '', pics.join(' | ')].map(csvCell).join(','));
    });
    $('spots').value = lines.join('\r\n') + '\r\n';
    var loose = 0;
    pool.forEach(function (c) { if (slotOf(c.name) < 0) ++loose; });
    var empty = slots.filter(function (s) { return !s.chars.length; }).length;
    var note = loose + ' character' + (loose === 1 ? '' : 's') + ' not in a slot';
    if (empty) note += ' · ' + empty + ' empty slot' + (empty === 1 ? '' : 's');
    $('poolNote').textContent = note;
    if ($('title').value === '') $('title').value = cut($('genSet').value + ' character break', 60);
    updateStart();
  }
  $('fill').addEventListener('click', function () {
    var n = slots.length;
    if (!n) return;
    slots.forEach(function (s) { s.chars = []; });
    pool.forEach(function (c, i) {
      var round = Math.floor(i / n), at = i % n;
      slots[round % 2 === 0 ? at : n - 1 - at].chars.push(c.name);
    });
    selected = null;
    drawArranger();
    writeSpots();
  });
  $('clearSlots').addEventListener('click', function () {
    slots.forEach(function (s) { s.chars = []; s.typed = ''; });
    selected = null;
    drawArranger();
    writeSpots();
  });
  $('done').addEventListener('click', closeArranger);

  // ---------------------------------------------------------------- the running board
  function spots() { return brk && Array.isArray(brk.spots) ? brk.spots : []; }
  function spotAt(i) { var s = spots()[i]; return s && typeof s === 'object' ? s : {}; }
  function buyerName(i) { var s = spotAt(i); return txt(s.buyer) !== '' ? '@' + txt(s.buyer) : txt(s.label); }
  function nowSpot() {
    if (brk.draft === true) return Number(brk.clock);
    if (brk.routed === true) return -1;
    return Number(brk.current);
  }
  var msgTimer = null;
  function say(text) {
    $('msg').textContent = text;
    if (msgTimer !== null) clearTimeout(msgTimer);
    msgTimer = setTimeout(function () { msgTimer = null; $('msg').textContent = ''; }, 4000);
  }
  function cardText(c) {
    c = c || {};
    var t = txt(c.name);
    if (txt(c.set) !== '') t += ' · ' + txt(c.set);
    return t;
  }
  function spotOptions(select, first) {
    select.appendChild(option('', first));
    spots().forEach(function (s, i) {
      s = s || {};
      select.appendChild(option(i, txt(s.label) + (txt(s.buyer) !== '' ? ' (@' + txt(s.buyer) + ')' : '')));
    });
  }
  function drawBoard() {
    var b = brk, list = spots(), draft = b.draft === true, routed = b.routed === true;
    var title = txt(b.title);
    $('headTitle').textContent = title !== '' ? title + ' · ' + txt(b.formatLabel) : txt(b.formatLabel);
    $('sold').textContent = txt(b.sold) + '/' + list.length + ' sold';
    if (draft) $('nowLine').textContent = 'On the clock: pick ' + txt(b.pick) + ' (round ' + txt(b.round) + ') — ' + buyerName(Number(b.clock));
    else if (routed) $('nowLine').textContent = 'Cards go to the spot that owns them';
    else $('nowLine').textContent = 'Opening: ' + txt(spotAt(Number(b.current)).label);

    // draft box
    show($('draft'), draft);
    var poolCards = Array.isArray(b.pool) ? b.pool : [];
    if (draft) {
      $('draftHead').textContent = poolCards.length ? 'Hits to pick (' + poolCards.length + ')' : 'Hits to pick: none yet — scanned cards land here';
      $('undo').disabled = !(Number(b.picks) > 0);
      var pl = $('poolList');
      clear(pl);
      poolCards.forEach(function (c, i) {
        var line = el('div', 'card');
        line.appendChild(el('span', 'cn', cardText(c) + '  ' + txt(c && c.price)));
        var give = el('button', '', 'Give to ' + buyerName(Number(b.clock)));
        give.type = 'button';
        give.addEventListener('click', function () { doOp('pick', {i: i}); });
        var x = el('button', '', '✕');
        x.type = 'button';
        x.title = 'Not a hit — remove it';
        x.addEventListener('click', function () { doOp('unpool', {i: i}); });
        line.appendChild(give);
        line.appendChild(x);
        pl.appendChild(line);
      });
    }
    // unclaimed box
    var loose = Array.isArray(b.unclaimed) ? b.unclaimed : [];
    show($('unclaimed'), loose.length > 0);
    $('unclaimedHead').textContent = 'Cards no spot owns (' + loose.length + ')';
    var ul = $('unclaimedList');
    clear(ul);
    loose.forEach(function (c, i) {
      var line = el('div', 'card');
      line.appendChild(el('span', 'cn', cardText(c) + '  ' + txt(c && c.price)));
      var give = el('select');
      spotOptions(give, 'Give to…');
      give.addEventListener('change', function () { if (give.value !== '') doOp('claim', {i: i, spot: Number(give.value)}); });
      var x = el('button', '', '✕');
      x.type = 'button';
      x.title = 'Leave it out of the break';
      x.addEventListener('click', function () { doOp('drop', {i: i}); });
      line.appendChild(give);
      line.appendChild(x);
      ul.appendChild(line);
    });
    // spot controls
    var anyPics = list.some(function (s) { return s && Number(s.images) > 0; });
    var manyPics = list.some(function (s) { return s && Number(s.images) > 1; });
    show($('picturesWrap'), anyPics);
    show($('cycleWrap'), manyPics);
    $('pictures').checked = b.pictures === true;
    $('cycle').checked = b.cycle === true;
    $('cycle').disabled = b.pictures !== true;
    $('counting').checked = b.counting === true;
    show($('prev'), !draft && !routed);
    show($('next'), !draft && !routed);
    $('prev').disabled = !(Number(b.current) > 0);
    $('next').disabled = !(Number(b.current) < list.length - 1);
    drawRows();
    drawSales();
  }
  function drawRows() {
    var b = brk, list = spots(), draft = b.draft === true;
    var key = txt(b.format) + '|' + list.length + '|' + list.map(function (s) { return txt(s && s.label); }).join('\n');
    var box = $('rows');
    if (key !== rowKey) {
      rowKey = key;
      unfolded = {};
      clear(box);
      rowEls = list.map(function (s, i) {
        var r = {root: el('div', 'spot'), head: el('div', 'head'), dot: el('button', 'dot'), lbl: el('div', 'lbl'),
          name: el('div'), owns: el('div', 'owns'), buyer: el('input', 'buyer'), sum: el('span', 'sum'),
          fold: el('button', '', '▾'), cards: el('div', 'cards hidden')};
        r.dot.type = 'button';
        r.dot.title = 'Opening this spot now';
        r.dot.addEventListener('click', function () { if (brk && brk.draft !== true) doOp('current', {spot: i}); });
        r.lbl.appendChild(r.name);
        r.lbl.appendChild(r.owns);
        r.buyer.type = 'text';
        r.buyer.placeholder = '@ open';
        function commit() {
          var v = trimmed(r.buyer.value.replace(/^@+/, ''));
          if (v !== txt(spotAt(i).buyer)) doOp('buyer', {spot: i, buyer: v});
        }
        r.buyer.addEventListener('change', commit);
        r.buyer.addEventListener('keydown', function (ev) {
          if (ev.key !== 'Enter') return;
          ev.preventDefault();
          commit();
          if (rowEls[i + 1]) rowEls[i + 1].buyer.focus();
          else r.buyer.blur();
        });
        r.fold.type = 'button';
        r.fold.addEventListener('click', function () {
          if (unfolded[i]) delete unfolded[i]; else unfolded[i] = true;
          drawRows();
        });
        [r.dot, r.lbl, r.buyer, r.sum, r.fold].forEach(function (e) { r.head.appendChild(e); });
        r.root.appendChild(r.head);
        r.root.appendChild(r.cards);
        box.appendChild(r.root);
        return r;
      });
    }
    var now = nowSpot();
    list.forEach(function (s, i) {
      s = s || {};
      var r = rowEls[i];
      r.dot.textContent = i === now ? '◉' : '○';
      var label = txt(s.label), owns = txt(s.owns);
      r.name.textContent = label;
      r.owns.textContent = owns !== '' && owns !== label ? owns : '';
      show(r.owns, owns !== '' && owns !== label);
      r.lbl.title = label + (owns !== '' ? ' — ' + owns : '');
      if (document.activeElement !== r.buyer) r.buyer.value = txt(s.buyer);
      var cards = Array.isArray(s.cards) ? s.cards : [];
      r.sum.textContent = cards.length ? cards.length + (cards.length === 1 ? ' card' : ' cards') + (s.value !== null && s.value !== undefined ? ' · ' + txt(s.value) : '') : '';
      show(r.fold, cards.length > 0);
      var open = unfolded[i] === true && cards.length > 0;
      show(r.cards, open);
      clear(r.cards);
      if (!open) return;
      cards.forEach(function (c, ci) {
        c = c || {};
        var line = el('div', 'card');
        var t = txt(c.name);
        if (txt(c.set) !== '') t += ' · ' + txt(c.set);
        if (txt(c.number) !== '') t += ' #' + txt(c.number);
        line.appendChild(el('span', 'cn', t));
        line.appendChild(el('span', 'dim', txt(c.price)));
        if (!draft) {
          var move = el('select', 'move');
          move.appendChild(option('', 'Move…'));
          list.forEach(function (o, oi) { if (oi !== i) move.appendChild(option(oi, 'to ' + txt(o && o.label))); });
          move.appendChild(option(-1, 'Remove from the break'));
          move.addEventListener('change', function () {
            if (move.value !== '') doOp('move', {spot: i, i: ci, to: Number(move.value)});
          });
          line.appendChild(move);
        }
        r.cards.appendChild(line);
      });
    });
  }
  $('undo').addEventListener('click', function () { doOp('undo', {}); });
  $('prev').addEventListener('click', function () { doOp('prev', {}); });
  $('next').addEventListener('click', function () { doOp('next', {}); });
  $('pictures').addEventListener('change', function () { doOp('pictures', {on: $('pictures').checked}); });
  $('cycle').addEventListener('change', function () { doOp('cycle', {on: $('cycle').checked}); });
  $('counting').addEventListener('change', function () { doOp('counting', {on: $('counting').checked}); });
  $('copy').addEventListener('click', function () {
    postText('/break/csv', {}).then(function (text) { return navigator.clipboard.writeText(text); })
      .then(function () { say('Results copied — paste them into a spreadsheet'); }, function () { say('Could not copy'); });
  });
  $('saveSpots').addEventListener('click', function () {
    var title = brk ? txt(brk.title) : '';
    postText('/break/spots', {}).then(function (text) {
      download(text, fileName(title, 'break', '-spots.csv'));
      say('Spots saved to Downloads');
    }, function () {});
  });
  $('end').addEventListener('click', function () {
    if (confirm('End the break? The board leaves the stream. Copy the results first if you need them for packing.')) send('/break/end', {});
  });

  // ---------------------------------------------------------------- the screen read
  function loadWindows() {
    if (windowsLoading) return;
    windowsLoading = true;
    postJson('/break/watch/windows', {}).then(function (list) {
      windowsLoading = false;
      if (!Array.isArray(list)) {
        windowsFailed = true;
        show($('watchControls'), false);
        $('watchStatus').textContent = 'The screen read is not available in this window.';
        return;
      }
      windowsLoaded = true;
      windowsFailed = false;
      show($('watchControls'), true);
      windowList = list.filter(function (w) { return w && typeof w === 'object'; });
      fillWindows();
      if (watch && (watch.hwnd === null || watch.hwnd === undefined)) {
        for (var i = 0; i < windowList.length; ++i) {
          if (txt(windowList[i].title).toLowerCase().indexOf('whatnot') >= 0) {
            send('/break/watch/window', {hwnd: windowList[i].hwnd});
            $('windows').value = String(windowList[i].hwnd);
            break;
          }
        }
      }
      drawWatch();
    });
  }
  function fillWindows() {
    var select = $('windows');
    clear(select);
    select.appendChild(option('', 'Pick your Whatnot window'));
    windowList.forEach(function (w) { select.appendChild(option(txt(w.hwnd), txt(w.title))); });
  }
  function drawWatch() {
    if (!watch) return;
    var has = watch.hwnd !== null && watch.hwnd !== undefined;
    var select = $('windows');
    if (has) {
      var value = String(watch.hwnd), found = false;
      for (var i = 0; i < select.options.length; ++i) if (select.options[i].value === value) found = true;
      if (!found) select.appendChild(option(value, txt(watch.window)));
      select.value = value;
    }
    $('watchOn').checked = watch.running === true;
    $('watchOn').disabled = !has;
    $('chooseArea').disabled = !has;
    if (!windowsFailed) $('watchStatus').textContent = txt(watch.status);
    drawSales();
  }
  function drawSales() {
    var queue = watch && Array.isArray(watch.queue) ? watch.queue : [];
    var on = brk !== null && brk.on === true && queue.length > 0;
    show($('sales'), on);
    var box = $('saleList');
    clear(box);
    if (!on) return;
    queue.forEach(function (s, i) {
      s = s || {};
      var line = el('div', 'sale');
      line.appendChild(el('b', '', '@' + txt(s.buyer)));
      line.appendChild(el('span', 'said', '“' + txt(s.line) + '”'));
      var pick = el('select');
      spotOptions(pick, 'Pick Whatnot\u2019s spot');
      if (typeof s.spot === 'number' && s.spot >= 0 && s.spot < spots().length) pick.value = String(s.spot);
      var add = el('button', '', 'Add');
      add.type = 'button';
      add.disabled = pick.value === '';
      pick.addEventListener('change', function () { add.disabled = pick.value === ''; });
      add.addEventListener('click', function () { send('/break/watch/accept', {i: i, spot: Number(pick.value)}); });
      var skip = el('button', '', 'Skip');
      skip.type = 'button';
      skip.addEventListener('click', function () { send('/break/watch/skip', {i: i}); });
      [pick, add, skip].forEach(function (e) { line.appendChild(e); });
      box.appendChild(line);
    });
  }
  $('windows').addEventListener('change', function () {
    var v = $('windows').value;
    if (v !== '') send('/break/watch/window', {hwnd: Number(v)});
  });
  $('refresh').addEventListener('click', function () { windowsLoading = false; loadWindows(); });
  $('watchOn').addEventListener('change', function () { send('/break/watch/on', {on: $('watchOn').checked}); });

  // --- the area picker ---
  var region = null, dragStart = null;
  function drawRegion() {
    var box = $('pickBox'), img = $('pickImg');
    if (!region || img.classList.contains('hidden')) { show(box, false); return; }
    var w = img.clientWidth, h = img.clientHeight;
    box.style.left = region[0] * w + 'px';
    box.style.top = region[1] * h + 'px';
    box.style.width = region[2] * w + 'px';
    box.style.height = region[3] * h + 'px';
    show(box, true);
  }
  var drawn = false;
  $('chooseArea').addEventListener('click', function () {
    region = watch && Array.isArray(watch.region) && watch.region.length === 4 ? watch.region.map(Number) : null;
    drawn = false;
    show($('picker'), true);
    show($('pickImg'), false);
    show($('pickBox'), false);
    clear($('testLines'));
    $('testNote').textContent = '';
    $('pickNote').textContent = 'Loading the window…';
    postJson('/break/watch/preview', {}).then(function (a) {
      if (!a || typeof a.png !== 'string') { $('pickNote').textContent = 'Can\u2019t see that window — is it open, and not minimised?'; return; }
      $('pickNote').textContent = '';
      var img = $('pickImg');
      img.onload = drawRegion;
      img.src = 'data:image/png;base64,' + a.png;
      show(img, true);
    });
  });
  function fraction(ev) {
    var r = $('pickImg').getBoundingClientRect();
    return [Math.max(0, Math.min(1, (ev.clientX - r.left) / r.width)), Math.max(0, Math.min(1, (ev.clientY - r.top) / r.height))];
  }
  $('pickArea').addEventListener('pointerdown', function (ev) {
    if ($('pickImg').classList.contains('hidden')) return;
    ev.preventDefault();
    dragStart = fraction(ev);
    $('pickArea').setPointerCapture(ev.pointerId);
  });
  $('pickArea').addEventListener('pointermove', function (ev) {
    if (!dragStart) return;
    var p = fraction(ev);
    var x = Math.min(p[0], dragStart[0]), y = Math.min(p[1], dragStart[1]);
    var w = Math.abs(p[0] - dragStart[0]), h = Math.abs(p[1] - dragStart[1]);
    if (w < 0.02 || h < 0.02) return;
    region = [x, y, w, h];
    drawn = true;
    drawRegion();
  });
  $('pickArea').addEventListener('pointerup', function () { dragStart = null; });
  $('pickArea').addEventListener('pointercancel', function () { dragStart = null; });
  window.addEventListener('resize', drawRegion);
  function sendRegion() { return drawn && region ? send('/break/watch/region', {region: region}) : Promise.resolve(); }
  $('testRead').addEventListener('click', function () {
    var button = $('testRead');
    button.textContent = 'Reading…';
    button.disabled = true;
    sendRegion().then(function () { return postJson('/break/watch/test', {}); }).then(function (lines) {
      lines = Array.isArray(lines) ? lines : [];
      $('testNote').textContent = 'Read ' + lines.length + (lines.length === 1 ? ' line' : ' lines') + '; sales found in green:';
      var box = $('testLines');
      clear(box);
      lines.forEach(function (l) {
        l = l || {};
        if (txt(l.buyer) !== '') {
          var spot = typeof l.spot === 'number' && spots()[l.spot] ? txt(spotAt(l.spot).label) : 'spot not named';
          box.appendChild(el('div', 'sale-line', txt(l.text) + '   →   @' + txt(l.buyer) + ' · ' + spot));
        } else {
          box.appendChild(el('div', '', txt(l.text)));
        }
      });
      button.textContent = 'Test read';
      button.disabled = false;
    });
  });
  $('useArea').addEventListener('click', function () { sendRegion(); show($('picker'), false); });
  $('cancelArea').addEventListener('click', function () { show($('picker'), false); });

  // ---------------------------------------------------------------- the hit tracker panel
  var HIT_GAMES = [['gundam', 'Gundam'], ['onepiece', 'One Piece'], ['fusionworld', 'Dragon Ball Fusion World'],
    ['dbzmasters', 'Dragon Ball Super Masters'], ['riftbound', 'Riftbound']];
  var hits = null, hitCatalogOk = false, hitCatalogLoading = false, hitGamesFilled = false;
  var hitGroups = [], tiers = [];
  function boxesPerCase() { return $('hitGame').value === 'riftbound' ? 6 : 12; }
  function hitNumber(v) {
    var n = typeof v === 'number' ? v : (trimmed(txt(v)) === '' ? NaN : Number(trimmed(txt(v))));
    return isFinite(n) && n > 0 ? n : null;
  }
  function gameLabel(id) {
    for (var i = 0; i < HIT_GAMES.length; ++i) if (HIT_GAMES[i][0] === id) return HIT_GAMES[i][1];
    return id;
  }
  function hitCatalog(game, then) {
    postJson('/break/catalog', game ? {game: game} : {}).then(then);
  }
  function loadHitCatalog() {
    if (hitCatalogLoading) return;
    hitCatalogLoading = true;
    hitCatalog(null, function (c) {
      hitCatalogLoading = false;
      if (!c || !Array.isArray(c.games)) { show($('hits'), false); return; }
      hitCatalogOk = true;
      show($('hits'), true);
      if (hitGamesFilled) return;
      hitGamesFilled = true;
      var listed = {};
      c.games.forEach(function (g) { if (g && typeof g.id === 'string') listed[g.id] = true; });
      var ids = hits && Array.isArray(hits.games) ? hits.games.filter(function (g) { return typeof g === 'string'; })
          : HIT_GAMES.map(function (g) { return g[0]; });
      var offered = ids.filter(function (id) { return listed[id]; });
      var select = $('hitGame');
      clear(select);
      offered.forEach(function (id) { select.appendChild(option(id, gameLabel(id))); });
      if (!offered.length) { $('hitStatus').textContent = 'No Bandai game is downloaded on this PC yet.'; drawTiers(); return; }
      if (offered.indexOf(c.game) >= 0) { select.value = c.game; fillHitSets(c); }
      else { select.value = offered[0]; hitGameChanged(); }
    });
  }
  function fillHitSets(c) {
    var select = $('hitSet');
    clear(select);
    (Array.isArray(c && c.sets) ? c.sets : []).forEach(function (s) { select.appendChild(option(txt(s), txt(s))); });
    loadTierTable();
  }
  function hitGameChanged() {
    var asked = ++catalogAsked;
    hitCatalog($('hitGame').value, function (c) { if (asked === catalogAsked) fillHitSets(c); });
  }
  // Only the table of the game and set chosen last is shown, however the answers cross.
  var tableAsked = 0, catalogAsked = 0;
  function loadTierTable() {
    var body = {game: $('hitGame').value, set: $('hitSet').value}, asked = ++tableAsked;
    Promise.all([postJson('/break/hits/groups', body), postJson('/break/hits/table', body)]).then(function (a) {
      if (asked !== tableAsked) return;
      hitGroups = Array.isArray(a[0]) ? a[0].filter(function (g) { return g && typeof g.group === 'string'; }) : [];
      var table = a[1] && typeof a[1] === 'object' ? a[1] : null;
      var read = readTiers(table && typeof table.csv === 'string' ? table.csv : '');
      tiers = read || [];
      $('hitStatus').textContent = table ? txt(table.source) : '';
      drawTiers();
    });
  }
  $('hitGame').addEventListener('change', hitGameChanged);
  $('hitSet').addEventListener('change', loadTierTable);
  // A tier CSV: none without a name column.
  function readTiers(text) {
    var lines = csvLines(text);
    if (!lines.length) return null;
    var head = csvCells(lines[0]).map(function (c) { return trimmed(c).toLowerCase(); });
    function first(test) { for (var i = 0; i < head.length; ++i) if (test(head[i])) return i; return -1; }
    var nameCol = first(function (c) { return c === 'tier' || c === 'name' || c === 'hit'; });
    if (nameCol < 0) return null;
    var caseCol = first(function (c) { return c.indexOf('case') >= 0; });
    var boxCol = first(function (c) { return c.indexOf('box') >= 0; });
    var groupCol = first(function (c) { return /^(count|group|match)/.test(c); });
    var out = [];
    lines.slice(1).forEach(function (line) {
      var cells = csvCells(line), name = trimmed(txt(cells[nameCol]));
      if (name === '') return;
      out.push({name: cut(name, 30), perCase: caseCol >= 0 ? hitNumber(cells[caseCol]) : null,
        perBox: boxCol >= 0 ? hitNumber(cells[boxCol]) : null,
        groups: groupCol >= 0 ? txt(cells[groupCol]).split('|').map(trimmed).filter(function (g) { return g !== ''; }) : []});
    });
    return out;
  }
  function tierCsv() {
    var lines = ['Tier,Per case,Per box,Counts'];
    tiers.forEach(function (t) {
      lines.push([csvCell(t.name), t.perCase === null ? '' : String(t.perCase), t.perBox === null ? '' : String(t.perBox),
        csvCell(t.groups.join(' | '))].join(','));
    });
    return lines.join('\r\n') + '\r\n';
  }
  function groupInfo(name) {
    for (var i = 0; i < hitGroups.length; ++i) if (hitGroups[i].group === name) return hitGroups[i];
    return null;
  }
  function perBoxHint(t) {
    return t.perCase !== null ? '≈' + String(Math.round(t.perCase / boxesPerCase() * 100) / 100) : 'chance';
  }
  function drawTiers() {
    var body = $('tierBody');
    clear(body);
    tiers.forEach(function (t, i) {
      var tr = el('tr');
      var name = el('input');
      name.type = 'text';
      name.maxLength = 30;
      name.value = t.name;
      name.addEventListener('input', function () { t.name = cut(name.value, 30); });
      var pc = el('input', 'num'), pb = el('input', 'num');
      pc.type = pb.type = 'text';
      pc.inputMode = pb.inputMode = 'decimal';
      pc.placeholder = 'chance';
      pc.value = t.perCase === null ? '' : String(t.perCase);
      pb.value = t.perBox === null ? '' : String(t.perBox);
      pb.placeholder = perBoxHint(t);
      pc.addEventListener('input', function () { t.perCase = hitNumber(pc.value); pb.placeholder = perBoxHint(t); });
      pb.addEventListener('input', function () { t.perBox = hitNumber(pb.value); });
      var chips = el('div', 'chips');
      var names = [];
      hitGroups.forEach(function (g) { if (g.base !== true || t.groups.indexOf(g.group) >= 0) names.push(g.group); });
      t.groups.forEach(function (g) { if (!groupInfo(g)) names.push(g); });
      names.forEach(function (g) {
        var info = groupInfo(g), on = t.groups.indexOf(g) >= 0;
        var cards = info ? Number(info.cards) || 0 : 0;
        var chip = el('button', 'chip' + (on ? ' in' : '') + (info ? '' : ' missing'), g + (cards ? ' (' + cards + ')' : ''));
        chip.type = 'button';
        chip.title = info && cards ? cards + ' different cards in this set' : 'Not in this set';
        chip.setAttribute('aria-pressed', on ? 'true' : 'false');
        chip.addEventListener('click', function () {
          if (on) t.groups = t.groups.filter(function (x) { return x !== g; }); else t.groups.push(g);
          drawTiers();
        });
        chips.appendChild(chip);
      });
      var x = el('button', '', '✕');
      x.type = 'button';
      x.title = 'Remove this tier';
      x.addEventListener('click', function () { tiers.splice(i, 1); drawTiers(); });
      [name, pc, pb, chips, x].forEach(function (e) { var td = el('td'); td.appendChild(e); tr.appendChild(td); });
      body.appendChild(tr);
    });
    $('hitStart').disabled = tiers.length === 0;
  }
  $('addTier').addEventListener('click', function () {
    if (tiers.length >= 20) return;
    tiers.push({name: 'New tier', perCase: null, perBox: null, groups: []});
    drawTiers();
  });
  $('hitLoad').addEventListener('click', function () { $('hitFile').click(); });
  $('hitFile').addEventListener('change', function () {
    readFile($('hitFile'), function (text) {
      var read = readTiers(text);
      if (!read || !read.length) { $('hitStatus').textContent = 'That file has no Tier column.'; return; }
      tiers = read.slice(0, 20);
      $('hitStatus').textContent = tiers.length + ' tiers loaded.';
      drawTiers();
    });
  });
  $('hitSave').addEventListener('click', function () { download(tierCsv(), fileName($('hitSet').value, 'hits', '-hits.csv')); });
  $('hitStart').addEventListener('click', function () {
    $('hitMsg').textContent = '';
    var n = parseInt($('hitCount').value, 10);
    send('/break/hits/start', {game: $('hitGame').value, set: $('hitSet').value, 'case': $('hitScope').value === 'case',
      count: isFinite(n) ? n : 1, csv: tierCsv()});
  });
  function drawHitRun() {
    var h = hits, list = Array.isArray(h.tiers) ? h.tiers : [], rows = Array.isArray(h.rows) ? h.rows : [];
    $('hitHead').textContent = (txt(h.set) !== '' ? txt(h.set) : 'Hit tracker') + ' · ' + txt(h.count) + ' ' + txt(h.unit);
    $('hitCounting').checked = h.counting === true;
    var box = $('hitRows');
    clear(box);
    list.forEach(function (t, i) {
      t = t || {};
      var row = rows[i] || {}, found = Number(t.found) || 0;
      var expected = row.expected === null || row.expected === undefined ? null : txt(row.expected);
      var line = el('div', 'tierRow');
      line.appendChild(el('span', 'tname', t.name));
      if (expected !== null) {
        var bar = el('div', 'bar'), fill = el('div');
        var e = Number(expected);
        fill.style.width = (e > 0 ? Math.min(1, found / e) * 100 : 0) + '%';
        bar.appendChild(fill);
        line.appendChild(bar);
        line.appendChild(el('span', 'tcount', found + ' of ' + expected + ' · ' + txt(row.left) + ' left'));
      } else {
        line.appendChild(el('span', 'tcount', found + ' pulled · chance'));
      }
      var minus = el('button', '', '−'), plus = el('button', '', '+');
      minus.type = plus.type = 'button';
      minus.setAttribute('aria-label', 'Take one from ' + txt(t.name));
      plus.setAttribute('aria-label', 'Add one to ' + txt(t.name));
      minus.addEventListener('click', function () { send('/break/hits/do', {op: 'bump', i: i, by: -1}); });
      plus.addEventListener('click', function () { send('/break/hits/do', {op: 'bump', i: i, by: 1}); });
      line.appendChild(minus);
      line.appendChild(plus);
      box.appendChild(line);
    });
    $('hitLast').textContent = txt(h.last) !== '' ? 'Last hit: ' + txt(h.last) : 'No hits yet — lock in cards on the scanner.';
  }
  $('hitCounting').addEventListener('change', function () { send('/break/hits/do', {op: 'counting', on: $('hitCounting').checked}); });
  $('hitReset').addEventListener('click', function () {
    if (confirm('Set every count back to zero?')) send('/break/hits/do', {op: 'reset'});
  });
  $('hitCsv').addEventListener('click', function () {
    var set = hits ? txt(hits.set) : '';
    postText('/break/hits/csv', {}).then(function (text) { download(text, fileName(set, 'hits', '-hits.csv')); }, function () {});
  });
  $('hitEnd').addEventListener('click', function () {
    if (confirm('End the hit tracker? It leaves the stream.')) send('/break/hits/end', {});
  });
  function onHits(m) {
    hits = m;
    var on = m.on === true;
    show($('hitSetup'), !on);
    show($('hitRun'), on);
    if (hitCatalogOk) show($('hits'), true);
    if (on) { drawHitRun(); if (!hitCatalogOk) show($('hits'), true); }
    else if (!hitCatalogOk) loadHitCatalog();
  }

  // ---------------------------------------------------------------- messages
  function onBreak(m) {
    if (Array.isArray(m.formats) && m.formats.length) formats = m.formats;
    if (m.on !== true) {
      brk = null;
      show($('board'), false);
      show($('setup'), true);
      fillFormats();
      rowKey = null;
      if (!catalogLoaded) loadCatalog();
      updateStart();
      drawSales();
      return;
    }
    brk = m;
    show($('setup'), false);
    show($('board'), true);
    drawBoard();
    if (!windowsLoaded) loadWindows();
  }
  function onWatch(m) { watch = m; drawWatch(); }
  function connect() {
    var s = new WebSocket((location.protocol === 'https:' ? 'wss:' : 'ws:') + '//' + location.host + '/stage/ws');
    s.onmessage = function (event) {
      var m;
      try { m = JSON.parse(event.data); } catch (e) { return; }
      if (!m || typeof m !== 'object' || Array.isArray(m)) return;
      try {
        if (m.type === 'break') onBreak(m);
        else if (m.type === 'watch') onWatch(m);
        else if (m.type === 'hits') onHits(m);
      } catch (e) {
        // A message of an unexpected shape leaves the page as the last good one drew it.
      }
    };
    s.onclose = function () { setTimeout(connect, 1500); };
    s.onerror = function () { try { s.close(); } catch (e) {} };
  }
  updateStart();
  connect();
})();
</script>
</body>
</html>
)HTML";

}  // namespace

// The result is the same at each call and contains nothing about the current break: the page gets
// its live state after loading, from the socket and its own requests. The text is converted anew
// for each call and returned by value, so the caller may change or keep its copy without affecting
// other callers.
QString breakBoardPage()
{
    // The literal holds characters outside ASCII, such as the long dashes, the ellipses and the
    // arrow on the refresh button, so the bytes must be decoded as UTF-8, in line with the charset
    // the page declares. That relies on the compiler storing the literal as UTF-8 too. No length
    // is passed, so the conversion stops at the first null byte, and the page must not contain
    // one.
    return QString::fromUtf8(kBreakPage);
}

}  // namespace tandrel::overlay_pages
