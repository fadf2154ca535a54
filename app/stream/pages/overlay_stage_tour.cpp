// The guided stage tour, served as /stage/tour.js and loaded only by the layout editor: eight steps over
// the editor that darken everything but the control of the step, arrange a fresh stage for the chosen
// shape, wait for a save, and end with the OBS steps. Finishing or skipping tells the server, so the tour
// does not start by itself again.
#include "app/stream/pages/overlay_pages.h"

namespace tandrel::overlay_pages {

namespace {

// Runs a guided walk through the layout editor inside an immediately invoked browser function,
// held here as text. A server answer decides whether it begins by itself and whether the stage
// counts as fresh; the start call asks again before beginning. Beginning snapshots the widgets,
// builds the overlay and adds the listeners, then each step redraws the card while an animation
// loop keeps the hole over its target. Steps advance by the main button, except the save step,
// which waits for a save event. Every ending goes through stop, which undoes the overlay and
// listeners and posts to the server.
const char kTour[] = R"JS((function () {
  var stage = window.tdStage;
  if (!stage || window.tdTour) return;
  var TOUR_CSS = [
    '.tt-block { position: fixed; background: rgba(0, 0, 0, 0.72); z-index: 1000; }',
    '.tt-block.light { background: rgba(0, 0, 0, 0.15); }',
    '.tt-ring { position: fixed; border: 2px solid #9184d9; border-radius: 6px; box-shadow: 0 0 0 2px rgba(145, 132, 217, 0.35);',
    '  z-index: 1001; pointer-events: none; box-sizing: border-box; }',
    '.tt-card { position: fixed; z-index: 1002; box-sizing: border-box; background: #1c1d27; color: #ecedf2; border: 1px solid #3c4054;',
    '  border-radius: 10px; padding: 14px 16px; font: 13px/1.45 "Segoe UI", "Helvetica Neue", Arial, sans-serif;',
    '  box-shadow: 0 10px 30px rgba(0, 0, 0, 0.5); }',
    '.tt-card .tt-n { color: #8a8d99; font-size: 12px; }',
    '.tt-card h3 { margin: 2px 0 6px; font-size: 16px; }',
    '.tt-card p { margin: 0 0 8px; }',
    '.tt-card .tt-foot { color: #b9bccb; font-size: 12px; }',
    '.tt-card .tt-status { color: #5bd39a; min-height: 18px; margin: 4px 0; }',
    '.tt-card .tt-buttons { display: flex; justify-content: space-between; gap: 8px; margin-top: 8px; }',
    '.tt-card button { font: inherit; color: inherit; background: #2c2f3e; border: 1px solid #3c4054; border-radius: 5px; padding: 4px 12px; cursor: pointer; }',
    '.tt-card button.tt-main { background: #4b3fb0; border-color: #6357cf; font-weight: 600; margin-left: auto; }',
    '.tt-card .tt-choice { display: block; width: 100%; text-align: left; margin: 6px 0; padding: 8px 10px; }',
    '.tt-card .tt-choice small { display: block; color: #b9bccb; }',
    '.tt-card .tt-choice.chosen { border-color: #5bd39a; background: #24352f; }',
    '.tt-card ol { margin: 0 0 8px; padding-left: 18px; }',
    '.tt-card code { display: inline-block; background: #101119; padding: 2px 5px; border-radius: 4px; user-select: all; word-break: break-all; }'
  ].join('\n');

  function $(id) { return document.getElementById(id); }
  function el(tag, cls, text) {
    var e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined && text !== null) e.textContent = String(text);
    return e;
  }
  function on(id) { var L = stage.layout(), b = L && L.widgets && L.widgets[id]; return !!(b && b.on !== false); }
  function firstOn(ids) { for (var i = 0; i < ids.length; ++i) if (on(ids[i])) return ids[i]; return null; }
  function sizeOf() {
    var s = stage.layout() && stage.layout().size;
    return s && Number(s.w) > 0 && Number(s.h) > 0 ? [Math.round(s.w), Math.round(s.h)] : null;
  }

