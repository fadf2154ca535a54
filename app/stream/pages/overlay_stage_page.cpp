// The stage page: the camera picture, the card just scanned with its price, the tally and the other
// boxes of the stage state, placed by the live layout and redrawn from the stage socket. Every text a
// message carries is put in as text (never as markup): card names, spot labels, buyers and sale lines
// come from outside.
#include "app/stream/pages/overlay_pages.h"

using namespace Qt::Literals::StringLiterals;

namespace tandrel::overlay_pages {

namespace {

// Browser side of the stage. drawState redraws a box only when the JSON text of its part differs
// from the copy in drawn, so repeated messages leave the DOM alone; movers keeps its own copy
// because rebuilding the track would restart its scroll. placeAll turns layout fractions into
// pixels and redraws hits and graded from the stored JSON, as their font sizes come from the box's
// pixel size. breakShape picks the break grid: 12 spots in a 1600 by 900 box give round(sqrt(12 *
// 1.78 / 2.2)) = 3 columns, so 4 rows. The text must never contain the raw string's closing
// delimiter.
const char kStagePage[] = R"HTML(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Tandrel Stage</title>
<style>
html, body { margin: 0; padding: 0; width: 100%; height: 100%; overflow: hidden; background: transparent; }
body { font-family: 'Segoe UI', 'Helvetica Neue', Arial, sans-serif; color: #f4f4f8; }
body.live, body.live * { cursor: none; }
#area { position: absolute; left: 0; top: 0; right: 0; bottom: 0; overflow: hidden; }
#canvas { position: absolute; left: 0; top: 0; transform-origin: 0 0; overflow: hidden; }
.box { position: absolute; box-sizing: border-box; overflow: hidden; display: flex; flex-direction: column;
  --h: 1px; --w: 1px; --k: 1; }
.box.off { display: none; }
.hl { color: #5bd39a; }
.dim { color: #8a8d99; }
.row { display: flex; justify-content: space-between; align-items: baseline; gap: 0.6em; white-space: nowrap; }
.row > .l { flex: 1; min-width: 0; overflow: hidden; text-overflow: ellipsis; }
.row > .v { font-weight: 700; font-variant-numeric: tabular-nums; text-align: right; }
.spread { flex: 1; display: flex; flex-direction: column; justify-content: space-evenly; min-height: 0; }
.hidden { display: none !important; }
/* camera */
#b-camera { padding: 0 !important; border-radius: 0 !important; background: none !important; align-items: center; justify-content: center; }
#b-camera .wait { position: absolute; left: 0; right: 0; top: 50%; transform: translateY(-50%); text-align: center;
  font-size: calc(5 * var(--h) * var(--k)); color: #8a8d99; }
#b-camera img { position: absolute; left: 0; top: 0; width: 100%; height: 100%; object-fit: contain; }
/* card */
#b-card { flex-direction: row; align-items: center; gap: 3%; }
#b-card .pic { height: 92%; max-width: 34%; object-fit: contain; border-radius: 4%; flex: none; }
#b-card .ct { flex: 1; min-width: 0; }
#b-card .name { font-size: calc(17 * var(--h) * var(--k)); font-weight: 700; line-height: 1.15; display: -webkit-box;
  -webkit-line-clamp: 2; -webkit-box-orient: vertical; overflow: hidden; text-overflow: ellipsis; }
#b-card .setl { font-size: calc(10 * var(--h) * var(--k)); color: #b9bccb; white-space: nowrap; overflow: hidden; text-overflow: ellipsis; }
#b-card .status { font-size: calc(8 * var(--h) * var(--k)); text-transform: uppercase; letter-spacing: 0.08em; font-weight: 700; }
/* price */
#b-price { align-items: flex-end; justify-content: center; text-align: right; }
#b-price .big { font-size: calc(52 * var(--h) * var(--k)); font-weight: 900; font-variant-numeric: tabular-nums; line-height: 1.05; white-space: nowrap; }
#b-price .mkt { font-size: calc(17 * var(--h) * var(--k)); color: #b9bccb; white-space: nowrap; }
/* tally */
#b-tally { justify-content: space-evenly; }
#b-tally .row { font-size: calc(min(24 * var(--h), 11 * var(--w)) * var(--k)); }
#b-tally .row > .v { font-size: calc(min(34 * var(--h), 15 * var(--w)) * var(--k)); }
#b-tally .mkt { font-size: calc(min(24 * var(--h), 11 * var(--w)) * var(--k) * 0.7); color: #b9bccb; text-align: right; }
/* recent and top */
#b-recent .head { font-size: calc(14 * var(--h) * var(--k)); text-transform: uppercase; letter-spacing: 0.08em; color: #8a8d99; }
#b-recent .row { font-size: calc(15 * var(--h) * var(--k)); }
#b-top .head { font-size: calc(min(11 * var(--h), 6 * var(--w)) * var(--k)); text-transform: uppercase; letter-spacing: 0.08em; color: #8a8d99; }
#b-top .row { font-size: calc(min(13 * var(--h), 6.5 * var(--w)) * var(--k)); }
#b-top .rank { color: #9184d9; font-weight: 700; margin-right: 0.4em; }
#b-top .empty { font-size: calc(min(10 * var(--h), 6 * var(--w)) * var(--k)); color: #8a8d99; }
/* rip */
#b-rip .head { font-size: calc(min(11 * var(--h), 6 * var(--w)) * var(--k)); font-weight: 700; }
#b-rip .row { font-size: calc(min(12 * var(--h), 6.5 * var(--w)) * var(--k)); }
/* break */
#b-break .top { display: flex; justify-content: space-between; gap: 0.6em; font-size: calc(min(9 * var(--h), 5 * var(--w)) * var(--k)); font-weight: 700; white-space: nowrap; }
#b-break .top .t { overflow: hidden; text-overflow: ellipsis; }
#b-break .sub { font-size: calc(min(6.5 * var(--h), 3.6 * var(--w)) * var(--k)); color: #5bd39a; white-space: nowrap; overflow: hidden; text-overflow: ellipsis; }
#b-break .grid { flex: 1; display: grid; gap: 1.5%; min-height: 0; margin: 1.5% 0; }
#b-break .cell { display: flex; align-items: center; gap: 4%; min-width: 0; min-height: 0; overflow: hidden; padding: 0 3%;
  border-radius: 0.5em; background: rgba(255, 255, 255, 0.05); border: 0.12em solid transparent; }
#b-break .cell.now { border-color: #5bd39a; }
#b-break .cell .ctext { flex: 1; min-width: 0; line-height: 1.2; }
#b-break .cell .ctext > div { white-space: nowrap; overflow: hidden; text-overflow: ellipsis; }
#b-break .pics { position: relative; height: 90%; flex: none; }
#b-break .pics img { position: absolute; top: 0; height: 100%; border-radius: 6%; }
#b-break .pool { font-size: calc(min(6 * var(--h), 3.4 * var(--w)) * var(--k)); white-space: nowrap; overflow: hidden; text-overflow: ellipsis; }
/* hits */
#b-hits .top { display: flex; justify-content: space-between; gap: 0.6em; font-size: calc(min(9 * var(--h), 5 * var(--w)) * var(--k)); font-weight: 700; white-space: nowrap; }
#b-hits .tier { position: relative; }
#b-hits .bar { height: 0.18em; border-radius: 0.1em; background: rgba(255, 255, 255, 0.1); }
#b-hits .bar > div { height: 100%; border-radius: 0.1em; background: #5bd39a; }
#b-hits .last { font-size: calc(min(6 * var(--h), 3.4 * var(--w)) * var(--k)); color: #5bd39a; white-space: nowrap; overflow: hidden; text-overflow: ellipsis; }
/* graded */
#b-graded .head { font-size: calc(min(9 * var(--h), 5 * var(--w)) * var(--k)); font-weight: 700; white-space: nowrap; overflow: hidden; text-overflow: ellipsis; }
#b-graded .grades { flex: 1; display: grid; grid-template-columns: 1fr 1fr; column-gap: 6%; align-content: space-evenly; min-height: 0; }
#b-graded .ten { color: #9184d9; }
#b-graded .foot { font-size: calc(min(5 * var(--h), 3 * var(--w)) * var(--k)); color: #8a8d99; white-space: nowrap; overflow: hidden; text-overflow: ellipsis; }
/* movers */
#b-movers { flex-direction: row; align-items: center; gap: 2%; }
#b-movers .label { font-size: calc(30 * var(--h) * var(--k)); color: #9184d9; font-weight: 800; letter-spacing: 0.06em; flex: none; }
#b-movers .strip { flex: 1; overflow: hidden; min-width: 0; white-space: nowrap;
  -webkit-mask-image: linear-gradient(to right, transparent, #000 3%, #000 97%, transparent);
  mask-image: linear-gradient(to right, transparent, #000 3%, #000 97%, transparent); }
#b-movers .track { display: inline-block; white-space: nowrap; font-size: calc(32 * var(--h) * var(--k)); }
#b-movers .track.scroll { animation-name: tdScroll; animation-timing-function: linear; animation-iteration-count: infinite; }
#b-movers .track.still { font-size: calc(28 * var(--h) * var(--k)); color: #8a8d99; }
#b-movers .copy { display: inline-block; padding-right: 2em; }
#b-movers .game { color: #9184d9; font-weight: 700; margin: 0 0.5em 0 1em; }
#b-movers .mv { margin-right: 1.2em; }
#b-movers .up { color: #5bd39a; } #b-movers .down { color: #ff6b6b; }
@keyframes tdScroll { from { transform: translateX(0); } to { transform: translateX(-50%); } }
/*@editor-style@*/
</style>
</head>
<body>
<div id="area"><div id="canvas"></div></div>
<!--@editor-markup@-->
<script>
(function () {
  var IDS = ['camera', 'card', 'price', 'tally', 'recent', 'top', 'rip', 'break', 'hits', 'graded', 'movers'];
  var RIP_ROWS = ['cost', 'pulled', 'pulledMarkup', 'profit', 'profitMarkup', 'pack'];
  var DEFAULT_RIP = ['cost', 'pulled', 'profit', 'pack'];
  var edit = /(?:^|&)edit(?:=|&|$)/.test(location.search.replace(/^\?/, ''));
  var layout = null, aspect = null, drawn = {}, moversText = null, everOpen = false, editor = null;
  var canvas = document.getElementById('canvas'), area = document.getElementById('area');
  if (!edit) document.body.className = 'live';

  function el(tag, cls, text) {
    var e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined && text !== null) e.textContent = String(text);
    return e;
  }
  function txt(v) { return v === undefined || v === null ? '' : String(v); }
  function row(label, value, cls) {
    var r = el('div', 'row' + (cls ? ' ' + cls : ''));
    r.appendChild(el('span', 'l', label));
    r.appendChild(el('span', 'v', value));
    return r;
  }
  function clear(e) { while (e.firstChild) e.removeChild(e.firstChild); }

  // --- the boxes, each in its first look ---
  var B = {};
  IDS.forEach(function (id) { B[id] = el('div', 'box'); B[id].id = 'b-' + id; canvas.appendChild(B[id]); });
  var cam = {wait: el('div', 'wait', 'Camera starting…'), img: el('img', 'hidden')};
  B.camera.appendChild(cam.wait); B.camera.appendChild(cam.img);
  var card = {pic: el('img', 'pic hidden'), ct: el('div', 'ct'), name: el('div', 'name'), setl: el('div', 'setl'),
    status: el('div', 'status hl')};
  card.ct.appendChild(card.name); card.ct.appendChild(card.setl); card.ct.appendChild(card.status);
  B.card.appendChild(card.pic); B.card.appendChild(card.ct);
  // A picture that cannot be loaded (offline, say) leaves no broken-picture mark.
  card.pic.addEventListener('error', function () { card.pic.className = 'pic hidden'; });
  var price = {big: el('div', 'big'), mkt: el('div', 'mkt')};
  B.price.appendChild(price.big); B.price.appendChild(price.mkt);
  var tally = {cards: row('Cards', '0'), total: row('Total', '$0.00'), mkt: el('div', 'mkt hidden')};
  B.tally.appendChild(tally.cards); B.tally.appendChild(tally.total); B.tally.appendChild(tally.mkt);
  var recent = {head: el('div', 'head', 'Recent'), list: el('div', 'spread')};
  B.recent.appendChild(recent.head); B.recent.appendChild(recent.list);
  var top = {head: el('div', 'head', 'Top 5'), list: el('div', 'spread')};
  B.top.appendChild(top.head); B.top.appendChild(top.list);
  var rip = {head: el('div', 'head'), list: el('div', 'spread'), rows: {}};
  B.rip.appendChild(rip.head); B.rip.appendChild(rip.list);
  RIP_ROWS.forEach(function (k) { rip.rows[k] = row('', ''); rip.list.appendChild(rip.rows[k]); });
  var brk = {top: el('div', 'top'), title: el('span', 't'), sold: el('span', 's'), sub: el('div', 'sub'),
    grid: el('div', 'grid'), pool: el('div', 'pool')};
  brk.top.appendChild(brk.title); brk.top.appendChild(brk.sold);
  [brk.top, brk.sub, brk.grid, brk.pool].forEach(function (e) { B['break'].appendChild(e); });
  var hits = {top: el('div', 'top'), title: el('span', 't'), unit: el('span', 'dim'), list: el('div', 'spread'), last: el('div', 'last')};
  hits.top.appendChild(hits.title); hits.top.appendChild(hits.unit);
  [hits.top, hits.list, hits.last].forEach(function (e) { B.hits.appendChild(e); });
  var graded = {head: el('div', 'head'), grades: el('div', 'grades'), foot: el('div', 'foot')};
  [graded.head, graded.grades, graded.foot].forEach(function (e) { B.graded.appendChild(e); });
  var movers = {label: el('div', 'label', 'MOVERS'), strip: el('div', 'strip'), track: el('div', 'track still')};
  movers.strip.appendChild(movers.track);
  B.movers.appendChild(movers.label); B.movers.appendChild(movers.strip);

  function cardFirstLook() {
    card.pic.className = 'pic hidden'; card.pic.removeAttribute('src');
    card.name.textContent = 'Waiting for a card'; card.setl.textContent = ''; card.status.textContent = '';
    price.big.textContent = '—'; price.mkt.textContent = ''; price.mkt.className = 'mkt hidden';
  }
  cardFirstLook();
  function drawRip(r) {
    r = r || {};
    var on = r.on === true;
    rip.head.textContent = on ? 'Ripping' : 'Not ripping';
    rip.head.className = 'head' + (on ? ' hl' : '');
    var suffix = r.markupLabel === undefined || r.markupLabel === null || r.markupLabel === ''
        ? ' (no markup)' : ' (' + txt(r.markupLabel) + ')';
    var labels = {cost: 'Cost', pulled: 'Pulled', pulledMarkup: 'Pulled' + suffix, profit: 'Profit',
      profitMarkup: 'Profit' + suffix, pack: 'Pack'};
    RIP_ROWS.forEach(function (k) {
      var value = k === 'pack'
          ? txt(r.pack === undefined ? 0 : r.pack) + ' · ' + txt(r.cards === undefined ? 0 : r.cards) + (Number(r.cards) === 1 ? ' card' : ' cards')
          : txt(r[k] === undefined || r[k] === null ? '$0.00' : r[k]);
      rip.rows[k].firstChild.textContent = labels[k];
      rip.rows[k].lastChild.textContent = value;
    });
  }
  drawRip(null);
  function drawLists(t, r) {
    clear(top.list);
    if (!Array.isArray(t) || t.length === 0) top.list.appendChild(el('div', 'empty', 'No cards yet'));
    else t.slice(0, 5).forEach(function (c, i) {
      var line = row('', txt(c && c.price));
      line.firstChild.appendChild(el('span', 'rank', (i + 1) + '.'));
      line.firstChild.appendChild(document.createTextNode(txt(c && c.name)));
      top.list.appendChild(line);
    });
    clear(recent.list);
    if (Array.isArray(r)) r.forEach(function (c) { recent.list.appendChild(row(txt(c && c.name), txt(c && c.price))); });
  }
  drawLists(null, null);

  // --- the break board ---
  function breakShape() {
    var n = brk.grid.children.length;
    if (!n) return;
    var W = B['break'].clientWidth, H = B['break'].clientHeight;
    if (!W || !H) return;
    var cols = Math.max(1, Math.min(n, Math.round(Math.sqrt(n * (W / H) / 2.2))));
    var rows = Math.ceil(n / cols);
    var k = Number(B['break'].style.getPropertyValue('--k')) || 1;
    var size = Math.min(70 / rows / 3.9 * H / 100, 94 / cols / 9 * W / 100) * k;
    brk.grid.style.gridTemplateColumns = 'repeat(' + cols + ', minmax(0, 1fr))';
    brk.grid.style.gridTemplateRows = 'repeat(' + rows + ', minmax(0, 1fr))';
    brk.grid.style.fontSize = size.toFixed(2) + 'px';
    brk.grid.dataset.cols = cols; brk.grid.dataset.rows = rows;
  }
  function cycleCells() {
    var cells = brk.grid.querySelectorAll('.cell[data-cycle]');
    var period = Math.floor(Date.now() / 2500);
    cells.forEach(function (cell) {
      var imgs = cell.querySelectorAll('.pics img');
      if (!imgs.length) return;
      var at = period % imgs.length;
      imgs.forEach(function (img, i) { img.style.visibility = i === at ? 'visible' : 'hidden'; });
      var names = cell.tdNames;
      if (names && names.length === imgs.length) cell.querySelector('.lbl').textContent = txt(names[at]);
    });
  }
  setInterval(cycleCells, 250);
  function drawBreak(b) {
    clear(brk.grid);
    if (!b || b.on !== true) {
      brk.title.textContent = 'No break running'; brk.sold.textContent = ''; brk.sub.textContent = '';
      brk.pool.textContent = ''; brk.pool.className = 'pool hidden';
      return;
    }
    var title = txt(b.title);
    brk.title.textContent = title !== '' ? title : txt(b.format);
    brk.sold.textContent = txt(b.sold) + '/' + txt(b.total) + ' sold';
    var sub = [];
    if (title !== '') sub.push(txt(b.format));
    if (b.draft === true && b.clock) {
      var who = txt(b.clock.buyer) !== '' ? '@' + txt(b.clock.buyer) : txt(b.clock.label);
      sub.push('On the clock: ' + who + ' · pick ' + txt(b.clock.pick));
    } else if (b.opening !== undefined && b.opening !== null && b.opening !== '') {
      sub.push('Opening: ' + txt(b.opening));
    }
    brk.sub.textContent = sub.join(' · ');
    (Array.isArray(b.spots) ? b.spots : []).forEach(function (s) {
      s = s || {};
      var cell = el('div', 'cell' + (s.now === true ? ' now' : ''));
      var images = Array.isArray(s.images) ? s.images : [];
      if (images.length) {
        var pics = el('div', 'pics');
        var shown = b.cycle === true ? images : images.slice(0, 4);
        shown.forEach(function (src, i) {
          var img = el('img');
          img.src = txt(src);
          img.alt = '';
          if (b.cycle !== true && shown.length > 1) img.style.left = (i * 38 / (shown.length - 1)) + '%';
          else img.style.left = '0';
          img.style.zIndex = String(shown.length - i);
          pics.appendChild(img);
        });
        pics.style.width = b.cycle === true ? '3.2em' : '5em';
        cell.appendChild(pics);
        if (b.cycle === true) { cell.dataset.cycle = '1'; cell.tdNames = Array.isArray(s.names) ? s.names : null; }
      }
      var t = el('div', 'ctext');
      t.appendChild(el('div', 'lbl', s.label));
      var buyer = txt(s.buyer);
      t.appendChild(buyer !== '' ? el('div', '', '@' + buyer) : el('div', 'dim', 'Open'));
      var count = Number(s.cards) || 0;
      if (count > 0) {
        var what = s.top !== undefined && s.top !== null && s.top !== '' ? txt(s.top) : count + (count === 1 ? ' card' : ' cards');
        t.appendChild(el('div', 'dim', txt(s.value) + ' · ' + what));
      }
      cell.appendChild(t);
      brk.grid.appendChild(cell);
    });
    var pool = Array.isArray(b.pool) ? b.pool : [];
    if (b.draft === true && pool.length) {
      var items = pool.slice(0, 6).map(function (c) { return txt(c && c.name) + ' ' + txt(c && c.price); });
      brk.pool.textContent = 'To pick (' + pool.length + '): ' + items.join(' · ') + (pool.length > 6 ? ' …' : '');
      brk.pool.className = 'pool';
    } else {
      brk.pool.textContent = ''; brk.pool.className = 'pool hidden';
    }
    cycleCells();
    breakShape();
  }
  drawBreak(null);

  // --- the hit tracker, graded prices and movers ---
  function drawHits(h) {
    clear(hits.list);
    if (!h || h.on !== true) {
      hits.title.textContent = 'No hit tracker running'; hits.unit.textContent = ''; hits.last.textContent = '';
      return;
    }
    hits.title.textContent = txt(h.title); hits.unit.textContent = txt(h.unit);
    var tiers = Array.isArray(h.tiers) ? h.tiers : [];
    var n = Math.max(1, tiers.length);
    var H = B.hits.clientHeight, W = B.hits.clientWidth;
    var k = Number(B.hits.style.getPropertyValue('--k')) || 1;
    var size = Math.min(75 / n / 1.9 * H / 100, 7 * W / 100) * k;
    tiers.forEach(function (t) {
      t = t || {};
      var hasExpected = t.expected !== undefined && t.expected !== null;
      var line = el('div', 'row');
      var name = el('span', 'l' + (hasExpected && String(t.left) === '0' ? ' hl' : ''), t.name);
      var v = el('span', 'v');
      if (hasExpected) {
        v.appendChild(document.createTextNode(txt(t.found) + ' / ' + txt(t.expected) + ' '));
        v.appendChild(el('span', 'dim', txt(t.left) + ' left'));
      } else {
        v.appendChild(document.createTextNode(txt(t.found) + ' '));
        v.appendChild(el('span', 'dim', txt(t.chance)));
      }
      line.appendChild(name); line.appendChild(v);
      var wrap = el('div', 'tier');
      if (size > 0) wrap.style.fontSize = size.toFixed(2) + 'px';
      wrap.appendChild(line);
      if (t.share !== undefined && t.share !== null) {
        var bar = el('div', 'bar'), fill = el('div');
        fill.style.width = (Math.max(0, Math.min(1, Number(t.share) || 0)) * 100) + '%';
        bar.appendChild(fill); wrap.appendChild(bar);
      }
      hits.list.appendChild(wrap);
    });
    hits.last.textContent = h.last !== undefined && h.last !== null && h.last !== '' ? 'Last hit: ' + txt(h.last) : '';
  }
  drawHits(null);
  function drawGraded(g) {
    clear(graded.grades);
    if (!g || g.on !== true) {
      graded.head.textContent = 'Graded';
      graded.grades.appendChild(el('div', 'dim', 'No graded prices for this card'));
      graded.foot.textContent = '';
      return;
    }
    graded.head.textContent = 'Graded · ' + txt(g.name);
    var grades = Array.isArray(g.grades) ? g.grades : [];
    var rows = Math.max(1, Math.ceil(grades.length / 2));
    var H = B.graded.clientHeight, W = B.graded.clientWidth;
    var k = Number(B.graded.style.getPropertyValue('--k')) || 1;
    var size = Math.min(70 / rows / 1.6 * H / 100, 2.9 * W / 100) * k;
    grades.forEach(function (r) {
      var label = txt(r && r.label);
      var line = row(label, txt(r && r.price));
      if (/ 10|Black Label|Pristine/.test(label)) line.firstChild.className = 'l ten';
      if (size > 0) line.style.fontSize = size.toFixed(2) + 'px';
      graded.grades.appendChild(line);
    });
    var foot = txt(g.credit);
    if (g.asof) foot += ' · as of ' + new Date(Number(g.asof) * 1000).toLocaleDateString(undefined, {month: 'short', day: 'numeric'});
    graded.foot.textContent = foot;
  }
  drawGraded(null);
  function drawMovers(m) {
    var text = JSON.stringify(m === undefined ? null : m);
    if (text === moversText) return;
    moversText = text;
    clear(movers.track);
    var sections = m && m.on === true && Array.isArray(m.sections) ? m.sections : [];
    var count = 0;
    sections.forEach(function (s) { count += Array.isArray(s && s.cards) ? s.cards.length : 0; });
    if (!sections.length) {
      movers.track.className = 'track still';
      movers.track.style.animationDuration = '';
      movers.track.textContent = 'No big moves in your binders this week';
      return;
    }
    for (var copy = 0; copy < 2; ++copy) {
      var line = el('span', 'copy');
      sections.forEach(function (s) {
        line.appendChild(el('span', 'game', s.game));
        (Array.isArray(s.cards) ? s.cards : []).forEach(function (c) {
          var mv = el('span', 'mv');
          mv.appendChild(document.createTextNode(txt(c.name) + ' ' + txt(c.price) + ' '));
          mv.appendChild(el('span', c.up === true ? 'up' : 'down', (c.up === true ? '▲ ' : '▼ ') + txt(c.change)));
          line.appendChild(mv);
        });
      });
      movers.track.appendChild(line);
    }
    movers.track.className = 'track scroll';
    movers.track.style.animationDuration = Math.max(20, 5 * count) + 's';
  }
  drawMovers(null);

  // --- a state message, part by part ---
  function changed(part, value) {
    var text = JSON.stringify(value === undefined ? null : value);
    if (drawn[part] === text) return false;
    drawn[part] = text;
    return true;
  }
  function drawState(s) {
    var c = s.card;
    if (c && typeof c === 'object') {
      if (changed('card', c)) {
        card.name.textContent = txt(c.name);
        var parts = [txt(c.set), c.number !== undefined && c.number !== null && c.number !== '' ? '#' + txt(c.number) : '', txt(c.label)]
            .filter(function (p) { return p !== ''; });
        card.setl.textContent = parts.join(' · ');
        card.status.textContent = 'Locked in';
        if (typeof c.imageUrl === 'string' && c.imageUrl !== '') { card.pic.src = c.imageUrl; card.pic.className = 'pic'; }
        else { card.pic.removeAttribute('src'); card.pic.className = 'pic hidden'; }
      }
      if (changed('price', c)) {
        price.big.textContent = txt(c.price);
        var hasMarket = c.market !== undefined && c.market !== null;
        price.mkt.textContent = hasMarket ? 'Market ' + txt(c.market) : '';
        price.mkt.className = 'mkt' + (hasMarket ? '' : ' hidden');
      }
    } else {
      cardFirstLook();
      delete drawn.card; delete drawn.price;
    }
    if (changed('rip', s.rip)) drawRip(s.rip);
    if (changed('tally', s.tally)) {
      var t = s.tally || {};
      tally.cards.lastChild.textContent = txt(t.count === undefined ? 0 : t.count);
      tally.total.lastChild.textContent = txt(t.total === undefined ? '$0.00' : t.total);
      var has = t.market !== undefined && t.market !== null;
      tally.mkt.textContent = has ? 'Market ' + txt(t.market) : '';
      tally.mkt.className = 'mkt' + (has ? '' : ' hidden');
    }
    if (changed('break', s['break'])) drawBreak(s['break']);
    if (changed('hits', s.hits)) drawHits(s.hits);
    if (changed('graded', s.graded)) drawGraded(s.graded);
    drawMovers(s.movers);
    if (changed('lists', [s.top, s.recent])) drawLists(s.top, s.recent);
  }

  // --- the canvas and the boxes ---
  var BACKGROUNDS = {dark: '#0d0e16', green: '#00b140'};
  function colorOf(L) {
    if (L.background === 'transparent') return 'transparent';
    if (L.background === 'color') return /^#[0-9a-fA-F]{6}$/.test(txt(L.color)) ? L.color : '#0d0e16';
    return BACKGROUNDS[L.background] || '#0d0e16';
  }
  function num(v, d) { v = Number(v); return isFinite(v) ? v : d; }
  // `resized`: laid out again for a new window size, which must not change the camera box the editor keeps.
  function placeAll(resized) {
    var L = layout;
    if (!L) return;
    var aw = area.clientWidth, ah = area.clientHeight, cw = aw, ch = ah;
    var size = L.size && num(L.size.w, 0) > 0 && num(L.size.h, 0) > 0 ? L.size : null;
    var bg = colorOf(L);
    if (size) {
      cw = size.w; ch = size.h;
      var k = Math.min(aw / cw, ah / ch);
      canvas.style.transform = 'translate(' + ((aw - cw * k) / 2) + 'px,' + ((ah - ch * k) / 2) + 'px) scale(' + k + ')';
      canvas.style.background = bg;
    } else {
      canvas.style.transform = '';
      canvas.style.background = 'transparent';
    }
    document.body.style.background = bg;
    // The editor shows exactly what a browser source of the output size gets, on neutral grey.
    if (edit) { area.style.background = size ? '#24252d' : bg; canvas.classList.toggle('sized', !!size); }
    canvas.style.width = cw + 'px'; canvas.style.height = ch + 'px';
    var unit = Math.min(cw, ch) / 100;
    var order = Array.isArray(L.order) ? L.order : [];
    var ripItems = Array.isArray(L.ripItems) ? L.ripItems : DEFAULT_RIP;
    RIP_ROWS.forEach(function (k) { rip.rows[k].className = 'row' + (ripItems.indexOf(k) >= 0 ? '' : ' hidden'); });
    IDS.forEach(function (id) {
      var e = B[id], b = L.widgets && L.widgets[id];
      if (!b || b.on === false) { e.className = 'box off'; return; }
      e.className = 'box';
      var x = num(b.x, 0) * cw, y = num(b.y, 0) * ch, w = num(b.w, 1) * cw, h = num(b.h, 1) * ch;
      var rot = num(b.rot, 0);
      var turned = rot === 90 || rot === 270;
      if (id === 'camera' && aspect) {
        var a = turned ? 1 / aspect : aspect;
        if (w / h > a) w = h * a; else h = w / a;
        // Saving in the editor stores the box as it is seen.
        if (edit && !resized && b) { b.w = w / cw; b.h = h / ch; }
      }
      var ew = w, eh = h, left = x, topY = y;
      if (turned) { ew = h; eh = w; left = x + w / 2 - ew / 2; topY = y + h / 2 - eh / 2; }
      e.style.left = left + 'px'; e.style.top = topY + 'px';
      e.style.width = ew + 'px'; e.style.height = eh + 'px';
      e.style.transform = rot ? 'rotate(' + rot + 'deg)' : '';
      e.style.setProperty('--h', (eh / 100) + 'px');
      e.style.setProperty('--w', (ew / 100) + 'px');
      e.style.setProperty('--k', String(num(b.text, 1)));
      var at = order.indexOf(id);
      e.style.zIndex = String(at >= 0 ? at + 1 : 0);
      if (id !== 'camera') {
        e.style.padding = unit + 'px ' + (1.4 * unit) + 'px';
        e.style.borderRadius = (1.2 * unit) + 'px';
        var fill = /^#[0-9a-fA-F]{6}$/.test(txt(b.fill)) ? b.fill : '#10111a';
        var alpha = b.alpha === undefined || b.alpha === null ? 0.82 : Math.max(0, Math.min(1, num(b.alpha, 0.82)));
        e.style.background = 'rgba(' + parseInt(fill.substr(1, 2), 16) + ',' + parseInt(fill.substr(3, 2), 16) + ','
            + parseInt(fill.substr(5, 2), 16) + ',' + alpha + ')';
      }
    });
    breakShape();
    // The hit and graded rows are sized by their boxes.
    drawHits(JSON.parse(drawn.hits || 'null'));
    drawGraded(JSON.parse(drawn.graded || 'null'));
    if (editor) editor.placed();
  }
  window.addEventListener('resize', function () { placeAll(true); });

  // --- the camera picture ---
  var camRetry = null;
  function startCamera() {
    if (camRetry !== null) { clearTimeout(camRetry); camRetry = null; }
    cam.img.className = 'hidden';
    cam.img.src = '/stage/camera.mjpg?t=' + Date.now();
  }
  cam.img.addEventListener('load', function () { cam.img.className = ''; });
  cam.img.addEventListener('error', function () {
    cam.img.className = 'hidden';
    if (camRetry === null) camRetry = setTimeout(function () { camRetry = null; startCamera(); }, 1500);
  });

  // --- the socket ---
  function connect() {
    var s = new WebSocket((location.protocol === 'https:' ? 'wss:' : 'ws:') + '//' + location.host + '/stage/ws');
    s.onopen = function () {
      if (everOpen) {
        if (!edit) { location.reload(); return; }
        startCamera();
      }
      everOpen = true;
    };
    s.onmessage = function (event) {
      var m;
      try { m = JSON.parse(event.data); } catch (e) { return; }
      if (!m || typeof m !== 'object') return;
      if (m.type === 'state') drawState(m);
      else if (m.type === 'camera') {
        if (num(m.w, 0) > 0 && num(m.h, 0) > 0) { aspect = m.w / m.h; placeAll(); }
      } else if (m.type === 'layout') {
        if (m.layout && typeof m.layout === 'object' && !Array.isArray(m.layout)) {
          if (!edit) { layout = m.layout; placeAll(); } else if (editor) editor.layoutMessage(m.layout);
        }
      } else if (m.type === 'presets') {
        if (editor) editor.presetsMessage(m);
      }
    };
    s.onclose = function () { setTimeout(connect, 1500); };
    s.onerror = function () { try { s.close(); } catch (e) {} };
  }

  // --- start ---
  startCamera();
  function fetchLayout() {
    fetch('/stage/layout', {cache: 'no-store'}).then(function (r) {
      if (!r.ok) throw new Error('status ' + r.status);
      return r.json();
    }).then(function (L) {
      layout = L && typeof L === 'object' ? L : {};
      placeAll();
      if (edit) { editor = startEditor(); placeAll(); }
      connect();
    }).catch(function () { setTimeout(fetchLayout, 1500); });
  }
  /*@editor-script@*/
  fetchLayout();
})();
</script>
</body>
</html>
)HTML";

}  // namespace

// The editor's parts live beside the page (overlay_stage_editor.cpp) and go in at its three marks.
QString stagePage()
{
    // The literal holds characters outside ASCII, such as the ellipsis, the middle dot and the up
    // and down arrows, so it has to be decoded as UTF-8; a Latin-1 decode would turn each of them
    // into several wrong characters. Reading stops at the terminating zero, so a zero byte inside
    // the page text would cut it short. The result is a fresh string for each call: the
    // replacements below change this copy only, and the constant keeps its marks for the next
    // call.
    QString page = QString::fromUtf8(kStagePage);
    // The mark sits at the end of the style element, so an editor rule beats a page rule of equal
    // specificity and importance simply by coming later; moving the mark above the page's rules
    // would reverse that. The mark is itself a CSS comment, so it does nothing in the template.
    // The text goes in raw, so it must not hold a closing style tag, which would end the element
    // early. The next two replacements also search what was inserted here, so this text must not
    // contain the markup or script mark either.
    page.replace(u"/*@editor-style@*/"_s, stageEditorStyle());
    // The markup lands after the canvas area and before the script element. The browser parses in
    // that order, so the editor's elements already exist when the script runs and can be looked up
    // straight away, without waiting for a load event. This function takes no argument and cannot
    // tell a live view from an editing one: the markup goes into the page in both cases, and only
    // the browser decides, by testing the query string for edit. That test accepts edit alone or
    // edit=1, but not a longer name such as editor.
    page.replace(u"<!--@editor-markup@-->"_s, stageEditorMarkup());
    // The mark lies inside the page's closure, just before the first fetchLayout call, so the
    // editor code shares layout, B, canvas, num and placeAll without globals. It has to define
    // startEditor, whose result must offer placed, layoutMessage and presetsMessage. placeAll runs
    // once before startEditor and once after it, so the boxes have their pixel sizes when the
    // editor starts, and its placed hook is then called. Page and editor are one script: a syntax
    // error in this text stops the live view too, and a closing script tag inside it would cut the
    // script off.
    page.replace(u"/*@editor-script@*/"_s, stageEditorScript());
    // The page carries no layout or card data; the browser fetches those itself. It loads
    // /stage/layout first, retrying every 1.5 seconds on failure, places the boxes, and only then
    // opens /stage/ws, so the first state message meets boxes that already have a size. When the
    // socket reopens after a drop, a live view reloads and so asks for this text again, while an
    // editing view just restarts the camera, which keeps changes in progress. Nothing is cached
    // here: each call decodes and replaces anew. The page declares UTF-8, so it must be sent in
    // that encoding.
    return page;
}

}  // namespace tandrel::overlay_pages
