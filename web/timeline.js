// SPDX-License-Identifier: GPL-3.0-or-later
// The page's timeline: a bar under the picture with the show's chapters
// marked, to seek by click, drag or the keyboard; the moment in the address
// (#t=95, #t=1:35.5 or a chapter's name, #fire) and a control that copies a
// link to the moment shown; and a loop switch (also ?loop). A seek starts
// the program afresh from that moment (Module.page.restart): the machine
// plays there on the virtual clock, then on in real time.
(function () {
  'use strict';
  var page = Module.page;
  if (!page) return;

  var kStepUs = 5e6;      // an arrow key's step
  var kSnapPx = 6;        // a drag this near a chapter's mark lands on it
  var kRedrawMs = 200;

  var style = document.createElement('style');
  style.textContent =
    '#timeline { flex: none; display: flex; gap: 10px; align-items: center; padding: 0 10px;' +
    '  height: 30px; box-sizing: border-box;' +
    '  background: #111; }' +
    '#track { position: relative; flex: 1; height: 14px; background: #333; border-radius: 7px;' +
    '  cursor: pointer; touch-action: none; }' +
    '#track:focus { outline: 2px solid #5ff; outline-offset: 2px; }' +
    '#played { position: absolute; left: 0; top: 0; bottom: 0; background: #2a6a6a;' +
    '  border-radius: 7px; pointer-events: none; }' +
    '#track .mark { position: absolute; top: -3px; width: 2px; height: 20px; margin-left: -1px;' +
    '  background: #ccc; pointer-events: none; }' +
    '#knob { position: absolute; top: -3px; width: 12px; height: 20px; margin-left: -6px;' +
    '  background: #5ff; border-radius: 3px; pointer-events: none; }' +
    '#moment { min-width: 14ch; font-variant-numeric: tabular-nums; white-space: nowrap; }';
  document.head.appendChild(style);

  var bar = document.createElement('div');
  bar.id = 'timeline';
  bar.innerHTML =
    '<div id="track" role="slider" tabindex="0" aria-label="Moment of the show"' +
    ' aria-valuemin="0"><div id="played"></div><div id="knob"></div></div>' +
    '<span id="moment">0:00</span>' +
    '<button id="copy-link" type="button">Copy link to this moment</button>' +
    '<label><input id="loop" type="checkbox"> Loop</label>';
  var stage = document.getElementById('stage');
  stage.parentNode.insertBefore(bar, stage.nextSibling);
  var track = document.getElementById('track');
  var played = document.getElementById('played');
  var knob = document.getElementById('knob');
  var momentText = document.getElementById('moment');
  var copyButton = document.getElementById('copy-link');
  var loopBox = document.getElementById('loop');
  var marks = [];

  loopBox.checked = new URLSearchParams(location.search).has('loop');

  function text(us) {
    var ms = Math.max(0, Math.floor(us / 1000));
    var s = Math.floor(ms / 1000);
    return Math.floor(s / 60) + ':' + String(s % 60).padStart(2, '0') + '.' +
      String(Math.floor(ms % 1000 / 100));
  }

  // The chapter a moment falls in.
  function chapterAt(us) {
    var found = null;
    (page.chapters || []).forEach(function (c) { if (c.atUs <= us) found = c; });
    return found;
  }

  // A moment as the address names it: seconds, minutes:seconds, or a
  // chapter by any of its names; null for none.
  function momentOf(name) {
    name = decodeURIComponent(name || '');
    var t = /^t=(?:(\d+):)?(\d+(?:\.\d{1,6})?)$/.exec(name);
    if (t) return Math.round(((Number(t[1]) || 0) * 60 + Number(t[2])) * 1e6);
    var chapter = (page.chapters || []).find(function (c) { return c.names.indexOf(name) >= 0; });
    return chapter ? chapter.atUs : null;
  }

  // The show's time now: the last picture's, and on since then.
  function nowUs() {
    if (page.state !== 'running' || page.lastFrameUs < 0) return Math.max(0, page.lastFrameUs);
    var us = page.lastFrameUs + (performance.now() - page.lastFrameMs) * 1000;
    return Math.min(us, page.endUs || us);
  }

  // A few times a second, and only what changed: the page's picture keeps
  // the browser's time.
  var shown = '';
  function draw() {
    var end = page.endUs || 1;
    var us = nowUs();
    var at = (Math.min(1, us / end) * 100).toFixed(2) + '%';
    var chapter = chapterAt(us);
    var says = text(us) + (chapter ? ' ' + chapter.name : '');
    if (at + says !== shown) {
      shown = at + says;
      played.style.width = at;
      knob.style.left = at;
      momentText.textContent = says;
      track.setAttribute('aria-valuenow', String(Math.round(us / 1e6)));
      track.setAttribute('aria-valuetext', says);
    }
  }
  setInterval(draw, kRedrawMs);

  function seek(us) {
    us = Math.max(0, Math.min(Math.round(us), page.endUs || 0));
    page.lastFrameUs = us;
    page.lastFrameMs = performance.now();
    page.restart({ startAtUs: us, loop: loopBox.checked });
    draw();
  }

  // Where a pointer on the track points, snapped to a chapter's mark near it.
  function pointed(clientX) {
    var r = track.getBoundingClientRect();
    var x = Math.max(0, Math.min(clientX - r.left, r.width));
    var us = x / r.width * page.endUs;
    (page.chapters || []).forEach(function (c) {
      if (Math.abs(c.atUs / page.endUs * r.width - x) <= kSnapPx) us = c.atUs;
    });
    return us;
  }

  var dragging = false;
  track.addEventListener('pointerdown', function (e) {
    if (!page.chapters) return;
    dragging = true;
    track.setPointerCapture(e.pointerId);
    track.focus();
    seek(pointed(e.clientX));
  });
  track.addEventListener('pointermove', function (e) {
    if (dragging) seek(pointed(e.clientX));
  });
  track.addEventListener('pointerup', function (e) {
    if (!dragging) return;
    dragging = false;
    seek(pointed(e.clientX));
  });

  track.addEventListener('keydown', function (e) {
    if (!page.chapters) return;
    var us = nowUs();
    var starts = page.chapters.map(function (c) { return c.atUs; });
    var target = null;
    if (e.key === 'ArrowLeft') target = us - kStepUs;
    else if (e.key === 'ArrowRight') target = us + kStepUs;
    else if (e.key === 'Home') target = 0;
    else if (e.key === 'End') target = starts[starts.length - 1];
    else if (e.key === 'PageUp' || e.key === 'ArrowDown')
      target = starts.filter(function (s) { return s < us - 1e6; }).pop() || 0;
    else if (e.key === 'PageDown' || e.key === 'ArrowUp')
      target = starts.find(function (s) { return s > us; });
    if (target === null || target === undefined) return;
    e.preventDefault();
    seek(target);
  });

  copyButton.addEventListener('click', function () {
    var link = location.href.split('#')[0] + '#t=' + (nowUs() / 1e6).toFixed(3);
    copyButton.dataset.link = link;
    var said = function (what) { copyButton.title = what + link; };
    if (navigator.clipboard && navigator.clipboard.writeText)
      navigator.clipboard.writeText(link).then(function () { said('Copied: '); },
        function () { said('Copy this link: '); });
    else said('Copy this link: ');
  });

  loopBox.addEventListener('change', function () {
    if (page.chapters && page.state === 'running') seek(nowUs());
  });

  window.addEventListener('hashchange', function () {
    var us = momentOf(location.hash.slice(1));
    if (us !== null && page.chapters) seek(us);
  });

  // Once the chapters are found: the marks, then the show from the
  // address's moment.
  page.onChapters = function (chapters) {
    marks.forEach(function (m) { m.remove(); });
    marks = chapters.map(function (c) {
      var m = document.createElement('div');
      m.className = 'mark';
      m.title = c.name;
      m.style.left = c.atUs * 100 / page.endUs + '%';
      track.insertBefore(m, knob);
      return m;
    });
    track.setAttribute('aria-valuemax', String(Math.round(page.endUs / 1e6)));
  };
  page.nextRun = function () {
    var us = momentOf(location.hash.slice(1));
    if (us !== null) {
      page.lastFrameUs = us;
      page.lastFrameMs = performance.now();
    }
    return { startAtUs: us || 0, loop: loopBox.checked };
  };
})();