  var STEPS = [
    {title: 'Set up your first stage',
     body: 'The stage is what your viewers see: your camera, the card you scanned and its price. You will arrange it here, save it, and add it to OBS.',
     main: 'Start'},
    {lit: function () { return $('canvas'); }, docked: true, title: 'Where will people watch?',
     body: 'This sets the shape of your stage. Match it to your OBS canvas.', main: 'Keep it as it is', extra: sizeChoices},
    {needs: ['camera'], lit: function () { return $('f-camera'); }, title: 'Place your camera',
     body: 'Drag the picture to move it. Drag a corner to resize it.', change: 'That is it. Adjust it as much as you like.'},
    {lit: function () { return $('layers'); }, panel: true, top: true, title: 'Choose what viewers see',
     body: 'Tick what you want on your stage and untick the rest. Scroll for more, like a break board or your top 5 cards. Text, Turn and Fill change how each one looks.',
     change: 'Your stage changed to match.'},
    {needs: ['price', 'card', 'tally', 'recent'], lit: function () { var id = firstOn(['price', 'card', 'tally', 'recent']); return id ? $('f-' + id) : null; },
     title: 'Move things where you want them',
     body: 'Everything on the stage moves the same way as the camera. Try it with this one. Pink lines show when it lines up with something else.',
     change: 'Moved.'},
    {lit: function () { return $('background'); }, panel: true, title: 'Pick a background',
     body: 'Choose Transparent if other things in OBS should show behind your stage. Otherwise keep Dark, or pick a colour.',
     change: 'Background set.'},
    {lit: function () { return $('save'); }, panel: true, save: true, title: 'Save your stage',
     body: 'Click the lit button. Viewers only see your changes once they are saved.'},
    {title: 'Add it to OBS', extra: obsSteps,
     foot: 'Keep Tandrel open while you stream. To change your stage later, click Edit layout on the scanner.', main: 'Done', last: true}
  ];

  var running = false, step = 0, fresh = false, starts = {}, parts = null, mainButton = null, statusLine = null;
  var lastKey = '', pointerDown = false, frame = null;

  // --- arranging a fresh stage for the chosen shape ---
  function arrange(tall) {
    if (!fresh) return;
    var L = stage.layout(), W = tall ? 1080 : 1920, H = tall ? 1920 : 1080;
    var a = (stage.camAspect() || 16 / 9) * H / W;
    function put(id, x, y, w, h) {
      var b = L.widgets && L.widgets[id];
      if (!b) return;
      b.x = x; b.y = y; b.w = w; b.h = h;
    }
    if (tall) {
      ['card', 'price', 'tally', 'recent'].forEach(function (id) {
        var s = starts[id];
        if (s) put(id, s.x, s.y, s.w, s.h);
      });
      var w = Math.min(1, 0.62 * a), h = w / a;
      put('camera', (1 - w) / 2, (0.62 - h) / 2, w, h);
    } else {
      var cw = Math.min(0.66, 0.94 * a), ch = cw / a, x = cw + 0.04, rw = 0.98 - x;
      put('camera', 0.02, 0.03, cw, ch);
      put('card', x, 0.03, rw, 0.30);
      put('price', x, 0.35, rw, 0.16);
      put('tally', x, 0.53, rw, 0.16);
      if (ch < 0.72) put('recent', 0.02, 0.74, 0.96, 0.23);
      else put('recent', x, 0.71, rw, 0.26);
    }
  }
  function sizeChoices(box) {
    [[true, 'On phones', 'Whatnot and TikTok: tall, 1080 × 1920', '1080x1920'],
     [false, 'On computers and TVs', 'YouTube and Twitch: wide, 1920 × 1080', '1920x1080']].forEach(function (c) {
      var b = el('button', 'tt-choice');
      b.type = 'button';
      b.dataset.size = c[3];
      b.appendChild(el('span', '', c[1]));
      b.appendChild(el('small', '', c[2]));
      b.addEventListener('click', function () {
        arrange(c[0]);
        var menu = $('outSize');
        menu.value = c[3];
        menu.dispatchEvent(new Event('change', {bubbles: true}));
        box.querySelectorAll('.tt-choice').forEach(function (o) { o.classList.toggle('chosen', o === b); });
        if (mainButton) mainButton.textContent = 'Next';
      });
      box.appendChild(b);
    });
  }
  function obsSteps(box) {
    var list = el('ol');
    list.appendChild(el('li', '', 'In OBS, click + under Sources and choose Browser.'));
    var paste = el('li', '', 'Paste this into URL: ');
    var address = location.origin + '/stage';
    paste.appendChild(el('code', 'tt-url', address));
    var copy = el('button', 'tt-copy', 'Copy');
    copy.type = 'button';
    copy.addEventListener('click', function () {
      var done = function () { copy.textContent = 'Copied'; }, failed = function () { copy.textContent = 'Select it'; };
      try { navigator.clipboard.writeText(address).then(done, failed); } catch (e) { failed(); }
    });
    paste.appendChild(document.createTextNode(' '));
    paste.appendChild(copy);
    list.appendChild(paste);
    var size = sizeOf();
    list.appendChild(el('li', '', size ? 'Set Width to ' + size[0] + ' and Height to ' + size[1] + ', then click OK.'
        : 'Set Width and Height to your OBS canvas size, then click OK.'));
    box.appendChild(list);
  }

