// The stage page's layout editor (the page opened with "edit" in its query): outlined boxes that move and
// resize with snapping guides, and the panel with the layers, looks, background, output size and presets.
// Edits stay in the page until saved through the server's guarded write routes. The script runs inside
// the stage page's own closure, beside the canvas code it extends.
#include "app/stream/pages/overlay_pages.h"

namespace tandrel::overlay_pages {

namespace {

// Several numbers here must move together. The panel is 270px wide, so #area and #frames both stop
// 270px from the right and the panel's tab sits at 278px, 8px further in; body.nopanel gives that
// space back. #frames lets the pointer through, while each .frame takes it back, so presses
// outside a box reach what lies below. The outlines sit at z-index 50, under the panel (60) and
// its tab (61); the stacking numbers the script sets on single frames count only within #frames.
// Edge strips are inset 8px at both ends, and the corner handles have a higher z-index, which
// keeps the corners grabbable.
const char kEditorStyle[] = R"CSS(
body.editing { background: #14151d; color: #ecedf2; }
body.editing #area { right: 270px; }
body.editing.nopanel #area { right: 0; }
#canvas.sized { outline: 1px solid #5a5d70; }
#frames { position: absolute; left: 0; top: 0; right: 270px; bottom: 0; pointer-events: none; overflow: hidden; z-index: 50; }
body.nopanel #frames { right: 0; }
.frame { position: absolute; box-sizing: border-box; border: 1px dashed rgba(255, 255, 255, 0.7); cursor: move; pointer-events: auto; }
.frame.off { display: none; }
.frame .fname { position: absolute; left: 2px; top: 2px; font-size: 11px; background: rgba(13, 14, 22, 0.75); color: #fff;
  padding: 1px 4px; border-radius: 3px; pointer-events: none; white-space: nowrap; }
.frame .hd { position: absolute; }
.frame .hd.c { width: 10px; height: 10px; background: #fff; border: 1px solid #4b3fb0; box-sizing: border-box; z-index: 2; }
.frame .hd.s { background: transparent; }
.frame .hd.s:hover { background: rgba(145, 132, 217, 0.85); }
.hd.t, .hd.b { left: 8px; right: 8px; height: 6px; cursor: ns-resize; }
.hd.l, .hd.r { top: 8px; bottom: 8px; width: 6px; cursor: ew-resize; }
.hd.t { top: -3px; } .hd.b { bottom: -3px; } .hd.l { left: -3px; } .hd.r { right: -3px; }
.hd.tl { left: -5px; top: -5px; cursor: nwse-resize; } .hd.tr { right: -5px; top: -5px; cursor: nesw-resize; }
.hd.bl { left: -5px; bottom: -5px; cursor: nesw-resize; } .hd.br { right: -5px; bottom: -5px; cursor: nwse-resize; }
.guide { position: absolute; background: #ff4fa3; pointer-events: none; }
.guide.v { width: 1px; top: 0; bottom: 0; } .guide.h { height: 1px; left: 0; right: 0; }
#panel { position: absolute; top: 0; right: 0; bottom: 0; width: 270px; box-sizing: border-box; overflow-y: auto; padding: 10px 12px 30px;
  background: #1c1d27; border-left: 1px solid #2b2d3a; font-size: 13px; z-index: 60; color: #ecedf2; }
body.nopanel #panel { display: none; }
#panelTab { position: absolute; top: 8px; right: 278px; z-index: 61; font: inherit; font-size: 12px; color: #ecedf2; background: #2c2f3e;
  border: 1px solid #3c4054; border-radius: 5px; padding: 3px 8px; cursor: pointer; }
body.nopanel #panelTab { right: 8px; }
#panel h2 { font-size: 16px; margin: 0 0 8px; }
#panel label.k { display: block; color: #b9bccb; margin: 10px 0 3px; }
#panel select, #panel input[type=number] { font: inherit; color: inherit; background: #101119; border: 1px solid #343747; border-radius: 4px; padding: 2px 4px; }
#panel select { width: 100%; }
#panel button { font: inherit; color: inherit; background: #2c2f3e; border: 1px solid #3c4054; border-radius: 4px; padding: 3px 8px; cursor: pointer; margin: 2px 0; }
#panel button.main { background: #4b3fb0; border-color: #6357cf; font-weight: 600; }
#panel button:disabled { opacity: 0.4; cursor: default; }
#panel .hint { color: #8a8d99; font-size: 12px; margin: 4px 0; }
#panel .hidden { display: none !important; }
#panel .row2 { display: flex; gap: 6px; align-items: center; flex-wrap: wrap; margin: 4px 0; }
#panel input[type=number] { width: 70px; }
#layers .layer { border-top: 1px solid #2b2d3a; padding: 5px 0; }
#layers .lhead { display: flex; align-items: center; gap: 4px; }
#layers .lhead label { flex: 1; }
#layers .lhead button { padding: 0 6px; margin: 0; }
#layers .ctl { display: flex; align-items: center; gap: 6px; font-size: 12px; color: #b9bccb; margin: 3px 0 0 20px; flex-wrap: wrap; }
#layers .ctl input[type=range] { width: 90px; }
#layers .ctl input[type=color] { width: 28px; height: 20px; padding: 0; border: 0; background: none; }
#status { margin-top: 10px; color: #b9bccb; min-height: 34px; }
#status.ok { color: #5bd39a; }
)CSS";

// Being a template, this text is inert until startEditor clones its content into the body, so the
// ids are found by getElementById only after that step, and once each. The script looks the
// controls up by these ids, and some values are shared as well: the size options must equal the
// keys of its SIZES table, since fillSize builds the key from the layout, as 1280 and 720 give
// "1280x720", and a size with no such key shows as "custom". The background values must match the
// list in fillLooks, where an unknown one falls back to "dark".
const char kEditorMarkup[] = R"HTML(<template id="editorParts">
<div id="frames"></div>
<button id="panelTab" type="button" title="Hide or show the layout panel">Hide panel ›</button>
<div id="panel">
  <h2>Stage layout</h2>
  <button id="tourBtn" type="button">Walk me through it</button>
  <label class="k" for="working">Working on</label>
  <select id="working"></select>
  <div class="row2"><button id="saveNew" type="button">Save as new preset…</button><button id="showOnStage" type="button" class="hidden">Show on stage</button></div>
  <div class="hint">Layers — the top of the list is in front.</div>
  <div id="layers"></div>
  <label class="k" for="background">Background</label>
  <select id="background">
    <option value="dark">Dark (window capture)</option>
    <option value="transparent">Transparent (OBS Browser Source)</option>
    <option value="green">Green (chroma key)</option>
    <option value="color">Pick a colour…</option>
  </select>
  <div class="row2"><input id="bgColor" type="color" class="hidden" aria-label="Background colour"></div>
  <label class="k" for="outSize">Output size</label>
  <select id="outSize">
    <option value="fill">Fill the window</option>
    <option value="1920x1080">1920 × 1080 (landscape 1080p)</option>
    <option value="1280x720">1280 × 720 (landscape 720p)</option>
    <option value="1080x1920">1080 × 1920 (portrait 9:16)</option>
    <option value="720x1280">720 × 1280 (portrait 720p)</option>
    <option value="custom">Custom…</option>
  </select>
  <div id="customSize" class="row2 hidden"><input id="customW" type="number" min="320" max="7680" aria-label="Width"> ×
    <input id="customH" type="number" min="320" max="7680" aria-label="Height"></div>
  <div id="sizeNote" class="hint"></div>
  <div class="row2"><label><input id="snap" type="checkbox"> Snap to edges &amp; widgets</label></div>
  <div class="hint">Hold Alt while dragging to place freely.</div>
  <div class="row2"><button id="save" class="main" type="button">Save layout</button><button id="resetTally" type="button">Reset tally</button></div>
  <div id="status"></div>
</div>
</template>)HTML";

const char kEditorScript[] = R"JS(
  // ---------------------------------------------------------------- the layout editor
  function startEditor() {
    var NAMES = {camera: 'Camera', card: 'Current card', price: 'Price', tally: 'Session tally', recent: 'Recent cards',
      top: 'Top 5 cards', rip: 'Rip', 'break': 'Break board', hits: 'Hit tracker', graded: 'Graded prices', movers: 'Movers ticker'};
    var RIP_LABELS = {cost: 'Cost', pulled: 'Pulled', pulledMarkup: 'Pulled + markup', profit: 'Profit',
      profitMarkup: 'Profit + markup', pack: 'Pack & cards'};
    var SIZES = {'1920x1080': [1920, 1080], '1280x720': [1280, 720], '1080x1920': [1080, 1920], '720x1280': [720, 1280]};
    var KINDS = [['market', 'Current (Market)'], ['high', 'High'], ['mid', 'Average listing'], ['low', 'Low']];
    var START_STATUS = 'Drag a widget to move it; drag any edge or corner to resize. Close this page\u2019s ?edit view when you are done — the live stage shows no panel.';
    var HANDLES = ['t', 'b', 'l', 'r', 'tl', 'tr', 'bl', 'br'];

    document.body.classList.add('editing');
    document.body.appendChild(document.getElementById('editorParts').content.cloneNode(true));
    function $(id) { return document.getElementById(id); }
    var presets = {active: null, presets: []}, working = null, unsaved = false, customPicked = false;
    var frames = {}, guides = [], drag = null, frameRequest = null;

    // --- panel shown or hidden, remembered by the browser ---
    function panelHidden() { try { return localStorage.getItem('tdPanelHidden') === '1'; } catch (e) { return false; } }
    function setPanel(hidden) {
      document.body.classList.toggle('nopanel', hidden);
      $('panelTab').textContent = hidden ? '‹ Layout panel' : 'Hide panel ›';
      try { localStorage.setItem('tdPanelHidden', hidden ? '1' : '0'); } catch (e) {}
      placeAll(true);
    }
    $('panelTab').addEventListener('click', function () { setPanel(!document.body.classList.contains('nopanel')); });

    // --- status and the unsaved mark ---
    function status(text, ok) { $('status').textContent = text; $('status').className = ok ? 'ok' : ''; }
    function changed() {
      unsaved = true;
      document.dispatchEvent(new CustomEvent('td-changed'));
      status('Unsaved changes.');
    }
    function write(path, body) {
      return fetch(path, {method: 'POST', cache: 'no-store', headers: {'content-type': 'application/json', 'x-tandrel-stage': '1'},
        body: JSON.stringify(body === undefined ? {} : body)});
    }
    function widget(id) {
      if (!layout.widgets || typeof layout.widgets !== 'object') layout.widgets = {};
      var b = layout.widgets[id];
      if (!b || typeof b !== 'object') b = layout.widgets[id] = {on: false, x: 0, y: 0, w: 0.3, h: 0.2};
      return b;
    }
    function orderList() {
      var order = Array.isArray(layout.order) ? layout.order.filter(function (id) { return IDS.indexOf(id) >= 0; }) : [];
      IDS.forEach(function (id) { if (order.indexOf(id) < 0) order.push(id); });
      layout.order = order;
      return order;
    }
    function redraw() { placeAll(); }

    // --- the boxes' outlines and handles, in screen pixels over the canvas ---
    IDS.forEach(function (id) {
      var f = el('div', 'frame off');
      f.id = 'f-' + id;
      f.dataset.id = id;
      f.appendChild(el('div', 'fname', NAMES[id]));
      HANDLES.forEach(function (h) {
        var d = el('div', 'hd ' + h + (h.length === 2 ? ' c' : ' s'));
        d.dataset.sides = h;
        f.appendChild(d);
      });
      f.addEventListener('pointerdown', function (ev) { startDrag(ev, id, ev.target.dataset && ev.target.dataset.sides || ''); });
      $('frames').appendChild(f);
      frames[id] = f;
    });
    function canvasBox() {
      var r = canvas.getBoundingClientRect(), a = area.getBoundingClientRect();
      return {left: r.left - a.left, top: r.top - a.top, width: r.width, height: r.height};
    }
    function placeFrames() {
      var c = canvasBox(), a = area.getBoundingClientRect(), order = orderList();
      IDS.forEach(function (id) {
        var f = frames[id], b = layout.widgets && layout.widgets[id];
        if (!b || b.on === false) { f.className = 'frame off'; return; }
        f.className = 'frame';
        var r = B[id].getBoundingClientRect();
        f.style.left = (r.left - a.left) + 'px';
        f.style.top = (r.top - a.top) + 'px';
        f.style.width = r.width + 'px';
        f.style.height = r.height + 'px';
        f.style.zIndex = String(order.indexOf(id) + 1);
      });
      return c;
    }
    // Every box as the canvas shows it, in fractions: the layout's own numbers, which already hold the
    // camera as it hugs its picture (screen rectangles would carry the browser's pixel rounding).
    function shownRect(id) {
      var b = widget(id);
      return {x: num(b.x, 0), y: num(b.y, 0), w: num(b.w, 0.3), h: num(b.h, 0.2)};
    }
    function showGuides(lines) {
      guides.forEach(function (g) { g.remove(); });
      guides = [];
      var c = canvasBox();
      lines.forEach(function (l) {
        var g = el('div', 'guide ' + l.axis);
        if (l.axis === 'v') g.style.left = Math.round(c.left + l.at * c.width) + 'px';
        else g.style.top = Math.round(c.top + l.at * c.height) + 'px';
        $('frames').appendChild(g);
        guides.push(g);
      });
    }

    // --- moving and resizing ---
    function clamp(v, lo, hi) { return Math.max(lo, Math.min(hi, v)); }
    function startDrag(ev, id, sides) {
      if (ev.button !== 0) return;
      ev.preventDefault();
      var b = widget(id), c = canvasBox(), xs = [0, 0.5, 1], ys = [0, 0.5, 1];
      IDS.forEach(function (other) {
        var o = layout.widgets[other];
        if (other === id || !o || o.on === false) return;
        var r = shownRect(other);
        xs.push(r.x, r.x + r.w / 2, r.x + r.w);
        ys.push(r.y, r.y + r.h / 2, r.y + r.h);
      });
      drag = {id: id, sides: sides, px: ev.clientX, py: ev.clientY, x: num(b.x, 0), y: num(b.y, 0), w: num(b.w, 0.3), h: num(b.h, 0.2),
        cw: c.width, ch: c.height, xs: xs, ys: ys, pointer: ev.pointerId, moved: false};
      frames[id].setPointerCapture(ev.pointerId);
    }
    // The line nearest to any of `edges` within the tolerance: {line, edge, gap} or null.
    function nearest(edges, lines, tol) {
      var best = null;
      edges.forEach(function (e, ei) {
        lines.forEach(function (l) {
          var gap = Math.abs(l - e);
          if (gap <= tol && (best === null || gap < best.gap)) best = {line: l, edge: ei, gap: gap};
        });
      });
      return best;
    }
    function dragTo(ev) {
      var d = drag, b = widget(d.id);
      var dx = (ev.clientX - d.px) / d.cw, dy = (ev.clientY - d.py) / d.ch;
      var snap = layout.snap !== false && !ev.altKey, tx = 8 / d.cw, ty = 8 / d.ch, lines = [];
      var x = d.x, y = d.y, w = d.w, h = d.h, s = d.sides;
      var hasL = s.indexOf('l') >= 0, hasR = s.indexOf('r') >= 0, hasT = s.indexOf('t') >= 0, hasB = s.indexOf('b') >= 0;
      if (s === '') {
        x = clamp(d.x + dx, 0, 1 - w);
        y = clamp(d.y + dy, 0, 1 - h);
        if (snap) {
          var nx = nearest([x, x + w / 2, x + w], d.xs, tx);
          if (nx) { x = clamp(x + nx.line - [x, x + w / 2, x + w][nx.edge], 0, 1 - w); lines.push({axis: 'v', at: nx.line}); }
          var ny = nearest([y, y + h / 2, y + h], d.ys, ty);
          if (ny) { y = clamp(y + ny.line - [y, y + h / 2, y + h][ny.edge], 0, 1 - h); lines.push({axis: 'h', at: ny.line}); }
        }
      } else if (d.id === 'camera' && aspect) {
        // The picture keeps its shape: one scale for both sides.
        var sx = hasR ? (d.w + dx) / d.w : hasL ? (d.w - dx) / d.w : 0;
        var sy = hasB ? (d.h + dy) / d.h : hasT ? (d.h - dy) / d.h : 0;
        var lo = 0.04 / Math.min(d.w, d.h);
        var hi = Math.min(hasL ? (d.x + d.w) / d.w : (1 - d.x) / d.w, hasT ? (d.y + d.h) / d.h : (1 - d.y) / d.h);
        var k = clamp(Math.max(sx, sy), lo, hi);
        if (snap) {
          var vEdge = hasL ? d.x + d.w - d.w * k : d.x + d.w * k;
          var hEdge = hasT ? d.y + d.h - d.h * k : d.y + d.h * k;
          var mv = nearest([vEdge], d.xs, tx), mh = nearest([hEdge], d.ys, ty);
          var useV = mv && (!mh || mv.gap / tx <= mh.gap / ty);
          if (useV) {
            k = clamp(hasL ? (d.x + d.w - mv.line) / d.w : (mv.line - d.x) / d.w, lo, hi);
            lines.push({axis: 'v', at: mv.line});
          } else if (mh) {
            k = clamp(hasT ? (d.y + d.h - mh.line) / d.h : (mh.line - d.y) / d.h, lo, hi);
            lines.push({axis: 'h', at: mh.line});
          }
        }
        w = d.w * k; h = d.h * k;
        x = hasL ? d.x + d.w - w : d.x;
        y = hasT ? d.y + d.h - h : d.y;
      } else {
        var left = d.x, right = d.x + d.w, top = d.y, bottom = d.y + d.h;
        if (hasL) {
          left = clamp(d.x + dx, 0, right - 0.04);
          var ml = snap && nearest([left], d.xs, tx);
          if (ml && right - ml.line >= 0.04) { left = ml.line; lines.push({axis: 'v', at: ml.line}); }
        }
        if (hasR) {
          right = clamp(d.x + d.w + dx, left + 0.04, 1);
          var mr = snap && nearest([right], d.xs, tx);
          if (mr && mr.line - left >= 0.04) { right = mr.line; lines.push({axis: 'v', at: mr.line}); }
        }
        if (hasT) {
          top = clamp(d.y + dy, 0, bottom - 0.04);
          var mt = snap && nearest([top], d.ys, ty);
          if (mt && bottom - mt.line >= 0.04) { top = mt.line; lines.push({axis: 'h', at: mt.line}); }
        }
        if (hasB) {
          bottom = clamp(d.y + d.h + dy, top + 0.04, 1);
          var mb = snap && nearest([bottom], d.ys, ty);
          if (mb && mb.line - top >= 0.04) { bottom = mb.line; lines.push({axis: 'h', at: mb.line}); }
        }
        x = left; y = top; w = right - left; h = bottom - top;
      }
      b.x = x; b.y = y; b.w = w; b.h = h;
      d.moved = true;
      showGuides(lines);
      if (frameRequest === null) frameRequest = requestAnimationFrame(function () { frameRequest = null; placeAll(); });
    }
    $('frames').addEventListener('pointermove', function (ev) { if (drag && ev.pointerId === drag.pointer) dragTo(ev); });
    function endDrag(ev) {
      if (!drag || ev.pointerId !== drag.pointer) return;
      var moved = drag.moved;
      drag = null;
      if (frameRequest !== null) { cancelAnimationFrame(frameRequest); frameRequest = null; }
      showGuides([]);
      placeAll();
      if (moved) changed();
    }
    $('frames').addEventListener('pointerup', endDrag);
    $('frames').addEventListener('pointercancel', endDrag);

    // --- the layers list ---
    function ctl(label) { var d = el('div', 'ctl'); if (label) d.appendChild(el('span', '', label)); return d; }
    function slider(min, max, step, value, suffix, onInput) {
      var wrap = el('span'), input = el('input'), shown = el('span', '', value + suffix);
      input.type = 'range'; input.min = min; input.max = max; input.step = step; input.value = value;
      input.addEventListener('input', function () { shown.textContent = input.value + suffix; onInput(Number(input.value)); });
      wrap.appendChild(input); wrap.appendChild(shown);
      return wrap;
    }
    function buildLayers(focus) {
      var box = $('layers');
      clear(box);
      var order = orderList(), front = order.slice().reverse();
      front.forEach(function (id, row) {
        var b = widget(id), name = NAMES[id];
        var d = el('div', 'layer');
        d.dataset.id = id;
        var head = el('div', 'lhead'), label = el('label'), on = el('input');
        on.type = 'checkbox';
        on.checked = b.on !== false;
        on.addEventListener('change', function () { b.on = on.checked; redraw(); changed(); });
        label.appendChild(on);
        label.appendChild(document.createTextNode(' ' + name));
        var up = el('button', 'up', '▲'), down = el('button', 'down', '▼');
        up.type = down.type = 'button';
        up.title = 'Move ' + name + ' forward';
        down.title = 'Move ' + name + ' back';
        up.disabled = row === 0;
        down.disabled = row === front.length - 1;
        function step(forward) {
          var order = orderList(), at = order.indexOf(id), to = forward ? at + 1 : at - 1;
          if (to < 0 || to >= order.length) return;
          order[at] = order[to]; order[to] = id;
          redraw();
          changed();
          buildLayers({id: id, which: forward ? 'up' : 'down'});
        }
        up.addEventListener('click', function () { step(true); });
        down.addEventListener('click', function () { step(false); });
        [label, up, down].forEach(function (e) { head.appendChild(e); });
        d.appendChild(head);
        if (id !== 'camera') {
          var t = ctl('Text');
          t.appendChild(slider(50, 250, 5, Math.round(num(b.text, 1) * 100), '%', function (v) { b.text = v / 100; redraw(); changed(); }));
          d.appendChild(t);
        }
        var turn = ctl('Turn'), turnBtn = el('button', '', '↻ Turn'), angle = el('span', '', num(b.rot, 0) + '°');
        turnBtn.type = 'button';
        turnBtn.setAttribute('aria-label', 'Turn ' + name + ' a quarter clockwise');
        turnBtn.addEventListener('click', function () {
          b.rot = (num(b.rot, 0) + 90) % 360;
          angle.textContent = b.rot + '°';
          redraw();
          changed();
        });
        turn.appendChild(turnBtn); turn.appendChild(angle);
        d.appendChild(turn);
        if (id !== 'camera') {
          var fill = ctl('Fill'), color = el('input');
          color.type = 'color';
          color.value = /^#[0-9a-fA-F]{6}$/.test(txt(b.fill)) ? b.fill : '#10111a';
          color.setAttribute('aria-label', name + ' fill');
          color.addEventListener('input', function () { b.fill = color.value; redraw(); changed(); });
          fill.appendChild(color);
          var alpha = b.alpha === undefined || b.alpha === null ? 82 : Math.round(num(b.alpha, 0.82) * 100);
          fill.appendChild(slider(0, 100, 1, alpha, '%', function (v) { b.alpha = v / 100; redraw(); changed(); }));
          d.appendChild(fill);
        }
        if (id === 'rip') {
          var rows = ctl('');
          RIP_ROWS.forEach(function (k) {
            var l = el('label'), c = el('input');
            c.type = 'checkbox';
            c.dataset.row = k;
            c.checked = (Array.isArray(layout.ripItems) ? layout.ripItems : DEFAULT_RIP).indexOf(k) >= 0;
            c.addEventListener('change', function () {
              layout.ripItems = RIP_ROWS.filter(function (r) { return rows.querySelector('input[data-row="' + r + '"]').checked; });
              redraw();
              changed();
            });
            l.appendChild(c); l.appendChild(document.createTextNode(' ' + RIP_LABELS[k]));
            rows.appendChild(l);
          });
          d.appendChild(rows);
        }
        if (id === 'movers') {
          var pct = el('input'), cents = el('input');
          var pctShown = Math.round(num(layout.moversPct, 20)), dollars = (num(layout.moversCents, 100) / 100).toFixed(2);
          pct.type = cents.type = 'number';
          pct.min = 1; pct.max = 100; pct.step = 1; pct.value = pctShown;
          cents.min = 0; cents.max = 1000; cents.step = 0.05; cents.value = dollars;
          pct.addEventListener('change', function () {
            var v = Number(pct.value);
            if (pct.value === '' || !isFinite(v)) { pct.value = pctShown; return; }
            v = clamp(Math.round(v), 1, 100);
            pct.value = v;
            layout.moversPct = v;
            changed();
          });
          cents.addEventListener('change', function () {
            var v = Number(cents.value);
            if (cents.value === '' || !isFinite(v)) { cents.value = dollars; return; }
            v = clamp(v, 0, 1000);
            cents.value = v.toFixed(2);
            layout.moversCents = Math.round(v * 100);
            changed();
          });
          var m1 = ctl('Min change %'); m1.appendChild(pct); d.appendChild(m1);
          var m2 = ctl('Min change $'); m2.appendChild(cents); d.appendChild(m2);
        }
        if (id === 'price') {
          var kind = el('select');
          KINDS.forEach(function (k) { var o = el('option', '', k[1]); o.value = k[0]; kind.appendChild(o); });
          var known = KINDS.some(function (k) { return k[0] === layout.priceKind; });
          kind.value = known ? layout.priceKind : 'market';
          kind.addEventListener('change', function () { layout.priceKind = kind.value; changed(); });
          var pk = ctl('Price shows'); pk.appendChild(kind); d.appendChild(pk);
        }
        box.appendChild(d);
      });
      if (focus) {
        var rowEl = box.querySelector('.layer[data-id="' + focus.id + '"]');
        if (rowEl) {
          var same = rowEl.querySelector('button.' + focus.which), other = rowEl.querySelector('button.' + (focus.which === 'up' ? 'down' : 'up'));
          (same && !same.disabled ? same : other).focus();
        }
      }
    }

    // --- background, output size, snapping ---
    function fillLooks() {
      var bg = ['dark', 'transparent', 'green', 'color'].indexOf(layout.background) >= 0 ? layout.background : 'dark';
      $('background').value = bg;
      $('bgColor').value = /^#[0-9a-fA-F]{6}$/.test(txt(layout.color)) ? layout.color : '#0d0e16';
      $('bgColor').classList.toggle('hidden', bg !== 'color');
      $('snap').checked = layout.snap !== false;
      fillSize();
    }
    function layoutSize() {
      var s = layout.size;
      return s && num(s.w, 0) > 0 && num(s.h, 0) > 0 ? [Math.round(s.w), Math.round(s.h)] : null;
    }
    function fillSize() {
      var size = layoutSize(), key = size ? size[0] + 'x' + size[1] : 'fill';
      $('outSize').value = customPicked ? 'custom' : (size ? (SIZES[key] ? key : 'custom') : 'fill');
      var custom = $('outSize').value === 'custom';
      $('customSize').classList.toggle('hidden', !custom);
      if (custom && document.activeElement !== $('customW') && document.activeElement !== $('customH')) {
        var shown = size || [1920, 1080];
        $('customW').value = shown[0];
        $('customH').value = shown[1];
      }
      $('sizeNote').textContent = size ? 'Set the OBS Browser Source to ' + size[0] + ' × ' + size[1] + '.'
          : 'The stage fills whatever size the window or OBS source is.';
    }
    $('background').addEventListener('change', function () { layout.background = $('background').value; fillLooks(); redraw(); changed(); });
    $('bgColor').addEventListener('input', function () { layout.color = $('bgColor').value; redraw(); changed(); });
    $('snap').addEventListener('change', function () { layout.snap = $('snap').checked; changed(); });
    $('outSize').addEventListener('change', function () {
      var v = $('outSize').value;
      customPicked = v === 'custom';
      if (v === 'fill') layout.size = null;
      else if (SIZES[v]) layout.size = {w: SIZES[v][0], h: SIZES[v][1]};
      else layout.size = layoutSize() ? {w: layoutSize()[0], h: layoutSize()[1]} : {w: 1920, h: 1080};
      fillSize();
      redraw();
      changed();
    });
    function typedSize() {
      var w = Math.round(Number($('customW').value)), h = Math.round(Number($('customH').value));
      if ($('customW').value === '' || $('customH').value === '' || !(w >= 320 && w <= 7680 && h >= 320 && h <= 7680)) return;
      layout.size = {w: w, h: h};
      fillSize();
      redraw();
      changed();
    }
    $('customW').addEventListener('input', typedSize);
    $('customH').addEventListener('input', typedSize);

    // --- presets and the stage being worked on ---
    function presetList() { return Array.isArray(presets.presets) ? presets.presets.filter(function (p) { return p && typeof p.name === 'string'; }) : []; }
    function presetNamed(name) {
      var want = trim(name).toLowerCase(), list = presetList();
      for (var i = 0; i < list.length; ++i) if (list[i].name.toLowerCase() === want) return list[i];
      return null;
    }
    function trim(s) { return String(s).replace(/^[\s\uFEFF]+|[\s\uFEFF]+$/g, ''); }
    function fillWorking() {
      var select = $('working');
      clear(select);
      var live = el('option', '', 'Live stage'); live.value = ''; select.appendChild(live);
      presetList().forEach(function (p) {
        var o = el('option', '', p.name + (p.name === presets.active ? ' — on stage' : ''));
        o.value = p.name;
        select.appendChild(o);
      });
      select.value = working === null ? '' : working;
      $('showOnStage').classList.toggle('hidden', working === null);
      $('save').textContent = working === null ? 'Save layout' : 'Save preset';
    }
    function adopt(L) {
      layout = L && typeof L === 'object' && !Array.isArray(L) ? L : {};
      customPicked = false;
      placeAll();
      buildLayers();
      fillLooks();
    }
    function loadLive() {
      return fetch('/stage/layout', {cache: 'no-store'}).then(function (r) { if (!r.ok) throw new Error(); return r.json(); })
        .then(function (L) { adopt(L); unsaved = false; }, function () {});
    }
    $('working').addEventListener('change', function () {
      var v = $('working').value;
      if (unsaved && !confirm('Discard your unsaved changes?')) { $('working').value = working === null ? '' : working; return; }
      if (v === '') {
        working = null;
        unsaved = false;
        fillWorking();
        loadLive();
        status('Working on the live stage.');
      } else {
        var p = presetNamed(v);
        if (!p) return;
        working = p.name;
        unsaved = false;
        adopt(JSON.parse(JSON.stringify(p.layout || {})));
        fillWorking();
        status('Working on the preset “' + p.name + '”. The stage is unchanged until you show it.');
      }
    });
    $('saveNew').addEventListener('click', function () {
      var answer = prompt('Name for the new preset', working === null ? '' : working);
      if (answer === null || trim(answer) === '') return;
      var existing = presetNamed(answer);
      if (existing && !confirm('Replace the preset “' + existing.name + '”?')) return;
      write('/stage/presets/save', {name: answer, layout: layout}).then(function (r) {
        if (!r.ok) throw new Error();
        return r.json();
      }).then(function (a) {
        if (!a || typeof a.saved !== 'string') throw new Error();
        working = a.saved;
        unsaved = false;
        fillWorking();
        status('Saved as the preset “' + a.saved + '”.', true);
      }).catch(function () { status('Not saved.'); });
    });
    $('showOnStage').addEventListener('click', function () {
      var name = working;
      if (name === null) return;
      write('/stage/presets/apply', {name: name}).then(function (r) {
        if (r.ok) status('“' + name + '” is on the stage.', true);
        else status('Not shown (' + r.status + ').');
      }, function () {});
    });
    $('save').addEventListener('click', function () {
      var name = working;
      var sent = name === null ? write('/stage/layout', layout) : write('/stage/presets/save', {name: name, layout: layout});
      sent.then(function (r) {
        if (r.ok) {
          unsaved = false;
          status(name === null ? 'Saved.' : 'Saved to the preset “' + name + '”.', true);
        } else {
          status('Not saved (' + r.status + ').');
        }
        document.dispatchEvent(new CustomEvent('td-saved', {detail: r.ok}));
      }, function () {});
    });
    $('resetTally').addEventListener('click', function () {
      write('/stage/reset', {}).then(function (r) {
        if (r.ok) status('Tally reset.', true); else status('Not reset (' + r.status + ').');
      }, function () {});
    });

    // --- start ---
    setPanel(panelHidden());
    buildLayers();
    fillLooks();
    fillWorking();
    status(START_STATUS);
    fetch('/stage/presets', {cache: 'no-store'}).then(function (r) { return r.ok ? r.json() : null; }).then(function (m) {
      if (m && typeof m === 'object') api.presetsMessage(m);
    }, function () {});
    var api = {
      placed: function () { placeFrames(); },
      layoutMessage: function (L) {
        if (unsaved || working !== null) return;
        adopt(L);
      },
      presetsMessage: function (m) {
        presets = {active: typeof m.active === 'string' ? m.active : null, presets: Array.isArray(m.presets) ? m.presets : []};
        if (working !== null && !presetNamed(working)) {
          working = null;
          status('That preset is gone — back to the live stage.');
          if (!unsaved) loadLive();
        }
        fillWorking();
      }
    };
    window.tdStage = {
      layout: function () { return layout; },
      camAspect: function () { return aspect; },
      post: write,
      showPanel: function () { if (document.body.classList.contains('nopanel')) setPanel(false); }
    };
    var tour = document.createElement('script');
    tour.src = '/stage/tour.js';
    document.body.appendChild(tour);
    return api;
  }
)JS";

}  // namespace

// The rules follow classes the script switches: "editing" and "nopanel" on the body, "off" on a
// frame, "hidden" on panel controls, "ok" on the status line. Few selectors are tied to
// body.editing; .frame, .guide, .hd and the panel ids would match such elements anywhere in the
// page that takes this style in, so the stage's own boxes should not reuse those names. A frame
// counts its border within its size because placeFrames copies the width and height of the box's
// screen rectangle onto it; with the default sizing each outline would come out 2px too wide and
// too high.
QString stageEditorStyle()
{
    // The constant is read up to its ending null, so no length has to be kept in step when rules
    // are added. Each call builds a new string, and a caller may change or join its copy without
    // touching the constant.
    return QString::fromUtf8(kEditorStyle);
}
// Must be in the document before startEditor runs, because the script reads the template's content
// without checking that the template is there. Several parts are deliberately empty or hidden:
// fillWorking fills the "Working on" list and shows "Show on stage" once a preset is chosen,
// buildLayers makes the layer rows, and fillSize writes the size note and reveals the custom
// fields. The fields' limits of 320 and 7680 are repeated in typedSize, which reads the typed
// values itself and ignores a size outside them; changing the range means changing both places.
QString stageEditorMarkup()
{
    // The markup holds characters beyond ASCII, such as the multiplication sign, the ellipsis and
    // the panel tab's arrow, so it has to be decoded as UTF-8; read as Latin-1, each would show as
    // two or three wrong characters.
    return QString::fromUtf8(kEditorMarkup);
}
// Two variables guard the user's work: "unsaved", set by each edit, and "working", the preset
// being edited or null for the live stage. A layout message is adopted only when nothing is
// unsaved and no preset is open, otherwise it would overwrite the edits. Choosing a preset adopts
// a JSON copy, so discarded edits do not linger in the preset list. If the open preset vanishes
// from a presets message, the editor returns to the live stage, loading its layout only if nothing
// is unsaved. The layout's order runs back to front; buildLayers reverses it, so "up" moves an id
// one place later.
QString stageEditorScript()
{
    // The script's drags work from the geometry stored at pointerdown, not from the last move, so
    // rounding and snapping do not add up. Positions are fractions of the canvas and the snap
    // reach is 8 screen pixels: on a 1280px canvas, 0.00625. A box at x 0.1, 0.3 wide, dragged
    // 316px gets x 0.346875 and centre 0.496875; the line at 0.5 is 0.003125 away, so x becomes
    // 0.35. A camera with a known aspect scales both sides by one factor: from 0.4 by 0.4, a
    // corner pull of 0.1 across and 0.02 down gives the larger of 1.25 and 1.05, hence 0.5 by 0.5
    // before snapping.
    return QString::fromUtf8(kEditorScript);
}

}  // namespace tandrel::overlay_pages
