// SPDX-License-Identifier: GPL-3.0-or-later
// The page's side of the page presenter (platform/present/page/page.cpp), run
// before the program starts (--pre-js). It shows the pictures the program
// hands over at 4:3, takes the keys the show reads and taps, gives the
// controls of the bar, holds the show while the tab is hidden, says the
// show's words to screen readers, sleeps the program to its deadlines, and
// starts it again when it has ended. Under Node.js (the trace runs) none of
// this is set up.
//
// For the page's other parts (web/*.js): document gets the events
// 'tikholes-words' (detail: kind 'shown', 'moved' or 'gone', words, frameUs;
// or kind 'cleared' when a new run starts and the last run's words go) and
// 'tikholes-state' (detail: state, mode, paused) as the show goes.
if (typeof document !== 'undefined') (function () {
  'use strict';
  var $ = function (id) { return document.getElementById(id); };
  var player = $('player');
  var stage = $('stage');
  var canvas = $('screen');
  var note = $('note');
  var endedBox = $('ended');
  var endedText = $('ended-text');
  var again = $('again');
  var endButton = $('end');
  var pauseButton = $('pause');
  var fullscreenButton = $('fullscreen');
  var notice = $('notice');
  var noticeText = $('notice-text');
  var wordsRegion = $('words');
  var failed = false;
  var errorLines = [];
  var mainStack = 0;
  var kMaxQueuedInputs = 64;
  var query = new URLSearchParams(location.search);

  // Runs fn soon, outside the event that asked for it. A message is not
  // held back in a hidden tab, as a timer is.
  var soonChannel = new MessageChannel();
  var soonQueue = [];
  soonChannel.port1.onmessage = function () { soonQueue.shift()(); };
  function soon(fn) {
    soonQueue.push(fn);
    soonChannel.port2.postMessage(0);
  }

  var page = {
    inputs: [],
    inputsTaken: 0,
    wake: null,
    // For the page's tests: pictures shown (in all, and in this run), and the
    // machine time (us) of the last.
    frames: 0,
    runFrames: 0,
    lastFrameUs: -1,
    state: 'loading',
    // When the program's run began (performance.now()).
    runStartMs: -1,
    exitCode: null,
    displayMode: 3,
    isPaused: false,
    drawer: '',
    // How often the browser shows a frame (measured below; 60 Hz until then).
    displayFrameMs: 1000 / 60,
    // The words on the screen now, by id.
    shownWords: new Map(),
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

    sleepUntil: function (deadlineMs, wakeUp) {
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
      page.wake = function () { soon(finish); };
      // A run the page stops for another never wakes.
      page.dropSleep = function () {
        done = true;
        clearTimeout(timer);
        page.wake = null;
      };
    },

    show: function (ptr, w, h, frameUs) {
      draw(ptr, w, h);
      if (page.firstFrameMs < 0) {
        page.firstFrameMs = performance.now();
        showLoading('');
      }
      if (page.firstLitFrameMs < 0 && litPixels(source.rgba))
        page.firstLitFrameMs = performance.now();
      page.frames++;
      page.runFrames++;
      page.lastFrameUs = frameUs;
      page.lastFrameMs = performance.now();
      if (page.onFrame) page.onFrame(frameUs);
    },

    nextInput: function () {
      return page.inputs.shift();
    },

    hidden: function () {
      return document.visibilityState === 'hidden';
    },

    paused: function (paused) {
      page.isPaused = paused;
      updateControls();
    },

    mode: function (mode) {
      page.displayMode = mode;
      updateControls();
    },

    words: function (kind, words, frameUs) {
      var kinds = ['shown', 'moved', 'gone'];
      if (kind === 0) {
        var line = document.createElement('p');
        line.textContent = words.text;
        page.shownWords.set(words.id, { words: words, line: line });
        wordsRegion.appendChild(line);
      } else if (kind === 2) {
        var was = page.shownWords.get(words.id);
        if (was) was.line.remove();
        page.shownWords.delete(words.id);
      } else if (page.shownWords.has(words.id)) {
        page.shownWords.get(words.id).words = words;
      }
      document.dispatchEvent(new CustomEvent('tikholes-words',
        { detail: { kind: kinds[kind], words: words, frameUs: frameUs } }));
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
      keepPicture();
      setState('ended');
      page.exitCode = code;
      page.inputs.length = 0;
      var text = 'The program has ended (exit code ' + code + ').';
      if (errorLines.length) text = errorLines.join('\n') + '\n' + text;
      errorLines = [];
      endedText.textContent = text;
      endedBox.hidden = false;
      showNote('');
      again.focus();
    },
  };
  Module.page = page;

  function litPixels(rgba) {
    for (var i = 0; i < rgba.length; i += 4)
      if (rgba[i] || rgba[i + 1] || rgba[i + 2]) return true;
    return false;
  }

  function setState(state) {
    page.state = state;
    updateControls();
  }

  function updateControls() {
    var running = page.state === 'running';
    endButton.disabled = !running;
    pauseButton.disabled = !running || page.displayMode === 3;
    // In the sign-off any key ends the program.
    endButton.textContent = page.displayMode === 3 && page.runFrames > 0 ? 'Finish' : 'End show';
    pauseButton.textContent = page.isPaused ? 'Resume' : 'Pause';
    pauseButton.setAttribute('aria-pressed', page.isPaused ? 'true' : 'false');
    document.dispatchEvent(new CustomEvent('tikholes-state',
      { detail: { state: page.state, mode: page.displayMode, paused: page.isPaused } }));
  }

  // ---- Drawing ----
  //
  // Where the picture goes: the largest 4:3 rectangle that fits, in device
  // pixels (platform/present/common/fit.cpp's FitFourByThree). With a GPU
  // (WebGL that the browser does not draw on the CPU) the canvas has the
  // rectangle's device pixels and a shader scales the screen sharply, as the
  // window's "sharp" scaling does: nearest-neighbour to whole multiples,
  // then linear to the size. Without one, the canvas has the screen's own
  // pixels and the compositor scales it: crisp where a pixel is two device
  // pixels or more, smooth below that. Either way nothing is scaled by the
  // page's own code, and a picture costs the same at any size.
  var source = { rgba: null, w: 0, h: 0 };
  var gl = null;
  var ctx2d = null;
  var glState = null;

  // The fit is worked out again only when the stage may have changed: reading
  // its size makes the browser lay the page out, at every picture.
  var fitNow = null;
  function layoutChanged() {
    fitNow = null;
    paint();
  }
  function fourByThree() {
    if (fitNow) return fitNow;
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
    fitNow = { w: w, h: h, dpr: dpr };
    return fitNow;
  }

  // Whether WebGL runs on a GPU: a browser without one may still give WebGL
  // drawn on the CPU (SwiftShader, llvmpipe), which costs more than the
  // compositor's own scaling.
  function hardwareWebGL(options) {
    var probe = null;
    try { probe = document.createElement('canvas').getContext('webgl', options); } catch (e) {}
    if (!probe) return false;
    var info = probe.getExtension('WEBGL_debug_renderer_info');
    var renderer = String(probe.getParameter(info ? info.UNMASKED_RENDERER_WEBGL : probe.RENDERER));
    var lose = probe.getExtension('WEBGL_lose_context');
    if (lose) lose.loseContext();
    return !/swiftshader|llvmpipe|softpipe|software|microsoft basic render/i.test(renderer);
  }

  function startWebGL() {
    var want = query.get('draw');
    if (want === '2d') return null;
    var options = { alpha: false, antialias: false, depth: false, stencil: false,
      premultipliedAlpha: false, preserveDrawingBuffer: false,
      failIfMajorPerformanceCaveat: want !== 'webgl' };
    if (want !== 'webgl' && !hardwareWebGL(options)) return null;
    var c = null;
    try { c = canvas.getContext('webgl', options); } catch (e) { c = null; }
    if (!c) return null;
    var vertex = 'attribute vec2 at; varying vec2 uv;' +
      'void main() { uv = vec2(at.x * 0.5 + 0.5, 0.5 - at.y * 0.5); gl_Position = vec4(at, 0.0, 1.0); }';
    // Sharp: inside each source pixel the colour is flat but for its outer
    // 1/(2 * multiple) on each side, where it blends linearly into the next.
    var fragment = 'precision highp float; varying vec2 uv; uniform sampler2D screen;' +
      'uniform vec2 size; uniform vec2 multiple;' +
      'void main() {' +
      '  vec2 texel = uv * size; vec2 base = floor(texel); vec2 d = texel - base - 0.5;' +
      '  vec2 range = 0.5 - 0.5 / multiple;' +
      '  vec2 f = (d - clamp(d, -range, range)) * multiple + 0.5;' +
      '  gl_FragColor = vec4(texture2D(screen, (base + f) / size).rgb, 1.0); }';
    function shader(type, text) {
      var s = c.createShader(type);
      c.shaderSource(s, text);
      c.compileShader(s);
      return s;
    }
    var program = c.createProgram();
    c.attachShader(program, shader(c.VERTEX_SHADER, vertex));
    c.attachShader(program, shader(c.FRAGMENT_SHADER, fragment));
    c.linkProgram(program);
    if (!c.getProgramParameter(program, c.LINK_STATUS)) return null;
    c.useProgram(program);
    var corners = c.createBuffer();
    c.bindBuffer(c.ARRAY_BUFFER, corners);
    c.bufferData(c.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1, 1, 1]), c.STATIC_DRAW);
    var at = c.getAttribLocation(program, 'at');
    c.enableVertexAttribArray(at);
    c.vertexAttribPointer(at, 2, c.FLOAT, false, 0, 0);
    var texture = c.createTexture();
    c.bindTexture(c.TEXTURE_2D, texture);
    c.texParameteri(c.TEXTURE_2D, c.TEXTURE_MIN_FILTER, c.LINEAR);
    c.texParameteri(c.TEXTURE_2D, c.TEXTURE_MAG_FILTER, c.LINEAR);
    c.texParameteri(c.TEXTURE_2D, c.TEXTURE_WRAP_S, c.CLAMP_TO_EDGE);
    c.texParameteri(c.TEXTURE_2D, c.TEXTURE_WRAP_T, c.CLAMP_TO_EDGE);
    glState = { size: c.getUniformLocation(program, 'size'),
      multiple: c.getUniformLocation(program, 'multiple') };
    return c;
  }

  function startDrawing() {
    gl = startWebGL();
    if (gl) {
      page.drawer = 'webgl';
      canvas.addEventListener('webglcontextlost', function (e) { e.preventDefault(); });
      canvas.addEventListener('webglcontextrestored', function () {
        gl = startWebGL();
        if (!gl) location.reload();
        else paint();
      });
      return;
    }
    ctx2d = canvas.getContext('2d', { alpha: false, desynchronized: true });
    page.drawer = '2d';
  }

  // The picture is the program's own pixels, at ptr in its memory, which
  // does not grow; when the program has ended they are copied, as the next
  // run's start frees them.
  function draw(ptr, w, h) {
    if (source.ptr !== ptr || source.w !== w || source.h !== h) {
      source = { ptr: ptr, w: w, h: h, rgba: new Uint8ClampedArray(HEAPU8.buffer, ptr, w * h * 4) };
      source.image = new ImageData(source.rgba, w, h);
    }
    if (gl) {
      gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, w, h, 0, gl.RGBA, gl.UNSIGNED_BYTE,
        new Uint8Array(source.rgba.buffer, source.rgba.byteOffset, source.rgba.length));
    }
    paint();
  }
  function keepPicture() {
    if (!source.rgba) return;
    var rgba = new Uint8ClampedArray(source.rgba);
    source = { ptr: -1, w: source.w, h: source.h, rgba: rgba, image: new ImageData(rgba, source.w, source.h) };
  }

  var laidOut = { w: 0, h: 0, sw: 0, sh: 0, dpr: 0 };
  function paint() {
    if (!source.rgba || query.get('draw') === 'none') return;
    var fit = fourByThree();
    var resized = fit.w !== laidOut.w || fit.h !== laidOut.h || fit.dpr !== laidOut.dpr ||
                  source.w !== laidOut.sw || source.h !== laidOut.sh;
    if (resized) {
      laidOut = { w: fit.w, h: fit.h, sw: source.w, sh: source.h, dpr: fit.dpr };
      canvas.style.width = fit.w / fit.dpr + 'px';
      canvas.style.height = fit.h / fit.dpr + 'px';
      if (gl) {
        canvas.width = fit.w;
        canvas.height = fit.h;
      } else {
        if (canvas.width !== source.w || canvas.height !== source.h) {
          canvas.width = source.w;
          canvas.height = source.h;
        }
        var sharp = Math.min(fit.w / source.w, fit.h / source.h) >= 2;
        canvas.style.imageRendering = sharp ? 'pixelated' : 'auto';
      }
    }
    if (gl) {
      gl.viewport(0, 0, fit.w, fit.h);
      gl.uniform2f(glState.size, source.w, source.h);
      gl.uniform2f(glState.multiple, Math.max(1, Math.floor(fit.w / source.w)),
        Math.max(1, Math.floor(fit.h / source.h)));
      gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
    } else {
      ctx2d.putImageData(source.image, 0, 0);
    }
  }
  startDrawing();

  // The display's frame interval: the median of a few of the browser's
  // frames, if they come at a believable rate.
  (function measureFrames() {
    var times = [];
    function frame(t) {
      times.push(t);
      if (times.length < 16) {
        requestAnimationFrame(frame);
        return;
      }
      var gaps = times.slice(1).map(function (v, i) { return v - times[i]; })
        .sort(function (a, b) { return a - b; });
      var gap = gaps[gaps.length >> 1];
      if (gap >= 4 && gap <= 34) page.displayFrameMs = gap;
    }
    requestAnimationFrame(frame);
  })();
  new ResizeObserver(layoutChanged).observe(stage);
  window.addEventListener('resize', layoutChanged);

  // ---- What the page says ----

  function showNote(text) {
    note.textContent = text;
    note.hidden = !text;
  }
  function showLoading(text) {
    if (!failed) showNote(text);
  }
  var noteTimer = 0;
  function showNoteFor(text, ms) {
    showNote(text);
    clearTimeout(noteTimer);
    noteTimer = setTimeout(function () { if (note.textContent === text) showNote(''); }, ms);
  }
  function showNotice(line) {
    noticeText.textContent = noticeText.textContent ? noticeText.textContent + '\n' + line : line;
    notice.hidden = false;
  }
  $('notice-close').addEventListener('click', function () {
    notice.hidden = true;
    noticeText.textContent = '';
  });

  // One sentence for a page that cannot go on.
  function fail(sentence) {
    if (failed) return;
    failed = true;
    setState('failed');
    endedBox.hidden = true;
    showNote(sentence);
  }
  window.addEventListener('error', function (e) {
    fail('The show stopped: the page met an error (' + String(e.message).split('\n')[0] + ').');
  });
  window.addEventListener('unhandledrejection', function (e) {
    fail('The show stopped: the page met an error (' + String(e.reason).split('\n')[0] + ').');
  });
  Module.onAbort = function (what) {
    if (page.state === 'loading')
      fail('The show cannot start: tikholes.wasm is damaged or is not this page\'s.');
    else
      fail('The show stopped: its program failed (' + String(what).split('\n')[0] + ').');
  };
  if (query.has('wait-log')) {
    page.waitLog = [];
    Module.arguments = ['--wait-log', '-'];
  }
  var surveyLines = [];
  Module.print = function (text) {
    if (page.run.chapters) surveyLines.push(text);
    else if (page.waitLog && /^\d+ \d+$/.test(text)) page.waitLog.push(text.split(' ').map(Number));
    else console.log(text);
  };
  // What the program says before its first picture (the pictures it plays
  // without) stays under the picture; what it says later is said when it
  // ends.
  Module.printErr = function (text) {
    console.warn(text);
    if (page.runFrames === 0 && page.state !== 'ended') {
      showNotice(text.replace(/^tikholes: /, ''));
      return;
    }
    errorLines.push(text);
    if (errorLines.length > 4) errorLines.shift();
  };
  Module.onRuntimeInitialized = function () {
    mainStack = stackSave();
    page.runStartMs = performance.now();
    setState('running');
  };

  // ---- Input ----

  function queue(input) {
    if (page.state !== 'running' || page.inputs.length >= kMaxQueuedInputs) return;
    page.inputs.push(input);
    page.inputsTaken++;
    if (page.wake) page.wake();
  }

  // Full screen is the player's: the picture with its controls.
  var leavingByPage = false;
  function toggleFullscreen() {
    if (document.fullscreenElement) {
      leavingByPage = true;
      document.exitFullscreen().catch(function () { leavingByPage = false; });
    } else if (player.requestFullscreen) {
      player.requestFullscreen().catch(function () {});
    }
  }
  fullscreenButton.addEventListener('click', toggleFullscreen);
  document.addEventListener('fullscreenchange', function () {
    fullscreenButton.textContent = document.fullscreenElement ? 'Leave full screen' : 'Full screen';
    layoutChanged();
    if (document.fullscreenElement) return;
    // The browser's own Esc left full screen, and never reached the page.
    if (!leavingByPage && page.state === 'running' && page.displayMode !== 3)
      showNoteFor('Full screen is off. Press Esc again, or "End show", to end the show.', 6000);
    leavingByPage = false;
  });

  // The keys the show reads go to it (the program says which: keys.cpp's
  // PageTakesKey); every other key, and Enter or Space on a button, stays
  // the browser's.
  document.addEventListener('keydown', function (e) {
    var alt = e.altKey, ctrl = e.ctrlKey;
    // AltGr types the layout's third character; some systems report it as
    // Ctrl+Alt as well.
    if (e.getModifierState && e.getModifierState('AltGraph')) alt = ctrl = false;
    if (e.code === 'F11' || (alt && !ctrl && (e.code === 'Enter' || e.code === 'NumpadEnter'))) {
      e.preventDefault();
      toggleFullscreen();
      return;
    }
    // A control of the page's own (the timeline) took it.
    if (e.defaultPrevented) return;
    if (page.state !== 'running' || e.metaKey || e.isComposing) return;
    var onControl = e.target && e.target.closest && e.target.closest('button, a, input');
    if (onControl && (e.code === 'Enter' || e.code === 'NumpadEnter' || e.code === 'Space'))
      return;
    var modifiers = (e.shiftKey ? 1 : 0) | (ctrl ? 2 : 0) | (alt ? 4 : 0) |
                    (e.getModifierState && e.getModifierState('NumLock') ? 8 : 0);
    stringToUTF8(String(e.code).slice(0, 31), _page_key_code(), 32);
    if (!_page_takes_key(modifiers)) return;
    e.preventDefault();
    var chars = Array.from(e.key);
    queue({ code: e.code, key: chars.length === 1 ? e.key : '', modifiers: modifiers });
  });

  // A tap on the picture (or a press of a pen) is a key: the show's Esc, which
  // ends the show at its next pause point and the sign-off at once. A second
  // tap within kDoubleTapMs counts as the same. A mouse click only gives the
  // picture the focus, and a double-click switches full screen.
  var kDoubleTapMs = 400;
  var press = null;
  var lastTapMs = -1e9;
  stage.addEventListener('pointerdown', function (e) {
    if (e.target.closest('button')) return;
    press = { id: e.pointerId, x: e.clientX, y: e.clientY, type: e.pointerType };
    if (e.pointerType === 'mouse') canvas.focus();
  });
  stage.addEventListener('pointerup', function (e) {
    var p = press;
    press = null;
    if (!p || p.id !== e.pointerId || p.type === 'mouse') return;
    if (Math.abs(e.clientX - p.x) > 24 || Math.abs(e.clientY - p.y) > 24) return;
    var now = performance.now();
    if (now - lastTapMs < kDoubleTapMs) return;
    lastTapMs = now;
    queue({ action: 'esc' });
  });
  stage.addEventListener('pointercancel', function () { press = null; });
  stage.addEventListener('contextmenu', function (e) { e.preventDefault(); });
  stage.addEventListener('dblclick', function (e) {
    if (!e.target.closest('button') && (!press || press.type === 'mouse') &&
        !(e.sourceCapabilities && e.sourceCapabilities.firesTouchEvents))
      toggleFullscreen();
  });

  endButton.addEventListener('click', function () { queue({ action: 'end' }); });
  pauseButton.addEventListener('click', function () {
    if (page.isPaused) queue({ action: 'resume' });
    else queue({ code: 'Pause', key: '', modifiers: 0 });
  });

  // A hidden tab holds the show (the program, woken now, sees it: page.cpp).
  document.addEventListener('visibilitychange', function () {
    if (page.wake) page.wake();
  });

  // Starts the program afresh with run (page.run): its last run was unwound
  // for good, in page_end or in a sleep that is dropped here, so main starts
  // on a fresh stack, and the program resets the machine and its module
  // state as it starts. Several restarts before the next turn of the page
  // make one, the last. What the page showed of the last run goes: its
  // words, its note of the pictures (the new run says it again).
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
      page.exitCode = null;
      page.inputs.length = 0;
      page.isPaused = false;
      page.displayMode = 3;
      page.runFrames = 0;
      page.shownWords.clear();
      wordsRegion.textContent = '';
      document.dispatchEvent(new CustomEvent('tikholes-words', { detail: { kind: 'cleared' } }));
      notice.hidden = true;
      noticeText.textContent = '';
      if (Module.dataProblem) showNotice(Module.dataProblem);
      setState('running');
      if (Asyncify.currData) {
        _free(Asyncify.currData);
        Asyncify.currData = null;
      }
      stackRestore(mainStack);
      page.runStartMs = performance.now();
      _main(0, 0);
    }, 0);
  };

  // Plays again, from the start.
  again.addEventListener('click', function () {
    if (page.state !== 'ended') return;
    page.restart({ loop: page.run.loop });
  });
  updateControls();
})();
