// SPDX-License-Identifier: GPL-3.0-or-later
// The page's subtitles: the show's words, from the machine's own drawing
// (page.js tells each change of the words on the screen in a
// 'tikholes-words' event, with their subtitle lines from
// platform/present/page/page.cpp), in English or as drawn, on a line under
// the picture. The CC control chooses; it starts on English unless the
// browser's language is Russian, and the page remembers a choice made.
(function () {
  'use strict';
  if (typeof document === 'undefined') return;
  var line = document.getElementById('subtitle-line');
  var control = document.getElementById('cc');
  // Right under the picture, above whatever else came to stand there.
  var stage = document.getElementById('stage');
  stage.parentNode.insertBefore(line, stage.nextSibling);
  var kStoredAs = 'tikholes.subtitles';
  var kLanguages = ['off', 'en', 'ru'];
  // The words on the screen now, by id.
  var words = new Map();

  function browserReadsRussian() {
    var first = (navigator.languages && navigator.languages[0]) || navigator.language || '';
    return /^ru(-|$)/i.test(first);
  }
  function stored() {
    try {
      var v = localStorage.getItem(kStoredAs);
      return kLanguages.indexOf(v) >= 0 ? v : null;
    } catch (e) {
      return null;  // storage refused (a private window, a policy)
    }
  }

  var language = stored() || (browserReadsRussian() ? 'off' : 'en');
  control.value = language;

  // The words top to bottom, then left to right, one a line.
  function render() {
    var rank = function (w) { return w.place === 'text' ? 1 : 0; };
    var shown = Array.from(words.values()).sort(function (a, b) {
      return rank(a) - rank(b) || a.box.y - b.box.y || a.box.x - b.box.x;
    });
    var text = language === 'off' ? '' : shown.map(function (w) {
      return w.subtitles[language];
    }).filter(Boolean).join('\n');
    // The line keeps its room while it is on, so the picture stays put.
    line.hidden = language === 'off';
    line.lang = language === 'ru' ? 'ru' : 'en';
    if (line.textContent !== text) line.textContent = text;
  }

  control.addEventListener('change', function () {
    language = kLanguages.indexOf(control.value) >= 0 ? control.value : 'off';
    try {
      localStorage.setItem(kStoredAs, language);
    } catch (e) {
      // not remembered, still shown
    }
    render();
  });

  document.addEventListener('tikholes-words', function (e) {
    var d = e.detail;
    if (d.kind === 'cleared') words.clear();
    else if (d.kind === 'gone') words.delete(d.words.id);
    else words.set(d.words.id, d.words);
    render();
  });
  render();
})();