  // --- the overlay ---
  function build() {
    var style = el('style', '', TOUR_CSS);
    style.id = 'tt-style';
    document.head.appendChild(style);
    parts = {blocks: [], ring: el('div', 'tt-ring'), card: el('div', 'tt-card')};
    for (var i = 0; i < 4; ++i) { var b = el('div', 'tt-block'); parts.blocks.push(b); document.body.appendChild(b); }
    parts.card.setAttribute('role', 'dialog');
    parts.card.id = 'tt-card';
    document.body.appendChild(parts.ring);
    document.body.appendChild(parts.card);
  }
  function holeOf(s) {
    var target = s.lit ? s.lit() : null;
    if (!target) return null;
    var r = target.getBoundingClientRect();
    var left = r.left - 6, top = r.top - 6, right = r.right + 6, bottom = r.bottom + 6;
    if (s.panel) {
      var p = $('panel').getBoundingClientRect();
      top = Math.max(top, p.top); bottom = Math.min(bottom, p.bottom);
    }
    left = Math.max(0, left); top = Math.max(0, top);
    right = Math.min(innerWidth, right); bottom = Math.min(innerHeight, bottom);
    if (right - left <= 4 || bottom - top <= 4) return null;
    return {left: left, top: top, right: right, bottom: bottom};
  }
  function put(e, left, top, width, height) {
    e.style.left = left + 'px'; e.style.top = top + 'px';
    e.style.width = Math.max(0, width) + 'px'; e.style.height = Math.max(0, height) + 'px';
  }
  function cardWidth() { return Math.max(120, Math.min(360, innerWidth - 32)); }
  function layoutOverlay(force) {
    if (!running) return;
    var s = STEPS[step], hole = holeOf(s), card = parts.card;
    var key = JSON.stringify([hole, innerWidth, innerHeight, card.offsetWidth, card.offsetHeight]);
    if (!force && key === lastKey) return;
    lastKey = key;
    var W = innerWidth, H = innerHeight, b = parts.blocks;
    if (!hole) {
      put(b[0], 0, 0, W, H);
      [1, 2, 3].forEach(function (i) { put(b[i], 0, 0, 0, 0); });
      parts.ring.style.display = 'none';
    } else {
      put(b[0], 0, 0, W, hole.top);
      put(b[1], 0, hole.bottom, W, H - hole.bottom);
      put(b[2], 0, hole.top, hole.left, hole.bottom - hole.top);
      put(b[3], hole.right, hole.top, W - hole.right, hole.bottom - hole.top);
      b[2].className = 'tt-block' + (s.panel ? ' light' : '');
      parts.ring.style.display = '';
      put(parts.ring, hole.left, hole.top, hole.right - hole.left, hole.bottom - hole.top);
    }
    if (pointerDown && !force) return;
    var cw = cardWidth();
    card.style.width = cw + 'px';
    var ch = card.offsetHeight, left, top;
    if (s.docked) {
      left = W - cw - 16; top = (H - ch) / 2;
    } else if (!hole) {
      left = (W - cw) / 2; top = (H - ch) / 2;
    } else {
      var rooms = [['right', W - hole.right - cw], ['left', hole.left - cw], ['below', H - hole.bottom - ch], ['above', hole.top - ch]];
      var best = rooms[0];
      rooms.forEach(function (r) { if (r[1] > best[1]) best = r; });
      var midX = (hole.left + hole.right) / 2 - cw / 2, midY = (hole.top + hole.bottom) / 2 - ch / 2;
      if (best[1] < 32) { left = midX; top = hole.bottom - 16 - ch; }
      else if (best[0] === 'right') { left = hole.right + 16; top = midY; }
      else if (best[0] === 'left') { left = hole.left - 16 - cw; top = midY; }
      else if (best[0] === 'below') { left = midX; top = hole.bottom + 16; }
      else { left = midX; top = hole.top - 16 - ch; }
    }
    left = Math.max(16, Math.min(W - cw - 16, left));
    top = Math.max(16, Math.min(H - ch - 16, top));
    card.style.left = left + 'px';
    card.style.top = top + 'px';
  }
  function tick() {
    frame = requestAnimationFrame(tick);
    layoutOverlay(false);
  }

