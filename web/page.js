// SPDX-License-Identifier: GPL-3.0-or-later
// The page's side of the page presenter (platform/present/page/page.cpp), run
// before the program starts (--pre-js). It shows the pictures the program
// hands over on a canvas at 4:3, takes keys, sleeps the program to its
// deadlines, and starts it again when it has ended. Under Node.js (the
// trace runs) none of this is set up.
if (typeof document !== 'undefined') (function () {
  'use strict';
  var stage = document.getElementById('stage');
  var canvas = document.getElementById('screen');
  var note = document.getElementById('note');
  var endedBox = document.getElementById('ended');
  var endedText = document.getElementById('ended-text');
  var again = document.getElementById('again');
  var fullscreenButton = document.getElementById('fullscreen');
  var ctx = canvas.getContext('2d');
  // The machine's screen at its own size (320 x 200, or 640 x 400 in text mode).
  var source = document.createElement('canvas');
  var sourceCtx = source.getContext('2d');
  var hasPicture = false;
  var running = true;
  var failed = false;
  var errorLines = [];
  var mainStack = 0;
  var kMaxQueuedKeys = 64;

  var page = {
    keys: [],
    wake: null,
    // For the page's tests: pictures shown, and the machine time (us) of the last.
    frames: 0,
    lastFrameUs: -1,
    state: 'loading',
    exitCode: null,
    // For its benchmark: when the first picture and the first one with
    // anything lit came (performance.now(), from the navigation), and with
    // ?wait-log the program's pauses ("deadline_us woke_us" on its clock).
    firstFrameMs: -1,
    firstLitFrameMs: -1,
    waitLog: null,
    // What the next run of the program is to do (platform/present/page/page.h):
    // the first only finds the chapters; the page's timeline (timeline.js)
    // says where the show itself starts, in nextRun.
    run: { chapters: true },
    chapters: null,
    endUs: 0,
    nextRun: null,
    onChapters: null,
    onFrame: null,
    lastFrameMs: 0,

    sleepUntil: function (deadlineMs, wakeOnKey, wakeUp) {
      var done = false;
      var timer = 0;
      function finish() {
        if (done) return;
        done = true;
        clearTimeout(timer);
        page.wake = null;
        wakeUp();
      }
      // Whole milliseconds, rounded up: a timer never fires before its time.
      timer = setTimeout(finish, Math.max(0, Math.ceil(deadlineMs - performance.now())));
      page.wake = wakeOnKey ? function () { setTimeout(finish, 0); } : null;
      // A run the page stops for another never wakes.
      page.dropSleep = function () {
        done = true;
        clearTimeout(timer);
        page.wake = null;
      };
    },

    show: function (rgba, w, h, frameUs) {
      if (source.width !== w || source.height !== h) {
        source.width = w;
        source.height = h;
      }
      sourceCtx.putImageData(new ImageData(rgba, w, h), 0, 0);
      hasPicture = true;
      paint();
      if (page.firstFrameMs < 0) page.firstFrameMs = performance.now();
      if (page.firstLitFrameMs < 0 && rgba.some(function (v, i) { return i % 4 !== 3 && v !== 0; }))
        page.firstLitFrameMs = performance.now();
      page.frames++;
      page.lastFrameUs = frameUs;
      page.lastFrameMs = performance.now();
      if (page.onFrame) page.onFrame(frameUs);
    },

    nextKey: function () {
      return page.keys.shift();
    },

    ended: function (code) {
      if (page.run.chapters) {
        page.chapters = [];
        surveyLines.forEach(function (line) {
          var words = line.split(' ');
          if (words[1] === 'end') page.endUs = Number(words[0]);
          else page.chapters.push({ atUs: Number(words[0]), name: words[1], names: words.slice(1) });
        });
        surveyLines = [];
        if (page.onChapters) page.onChapters(page.chapters);
        page.restart(page.nextRun ? page.nextRun() : {});
        return;
      }
      running = false;
      page.state = 'ended';
      page.exitCode = code;
      page.keys.length = 0;
      var text = 'The program has ended (exit code ' + code + ').';
      if (errorLines.length) text = errorLines.join('\n') + '\n' + text;
      errorLines = [];
      endedText.textContent = text;
      endedBox.hidden = false;
      note.hidden = true;
      again.focus();
    },
  };
  Module.page = page;

  // Where the picture goes: the largest 4:3 rectangle that fits, drawn at
  // whole multiples of the source with hard edges, then smoothly to the size
  // (the window's "sharp" scaling, platform/present/common/fit.cpp's PlanLayout).
  function paint() {
    if (!hasPicture) return;
    var dpr = window.devicePixelRatio || 1;
    var outW = Math.max(1, Math.round(stage.clientWidth * dpr));
    var outH = Math.max(1, Math.round(stage.clientHeight * dpr));
    var w, h;
    if (outW * 3 <= outH * 4) {
      w = outW;
      h = Math.floor((outW * 6 + 4) / 8);
    } else {
      h = outH;
      w = Math.floor((outH * 8 + 3) / 6);
    }
    var mx = Math.max(1, Math.floor(w / source.width));
    var my = Math.max(1, Math.floor(h / source.height));
    if (canvas.width !== source.width * mx || canvas.height !== source.height * my) {
      canvas.width = source.width * mx;
      canvas.height = source.height * my;
    }
    canvas.style.width = w / dpr + 'px';
    canvas.style.height = h / dpr + 'px';
    ctx.imageSmoothingEnabled = false;
    ctx.drawImage(source, 0, 0, canvas.width, canvas.height);
  }
  new ResizeObserver(paint).observe(stage);
  window.addEventListener('resize', paint);

  function toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else if (stage.requestFullscreen) stage.requestFullscreen().catch(function () {});
    canvas.focus();
  }
  fullscreenButton.addEventListener('click', toggleFullscreen);
  stage.addEventListener('dblclick', toggleFullscreen);
  document.addEventListener('fullscreenchange', paint);

  function showNote(text) {
    note.textContent = text;
    note.hidden = !text;
  }
  function focusLost() {
    if (running && !failed) showNote('click to focus');
  }
  canvas.addEventListener('blur', focusLost);
  canvas.addEventListener('focus', function () { if (!failed) showNote(''); });
  stage.addEventListener('click', function (e) {
    if (e.target !== again) canvas.focus();
  });

  canvas.addEventListener('keydown', function (e) {
    var alt = e.altKey, ctrl = e.ctrlKey;
    // AltGr types the layout's third character; some systems report it as
    // Ctrl+Alt as well.
    if (e.getModifierState && e.getModifierState('AltGraph')) alt = ctrl = false;
    if (e.code === 'F11' || (alt && (e.code === 'Enter' || e.code === 'NumpadEnter'))) {
      e.preventDefault();
      toggleFullscreen();
      return;
    }
    if (e.code === 'F12' || e.metaKey || !running) return;  // the browser's own
    e.preventDefault();
    if (page.keys.length >= kMaxQueuedKeys) return;
    var chars = Array.from(e.key);
    page.keys.push({
      code: e.code,
      key: chars.length === 1 ? e.key : '',
      modifiers: (e.shiftKey ? 1 : 0) | (ctrl ? 2 : 0) | (alt ? 4 : 0) |
                 (e.getModifierState && e.getModifierState('NumLock') ? 8 : 0),
    });
    if (page.wake) page.wake();
  });

  function fail(line) {
    if (failed) return;
    failed = true;
    running = false;
    page.state = 'failed';
    endedBox.hidden = true;
    showNote(String(line).split('\n')[0]);
  }
  window.addEventListener('error', function (e) { fail(e.message); });
  window.addEventListener('unhandledrejection', function (e) { fail(e.reason); });
  Module.onAbort = function (what) { fail('The program failed: ' + what); };
  if (new URLSearchParams(location.search).has('wait-log')) {
    page.waitLog = [];
    Module.arguments = ['--wait-log', '-'];
  }
  var surveyLines = [];
  Module.print = function (text) {
    if (page.run.chapters) surveyLines.push(text);
    else if (page.waitLog && /^\d+ \d+$/.test(text)) page.waitLog.push(text.split(' ').map(Number));
    else console.log(text);
  };
  Module.printErr = function (text) {
    console.warn(text);
    errorLines.push(text);
    if (errorLines.length > 4) errorLines.shift();
  };
  Module.onRuntimeInitialized = function () {
    mainStack = stackSave();
    page.state = 'running';
    canvas.focus();
  };

  // Starts the program afresh with run (page.run): its last run was unwound
  // for good, in page_end or in a sleep that is dropped here, so main starts
  // on a fresh stack, and the program resets the machine and its module
  // state as it starts. Several restarts before the next turn of the page
  // make one, the last.
  var restartPending = false;
  page.restart = function (run) {
    page.run = run;
    if (restartPending) return;
    restartPending = true;
    setTimeout(function () {
      restartPending = false;
      if (page.dropSleep) page.dropSleep();
      page.dropSleep = null;
      endedBox.hidden = true;
      running = true;
      page.state = 'running';
      page.exitCode = null;
      page.keys.length = 0;
      if (Asyncify.currData) {
        _free(Asyncify.currData);
        Asyncify.currData = null;
      }
      stackRestore(mainStack);
      _main(0, 0);
    }, 0);
  };

  // Plays again, from the start.
  again.addEventListener('click', function () {
    if (page.state !== 'ended') return;
    canvas.focus();
    page.restart({ loop: page.run.loop });
  });
})();
