// SPDX-License-Identifier: GPL-3.0-or-later
// The page's subtitles: the show's words, from the machine's own drawing
// (platform/present/page/page.cpp hands each change of the words on the
// screen to Module.wordsListeners), in English or as drawn, on a line under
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
    var shown = Array.from(words.values()).sort(function (a, b) {
      return a.place - b.place || a.top - b.top || a.left - b.left;
    });
    var text = language === 'off' ? '' : shown.map(function (w) {
      return language === 'ru' ? w.ru : w.en;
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

  (Module.wordsListeners = Module.wordsListeners || []).push(function (w) {
    if (w.kind === 'cleared') words.clear();
    else if (w.kind === 'gone') words.delete(w.id);
    else words.set(w.id, w);
    render();
  });
  render();
})();