  // --- the steps ---
  function show(n) {
    while (n < STEPS.length && STEPS[n].needs && !STEPS[n].needs.some(on)) ++n;
    if (n >= STEPS.length) { stop(); return; }
    step = n;
    var s = STEPS[n], card = parts.card;
    while (card.firstChild) card.removeChild(card.firstChild);
    card.dataset.step = String(n + 1);
    card.appendChild(el('div', 'tt-n', (n + 1) + ' of ' + STEPS.length));
    card.appendChild(el('h3', '', s.title));
    if (s.body) card.appendChild(el('p', '', s.body));
    if (s.extra) { var x = el('div', 'tt-extra'); s.extra(x); card.appendChild(x); }
    if (s.foot) card.appendChild(el('p', 'tt-foot', s.foot));
    statusLine = el('div', 'tt-status');
    if (s.change || s.save) card.appendChild(statusLine);
    var buttons = el('div', 'tt-buttons');
    if (!s.last) {
      var skip = el('button', 'tt-skip', 'Skip');
      skip.type = 'button';
      skip.addEventListener('click', stop);
      buttons.appendChild(skip);
    }
    mainButton = null;
    if (!s.save) {
      mainButton = el('button', 'tt-main', s.main || 'Next');
      mainButton.type = 'button';
      mainButton.addEventListener('click', function () { if (s.last) stop(); else show(step + 1); });
      buttons.appendChild(mainButton);
    }
    card.appendChild(buttons);
    var target = s.lit ? s.lit() : null;
    if (s.panel && target) target.scrollIntoView({block: s.top ? 'start' : 'center'});
    layoutOverlay(true);
    if (mainButton) mainButton.focus();
    else if (target) target.focus();
  }
  function onChanged() {
    var s = STEPS[step];
    if (running && s.change && statusLine) statusLine.textContent = s.change;
  }
  function onSaved(ev) {
    if (!running || !STEPS[step].save) return;
    if (ev.detail === true) show(step + 1);
    else if (statusLine) statusLine.textContent = 'That did not save. Check that Tandrel is open, then click it again.';
  }
  function onKey(ev) { if (running && ev.key === 'Escape') stop(); }
  function onDown() { pointerDown = true; }
  function onUp() { pointerDown = false; }
  function begin() {
    if (running) return;
    running = true;
    stage.showPanel();
    var L = stage.layout();
    starts = JSON.parse(JSON.stringify(L && L.widgets || {}));
    build();
    document.addEventListener('td-changed', onChanged);
    document.addEventListener('td-saved', onSaved);
    document.addEventListener('keydown', onKey, true);
    document.addEventListener('pointerdown', onDown, true);
    document.addEventListener('pointerup', onUp, true);
    show(0);
    frame = requestAnimationFrame(tick);
  }
  function ask() {
    return fetch('/stage/tour', {cache: 'no-store'}).then(function (r) { return r.ok ? r.json() : null; }).catch(function () { return null; });
  }
  function start() {
    if (running) return Promise.resolve();
    return ask().then(function (a) {
      fresh = !!(a && a.fresh === true);
      begin();
    });
  }
  function stop() {
    if (!running) return;
    running = false;
    if (frame !== null) cancelAnimationFrame(frame);
    frame = null;
    document.removeEventListener('td-changed', onChanged);
    document.removeEventListener('td-saved', onSaved);
    document.removeEventListener('keydown', onKey, true);
    document.removeEventListener('pointerdown', onDown, true);
    document.removeEventListener('pointerup', onUp, true);
    parts.blocks.forEach(function (b) { b.remove(); });
    parts.ring.remove();
    parts.card.remove();
    var style = $('tt-style');
    if (style) style.remove();
    parts = null;
    lastKey = '';
    pointerDown = false;
    stage.post('/stage/tour', {}).catch(function () {});
  }

  window.tdTour = {start: start, stop: stop};
  var button = $('tourBtn');
  if (button) button.addEventListener('click', function () { start(); });
  ask().then(function (a) {
    if (a && a.due === true && !running) { fresh = a.fresh === true; begin(); }
  });
})();
)JS";

}  // namespace

// Hands the whole script to the caller as text, with nothing substituted into it. Values that
// vary, such as the stage address and the output size, are read in the browser when a step is
// shown, so the result is the same on every call and does not depend on the state of the program.
QString tourScript()
{
    // The script contains characters outside ASCII, such as the multiplication sign in the size
    // choices, so the bytes have to be decoded as UTF-8; a Latin-1 conversion would garble those
    // labels. No length is passed, so decoding stops at the literal's terminating zero, and a zero
    // byte inside the script would cut it short. Each call decodes afresh and returns a string
    // that owns its data.
    return QString::fromUtf8(kTour);
}

}  // namespace tandrel::overlay_pages
